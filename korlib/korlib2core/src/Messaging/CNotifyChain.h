// Fans one message out to a list of receivers.
#pragma once

#include <list>

#include "korlib2core/Messaging/INotifiable.h"
#include "korlib2core/Thread/CCriticalSection.h"

namespace TELV {

// Each receiver gets its own copy of the message (same id and priority, no
// address, no event, a deep copy of the payload). The receivers are not owned;
// the same receiver may appear twice. A receiver must not change the chain from
// inside its Notify. Not copyable.
class CNotifyChain : public INotifiable {
public:
    CNotifyChain();
    ~CNotifyChain() override;

    CNotifyChain(const CNotifyChain&) = delete;
    CNotifyChain& operator=(const CNotifyChain&) = delete;

    void Add(INotifiable* receiver);
    void AddFront(INotifiable* receiver);
    // Removes the first entry equal to the pointer, if any.
    void Remove(INotifiable* receiver);
    std::size_t Size();

    // Takes ownership of the message and delivers the copies in list order;
    // afterwards the message and its payload are deleted. When a receiver
    // throws a CException, the rest are skipped and a CException (function
    // "TELV::CNotifyChain::Notify") with the caught one as root is thrown.
    void Notify(CMessage* message) override;

private:
    CCriticalSection m_lock;
    std::list<INotifiable*> m_receivers;
};

}  // namespace TELV
