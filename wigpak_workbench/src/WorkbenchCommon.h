// Small helpers that the plug-ins of the workbench library share: reading
// settings with defaults, logging through the registered logger, and the
// payload helpers around the message vocabulary.
#pragma once

#include <string>
#include <vector>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/System/CLogger.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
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

// Whether the document's image was read from or written to a file since it
// last changed ("is_saved/image" true).
bool IsDocumentSaved(const CValueMap& document);
// The caption labels ("scan 3") of the unsaved documents among those given,
// in the given order; null entries are skipped.
std::vector<std::string> UnsavedDocumentLabels(const std::vector<const CValueMap*>& documents);
// The lines that a closing question adds when documents would be lost: an
// empty line, "These documents have not been saved:" ("This document has
// not been saved:" for one) and one indented label a line (at most ten, the
// tenth line then "... and N more"), or "" when none is unsaved.
std::string UnsavedDocumentsNote(const std::vector<std::string>& labels);
// Asks before an unsaved document is closed ("Close Unsaved Document?",
// naming it; No is the default): true when it may go. A saved document
// goes without a question.
bool MayCloseDocument(const CValueMap& document);

}  // namespace TELV::Workbench

namespace TELV::Workbench {

// The entry at a '/'-separated path, or null when any part of it is missing
// (a plain path lookup throws for a missing intermediate map).
inline CValue* FindPath(const CValueContainerBase& map, const char* path) {
    const CValue_Path p(path);
    return map.HasEntry(p) ? const_cast<CValueContainerBase&>(map).Entry(p, false) : nullptr;
}
inline CValue* FindPath(const CValueContainerBase* map, const char* path) { return map ? FindPath(*map, path) : nullptr; }
// Removes the entry at the path when it is there.
inline void RemovePath(CValueContainerBase& map, const char* path) {
    const CValue_Path p(path);
    if (map.HasEntry(p)) map.RemoveEntry(p);
}

}  // namespace TELV::Workbench

namespace TELV::Workbench {

// The value as a map / vector, or null when it is none (or null itself).
inline CValueMap* AsMap(const CValue* value) {
    return value && value->GenericType() == CValue::VALTYPE_MAP ? const_cast<CValue*>(value)->Map() : nullptr;
}
inline CValueVector* AsVector(const CValue* value) {
    return value && value->GenericType() == CValue::VALTYPE_VECTOR ? const_cast<CValue*>(value)->Vector() : nullptr;
}

}  // namespace TELV::Workbench
