// Terse builders of value trees for the tests of the library.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"

namespace xelotest {

inline TELV::CValue* L(std::int32_t v) { return new TELV::CValueLong(v); }
inline TELV::CValue* D(double v) { return new TELV::CValueDouble(v); }
inline TELV::CValue* B(bool v) { return new TELV::CValueBool(v); }
inline TELV::CValue* S(const std::string& v) { return new TELV::CValueString(v.c_str(), v.size()); }

// A map from (key, value) pairs; keys are single keys, never paths.
inline TELV::CValueMap* M(std::initializer_list<std::pair<std::string, TELV::CValue*>> entries) {
    auto* map = new TELV::CValueMap();
    for (const auto& [key, value] : entries) map->SetEntry(TELV::CValue_Key(key.c_str(), true, true), value);
    return map;
}

inline TELV::CValueVector* V(std::initializer_list<TELV::CValue*> elements) {
    auto* vector = new TELV::CValueVector();
    for (TELV::CValue* e : elements) vector->PushBack(e);
    return vector;
}

// Owns a map built with M.
struct Tree {
    explicit Tree(TELV::CValueMap* map) : p(map) {}
    ~Tree() { delete p; }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    const TELV::CValueMap& operator*() const { return *p; }
    TELV::CValueMap& operator*() { return *p; }
    TELV::CValueMap* operator->() { return p; }
    TELV::CValueMap* p;
};

}  // namespace xelotest
