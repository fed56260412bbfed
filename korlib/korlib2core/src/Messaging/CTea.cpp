#include "Messaging/CTea.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <list>
#include <string>

#include "Messaging/CMessageThread.h"
#include "System/CException.h"
#include "System/CStringTools.h"
#include "Value/CValueLong.h"
#include "Value/CValuePointer.h"
#include "Value/CValueString.h"
#include "Value/CValueVector.h"

namespace TELV {

namespace {

template <class T>
void PutBytes(unsigned char* at, T value) {
    std::memcpy(at, &value, sizeof(T));
}

template <class T>
T GetBytes(const unsigned char* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

}  // namespace

CTea::CTea(EnType, unsigned processId) { SetProcId(processId); }
CTea::CTea(EnType, CMessageThread* thread) { SetThread(thread); }
CTea::CTea(EnType, unsigned number, int port) { SetIpAddr(static_cast<std::uint32_t>(number), port); }
CTea::CTea(EnType, const unsigned char bytes[4], int port) { SetIpAddr(bytes, port); }
CTea::CTea(EnType, const char* device) { SetUnixDevice(device); }
CTea::CTea(EnType, const char* host, int port) { SetIpAddr(host, port); }
CTea::CTea(const CValueVector* vector) {
    Clear();
    Devectorize(vector);
}

bool CTea::operator<(const CTea& other) const {
    if (m_eType != other.m_eType) return m_eType < other.m_eType;
    return std::memcmp(m_address, other.m_address, sizeof(m_address)) < 0;
}

CTea::StInAddr4 CTea::IpAddr() const {
    if (m_eType != INET)
        throw CExBadType(TELV_EXLOC0("TELV::CTea::IpAddr"), "The endpoint does not carry INET address information!");
    return StInAddr4{GetBytes<std::uint32_t>(m_address), GetBytes<std::int32_t>(m_address + 4)};
}

std::uint32_t& CTea::ProcId() {
    if (m_eType != PROCESS)
        throw CExBadType(TELV_EXLOC0("TELV::CTea::ProcId"),
                         "The endpoint does not carry PROCESS address information!");
    return *reinterpret_cast<std::uint32_t*>(m_address);
}

CMessageThread* CTea::Thread() const {
    if (m_eType != THREAD)
        throw CExBadType(TELV_EXLOC0("TELV::CTea::Thread"), "The endpoint does not carry THREAD address information!");
    return GetBytes<CMessageThread*>(m_address);
}

const char* CTea::UnixDevice() const {
    if (m_eType != UNIX_DEVICE)
        throw CExBadType(TELV_EXLOC0("TELV::CTea::UnixDevice"),
                         "The endpoint does not carry UNIX_DEVICE address information!");
    return GetBytes<const char*>(m_address);
}

void CTea::SetIpAddr(std::uint32_t number, int port) {
    Clear();
    m_eType = INET;
    PutBytes(m_address, number);
    PutBytes(m_address + 4, static_cast<std::int32_t>(port));
}

void CTea::SetIpAddr(const unsigned char* bytes, int port) {
    Clear();
    m_eType = INET;
    std::memcpy(m_address, bytes, 4);
    PutBytes(m_address + 4, static_cast<std::int32_t>(port));
}

void CTea::SetIpAddr(const char* host, int port) {
    const std::uint32_t number = HostnameToIpNumber(host);
    SetIpAddr(number, port);
}

void CTea::SetIpAddr(const sockaddr& address) {
    sockaddr_in in;
    std::memcpy(&in, &address, sizeof(in));
    SetIpAddr(static_cast<std::uint32_t>(in.sin_addr.s_addr), static_cast<int>(ntohs(in.sin_port)));
}

void CTea::SetProcId(unsigned processId) {
    Clear();
    m_eType = PROCESS;
    PutBytes(m_address, static_cast<std::uint32_t>(processId));
}

void CTea::SetThread(CMessageThread* thread) {
    Clear();
    m_eType = THREAD;
    PutBytes(m_address, thread);
}

void CTea::SetUnixDevice(const char* device) {
    Clear();
    m_eType = UNIX_DEVICE;
    PutBytes(m_address, device);
}

std::uint32_t CTea::HostnameToIpNumber(const char* host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (!host || getaddrinfo(host, nullptr, &hints, &result) != 0 || !result) {
        if (result) freeaddrinfo(result);
        throw CExIo(TELV_EXLOC0("TELV::CTea::HostnameToIpNumber"), "IP address lookup failed!");
    }
    const addrinfo* first = result;
    if (first->ai_family != AF_INET || first->ai_addrlen < sizeof(sockaddr_in)) {
        freeaddrinfo(result);
        throw CExIo(TELV_EXLOC0("TELV::CTea::HostnameToIpNumber"), "Unsupported IP address type!");
    }
    sockaddr_in in;
    std::memcpy(&in, first->ai_addr, sizeof(in));
    freeaddrinfo(result);
    return static_cast<std::uint32_t>(in.sin_addr.s_addr);
}

CString CTea::IpNumberToIpString(std::uint32_t number) {
    return CString("%1.%2.%3.%4")
        .Arg(static_cast<int>(number & 0xFFu))
        .Arg(static_cast<int>((number >> 8) & 0xFFu))
        .Arg(static_cast<int>((number >> 16) & 0xFFu))
        .Arg(static_cast<int>((number >> 24) & 0xFFu));
}

std::uint32_t CTea::IpStringToIpNumber(const char* text) {
    const std::string source = text ? text : "";
    std::list<std::string> parts;
    CStringTools::StringTokenizer(parts, source, ".");
    if (parts.size() != 4)
        throw CException(TELV_EXLOC0("TELV::CTea::IpStringToIpNumber"),
                         CString("Error parsing the IP String '%1'").Arg(source));
    for (const std::string& part : parts) {
        for (char c : part) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                throw CException(TELV_EXLOC0("TELV::CTea::IpStringToIpNumber"),
                                 CString("One of the chars of IP addrs is not a digit '%1'").Arg(part));
        }
    }
    return static_cast<std::uint32_t>(inet_addr(source.c_str()));
}

CValueVector* CTea::Vectorize() const {
    auto* v = new CValueVector();
    try {
        switch (m_eType) {
            case INET: {
                const StInAddr4 a = IpAddr();
                v->PushBack(new CValueLong(INET));
                v->PushBack(new CValueLong(static_cast<std::int32_t>(a.number)));
                v->PushBack(new CValueLong(a.port));
                break;
            }
            case THREAD:
                v->PushBack(new CValueLong(THREAD));
                v->PushBack(new CValuePointer<CMessageThread>(Thread()));
                break;
            case PROCESS:
                v->PushBack(new CValueLong(PROCESS));
                v->PushBack(new CValueLong(static_cast<std::int32_t>(GetBytes<std::uint32_t>(m_address))));
                break;
            case UNIX_DEVICE:
                v->PushBack(new CValueLong(UNIX_DEVICE));
                v->PushBack(new CValueString(UnixDevice()));
                break;
            default:
                throw CExIo(TELV_EXLOC0("TELV::CTea::Vectorize"), "Error vectorizing CTea. Invalid AddrType.");
        }
    } catch (...) {
        delete v;
        throw;
    }
    return v;
}

void CTea::Devectorize(const CValueVector* vector) {
    Clear();
    if (!vector) throw CExBadParam(TELV_EXLOC0("TELV::CTea::Devectorize"), "Parameter 'pVec' is missing!");
    const std::int32_t kind = vector->Entry(0, true)->Long();
    switch (kind) {
        case INET:
            SetIpAddr(static_cast<std::uint32_t>(vector->Entry(1, true)->Long()), vector->Entry(2, true)->Long());
            break;
        case THREAD:
            SetThread(const_cast<CMessageThread*>(UnwrapPointer<CMessageThread>(
                static_cast<const CValue*>(vector->Entry(1, true)))));
            break;
        case PROCESS:
            SetProcId(static_cast<unsigned>(vector->Entry(1, true)->Long()));
            break;
        case UNIX_DEVICE:
            SetUnixDevice(static_cast<const CValue*>(vector->Entry(1, true))->String().c_str());
            break;
        default:
            throw CExIo(TELV_EXLOC0("TELV::CTea::Devectorize"), "Error devectorizing CTea. Invalid AddrType.");
    }
}

}  // namespace TELV
