#include "korlib2core/Messaging/CTea.h"

#include <arpa/inet.h>
#include <list>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

#include "korlib2core/Messaging/CMessageThread.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CStringTools.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

namespace {

template <class T>
void Put(unsigned char* address, const T& value) {
    static_assert(sizeof(T) <= 8, "address data is 8 bytes");
    std::memcpy(address, &value, sizeof(T));
}

template <class T>
T Get(const unsigned char* address) {
    T value;
    std::memcpy(&value, address, sizeof(T));
    return value;
}

}  // namespace

CTea::CTea(EnType, unsigned processId) { SetProcId(processId); }

CTea::CTea(EnType, CMessageThread* thread) { SetThread(thread); }

CTea::CTea(EnType, unsigned number, int port) { SetIpAddr(number, port); }

CTea::CTea(EnType, const unsigned char bytes[4], int port) { SetIpAddr(bytes, port); }

CTea::CTea(EnType, const char* device) { SetUnixDevice(device); }

CTea::CTea(EnType, const char* host, int port) { SetIpAddr(host, port); }

CTea::CTea(const CValueVector* vector) {
    Clear();
    Devectorize(vector);
}

CTea::~CTea() = default;

bool CTea::operator<(const CTea& other) const {
    if (m_eType != other.m_eType) return m_eType < other.m_eType;
    return std::memcmp(m_address, other.m_address, sizeof(m_address)) < 0;
}

CTea::StInAddr4 CTea::IpAddr() const {
    if (m_eType != INET)
        throw CExBadType(TELV_EXLOC0("TELV::CTea::IpAddr"), "The endpoint does not carry INET address information!");
    StInAddr4 a;
    a.number = Get<std::uint32_t>(m_address);
    a.port = Get<std::int32_t>(m_address + 4);
    return a;
}

unsigned& CTea::ProcId() {
    if (m_eType != PROCESS)
        throw CExBadType(TELV_EXLOC0("TELV::CTea::ProcId"), "The endpoint does not carry PROCESS address information!");
    return *reinterpret_cast<unsigned*>(m_address);
}

unsigned CTea::ProcId() const {
    if (m_eType != PROCESS)
        throw CExBadType(TELV_EXLOC0("TELV::CTea::ProcId"), "The endpoint does not carry PROCESS address information!");
    return Get<unsigned>(m_address);
}

CMessageThread* CTea::Thread() const {
    if (m_eType != THREAD)
        throw CExBadType(TELV_EXLOC0("TELV::CTea::Thread"), "The endpoint does not carry THREAD address information!");
    return Get<CMessageThread*>(m_address);
}

const char* CTea::UnixDevice() const {
    if (m_eType != UNIX_DEVICE)
        throw CExBadType(TELV_EXLOC0("TELV::CTea::UnixDevice"),
                         "The endpoint does not carry UNIX_DEVICE address information!");
    return Get<const char*>(m_address);
}

void CTea::SetIpAddr(unsigned number, int port) {
    Clear();
    m_eType = INET;
    Put(m_address, static_cast<std::uint32_t>(number));
    Put(m_address + 4, static_cast<std::int32_t>(port));
}

void CTea::SetIpAddr(const unsigned char* bytes, int port) {
    Clear();
    m_eType = INET;
    std::memcpy(m_address, bytes, 4);
    Put(m_address + 4, static_cast<std::int32_t>(port));
}

void CTea::SetIpAddr(const char* host, int port) { SetIpAddr(HostnameToIpNumber(host), port); }

void CTea::SetIpAddr(const sockaddr& address) {
    sockaddr_in in{};
    std::memcpy(&in, &address, sizeof in);
    SetIpAddr(static_cast<unsigned>(in.sin_addr.s_addr), static_cast<int>(ntohs(in.sin_port)));
}

void CTea::SetProcId(unsigned processId) {
    Clear();
    m_eType = PROCESS;
    Put(m_address, processId);
}

void CTea::SetThread(CMessageThread* thread) {
    Clear();
    m_eType = THREAD;
    Put(m_address, thread);
}

void CTea::SetUnixDevice(const char* device) {
    Clear();
    m_eType = UNIX_DEVICE;
    Put(m_address, device);
}

unsigned CTea::HostnameToIpNumber(const char* host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (!host || getaddrinfo(host, nullptr, &hints, &result) != 0 || !result) {
        if (result) freeaddrinfo(result);
        throw CExIo(TELV_EXLOC0("TELV::CTea::HostnameToIpNumber"), "IP address lookup failed!");
    }
    if (result->ai_family != AF_INET || result->ai_addrlen != sizeof(sockaddr_in)) {
        freeaddrinfo(result);
        throw CExIo(TELV_EXLOC0("TELV::CTea::HostnameToIpNumber"), "Unsupported IP address type!");
    }
    sockaddr_in in{};
    std::memcpy(&in, result->ai_addr, sizeof in);
    freeaddrinfo(result);
    return static_cast<unsigned>(in.sin_addr.s_addr);
}

CString CTea::IpNumberToIpString(unsigned number) {
    return CString("%1.%2.%3.%4")
        .Arg(static_cast<int>(number & 0xFFu))
        .Arg(static_cast<int>((number >> 8) & 0xFFu))
        .Arg(static_cast<int>((number >> 16) & 0xFFu))
        .Arg(static_cast<int>((number >> 24) & 0xFFu));
}

unsigned CTea::IpStringToIpNumber(const char* text) {
    const std::string s(text ? text : "");
    std::list<std::string> parts;
    CStringTools::StringTokenizer(parts, s, ".");
    if (parts.size() != 4)
        throw CException(TELV_EXLOC0("TELV::CTea::IpStringToIpNumber"),
                         CString("Error parsing the IP String '%1'").Arg(s));
    for (const std::string& part : parts)
        for (char c : part)
            if (c < '0' || c > '9')
                throw CException(TELV_EXLOC0("TELV::CTea::IpStringToIpNumber"),
                                 CString("One of the chars of IP addrs is not a digit '%1'").Arg(part));
    return static_cast<unsigned>(inet_addr(s.c_str()));
}

CValueVector* CTea::Vectorize() const {
    CValueVector* v = nullptr;
    switch (m_eType) {
        case INET:
            v = new CValueVector(new CValueLong(INET), new CValueLong(static_cast<std::int32_t>(Get<std::uint32_t>(m_address))),
                                 new CValueLong(Get<std::int32_t>(m_address + 4)));
            break;
        case THREAD:
            v = new CValueVector(new CValueLong(THREAD), new CValuePointer<CMessageThread>(Get<CMessageThread*>(m_address)));
            break;
        case PROCESS:
            v = new CValueVector(new CValueLong(PROCESS), new CValueLong(static_cast<std::int32_t>(Get<unsigned>(m_address))));
            break;
        case UNIX_DEVICE:
            v = new CValueVector(new CValueLong(UNIX_DEVICE), new CValueString(Get<const char*>(m_address)));
            break;
        default:
            throw CExIo(TELV_EXLOC0("TELV::CTea::Vectorize"), "Error vectorizing CTea. Invalid AddrType.");
    }
    return v;
}

void CTea::Devectorize(const CValueVector* vector) {
    Clear();
    const std::int32_t kind = vector->Entry(0, true)->Long();
    switch (kind) {
        case INET:
            SetIpAddr(static_cast<unsigned>(vector->Entry(1, true)->Long()), vector->Entry(2, true)->Long());
            break;
        case THREAD:
            SetThread(UnwrapPointer<CMessageThread>(vector->Entry(1, true)));
            break;
        case PROCESS:
            SetProcId(static_cast<unsigned>(vector->Entry(1, true)->Long()));
            break;
        case UNIX_DEVICE:
            SetUnixDevice(vector->Entry(1, true)->String().Str());
            break;
        default:
            throw CExIo(TELV_EXLOC0("TELV::CTea::Devectorize"), "Error devectorizing CTea. Invalid AddrType.");
    }
}

}  // namespace TELV
