// CBuffer: owning buffers, views, alignment, the device operations and the
// Copy / Assign / Release / ResizePreserving rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "korlib2core/System/CBuffer.h"
#include "telvtest/ExceptionMatchers.h"

using TELV::CBuffer;

namespace {

std::vector<unsigned char> Bytes(const CBuffer& b) { return std::vector<unsigned char>(b.Ptr(), b.Ptr() + b.Size()); }

std::vector<unsigned char> Seq(size_t n, unsigned char start = 1) {
    std::vector<unsigned char> v(n);
    std::iota(v.begin(), v.end(), start);
    return v;
}

bool Aligned(const void* p, size_t alignment) { return reinterpret_cast<std::uintptr_t>(p) % alignment == 0; }

}  // namespace

TEST(Buffer, ConstructionAndAlignment) {
    struct Case {
        size_t size, alignment, spare;
        size_t capacity, reportedAlignment;
    };
    for (const auto& c : std::vector<Case>{{10, 16, 0, 10, 16},
                                           {10, 16, 6, 16, 16},
                                           {1, 64, 0, 1, 64},
                                           {7, 0, 0, 7, 1},
                                           {33, 4096, 3, 36, 4096},
                                           {5, 1, 2, 7, 1}}) {
        SCOPED_TRACE(c.alignment);
        CBuffer b(c.size, c.alignment, c.spare);
        EXPECT_TRUE(b.IsValid());
        EXPECT_TRUE(b.IsOwner());
        EXPECT_EQ(b.Size(), c.size);
        EXPECT_EQ(b.Capacity(), c.capacity);
        EXPECT_EQ(b.Alignment(), c.reportedAlignment);
        EXPECT_TRUE(Aligned(b.Ptr(), c.reportedAlignment));
        EXPECT_EQ(b.GetPos(), 0u);
        b.Set(0xAB);  // every byte of the size is writable (ASan checks the block)
        EXPECT_EQ(b.Ptr()[c.size - 1], 0xAB);
    }
    CBuffer empty;
    EXPECT_FALSE(empty.IsValid());
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(empty.IsOwner());
    EXPECT_EQ(empty.Ptr(), nullptr);
}

TEST(Buffer, ReadWriteAndFlush) {
    CBuffer b(10);
    b.Set(0);
    auto src = Seq(8);
    b.SetPos(6);
    EXPECT_EQ(b.Write(src.data(), 8), 4u);  // never past the size
    EXPECT_EQ(b.GetPos(), 10u);
    EXPECT_EQ(b.Size(), 10u);  // a buffer never grows by writing
    unsigned char out[16];
    EXPECT_EQ(b.Read(out, 4), 0u);
    EXPECT_TRUE(b.Flush());
    EXPECT_EQ(b.GetPos(), 0u);
    EXPECT_EQ(b.Read(out, 16), 10u);
    EXPECT_EQ(std::vector<unsigned char>(out + 6, out + 10), Seq(4));
    b.SetPos(20);  // not tested by SetPos; reads and writes then transfer nothing
    EXPECT_EQ(b.Read(out, 1), 0u);
    EXPECT_EQ(b.Write(out, 1), 0u);
    CBuffer none;
    EXPECT_EQ(none.Read(out, 3), 0u);
}

TEST(Buffer, ViewsAreNeverFreed) {
    std::vector<unsigned char> mem = Seq(6);
    {
        CBuffer view(mem.data(), mem.size());
        EXPECT_FALSE(view.IsOwner());
        EXPECT_EQ(view.Ptr(), mem.data());
        EXPECT_EQ(view.Capacity(), 6u);
        EXPECT_EQ(view.Alignment(), 1u);
        view.Resize(4);  // allocates a new owned block instead
        EXPECT_TRUE(view.IsOwner());
        EXPECT_NE(view.Ptr(), mem.data());
    }
    {
        CBuffer b(3);
        b.Assign(mem.data(), 2);
        EXPECT_FALSE(b.IsOwner());
        EXPECT_EQ(b.Size(), 2u);
    }
    EXPECT_EQ(mem, Seq(6));  // still intact (ASan would flag a free of vector memory)
    CBuffer nullView(nullptr, 0);
    EXPECT_FALSE(nullView.IsValid());
}

TEST(Buffer, NullPointerErrors) {
    telvtest::ExpectExceptionTable({
        {"view constructor", [] { CBuffer b(nullptr, 3); },
         {telvtest::ExKind::BadParam, "Buffer pointer assignment to NULL must have zero size!"}},
        {"Assign", [] { CBuffer b(4); b.Assign(nullptr, 1); },
         {telvtest::ExKind::BadParam, "Buffer pointer assignment to NULL must have zero size!"}},
        {"Copy", [] { CBuffer b; b.Copy(nullptr, 4, 0); },
         {telvtest::ExKind::BadParam, "Invalid input params: Source pointer is NULL, while size isn't!"}},
    });
    CBuffer b(4);
    b.Copy(nullptr, 0, 0);  // acts as Free
    EXPECT_FALSE(b.IsValid());
    EXPECT_EQ(b.Size(), 0u);
}

TEST(Buffer, CopyRules) {
    auto four = Seq(4, 10);
    {  // into an empty buffer at an offset: the bytes before are zero
        CBuffer b;
        b.Copy(four.data(), 4, 2);
        EXPECT_EQ(Bytes(b), (std::vector<unsigned char>{0, 0, 10, 11, 12, 13}));
        EXPECT_TRUE(b.IsOwner());
    }
    {  // into a larger buffer: the size stays and the rest is kept
        CBuffer b(10);
        auto ten = Seq(10);
        std::memcpy(b.Ptr(), ten.data(), 10);
        b.SetPos(5);
        b.Copy(four.data(), 2, 0);
        EXPECT_EQ(Bytes(b), (std::vector<unsigned char>{10, 11, 3, 4, 5, 6, 7, 8, 9, 10}));
        EXPECT_EQ(b.GetPos(), 0u);
    }
    {  // from its own data start: nothing happens, the position stays
        CBuffer b(4);
        b.SetPos(3);
        b.Copy(b.Ptr(), 4, 0);
        EXPECT_EQ(b.GetPos(), 3u);
    }
    {  // a too small buffer keeps its alignment
        CBuffer b(2, 32);
        b.Copy(four.data(), 4, 0);
        EXPECT_EQ(b.Alignment(), 32u);
        EXPECT_TRUE(Aligned(b.Ptr(), 32));
        EXPECT_EQ(Bytes(b), four);
    }
    {  // a source inside the buffer's own block survives the reallocation
        CBuffer b(6);
        auto six = Seq(6);
        std::memcpy(b.Ptr(), six.data(), 6);
        b.Copy(b.Ptr() + 2, 4, 4);
        EXPECT_EQ(Bytes(b), (std::vector<unsigned char>{0, 0, 0, 0, 3, 4, 5, 6}));
    }
    {  // overlapping copy within the size
        CBuffer b(6);
        auto six = Seq(6);
        std::memcpy(b.Ptr(), six.data(), 6);
        b.Copy(b.Ptr() + 1, 4, 2);
        EXPECT_EQ(Bytes(b), (std::vector<unsigned char>{1, 2, 2, 3, 4, 5}));
    }
}

TEST(Buffer, CopyConstructionAndAssignment) {
    CBuffer a(5, 16);
    auto five = Seq(5);
    std::memcpy(a.Ptr(), five.data(), 5);
    CBuffer b(a);
    EXPECT_NE(b.Ptr(), a.Ptr());
    EXPECT_EQ(b.Alignment(), 16u);
    EXPECT_TRUE(b.IsOwner());
    EXPECT_EQ(Bytes(b), five);
    CBuffer c(8);
    c.Set(0xEE);
    c = a;  // Copy: the larger buffer keeps its size
    EXPECT_EQ(c.Size(), 8u);
    EXPECT_EQ(std::vector<unsigned char>(c.Ptr(), c.Ptr() + 5), five);
    EXPECT_EQ(c.Ptr()[7], 0xEE);
    c = c;  // self-assignment changes nothing
    EXPECT_EQ(c.Size(), 8u);
    CBuffer empty;
    CBuffer d(empty);
    EXPECT_FALSE(d.IsValid());
}

TEST(Buffer, AssignTakesOverTheBlock) {
    auto* outer = new CBuffer(12, 8, 4);
    unsigned char* data = outer->Ptr();
    CBuffer taker(3);
    taker.SetPos(2);
    taker.Assign(*outer);
    EXPECT_EQ(taker.Ptr(), data);
    EXPECT_EQ(taker.Size(), 12u);
    EXPECT_EQ(taker.Capacity(), 16u);
    EXPECT_EQ(taker.Alignment(), 8u);
    EXPECT_TRUE(taker.IsOwner());
    EXPECT_EQ(taker.GetPos(), 0u);
    EXPECT_FALSE(outer->IsOwner());
    EXPECT_EQ(outer->Ptr(), data);  // still refers to the bytes
    delete outer;                   // frees nothing
    taker.Set(1);                   // still valid memory
    EXPECT_EQ(taker.Ptr()[11], 1);
    taker.Assign(taker);  // taking over itself keeps the block
    EXPECT_EQ(taker.Ptr(), data);
    EXPECT_TRUE(taker.IsOwner());
    // A view handed over stays a view.
    std::vector<unsigned char> mem(3);
    CBuffer view(mem.data(), 3);
    CBuffer second;
    second.Assign(view);
    EXPECT_FALSE(second.IsOwner());
}

TEST(Buffer, ReleaseHandsOutTheAllocationStart) {
    CBuffer b(10, 64);
    unsigned char* data = b.Ptr();
    const size_t offset = b.AlignmentOffset();
    unsigned char* block = b.Release();
    EXPECT_EQ(block + offset, data);
    EXPECT_FALSE(b.IsValid());
    EXPECT_TRUE(b.IsOwner());
    EXPECT_EQ(b.Size(), 0u);
    CBuffer::FreeBlock(block);  // the caller frees it; ASan checks the allocator pairing
    b.Resize(3);
    EXPECT_TRUE(b.IsOwner());
    EXPECT_EQ(b.Size(), 3u);
}

TEST(Buffer, ResizePreserving) {
    CBuffer b(10);
    auto ten = Seq(10);
    std::memcpy(b.Ptr(), ten.data(), 10);
    b.SetPos(8);
    b.ResizePreserving(4);
    EXPECT_EQ(b.Size(), 4u);
    EXPECT_EQ(b.GetPos(), 4u);
    unsigned char* before = b.Ptr();
    b.ResizePreserving(9);  // within the capacity: the same block
    EXPECT_EQ(b.Ptr(), before);
    EXPECT_EQ(b.Size(), 9u);
    EXPECT_EQ(Bytes(b), Seq(9));
    b.ResizePreserving(4);
    b.ResizePreserving(20);  // beyond the capacity: a new block with the old bytes
    EXPECT_EQ(b.Size(), 20u);
    EXPECT_EQ(b.Capacity(), 20u);
    EXPECT_EQ(std::vector<unsigned char>(b.Ptr(), b.Ptr() + 4), Seq(4));
    b.Set(7);  // the whole new size is usable

    CBuffer aligned(3, 32, 5);
    aligned.ResizePreserving(100);
    EXPECT_TRUE(Aligned(aligned.Ptr(), 32));
    EXPECT_EQ(aligned.Capacity(), 100u);  // spare bytes are not kept

    std::vector<unsigned char> mem = Seq(4);
    CBuffer view(mem.data(), 4);
    view.ResizePreserving(6);  // a growing view becomes an owning copy
    EXPECT_TRUE(view.IsOwner());
    EXPECT_NE(view.Ptr(), mem.data());
    EXPECT_EQ(std::vector<unsigned char>(view.Ptr(), view.Ptr() + 4), Seq(4));

    CBuffer empty;
    empty.ResizePreserving(5);
    EXPECT_TRUE(empty.IsValid());
    EXPECT_EQ(empty.Size(), 5u);
}

TEST(Buffer, FreeAndResize) {
    CBuffer b(10, 16);
    b.SetPos(3);
    b.Free();
    EXPECT_FALSE(b.IsValid());
    EXPECT_EQ(b.Capacity(), 0u);
    EXPECT_EQ(b.GetPos(), 0u);
    EXPECT_TRUE(b.IsOwner());
    b.Resize(6, 0, 2);
    EXPECT_EQ(b.Alignment(), 1u);
    EXPECT_EQ(b.Capacity(), 8u);
    b.Resize(0);
    EXPECT_FALSE(b.IsValid());
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(&b.Set(3), &b);  // no block: nothing to fill
}

TEST(Buffer, IsAnIoDevice) {
    CBuffer b(4);
    TELV::IIoDevice& device = b;
    unsigned char in[4] = {9, 8, 7, 6};
    EXPECT_EQ(device.Write(in, 4), 4u);
    EXPECT_TRUE(device.Flush());
    unsigned char out[4] = {};
    EXPECT_EQ(device.Read(out, 4), 4u);
    EXPECT_EQ(std::memcmp(in, out, 4), 0);
}
