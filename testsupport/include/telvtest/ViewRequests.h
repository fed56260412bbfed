// Small helpers of the view plug-in tests: the text of a map entry, and the
// request map that hands a view or factory its document.
#pragma once

#include <string>

#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"

namespace telvtest {

// The string entry under the key (the value model's exception when absent).
inline std::string Text(const TELV::CValueMap& map, const char* key) {
    return map.EntryString(TELV::CValue_Key(key)).Str();
}

// {"document": a non-owning pointer to the document}.
inline TELV::CValueMap Ask(TELV::CValueMap* document) {
    TELV::CValueMap in;
    in.SetEntry(TELV::CValue_Key("document"), new TELV::CValuePointer<TELV::CValueMap>(document));
    return in;
}

}  // namespace telvtest
