// Helpers of the serializer tests: deep comparison of value trees (data,
// pointer contents and meta data) and the canonical text that the python
// reader of the binary format (value_record.py) prints.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CValue.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueNull.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Register.h"
#include "telvtest/Bytes.h"

namespace valuetest {

using telvtest::Hex;

// An owning pointer value over a copy of the items (one object for one item,
// an array otherwise).
template <class T>
TELV::CValue* OwnedArray(std::initializer_list<T> items) {
    T* data = items.size() == 1 ? new T : new T[items.size()];
    std::size_t i = 0;
    for (const T& item : items) data[i++] = item;
    return new TELV::CValueOwnedPointer<T>(data, items.size());
}

// One array of each element type under "u8", "i8", "u16", "i16", "u32",
// "i32", "f32" and "f64", with the extremes of the integer types, a negative
// zero and a huge double.
inline void AddArraysOfEveryElementType(TELV::CValueMap& root) {
    root.SetEntry("u8", OwnedArray<unsigned char>({0, 1, 255}));
    root.SetEntry("i8", OwnedArray<char>({-128, 0, 127}));
    root.SetEntry("u16", OwnedArray<unsigned short>({65535, 2}));
    root.SetEntry("i16", OwnedArray<short>({-32768}));
    root.SetEntry("u32", OwnedArray<unsigned int>({4000000000u, 1}));
    root.SetEntry("i32", OwnedArray<int>({-5, 6, 7}));
    root.SetEntry("f32", OwnedArray<float>({1.5f, -0.0f}));
    root.SetEntry("f64", OwnedArray<double>({3.25, 1e300, -1.0}));
}

// The tree the serializer reads from a copy of the bytes (null when it reads
// none).
inline std::unique_ptr<TELV::CValue> ReadTree(TELV::CSerializer& reader, std::string bytes) {
    TELV::CValue* value = nullptr;
    reader.Deserialize(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), value);
    return std::unique_ptr<TELV::CValue>(value);
}

inline bool IsHole(const TELV::CValue* v) {
    return v == nullptr || !v->IsValid();
}

// The canonical text of a tree as the binary format carries it.
inline std::string Canonical(const TELV::CValue* v) {
    using TELV::CValue;
    if (IsHole(v)) return "N";
    std::string text;
    switch (v->GenericType()) {
        case CValue::VALTYPE_NULL: text = "N"; break;
        case CValue::VALTYPE_BOOL: text = v->Bool() ? "B1" : "B0"; break;
        case CValue::VALTYPE_LONG: text = "L" + std::to_string(v->Long()); break;
        case CValue::VALTYPE_DOUBLE: {
            const double d = v->Double();
            std::uint64_t bits;
            std::memcpy(&bits, &d, 8);
            char buf[32];
            std::snprintf(buf, sizeof buf, "D%016llx", static_cast<unsigned long long>(bits));
            text = buf;
            break;
        }
        case CValue::VALTYPE_STRING: text = "S" + Hex(v->String().data(), v->String().size()); break;
        case CValue::VALTYPE_MAP: {
            text = "M{";
            bool first = true;
            for (auto it = v->Map()->begin(); it != v->Map()->end(); ++it) {
                if (!first) text += ',';
                first = false;
                text += Hex(it->first.ToString(), it->first.Length()) + "=" + Canonical(it->second);
            }
            text += "}";
            break;
        }
        case CValue::VALTYPE_VECTOR: {
            text = "V[";
            const TELV::CValueVector* vec = v->Vector();
            for (std::size_t i = 0; i < vec->size(); ++i) {
                if (i) text += ',';
                text += Canonical((*vec)[i]);
            }
            text += "]";
            break;
        }
        case CValue::VALTYPE_POINTER: {
            const TELV::CValuePointerBase* p = v->Pointer();
            const bool nullElements = v->ElementType() == typeid(TELV::Impl::CValueNull);
            text = std::string("P") + TELV::CValue_Register::Obj().ValueToKey(*v) + ":" + std::to_string(p->Size()) +
                   ":" + (nullElements ? std::string() : Hex(p->Void(), p->Bytes()));
            break;
        }
        default: text = "?"; break;
    }
    if (v->Meta().Size() > 0) text += "^" + Canonical(&v->Meta());
    return text;
}

// Deep comparison: kinds, data (doubles bit for bit, NaN equal to NaN), map
// entries in iteration order, vector holes, pointer element types and
// contents, and meta data (unless ignoreMeta).
inline ::testing::AssertionResult SameTree(const TELV::CValue* a, const TELV::CValue* b, bool ignoreMeta = false,
                                           const std::string& at = "/") {
    using TELV::CValue;
    if (IsHole(a) || IsHole(b)) {
        if (IsHole(a) && IsHole(b)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "hole on one side only at " << at;
    }
    if (a->GenericType() != b->GenericType())
        return ::testing::AssertionFailure() << "kinds " << a->GenericType() << " and " << b->GenericType() << " at "
                                             << at;
    switch (a->GenericType()) {
        case CValue::VALTYPE_BOOL:
            if (a->Bool() != b->Bool()) return ::testing::AssertionFailure() << "bools differ at " << at;
            break;
        case CValue::VALTYPE_LONG:
            if (a->Long() != b->Long())
                return ::testing::AssertionFailure() << a->Long() << " != " << b->Long() << " at " << at;
            break;
        case CValue::VALTYPE_DOUBLE: {
            const double x = a->Double(), y = b->Double();
            const bool same = (std::isnan(x) && std::isnan(y)) || std::memcmp(&x, &y, 8) == 0;
            if (!same) return ::testing::AssertionFailure() << x << " != " << y << " at " << at;
            break;
        }
        case CValue::VALTYPE_STRING:
            if (a->String().String() != b->String().String())
                return ::testing::AssertionFailure() << "\"" << a->String() << "\" != \"" << b->String() << "\" at "
                                                     << at;
            break;
        case CValue::VALTYPE_MAP: {
            const TELV::CValueMap* m = a->Map();
            const TELV::CValueMap* n = b->Map();
            if (m->Size() != n->Size())
                return ::testing::AssertionFailure() << "map sizes " << m->Size() << " and " << n->Size() << " at "
                                                     << at;
            auto i = m->begin();
            auto j = n->begin();
            for (; i != m->end(); ++i, ++j) {
                if (!(i->first == j->first))
                    return ::testing::AssertionFailure()
                           << "keys " << i->first.ToString() << " and " << j->first.ToString() << " at " << at;
                auto r = SameTree(i->second, j->second, ignoreMeta, at + i->first.ToString() + "/");
                if (!r) return r;
            }
            break;
        }
        case CValue::VALTYPE_VECTOR: {
            const TELV::CValueVector* v = a->Vector();
            const TELV::CValueVector* w = b->Vector();
            if (v->size() != w->size())
                return ::testing::AssertionFailure() << "vector sizes " << v->size() << " and " << w->size()
                                                     << " at " << at;
            for (std::size_t i = 0; i < v->size(); ++i) {
                auto r = SameTree((*v)[i], (*w)[i], ignoreMeta, at + std::to_string(i) + "/");
                if (!r) return r;
            }
            break;
        }
        case CValue::VALTYPE_POINTER: {
            if (a->ElementType() != b->ElementType())
                return ::testing::AssertionFailure() << "element types differ at " << at;
            if (a->Pointer()->Size() != b->Pointer()->Size())
                return ::testing::AssertionFailure() << "pointer counts " << a->Pointer()->Size() << " and "
                                                     << b->Pointer()->Size() << " at " << at;
            if (a->ElementType() != typeid(TELV::Impl::CValueNull) &&
                (a->Pointer()->Bytes() > 0 &&
                 std::memcmp(a->VoidPointer(), b->VoidPointer(), a->Pointer()->Bytes()) != 0))
                return ::testing::AssertionFailure() << "pointer contents differ at " << at;
            break;
        }
        default:
            break;
    }
    if (!ignoreMeta) {
        const bool ma = a->Meta().Size() > 0, mb = b->Meta().Size() > 0;
        if (ma != mb) return ::testing::AssertionFailure() << "meta data on one side only at " << at;
        if (ma) return SameTree(&a->Meta(), &b->Meta(), false, at + "^/");
    }
    return ::testing::AssertionSuccess();
}

}  // namespace valuetest
