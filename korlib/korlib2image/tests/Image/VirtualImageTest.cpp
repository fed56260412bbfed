// The paged image: brick geometry and page numbers, zeros before any write,
// round trips of random brick-straddling regions and regions inside one
// brick under a small tile budget (a 600 x 600 x 300 float volume among
// them), regions used in place for reading and for writing, channels kept
// apart, 2-D images, the read-only / write-only modes, typed pointers and
// pixels, the refusals, memory bounded by the budget, paging errors and full
// disks that lose no data, and the factory's choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "korlib2core/FileIo/CTmpPageFile.h"
#include "korlib2core/FileIo/CVirtualBuffer.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CVirtualImage.h"
#include "korlib2image/Image/CVirtualImageFactory.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/System/CException.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/KillMidWrite.h"

using namespace TELV;
using telvtest::ExKind;
using Access = CVirtualImage::CAccess;
using Mode = IImage::IAccess;

namespace {

// A page store that records its traffic and fails on demand.
class ProbePageFile : public IPageFile {
public:
    ProbePageFile(std::uint32_t pages, std::uint32_t size) : m_inner(pages, size) {}
    std::uint32_t PageSize() const override { return m_inner.PageSize(); }
    std::uint32_t NumberOfPages() const override { return m_inner.NumberOfPages(); }
    void PageIn(unsigned char* destination, size_t page) override {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            pagesIn.push_back(page);
        }
        if (failIn.load()) throw CExIo(TELV_EXLOC0("ProbePageFile::PageIn"), "injected read error");
        m_inner.PageIn(destination, page);
    }
    void PageOut(unsigned char* source, size_t page) override {
        if (failOut.load()) throw CExIo(TELV_EXLOC0("ProbePageFile::PageOut"), "injected write error");
        m_inner.PageOut(source, page);
        ++m_nOut;
    }
    size_t PagesOut() const { return m_nOut.load(); }
    std::vector<size_t> PagesIn() {
        std::lock_guard<std::mutex> g(m_mutex);
        return pagesIn;
    }
    std::atomic<bool> failIn{false};
    std::atomic<bool> failOut{false};

private:
    CTmpPageFile m_inner;
    std::atomic<size_t> m_nOut{0};
    std::mutex m_mutex;
    std::vector<size_t> pagesIn;
};

std::uint32_t Hash(std::int64_t x, std::int64_t y, std::int64_t z, std::uint32_t generation) {
    std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull ^
                      static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full ^
                      static_cast<std::uint64_t>(z) * 0x165667B19E3779F9ull ^ generation * 0x27D4EB2F165667C5ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<std::uint32_t>(h);
}

// A float that is exact in memory and never NaN.
float ValueAt(std::int64_t x, std::int64_t y, std::int64_t z, std::uint32_t generation) {
    return static_cast<float>(Hash(x, y, z, generation) & 0xFFFFFF);
}

struct Box {
    CPos s, e;
    std::uint32_t generation;
    bool Contains(std::int64_t x, std::int64_t y, std::int64_t z) const {
        return x >= s.x && x <= e.x && y >= s.y && y <= e.y && z >= s.z && z <= e.z;
    }
};

// The value the history of written boxes leaves at a voxel (0 when none).
float Expected(const std::vector<Box>& history, std::int64_t x, std::int64_t y, std::int64_t z) {
    for (auto it = history.rbegin(); it != history.rend(); ++it)
        if (it->Contains(x, y, z)) return ValueAt(x, y, z, it->generation);
    return 0.0f;
}

Box RandomBox(std::mt19937& rng, const CSize& size, std::int64_t maxEdge, std::uint32_t generation) {
    auto axis = [&](std::int64_t n, std::int64_t& a, std::int64_t& b) {
        const std::int64_t len = std::uniform_int_distribution<std::int64_t>(1, std::min(maxEdge, n))(rng);
        a = std::uniform_int_distribution<std::int64_t>(0, n - len)(rng);
        b = a + len - 1;
    };
    Box box{CPos(0, 0, 0), CPos(0, 0, 0), generation};
    axis(size.x, box.s.x, box.e.x);
    axis(size.y, box.s.y, box.e.y);
    axis(size.z, box.s.z, box.e.z);
    return box;
}

// Writes the box's generation over the whole region; with MODE_READWRITE the
// region is loaded first and checked against the history.
void WriteBox(Access& a, const Box& b, Mode::EnMode mode, const std::vector<Box>& history) {
    a.Acquire(b.s, b.e, mode);
    const CSize n = a.Size();
    const CSize st = a.Stride();
    unsigned char* base = a.Ptr();
    for (std::int64_t k = 0; k < n.z; ++k)
        for (std::int64_t j = 0; j < n.y; ++j)
            for (std::int64_t i = 0; i < n.x; ++i) {
                float* p = reinterpret_cast<float*>(base + i * st.x + j * st.y + k * st.z);
                const std::int64_t x = b.s.x + i, y = b.s.y + j, z = b.s.z + k;
                if (mode & Mode::MODE_READ) {
                    ASSERT_EQ(*p, Expected(history, x, y, z));
                }
                *p = ValueAt(x, y, z, b.generation);
            }
    a.Release();
}

void CheckBox(const Access& a, const Box& b, const std::vector<Box>& history) {
    a.Acquire(b.s, b.e, Mode::MODE_READ);
    const CSize n = a.Size();
    const CSize st = a.Stride();
    const unsigned char* base = a.Ptr();
    for (std::int64_t k = 0; k < n.z; ++k)
        for (std::int64_t j = 0; j < n.y; ++j)
            for (std::int64_t i = 0; i < n.x; ++i) {
                const float v = *reinterpret_cast<const float*>(base + i * st.x + j * st.y + k * st.z);
                ASSERT_EQ(v, Expected(history, b.s.x + i, b.s.y + j, b.s.z + k))
                    << "at " << b.s.x + i << "," << b.s.y + j << "," << b.s.z + k;
            }
    a.Release();
}

// A region inside one random brick (clipped at the image's upper edges):
// the whole brick, whole planes of it, whole rows of one plane, or a run of
// one row, the shapes that access objects use in place.
Box BrickBox(std::mt19937& rng, const CSize& size, std::uint32_t generation) {
    auto pick = [&](std::int64_t lo, std::int64_t hi) { return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng); };
    const CPos b(32 * pick(0, (size.x - 1) / 32), 32 * pick(0, (size.y - 1) / 32), 32 * pick(0, (size.z - 1) / 32));
    const CPos last(std::min(b.x + 31, size.x - 1), std::min(b.y + 31, size.y - 1), std::min(b.z + 31, size.z - 1));
    Box box{b, last, generation};
    const int shape = static_cast<int>(pick(0, 3));
    if (shape >= 1) {  // planes b.z .. e.z
        box.s.z = pick(b.z, last.z);
        box.e.z = pick(box.s.z, last.z);
    }
    if (shape >= 2) {  // rows of one plane
        box.e.z = box.s.z;
        box.s.y = pick(b.y, last.y);
        box.e.y = pick(box.s.y, last.y);
    }
    if (shape == 3) {  // a run of one row
        box.e.y = box.s.y;
        box.s.x = pick(b.x, last.x);
        box.e.x = pick(box.s.x, last.x);
    }
    return box;
}

// Random boxes across brick borders, each followed by a region inside one
// brick, written (write-only or read-write) and read back against the
// history of all writes.
void RandomRoundTrips(const CSize& size, std::uint32_t budget, int boxes, std::int64_t maxEdge, unsigned seed) {
    CVirtualImage img(IMAGE_GREY_F, size, budget);
    std::unique_ptr<Access> w(img.CreateAccess(false));
    std::unique_ptr<const Access> r(static_cast<const CVirtualImage&>(img).CreateAccess(false));
    std::mt19937 rng(seed);
    std::vector<Box> history;
    for (int n = 0; n < boxes; ++n) {
        const Box b = RandomBox(rng, size, maxEdge, static_cast<std::uint32_t>(2 * n + 1));
        const Mode::EnMode mode = (n % 3 == 0) ? Mode::MODE_WRITE : Mode::MODE_READWRITE;
        ASSERT_NO_FATAL_FAILURE(WriteBox(*w, b, mode, history));
        history.push_back(b);
        ASSERT_NO_FATAL_FAILURE(CheckBox(*r, RandomBox(rng, size, maxEdge, 0), history));
        const Box inBrick = BrickBox(rng, size, static_cast<std::uint32_t>(2 * n + 2));
        ASSERT_NO_FATAL_FAILURE(WriteBox(*w, inBrick, n % 2 == 0 ? Mode::MODE_READWRITE : Mode::MODE_WRITE, history));
        history.push_back(inBrick);
        ASSERT_NO_FATAL_FAILURE(CheckBox(*r, BrickBox(rng, size, 0), history));
    }
    for (const Box& b : history) ASSERT_NO_FATAL_FAILURE(CheckBox(*r, b, history));
}

std::vector<std::uint8_t> Bytes(const Access& a) {
    const std::uint8_t* p = a.Ptr();
    const CSize n = a.Size();
    const int channels = a.Image().Type().ColorChannels();
    return std::vector<std::uint8_t>(p, p + n.x * n.y * n.z * channels * a.Image().Type().BytesPerChannel());
}

std::uint64_t ResidentBytes() {
    std::ifstream in("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    in >> size >> resident;
    return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

TEST(VirtualImage, BrickGeometryAndPages) {
    struct Case {
        const IImage::CType* type;
        CSize size;
        std::int64_t bx, by, bz;
        std::uint32_t pageSize, pages, tiles;
    };
    const Case cases[] = {
        {&IMAGE_GREY_8, CSize(33, 1, 1), 2, 1, 1, 32768, 2, 4096},
        {&IMAGE_GREY_16, CSize(64, 65, 96), 2, 3, 3, 65536, 18, 2048},
        {&IMAGE_GREY_F, CSize(100, 40), 4, 2, 1, 131072, 8, 1024},
        {&IMAGE_GREY_D, CSize(32, 32, 32), 1, 1, 1, 262144, 1, 512},
        {&IMAGE_RGB_8I, CSize(40, 20, 70), 2, 1, 3, 32768, 18, 4096},
        {&IMAGE_COMPLEX_F, CSize(1, 1, 1), 1, 1, 1, 262144, 1, 512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size.ToString());
        CVirtualImage img(*c.type, c.size, CVirtualImageFactory::c_nPagedBudget);
        EXPECT_EQ(img.BrickSize(), CSize(32, 32, 32));
        const std::int64_t e = c.type->BytesPerChannel();
        EXPECT_EQ(img.BrickStrides(), CSize(e, 32 * e, 1024 * e));
        EXPECT_EQ(img.BrickCounts(), CSize(c.bx, c.by, c.bz));
        EXPECT_EQ(img.BrickIndexStrides(), CSize(1, c.bx, c.bx * c.by));
        EXPECT_EQ(img.PageSize(), c.pageSize);
        EXPECT_EQ(img.PageCount(), c.pages);
        EXPECT_EQ(img.Buffer().NumberOfTiles(), c.tiles);
        EXPECT_EQ(img.Size(), c.size);
        EXPECT_EQ(img.Attributes().Size(), 0u);
    }
    CVirtualImage img(IMAGE_RGB_8, CSize(70, 40, 33), 1 << 20);
    // (c * bz + z / 32) * (bx * by) + (y / 32) * bx + x / 32 with bx 3, by 2, bz 2
    EXPECT_EQ(img.PageIndex(0, 0, 0, 0), 0u);
    EXPECT_EQ(img.PageIndex(0, 69, 0, 0), 2u);
    EXPECT_EQ(img.PageIndex(0, 0, 39, 0), 3u);
    EXPECT_EQ(img.PageIndex(0, 0, 0, 32), 6u);
    EXPECT_EQ(img.PageIndex(2, 65, 33, 32), (2u * 2 + 1) * 6 + 3 + 2);
}

TEST(VirtualImage, ElementOfTheSecondBrickComesFromTheSecondPage) {
    auto* file = new ProbePageFile(2, 32768);
    CVirtualImage img(IMAGE_GREY_8, CSize(33, 1, 1), 32768, file);  // one tile
    std::unique_ptr<Access> a(img.CreateAccess(false));
    a->Acquire(CPos(0, 0, 0), CPos(32, 0, 0), Mode::MODE_WRITE);
    for (int x = 0; x <= 32; ++x) a->Ptr()[x] = static_cast<unsigned char>(x + 1);
    a->Release();
    a->Acquire(CPos(0, 0, 0), CPos(0, 0, 0), Mode::MODE_READ);
    EXPECT_EQ(a->Ptr()[0], 1);
    a->Release();
    const size_t before = file->PagesIn().size();
    a->Acquire(CPos(32, 0, 0), CPos(32, 0, 0), Mode::MODE_READ);
    EXPECT_EQ(a->Ptr()[0], 33);
    a->Release();
    const std::vector<size_t> in = file->PagesIn();
    ASSERT_EQ(in.size(), before + 1);
    EXPECT_EQ(in.back(), 1u);
}

TEST(VirtualImage, NewImageReadsZeros) {
    CVirtualImage img(IMAGE_GREY_16, CSize(70, 50, 40), 1 << 20);
    const std::unique_ptr<const Access> a(static_cast<const CVirtualImage&>(img).CreateAccess(false));
    a->Acquire(CPos(3, 5, 7), CPos(69, 49, 39), Mode::MODE_READ);
    const std::vector<std::uint8_t> bytes = Bytes(*a);
    EXPECT_EQ(bytes.size(), 67u * 45 * 33 * 2);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(VirtualImage, RandomStraddlingRegionsRoundTripUnderASmallBudget) {
    // 96 x 80 x 70 floats (2.1 MB) with 16 tiles (2 MiB); boxes up to 70 on
    // an axis touch up to 27 bricks, so tiles are given up within one copy.
    RandomRoundTrips(CSize(96, 80, 70), 16 * 131072, 60, 70, 7);
}

TEST(VirtualImage, LargeFloatVolumeRoundTripsStraddlingRegions) {
    // 600 x 600 x 300 floats (432 MB) paged through 8 MiB of tiles.
    RandomRoundTrips(CSize(600, 600, 300), 8u << 20, 40, 90, 2024);
}

// Boxes of every element size, across brick borders and the partial bricks at
// the image's edges, moved through access objects and through Export / Import
// with padded caller strides, against a plain array. Budgets of one, a few
// and many tiles give copies that hold one brick, two and eight at a time; a
// box over 8 MB is copied past the caches.
TEST(VirtualImage, BoxesAcrossBrickBordersMatchAPlainArray) {
    struct Case {
        const IImage::CType* type;
        CSize size;
        std::uint32_t tiles;
        std::int64_t maxEdge;
    };
    const Case cases[] = {
        {&IMAGE_GREY_8, CSize(100, 70, 40), 1, 40},   {&IMAGE_GREY_8, CSize(130, 66, 35), 16, 100},
        {&IMAGE_GREY_16, CSize(97, 65, 33), 20, 97},  {&IMAGE_GREY_F, CSize(300, 200, 50), 64, 300},
        {&IMAGE_GREY_D, CSize(70, 40, 35), 64, 70},   {&IMAGE_RGB_8I, CSize(70, 50, 34), 24, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type->ToString()) + " " + std::string(c.size.ToString()));
        const std::int64_t e = c.type->BytesPerChannel();
        const int channels = c.type->ColorChannels();
        const std::int64_t plane = c.size.x * c.size.y * c.size.z * e;
        CVirtualImage img(*c.type, c.size, c.tiles * static_cast<std::uint32_t>(32768 * e));
        std::vector<std::uint8_t> ref(static_cast<size_t>(plane * channels), 0);
        auto refAt = [&](int ch, std::int64_t x, std::int64_t y, std::int64_t z) {
            return ref.data() + ch * plane + ((z * c.size.y + y) * c.size.x + x) * e;
        };
        std::mt19937 rng(static_cast<unsigned>(c.size.x * 7 + c.tiles));
        std::unique_ptr<Access> a(img.CreateAccess(false));
        for (int round = 0; round < 24; ++round) {
            // The first box is the whole image (over 8 MB for the float case).
            const Box b = round == 0 ? Box{CPos(0, 0, 0), CPos(c.size.x - 1, c.size.y - 1, c.size.z - 1), 0}
                                     : RandomBox(rng, c.size, c.maxEdge, 0);
            const CSize n(b.e.x - b.s.x + 1, b.e.y - b.s.y + 1, b.e.z - b.s.z + 1);
            if (round % 2 == 0) {
                // Written through an access object, read back through Export
                // with padded strides.
                a->Acquire(b.s, b.e, round % 4 == 0 ? Mode::MODE_WRITE : Mode::MODE_READWRITE);
                for (int ch = 0; ch < channels; ++ch) {
                    std::uint8_t* p = a->Channel(ch).pData;
                    for (std::int64_t i = 0; i < n.x * n.y * n.z * e; ++i) p[i] = static_cast<std::uint8_t>(rng());
                    for (std::int64_t z = 0; z < n.z; ++z)
                        for (std::int64_t y = 0; y < n.y; ++y)
                            std::memcpy(refAt(ch, b.s.x, b.s.y + y, b.s.z + z), p + (z * n.y + y) * n.x * e,
                                        static_cast<size_t>(n.x * e));
                }
                a->Release();
            } else {
                // Imported with an element step of two elements.
                const CSize st(2 * e, 2 * e * n.x + 3, (2 * e * n.x + 3) * n.y);
                std::vector<std::uint8_t> src(static_cast<size_t>(st.z * n.z));
                for (auto& v : src) v = static_cast<std::uint8_t>(rng());
                const int ch = static_cast<int>(rng() % static_cast<unsigned>(channels));
                img.Import(b.s, b.e, ch, src.data(), st);
                for (std::int64_t z = 0; z < n.z; ++z)
                    for (std::int64_t y = 0; y < n.y; ++y)
                        for (std::int64_t x = 0; x < n.x; ++x)
                            std::memcpy(refAt(ch, b.s.x + x, b.s.y + y, b.s.z + z),
                                        src.data() + x * st.x + y * st.y + z * st.z, static_cast<size_t>(e));
            }
            // A random box read both ways.
            const Box r = RandomBox(rng, c.size, c.maxEdge, 0);
            const CSize m(r.e.x - r.s.x + 1, r.e.y - r.s.y + 1, r.e.z - r.s.z + 1);
            a->Acquire(r.s, r.e, Mode::MODE_READ);
            for (int ch = 0; ch < channels; ++ch) {
                const std::uint8_t* p = a->Channel(ch).pData;
                const CSize st(e, 3 * e * m.x, 3 * e * m.x * m.y);
                std::vector<std::uint8_t> out(static_cast<size_t>(st.z * m.z));
                img.Export(r.s, r.e, ch, out.data(), st);
                for (std::int64_t z = 0; z < m.z; ++z)
                    for (std::int64_t y = 0; y < m.y; ++y) {
                        const std::uint8_t* want = refAt(ch, r.s.x, r.s.y + y, r.s.z + z);
                        ASSERT_EQ(std::memcmp(p + (z * m.y + y) * m.x * e, want, static_cast<size_t>(m.x * e)), 0)
                            << "round " << round << " row " << y << "," << z;
                        ASSERT_EQ(std::memcmp(out.data() + y * st.y + z * st.z, want, static_cast<size_t>(m.x * e)),
                                  0);
                    }
            }
            a->Release();
        }
        // One box over the whole image at the end.
        std::vector<std::uint8_t> all(static_cast<size_t>(plane));
        for (int ch = 0; ch < channels; ++ch) {
            img.Export(CPos(0, 0, 0), CPos(c.size.x - 1, c.size.y - 1, c.size.z - 1), ch, all.data());
            ASSERT_EQ(std::memcmp(all.data(), refAt(ch, 0, 0, 0), all.size()), 0) << "channel " << ch;
        }
    }
}

// A copy into the image that fails at a brick of a band still gives the
// bricks it took without loading (their old content is overwritten whole)
// the box's values: they never keep bytes of another page.
TEST(VirtualImage, FailedImportLeavesNoForeignBytesInWholeBricks) {
    // 18 bricks in a row, 16 tiles: a copy holds two bricks at a time.
    auto* file = new ProbePageFile(18, 32768);
    CVirtualImage img(IMAGE_GREY_8, CSize(18 * 32, 32, 32), 16 * 32768, file);
    std::vector<std::uint8_t> nines(18 * 32 * 32 * 32, 9);
    img.Import(CPos(64, 0, 0), CPos(18 * 32 - 1, 31, 31), 0, nines.data());  // every tile holds nines
    std::vector<std::uint8_t> fives(41 * 32 * 32, 5);
    file->failIn = true;  // brick 1 is only partly covered and must be read
    EXPECT_THROW(img.Import(CPos(0, 0, 0), CPos(40, 31, 31), 0, fives.data()), CExIo);
    file->failIn = false;
    std::vector<std::uint8_t> out(32 * 32 * 32, 0);
    img.Export(CPos(0, 0, 0), CPos(31, 31, 31), 0, out.data());
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t v) { return v == 5; }));
    img.Export(CPos(32, 0, 0), CPos(63, 31, 31), 0, out.data());
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t v) { return v == 0; }));
}

// Regions of a read-only access object inside one brick whose tight strides
// are the brick's are read from the tile in place; everything else is
// copied. Either way the caller sees the same pointer layout and values, and
// nothing written through a lent region reaches the image.
TEST(VirtualImage, ReadOnlyRegionsInsideOneBrickAreLent) {
    CVirtualImage img(IMAGE_GREY_16, CSize(70, 64, 40), 1 << 20);
    std::vector<std::uint16_t> all(70 * 64 * 40);
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint16_t>(i * 7919u);
    img.Import(CPos(0, 0, 0), CPos(69, 63, 39), 0, all.data());
    const CVirtualImage& cimg = img;
    std::unique_ptr<const Access> ro(cimg.CreateAccess(false));
    std::unique_ptr<Access> rw(img.CreateAccess(false));
    struct Case {
        CPos s, e;
        bool lent;
    };
    const Case cases[] = {
        {CPos(33, 5, 7), CPos(60, 5, 7), true},      // part of one brick row
        {CPos(32, 40, 9), CPos(63, 50, 9), true},    // whole rows of one plane
        {CPos(0, 32, 32), CPos(31, 63, 39), true},   // whole planes (of the last, partial brick layer)
        {CPos(0, 0, 3), CPos(31, 31, 3), true},      // a 2-D region as one plane
        {CPos(1, 0, 0), CPos(31, 31, 2), false},     // rows not whole
        {CPos(0, 0, 0), CPos(31, 30, 2), false},     // planes not whole
        {CPos(64, 0, 0), CPos(69, 0, 0), true},      // in the partial brick at the right edge
        {CPos(64, 0, 0), CPos(69, 1, 0), false},     // rows of the partial brick are not whole
        {CPos(30, 0, 0), CPos(33, 0, 0), false},     // across a brick border
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.s.ToString()) + " " + std::string(c.e.ToString()));
        const bool plane2d = c.s.z == c.e.z && c.s.x == 0 && c.e.x == 31 && c.s.z == 3;
        const CPos s = plane2d ? CPos(c.s.x, c.s.y) : c.s;
        if (plane2d) {
            ro->Acquire(CPos(0, 0, 3), CPos(31, 31, 3), Mode::MODE_READ);
        } else {
            ro->Acquire(s, c.e, Mode::MODE_READ);
        }
        EXPECT_EQ(ro->IsLent(), c.lent);
        EXPECT_EQ(img.Buffer().ListSizes().inUse, c.lent ? 1u : 0u);
        const CSize st = ro->Stride();
        EXPECT_EQ(st.x, 2);
        EXPECT_EQ(st.y, 2 * (c.e.x - c.s.x + 1));
        for (std::int64_t z = c.s.z; z <= c.e.z; ++z)
            for (std::int64_t y = c.s.y; y <= c.e.y; ++y)
                for (std::int64_t x = c.s.x; x <= c.e.x; ++x) {
                    const auto* p = reinterpret_cast<const std::uint16_t*>(
                        ro->Ptr() + (x - c.s.x) * st.x + (y - c.s.y) * st.y + (z - c.s.z) * st.z);
                    ASSERT_EQ(*p, all[static_cast<size_t>((z * 64 + y) * 70 + x)]);
                    ASSERT_EQ(reinterpret_cast<const void*>(ro->Value(CPos(x, y, z), 0).pData), p);
                }
        CPixel px;
        ro->GetPixel(c.s, px);
        EXPECT_EQ(px.ChannelDWord(0), all[static_cast<size_t>((c.s.z * 64 + c.s.y) * 70 + c.s.x)]);
        // SetPixel changes the access object's copy only.
        ro->SetPixel(c.s, CPixel(std::uint32_t(1)));
        EXPECT_FALSE(ro->IsLent());
        ro->GetPixel(c.s, px);
        EXPECT_EQ(px.ChannelDWord(0), 1u);
        ro->Release();
        EXPECT_EQ(img.Buffer().ListSizes().inUse, 0u);
        std::uint16_t v = 0;
        img.Export(c.s, c.s, 0, &v);
        EXPECT_EQ(v, all[static_cast<size_t>((c.s.z * 64 + c.s.y) * 70 + c.s.x)]);
        // A writable access object copies, also for reading.
        rw->Acquire(c.s, c.e, Mode::MODE_READ);
        EXPECT_FALSE(rw->IsLent());
        rw->Release();
    }
    // A lent region is given back by the access object's end as well.
    ro->Acquire(CPos(0, 0, 0), CPos(31, 31, 31), Mode::MODE_READ);
    EXPECT_TRUE(ro->IsLent());
    ro.reset();
    EXPECT_EQ(img.Buffer().ListSizes().inUse, 0u);

    // At most an eighth of the tiles are lent at once (16 tiles: two), so
    // that lent regions cannot hold the tiles other requests need.
    std::vector<std::unique_ptr<const Access>> many;
    for (int i = 0; i < 3; ++i) {
        many.emplace_back(cimg.CreateAccess(false));
        many.back()->Acquire(CPos(0, 0, i), CPos(31, 31, i), Mode::MODE_READ);
    }
    EXPECT_TRUE(many[0]->IsLent());
    EXPECT_TRUE(many[1]->IsLent());
    EXPECT_FALSE(many[2]->IsLent());
    many[0]->Release();
    many[2]->Release();
    many[2]->Acquire(CPos(0, 0, 5), CPos(31, 31, 5), Mode::MODE_READ);
    EXPECT_TRUE(many[2]->IsLent());
    many.clear();
    EXPECT_EQ(img.Buffer().ListSizes().inUse, 0u);

    // An image of fewer than 16 tiles lends nothing: with one tile a held
    // tile would leave none for any other region.
    CVirtualImage small(IMAGE_GREY_8, CSize(64, 32, 32), 32768);
    const CVirtualImage& csmall = small;
    std::unique_ptr<const Access> a(csmall.CreateAccess(false));
    std::unique_ptr<const Access> b(csmall.CreateAccess(false));
    a->Acquire(CPos(0, 0, 0), CPos(31, 31, 31), Mode::MODE_READ);
    EXPECT_FALSE(a->IsLent());
    b->Acquire(CPos(32, 0, 0), CPos(63, 31, 31), Mode::MODE_READ);  // needs the one tile
    EXPECT_FALSE(b->IsLent());
}

// Regions of a writable access object acquired with the write bit inside one
// brick, with the brick's strides, are the brick's tile itself: written in
// place (another access object sees the change before the Release), marked
// dirty when given back, and read back through copies and after the brick
// was paged out and in again. Regions of any other shape are copied as
// before. A write-only region over a whole brick starts as zeros, one over
// part of a brick holds the brick's content.
TEST(VirtualImage, WritableRegionsInsideOneBrickAreLent) {
    // 3 x 2 x 5 bricks of 16-bit elements through 16 tiles: reading the
    // whole image pages every brick out and in again.
    const CSize size(70, 64, 130);
    auto* file = new ProbePageFile(30, 65536);
    CVirtualImage img(IMAGE_GREY_16, size, 16 * 65536, file);
    std::vector<std::uint16_t> model(static_cast<size_t>(size.Volume()));
    for (size_t i = 0; i < model.size(); ++i) model[i] = static_cast<std::uint16_t>(i * 7919u);
    img.Import(CPos(0, 0, 0), CPos(69, 63, 129), 0, model.data());
    auto at = [&](std::int64_t x, std::int64_t y, std::int64_t z) -> std::uint16_t& {
        return model[static_cast<size_t>((z * size.y + y) * size.x + x)];
    };
    auto imageMatches = [&] {
        std::vector<std::uint16_t> out(model.size());
        img.Export(CPos(0, 0, 0), CPos(69, 63, 129), 0, out.data());
        return out == model;
    };
    struct Case {
        CPos s, e;
        bool lent, wholeBrick;
    };
    const Case cases[] = {
        {CPos(33, 5, 7), CPos(60, 5, 7), true, false},        // part of one brick row
        {CPos(32, 40, 9), CPos(63, 50, 9), true, false},      // whole rows of one plane
        {CPos(32, 0, 40), CPos(63, 31, 45), true, false},     // whole planes of a brick
        {CPos(32, 0, 32), CPos(63, 31, 63), true, true},      // a whole brick
        {CPos(0, 32, 128), CPos(31, 63, 129), true, true},    // the whole brick of the partial last layer
        {CPos(64, 9, 0), CPos(69, 9, 0), true, false},        // a run in the partial brick at the right edge
        {CPos(64, 32, 96), CPos(69, 63, 127), false, false},  // that brick's rows are shorter than 32
        {CPos(1, 0, 0), CPos(31, 31, 2), false, false},       // rows not whole
        {CPos(30, 0, 0), CPos(33, 0, 0), false, false},       // across a brick border
        {CPos(20, 20, 20), CPos(40, 40, 40), false, false},   // across brick borders on every axis
    };
    std::unique_ptr<Access> a(img.CreateAccess(false));
    std::unique_ptr<Access> other(img.CreateAccess(false));
    std::uint32_t generation = 1;
    for (const Mode::EnMode mode : {Mode::MODE_WRITE, Mode::MODE_READWRITE}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.s.ToString()) + " " + std::string(c.e.ToString()) + " mode " +
                         std::to_string(mode));
            ++generation;
            const CSize n(c.e.x - c.s.x + 1, c.e.y - c.s.y + 1, c.e.z - c.s.z + 1);
            a->Acquire(c.s, c.e, mode);
            EXPECT_EQ(a->IsLent(), c.lent);
            EXPECT_EQ(img.Buffer().ListSizes().inUse, c.lent ? 1u : 0u);
            ASSERT_EQ(a->Stride(), CSize(2, 2 * n.x, 2 * n.x * n.y));
            const bool zeros = c.lent && c.wholeBrick && mode == Mode::MODE_WRITE;
            const bool loaded = mode == Mode::MODE_READWRITE || c.lent;
            for (std::int64_t z = c.s.z; z <= c.e.z; ++z)
                for (std::int64_t y = c.s.y; y <= c.e.y; ++y)
                    for (std::int64_t x = c.s.x; x <= c.e.x; ++x) {
                        auto* p = reinterpret_cast<std::uint16_t*>(a->Ptr() + (x - c.s.x) * 2 +
                                                                   (y - c.s.y) * 2 * n.x +
                                                                   (z - c.s.z) * 2 * n.x * n.y);
                        ASSERT_EQ(a->Value(CPos(x, y, z), 0).pData, reinterpret_cast<unsigned char*>(p));
                        if (loaded) {
                            ASSERT_EQ(*p, zeros ? 0 : at(x, y, z)) << x << "," << y << "," << z;
                        }
                        *p = static_cast<std::uint16_t>(Hash(x, y, z, generation));
                    }
            a->SetPixel(c.e, CPixel(std::uint32_t(4242)));
            EXPECT_EQ(a->IsLent(), c.lent);
            EXPECT_EQ(a->Pixel(c.e).ChannelDWord(0), 4242u);
            // A lent region is the image's memory: a copy made meanwhile sees
            // what was written.
            other->Acquire(c.s, c.e, Mode::MODE_READ);
            const std::uint16_t seen = *reinterpret_cast<const std::uint16_t*>(other->Value(c.e, 0).pData);
            EXPECT_EQ(seen, c.lent ? 4242 : at(c.e.x, c.e.y, c.e.z));
            other->Release();
            a->Release();
            EXPECT_EQ(img.Buffer().ListSizes().inUse, 0u);
            for (std::int64_t z = c.s.z; z <= c.e.z; ++z)
                for (std::int64_t y = c.s.y; y <= c.e.y; ++y)
                    for (std::int64_t x = c.s.x; x <= c.e.x; ++x)
                        at(x, y, z) = static_cast<std::uint16_t>(Hash(x, y, z, generation));
            at(c.e.x, c.e.y, c.e.z) = 4242;
            // Every other brick read through the 16 tiles until the region's
            // brick was given up (the laundry writes it in its own time) and
            // is read in again; then the whole image.
            const std::uint32_t page = img.PageIndex(0, c.s.x, c.s.y, c.s.z);
            const CPos bs(c.s.x - c.s.x % 32, c.s.y - c.s.y % 32, c.s.z - c.s.z % 32);
            const CPos be(std::min<std::int64_t>(bs.x + 31, size.x - 1), bs.y + 31,
                          std::min<std::int64_t>(bs.z + 31, size.z - 1));
            std::vector<std::uint16_t> scratch(32768);
            bool pagedIn = false;
            auto readOthers = [&] {
                for (std::int64_t z = 0; z < size.z; z += 32)
                    for (std::int64_t y = 0; y < size.y; y += 32)
                        for (std::int64_t x = 0; x < size.x; x += 32)
                            if (img.PageIndex(0, x, y, z) != page)
                                img.Export(CPos(x, y, z),
                                           CPos(std::min<std::int64_t>(x + 31, size.x - 1), y + 31,
                                                std::min<std::int64_t>(z + 31, size.z - 1)),
                                           0, scratch.data());
            };
            for (int round = 0; round < 100 && !pagedIn; ++round) {
                readOthers();  // the brick is given up to the laundry
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                readOthers();  // written, its tile is taken for others
                const size_t before = file->PagesIn().size();
                img.Export(bs, be, 0, scratch.data());
                const std::vector<size_t> in = file->PagesIn();
                pagedIn = std::find(in.begin() + static_cast<std::ptrdiff_t>(before), in.end(), page) != in.end();
            }
            EXPECT_TRUE(pagedIn);
            EXPECT_TRUE(imageMatches());
        }
    }

    // An acquisition lent for writing that ends with its access object
    // keeps what was written: the tile is the image's memory.
    a->Acquire(CPos(0, 0, 64), CPos(31, 31, 95), Mode::MODE_READWRITE);
    ASSERT_TRUE(a->IsLent());
    std::memset(a->Ptr(), 0, 65536);
    a.reset();
    EXPECT_EQ(img.Buffer().ListSizes().inUse, 0u);
    for (std::int64_t z = 64; z < 96; ++z)
        for (std::int64_t y = 0; y < 32; ++y)
            for (std::int64_t x = 0; x < 32; ++x) at(x, y, z) = 0;
    EXPECT_TRUE(imageMatches());
    EXPECT_TRUE(imageMatches());
}

// At most an eighth of the tiles are lent (16 tiles: two); a third writer
// gets a copy. A lent region stays in place while other writers page the
// rest of the image through the remaining tiles, and what is written into it
// before and after that pressure comes back, like the copies.
TEST(VirtualImage, LentRegionsSurvivePagingPressure) {
    // 8 x 1 x 4 bricks of bytes, 16 tiles.
    auto* file = new ProbePageFile(32, 32768);
    CVirtualImage img(IMAGE_GREY_8, CSize(256, 32, 128), 16 * 32768, file);
    auto brick = [](int b) { return CPos(32 * (b % 8), 0, 32 * (b / 8)); };
    auto brickEnd = [](int b) { return CPos(32 * (b % 8) + 31, 31, 32 * (b / 8) + 31); };
    std::vector<std::unique_ptr<Access>> writers;
    for (int b = 0; b < 3; ++b) {
        writers.emplace_back(img.CreateAccess(false));
        writers.back()->Acquire(brick(b), brickEnd(b), Mode::MODE_READWRITE);
    }
    EXPECT_TRUE(writers[0]->IsLent());
    EXPECT_TRUE(writers[1]->IsLent());
    EXPECT_FALSE(writers[2]->IsLent());
    std::memset(writers[0]->Ptr(), 1, 16384);  // the first half of brick 0
    std::memset(writers[2]->Ptr(), 3, 32768);
    // Every other brick written twice and read back through the 14 tiles
    // left: dirty tiles are written behind, given up and read in again.
    std::vector<std::uint8_t> bytes(32768);
    for (int round = 0; round < 2; ++round)
        for (int b = 3; b < 32; ++b) {
            std::fill(bytes.begin(), bytes.end(), static_cast<std::uint8_t>(b + round));
            img.Import(brick(b), brickEnd(b), 0, bytes.data());
        }
    std::memset(writers[0]->Ptr() + 16384, 100, 16384);
    std::memset(writers[1]->Ptr(), 2, 32768);
    EXPECT_EQ(img.Buffer().ListSizes().inUse, 2u);
    for (int b = 2; b >= 0; --b) writers[static_cast<size_t>(b)]->Release();
    EXPECT_EQ(img.Buffer().ListSizes().inUse, 0u);
    for (int pass = 0; pass < 2; ++pass)
        for (int b = 0; b < 32; ++b) {
            SCOPED_TRACE("brick " + std::to_string(b) + " pass " + std::to_string(pass));
            img.Export(brick(b), brickEnd(b), 0, bytes.data());
            for (size_t i = 0; i < bytes.size(); ++i) {
                const int want = b == 0 ? (i < 16384 ? 1 : 100) : b + 1;  // bricks 1, 2: 2, 3
                ASSERT_EQ(bytes[i], want) << "element " << i;
            }
        }
    EXPECT_GE(file->PagesIn().size(), 32u);
    // The lends are given back: the next two writers are lent again.
    std::unique_ptr<Access> c(img.CreateAccess(false)), d(img.CreateAccess(false));
    c->Acquire(brick(5), brickEnd(5), Mode::MODE_WRITE);
    d->Acquire(brick(6), brickEnd(6), Mode::MODE_WRITE);
    EXPECT_TRUE(c->IsLent());
    EXPECT_TRUE(d->IsLent());
}

// Eight threads, each its own access object and its own bricks of one image
// (64 bricks, 32 tiles, four lends at a time), read and rewrite their bricks
// round after round: lent and copied regions side by side, with the paging
// threads writing behind and giving up tiles; every brick holds its
// thread's last round.
TEST(VirtualImage, ConcurrentWritersOfDisjointBricks) {
    CVirtualImage img(IMAGE_GREY_F, CSize(256, 64, 128), 32 * 131072);
    constexpr int threads = 8, rounds = 6;
    auto origin = [](int b) { return CPos(32 * (b % 8), 32 * ((b / 8) % 2), 32 * (b / 16)); };
    auto value = [](int b, std::int64_t i, int round) { return static_cast<float>(b * 100000 + i * 3 + round); };
    std::atomic<int> wrong{0}, lent{0}, failed{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            try {
                std::unique_ptr<Access> a(img.CreateAccess(false));
                for (int round = 0; round < rounds; ++round)
                    for (int b = t; b < 64; b += threads) {
                        const CPos s = origin(b);
                        a->Acquire(s, CPos(s.x + 31, s.y + 31, s.z + 31),
                                   round == 0 ? Mode::MODE_WRITE : Mode::MODE_READWRITE);
                        if (a->IsLent()) ++lent;
                        float* p = reinterpret_cast<float*>(a->Ptr());
                        for (std::int64_t i = 0; i < 32768; ++i) {
                            if (round > 0 && p[i] != value(b, i, round - 1)) ++wrong;
                            p[i] = value(b, i, round);
                        }
                        a->Release();
                    }
            } catch (...) {
                ++failed;
            }
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(lent.load(), 0);
    EXPECT_EQ(img.Buffer().ListSizes().inUse, 0u);
    std::vector<float> out(32768);
    for (int b = 0; b < 64; ++b) {
        const CPos s = origin(b);
        img.Export(s, CPos(s.x + 31, s.y + 31, s.z + 31), 0, out.data());
        for (std::int64_t i = 0; i < 32768; ++i)
            ASSERT_EQ(out[static_cast<size_t>(i)], value(b, i, rounds - 1)) << "brick " << b;
    }
}

// Twelve threads copy slabs of one image of 64 tiles at the same time, each
// its own row of eight bricks: copies that would hold eight tiles each share
// the tiles beyond their first, so that together they never wait for more
// tiles than there are, and each thread reads back what it wrote.
TEST(VirtualImage, ConcurrentCopiesShareTheTiles) {
    CVirtualImage img(IMAGE_GREY_F, CSize(256, 32, 12 * 32), 64 * 131072);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 12; ++t) {
        threads.emplace_back([&, t] {
            std::unique_ptr<Access> a(img.CreateAccess(false));
            for (int round = 0; round < 10; ++round) {
                const CPos s(0, 0, t * 32), e(255, 31, t * 32 + 31);
                a->Acquire(s, e, round == 0 ? Mode::MODE_WRITE : Mode::MODE_READWRITE);
                float* p = reinterpret_cast<float*>(a->Ptr());
                for (std::int64_t i = 0; i < 256 * 32 * 32; ++i) {
                    if (round > 0 && p[i] != static_cast<float>(i + t * 1000 + round - 1)) ++wrong;
                    p[i] = static_cast<float>(i + t * 1000 + round);
                }
                a->Release();
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(img.Buffer().ListSizes().inUse, 0u);
}

TEST(VirtualImage, ChannelsStayApart) {
    for (const IImage::CType* type : {&IMAGE_RGB_8, &IMAGE_RGB_8I, &IMAGE_RGBA_8I}) {
        SCOPED_TRACE(type->ToString());
        CVirtualImage img(*type, CSize(40, 35, 34), 1 << 20);
        const int channels = type->ColorChannels();
        std::unique_ptr<Access> a(img.CreateAccess(false));
        const CPos s(0, 0, 0), e(39, 34, 33);
        a->Acquire(s, e, Mode::MODE_WRITE);
        const std::int64_t block = 40 * 35 * 34;
        for (int c = 0; c < channels; ++c) {
            ASSERT_EQ(a->Channel(c).pData, a->Ptr() + c * block);
            std::memset(a->Channel(c).pData, 10 + c, static_cast<size_t>(block));
        }
        a->Release();
        // Channel 1 of a straddling region is rewritten.
        a->Acquire(CPos(20, 30, 30), CPos(35, 34, 33), Mode::MODE_READWRITE);
        const std::int64_t sub = 16 * 5 * 4;
        EXPECT_EQ(a->Stride(), CSize(1, 16, 80));
        std::memset(a->Channel(1).pData, 99, static_cast<size_t>(sub));
        a->Release();
        a->Acquire(s, e, Mode::MODE_READ);
        for (int c = 0; c < channels; ++c) {
            const std::uint8_t* p = a->Channel(c).pData;
            for (std::int64_t z = 0; z < 34; ++z)
                for (std::int64_t y = 0; y < 35; ++y)
                    for (std::int64_t x = 0; x < 40; ++x) {
                        const bool inside = c == 1 && x >= 20 && x <= 35 && y >= 30 && z >= 30;
                        ASSERT_EQ(p[x + 40 * y + 1400 * z], inside ? 99 : 10 + c);
                    }
        }
        a->Release();
    }
}

TEST(VirtualImage, TwoDimensionalImage) {
    CVirtualImage img(IMAGE_RGB_16, CSize(50, 40), 1 << 20);
    EXPECT_EQ(img.BrickCounts(), CSize(2, 2, 1));
    std::unique_ptr<Access> a(img.CreateAccess(false));
    a->Acquire(CPos(10, 5), CPos(45, 39), Mode::MODE_READWRITE);
    const std::int64_t w = 36, h = 35;
    EXPECT_EQ(a->Size(), CSize(w, h));
    EXPECT_EQ(a->Size().Dim(), 2u);
    EXPECT_EQ(a->Stride(), CSize(2, 2 * w, 2 * w * h));
    for (int c = 0; c < 3; ++c) EXPECT_EQ(a->Channel(c).pData - a->Ptr(), c * 2 * w * h);
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const std::uint16_t v = static_cast<std::uint16_t>(x * 1000 + y * 10 + c);
                std::memcpy(a->Value(CPos(10 + x, 5 + y), c).pData, &v, 2);
            }
    a->Release();
    // Read back through a 3-D region of depth 1 and through Export.
    a->Acquire(CPos(0, 0, 0), CPos(49, 39, 0), Mode::MODE_READ);
    std::vector<std::uint16_t> out(36 * 35);
    img.Export(CPos(10, 5, 0), CPos(45, 39, 0), 2, out.data());
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            CPixel p = a->Pixel(CPos(10 + x, 5 + y, 0));
            EXPECT_EQ(p.ChannelDWord(0), static_cast<std::uint32_t>(x * 1000 + y * 10) & 0xFFFF);
            EXPECT_EQ(p.ChannelDWord(1), static_cast<std::uint32_t>(x * 1000 + y * 10 + 1) & 0xFFFF);
            EXPECT_EQ(out[static_cast<size_t>(x + w * y)], static_cast<std::uint16_t>(x * 1000 + y * 10 + 2));
        }
    a->Release();
}

TEST(VirtualImage, ReadOnlyAndWriteOnlyModes) {
    CVirtualImage img(IMAGE_GREY_8, CSize(40, 40, 40), 1 << 20);
    std::unique_ptr<Access> a(img.CreateAccess(false));
    a->Acquire(CPos(0, 0, 0), CPos(39, 39, 39), Mode::MODE_WRITE);
    std::memset(a->Ptr(), 5, 40 * 40 * 40);
    a->Release();

    // MODE_READ alone writes nothing back.
    a->Acquire(CPos(30, 30, 30), CPos(35, 35, 35), Mode::MODE_READ);
    std::memset(a->Ptr(), 77, 6 * 6 * 6);
    a->Release();

    // MODE_WRITE alone does not load: the buffer (same byte size, reused)
    // still holds 77, and the whole region goes back, also what was not set.
    a->Acquire(CPos(0, 0, 0), CPos(5, 5, 5), Mode::MODE_WRITE);
    EXPECT_EQ(a->Ptr()[0], 77);
    a->Ptr()[7] = 1;
    a->Release();

    a->Acquire(CPos(0, 0, 0), CPos(39, 39, 39), Mode::MODE_READ);
    for (std::int64_t z = 0; z < 40; ++z)
        for (std::int64_t y = 0; y < 40; ++y)
            for (std::int64_t x = 0; x < 40; ++x) {
                const std::uint8_t v = a->Ptr()[x + 40 * y + 1600 * z];
                const bool first = x <= 5 && y <= 5 && z <= 5;
                ASSERT_EQ(v, first ? (x == 1 && y == 1 && z == 0 ? 1 : 77) : 5);
            }
    a->Release();

    // An access made from a const image is read-only.
    const CVirtualImage& cimg = img;
    std::unique_ptr<const Access> ro(cimg.CreateAccess(false));
    EXPECT_TRUE(ro->IsReadOnly());
    EXPECT_NO_THROW(ro->Acquire(CPos(0, 0, 0), CPos(1, 1, 1), Mode::MODE_READ));
    ro->Release();
    ro->Release();  // released twice: nothing
}

TEST(VirtualImage, PointersPixelsAndState) {
    CVirtualImage img(IMAGE_GREY_F, CSize(40, 40, 40), 1 << 20);
    std::unique_ptr<Access> a(img.CreateAccess(false));
    EXPECT_FALSE(a->IsAcquired());
    a->Acquire(CPos(5, 6, 7), CPos(14, 13, 12), Mode::MODE_READWRITE);
    EXPECT_TRUE(a->IsAcquired());
    EXPECT_EQ(&a->Image(), &img);
    const std::int64_t w = 10, h = 8;
    EXPECT_EQ(a->Size(), CSize(w, h, 6));
    EXPECT_EQ(a->Stride(), CSize(4, 4 * w, 4 * w * h));
    EXPECT_EQ(a->Value(CPos(6, 7, 8), 0).pData - a->Ptr(), 4 + 4 * w + 4 * w * h);
    EXPECT_EQ(a->Line(9, 10, 0).pData - a->Ptr(), 3 * 4 * w + 3 * 4 * w * h);
    EXPECT_EQ(a->Plane(11, 0).pData - a->Ptr(), 4 * 4 * w * h);
    EXPECT_TRUE(*a->Channel(0).pType == typeid(float));

    CPixel p(false);
    p.ChannelDbl(0) = -2.75;
    a->SetPixel(CPos(14, 13, 12), p);
    a->Release();
    EXPECT_FALSE(a->IsAcquired());
    EXPECT_EQ(a->Size(), CSize(0, 0, 0));
    EXPECT_EQ(a->Stride(), CSize(0, 0, 0));
    a->Acquire(CPos(14, 13, 12), CPos(14, 13, 12), Mode::MODE_READ);
    EXPECT_EQ(a->Size(), CSize(1, 1, 1));
    CPixel q = a->Pixel(CPos(14, 13, 12));
    EXPECT_TRUE(q.IsInt());
    EXPECT_EQ(q.ChannelDbl(0), -2.75);
    a->Release();
}

TEST(VirtualImage, Refusals) {
    CVirtualImage img(IMAGE_GREY_8, CSize(20, 10, 5), 1 << 20);
    const CVirtualImage& cimg = img;
    std::unique_ptr<Access> a(img.CreateAccess(false));
    std::unique_ptr<const Access> ro(cimg.CreateAccess(false));
    const char* already = "Access object already acquired! Must be released before it can be acquired again!";
    telvtest::ExpectExceptionTable({
        {"auto-acquire", [&] { delete img.CreateAccess(true); },
         {ExKind::BadParam, "Cannot auto-acquire a CVirtualImage!"}},
        {"auto-acquire const", [&] { delete cimg.CreateAccess(true); },
         {ExKind::BadParam, "Cannot auto-acquire a CVirtualImage!"}},
        {"read-only before the region check", [&] { ro->Acquire(CPos(5, 5, 5), CPos(0, 0, 0), Mode::MODE_WRITE); },
         {ExKind::Generic, "Access object is read only! Can't acquire data for writing!"}},
        {"start above end", [&] { a->Acquire(CPos(5, 5, 3), CPos(6, 6, 2), Mode::MODE_READ); },
         {ExKind::BadParam, "The start point must be smaller than the end point!"}},
        {"start outside", [&] { a->Acquire(CPos(0, -1, 0), CPos(3, 3, 3), Mode::MODE_READ); },
         {ExKind::BadParam, "The start point of a region must be within the image!"}},
        {"start beyond z", [&] { a->Acquire(CPos(0, 0, 5), CPos(3, 3, 6), Mode::MODE_READ); },
         {ExKind::BadParam, "The start point of a region must be within the image!"}},
        {"end outside", [&] { a->Acquire(CPos(0, 0, 0), CPos(20, 3, 3), Mode::MODE_READ); },
         {ExKind::BadParam, "The end point of a region must be within the image!"}},
        {"export outside", [&] { std::uint8_t b[8]; img.Export(CPos(0, 0, 0), CPos(1, 1, 5), 0, b); },
         {ExKind::BadParam, "The end point of a region must be within the image!"}},
        {"import of a channel that does not exist", [&] { std::uint8_t b[1] = {0}; img.Import(CPos(0, 0, 0), CPos(0, 0, 0), 1, b); },
         {ExKind::BadParam, "Safety check of channel index failed!"}},
    });
    // A failed acquisition leaves the object released with its buffer.
    EXPECT_FALSE(a->IsAcquired());
    a->Acquire(CPos(0, 0, 0), CPos(1, 1, 1), Mode::MODE_READ);
    const unsigned char* buffer = a->Ptr();
    EXPECT_TELV_THROW(a->Acquire(CPos(0, 0, 0), CPos(1, 1, 1), Mode::MODE_READ), Generic, already);
    EXPECT_TRUE(a->IsAcquired());
    a->Release();
    EXPECT_TELV_THROW(a->Acquire(CPos(0, 0, 0), CPos(1, 1, 9), Mode::MODE_READ), BadParam,
                      "The end point of a region must be within the image!");
    EXPECT_FALSE(a->IsAcquired());
    a->Acquire(CPos(2, 2, 2), CPos(3, 3, 3), Mode::MODE_READ);
    EXPECT_EQ(a->Ptr(), buffer);  // same byte size: the buffer is reused
    a->Release();
}

// Open descriptors of the process: a page file left behind keeps its files open.
size_t OpenDescriptors() {
    size_t n = 0;
    for (int fd = 0; fd < 4096; ++fd)
        if (::fcntl(fd, F_GETFD) != -1) ++n;
    return n;
}

// A page store that tells when it is deleted.
class CountedPageFile : public ProbePageFile {
public:
    CountedPageFile(std::uint32_t pages, std::uint32_t size, int& deleted)
        : ProbePageFile(pages, size), m_deleted(deleted) {}
    ~CountedPageFile() override { ++m_deleted; }

private:
    int& m_deleted;
};

TEST(VirtualImage, FailedConstructionFreesWhatItMade) {
    // A budget below one page (128 KiB of floats) is refused after the page
    // file was made: the page file goes with the failed constructor.
    const size_t before = OpenDescriptors();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(telvtest::Raises([] { CVirtualImage(IMAGE_GREY_F, CSize(100, 100, 100), 1000); },
                                     {telvtest::ExKind::BadParam, "The capacity .* must hold at least one page .*",
                                      "", true}));
    EXPECT_EQ(OpenDescriptors(), before);
    // A page file given by the caller is freed by every failed constructor.
    struct Case {
        const char* name;
        CSize size;
        std::uint32_t budget;
    };
    for (const Case& c : {Case{"budget below one page", CSize(40, 40, 40), 1000u},
                          Case{"negative size", CSize(-1, 4, 4), 1u << 20}}) {
        SCOPED_TRACE(c.name);
        int deleted = 0;
        EXPECT_THROW(CVirtualImage(IMAGE_GREY_8, c.size, c.budget, new CountedPageFile(8, 32768, deleted)),
                     CExBadParam);
        EXPECT_EQ(deleted, 1);
    }
}

TEST(VirtualImage, ExportAndImportWithCallerStrides) {
    CVirtualImage img(IMAGE_GREY_16, CSize(70, 40, 35), 1 << 20);
    // Import a box stored z fastest, then export it x fastest and transposed.
    const CPos s(20, 10, 3), e(49, 33, 33);
    const std::int64_t w = 30, h = 24, d = 31;
    std::vector<std::uint16_t> zfast(static_cast<size_t>(w * h * d));
    for (std::int64_t x = 0; x < w; ++x)
        for (std::int64_t y = 0; y < h; ++y)
            for (std::int64_t z = 0; z < d; ++z)
                zfast[static_cast<size_t>(z + d * (y + h * x))] = static_cast<std::uint16_t>(x * 1000 + y * 31 + z);
    img.Import(s, e, 0, zfast.data(), CSize(2 * h * d, 2 * d, 2));
    std::vector<std::uint16_t> xfast(zfast.size());
    img.Export(s, e, 0, xfast.data());
    for (std::int64_t x = 0; x < w; ++x)
        for (std::int64_t y = 0; y < h; ++y)
            for (std::int64_t z = 0; z < d; ++z)
                ASSERT_EQ(xfast[static_cast<size_t>(x + w * (y + h * z))], static_cast<std::uint16_t>(x * 1000 + y * 31 + z));
    // Around the box the image stays zero.
    std::vector<std::uint16_t> all(70 * 40 * 35);
    img.Export(CPos(0, 0, 0), CPos(69, 39, 34), 0, all.data());
    std::int64_t nonZero = 0;
    for (std::uint16_t v : all) nonZero += v != 0;
    EXPECT_EQ(nonZero, w * h * d - 1);  // (0, 0, 0) of the box holds 0
}

TEST(VirtualImage, MemoryStaysWithinTheBudget) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator keeps freed memory";
#endif
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer's shadow memory counts as resident";
#endif
    // 256 MiB of floats through a 16 MiB budget, slab by slab.
    const CSize size(512, 512, 256);
    const std::uint64_t before = ResidentBytes();
    {
        CVirtualImage img(IMAGE_GREY_F, size, 16u << 20);
        std::unique_ptr<Access> a(img.CreateAccess(false));
        for (std::int64_t z = 0; z < size.z; z += 8) {
            a->Acquire(CPos(0, 0, z), CPos(511, 511, z + 7), Mode::MODE_WRITE);
            float* p = reinterpret_cast<float*>(a->Ptr());
            for (std::int64_t i = 0; i < 512 * 512 * 8; ++i) p[i] = static_cast<float>(i + z);
            a->Release();
        }
        for (std::int64_t z = 0; z < size.z; z += 8) {
            a->Acquire(CPos(0, 0, z), CPos(511, 511, z + 7), Mode::MODE_READ);
            const float* p = reinterpret_cast<const float*>(a->Ptr());
            ASSERT_EQ(p[12345], static_cast<float>(12345 + z));
            a->Release();
        }
        // Tiles (16 MiB), one region buffer (8 MiB) and the laundry's copies.
        EXPECT_LT(ResidentBytes(), before + (64u << 20));
    }
}

TEST(VirtualImage, FailedPageOutsLoseNoData) {
    // 4 bricks of 8-bit elements, 2 tiles: every third brick written must
    // evict a dirty one, and the page file refuses to store anything.
    auto* file = new ProbePageFile(4, 32768);
    CVirtualImage img(IMAGE_GREY_8, CSize(64, 64, 32), 2 * 32768, file);
    file->failOut = true;
    std::vector<std::unique_ptr<Access>> pending;
    int failures = 0;
    for (int b = 0; b < 4; ++b) {
        auto a = std::unique_ptr<Access>(img.CreateAccess(false));
        const std::int64_t x0 = 32 * (b % 2), y0 = 32 * (b / 2);
        a->Acquire(CPos(x0, y0, 0), CPos(x0 + 31, y0 + 31, 31), Mode::MODE_WRITE);
        std::memset(a->Ptr(), 10 + b, 32768);
        try {
            a->Release();
        } catch (const CExIo&) {
            ++failures;
            EXPECT_TRUE(a->IsAcquired());  // the data stays with the access object
            pending.push_back(std::move(a));
        }
    }
    EXPECT_GT(failures, 0);
    file->failOut = false;
    // A failure of a page-out that happened after the last report is still
    // reported once; a retried release then succeeds.
    for (auto& a : pending) {
        int attempts = 0;
        while (a->IsAcquired() && attempts++ < 5) {
            try {
                a->Release();
            } catch (const CExIo&) {
            }
        }
        EXPECT_FALSE(a->IsAcquired());
    }
    std::unique_ptr<Access> r(img.CreateAccess(false));
    for (int round = 0; round < 2; ++round)
        for (int b = 0; b < 4; ++b) {
            const std::int64_t x0 = 32 * (b % 2), y0 = 32 * (b / 2);
            // A failure reported late is reported once; the read is then retried.
            for (int attempt = 0; attempt < 3 && !r->IsAcquired(); ++attempt) {
                try {
                    r->Acquire(CPos(x0, y0, 0), CPos(x0 + 31, y0 + 31, 31), Mode::MODE_READ);
                } catch (const CExIo&) {
                }
            }
            ASSERT_TRUE(r->IsAcquired());
            const std::vector<std::uint8_t> bytes = Bytes(*r);
            EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [&](std::uint8_t v) { return v == 10 + b; }))
                << "brick " << b << " round " << round;
            r->Release();
        }

    // A page that cannot be read fails the acquisition, which stays released.
    auto* file2 = new ProbePageFile(4, 32768);
    CVirtualImage img2(IMAGE_GREY_8, CSize(64, 64, 32), 32768, file2);
    std::unique_ptr<Access> a2(img2.CreateAccess(false));
    file2->failIn = true;
    EXPECT_THROW(a2->Acquire(CPos(0, 0, 0), CPos(40, 2, 2), Mode::MODE_READ), CException);
    EXPECT_FALSE(a2->IsAcquired());
    file2->failIn = false;
    EXPECT_NO_THROW(a2->Acquire(CPos(0, 0, 0), CPos(40, 2, 2), Mode::MODE_READ));
    a2->Release();
}

namespace {

using telvtest::ReportOfChild;

}  // namespace

// A slab sweep over a volume eight times the tile budget (the laundry writes
// behind and gives up tiles) while the page file may not grow past the
// first slab: the failed page-outs surface as the paging error, the releases
// they hit keep their data, and once the file may grow again every element
// reads back as written. Run in a child process because of the file size
// limit.
TEST(VirtualImage, FullDiskDuringWriteBehindLosesNothing) {
    const std::string report = ReportOfChild([] {
        std::string report;
        try {
            const CSize size(256, 256, 128);  // 32 MiB of floats, 4 slabs of 8 MiB
            CVirtualImage img(IMAGE_GREY_F, size, 32 * 131072);  // 4 MiB of tiles
            struct rlimit limit = {8u << 20, RLIM_INFINITY};  // room for the first slab's pages
            setrlimit(RLIMIT_FSIZE, &limit);
            std::vector<std::unique_ptr<Access>> pending;
            int failures = 0;
            std::string message;
            auto value = [](std::int64_t x, std::int64_t y, std::int64_t z) {
                return static_cast<float>((x * 7 + y * 131 + z * 8191) % 1000003);
            };
            std::int64_t wrong = 0;
            // Pass 0 writes every slab while the file may not grow, pass 1
            // reads and rewrites every slab once it may.
            auto sweep = [&](int pass) {
                for (std::int64_t z0 = 0; z0 < size.z; z0 += 32) {
                    auto a = std::unique_ptr<Access>(img.CreateAccess(false));
                    // A paging error is raised by whichever request meets it
                    // first; a failed acquisition is tried again.
                    for (int attempt = 0; attempt < 3 && !a->IsAcquired(); ++attempt) {
                        try {
                            a->Acquire(CPos(0, 0, z0), CPos(size.x - 1, size.y - 1, z0 + 31),
                                       pass == 0 ? Mode::MODE_WRITE : Mode::MODE_READWRITE);
                        } catch (const CExIo& e) {
                            ++failures;
                            if (message.empty()) message = e.what();
                        }
                    }
                    if (!a->IsAcquired()) {
                        report += "slab not acquired; ";
                        continue;
                    }
                    float* p = reinterpret_cast<float*>(a->Ptr());
                    for (std::int64_t z = 0; z < 32; ++z)
                        for (std::int64_t y = 0; y < size.y; ++y)
                            for (std::int64_t x = 0; x < size.x; ++x) {
                                float& v = p[(z * size.y + y) * size.x + x];
                                if (pass == 1 && v != value(x, y, z0 + z)) ++wrong;
                                v = value(x, y, z0 + z) + static_cast<float>(pass);
                            }
                    try {
                        a->Release();
                    } catch (const CExIo& e) {
                        ++failures;
                        if (message.empty()) message = e.what();
                        if (!a->IsAcquired()) report += "a failed release gave up its data; ";
                        pending.push_back(std::move(a));
                    }
                }
            };
            sweep(0);
            if (failures == 0) report += "no paging error raised; ";
            if (message.find("of the virtual buffer could not be written to its page file!") == std::string::npos)
                report += "message '" + message + "'; ";
            limit.rlim_cur = RLIM_INFINITY;
            setrlimit(RLIMIT_FSIZE, &limit);
            for (auto& a : pending) {
                for (int attempt = 0; attempt < 5 && a->IsAcquired(); ++attempt) {
                    try {
                        a->Release();
                    } catch (const CExIo&) {
                    }
                }
                if (a->IsAcquired()) report += "a release failed after the disk had room; ";
            }
            pending.clear();
            sweep(1);
            if (!pending.empty()) report += "a release failed after the disk had room; ";
            std::unique_ptr<Access> r(img.CreateAccess(false));
            for (std::int64_t z0 = 0; z0 < size.z; z0 += 32) {
                for (int attempt = 0; attempt < 3 && !r->IsAcquired(); ++attempt) {
                    try {
                        r->Acquire(CPos(0, 0, z0), CPos(size.x - 1, size.y - 1, z0 + 31), Mode::MODE_READ);
                    } catch (const CExIo&) {
                    }
                }
                if (!r->IsAcquired()) {
                    report += "slab not readable; ";
                    break;
                }
                const float* p = reinterpret_cast<const float*>(r->Ptr());
                for (std::int64_t z = 0; z < 32; ++z)
                    for (std::int64_t y = 0; y < size.y; ++y)
                        for (std::int64_t x = 0; x < size.x; ++x)
                            if (p[(z * size.y + y) * size.x + x] != value(x, y, z0 + z) + 1.0f) ++wrong;
                r->Release();
            }
            if (wrong != 0) report += std::to_string(wrong) + " elements lost; ";
        } catch (const CException& e) {
            report += std::string("unexpected: ") + e.FormattedWhat();
        } catch (...) {
            report += "unexpected exception";
        }
        return report;
    });
    EXPECT_EQ(report, "");
}

// The same volume written brick by brick through regions lent for writing,
// while the page file may not grow past the first 64 pages: the dirty tiles
// that cannot be written stay resident until none is left, and then the
// acquisitions fail with the paging error instead of handing out a tile.
// Once the file may grow, every brick written before reads back as written
// (the others as zeros), and a second sweep rewrites them all.
TEST(VirtualImage, FullDiskWhileWritingLentBricksLosesNothing) {
    const std::string report = ReportOfChild([] {
        std::string report;
        try {
            const CSize size(256, 256, 128);                     // 8 x 8 x 4 bricks of floats
            CVirtualImage img(IMAGE_GREY_F, size, 32 * 131072);  // 32 tiles
            struct rlimit limit = {8u << 20, RLIM_INFINITY};     // room for pages 0 to 63
            setrlimit(RLIMIT_FSIZE, &limit);
            auto value = [](std::int64_t x, std::int64_t y, std::int64_t z) {
                return static_cast<float>((x * 7 + y * 131 + z * 8191) % 1000003);
            };
            std::vector<bool> written(256, false);
            int failures = 0;
            std::string message;
            std::int64_t wrong = 0;
            std::unique_ptr<Access> a(img.CreateAccess(false));
            // Sets brick b (page order) to value + add; with MODE_READWRITE
            // it must hold value + add - 1 when written before, else zeros.
            // False when the brick could not be acquired.
            auto visit = [&](int b, Mode::EnMode mode, int attempts, float add) {
                const CPos s(32 * (b % 8), 32 * ((b / 8) % 8), 32 * (b / 64));
                for (int attempt = 0; attempt < attempts && !a->IsAcquired(); ++attempt) {
                    try {
                        a->Acquire(s, CPos(s.x + 31, s.y + 31, s.z + 31), mode);
                    } catch (const CExIo& e) {
                        ++failures;
                        if (message.empty()) message = e.what();
                    }
                }
                if (!a->IsAcquired()) return false;
                if (!a->IsLent()) report += "brick " + std::to_string(b) + " not lent; ";
                float* p = reinterpret_cast<float*>(a->Ptr());
                for (std::int64_t z = 0; z < 32; ++z)
                    for (std::int64_t y = 0; y < 32; ++y)
                        for (std::int64_t x = 0; x < 32; ++x) {
                            float& v = p[(z * 32 + y) * 32 + x];
                            const float old =
                                written[static_cast<size_t>(b)] ? value(s.x + x, s.y + y, s.z + z) + add - 1.0f : 0.0f;
                            if (mode == Mode::MODE_READWRITE && v != old) ++wrong;
                            v = value(s.x + x, s.y + y, s.z + z) + add;
                        }
                a->Release();
                return true;
            };
            int first = 0;
            while (first < 256 && visit(first, Mode::MODE_WRITE, 3, 0.0f)) written[static_cast<size_t>(first++)] = true;
            if (first < 64 || first == 256) report += std::to_string(first) + " bricks written on a full disk; ";
            if (failures == 0) report += "no paging error raised; ";
            if (message.find("of the virtual buffer could not be written to its page file!") == std::string::npos)
                report += "message '" + message + "'; ";
            limit.rlim_cur = RLIM_INFINITY;
            setrlimit(RLIMIT_FSIZE, &limit);
            for (int b = 0; b < 256; ++b)
                if (!visit(b, Mode::MODE_READWRITE, 5, 1.0f)) report += "brick not acquired after the disk had room; ";
            for (int b = 0; b < 256; ++b) written[static_cast<size_t>(b)] = true;
            for (int b = 0; b < 256; ++b)
                if (!visit(b, Mode::MODE_READWRITE, 5, 2.0f)) report += "brick not acquired on the last sweep; ";
            if (wrong != 0) report += std::to_string(wrong) + " elements lost; ";
        } catch (const CException& e) {
            report += std::string("unexpected: ") + e.FormattedWhat();
        } catch (...) {
            report += "unexpected exception";
        }
        return report;
    });
    EXPECT_EQ(report, "");
}

// ---- the run walk: rows of a box in place ----

namespace {

// Every byte of the run walk over a box, in row order (z, y, x), after
// checking the walk's shape: bands cover the box once, in order, every run
// lies in one brick row, and a run's rows lie RowStride apart.
std::vector<std::uint8_t> WalkBytes(const CVirtualImage& img, const CPos& s, const CPos& e, int channel) {
    const std::int64_t bpc = img.Type().BytesPerChannel();
    const std::int64_t w = e.x - s.x + 1, h = e.y - s.y + 1, d = e.z - s.z + 1;
    std::vector<std::uint8_t> out(static_cast<size_t>(w * h * d * bpc));
    std::vector<int> seen(static_cast<size_t>(w * h * d), 0);
    CVirtualImage::CRunWalk walk(img, s, e, channel);
    while (walk.Next()) {
        EXPECT_GE(walk.Runs(), 1u);
        EXPECT_TRUE(walk.Z0() >= s.z && walk.Z1() <= e.z + 1 && walk.Z0() / 32 == (walk.Z1() - 1) / 32);
        EXPECT_TRUE(walk.Y0() >= s.y && walk.Y1() <= e.y + 1 && walk.Y0() / 32 == (walk.Y1() - 1) / 32);
        for (size_t i = 0; i < walk.Runs(); ++i) {
            const std::int64_t x0 = walk.RunBegin(i), x1 = walk.RunEnd(i);
            EXPECT_TRUE(x0 >= s.x && x1 <= e.x + 1 && x0 < x1 && x0 / 32 == (x1 - 1) / 32) << x0 << ".." << x1;
            if (i > 0) {
                EXPECT_EQ(x0, walk.RunEnd(i - 1));
            }
            for (std::int64_t z = walk.Z0(); z < walk.Z1(); ++z)
                for (std::int64_t y = walk.Y0(); y < walk.Y1(); ++y) {
                    if (y > walk.Y0()) {
                        EXPECT_EQ(walk.Run(i, y, z), walk.Run(i, y - 1, z) + walk.RowStride());
                    }
                    const std::int64_t at = (x0 - s.x) + w * (y - s.y) + w * h * (z - s.z);
                    std::memcpy(out.data() + at * bpc, walk.Run(i, y, z), static_cast<size_t>((x1 - x0) * bpc));
                    for (std::int64_t x = x0; x < x1; ++x) ++seen[static_cast<size_t>(at + x - x0)];
                }
        }
    }
    EXPECT_FALSE(walk.Next());
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<std::ptrdiff_t>(seen.size()));
    return out;
}

// Hash bytes of every channel of the whole image, through Import.
void FillWithHashes(CVirtualImage& img, std::uint32_t generation) {
    const CSize n = img.Size();
    const std::int64_t bpc = img.Type().BytesPerChannel();
    std::vector<std::uint8_t> bytes(static_cast<size_t>(n.x * n.y * n.z * bpc));
    for (int c = 0; c < img.Type().ColorChannels(); ++c) {
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(Hash(static_cast<std::int64_t>(i), c, 0, generation));
        img.Import(CPos(0, 0, 0), CPos(n.x - 1, n.y - 1, n.z - 1), c, bytes.data());
    }
}

std::vector<std::uint8_t> Exported(const CVirtualImage& img, const CPos& s, const CPos& e, int channel) {
    std::vector<std::uint8_t> out(
        static_cast<size_t>((e.x - s.x + 1) * (e.y - s.y + 1) * (e.z - s.z + 1) * img.Type().BytesPerChannel()));
    img.Export(s, e, channel, out.data());
    return out;
}

}  // namespace

// The walk reads what Export reads, for boxes across brick borders, at the
// image's edges, of one voxel, and under budgets that hold a single brick
// (one brick per band) or many.
TEST(VirtualImage, RunWalkReadsWhatExportReads) {
    struct Case {
        const char* name;
        const IImage::CType* type;
        CSize size;
        std::uint32_t budget;
        CPos s, e;
        int channel;
    };
    const Case cases[] = {
        {"whole odd volume", &IMAGE_GREY_F, CSize(70, 45, 37), 1 << 20, CPos(0, 0, 0), CPos(69, 44, 36), 0},
        {"across borders", &IMAGE_GREY_16, CSize(100, 70, 40), 1 << 20, CPos(5, 31, 30), CPos(97, 33, 39), 0},
        {"one voxel", &IMAGE_GREY_8, CSize(40, 40, 40), 1 << 20, CPos(33, 31, 32), CPos(33, 31, 32), 0},
        {"upper edges", &IMAGE_GREY_8, CSize(65, 33, 34), 1 << 20, CPos(64, 32, 33), CPos(64, 32, 33), 0},
        {"one row", &IMAGE_GREY_F, CSize(200, 3, 3), 1 << 20, CPos(1, 2, 1), CPos(198, 2, 1), 0},
        {"one brick per band", &IMAGE_GREY_F, CSize(100, 40, 40), 131072, CPos(3, 4, 5), CPos(99, 39, 39), 0},
        {"more bricks than a band holds", &IMAGE_GREY_8, CSize(40 * 32, 2, 2), 1 << 20, CPos(0, 0, 0),
         CPos(40 * 32 - 1, 1, 1), 0},
        {"second channel", &IMAGE_RGB_8I, CSize(40, 35, 34), 1 << 20, CPos(10, 20, 3), CPos(39, 34, 33), 1},
        {"two-dimensional", &IMAGE_GREY_16, CSize(50, 40), 1 << 20, CPos(1, 1, 0), CPos(49, 39, 0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVirtualImage img(*c.type, c.size, c.budget);
        FillWithHashes(img, 7);
        EXPECT_EQ(WalkBytes(img, c.s, c.e, c.channel), Exported(img, c.s, c.e, c.channel));
        EXPECT_EQ(img.Buffer().ListSizes().inUse, 0u);
    }
}

// What a writable walk writes is in the image, also after its bricks were
// paged out and in again; nothing outside the box changes; a read-only walk
// writes no page back.
TEST(VirtualImage, RunWalkWritesInPlace) {
    const CSize size(100, 70, 70);
    auto* file = new ProbePageFile(4 * 3 * 3, 131072);
    CVirtualImage img(IMAGE_GREY_F, size, 4 * 131072, file);  // 4 of 36 bricks in memory
    FillWithHashes(img, 3);
    const CPos whole0(0, 0, 0), whole1(99, 69, 69);
    std::vector<std::uint8_t> expected = Exported(img, whole0, whole1, 0);
    const CPos s(7, 30, 31), e(90, 65, 66);
    {
        CVirtualImage::CRunWalk walk(img, s, e, 0, true);
        while (walk.Next())
            for (std::int64_t z = walk.Z0(); z < walk.Z1(); ++z)
                for (std::int64_t y = walk.Y0(); y < walk.Y1(); ++y)
                    for (size_t i = 0; i < walk.Runs(); ++i) {
                        float* p = reinterpret_cast<float*>(walk.Run(i, y, z));
                        for (std::int64_t x = walk.RunBegin(i); x < walk.RunEnd(i); ++x)
                            p[x - walk.RunBegin(i)] = ValueAt(x, y, z, 11);
                    }
    }
    for (std::int64_t z = s.z; z <= e.z; ++z)
        for (std::int64_t y = s.y; y <= e.y; ++y)
            for (std::int64_t x = s.x; x <= e.x; ++x) {
                const float v = ValueAt(x, y, z, 11);
                std::memcpy(expected.data() + 4 * (x + 100 * y + 7000 * z), &v, 4);
            }
    EXPECT_EQ(Exported(img, whole0, whole1, 0), expected);

    // Walking every brick read-only through the budget of four bricks: the
    // bricks it gives up are clean, so no page is written but the (at most
    // four) that the export above left dirty.
    const size_t outs = file->PagesOut();
    (void)WalkBytes(img, whole0, whole1, 0);
    (void)WalkBytes(img, whole0, whole1, 0);
    EXPECT_LE(file->PagesOut(), outs + 4);
}

// A walk stopped early, or ended by its scope mid-box, holds nothing, and
// keeps what it wrote; a page that cannot be read raises from Next, which
// then holds nothing and ends the walk.
TEST(VirtualImage, RunWalkEndsCleanly) {
    auto* file = new ProbePageFile(4 * 2 * 2, 32768);
    CVirtualImage img(IMAGE_GREY_8, CSize(128, 64, 64), 1 << 20, file);
    FillWithHashes(img, 5);
    {
        CVirtualImage::CRunWalk walk(img, CPos(0, 0, 0), CPos(127, 63, 63), 0, true);
        ASSERT_TRUE(walk.Next());
        EXPECT_EQ(img.Buffer().ListSizes().inUse, walk.Runs());
        *walk.Run(0, 0, 0) = 77;
    }
    EXPECT_EQ(img.Buffer().ListSizes().inUse, 0u);
    EXPECT_EQ(Exported(img, CPos(0, 0, 0), CPos(0, 0, 0), 0), std::vector<std::uint8_t>{77});
    {
        CVirtualImage::CRunWalk walk(img, CPos(0, 0, 0), CPos(127, 63, 63), 0);
        ASSERT_TRUE(walk.Next());
        walk.Stop();
        EXPECT_EQ(img.Buffer().ListSizes().inUse, 0u);
        EXPECT_FALSE(walk.Next());
    }
    // A budget of one brick: every band pages its brick in.
    auto* failing = new ProbePageFile(4 * 2 * 2, 32768);
    CVirtualImage small(IMAGE_GREY_8, CSize(128, 64, 64), 32768, failing);
    FillWithHashes(small, 5);
    CVirtualImage::CRunWalk walk(small, CPos(0, 0, 0), CPos(127, 63, 63), 0);
    ASSERT_TRUE(walk.Next());
    failing->failIn = true;
    EXPECT_TELV_THROW(walk.Next(), Io, "injected read error");
    EXPECT_EQ(small.Buffer().ListSizes().inUse, 0u);
    failing->failIn = false;
    EXPECT_FALSE(walk.Next());
}

TEST(VirtualImage, RunWalkRefusals) {
    CVirtualImage img(IMAGE_GREY_8, CSize(20, 10, 5), 1 << 20);
    telvtest::ExpectExceptionTable({
        {"start above end", [&] { CVirtualImage::CRunWalk w(img, CPos(5, 5, 3), CPos(6, 6, 2), 0, true); },
         {ExKind::BadParam, "The start point must be smaller than the end point!"}},
        {"start outside", [&] { CVirtualImage::CRunWalk w(img, CPos(0, -1, 0), CPos(3, 3, 3), 0); },
         {ExKind::BadParam, "The start point of a region must be within the image!"}},
        {"end outside", [&] { CVirtualImage::CRunWalk w(img, CPos(0, 0, 0), CPos(20, 3, 3), 0); },
         {ExKind::BadParam, "The end point of a region must be within the image!"}},
        {"channel that does not exist", [&] { CVirtualImage::CRunWalk w(img, CPos(0, 0, 0), CPos(1, 1, 1), 1); },
         {ExKind::BadParam, "Safety check of channel index failed!"}},
    });
    EXPECT_EQ(img.Buffer().ListSizes().inUse, 0u);
}

// Writers of disjoint slabs on several threads, each walking its own slab in
// place while the tiles are shared with the others.
TEST(VirtualImage, ConcurrentRunWalksOfDisjointSlabs) {
    CVirtualImage img(IMAGE_GREY_F, CSize(256, 40, 8 * 32), 48 * 131072);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                CVirtualImage::CRunWalk walk(img, CPos(0, 0, 32 * t), CPos(255, 39, 32 * t + 31), 0, true);
                while (walk.Next())
                    for (std::int64_t z = walk.Z0(); z < walk.Z1(); ++z)
                        for (std::int64_t y = walk.Y0(); y < walk.Y1(); ++y)
                            for (size_t i = 0; i < walk.Runs(); ++i) {
                                float* p = reinterpret_cast<float*>(walk.Run(i, y, z));
                                for (std::int64_t x = walk.RunBegin(i); x < walk.RunEnd(i); ++x)
                                    p[x - walk.RunBegin(i)] += static_cast<float>(x + y + z);
                            }
            }
        });
    for (auto& th : threads) th.join();
    std::vector<float> all(static_cast<size_t>(256 * 40 * 256));
    img.Export(CPos(0, 0, 0), CPos(255, 39, 255), 0, all.data());
    for (std::int64_t z = 0; z < 256; ++z)
        for (std::int64_t y = 0; y < 40; ++y)
            for (std::int64_t x = 0; x < 256; ++x)
                ASSERT_EQ(all[static_cast<size_t>(x + 256 * y + 256 * 40 * z)], 3.0f * static_cast<float>(x + y + z));
    EXPECT_EQ(img.Buffer().ListSizes().inUse, 0u);
}

TEST(VirtualImageFactory, ChoosesByByteSize) {
    CVirtualImageFactory f(1000, true);
    EXPECT_EQ(f.Threshold(), 1000u);
    EXPECT_TRUE(f.AllowsInMemory());
    std::unique_ptr<IImage> small(f.Create(IMAGE_GREY_8, CSize(10, 10, 10)));
    std::unique_ptr<IImage> large(f.Create(IMAGE_GREY_16, CSize(10, 10, 10)));
    auto* mem = dynamic_cast<CImage*>(small.get());
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(mem->Stride(), CSize(1, 10, 100));
    auto* paged = dynamic_cast<CVirtualImage*>(large.get());
    ASSERT_NE(paged, nullptr);
    EXPECT_EQ(paged->Type(), IMAGE_GREY_16);
    EXPECT_EQ(paged->Size(), CSize(10, 10, 10));
    EXPECT_EQ(paged->Buffer().Capacity(), 134217728);

    CVirtualImageFactory never(1u << 31, false);
    std::unique_ptr<IImage> tiny(never.Create(IMAGE_GREY_8, CSize(2, 2)));
    EXPECT_NE(dynamic_cast<CVirtualImage*>(tiny.get()), nullptr);
}
