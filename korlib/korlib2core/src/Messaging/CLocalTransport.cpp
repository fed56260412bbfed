#include "Messaging/CLocalTransport.h"

#include "Messaging/CMessageThread.h"
#include "Messaging/CTea.h"
#include "System/CException.h"
#include "Value/CValueMap.h"
#include "Value/CValuePointer.h"
#include "Value/CValueVector.h"

namespace TELV {

namespace {

// The thread named by the vector form of a THREAD endpoint ([2, pointer to the
// thread]); false for an endpoint of another kind.
bool ThreadEndpoint(const CValueVector* form, CMessageThread*& thread) {
    thread = nullptr;
    if (!form || form->Entry(0, true)->Long() != 2) return false;
    thread = UnwrapPointer<CMessageThread>(form->Entry(1));
    return true;
}

}  // namespace

CLocalTransport::CLocalTransport(const CValueMap* parameters) : CTransport(nullptr, nullptr), m_pForward(this) {
    if (parameters) Init(parameters);
    m_bConnectedSend = true;
    m_bConnectedReceive = true;
}

CLocalTransport::~CLocalTransport() = default;

void CLocalTransport::Init(const CValueMap* parameters) {
    if (!parameters) return;
    if (parameters->HasEntry("Connect")) {
        CMessageThread* thread = nullptr;
        if (!ThreadEndpoint(parameters->Entry("Connect", true)->Vector(), thread))
            throw CExBadParam(TELV_EXLOC("TELV::CLocalTransport::Init", this),
                              "Key 'Connect' does not hold correct CTea type!");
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
