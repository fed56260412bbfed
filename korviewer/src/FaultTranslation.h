// The main program's view of the process-wide fault translation (which lives
// in the core library, shared with the tool runner): the same names, and the
// function texts of the main program's own translators.
#pragma once

#include "korlib2core/System/FaultTranslation.h"

namespace TELV::Viewer {

inline constexpr const char* kMainThreadFunction = "KorViewer: main() or Janitor Plugin";
inline constexpr const char* kCommThreadFunction = "Central GUI Communication Thread";

using Faults::CodeForSignal;
using Faults::ExceptionCodeName;
using Faults::HasTranslator;
using Faults::InstallTranslator;
using Faults::kCodeAccessViolation;
using Faults::kCodeCtrlC;
using Faults::kCodeIntDivideByZero;
using Faults::RunGuarded;
using Faults::TranslateFault;
using Faults::ZarnDebuggableTelvException;

}  // namespace TELV::Viewer
