// The register of value kinds: key text, 32-bit type id and prototype value.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace TELV {

class CValue;

namespace Impl {

// The type id of a registered value kind: the CRC-32 (reflected polynomial
// 0xEDB88320, initial value and result inverted, as in IEEE 802.3 and zlib)
// of the kind's key text without its terminating zero. The ids are written
// into every binary value record, so they must be computed exactly so.
struct StValueHash {
    std::uint32_t m_nHash;

    StValueHash() : m_nHash(0) {}
    explicit StValueHash(unsigned int hash) : m_nHash(hash) {}

    // The id of a key text (null: the id of the empty text, 0).
    static StValueHash FromKey(const char* key);
    static StValueHash FromKey(const char* key, std::size_t length);

    bool operator==(const StValueHash& other) const { return m_nHash == other.m_nHash; }
    bool operator!=(const StValueHash& other) const { return m_nHash != other.m_nHash; }
    bool operator<(const StValueHash& other) const { return m_nHash < other.m_nHash; }

    // Writes the 4 bytes of the id, little-endian; returns 4.
    int Insert(unsigned char* out) const;
    // Reads them back; returns 4.
    int Extract(const unsigned char* in);
};

}  // namespace Impl

// The process-wide table of value kinds that the serializers know. Each kind
// has a key text (what the XML format writes, "long", "pointer:float"), a type
// id (what the binary format writes) and a prototype from which readers make
// new values. Several classes may share one kind (an owning pointer value has
// the type identity of the non-owning one).
//
// The register has no lock: kinds are added while libraries load and removed
// while they unload; otherwise the tables are only read.
class CValue_Register {
public:
    enum EnAddSuccess : std::int32_t {
        ADD_OK = 0,          // the kind was registered
        ADD_KEY_EXISTS = 1,  // the id is taken: the class now maps to that kind; prototype destroyed
        ADD_TYPE_EXISTS = 2  // the class is registered already; nothing changes; prototype destroyed
    };

    // The process-wide register. It exists from the core library's load to its
    // unload (Impl::CreateValueRegister / Impl::DestroyValueRegister).
    static CValue_Register& Obj();
    // Creates the empty register object when there is none (library load) and
    // destroys it (library unload, after every kind was deleted).
    static void CreateObj();
    static void DestroyObj();

    virtual ~CValue_Register();

    // Registers the prototype's class under the key. The register owns the
    // prototype in every outcome that returns. A null or empty key raises
    // CExBadParam "Parameter 'szKey' is missing!", a null prototype
    // "Parameter 'pVal' is missing!"; neither takes ownership.
    EnAddSuccess Add(const char* key, CValue* prototype);

    bool Knows(const char* key) const;
    bool Knows(const CValue& value) const;
    bool Knows(const Impl::StValueHash& id) const;

    // The prototype of an id (kept by the register); CExNoData
    // "ID '%1' is not registered!" with the id as a signed 32-bit number.
    const CValue* IdToValue(const Impl::StValueHash& id);
    // The prototype of a key (kept by the register; callers must not change
    // it); CExNoData "Key '%1' is not registered!".
    CValue* KeyToValue(const char* key);
    // The id and the key text of the value's class; CExNoData
    // "Value '%1' is not registered!" with the class's type name.
    Impl::StValueHash ValueToId(const CValue& value);
    const char* ValueToKey(const CValue& value);

    // Removes every class of the id, its key and its prototype (destroyed).
    // An unknown id changes nothing.
    void Delete(Impl::StValueHash id);

private:
    CValue_Register();
    CValue_Register(const CValue_Register&) = delete;
    CValue_Register& operator=(const CValue_Register&) = delete;

    // The unique type name of a class (its type information's name).
    static std::string TypeKey(const CValue& value);

    std::map<Impl::StValueHash, CValue*> m_hashToValue;  // owns the prototypes
    std::map<std::string, CValue*> m_keyToValue;         // the same prototypes
    std::map<std::string, std::pair<Impl::StValueHash, std::string>> m_typeToId;
};

}  // namespace TELV
