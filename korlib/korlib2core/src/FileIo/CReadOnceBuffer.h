// The bytes of a file read whole for a parser that passes over them once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace TELV {

// Room for a file's bytes and one NUL byte after them, for a parser that reads
// them once from front to back. A large buffer lies in pages of its own, so
// that the parser can give back the pages it has passed while it builds what
// it reads: the bytes and the tree made from them are then never held whole
// at the same time. A small one is an ordinary block.
class CReadOnceBuffer {
public:
    // Buffers of at least this many bytes lie in pages of their own, and they
    // give back their passed pages in steps of at least this size.
    static constexpr std::size_t c_nReleaseStep = std::size_t(1) << 20;

    // length bytes plus the NUL byte (set to 0); std::bad_alloc when there is
    // no memory for it.
    explicit CReadOnceBuffer(std::size_t length);
    ~CReadOnceBuffer();
    CReadOnceBuffer(const CReadOnceBuffer&) = delete;
    CReadOnceBuffer& operator=(const CReadOnceBuffer&) = delete;

    unsigned char* Data() { return m_pData; }
    std::size_t Length() const { return m_nLength; }
    // Whether the position lies in the bytes.
    bool Holds(const unsigned char* position) const;

    // The parser has passed every byte before the position and will not read
    // them again: the whole pages before it go back to the system (reading
    // them afterwards gives zeros). Positions outside the bytes, and steps
    // shorter than c_nReleaseStep, change nothing.
    void PassedTo(const unsigned char* position);
    // The first position at which PassedTo gives something back (as a number;
    // the highest number when it never will), so that a parser can compare
    // its cursor without a call.
    std::uintptr_t NextRelease() const { return m_nNextRelease; }
    // Bytes given back so far.
    std::size_t Released() const { return m_nReleased; }

private:
    unsigned char* m_pData = nullptr;
    std::size_t m_nLength = 0;
    std::size_t m_nMapped = 0;       // bytes of the pages of its own; 0 for a block
    std::size_t m_nReleased = 0;     // bytes at the front given back
    std::uintptr_t m_nNextRelease = UINTPTR_MAX;
};

}  // namespace TELV
