/*
 * Runs a thread that receives messages through a transport, queues them by priority and handles
 * them one at a time. TakeMessage gives a message to the transport; _Run calls Receive, pops what
 * the queue holds, passes it to Handler and deletes it, which also releases a synchronous sender.
 * m_msgLock guards sending and the exchange of transport and exception handler, while the queue
 * and the keep-alive deadlines have locks of their own. To end the loop, m_bStop is set first,
 * then the event and the transport's Shutdown wake it, and what it uses is deleted only after the
 * join.
 */
#include "korlib2core/Messaging/CMessageThread.h"


#include "korlib2core/Messaging/CLocalTransport.h"
#include "korlib2core/Messaging/CTransport.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/IExceptionHandler.h"
#include "korlib2core/Value/CValue.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"

namespace TELV {

namespace Impl {
// The handler a message thread makes for itself when its parameters name none.
IExceptionHandler* NewConsoleExceptionHandler();
}  // namespace Impl

// ---------------------------------------------------------------------------
// CPriorityQueue

CMessageThread::CPriorityQueue::CPriorityQueue(std::int32_t maxSize) : m_nMaxSize(maxSize) {}

CMessageThread::CPriorityQueue::~CPriorityQueue() { Purge(); }

void CMessageThread::CPriorityQueue::Push(CMessage* message) {
    if (!message) return;
    const std::int32_t priority = message->Priority();
    m_lock.Enter();
    // Immediate messages are neither limited nor counted in m_nCount, which is the number of
    // messages in the three weighted lists.
    if (priority == CMessage::MP_IMMEDIATE) {
        m_immediate.push_back(message);
        m_lock.Leave();
        return;
    }
    if (m_nCount >= m_nMaxSize) {
        // Full: wait for room, 1 ms at a time, at most 10 times.
        bool room = false;
        for (int i = 0; i < 10 && !room; ++i) {
            // The lock is given up while sleeping, or Pop could never make room. The count is read
            // again under the lock that is then kept for the insertion, so no other sender can
            // take the place.
            m_lock.Leave();
            CThread::Sleep(1);
            m_lock.Enter();
            room = m_nCount < m_nMaxSize;
        }
        if (!room) {
            m_lock.Leave();
            delete message->Data();
            delete message;  // releases a synchronous sender
            return;
        }
    }
    // A priority outside 0 to 3, such as -1 or 7, is filed as MP_NORMAL instead of indexing past
    // the array.
    const int list = (priority >= 0 && priority <= 2) ? priority : CMessage::MP_NORMAL;
    m_lists[list].push_back(message);
    ++m_nCount;
    m_lock.Leave();
}

CMessage* CMessageThread::CPriorityQueue::Pop() {
    CCriticalSectionGuard g(m_lock);
    if (!m_immediate.empty()) {
        CMessage* m = m_immediate.front();
        m_immediate.pop_front();
        return m;
    }
    // A count above zero also guarantees that the search for a non-empty list below ends.
    if (m_nCount == 0) throw CException(TELV_EXLOC0("TELV::CMessageThread::CPriorityQueue::Pop"), "Message is missing!?");
    // m_nServed counts the messages taken in the current turn. With all three lists well filled,
    // lists 0, 0, 0, 0, 1, 1, 2 are served and then list 0 again.
    if (m_nServed >= m_weights[m_nCurrent]) {
        m_nServed = 0;
        m_nCurrent = (m_nCurrent + 1) % 3;
    }
    while (m_lists[m_nCurrent].empty()) m_nCurrent = (m_nCurrent + 1) % 3;
    CMessage* m = m_lists[m_nCurrent].front();
    m_lists[m_nCurrent].pop_front();
    ++m_nServed;
    --m_nCount;
    return m;
}

bool CMessageThread::CPriorityQueue::IsEmpty() {
    CCriticalSectionGuard g(m_lock);
    return m_nCount == 0 && m_immediate.empty();
}

void CMessageThread::CPriorityQueue::Purge() {
    // Messages are collected under the lock but deleted after it, because a deletion can wake a
    // waiting sender and runs payload destructors, which should not happen while the queue is
    // held.
    std::deque<CMessage*> doomed;
    {
        CCriticalSectionGuard g(m_lock);
        for (auto& list : m_lists) {
            doomed.insert(doomed.end(), list.begin(), list.end());
            list.clear();
        }
        doomed.insert(doomed.end(), m_immediate.begin(), m_immediate.end());
        m_immediate.clear();
        m_nCount = 0;
    }
    for (CMessage* m : doomed) {
        delete m->Data();
        delete m;
    }
}

std::int32_t CMessageThread::CPriorityQueue::Count() {
    CCriticalSectionGuard g(m_lock);
    return m_nCount;
}

std::int32_t CMessageThread::CPriorityQueue::MaxSize() {
    CCriticalSectionGuard g(m_lock);
    return m_nMaxSize;
}

// Lowering the limit removes nothing: with 15 messages queued and a new limit of 10, pushes find
// room again once 9 are left.
void CMessageThread::CPriorityQueue::SetMaxSize(std::int32_t maxSize) {
    CCriticalSectionGuard g(m_lock);
    m_nMaxSize = maxSize;
}

// ---------------------------------------------------------------------------
// CMessageThread

CMessageThread::CMessageThread(CTransport* transport, const CValueMap* parameters, const char* name, int queueSize)
    : CThread(TP_NORMAL, name), m_pQueue(new CPriorityQueue(queueSize)) {
    m_receiveEvent.Reset();
    // The transport must be in place before it is initialised with the same parameters below.
    // Without parameters Init does not run, so there is no exception handler and failures are not
    // reported until one is set.
    SetTransport(transport ? transport : new CLocalTransport(nullptr));
    if (parameters) {
        Init(parameters);
        m_pTransport->Init(parameters);
    }
}

CMessageThread::~CMessageThread() {
    m_bStop.store(true);
    if (IsRunning()) {
        m_receiveEvent.Set();
        if (m_pTransport) m_pTransport->Shutdown();
        Wait();
    }
    PurgeQueue();
    CCriticalSectionGuard g(m_msgLock);
    // A queue adopted through ShareQueue belongs to another thread and is not deleted here.
    if (m_bOwnsQueue) delete m_pQueue;
    m_pQueue = nullptr;
    delete m_pTransport;
    m_pTransport = nullptr;
    if (m_bOwnsHandler) delete m_pHandler;
    m_pHandler = nullptr;
    delete m_pRecvDeadline;
    delete m_pSendDeadline;
}

void CMessageThread::SetDeadline(CTime*& deadline, std::int32_t timeout) {
    std::lock_guard<std::mutex> g(m_deadlineLock);
    if (!deadline) deadline = new CTime(false);
    *deadline = CTime(true);
    deadline->AddMilliseconds(timeout);
    deadline->MakeValid(nullptr);
}

bool CMessageThread::IsLater(const CTime& now, const CTime& deadline) {
    // Deadlines are times of day: compare on the 24-hour circle, so that a
    // deadline shortly after midnight is not taken for one long past.
    constexpr std::int64_t day = 86400000;
    // Now 00:00:01 against a deadline of 23:59:59 gives 1000 - 86399000 = -86398000, plus a day
    // 2000 ms, so the deadline has passed. The other way round gives 86398000, more than half a
    // day, and counts as still ahead. This holds only for timeouts of up to 12 hours; one of 13
    // hours would look passed at once.
    std::int64_t diff = (static_cast<std::int64_t>(now.ToMilliseconds()) - deadline.ToMilliseconds()) % day;
    if (diff < 0) diff += day;
    return diff > 0 && diff < day / 2;
}

void CMessageThread::Init(const CValueMap* parameters) {
    if (!parameters) return;
    IPluginObject::Init(parameters);
    if (parameters->HasEntry("ReceiveKeepaliveTimeout")) {
        m_nRecvKeepalive.store(parameters->Entry("ReceiveKeepaliveTimeout", true)->Long());
        SetDeadline(m_pRecvDeadline, m_nRecvKeepalive.load());
    }
    if (parameters->HasEntry("SendKeepaliveTimeout")) {
        m_nSendKeepalive.store(parameters->Entry("SendKeepaliveTimeout", true)->Long());
        SetDeadline(m_pSendDeadline, m_nSendKeepalive.load());
    }
    if (parameters->HasEntry("InstanceName")) SetInstance(parameters->Entry("InstanceName", true)->String().Str());
    if (parameters->HasEntry("MaxQueueSize")) m_pQueue->SetMaxSize(parameters->Entry("MaxQueueSize", true)->Long());
    if (parameters->HasEntry("ExceptionHandler")) {
        IExceptionHandler* handler = UnwrapPointer<IExceptionHandler>(parameters->Entry("ExceptionHandler", true));
        CCriticalSectionGuard g(m_msgLock);
        if (m_bOwnsHandler && m_pHandler != handler) delete m_pHandler;
        m_pHandler = handler;
        m_bOwnsHandler = false;
    } else {
        IExceptionHandler* handler = Impl::NewConsoleExceptionHandler();
        CCriticalSectionGuard g(m_msgLock);
        if (m_bOwnsHandler) delete m_pHandler;
        m_pHandler = handler;
        m_bOwnsHandler = true;
    }
}

void CMessageThread::Start() {
    if (IsRunning()) return;
    if (!m_pTransport)
        throw CExUnimp(TELV_EXLOC("TELV::CMessageThread::Start", this),
                       "No valid CTransport available. Message processing is unavailable.");
    if (m_nRecvKeepalive.load()) SetDeadline(m_pRecvDeadline, m_nRecvKeepalive.load());
    if (m_nSendKeepalive.load()) SetDeadline(m_pSendDeadline, m_nSendKeepalive.load());
    // Cleared before the thread is created; a flag left from an earlier Stop would end the new
    // loop on its first pass.
    m_bStop.store(false);
    if (GetReceiveMode() == RM_BLOCKED) m_receiveEvent.Reset();
    else m_receiveEvent.Set();
    if (!Create()) throw CException(TELV_EXLOC("TELV::CMessageThread::Start", this), "Thread creation failed!");
}

void CMessageThread::Stop(bool /*unused*/, bool wait) {
    // The flag comes before the event, or a blocked loop could wake, miss it and go on receiving.
    // Without wait, the purge below may run beside the loop, which purges again at its end.
    m_bStop.store(true);
    if (IsRunning()) {
        m_receiveEvent.Set();
        if (m_pTransport) m_pTransport->Shutdown();
        if (wait) Wait();
    }
    PurgeQueue();
}

void CMessageThread::TakeMessage(CMessage* message, CMessage::EnMsgMode mode) {
    if (!message) return;

    // The send keep-alive rests while this send is in progress.
    struct StKeepaliveRest {
        std::atomic<std::int32_t>& timeout;
        std::int32_t remembered;
        ~StKeepaliveRest() { timeout.store(remembered); }
    } rest{m_nSendKeepalive, m_nSendKeepalive.exchange(0)};

    CEvent local(true);
    bool waitForIt = false;
    const bool running = IsRunning();
    {
        CCriticalSectionGuard g(m_msgLock);
        if (IsRunning() != running) {
            // Started or stopped meanwhile: the message is dropped.
            delete message->Data();
            delete message;
            return;
        }
        if (mode == CMessage::MM_SYNC && !message->GetEvent()) {
            message->SetEvent(&local);
            waitForIt = true;
        }
        if (DebugLevel() >= 3)
            DebugObj("TELV::CMessageThread::TakeMessage", __LINE__, 3,
                     CString("Sending message (Id='%1')").Arg(message->Id()).Str());
        m_pTransport->Send(message, mode);
    }
    // Waits outside m_msgLock, because the loop may need that lock to report a failure of this
    // very message. The wait also keeps local alive as long as the message points to it.
    if (waitForIt) local.Lock(-1);
    // Set before rest restores the timeout, so the loop meets the timeout together with its new
    // deadline.
    if (rest.remembered != 0) SetDeadline(m_pSendDeadline, rest.remembered);
}

void CMessageThread::Notify(CMessage* message) { TakeMessage(message, CMessage::MM_ASYNC); }

void CMessageThread::SetReceiveMode(EnReceiveMode mode) {
    // The mode is stored before the event changes, so that a woken loop reads the new one.
    m_eMode.store(mode);
    if (mode == RM_BLOCKED) m_receiveEvent.Reset();
    else m_receiveEvent.Set();
}

void CMessageThread::SetTransport(CTransport* transport) {
    CCriticalSectionGuard g(m_msgLock);
    if (transport == m_pTransport) return;
    delete m_pTransport;
    m_pTransport = transport;
    if (m_pTransport) m_pTransport->SetOwner(this);
}

void CMessageThread::SetExceptionHandler(IExceptionHandler* handler) {
    CCriticalSectionGuard g(m_msgLock);
    if (m_bOwnsHandler && m_pHandler != handler) delete m_pHandler;
    m_pHandler = handler;
}

bool CMessageThread::TestInterface(const CString& name) {
    if (name == "CMessageThread") return true;
    return CThread::TestInterface(name);
}

CMessageThread* CMessageThread::Clone() const {
    throw CExUnimp(TELV_EXLOC("TELV::CMessageThread::Clone", this), "Cloning not implemented!");
}

void CMessageThread::ShareQueue(CPriorityQueue* queue) {
    CCriticalSectionGuard g(m_msgLock);
    if (!queue || queue == m_pQueue) return;
    // Messages still in the own queue are deleted with it, not moved to the shared one.
    if (m_bOwnsQueue) delete m_pQueue;
    m_pQueue = queue;
    m_bOwnsQueue = false;
}

int CMessageThread::Handler(CMessage* message) {
    // The handler owns the payload, also when it cannot handle the message.
    if (message) {
        // The pointer is fetched first, since the message no longer has it after the move.
        CValue* data = message->Data();
        delete message->CloneMoveData(CMessage::MSGID_SAME);  // leaves the message without payload
        delete data;
    }
    throw CExUnimp(TELV_EXLOC("TELV::CMessageThread::Handler", this),
                   "No handler available! This message thread is send-only!");
}

void CMessageThread::OnStartup() {}

void CMessageThread::OnFinish() {}

void CMessageThread::HandleException(const char* function, const CException& exception) {
    // Held while the handler works, so that SetExceptionHandler cannot delete it meanwhile.
    CCriticalSectionGuard g(m_msgLock);
    if (!m_pHandler) return;
    CException wrapped(TELV_EXLOC(function, this), exception, nullptr);
    try {
        m_pHandler->Handle(wrapped);
    } catch (const CException&) {
        // A handler that fails to report does not end the thread.
    }
}

void CMessageThread::ThrowException(const CException& exception) {
    HandleException("TELV::CMessageThread::ThrowException", exception);
}

void CMessageThread::QueueMessage(CMessage* message) { m_pQueue->Push(message); }

void CMessageThread::PurgeQueue() {
    if (m_pQueue) m_pQueue->Purge();
}

bool CMessageThread::_Run() {
    OnStartup();
    int last = 1;
    do {
        if (GetReceiveMode() == RM_BLOCKED) m_receiveEvent.Lock(-1);
        if (m_bStop.load()) break;
        try {
            m_pTransport->Receive();
            if (m_pQueue->IsEmpty()) {
                CThread::Sleep(1);
            } else {
                while (!m_pQueue->IsEmpty() && last > 0 && !m_bStop.load()) {
                    CMessage* message = m_pQueue->Pop();
                    try {
                        // Stop may come between the loop's test and this point; the handler then
                        // does not take over the payload, so it is deleted here.
                        if (!m_bStop.load()) last = Handler(message);
                        else delete message->Data();
                    } catch (const CException& e) {
                        // last keeps its earlier positive value, so the loop goes on after a
                        // failed message.
                        HandleException("TELV::CMessageThread::_Run", e);
                    } catch (...) {
                        // Other failures (and a cancellation) leave the thread.
                        delete message;
                        throw;
                    }
                    // Overrides the handler's result, so a quit message ends the thread as
                    // successful even after a negative one or an exception.
                    if (message->Id() == MSGID_QUIT) last = 0;
                    delete message;
                    if (GetReceiveMode() == RM_SINGLE_STEP) m_eMode.store(RM_BLOCKED);
                    if (m_nRecvKeepalive.load()) SetDeadline(m_pRecvDeadline, m_nRecvKeepalive.load());
                }
            }

            // Keep-alive.
            const std::int32_t sendTimeout = m_nSendKeepalive.load();
            const std::int32_t recvTimeout = m_nRecvKeepalive.load();
            if (sendTimeout || recvTimeout) {
                const CTime now(true);
                if (sendTimeout) {
                    if (m_pTransport->IsConnectedSend()) {
                        bool due;
                        {
                            std::lock_guard<std::mutex> g(m_deadlineLock);
                            due = !m_pSendDeadline || IsLater(now, *m_pSendDeadline);
                        }
                        // Asynchronous, since the loop must not wait here for a message it may
                        // have to handle itself. TakeMessage also renews the send deadline.
                        if (due) TakeMessage(new CMessage(MSGID_KEEPALIVE, nullptr, CMessage::MP_IMMEDIATE),
                                             CMessage::MM_ASYNC);
                    } else {
                        // Without a connection the deadline moves along, so the first keep-alive
                        // is due about a full timeout after connecting.
                        SetDeadline(m_pSendDeadline, sendTimeout);
                    }
                }
                if (recvTimeout) {
                    bool renew = !m_pTransport->IsConnectedReceive();
                    if (!renew) {
                        std::lock_guard<std::mutex> g(m_deadlineLock);
                        renew = !m_pRecvDeadline || IsLater(now, *m_pRecvDeadline);
                    }
                    if (renew) SetDeadline(m_pRecvDeadline, recvTimeout);
                }
            }
        } catch (const CException& e) {
            // Failures of the transport, of Pop or of the keep-alive are reported and the loop
            // goes on; other exception types are not caught here.
            HandleException("TELV::CMessageThread::_Run", e);
        }
    } while (last > 0 && !m_bStop.load());
    OnFinish();
    // Releases synchronous senders whose messages were never handled.
    PurgeQueue();
    {
        CCriticalSectionGuard g(m_msgLock);  // a send in progress has finished
    }
    return last >= 0;
}

}  // namespace TELV
