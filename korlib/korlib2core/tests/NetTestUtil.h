// Helpers of the TCP tests: plain loopback sockets, bounded waits, byte
// texts and a recorder of notifications.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korlib2core/Messaging/CMessage.h"
#include "korlib2core/Messaging/CTea.h"
#include "korlib2core/Messaging/INotifiable.h"
#include "korlib2core/System/CBuffer.h"
#include "korlib2core/Value/CBinarySerializer.h"
#include "korlib2core/Value/CValue.h"
#include "korlib2core/Value/CValueVector.h"
#include "telvtest/Bytes.h"
#include "telvtest/TestUtil.h"

namespace nettest {

using telvtest::Hex;

using Clock = std::chrono::steady_clock;

// Waits until the condition holds or the time is up; the condition's last answer.
inline bool Eventually(const std::function<bool()>& condition, int milliseconds = 5000) {
    return telvtest::WaitUntil(condition, milliseconds, 2);
}

// A plain socket connected to 127.0.0.1:port (-1 on failure); its own local
// port in *localPort.
inline int RawConnect(int port, int* localPort = nullptr) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    if (localPort) {
        socklen_t len = sizeof to;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&to), &len);
        *localPort = ntohs(to.sin_port);
    }
    return fd;
}

// A plain socket listening with the given backlog at a free port of
// 127.0.0.1, whose address goes to at; -1 when binding or listening fails.
inline int RawListener(int backlog, sockaddr_in& at) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    at = sockaddr_in{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
    return fd;
}

// A port on 127.0.0.1 where nothing listens (bound once, then released).
inline int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    socklen_t len = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
    ::close(fd);
    return ntohs(at.sin_port);
}

inline bool SendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads exactly n bytes within the time; fewer when the peer closed or the
// time ran out.
inline std::string RecvExact(int fd, std::size_t n, int milliseconds = 5000) {
    std::string out;
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (out.size() < n && Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char buf[4096];
        const ssize_t got = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        if (got <= 0) break;
        out.append(buf, static_cast<std::size_t>(got));
    }
    return out;
}

// True when the peer closed the connection within the time (everything still
// pending is read and dropped).
inline bool ClosedByPeer(int fd, int milliseconds = 5000) {
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char buf[4096];
        const ssize_t got = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (got == 0) return true;
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return true;  // reset
    }
    return false;
}

inline std::string U16(std::uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
inline std::string U32(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}
// A protocol header and its extra bytes.
inline std::string Header(std::uint16_t type, const std::string& extra = {}, std::uint32_t word = 0) {
    return U16(type) + U16(static_cast<std::uint16_t>(extra.size())) + U32(word) + extra;
}
// A message header with its frame.
inline std::string Frame(std::int32_t id, const std::string& payload, std::uint32_t word = 0x5A5A5A5A) {
    return Header(0, {}, word) + U32(static_cast<std::uint32_t>(id)) + U32(static_cast<std::uint32_t>(payload.size())) +
           payload;
}

// The binary serializer's bytes of a value.
inline std::string Serialized(const TELV::CValue& value) {
    TELV::CBinarySerializer serializer;
    TELV::CBuffer buffer;
    serializer.Serialize(&value, buffer);
    return std::string(reinterpret_cast<const char*>(buffer.Ptr()), buffer.Size());
}

// Records the messages it is notified of (id and the endpoint of the payload).
class CRecorder : public TELV::INotifiable {
public:
    void Notify(TELV::CMessage* message) override {
        std::lock_guard<std::mutex> g(m_lock);
        ids.push_back(message->Id());
        TELV::CTea peer;
        if (const TELV::CValue* data = message->Data()) {
            if (data->GenericType() == TELV::CValue::VALTYPE_VECTOR) peer.Devectorize(data->Vector());
        }
        peers.push_back(peer);
        delete message->Data();
        delete message;
    }
    std::size_t Count(int id) {
        std::lock_guard<std::mutex> g(m_lock);
        std::size_t n = 0;
        for (int i : ids) n += (i == id);
        return n;
    }
    std::mutex m_lock;
    std::vector<int> ids;
    std::vector<TELV::CTea> peers;
};

}  // namespace nettest
