#include "korlib2core/Thread/CThread.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "korlib2core/System/CException.h"
#include "korlib2core/Thread/ThreadRegistry.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

namespace Impl {

// Shared between a thread object and one run of its system thread. The system
// thread publishes its id, then waits at the start gate until Create has put
// the running state and the registry entry in place.
struct StThreadControl {
    explicit StThreadControl(CThread* t) : thread(t) {}
    CThread* thread;
    std::mutex m;
    std::condition_variable cv;
    bool idReady = false;
    bool open = false;
    std::uint64_t id = 0;
};

}  // namespace Impl

namespace {

int ProcessNice() {
    errno = 0;
    const int n = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    return errno == 0 ? n : 0;
}

}  // namespace

CThread::CThread(EnPriority priority, const char* name) : IPluginObject(name), m_ePriority(priority) {}

CThread::~CThread() { Terminate(); }

bool CThread::_Run() { throw CException(TELV_EXLOC("TELV::CThread::_Run", this), "Pure virtual function call!"); }

std::uint64_t CThread::GetCurId() { return static_cast<std::uint64_t>(syscall(SYS_gettid)); }

void CThread::Sleep(int milliseconds) {
    if (milliseconds <= 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int CThread::NiceValueFor(EnPriority priority) {
    int delta;
    switch (priority) {
        case TP_IDLE: delta = 19; break;
        case TP_BELOW_NORMAL: delta = 5; break;
        case TP_ABOVE_NORMAL: delta = -5; break;
        case TP_TIME_CRITICAL: delta = -15; break;
        default: delta = 0; break;
    }
    int n = ProcessNice() + delta;
    if (n > 19) n = 19;
    if (n < -20) n = -20;
    return n;
}

CThread::EnThreadState CThread::ThreadState() const {
    CCriticalSectionGuard g(m_stateLock);
    return static_cast<EnThreadState>(m_eState.load());
}

void CThread::SetInstance(const char* name) {
    IPluginObject::SetInstance(name);
    if (IsRunning()) Impl::UpdateThreadRegistry(this, GetId(), true);
}

bool CThread::TestInterface(const CString& name) {
    if (name == "CThread") return true;
    return IPluginObject::TestInterface(name);
}

void* CThread::ThreadMainLoop(void* arg) {
    auto* handed = static_cast<std::shared_ptr<Impl::StThreadControl>*>(arg);
    std::shared_ptr<Impl::StThreadControl> ctl = *handed;
    delete handed;

    // Publish the id, then wait at the start gate. Cancellation stays off
    // until the body may run, so that a cancelled start cannot lose the gate.
    int oldState = 0;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &oldState);
    {
        std::unique_lock<std::mutex> lk(ctl->m);
        ctl->id = GetCurId();
        ctl->idReady = true;
        ctl->cv.notify_all();
        ctl->cv.wait(lk, [&] { return ctl->open; });
    }
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &oldState);

    CThread* self = ctl->thread;
    // The listing is cleared and the state reported stopped on every way out
    // of the body: its normal end, a cancellation by Terminate (which unwinds
    // the stack), or an exception leaving the thread. The object may be
    // destroyed as soon as it reports the stopped state, so that is the last
    // access to it.
    struct StEndOfRun {
        CThread* self;
        ~StEndOfRun() { self->EndOfRun(); }
    } end{self};
    self->_Run();
    return nullptr;
}

void CThread::EndOfRun() {
    Impl::UpdateThreadRegistry(this, m_nId.load(), false);
    m_eState.store(TS_STOPPED);
}

void CThread::ReleaseHandle() {
    if (!m_bHasHandle) return;
    if (!pthread_equal(m_handle, pthread_self())) pthread_join(m_handle, nullptr);
    else pthread_detach(m_handle);
    m_bHasHandle = false;
}

bool CThread::Create() {
    // The state is TS_RUNNING for as long as the body can run; a system thread
    // that has already reported its end is joined below.
    CCriticalSectionGuard control(m_control);
    CCriticalSectionGuard state(m_stateLock);
    if (m_eState.load() != TS_STOPPED) return false;

    // A previous run that ended by itself: release its system thread first.
    ReleaseHandle();

    auto ctl = std::make_shared<Impl::StThreadControl>(this);
    auto* handed = new std::shared_ptr<Impl::StThreadControl>(ctl);
    pthread_t handle;
    if (pthread_create(&handle, nullptr, &CThread::ThreadMainLoop, handed) != 0) {
        delete handed;
        throw CException(TELV_EXLOC("TELV::CThread::Create", this), "Thread creation failed!");
    }
    std::uint64_t id;
    {
        std::unique_lock<std::mutex> lk(ctl->m);
        ctl->cv.wait(lk, [&] { return ctl->idReady; });
        id = ctl->id;
    }
    m_handle = handle;
    m_bHasHandle = true;
    m_nId.store(id);
    m_pControl = ctl;

    // Raising the priority needs privileges; a refusal leaves the inherited one.
    setpriority(PRIO_PROCESS, static_cast<id_t>(id), NiceValueFor(m_ePriority));

    m_eState.store(TS_RUNNING);
    Impl::UpdateThreadRegistry(this, id, true);
    {
        std::lock_guard<std::mutex> lk(ctl->m);
        ctl->open = true;
    }
    ctl->cv.notify_all();
    return true;
}

bool CThread::Wait() {
    CCriticalSectionGuard control(m_control);
    if (ThreadState() == TS_STOPPED) {
        ReleaseHandle();
        return false;
    }
    if (m_bHasHandle && pthread_equal(m_handle, pthread_self())) return false;
    ReleaseHandle();
    m_eState.store(TS_STOPPED);
    return true;
}

bool CThread::Terminate() {
    CCriticalSectionGuard control(m_control);
    if (ThreadState() == TS_STOPPED) {
        ReleaseHandle();
        return false;
    }
    if (!m_bHasHandle) {
        m_eState.store(TS_STOPPED);
        return true;
    }
    if (pthread_equal(m_handle, pthread_self())) {
        // Terminating oneself ends the calling thread.
        pthread_detach(m_handle);
        m_bHasHandle = false;
        pthread_exit(nullptr);
    }
    pthread_cancel(m_handle);
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 2;
    if (pthread_timedjoin_np(m_handle, nullptr, &deadline) != 0) pthread_detach(m_handle);
    m_bHasHandle = false;
    m_eState.store(TS_STOPPED);
    Impl::UpdateThreadRegistry(this, m_nId.load(), false);
    return true;
}

bool CThread::DispatchMethodCall(const char* method, CValueVector* input, CValueVector* output) {
    if (!method) return false;
    const CString name(method);
    auto result = [&](bool b) {
        if (output) output->SetEntry(0, new CValueBool(b));
    };
    if (name == "Create") {
        result(Create());
    } else if (name == "SetInstance") {
        SetInstance(input->Entry(0, true)->String().Str());
    } else if (name == "Wait") {
        result(Wait());
    } else if (name == "Terminate") {
        result(Terminate());
    } else if (name == "Sleep") {
        Sleep(input->Entry(0, true)->Long());
    } else if (name == "IsRunning") {
        result(IsRunning());
    } else {
        return false;
    }
    return true;
}

}  // namespace TELV
