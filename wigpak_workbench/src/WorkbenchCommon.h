// Small helpers that the plug-ins of the workbench library share: reading
// settings with defaults, logging through the registered logger, and the
// payload helpers around the message vocabulary.
#pragma once

#include <string>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/System/CLogger.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "wigpak_workbench/WorkbenchMessages.h"

namespace TELV::Workbench {

// The logger registered as "tmp/logger", or null.
CLogger* RegisteredLogger();

// Writes one line to the logger with the data type (LDT_NONE for a plain
// line); without a logger the line goes to the standard log stream.
void LogLine(CLogger* logger, CLogger::EnLogdataType type, const std::string& text);

// A string entry, or the fallback when it is missing or no string.
std::string StringEntry(const CValueMap& map, const char* key, const std::string& fallback);
// A bool entry, or the fallback when it is missing or no bool.
bool BoolEntry(const CValueMap& map, const char* key, bool fallback);

// The document label ("label" as text, "" when missing).
std::string DocumentLabel(const CValueMap* document);

// The envelope's "data" as a document / view (throws on the wrong kind).
CValueMap* DataDocument(const CValueMap& envelope);
CPluginBase* DataView(const CValueMap& envelope);

// The view's "caption" from its GetData map ("" when missing).
std::string ViewCaption(CPluginBase* view);

}  // namespace TELV::Workbench
