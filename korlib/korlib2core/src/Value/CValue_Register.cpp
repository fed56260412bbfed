/*
 * Keeps three tables in step: type id to prototype, key text to prototype, and class to its id and
 * key text. Add derives the id from the key text with a CRC-32, so equal keys meet at the same id,
 * and a further class under a taken id gets only a class entry. Writers go from a value to its id
 * or key, readers from an id or key to the prototype. Delete undoes all three tables for one id
 * and is where a registered prototype is destroyed. CreateObj must run before the first call of
 * Obj.
 */
#include "korlib2core/Value/CValue_Register.h"

#include <cstring>
#include <zlib.h>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValue.h"

namespace TELV {

namespace Impl {

StValueHash StValueHash::FromKey(const char* key) {
    return FromKey(key, key ? std::strlen(key) : 0);
}

StValueHash StValueHash::FromKey(const char* key, std::size_t length) {
    // zlib's crc32 is the standard reflected CRC-32 with inversion on both ends.
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* p = reinterpret_cast<const Bytef*>(key);
    while (length > 0) {
        // zlib takes the length as a uInt, which can be narrower than size_t, so long texts are
        // fed in pieces and the running CRC is carried along. A null key has length 0 and skips
        // the loop.
        const uInt n = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
        crc = crc32(crc, p, n);
        p += n;
        length -= n;
    }
    return StValueHash(static_cast<unsigned int>(crc));
}

int StValueHash::Insert(unsigned char* out) const {
    // Shifting instead of copying memory fixes the byte order on every platform: 0x12345678 is
    // written as 78 56 34 12. The buffer must have room for 4 bytes.
    out[0] = static_cast<unsigned char>(m_nHash);
    out[1] = static_cast<unsigned char>(m_nHash >> 8);
    out[2] = static_cast<unsigned char>(m_nHash >> 16);
    out[3] = static_cast<unsigned char>(m_nHash >> 24);
    return 4;
}

int StValueHash::Extract(const unsigned char* in) {
    // Each byte is widened to unsigned 32 bits before the shift; as a plain int, a high byte of
    // 0x80 or more would be shifted into the sign bit.
    m_nHash = static_cast<std::uint32_t>(in[0]) | (static_cast<std::uint32_t>(in[1]) << 8) |
              (static_cast<std::uint32_t>(in[2]) << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
    return 4;
}

}  // namespace Impl

namespace {
CValue_Register* g_pRegister = nullptr;
}

CValue_Register& CValue_Register::Obj() {
    return *g_pRegister;
}

void CValue_Register::CreateObj() {
    if (!g_pRegister) g_pRegister = new CValue_Register();
}

void CValue_Register::DestroyObj() {
    delete g_pRegister;
    // Resetting the pointer lets a later CreateObj build a new, empty register.
    g_pRegister = nullptr;
}

CValue_Register::CValue_Register() = default;

// Prototypes are destroyed by Delete (the binary format removes every kind of
// a codec it removes), not here.
CValue_Register::~CValue_Register() = default;

std::string CValue_Register::TypeKey(const CValue& value) {
    // The type information's name is unique per class and equal for the same
    // class in every library of the process.
    return value.Type().name();
}

CValue_Register::EnAddSuccess CValue_Register::Add(const char* key, CValue* prototype) {
    if (!key || !*key)
        throw CExBadParam(TELV_EXLOC0("TELV::CValue_Register::Add"), "Parameter 'szKey' is missing!");
    if (!prototype)
        throw CExBadParam(TELV_EXLOC0("TELV::CValue_Register::Add"), "Parameter 'pVal' is missing!");

    // This check comes before any table is touched, so a class keeps the id and key of its first
    // registration.
    if (Knows(*prototype)) {
        delete prototype;
        return ADD_TYPE_EXISTS;
    }
    const Impl::StValueHash id = Impl::StValueHash::FromKey(key);
    try {
        // The class entry is written before the id is checked, so a second class under a taken id
        // still maps to that kind, and IdToValue then yields the first class's prototype.
        m_typeToId[TypeKey(*prototype)] = std::make_pair(id, std::string(key));
        if (m_hashToValue.count(id)) {
            delete prototype;
            return ADD_KEY_EXISTS;
        }
        m_hashToValue[id] = prototype;
        // This insertion comes last, so if it throws, only the other two tables need undoing.
        m_keyToValue[key] = prototype;
    } catch (...) {
        // Only memory can fail here; the register must not lose the prototype
        // it owns, nor keep a half entry.
        m_typeToId.erase(TypeKey(*prototype));
        auto it = m_hashToValue.find(id);
        if (it != m_hashToValue.end() && it->second == prototype) m_hashToValue.erase(it);
        delete prototype;
        throw;
    }
    return ADD_OK;
}

bool CValue_Register::Knows(const char* key) const {
    // Null is tested first because the lookup builds a std::string, which must not be made from a
    // null pointer.
    return key && m_keyToValue.count(key) != 0;
}

bool CValue_Register::Knows(const CValue& value) const {
    return m_typeToId.count(TypeKey(value)) != 0;
}

bool CValue_Register::Knows(const Impl::StValueHash& id) const {
    return m_hashToValue.count(id) != 0;
}

const CValue* CValue_Register::IdToValue(const Impl::StValueHash& id) {
    auto it = m_hashToValue.find(id);
    if (it == m_hashToValue.end())
        throw CExNoData(TELV_EXLOC0("TELV::CValue_Register::IdToValue"),
                        CString("ID '%1' is not registered!").Arg(static_cast<std::int32_t>(id.m_nHash)));
    return it->second;
}

CValue* CValue_Register::KeyToValue(const char* key) {
    auto it = key ? m_keyToValue.find(key) : m_keyToValue.end();
    if (it == m_keyToValue.end())
        throw CExNoData(TELV_EXLOC0("TELV::CValue_Register::KeyToValue"),
                        CString("Key '%1' is not registered!").Arg(key));
    return it->second;
}

Impl::StValueHash CValue_Register::ValueToId(const CValue& value) {
    auto it = m_typeToId.find(TypeKey(value));
    if (it == m_typeToId.end())
        throw CExNoData(TELV_EXLOC0("TELV::CValue_Register::ValueToId"),
                        CString("Value '%1' is not registered!").Arg(Impl::TypeName(value.Type())));
    return it->second.first;
}

// The returned text lives in the class entry: adding other kinds leaves it in place, but Delete of
// this kind ends its life.
const char* CValue_Register::ValueToKey(const CValue& value) {
    auto it = m_typeToId.find(TypeKey(value));
    if (it == m_typeToId.end())
        throw CExNoData(TELV_EXLOC0("TELV::CValue_Register::ValueToKey"),
                        CString("Value '%1' is not registered!").Arg(Impl::TypeName(value.Type())));
    return it->second.second.c_str();
}

void CValue_Register::Delete(Impl::StValueHash id) {
    std::string key;
    bool found = false;
    // The table is ordered by class name, not by id, so it is searched in full; several classes
    // may carry the same id.
    for (auto it = m_typeToId.begin(); it != m_typeToId.end();) {
        if (it->second.first == id) {
            // The key text is copied out before the erase destroys the entry that holds it.
            key = it->second.second;
            found = true;
            it = m_typeToId.erase(it);
        } else {
            ++it;
        }
    }
    if (found) m_keyToValue.erase(key);
    auto it = m_hashToValue.find(id);
    if (it != m_hashToValue.end()) {
        CValue* prototype = it->second;
        m_hashToValue.erase(it);
        // Two key texts with the same CRC share one id; no key may keep
        // pointing at the prototype destroyed here.
        for (auto k = m_keyToValue.begin(); k != m_keyToValue.end();) {
            if (k->second == prototype) k = m_keyToValue.erase(k);
            else ++k;
        }
        // Destroyed last, once no table refers to it any more.
        delete prototype;
    }
}

}  // namespace TELV
