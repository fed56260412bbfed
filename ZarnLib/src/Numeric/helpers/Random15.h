// The 15-bit random source of the hull's start-point sampling: values 0 to
// 32767 from one process-wide sequence, independent of the C library's
// rand() and its RAND_MAX.
#pragma once

namespace TELV::Impl {

// The next value of the sequence, 0 .. 32767. Safe to call from several
// threads; they share the sequence.
int Rand15();

// Restarts the sequence (the sequence starts as if seeded with 1).
void SeedRand15(unsigned int seed);

}  // namespace TELV::Impl
