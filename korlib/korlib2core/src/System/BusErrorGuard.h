// Bus errors (SIGBUS) of a file mapping that another program cut shorter,
// turned into a failed call: a reader that takes a file's bytes from its
// mapping runs its use of them here, and a bus error at an address of that
// mapping, on the same thread, returns here instead of ending the process.
// Every other bus error goes where it went before: to the fault translator
// (FaultTranslation.h, which asks this guard first), to the handler
// installed before this one, or to the default action.
#pragma once

#include <csignal>

namespace TELV::Faults {

// Installs the guard's handler (once a process); false where the system
// refuses it, and then nothing can be guarded.
bool GuardBusErrors();

// Runs use(arg); false when a bus error at an address in [begin, end) ended
// it. Only after GuardBusErrors() said true. `use` must not throw or leave objects with destructors behind: after
// a bus error it is left by a jump, not by a return.
bool RunWithBusErrorsIn(const void* begin, const void* end, void (*use)(void*), void* arg);

namespace Impl {
// For the process's fault handlers: jumps back into RunWithBusErrorsIn when
// the signal is a bus error it guards against; returns otherwise.
void TakeGuardedBusError(int signo, const siginfo_t* info);
}  // namespace Impl

}  // namespace TELV::Faults
