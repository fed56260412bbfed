// The conventions every plug-in class of the workbench library shares: the
// setup entries and the one exception type that leaves a guarded operation.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"

namespace TELV::Workbench {

// "Version" = "version 1.0.0", and "PluginType" / "PluginSubType" when given.
inline void WriteStandardSetup(CValueMap& setup, const char* type, const char* subType) {
    setup.SetEntry("Version", new CValueString("version 1.0.0"));
    if (type) setup.SetEntry("PluginType", new CValueString(type));
    if (subType) setup.SetEntry("PluginSubType", new CValueString(subType));
}

// Runs an operation's whole body and turns what escapes it into a new
// TELV::CException without a location record:
//   a TELV::CException:   function = operation + " - " + its "Function",
//                         message and instance kept;
//   a standard exception: function = operation, message "STL Exception - " + text;
//   anything else:        function = operation, message unknownText.
// An exception that crosses two guarded layers names both, outermost first.
template <class F>
void GuardOperation(const char* operation, F&& body, const char* unknownText = "UNKNWON EXCEPTION!") {
    try {
        std::forward<F>(body)();
    } catch (const CException& e) {
        std::string function = std::string(operation) + " - ";
        if (e.HasEntry("Function")) function += e.Entry("Function")->String().Str();
        const std::string message = e.HasEntry("What") ? e.Entry("What")->String().Str() : std::string();
        const std::string instance = e.HasEntry("Instance") ? e.Entry("Instance")->String().Str() : std::string();
        throw CException(function.c_str(), message.c_str(), instance.c_str());
    } catch (const std::exception& e) {
        throw CException(operation, (std::string("STL Exception - ") + e.what()).c_str(), nullptr);
    } catch (...) {
        throw CException(operation, unknownText, nullptr);
    }
}

}  // namespace TELV::Workbench
