// Endpoint addresses that a message may carry.
#pragma once

#include <cstdint>
#include <cstring>

#include "korlib2core/System/CString.h"
#include "korlib2core/Value/IVectorizable.h"

struct sockaddr;

namespace TELV {

class CMessageThread;

// An endpoint: an IPv4 address with port, a process id, a message thread or a
// device name. The kind decides the meaning of the 8 address bytes:
//   INET         the IPv4 number (network byte order) and the port (host order)
//   PROCESS      the process id and 4 zero bytes
//   THREAD       a CMessageThread* (not owned; the endpoint keeps nothing alive)
//   UNIX_DEVICE  a const char* to the device name (not copied)
//   NONE         all zero
//
// Vector form: INET [1, number, port]; THREAD [2, non-owning pointer value to
// the thread]; PROCESS [3, id]; UNIX_DEVICE [4, name]. After Devectorize of a
// UNIX_DEVICE form the name is the text held by the vector, which must live as
// long as the endpoint is used.
class CTea : public IVectorizable {
public:
    enum EnType : std::int32_t { NONE = 0, INET = 1, THREAD = 2, PROCESS = 3, UNIX_DEVICE = 4 };

    struct StInAddr4 {
        std::uint32_t number;  // network byte order
        std::int32_t port;     // host order
    };

    CTea() { Clear(); }
    // The kind argument has no effect: the kind follows from the others.
    CTea(EnType, unsigned processId);
    CTea(EnType, CMessageThread* thread);
    CTea(EnType, unsigned number, int port);
    CTea(EnType, const unsigned char bytes[4], int port);
    CTea(EnType, const char* device);
    // INET with HostnameToIpNumber of the host.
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
    // By kind first, then by the 8 address bytes (unsigned, first byte first).
    bool operator<(const CTea& other) const;

    // Each requires its kind and otherwise raises CExBadType
    // "The endpoint does not carry <KIND> address information!".
    StInAddr4 IpAddr() const;
    unsigned& ProcId();
    unsigned ProcId() const;
    CMessageThread* Thread() const;
    const char* UnixDevice() const;

    void SetIpAddr(unsigned number, int port);
    void SetIpAddr(const unsigned char* bytes, int port);
    void SetIpAddr(const char* host, int port);
    // An IPv4 socket address: its number unchanged, its port into host order.
    void SetIpAddr(const sockaddr& address);
    void SetProcId(unsigned processId);
    void SetThread(CMessageThread* thread);
    void SetUnixDevice(const char* device);

    // The first IPv4 address of the host, network byte order. CExIo "IP
    // address lookup failed!" or "Unsupported IP address type!".
    static unsigned HostnameToIpNumber(const char* host);
    // "a.b.c.d" from the lowest byte up.
    static CString IpNumberToIpString(unsigned number);
    // The dotted text as the system converts it (network byte order; a part
    // above 255 gives 0xFFFFFFFF). CException "Error parsing the IP String
    // '%1'" unless there are exactly four parts; CException "One of the chars
    // of IP addrs is not a digit '%1'" for a part with another character.
    static unsigned IpStringToIpNumber(const char* text);

    // CExIo "Error vectorizing CTea. Invalid AddrType." for kind NONE.
    CValueVector* Vectorize() const override;
    // Clears, then reads the form. CExIo "Error devectorizing CTea. Invalid
    // AddrType." for an unknown kind.
    void Devectorize(const CValueVector* vector) override;
    using IVectorizable::Devectorize;

protected:
    EnType m_eType = NONE;
    alignas(8) unsigned char m_address[8];
};

}  // namespace TELV
