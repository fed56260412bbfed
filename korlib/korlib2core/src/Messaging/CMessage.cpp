#include "Messaging/CMessage.h"

#include "Messaging/INotifiable.h"
#include "Thread/CEvent.h"

namespace TELV {

INotifiable::~INotifiable() = default;

CTea::~CTea() = default;

CMessage::CMessage(int id, CValue* data, EnPriority priority)
    : m_nId(id), m_pData(data), m_ePriority(priority), m_pEvent(nullptr) {}

CMessage::~CMessage() {
    if (m_pEvent != nullptr) m_pEvent->Set();
}

}  // namespace TELV
