// A listening TCP socket with a table of client sockets.
#pragma once

#include <vector>

#include "korlib2core/Messaging/CClientSocket.h"

namespace TELV {

// A listening socket with a fixed table of client slots.
class CServerSocket : public CSocket {
public:
    static constexpr int MSGID_CLIENT_CONNECTED = -2;
    static constexpr int MSGID_CLIENT_DISCONNECTED = -3;

    CServerSocket();
    // Closes and deletes every client slot.
    ~CServerSocket() override;

    bool IsServer() const override { return true; }
    bool CanConnect() const override { return true; }
    // Null does nothing; otherwise CSocket::Init and the notifies
    // "ConnectNotify" and "DisconnectNotify" (pointer values to INotifiable).
    void Init(const CValueMap* parameters) override;
    virtual CClientSocket* CreateClient() = 0;

    int MaxClients() const { return m_nMaxClients; }
    // The client of a slot (null beyond the table).
    CSocket* Client(int slot) const;

protected:
    friend class CSocketCheckThread;

    // Accepts one pending connection into the first free slot and registers
    // it; false when the accept failed or every slot is taken (the surplus
    // connection is then closed at once).
    virtual bool ConnectClient();
    // Tells the disconnect notify (-3, the client's address vector) and
    // closes the client; a socket that is no slot is ignored.
    virtual void DisconnectClient(CSocket* client);
    // Closes and deletes every slot, then makes count new ones.
    void ResizeClientVector(int count);

    std::vector<CSocket*> m_clients;  // owned
    int m_nMaxClients = 0;
    INotifiable* m_pConnectNotify = nullptr;     // not owned
    INotifiable* m_pDisconnectNotify = nullptr;  // not owned
};

}  // namespace TELV
