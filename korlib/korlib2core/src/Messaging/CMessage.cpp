#include "korlib2core/Messaging/CMessage.h"

#include "korlib2core/Messaging/INotifiable.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Thread/CEvent.h"
#include "korlib2core/Value/CValue.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

INotifiable::~INotifiable() = default;

CMessage::CMessage(int id, CValue* data, EnPriority priority)
    : m_nId(id), m_pData(data), m_ePriority(priority), m_pEvent(nullptr) {}

CMessage::CMessage(const CTea& origin, int id, CValue* data, EnPriority priority)
    : m_nId(id), m_pData(nullptr), m_ePriority(priority), m_pEvent(nullptr) {
    if (origin.Type() == CTea::NONE)
        throw CExBadParam(TELV_EXLOC0("TELV::CMessage::CMessage"), "Originator of the original message is unknown!");
    m_address = origin;
    m_pData = data;
}

CMessage::~CMessage() {
    if (m_pEvent != nullptr) m_pEvent->Set();
}

CMessage* CMessage::Clone() const {
    CValue* copy = m_pData ? m_pData->Clone(CValue::TF_NONE) : nullptr;
    CMessage* m = new CMessage(m_nId, copy, m_ePriority);
    m->m_address = m_address;
    return m;
}

CMessage* CMessage::CloneMoveData(int newId) {
    CMessage* m = new CMessage(newId == MSGID_SAME ? m_nId : newId, m_pData, m_ePriority);
    m->m_address = m_address;
    m_pData = nullptr;
    return m;
}

CValueVector* CMessage::Vectorize() const {
    CValueVector* address = m_address.Vectorize();  // throws for an address of kind NONE
    CValueVector* v = new CValueVector(4);
    try {
        v->SetEntry(0, new CValueLong(m_nId));
        if (m_pData) v->SetEntry(1, m_pData->Clone(CValue::TF_NONE));
        v->SetEntry(2, new CValueLong(m_ePriority));
    } catch (...) {
        delete v;
        delete address;
        throw;
    }
    v->SetEntry(3, address);
    return v;
}

void CMessage::Devectorize(const CValueVector* vector) {
    const std::int32_t id = vector->Entry(0, true)->Long();
    const CValue* payload = vector->Entry(1);
    CValue* copy = payload ? payload->Clone(CValue::TF_NONE) : nullptr;
    try {
        const std::int32_t priority = vector->Entry(2, true)->Long();
        CTea address(vector->Entry(3, true)->Vector());
        delete m_pData;
        m_pData = copy;
        m_nId = id;
        m_ePriority = static_cast<EnPriority>(priority);
        m_address = address;
    } catch (...) {
        delete copy;
        throw;
    }
}

}  // namespace TELV
