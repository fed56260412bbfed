// One end of a TCP connection.
#pragma once

#include "korlib2core/Messaging/CSocket.h"

namespace TELV {

// One end of a connection, made by connecting or handed over by a server.
class CClientSocket : public CSocket {
public:
    CClientSocket();
    ~CClientSocket() override;

    bool IsServer() const override { return false; }
    // Takes over a connected handle. CException "Socket is already open!"
    // when open.
    virtual void BindSocket(std::uint64_t handle);
    // CSocket::Init, then the address: "Connect" (an endpoint's vector form,
    // INET only: else CExBadParam "Key 'Connect' does not hold correct CTea
    // type!") or "ConnectToIp" (else "ConnectToIP"): a host name or dotted
    // text, or a long IPv4 number; anything else CExBadParam "'ConnectToIp'
    // parameter must have CValueLong or CValueString type."; the port from
    // "ConnectToPort".
    void Init(const CValueMap* parameters) override;
};

}  // namespace TELV
