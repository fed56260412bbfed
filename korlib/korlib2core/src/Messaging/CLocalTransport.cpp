#include "korlib2core/Messaging/CLocalTransport.h"

#include "korlib2core/Messaging/CMessageThread.h"
#include "korlib2core/Messaging/CTea.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

CLocalTransport::CLocalTransport(const CValueMap* parameters) : CTransport(nullptr, nullptr), m_pForward(this) {
    if (parameters) Init(parameters);
    m_bConnectedSend = true;
    m_bConnectedReceive = true;
}

CLocalTransport::~CLocalTransport() = default;

void CLocalTransport::Init(const CValueMap* parameters) {
    if (!parameters) return;
    if (parameters->HasEntry("Connect")) {
        const CTea endpoint(parameters->Entry("Connect", true)->Vector());
        if (endpoint.Type() != CTea::THREAD)
            throw CExBadParam(TELV_EXLOC("TELV::CLocalTransport::Init", this),
                              "Key 'Connect' does not hold correct CTea type!");
        CMessageThread* thread = endpoint.Thread();
        if (!thread)
            throw CExBadParam(TELV_EXLOC("TELV::CLocalTransport::Init", this), "'Connect' thread is missing!");
        m_pOwner = thread;
        if (CTransport* other = thread->GetTransport()) m_event.Chain(&other->GetEvent());
    } else if (parameters->HasEntry("SendToTransport")) {
        CTransport* forward = UnwrapPointer<CTransport>(parameters->Entry("SendToTransport", true));
        if (forward) m_pForward = forward;
    }
}

void CLocalTransport::Send(CMessage* message, CMessage::EnMsgMode mode) {
    if (m_pForward != this) {
        m_pForward->Send(message, mode);
        return;
    }
    QueueMessageAtCallback(message);
    m_event.Set();
}

void CLocalTransport::Receive() { m_event.Lock(300); }

void CLocalTransport::Shutdown() { m_event.Set(); }

}  // namespace TELV
