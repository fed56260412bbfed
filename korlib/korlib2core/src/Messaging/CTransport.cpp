#include "korlib2core/Messaging/CTransport.h"

#include "korlib2core/Messaging/CMessageThread.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CValue.h"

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
