// The program's operator new of the core's tests: it counts what each thread
// takes and gives back, and can be told to fail one allocation of the
// calling thread, for tests of half-done work and leaks. Not under a
// sanitizer, which brings its own operator new (and its own leak check).
//
//   coretest::CAllocationFailure fail(n);   // the n-th operator new from now throws
//   ... run ...
//   if (fail.Happened()) ...
//
//   const std::int64_t before = coretest::ThreadHeapBytes();
//   ... make and drop ...
//   EXPECT_EQ(coretest::ThreadHeapBytes(), before);
#pragma once

#include <cstdint>

namespace coretest {

// False in a sanitizer build: nothing is counted and nothing fails.
bool AllocationHookActive();

// The bytes operator new gave this thread less the bytes this thread gave
// back through operator delete (as the allocator counts them, its rounding
// included). A block made on one thread and freed on another moves bytes
// between the two threads' figures.
std::int64_t ThreadHeapBytes();
// The operator new calls of this thread so far.
std::int64_t ThreadAllocations();

// For its lifetime the n-th operator new call (n >= 1) of the thread that
// made it throws std::bad_alloc, once; the calls before and after it are
// served.
class CAllocationFailure {
public:
    explicit CAllocationFailure(std::int64_t n);
    ~CAllocationFailure();
    CAllocationFailure(const CAllocationFailure&) = delete;
    CAllocationFailure& operator=(const CAllocationFailure&) = delete;
    // Whether the failure came.
    bool Happened() const;
};

}  // namespace coretest
