// Texts of an exception's record that never fail (an entry that is missing
// gives an empty text).
#pragma once

#include <string>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValue.h"
#include "korlib2core/Value/CValue_Key.h"

namespace TELV::Viewer {

inline std::string ExEntry(const CException& e, const char* key) {
    if (!e.HasEntry(key)) return {};
    const CValue* value = e.Entry(key);
    try {
        return value ? std::string(value->String().Str()) : std::string();
    } catch (const CException&) {
        return {};
    }
}
inline std::string ExWhat(const CException& e) { return ExEntry(e, "What"); }
inline std::string ExFunction(const CException& e) { return ExEntry(e, "Function"); }
inline std::string ExInstance(const CException& e) { return ExEntry(e, "Instance"); }

}  // namespace TELV::Viewer
