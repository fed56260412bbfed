#include "korlib2core/Messaging/CMessageThreadPool.h"

#include "korlib2core/Messaging/CMessageThread.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"

namespace TELV {

CMessageThreadPool::CMessageThreadPool(const char* name) : IObject(name) {}

CMessageThreadPool::~CMessageThreadPool() {
    CCriticalSectionGuard guard(m_lock);
    DeleteThreads(nullptr);
    m_bRunning = false;
}

CMessageThread* CMessageThreadPool::Thread(int index) const {
    CCriticalSectionGuard guard(m_lock);
    if (index < 0 || index >= static_cast<int>(m_threads.size())) return nullptr;
    return m_threads[static_cast<std::size_t>(index)];
}

void CMessageThreadPool::DeleteThreads(const CMessageThread* keep) {
    // Every thread stops before any is deleted, and the clones go before the
    // prototype: they use its queue until they have stopped.
    for (CMessageThread* thread : m_threads) {
        if (thread) thread->Stop(true, true);
    }
    for (auto it = m_threads.rbegin(); it != m_threads.rend(); ++it) {
        if (*it != keep) delete *it;
    }
    m_threads.clear();
}

void CMessageThreadPool::Init(int count, CMessageThread* prototype) {
    CCriticalSectionGuard guard(m_lock);
    if (count < 1) throw CExBadParam(TELV_EXLOC("TELV::CMessageThreadPool::Init", this), "Parameter 'nThreads' is missing!");
    if (!prototype)
        throw CExBadParam(TELV_EXLOC("TELV::CMessageThreadPool::Init", this), "Parameter 'pSourceThread' is missing!");

    DeleteThreads(prototype);
    m_bRunning = false;
    prototype->Stop(true, true);
    m_threads.push_back(prototype);
    const bool named = !GetInstance().IsEmpty();
    if (named) prototype->SetInstance((GetInstance() + "-Thread0").Str());
    for (int i = 1; i < count; ++i) {
        CMessageThread* clone = prototype->Clone();
        if (!clone) continue;
        clone->Stop(true, true);
        clone->ShareQueue(prototype->GetQueue());
        m_threads.push_back(clone);
        if (named) clone->SetInstance((GetInstance() + CString("-Thread%1").Arg(i)).Str());
    }
}

void CMessageThreadPool::Start() {
    CCriticalSectionGuard guard(m_lock);
    if (m_bRunning) return;
    for (CMessageThread* thread : m_threads) thread->Start();
    m_bRunning = true;
}

void CMessageThreadPool::Stop() {
    CCriticalSectionGuard guard(m_lock);
    if (!m_bRunning) return;
    for (CMessageThread* thread : m_threads) thread->Stop(true, true);
    m_bRunning = false;
}

void CMessageThreadPool::TakeMessage(CMessage* message, CMessage::EnMsgMode mode) {
    CCriticalSectionGuard guard(m_lock);
    if (!m_bRunning || m_threads.empty())
        throw CException(TELV_EXLOC("TELV::CMessageThreadPool::TakeMessage", this), "The pool threads are not running!");
    m_threads.front()->TakeMessage(message, mode);
}

}  // namespace TELV
