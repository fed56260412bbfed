// Compiled as its own translation unit: it replaces the program's operator
// new and delete.
#include "AllocationHook.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORETEST_ALLOCATION_HOOK 0
#else
#define CORETEST_ALLOCATION_HOOK 1
#endif

namespace coretest {
namespace {

// Per-thread counters need no lock, and another thread's allocations cannot use up a failure armed
// here.
thread_local std::int64_t t_bytes = 0;
thread_local std::int64_t t_calls = 0;
thread_local std::int64_t t_failAt = 0;  // the t_calls value whose call fails; 0: none
thread_local bool t_failed = false;

}  // namespace

bool AllocationHookActive() { return CORETEST_ALLOCATION_HOOK != 0; }
std::int64_t ThreadHeapBytes() { return t_bytes; }
std::int64_t ThreadAllocations() { return t_calls; }

CAllocationFailure::CAllocationFailure(std::int64_t n) {
    t_failed = false;
    // Allocate raises t_calls before comparing, so after 10 calls n = 1 arms call 11, the next
    // one. The 0 for n < 1 matches no call, since the raised count is at least 1.
    t_failAt = n > 0 ? t_calls + n : 0;
}
// Disarms a failure that was not reached; t_failed is left as it is until the next object of this
// thread resets it.
CAllocationFailure::~CAllocationFailure() { t_failAt = 0; }
bool CAllocationFailure::Happened() const { return t_failed; }

}  // namespace coretest

#if CORETEST_ALLOCATION_HOOK

namespace {

void* Allocate(std::size_t size) {
    using namespace coretest;
    if (++t_calls == t_failAt) {
        t_failAt = 0;
        t_failed = true;
        throw std::bad_alloc();
    }
    // malloc(0) may return null, but operator new must return a non-null pointer for size 0.
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    // The usable size can exceed the size asked for; Release measures the same way, so a block's
    // two entries cancel out.
    t_bytes += static_cast<std::int64_t>(malloc_usable_size(p));
    return p;
}

void Release(void* p) noexcept {
    if (!p) return;
    coretest::t_bytes -= static_cast<std::int64_t>(malloc_usable_size(p));
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
// Goes through Allocate as well, so an armed failure shows up here as a null result.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

#endif
