#include "korlib2core/Messaging/CNotifyChain.h"

#include <algorithm>

#include "korlib2core/Messaging/CMessage.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValue.h"

namespace TELV {

CNotifyChain::CNotifyChain() = default;

CNotifyChain::~CNotifyChain() {
    CCriticalSectionGuard g(m_lock);
    m_receivers.clear();
}

void CNotifyChain::Add(INotifiable* receiver) {
    CCriticalSectionGuard g(m_lock);
    m_receivers.push_back(receiver);
}

void CNotifyChain::AddFront(INotifiable* receiver) {
    CCriticalSectionGuard g(m_lock);
    m_receivers.push_front(receiver);
}

void CNotifyChain::Remove(INotifiable* receiver) {
    CCriticalSectionGuard g(m_lock);
    auto it = std::find(m_receivers.begin(), m_receivers.end(), receiver);
    if (it != m_receivers.end()) m_receivers.erase(it);
}

std::size_t CNotifyChain::Size() {
    CCriticalSectionGuard g(m_lock);
    return m_receivers.size();
}

void CNotifyChain::Notify(CMessage* message) {
    if (!message) return;
    auto dispose = [message] {
        delete message->Data();
        delete message;
    };
    try {
        CCriticalSectionGuard g(m_lock);
        for (INotifiable* receiver : m_receivers) {
            if (!receiver) continue;
            CValue* copy = message->Data() ? message->Data()->Clone(CValue::TF_NONE) : nullptr;
            receiver->Notify(new CMessage(message->Id(), copy, message->Priority()));
        }
    } catch (const CException& e) {
        CException wrapped(TELV_EXLOC0("TELV::CNotifyChain::Notify"), e, nullptr);
        dispose();
        throw wrapped;
    } catch (...) {
        dispose();
        throw;
    }
    dispose();
}

}  // namespace TELV
