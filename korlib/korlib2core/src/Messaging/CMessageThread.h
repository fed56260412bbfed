// A thread that handles the messages of its queue one after another.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include "korlib2core/Messaging/CMessage.h"
#include "korlib2core/Messaging/INotifiable.h"
#include "korlib2core/System/CTime.h"
#include "korlib2core/Thread/CCriticalSection.h"
#include "korlib2core/Thread/CEvent.h"
#include "korlib2core/Thread/CThread.h"

namespace TELV {

class CException;
class CTransport;
class CValueMap;
class IExceptionHandler;

// A message thread owns a priority queue fed through its transport (a
// CLocalTransport unless another is given) and calls Handler for each message.
//
// Order: priority 3 (immediate) first, always accepted; priorities 0, 1 and 2
// share the bounded queue by the weights 4 : 2 : 1, each in arrival order, an
// empty list giving its turn to the next. A push into a full queue waits up to
// 10 x 1 ms for room and then drops the message with its payload (a
// synchronous sender is released).
//
// The loop ends on a handler result of 0 (success) or below (failure), on a
// message with id -1, or on Stop; the messages still queued are then deleted
// with their payloads. A CException of the handler or the transport goes,
// wrapped, to the exception handler, and the thread goes on.
//
// Parameters (Init): "ReceiveKeepaliveTimeout", "SendKeepaliveTimeout" (ms),
// "InstanceName", "MaxQueueSize", "ExceptionHandler" (a pointer value to an
// IExceptionHandler, not owned; without it a console handler is made).
//
// Subclasses that override Handler must call Stop(true, true) in their own
// destructor, so that the loop has ended before their part is destroyed.
class CMessageThread : public CThread, public INotifiable {
public:
    enum EnReceiveMode : std::int32_t { RM_CONTINUOUS = 0, RM_BLOCKED = 1, RM_SINGLE_STEP = 2 };

    static constexpr std::int32_t MSGID_QUIT = -1;
    static constexpr std::int32_t MSGID_STRUCTURED_EXCEPTION = -15;
    static constexpr std::int32_t MSGID_KEEPALIVE = -102;

    // The weighted priority queue; every operation holds its own lock.
    class CPriorityQueue {
    public:
        explicit CPriorityQueue(std::int32_t maxSize = 20);
        ~CPriorityQueue();
        CPriorityQueue(const CPriorityQueue&) = delete;
        CPriorityQueue& operator=(const CPriorityQueue&) = delete;

        // Takes ownership of the message (see the class comment for a full queue).
        void Push(CMessage* message);
        // The next message; CException "Message is missing!?" when empty.
        CMessage* Pop();
        bool IsEmpty();
        // Deletes every queued message with its payload.
        void Purge();

        std::int32_t Count();
        std::int32_t MaxSize();
        void SetMaxSize(std::int32_t maxSize);

    private:
        std::int32_t m_nMaxSize;
        std::int32_t m_nCount = 0;
        std::int32_t m_nCurrent = 0;
        std::int32_t m_nServed = 0;
        const std::int32_t m_weights[3] = {4, 2, 1};
        std::deque<CMessage*> m_lists[3];
        std::deque<CMessage*> m_immediate;
        CCriticalSection m_lock;
    };

    explicit CMessageThread(CTransport* transport = nullptr, const CValueMap* parameters = nullptr,
                            const char* name = nullptr, int queueSize = 20);
    ~CMessageThread() override;

    void Init(const CValueMap* parameters) override;
    // CExUnimp "No valid CTransport available. Message processing is
    // unavailable." without a transport; CException "Thread creation failed!".
    void Start();
    // Sets the stop flag, wakes the thread and (wait) joins it; then purges the
    // queue. The first flag has no effect.
    void Stop(bool unused = true, bool wait = true);
    // Sends a message to this thread through its transport. MM_SYNC returns
    // when the message has been destroyed (handled, dropped or purged). The
    // message and its payload belong to the thread from the call on.
    void TakeMessage(CMessage* message, CMessage::EnMsgMode mode = CMessage::MM_ASYNC);
    // TakeMessage with MM_ASYNC.
    void Notify(CMessage* message) override;

    void SetReceiveMode(EnReceiveMode mode);
    EnReceiveMode GetReceiveMode() const { return static_cast<EnReceiveMode>(m_eMode.load()); }
    // Deletes the current transport and adopts the new one.
    void SetTransport(CTransport* transport);
    CTransport* GetTransport() const { return m_pTransport; }
    // Replaces the handler; the previous one is deleted when the thread owns it.
    void SetExceptionHandler(IExceptionHandler* handler);
    IExceptionHandler* GetExceptionHandler() const { return m_pHandler; }

    bool TestInterface(const CString& name) override;
    // A new, stopped thread of the same kind; the base throws CExUnimp
    // "Cloning not implemented!".
    virtual CMessageThread* Clone() const;

    // Queue sharing (thread pools): the queue, and adopting another thread's
    // queue (this thread's own queue is deleted; the shared one never is).
    CPriorityQueue* GetQueue() const { return m_pQueue; }
    void ShareQueue(CPriorityQueue* queue);

    std::int32_t ReceiveKeepaliveTimeout() const { return m_nRecvKeepalive.load(); }
    std::int32_t SendKeepaliveTimeout() const { return m_nSendKeepalive.load(); }

protected:
    friend class CTransport;

    // The work for one message: greater than 0 goes on, 0 ends the thread
    // normally, below 0 ends it as failed. The handler owns the payload; the
    // loop deletes the message. The base throws CExUnimp "No handler available!
    // This message thread is send-only!".
    virtual int Handler(CMessage* message);
    virtual void OnStartup();
    virtual void OnFinish();
    // Reports a failure from outside the loop to the exception handler
    // (wrapped, function "TELV::CMessageThread::ThrowException").
    void ThrowException(const CException& exception);
    void QueueMessage(CMessage* message);
    void PurgeQueue();
    bool _Run() override;

private:
    void HandleException(const char* function, const CException& exception);
    void SetDeadline(CTime*& deadline, std::int32_t timeout);
    static bool IsLater(const CTime& now, const CTime& deadline);

    CPriorityQueue* m_pQueue;
    bool m_bOwnsQueue = true;
    CTransport* m_pTransport = nullptr;
    bool m_bOwnsHandler = false;
    IExceptionHandler* m_pHandler = nullptr;
    std::atomic<std::int32_t> m_eMode{RM_CONTINUOUS};
    CCriticalSection m_msgLock;
    CEvent m_receiveEvent{true};
    std::atomic<std::int32_t> m_nRecvKeepalive{0};
    std::atomic<std::int32_t> m_nSendKeepalive{0};
    std::mutex m_deadlineLock;  // guards both deadlines
    CTime* m_pRecvDeadline = nullptr;
    CTime* m_pSendDeadline = nullptr;
    std::atomic<bool> m_bStop{false};
};

}  // namespace TELV
