// A listening TCP socket whose client slots carry messages in the framed
// protocol of CTcpClientSocket.
#pragma once

#include <cstdint>

#include "korlib2core/Messaging/CServerSocket.h"
#include "korlib2core/Messaging/CTcpClientSocket.h"

namespace TELV {

// Listens on an IPv4 address and keeps a fixed number of client slots (one
// CTcpClientSocket per accepted connection, sharing the server's serializer).
// Receiving serves the slots in turn, one message per call; sending goes to
// the slot with the message's address, or to every connected slot for a
// message without address.
//
// The server listens on 127.0.0.1 unless "ServeOnIp" names another address
// (0.0.0.0 for every interface). A connection that arrives while every slot
// is taken is closed at once.
class CTcpServerSocket : public CServerSocket {
public:
    CTcpServerSocket();
    CTcpServerSocket(CSerializer* serializer, bool ownsSerializer);
    // Close, then no slots.
    ~CTcpServerSocket() override;

    // Null: CExBadParam "Parameter 'pParams' is missing!". Closes the server,
    // then reads "Serializer", "OwnSerializer", "ConnectNotify",
    // "DisconnectNotify", the address ("ServeOnIp", a dotted IPv4 text,
    // default 127.0.0.1; "ServeOnPort", required, its low 16 bits; port 0
    // lets the system choose, and the address then holds the chosen port),
    // "MaxClients" (default 1; below 1: CExBadParam "Must support at least
    // one client!"), "CloseAfterSend" (bool, false), and for the slots
    // "MaxFrameLength" and "ReadTimeout" (as CTcpClientSocket::Init).
    void Init(const CValueMap* parameters) override;
    // Binds, listens (backlog: the number of slots) and registers with the
    // check thread. Failures raise the socket's error text.
    bool Open() override;
    // Unregisters and closes the listening socket and every slot.
    void Close() override;
    bool IsServer() const override { return true; }
    bool CanConnect() const override { return true; }
    // Null: CExBadParam "Parameter 'pMsg' is missing!". With an address: the
    // first connected slot of that address (then disconnected with
    // "CloseAfterSend"); its failure disconnects it and raises a CExIo
    // wrapping the cause. Without: every connected slot in order; the first
    // failure ends the broadcast silently. False when nothing was sent.
    bool Send(const CMessage* message) override;
    // One message from the next slot with announced data, starting after the
    // slot where the last call began; its address is the slot's. A slot whose
    // Receive fails is disconnected and a CException wrapping the cause is
    // raised.
    CMessage* Receive() override;
    // A new slot with the server's serializer (not owned by the slot).
    CClientSocket* CreateClient() override;

    bool CloseAfterSend() const { return m_bCloseAfterSend; }

private:
    bool m_bCloseAfterSend = false;
    std::int32_t m_nReceiveCursor = -1;
    std::uint32_t m_nMaxFrameLength = CTcpClientSocket::DEFAULT_MAX_FRAME_LENGTH;
    std::int32_t m_nReadTimeout = CTcpClientSocket::DEFAULT_READ_TIMEOUT;
};

}  // namespace TELV
