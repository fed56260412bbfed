// Several message threads serving one queue.
#pragma once

#include <vector>

#include "korlib2core/Messaging/CMessage.h"
#include "korlib2core/System/IObject.h"
#include "korlib2core/Thread/CCriticalSection.h"

namespace TELV {

class CMessageThread;

// Spreads the messages of one queue over several message threads made from
// one prototype: the prototype keeps its queue and transport, its clones
// (CMessageThread::Clone) share that queue, and each message sent to the pool
// is handled by whichever thread takes it first. The prototype wakes at once;
// the clones find new messages when their own transport's wait ends (about
// 300 ms with local transports) or when they finish their current message.
//
// Because testing the shared queue for emptiness and taking a message are two
// steps, a thread may find the last message taken by another between them;
// its take then raises "Message is missing!?", which reaches that thread's
// exception handler and is otherwise harmless.
//
// The pool owns its threads (entry 0 is the prototype) and stops all of them
// before it deletes any, clones before the prototype, so that the shared
// queue outlives every thread that uses it. Every operation holds the pool's
// lock. Not copyable.
class CMessageThreadPool : public IObject {
public:
    explicit CMessageThreadPool(const char* name = nullptr);
    ~CMessageThreadPool() override;

    CMessageThreadPool(const CMessageThreadPool&) = delete;
    CMessageThreadPool& operator=(const CMessageThreadPool&) = delete;

    // A count below 1 raises CExBadParam "Parameter 'nThreads' is missing!", a
    // null prototype CExBadParam "Parameter 'pSourceThread' is missing!" (the
    // pool keeps its threads in both cases). Otherwise the present threads are
    // stopped and deleted (a present thread that is the new prototype is kept),
    // the prototype is stopped and becomes entry 0, and count - 1 clones of it,
    // stopped and sharing its queue, follow. A named pool names its threads
    // "<pool>-Thread0", "<pool>-Thread1", ... The threads are not started. A
    // failing Clone is raised after the threads made so far were stored.
    virtual void Init(int count, CMessageThread* prototype);
    // Starts every thread in list order; nothing when running.
    void Start();
    // Stops every thread in list order (waiting for each); nothing when stopped.
    void Stop();
    // Hands the message to the prototype's TakeMessage with the same mode.
    // CException "The pool threads are not running!" when the pool is not
    // running (the message then stays the caller's).
    void TakeMessage(CMessage* message, CMessage::EnMsgMode mode = CMessage::MM_ASYNC);

    bool IsRunning() const { return m_bRunning; }
    // The number of threads; the thread at a position (null beyond the list).
    int Count() const { return static_cast<int>(m_threads.size()); }
    CMessageThread* Thread(int index) const;

private:
    void DeleteThreads(const CMessageThread* keep);

    std::vector<CMessageThread*> m_threads;  // owned; entry 0 is the prototype
    bool m_bRunning = false;
    mutable CCriticalSection m_lock;
};

}  // namespace TELV
