// The channel through which a message thread sends and receives messages.
#pragma once

#include "korlib2core/System/IObject.h"
#include "korlib2core/Messaging/CMessage.h"
#include "korlib2core/Thread/CEvent.h"

namespace TELV {

class CException;
class CMessageThread;
class CSerializer;
class CValueMap;

// Base of every transport. The owner is the message thread whose queue
// receives what the transport delivers and whose exception handler hears its
// failures; the thread that adopts a transport makes itself its owner. Send
// is called under the owner's message lock; Receive and Shutdown come from the
// owner's thread and from whoever stops it. Not copyable.
class CTransport : public IObject {
public:
    // The serializer (may be null) is owned and deleted with the transport.
    explicit CTransport(CSerializer* serializer = nullptr, const char* name = nullptr);
    ~CTransport() override;

    CTransport(const CTransport&) = delete;
    CTransport& operator=(const CTransport&) = delete;

    // Empty in the base.
    virtual void Init(const CValueMap* parameters);
    // Delivers the message (the transport, or whoever it hands the message
    // to, owns it from the call on).
    virtual void Send(CMessage* message, CMessage::EnMsgMode mode) = 0;
    // Waits for something to receive (the local transport: up to 300 ms).
    virtual void Receive() = 0;
    // Wakes a waiting Receive; empty in the base.
    virtual void Shutdown();

    bool IsConnectedSend() const { return m_bConnectedSend; }
    bool IsConnectedReceive() const { return m_bConnectedReceive; }
    // Chains the other event to this transport's event, so that setting the
    // other event also wakes this transport's Receive.
    void ChainFrom(CEvent& other);

    CMessageThread* GetOwner() const { return m_pOwner; }
    void SetOwner(CMessageThread* owner) { m_pOwner = owner; }
    CEvent& GetEvent() { return m_event; }
    CSerializer* GetSerializer() const { return m_pSerializer; }

protected:
    // The owner's QueueMessage; without an owner the message is dropped
    // (message and payload deleted).
    void QueueMessageAtCallback(CMessage* message);
    // The owner's ThrowException; nothing without an owner.
    void ThrowExceptionAtCallback(const CException& exception);

    CMessageThread* m_pOwner = nullptr;  // not owned
    CSerializer* m_pSerializer;          // owned
    bool m_bConnectedSend = false;
    bool m_bConnectedReceive = false;
    CEvent m_event{true};
};

}  // namespace TELV
