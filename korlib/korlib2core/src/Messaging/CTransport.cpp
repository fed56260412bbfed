#include "Messaging/CTransport.h"

#include "Messaging/CMessageThread.h"
#include "System/CException.h"
#include "Value/CSerializer.h"
#include "Value/CValue.h"

namespace TELV {

CTransport::CTransport(CSerializer* serializer, const char* name) : IObject(name), m_pSerializer(serializer) {}

CTransport::~CTransport() { delete m_pSerializer; }

void CTransport::Init(const CValueMap* /*parameters*/) {}

void CTransport::Shutdown() {}

void CTransport::ChainFrom(CEvent& other) { other.Chain(&m_event); }

void CTransport::QueueMessageAtCallback(CMessage* message) {
    if (!message) return;
    if (!m_pOwner) {
        delete message->Data();
        delete message;
        return;
    }
    m_pOwner->QueueMessage(message);
}

void CTransport::ThrowExceptionAtCallback(const CException& exception) {
    if (m_pOwner) m_pOwner->ThrowException(exception);
}

}  // namespace TELV
