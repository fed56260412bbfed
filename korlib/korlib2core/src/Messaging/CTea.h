// Endpoint addresses that a message may carry.
#pragma once

#include <cstdint>
#include <cstring>

#include "System/CString.h"
#include "Value/IVectorizable.h"

struct sockaddr;

namespace TELV {

class CMessageThread;

// A message address: a kind and 8 bytes of address data whose meaning depends
// on the kind. Constructed empty (kind NONE, all bytes zero).
//
//   INET         the IPv4 number (4 bytes, network byte order) followed by the
//                port (32 bits, host order)
//   PROCESS      the process id (32 bits) followed by 4 zero bytes
//   THREAD       a CMessageThread* (not owned)
//   UNIX_DEVICE  a const char* to the device name (not owned, not copied)
//
// Vector form: [kind, ...] with INET [1, number, port], THREAD [2, non-owning
// pointer value to the thread], PROCESS [3, process id], UNIX_DEVICE [4, name].
class CTea : public IVectorizable {
public:
    enum EnType : std::int32_t { NONE = 0, INET = 1, THREAD = 2, PROCESS = 3, UNIX_DEVICE = 4 };

    // The INET address as one structure.
    struct StInAddr4 {
        std::uint32_t number;  // network byte order
        std::int32_t port;     // host order
    };

    CTea() { Clear(); }
    // Typed constructors; the kind argument has no effect, the kind follows
    // from the other arguments.
    CTea(EnType, unsigned processId);
    CTea(EnType, CMessageThread* thread);
    CTea(EnType, unsigned number, int port);
    CTea(EnType, const unsigned char bytes[4], int port);
    CTea(EnType, const char* device);
    // INET with HostnameToIpNumber(host).
    CTea(EnType, const char* host, int port);
    explicit CTea(const CValueVector* vector);
    CTea(const CTea& other) = default;
    CTea& operator=(const CTea& other) = default;
    ~CTea() override;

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
    // By kind, then by the 8 address bytes as unsigned bytes, first byte first.
    bool operator<(const CTea& other) const;

    // Accessors of one kind; another kind raises CExBadType "The endpoint does
    // not carry <KIND> address information!".
    StInAddr4 IpAddr() const;
    std::uint32_t& ProcId();
    CMessageThread* Thread() const;
    const char* UnixDevice() const;

    void SetIpAddr(std::uint32_t number, int port);
    void SetIpAddr(const unsigned char* bytes, int port);
    void SetIpAddr(const char* host, int port);
    // An IPv4 socket address: its address as it is, its port from network order.
    void SetIpAddr(const sockaddr& address);
    void SetProcId(unsigned processId);
    void SetThread(CMessageThread* thread);
    void SetUnixDevice(const char* device);

    // The first IPv4 address of the host, network byte order. CExIo "IP
    // address lookup failed!" when nothing is found.
    static std::uint32_t HostnameToIpNumber(const char* host);
    // "a.b.c.d" from the lowest byte of the number upward.
    static CString IpNumberToIpString(std::uint32_t number);
    // Exactly four dot-separated parts of decimal digits, else CException
    // "Error parsing the IP String '%1'" or "One of the chars of IP addrs is
    // not a digit '%1'". A part above 255 gives 0xFFFFFFFF.
    static std::uint32_t IpStringToIpNumber(const char* text);

    // CExIo "Error vectorizing CTea. Invalid AddrType." for kind NONE.
    CValueVector* Vectorize() const override;
    // Clears, then reads; CExIo "Error devectorizing CTea. Invalid AddrType."
    // for an unknown kind. A UNIX_DEVICE name points into the vector's string.
    void Devectorize(const CValueVector* vector) override;
    using IVectorizable::Devectorize;

protected:
    EnType m_eType = NONE;
    unsigned char m_address[8];
};

}  // namespace TELV
