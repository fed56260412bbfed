// The in-process transport, the default of every message thread.
#pragma once

#include "korlib2core/Messaging/CTransport.h"

namespace TELV {

// Delivers into its owner's queue and wakes the owner. Parameters:
//  - "Connect": the vector form of a THREAD endpoint; that thread becomes the
//    owner (a sender's TakeMessage then delivers into its queue and wakes it).
//    It and its transport must outlive this transport.
//    CExBadParam "Key 'Connect' does not hold correct CTea type!" or
//    "'Connect' thread is missing!".
//  - otherwise "SendToTransport": a pointer value to a CTransport through
//    which every message is sent.
// Both connected flags are true.
class CLocalTransport : public CTransport {
public:
    explicit CLocalTransport(const CValueMap* parameters = nullptr);
    ~CLocalTransport() override;

    void Init(const CValueMap* parameters) override;
    void Send(CMessage* message, CMessage::EnMsgMode mode) override;
    // Waits up to 300 ms for the event.
    void Receive() override;
    // Sets the event.
    void Shutdown() override;

    CTransport* GetForward() const { return m_pForward; }

private:
    CTransport* m_pForward;  // not owned; this transport unless "SendToTransport" names another
};

}  // namespace TELV
