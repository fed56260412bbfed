/*
 * Manages a block of bytes that is either owned or borrowed, with a position for sequential reads
 * and writes. New blocks come from AllocateBlock, which adds room for alignment and asks for huge
 * pages on large sizes. Methods that replace the block go through Free, which deletes only an
 * owned one and resets the state; ResizePreserving swaps blocks itself to carry the contents over.
 * m_pAlloc is the pointer to delete, m_pData the pointer to use, and they lie m_nAlignOffset bytes
 * apart.
 */
#include "korlib2core/System/CBuffer.h"

#include <cstring>
#include <new>
#include <vector>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/HugePages.h"

namespace TELV {

namespace {

// Blocks of this size and more are backed by huge pages where the system
// offers them: memory of such a block that is touched at all is then taken
// 2 MiB at a time.
constexpr std::uint64_t c_hugePagesFrom = std::uint64_t(8) << 20;

// Bytes from p to the next multiple of alignment: address 1003 with alignment 16 gives 16 - 11 =
// 5. The outer modulo turns 16 into 0 for an address already aligned. Alignment must not be 0, so
// the public methods raise 0 to 1 first.
size_t AlignOffset(const unsigned char* p, size_t alignment) {
    const auto addr = reinterpret_cast<std::uintptr_t>(p);
    return static_cast<size_t>((alignment - addr % alignment) % alignment);
}

unsigned char* AllocateBlock(size_t n, size_t alignment, size_t spare) {
    // n + alignment + spare - 1 bytes, refusing sizes that do not fit.
    size_t bytes = n;
    // The alignment - 1 extra bytes cover the largest offset: n 100, alignment 16 and spare 20
    // take 135, and 120 remain even at offset 15. A wrapped sum would give a block smaller than
    // asked for.
    if (__builtin_add_overflow(bytes, alignment - 1, &bytes) || __builtin_add_overflow(bytes, spare, &bytes))
        throw std::bad_alloc();
    unsigned char* block = new unsigned char[bytes];
    // Large blocks (images, volumes) are walked from end to end: in huge pages
    // the walk crosses no 4 KiB page edges (where the prefetchers stop) and
    // misses the TLB far less often, and filling them takes fewer faults.
    AdviseHugePages(block, bytes, c_hugePagesFrom);
    return block;
}

}  // namespace

CBuffer::CBuffer(size_t size, size_t alignment, size_t spare) {
    m_nAlignment = alignment == 0 ? 1 : alignment;
    if (size > 0) Allocate(size, m_nAlignment, spare);
}

CBuffer::CBuffer(unsigned char* data, size_t size) {
    if (!data && size > 0)
        throw CExBadParam(TELV_EXLOC0("TELV::CBuffer::CBuffer"),
                          "Buffer pointer assignment to NULL must have zero size!");
    if (data) {
        m_pAlloc = m_pData = data;
        m_nSize = m_nCapacity = size;
        m_bOwner = false;
    }
}

CBuffer::CBuffer(const CBuffer& other) : IIoDevice(other) {
    // Copy allocates with m_nAlignment, so it is set first. The other's spare capacity is not
    // taken over.
    m_nAlignment = other.m_nAlignment;
    Copy(other.Ptr(), other.Size(), 0);
}

CBuffer& CBuffer::operator=(const CBuffer& other) { return Copy(other); }

CBuffer::~CBuffer() { Free(); }

void CBuffer::Allocate(size_t n, size_t alignment, size_t spare) {
    // The caller has freed the old block; the buffer stays empty when this throws.
    unsigned char* block = AllocateBlock(n, alignment, spare);
    m_pAlloc = block;
    m_nAlignment = alignment;
    m_nAlignOffset = AlignOffset(block, alignment);
    m_pData = block + m_nAlignOffset;
    m_nSize = n;
    m_nCapacity = n + spare;
    m_bOwner = true;
    m_nPos = 0;
}

size_t CBuffer::Read(unsigned char* dst, size_t n) {
    // SetPos accepts positions past the end; this test keeps the unsigned subtraction below from
    // wrapping. Size 10 at position 7 yields at most 3 bytes.
    if (m_nPos >= m_nSize || !m_pData) return 0;
    size_t count = static_cast<size_t>(m_nSize - m_nPos);
    if (n < count) count = n;
    std::memcpy(dst, m_pData + m_nPos, count);
    m_nPos += count;
    return count;
}

size_t CBuffer::Write(unsigned char* src, size_t n) {
    if (m_nPos >= m_nSize || !m_pData) return 0;
    size_t count = static_cast<size_t>(m_nSize - m_nPos);
    if (n < count) count = n;
    std::memmove(m_pData + m_nPos, src, count);
    m_nPos += count;
    return count;
}

bool CBuffer::Flush() {
    m_nPos = 0;
    return true;
}

CBuffer& CBuffer::Assign(unsigned char* data, size_t n) {
    if (!data && n > 0)
        throw CExBadParam(TELV_EXLOC0("TELV::CBuffer::Assign"),
                          "Buffer pointer assignment to NULL must have zero size!");
    Free();
    if (data) {
        m_pAlloc = m_pData = data;
        m_nSize = m_nCapacity = n;
        m_nAlignment = 1;
        m_nAlignOffset = 0;
        m_bOwner = false;
    }
    return *this;
}

CBuffer& CBuffer::Assign(CBuffer& other) {
    // Without this case Free would drop the block before its fields are taken over.
    if (&other == this) {
        m_nPos = 0;
        return *this;
    }
    Free();
    m_nSize = other.m_nSize;
    m_nCapacity = other.m_nCapacity;
    m_nAlignment = other.m_nAlignment;
    m_nAlignOffset = other.m_nAlignOffset;
    m_pAlloc = other.m_pAlloc;
    m_pData = other.m_pData;
    m_bOwner = other.m_bOwner;
    m_nPos = 0;
    other.m_bOwner = false;
    return *this;
}

CBuffer& CBuffer::Copy(const CBuffer& other) {
    if (&other == this) return *this;
    return Copy(other.Ptr(), other.Size(), 0);
}

CBuffer& CBuffer::Copy(const unsigned char* src, size_t n, size_t at) {
    if (!src) {
        if (n > 0)
            throw CExBadParam(TELV_EXLOC0("TELV::CBuffer::Copy"),
                              "Invalid input params: Source pointer is NULL, while size isn't!");
        Free();
        return *this;
    }
    if (src == m_pData && m_pData) return *this;
    size_t end;
    if (__builtin_add_overflow(at, n, &end)) throw std::bad_alloc();
    if (m_nSize < end) {
        // The source may lie inside the block about to be replaced: keep its bytes.
        std::vector<unsigned char> keep;
        const unsigned char* blockEnd = m_pData ? m_pData + m_nCapacity : nullptr;
        if (m_pAlloc && src + n > m_pAlloc && src < blockEnd) {
            keep.assign(src, src + n);
            src = keep.data();
        }
        Resize(end, static_cast<size_t>(m_nAlignment), 0);
        // The zeroing starts at the allocation, so it covers the alignment gap too: offset 5 and
        // at 8 clear 13 bytes, ending just before the copied data.
        if (at > 0) std::memset(m_pAlloc, 0, static_cast<size_t>(m_nAlignOffset) + at);
        if (n > 0) std::memcpy(m_pData + at, src, n);
    } else if (n > 0) {
        std::memmove(m_pData + at, src, n);
    }
    m_nPos = 0;
    return *this;
}

unsigned char* CBuffer::Release() {
    unsigned char* block = m_pAlloc;
    // With the owner flag off, Free resets the fields and leaves the block alone.
    m_bOwner = false;
    Free();
    return block;
}

void CBuffer::Free() {
    if (m_bOwner && m_pAlloc) delete[] m_pAlloc;
    // m_nAlignment is not reset, so a later Copy allocates with it again.
    m_pAlloc = nullptr;
    m_pData = nullptr;
    m_nSize = 0;
    m_nCapacity = 0;
    m_nAlignOffset = 0;
    m_nPos = 0;
    m_bOwner = true;
}

CBuffer& CBuffer::Resize(size_t n, size_t alignment, size_t spare) {
    // The old block goes before the new one is requested, so a failed allocation leaves an empty
    // buffer.
    Free();
    m_nAlignment = alignment == 0 ? 1 : alignment;
    if (n > 0) Allocate(n, static_cast<size_t>(m_nAlignment), spare);
    return *this;
}

CBuffer& CBuffer::ResizePreserving(size_t n) {
    if (n > m_nSize && n > m_nCapacity) {
        const size_t alignment = static_cast<size_t>(m_nAlignment);
        // Allocated before anything changes, so a throw keeps the old contents. A view that grows
        // this way becomes an owner, and the caller's memory is left as it was.
        unsigned char* block = AllocateBlock(n, alignment, 0);
        const size_t offset = AlignOffset(block, alignment);
        if (m_nSize > 0) std::memcpy(block + offset, m_pData, static_cast<size_t>(m_nSize));
        if (m_bOwner && m_pAlloc) delete[] m_pAlloc;
        m_pAlloc = block;
        m_nAlignOffset = offset;
        m_pData = block + offset;
        m_bOwner = true;
        m_nCapacity = n;
        m_nSize = n;
    } else if (n > m_nSize) {
        // Spare capacity absorbs the growth: size 10 with capacity 16 becomes 14 in the same
        // block. The added bytes are not set here.
        m_nSize = n;
    } else {
        m_nSize = n;
        if (m_nPos > n) m_nPos = n;
    }
    return *this;
}

CBuffer& CBuffer::Set(unsigned char fill) {
    if (m_pAlloc && m_nSize > 0) std::memset(m_pData, fill, static_cast<size_t>(m_nSize));
    return *this;
}

void CBuffer::FreeBlock(unsigned char* block) { delete[] block; }

}  // namespace TELV
