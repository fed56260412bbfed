// Machine faults (invalid memory access, integer division by zero, illegal
// instructions, ...) become ordinary exceptions of the system's family, so
// that the catch clauses of the main program, of the communication thread's
// broadcast and of the tool runner handle a crashing plug-in like one that
// throws. One process-wide signal handler serves every thread; each thread
// has its own translator (function text) and its own stack of guarded calls.
//
// A thread installs its translator with its function text. Code that may
// fault runs inside RunGuarded: a fault raised there, in a thread whose
// translator is installed, returns to RunGuarded's frame, which reports the
// fault on the standard error stream and throws the debuggable exception
// (caught as TELV::CException). A fault outside any guarded call, or in a
// thread without a translator, takes its ordinary course (the process dies).
// Frames between the fault and the guard are left without their clean-up, so
// going on after a fault is best effort, as it always was.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "korlib2core/System/CException.h"

namespace TELV::Faults {

// Exception codes the system names (the classic structured-exception codes).
inline constexpr std::uint32_t kCodeCtrlC = 0x40010005u;
inline constexpr std::uint32_t kCodeAccessViolation = 0xC0000005u;
inline constexpr std::uint32_t kCodeIntDivideByZero = 0xC0000094u;

// The exception a translator throws: a TELV::CException that also keeps a
// copy of the fault's signal record (null when it was given none).
class ZarnDebuggableTelvException : public CException {
public:
    explicit ZarnDebuggableTelvException(const CException& exception);
    ZarnDebuggableTelvException(const ZarnDebuggableTelvException& other);
    ZarnDebuggableTelvException& operator=(const ZarnDebuggableTelvException& other);
    ~ZarnDebuggableTelvException() override;

    const siginfo_t* Record() const { return m_bHasRecord ? &m_record : nullptr; }
    void SetRecord(const siginfo_t* record);

private:
    siginfo_t m_record{};
    bool m_bHasRecord = false;
};

// The name of a code ("EXCEPTION_ACCESS_VIOLATION", ...), or null.
const char* ExceptionCodeName(std::uint32_t code);
// The code of a signal: SIGSEGV -> access violation (stack overflow when the
// address lies at the stack's guard), SIGFPE by its si_code (integer or
// floating-point division by zero, overflow, ...), SIGILL -> illegal or
// privileged instruction, SIGBUS -> misalignment or in-page error. Any other
// signal gives its own number.
std::uint32_t CodeForSignal(int signo, int code, bool stackOverflow);

// The translator: for the Ctrl+C code writes "CTRL+C detected" to the
// standard error stream and returns. Otherwise builds the exception with the
// function text and "Windows system exception" (with a record: followed by
// ": " and the code's name, or "Unknown id '<decimal code>'."), writes its
// formatted text to the standard error stream and throws it.
void TranslateFault(const char* function, std::uint32_t code, const siginfo_t* record);

// Installs the calling thread's translator (and, once per process, the fault
// handlers and the Ctrl+C report). Each thread needs its own call. The text
// must outlive the installation.
void InstallTranslator(const char* function);
// The same with a function text that is asked for when a fault happens (in
// the guarded call's own frame, not in the signal handler), so that it can
// name what the thread was doing at that moment.
using FunctionTextProvider = std::string (*)();
void InstallTranslator(FunctionTextProvider provider);
// Whether the calling thread has a translator.
bool HasTranslator();

namespace Impl {

struct StFault {
    int signo = 0;
    siginfo_t info{};
    bool stackOverflow = false;
};

// Runs fn(context); false when a fault interrupted it (then `fault` holds it).
bool CallGuarded(void (*fn)(void*), void* context, StFault* fault);
// Translates a recorded fault with the thread's function text (throws).
[[noreturn]] void RaiseFault(const StFault& fault);

}  // namespace Impl

// Runs f; a machine fault inside it is thrown as ZarnDebuggableTelvException.
template <class F>
void RunGuarded(F&& f) {
    using Fn = std::remove_reference_t<F>;
    Impl::StFault fault;
    if (!Impl::CallGuarded([](void* p) { (*static_cast<Fn*>(p))(); }, static_cast<void*>(&f), &fault))
        Impl::RaiseFault(fault);
}

}  // namespace TELV::Faults
