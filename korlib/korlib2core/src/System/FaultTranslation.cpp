#include "korlib2core/System/FaultTranslation.h"

#include "korlib2core/System/BusErrorGuard.h"

#include <pthread.h>
#include <sys/mman.h>
#include <setjmp.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>

namespace TELV::Faults {

namespace {

struct StGuard {
    sigjmp_buf env;
    StGuard* prev;
    Impl::StFault* fault;
};

thread_local StGuard* t_top = nullptr;
thread_local const char* t_function = nullptr;
thread_local FunctionTextProvider t_provider = nullptr;
thread_local char* t_stackLow = nullptr;  // lowest address of the thread's stack

bool IsStackOverflow(const void* address) {
    if (!t_stackLow || !address) return false;
    const char* a = static_cast<const char*>(address);
    return a < t_stackLow + 16 * 4096 && a >= t_stackLow - 1024 * 1024;
}

void FaultHandler(int signo, siginfo_t* info, void*) {
    // A bus error of a mapped file that a reader guards against is the
    // reader's (this handler may have replaced the guard's own).
    Impl::TakeGuardedBusError(signo, info);
    StGuard* guard = t_top;
    if (!guard || (!t_function && !t_provider)) {
        // Not inside a guarded call of a translating thread: the fault takes
        // its ordinary course when the instruction runs again.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        sigaction(signo, &dfl, nullptr);
        if (info && info->si_code <= 0) raise(signo);  // sent, not raised by an instruction
        return;
    }
    guard->fault->signo = signo;
    if (info) guard->fault->info = *info;
    guard->fault->stackOverflow = signo == SIGSEGV && info && IsStackOverflow(info->si_addr);
    siglongjmp(guard->env, 1);
}

void CtrlCHandler(int signo) {
    static const char text[] = "CTRL+C detected\n";
    ssize_t ignored = write(STDERR_FILENO, text, sizeof(text) - 1);
    (void)ignored;
    signal(signo, SIG_DFL);
    raise(signo);
}

void InstallProcessHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = FaultHandler;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        for (int s : {SIGSEGV, SIGFPE, SIGILL, SIGBUS}) sigaction(s, &action, nullptr);
        struct sigaction ctrlC {};
        ctrlC.sa_handler = CtrlCHandler;
        sigemptyset(&ctrlC.sa_mask);
        sigaction(SIGINT, &ctrlC, nullptr);
    });
}

void InstallAltStack() {
    thread_local bool done = false;
    if (done) return;
    done = true;
    const std::size_t size = 256 * 1024;
    stack_t current{};
    // A thread that has an alternate stack already (a runtime's own) keeps it.
    if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) || current.ss_size < 16 * 1024) {
        // Mapped (not allocated), so that a runtime that unmaps the alternate
        // stack at thread exit can do so; it lives as long as the thread.
        void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (memory != MAP_FAILED) {
            stack_t stack{};
            stack.ss_sp = memory;
            stack.ss_size = size;
            sigaltstack(&stack, nullptr);
        }
    }
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* low = nullptr;
        std::size_t stackSize = 0;
        if (pthread_attr_getstack(&attr, &low, &stackSize) == 0) t_stackLow = static_cast<char*>(low);
        pthread_attr_destroy(&attr);
    }
}

struct StCodeName {
    std::uint32_t code;
    const char* name;
};

const StCodeName kCodeNames[] = {
    {0x80000001u, "EXCEPTION_GUARD_PAGE"},
    {0x80000002u, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {0x80000003u, "EXCEPTION_BREAKPOINT"},
    {0x80000004u, "EXCEPTION_SINGLE_STEP"},
    {0xC0000005u, "EXCEPTION_ACCESS_VIOLATION"},
    {0xC0000006u, "EXCEPTION_IN_PAGE_ERROR"},
    {0xC0000008u, "EXCEPTION_INVALID_HANDLE"},
    {0xC000001Du, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {0xC0000025u, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {0xC0000026u, "EXCEPTION_INVALID_DISPOSITION"},
    {0xC000008Cu, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008Du, "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {0xC000008Eu, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {0xC000008Fu, "EXCEPTION_FLT_INEXACT_RESULT"},
    {0xC0000090u, "EXCEPTION_FLT_INVALID_OPERATION"},
    {0xC0000091u, "EXCEPTION_FLT_OVERFLOW"},
    {0xC0000092u, "EXCEPTION_FLT_STACK_CHECK"},
    {0xC0000093u, "EXCEPTION_FLT_UNDERFLOW"},
    {0xC0000094u, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {0xC0000095u, "EXCEPTION_INT_OVERFLOW"},
    {0xC0000096u, "EXCEPTION_PRIV_INSTRUCTION"},
    {0xC00000FDu, "EXCEPTION_STACK_OVERFLOW"},
};

}  // namespace

ZarnDebuggableTelvException::ZarnDebuggableTelvException(const CException& exception) : CException(exception) {}

ZarnDebuggableTelvException::ZarnDebuggableTelvException(const ZarnDebuggableTelvException& other)
    : CException(other), m_record(other.m_record), m_bHasRecord(other.m_bHasRecord) {}

ZarnDebuggableTelvException& ZarnDebuggableTelvException::operator=(const ZarnDebuggableTelvException& other) {
    CException::operator=(other);
    m_record = other.m_record;
    m_bHasRecord = other.m_bHasRecord;
    return *this;
}

ZarnDebuggableTelvException::~ZarnDebuggableTelvException() = default;

void ZarnDebuggableTelvException::SetRecord(const siginfo_t* record) {
    m_bHasRecord = record != nullptr;
    if (record) m_record = *record;
}

const char* ExceptionCodeName(std::uint32_t code) {
    for (const StCodeName& entry : kCodeNames)
        if (entry.code == code) return entry.name;
    return nullptr;
}

std::uint32_t CodeForSignal(int signo, int code, bool stackOverflow) {
    switch (signo) {
        case SIGSEGV: return stackOverflow ? 0xC00000FDu : kCodeAccessViolation;
        case SIGFPE:
            switch (code) {
                case FPE_INTDIV: return kCodeIntDivideByZero;
                case FPE_INTOVF: return 0xC0000095u;
                case FPE_FLTDIV: return 0xC000008Eu;
                case FPE_FLTOVF: return 0xC0000091u;
                case FPE_FLTUND: return 0xC0000093u;
                case FPE_FLTRES: return 0xC000008Fu;
                case FPE_FLTINV: return 0xC0000090u;
                case FPE_FLTSUB: return 0xC000008Cu;
                default: return kCodeIntDivideByZero;
            }
        case SIGILL: return (code == ILL_PRVOPC || code == ILL_PRVREG) ? 0xC0000096u : 0xC000001Du;
        case SIGBUS: return code == BUS_ADRALN ? 0x80000002u : 0xC0000006u;
        case SIGINT: return kCodeCtrlC;
        default: return static_cast<std::uint32_t>(signo);
    }
}

void TranslateFault(const char* function, std::uint32_t code, const siginfo_t* record) {
    if (code == kCodeCtrlC) {
        std::cerr << "CTRL+C detected" << std::endl;
        return;
    }
    ZarnDebuggableTelvException exception(CException(function, "Windows system exception", nullptr));
    if (record) {
        const char* name = ExceptionCodeName(code);
        const std::string message = std::string("Windows system exception: ") +
                                    (name ? std::string(name) : "Unknown id '" + std::to_string(code) + "'.");
        exception = ZarnDebuggableTelvException(CException(function, message.c_str(), nullptr));
        exception.SetRecord(record);
    }
    std::cerr << exception.formattedWhat() << std::endl;
    throw ZarnDebuggableTelvException(exception);
}

void InstallTranslator(const char* function) {
    InstallProcessHandlers();
    InstallAltStack();
    t_function = function;
    t_provider = nullptr;
}

void InstallTranslator(FunctionTextProvider provider) {
    InstallProcessHandlers();
    InstallAltStack();
    t_provider = provider;
    t_function = nullptr;
}

bool HasTranslator() { return t_function != nullptr || t_provider != nullptr; }

namespace Impl {

bool CallGuarded(void (*fn)(void*), void* context, StFault* fault) {
    StGuard guard;
    guard.prev = t_top;
    guard.fault = fault;
    if (sigsetjmp(guard.env, 0) != 0) {
        t_top = guard.prev;
        return false;
    }
    t_top = &guard;
    try {
        fn(context);
    } catch (...) {
        t_top = guard.prev;
        throw;
    }
    t_top = guard.prev;
    return true;
}

void RaiseFault(const StFault& fault) {
    const std::string function = t_provider ? t_provider() : std::string(t_function ? t_function : "");
    TranslateFault(function.c_str(), CodeForSignal(fault.signo, fault.info.si_code, fault.stackOverflow), &fault.info);
    // Only the Ctrl+C code returns, and no fault handler records that one.
    std::abort();
}

}  // namespace Impl

}  // namespace TELV::Faults
