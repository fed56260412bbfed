// The byte buffer of the system: a block of memory with a size, an alignment,
// spare capacity, a read/write position and an owner flag.
#pragma once

#include <cstddef>
#include <cstdint>

#include "korlib2core/FileIo/IIoDevice.h"

namespace TELV {

// A buffer is empty (no block), a view (block, owner flag false: the memory
// belongs to someone else and is never freed here) or owning (block, owner
// flag true). An empty buffer carries the owner flag true.
//
// Blocks are allocated with `new unsigned char[]`: a block that Release hands
// out must be freed with `delete[]` (or CBuffer::FreeBlock).
//
// An aligned block has size + alignment + spare - 1 bytes; the data start is
// the first multiple of the alignment inside it.
class CBuffer : public IIoDevice {
public:
    // An owning buffer; size 0 holds no block. Alignment 0 counts as 1.
    explicit CBuffer(size_t size = 0, size_t alignment = 1, size_t spare = 0);
    // A view of the caller's memory. A null data with a size above 0 raises
    // CExBadParam "Buffer pointer assignment to NULL must have zero size!".
    CBuffer(unsigned char* data, size_t size);
    // An owning deep copy with the other's alignment.
    CBuffer(const CBuffer& other);
    // Copy(other).
    CBuffer& operator=(const CBuffer& other);
    ~CBuffer() override;

    // Copy at most n bytes from/to the position, never past the size; advance
    // the position; return the count. A buffer never grows by writing.
    size_t Read(unsigned char* dst, size_t n) override;
    size_t Write(unsigned char* src, size_t n) override;
    // Sets the position to 0; true.
    bool Flush() override;

    // Free, then a view of the caller's memory (error as the constructor).
    virtual CBuffer& Assign(unsigned char* data, size_t n);
    // Free, then takes over the other's block, size, capacity, alignment,
    // offset and owner flag; the other keeps referring to the block but no
    // longer frees it. Position 0.
    virtual CBuffer& Assign(CBuffer& other);
    // Nothing for this buffer itself; otherwise Copy(other.Ptr(), other.Size(), 0).
    virtual CBuffer& Copy(const CBuffer& other);
    // Places n bytes at offset at. A buffer smaller than at + n is first
    // reallocated (contents lost; with at > 0 the first at bytes become zero).
    // The size never shrinks; the position becomes 0. A null src with n > 0
    // raises CExBadParam "Invalid input params: Source pointer is NULL, while
    // size isn't!"; a null src with n == 0 frees the buffer.
    virtual CBuffer& Copy(const unsigned char* src, size_t n, size_t at = 0);
    // Hands the block (its allocation start) to the caller, who frees it with
    // delete[]; the buffer is empty afterwards.
    virtual unsigned char* Release();
    // Frees the block when owned; empty afterwards (owner flag true).
    virtual void Free();
    // Free, then for n > 0 a new owned block (contents undefined).
    virtual CBuffer& Resize(size_t n, size_t alignment = 1, size_t spare = 0);
    // Changes the size and keeps the contents; grows into a new block only when
    // n exceeds the capacity; a position beyond a smaller size is pulled back.
    virtual CBuffer& ResizePreserving(size_t n);

    // Fills the size bytes with fill when there is a block.
    CBuffer& Set(unsigned char fill);

    unsigned char* Ptr() { return m_pData; }
    const unsigned char* Ptr() const { return m_pData; }
    operator unsigned char*() { return m_pData; }
    operator const unsigned char*() const { return m_pData; }
    operator char*() { return reinterpret_cast<char*>(m_pData); }
    operator const char*() const { return reinterpret_cast<const char*>(m_pData); }
    // Unchecked byte access at an offset from the data start.
    unsigned char& operator[](size_t i) { return m_pData[i]; }
    unsigned char operator[](size_t i) const { return m_pData[i]; }

    size_t Size() const { return m_nSize; }
    size_t Capacity() const { return m_nCapacity; }
    size_t Alignment() const { return m_nAlignment; }
    size_t AlignmentOffset() const { return m_nAlignOffset; }
    bool IsEmpty() const { return m_nSize == 0; }
    bool IsValid() const { return m_pAlloc != nullptr; }
    bool IsOwner() const { return m_bOwner; }
    size_t GetPos() const { return m_nPos; }
    void SetPos(size_t pos) { m_nPos = pos; }

    // Frees a block handed out by Release.
    static void FreeBlock(unsigned char* block);

private:
    void Allocate(size_t n, size_t alignment, size_t spare);

    std::uint64_t m_nSize = 0;
    std::uint64_t m_nCapacity = 0;
    std::uint64_t m_nAlignment = 1;
    std::uint64_t m_nAlignOffset = 0;
    unsigned char* m_pAlloc = nullptr;
    unsigned char* m_pData = nullptr;
    bool m_bOwner = true;
    std::uint64_t m_nPos = 0;
};

}  // namespace TELV
