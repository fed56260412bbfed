// Endpoint addresses that a message may carry.
#pragma once

#include <cstdint>
#include <cstring>

namespace TELV {

// A message address: a kind and 8 bytes of address data whose meaning depends
// on the kind. Constructed empty (kind NONE, all bytes zero).
class CTea {
public:
    enum EnType : std::int32_t { NONE = 0, INET = 1, THREAD = 2, PROCESS = 3, UNIX_DEVICE = 4 };

    CTea() { Clear(); }
    CTea(const CTea& other) = default;
    CTea& operator=(const CTea& other) = default;
    virtual ~CTea();

    EnType Type() const { return m_eType; }
    // Kind NONE, address zero.
    void Clear() {
        m_eType = NONE;
        std::memset(m_address, 0, sizeof(m_address));
    }
    const unsigned char* AddressBytes() const { return m_address; }

    // Equal kind and equal address bytes.
    bool operator==(const CTea& other) const {
        return m_eType == other.m_eType && std::memcmp(m_address, other.m_address, sizeof(m_address)) == 0;
    }
    bool operator!=(const CTea& other) const { return !(*this == other); }

protected:
    EnType m_eType = NONE;
    unsigned char m_address[8];
};

}  // namespace TELV
