// CVirtualBuffer: paged round trips larger than the tile budget, the eviction
// order, tiles shared by requests, loads skipped on request, paging errors
// that surface at the next request, caller errors and concurrent use.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "korlib2core/FileIo/CTmpPageFile.h"
#include "korlib2core/FileIo/CVirtualBuffer.h"
#include "korlib2core/System/CException.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using TELV::CTmpPageFile;
using TELV::CVirtualBuffer;
using telvtest::ExKind;
using Tile = CVirtualBuffer::CTile;

namespace {

using telvtest::EntriesIn;
using telvtest::ScopedTmpDir;

size_t DeletedPageFilesOpen(const std::string& dir) {
    size_t n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return 0;
    while (const dirent* e = readdir(d)) {
        char target[4096];
        const ssize_t len = readlink((std::string("/proc/self/fd/") + e->d_name).c_str(), target, sizeof target - 1);
        if (len <= 0) continue;
        target[len] = 0;
        if (std::string(target).rfind(dir + "/vb", 0) == 0) ++n;
    }
    closedir(d);
    return n;
}

// A page file over a temporary page file that counts calls and fails on demand.
class TestPageFile : public TELV::IPageFile {
public:
    TestPageFile(std::uint32_t pages, std::uint32_t size) : m_inner(pages, size) {}
    std::uint32_t PageSize() const override { return m_inner.PageSize(); }
    std::uint32_t NumberOfPages() const override { return m_inner.NumberOfPages(); }
    void PageIn(unsigned char* destination, size_t page) override {
        ++pageIns;
        if (static_cast<std::int64_t>(page) == failInPage.load())
            throw TELV::CExIo(TELV_EXLOC0("TestPageFile::PageIn"), "injected read error");
        m_inner.PageIn(destination, page);
    }
    void PageOut(unsigned char* source, size_t page) override {
        ++pageOuts;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            outPages.push_back(page);
        }
        if (outDelayMs.load() > 0) {
            writing = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(outDelayMs.load()));
            writing = false;
        }
        if (static_cast<std::int64_t>(page) == failOutPage.load()) {
            if (failOnce.exchange(false) || failAlways.load())
                throw TELV::CExIo(TELV_EXLOC0("TestPageFile::PageOut"), "injected write error");
        }
        m_inner.PageOut(source, page);
    }
    std::vector<size_t> OutPages() {
        std::lock_guard<std::mutex> g(m_mutex);
        return outPages;
    }

    std::atomic<int> pageIns{0};
    std::atomic<int> pageOuts{0};
    std::atomic<std::int64_t> failInPage{-1};
    std::atomic<std::int64_t> failOutPage{-1};
    std::atomic<bool> failOnce{false};
    std::atomic<bool> failAlways{false};
    std::atomic<int> outDelayMs{0};
    std::atomic<bool> writing{false};

private:
    CTmpPageFile m_inner;
    std::mutex m_mutex;
    std::vector<size_t> outPages;
};

bool WaitUntil(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void Fill(Tile* tile, size_t n, std::uint32_t stamp) {
    unsigned char* p = tile->Ptr();
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>((i * 7 + stamp * 13 + (stamp >> 8)) & 0xFF);
}

bool Holds(const Tile* tile, size_t n, std::uint32_t stamp) {
    const unsigned char* p = tile->Ptr();
    for (size_t i = 0; i < n; ++i)
        if (p[i] != static_cast<unsigned char>((i * 7 + stamp * 13 + (stamp >> 8)) & 0xFF)) return false;
    return true;
}

bool AllZero(const Tile* tile, size_t n) {
    return std::all_of(tile->Ptr(), tile->Ptr() + n, [](unsigned char c) { return c == 0; });
}

}  // namespace

TEST(VirtualBuffer, SizesAndFirstRequests) {
    ScopedTmpDir tmp;
    CTmpPageFile pf(16, 4096);
    CVirtualBuffer vb(&pf, 4 * 4096 + 100);
    EXPECT_EQ(vb.PageSize(), 4096);
    EXPECT_EQ(vb.NumberOfPages(), 16);
    EXPECT_EQ(vb.Capacity(), 4 * 4096 + 100);
    EXPECT_EQ(vb.NumberOfTiles(), 4u);

    // The first requests get the tiles in memory order (a page and a cache
    // line apart, so that the same row of neighbouring tiles falls into
    // different cache sets); pages never written read as zeros.
    std::vector<Tile*> tiles;
    for (std::uint32_t p = 0; p < 4; ++p) {
        Tile* t = vb.Request(p + 5, true);
        EXPECT_TRUE(AllZero(t, 4096));
        EXPECT_EQ(t->AssignedPage(), p + 5);
        EXPECT_EQ(t->Users(), 1u);
        EXPECT_FALSE(t->IsDirty());
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(t->Ptr()) % 64, 0u);
        if (!tiles.empty()) {
            EXPECT_EQ(t->Ptr(), tiles.back()->Ptr() + 4096 + 64);
        }
        tiles.push_back(t);
    }
    const auto sizes = vb.ListSizes();
    EXPECT_EQ(sizes.inUse, 4u);
    EXPECT_EQ(sizes.free, 0u);
    for (Tile* t : tiles) vb.Release(t);
}

// A volume four times the tile budget is written page by page, rewritten in
// random order and read back; the bytes are identical and no page file is left.
TEST(VirtualBuffer, PagedRoundTripLargerThanTheBudget) {
    ScopedTmpDir tmp;
    const std::uint32_t pages = 512, size = 8192;
    std::vector<std::uint32_t> stamp(pages);
    {
        CTmpPageFile pf(pages, size);
        CVirtualBuffer vb(&pf, 128 * size);
        ASSERT_EQ(vb.NumberOfTiles(), 128u);

        for (std::uint32_t p = 0; p < pages; ++p) {
            Tile* t = vb.Request(p, false);  // the whole page is written
            Fill(t, size, p);
            stamp[p] = p;
            t->MarkDirty();
            vb.Release(t);
        }
        std::vector<std::uint32_t> order(pages);
        for (std::uint32_t p = 0; p < pages; ++p) order[p] = p;
        std::mt19937 gen(42);
        for (int round = 0; round < 3; ++round) {
            std::shuffle(order.begin(), order.end(), gen);
            for (std::uint32_t p : order) {
                Tile* t = vb.Request(p, true);
                ASSERT_TRUE(Holds(t, size, stamp[p])) << "page " << p << " round " << round;
                if ((p + static_cast<std::uint32_t>(round)) % 3 == 0) {
                    stamp[p] = p + 1000u * static_cast<std::uint32_t>(round + 1);
                    Fill(t, size, stamp[p]);
                    t->MarkDirty();
                }
                vb.Release(t);
            }
        }
        for (std::uint32_t p = 0; p < pages; ++p) {
            Tile* t = vb.Request(p, true);
            EXPECT_TRUE(Holds(t, size, stamp[p])) << "page " << p;
            vb.Release(t);
        }
        EXPECT_EQ(EntriesIn(tmp.Path()), 0u);
        EXPECT_EQ(DeletedPageFilesOpen(tmp.Path()), 1u);
    }
    EXPECT_EQ(EntriesIn(tmp.Path()), 0u);
    EXPECT_EQ(DeletedPageFilesOpen(tmp.Path()), 0u);
}

// With 4 tiles, pages 0 to 3 stay resident after their release; page 4 takes
// the tile of page 0, the one released longest ago, not that of page 3.
TEST(VirtualBuffer, EvictsTheTileReleasedLongestAgo) {
    ScopedTmpDir tmp;
    TestPageFile pf(8, 1024);
    CVirtualBuffer vb(&pf, 4 * 1024);
    std::vector<unsigned char*> memory;
    for (std::uint32_t p = 0; p < 4; ++p) {
        Tile* t = vb.Request(p, true);
        memory.push_back(t->Ptr());
        vb.Release(t);
    }
    // The daemon gives up exactly one clean tile ahead of need.
    ASSERT_TRUE(WaitUntil([&] { return vb.ListSizes().free == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto sizes = vb.ListSizes();
    EXPECT_EQ(sizes.free, 1u);
    EXPECT_EQ(sizes.released, 3u);
    EXPECT_EQ(pf.pageIns.load(), 4);

    // All four are still resident: requesting them reads nothing.
    for (std::uint32_t p : {3u, 2u, 1u}) {
        Tile* t = vb.Request(p, true);
        EXPECT_EQ(t->Ptr(), memory[p]);
        vb.Release(t);
    }
    EXPECT_EQ(pf.pageIns.load(), 4);

    Tile* t4 = vb.Request(4, true);
    EXPECT_EQ(t4->Ptr(), memory[0]);
    EXPECT_EQ(pf.pageIns.load(), 5);
    vb.Release(t4);
    Tile* t0 = vb.Request(0, true);  // page 0 is gone and comes back from the page file
    EXPECT_EQ(pf.pageIns.load(), 6);
    EXPECT_NE(t0->Ptr(), memory[0]);
    vb.Release(t0);
}

// A buffer of many tiles gives up some of them ahead of need (at most a
// sixteenth), still in the order of their release, and every page given up
// stays resident until its tile is reused.
TEST(VirtualBuffer, LookAheadKeepsTheReleaseOrder) {
    ScopedTmpDir tmp;
    const std::uint32_t tiles = 64, lookAhead = 4;
    TestPageFile pf(256, 512);
    CVirtualBuffer vb(&pf, tiles * 512);
    std::vector<unsigned char*> memory;
    for (std::uint32_t p = 0; p < tiles; ++p) {
        Tile* t = vb.Request(p, true);
        memory.push_back(t->Ptr());
        Fill(t, 512, p);
        t->MarkDirty();
        vb.Release(t);
    }
    ASSERT_TRUE(WaitUntil([&] {
        const auto s = vb.ListSizes();
        return s.dirty == 0 && s.laundering == 0 && s.free > 0;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto sizes = vb.ListSizes();
    const size_t given = sizes.free;
    EXPECT_GE(given, 1u);
    EXPECT_LE(given, lookAhead);
    EXPECT_EQ(sizes.released, tiles - given);
    // Those released first are written, each once: the ones given up, and
    // the laundry writes behind at most a quarter of the tiles more.
    auto written = pf.OutPages();
    std::sort(written.begin(), written.end());
    EXPECT_GE(written.size(), given);
    EXPECT_LE(written.size(), given + tiles / 4);
    std::vector<size_t> first(written.size());
    for (size_t i = 0; i < first.size(); ++i) first[i] = i;
    EXPECT_EQ(written, first);

    // Nothing is read back for a page given up but not yet reused.
    const int pageIns = pf.pageIns.load();
    Tile* again = vb.Request(0, true);
    EXPECT_EQ(again->Ptr(), memory[0]);
    EXPECT_TRUE(Holds(again, 512, 0));
    vb.Release(again);
    EXPECT_EQ(pf.pageIns.load(), pageIns);

    // New pages take the tiles in the order of their release: 1, 2, 3, ...
    // (page 0 was released again and is now the most recent).
    for (std::uint32_t i = 0; i < 8; ++i) {
        Tile* t = vb.Request(200 + i, true);
        EXPECT_EQ(t->Ptr(), memory[1 + i]) << "request " << i;
        vb.Release(t);
    }
    // Pages whose tiles were reused come back with their bytes from the page file.
    for (std::uint32_t p : {1u, 2u, 8u}) {
        Tile* t = vb.Request(p, true);
        EXPECT_TRUE(Holds(t, 512, p)) << "page " << p;
        vb.Release(t);
    }
    Tile* zero = vb.Request(0, true);
    EXPECT_EQ(zero->Ptr(), memory[0]);  // still resident
    vb.Release(zero);
}

// Once tiles are being given up, the laundry also writes the dirty tiles
// released longest ago (a quarter of the tiles) without giving them up: they
// stay resident and clean, and giving them up later writes nothing again.
TEST(VirtualBuffer, WritesBehindTheTilesReleasedLongestAgo) {
    ScopedTmpDir tmp;
    TestPageFile pf(256, 512);
    CVirtualBuffer vb(&pf, 32 * 512);  // look-ahead 2, write-behind window 8
    std::vector<unsigned char*> memory;
    for (std::uint32_t p = 0; p < 32; ++p) {
        Tile* t = vb.Request(p, false);
        Fill(t, 512, p);
        t->MarkDirty();
        memory.push_back(t->Ptr());
        vb.Release(t);
    }
    // The pages of the tiles given up (one or two, the look-ahead) are
    // written, and the next eight are written behind.
    ASSERT_TRUE(WaitUntil([&] {
        const auto s = vb.ListSizes();
        return s.laundering == 0 && s.dirty == 0 && pf.OutPages().size() == s.free + 8;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto sizes = vb.ListSizes();
    EXPECT_GE(sizes.free, 1u);
    EXPECT_LE(sizes.free, 2u);
    EXPECT_EQ(sizes.released, 32u - sizes.free);
    std::vector<size_t> written = pf.OutPages();
    std::sort(written.begin(), written.end());
    std::vector<size_t> first(sizes.free + 8);
    for (size_t i = 0; i < first.size(); ++i) first[i] = i;
    EXPECT_EQ(written, first);

    // Still resident, clean, with their bytes: nothing is read.
    const int pageIns = pf.pageIns.load();
    for (size_t p : {sizes.free, sizes.free + 7}) {
        Tile* t = vb.Request(static_cast<std::uint32_t>(p), true);
        EXPECT_EQ(t->Ptr(), memory[p]);
        EXPECT_FALSE(t->IsDirty());
        EXPECT_TRUE(Holds(t, 512, static_cast<std::uint32_t>(p)));
        vb.Release(t);
    }
    EXPECT_EQ(pf.pageIns.load(), pageIns);

    // Pages written behind are not written again when their tiles are
    // reused for new pages.
    for (std::uint32_t i = 0; i < 12; ++i) {
        Tile* t = vb.Request(100 + i, true);
        vb.Release(t);
    }
    written = pf.OutPages();
    std::sort(written.begin(), written.end());
    EXPECT_TRUE(std::adjacent_find(written.begin(), written.end()) == written.end()) << "a page written twice";
    for (std::uint32_t p = 0; p < 32; ++p) {
        Tile* t = vb.Request(p, true);
        EXPECT_TRUE(Holds(t, 512, p)) << "page " << p;
        vb.Release(t);
    }
}

// A buffer of 32 tiles (look-ahead 2, write-behind window 8) whose pages 0
// to 31 were written and released: the tiles given up (`given`, one or two)
// and the next eight are written, the rest of the released tiles are dirty.
class WriteBehindWindow : public ::testing::Test {
protected:
    void SetUp() override {
        for (std::uint32_t p = 0; p < 32; ++p) Rewrite(p, p);
        ASSERT_TRUE(WaitUntil([&] {
            const auto s = vb.ListSizes();
            return s.laundering == 0 && s.dirty == 0 && pf.OutPages().size() == s.free + 8;
        }));
        given = vb.ListSizes().free;
    }
    // Requests the page, fills it with the stamp's bytes and releases it dirty.
    void Rewrite(size_t page, std::uint32_t stamp) {
        Tile* t = vb.Request(static_cast<std::uint32_t>(page), false);
        Fill(t, 512, stamp);
        t->MarkDirty();
        vb.Release(t);
    }
    // Pages 0 to last were written, each once.
    bool WrittenUpTo(size_t last) {
        std::vector<size_t> written = pf.OutPages();
        std::sort(written.begin(), written.end());
        std::vector<size_t> expected(last + 1);
        for (size_t i = 0; i <= last; ++i) expected[i] = i;
        return written == expected;
    }
    // Pushes every page out and checks that each reads back with its stamp.
    void EvictAndCheck(const std::function<std::uint32_t(std::uint32_t)>& stampOf) {
        for (std::uint32_t i = 0; i < 40; ++i) vb.Release(vb.Request(100 + i, false));
        for (std::uint32_t p = 0; p < 32; ++p) {
            Tile* t = vb.Request(p, true);
            EXPECT_TRUE(Holds(t, 512, stampOf(p))) << "page " << p;
            vb.Release(t);
        }
    }

    ScopedTmpDir tmp;
    TestPageFile pf{256, 512};
    CVirtualBuffer vb{&pf, 32 * 512};
    size_t given = 0;
};

// The write-behind window is the oldest quarter of the released tiles as
// they are now: a tile taken back from inside it lets the window reach one
// tile further, a tile taken back from beyond it changes nothing.
TEST_F(WriteBehindWindow, FollowsTilesTakenBack) {
    // Beyond the window: nothing more is written.
    Rewrite(24, 1024);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(WrittenUpTo(given + 7));

    // From inside it: the next tile is written behind, and only that one.
    Rewrite(given + 2, 1025);
    ASSERT_TRUE(WaitUntil([&] { return pf.OutPages().size() == given + 9; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(WrittenUpTo(given + 8));

    // Every page still reads back with its last bytes, also after eviction.
    EvictAndCheck([&](std::uint32_t p) -> std::uint32_t { return p == 24 ? 1024 : p == given + 2 ? 1025 : p; });
}

// The clean tiles at the back of the window are passed once and then
// remembered; taking back the most recent, the oldest or a middle one of
// them (and changing it) still lets the window reach exactly one tile
// further, and the page taken back is not written again while it is beyond
// the window.
TEST_F(WriteBehindWindow, FollowsCleanTilesTakenBackFromEitherEnd) {
    // The clean tiles of the window run from page `given` (the oldest) to
    // page given + 7 (the most recent).
    size_t expected = given + 8;
    for (size_t page : {given + 7, given, given + 3}) {
        Tile* t = vb.Request(static_cast<std::uint32_t>(page), true);
        EXPECT_FALSE(t->IsDirty()) << "page " << page;
        EXPECT_TRUE(Holds(t, 512, static_cast<std::uint32_t>(page))) << "page " << page;
        Fill(t, 512, static_cast<std::uint32_t>(page) + 2000);
        t->MarkDirty();
        vb.Release(t);
        ++expected;
        ASSERT_TRUE(WaitUntil([&] { return pf.OutPages().size() == expected; })) << "page " << page;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(WrittenUpTo(given + 10));
    EvictAndCheck([&](std::uint32_t p) -> std::uint32_t {
        return p == given || p == given + 3 || p == given + 7 ? p + 2000 : p;
    });
}

TEST(VirtualBuffer, ARequestedPageSharesItsTile) {
    ScopedTmpDir tmp;
    CTmpPageFile pf(8, 512);
    CVirtualBuffer vb(&pf, 2 * 512);
    Tile* a = vb.Request(3, true);
    Tile* b = vb.Request(3, true);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(*a == *b);
    EXPECT_EQ(a->Users(), 2u);
    vb.Release(a);
    EXPECT_EQ(b->Users(), 1u);
    EXPECT_EQ(vb.ListSizes().inUse, 1u);
    vb.Release(b);
    const auto sizes = vb.ListSizes();
    EXPECT_EQ(sizes.inUse, 0u);
    EXPECT_EQ(sizes.released + sizes.free, 2u);
}

// Without load the tile keeps the bytes of its previous page, and the page
// file is not read; the previous page itself went to the page file first.
TEST(VirtualBuffer, RequestWithoutLoadSkipsThePageIn) {
    ScopedTmpDir tmp;
    TestPageFile pf(4, 256);
    CVirtualBuffer vb(&pf, 256);
    Tile* t = vb.Request(0, true);
    EXPECT_EQ(pf.pageIns.load(), 1);
    Fill(t, 256, 77);
    t->MarkDirty();
    vb.Release(t);

    Tile* u = vb.Request(1, false);
    EXPECT_EQ(pf.pageIns.load(), 1);
    EXPECT_TRUE(Holds(u, 256, 77));
    EXPECT_FALSE(u->IsDirty());
    EXPECT_EQ(pf.OutPages(), std::vector<size_t>{0});
    vb.Release(u);

    Tile* back = vb.Request(0, true);
    EXPECT_TRUE(Holds(back, 256, 77));
    vb.Release(back);
}

// A page whose tile is being written is not handed out under the write: the
// request waits for it and gets the tile back clean, with its bytes.
TEST(VirtualBuffer, RequestOfAPageBeingWrittenWaitsForTheWrite) {
    ScopedTmpDir tmp;
    TestPageFile pf(4, 4096);
    CVirtualBuffer vb(&pf, 2 * 4096);
    Tile* a = vb.Request(0, true);
    Fill(a, 4096, 31);
    a->MarkDirty();
    vb.Release(a);
    pf.outDelayMs = 200;
    Tile* b = vb.Request(1, true);  // the last free tile: page 0 is given up and written
    vb.Release(b);
    ASSERT_TRUE(WaitUntil([&] { return pf.writing.load(); }));
    const auto start = std::chrono::steady_clock::now();
    Tile* again = vb.Request(0, true);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_EQ(again, a);
    EXPECT_FALSE(again->IsDirty());
    EXPECT_TRUE(Holds(again, 4096, 31));
    vb.Release(again);
    pf.outDelayMs = 0;
    EXPECT_EQ(pf.OutPages(), std::vector<size_t>{0});
}

TEST(VirtualBuffer, DestroyingDoesNotWriteReleasedDirtyTiles) {
    ScopedTmpDir tmp;
    TestPageFile pf(8, 512);
    {
        CVirtualBuffer vb(&pf, 4 * 512);
        for (std::uint32_t p = 0; p < 3; ++p) {
            Tile* t = vb.Request(p, true);
            Fill(t, 512, p);
            t->MarkDirty();
            vb.Release(t);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a free tile remains: nothing to evict
    }
    EXPECT_EQ(pf.pageOuts.load(), 0);
}

// A page that cannot be written stays in memory, and the failure is raised by
// the next request, here one that waits for a free tile.
TEST(VirtualBuffer, WriteErrorSurfacesAtTheNextRequest) {
    ScopedTmpDir tmp;
    TestPageFile pf(4, 256);
    CVirtualBuffer vb(&pf, 256);
    pf.failOutPage = 0;
    pf.failOnce = true;

    Tile* t = vb.Request(0, true);
    Fill(t, 256, 5);
    t->MarkDirty();
    vb.Release(t);
    EXPECT_TRUE(telvtest::Raises([&] { vb.Request(1, true); },
                                 {ExKind::Io, "Page 0 of the virtual buffer could not be written to its page file!\n"
                                              "injected write error",
                                  "TELV::CVirtualBuffer::Request"}));
    // The error was raised once; the page is written again and nothing is lost.
    Tile* u = vb.Request(1, true);
    EXPECT_TRUE(AllZero(u, 256));
    vb.Release(u);
    Tile* back = vb.Request(0, true);
    EXPECT_TRUE(Holds(back, 256, 5));
    vb.Release(back);
    const std::vector<size_t> written = pf.OutPages();
    EXPECT_GE(std::count(written.begin(), written.end(), 0u), 2);
}

// While the page file keeps failing, every request raises instead of waiting
// forever; once it works again the data that could not be written is intact.
TEST(VirtualBuffer, PersistentWriteErrorsKeepTheData) {
    ScopedTmpDir tmp;
    TestPageFile pf(4, 256);
    CVirtualBuffer vb(&pf, 256);
    pf.failOutPage = 2;
    pf.failAlways = true;

    Tile* t = vb.Request(2, true);
    Fill(t, 256, 9);
    t->MarkDirty();
    vb.Release(t);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(telvtest::Raises([&] { vb.Request(3, true); },
                                     {ExKind::Io, "Page 2 of the virtual buffer could not be written to its page file!\n"
                                                  "injected write error"}))
            << "attempt " << i;
    // The dirty page is still resident: asking for it gives the written bytes.
    Tile* same = nullptr;
    for (int i = 0; i < 5 && !same; ++i) {
        try {
            same = vb.Request(2, true);
        } catch (const TELV::CExIo&) {
        }
    }
    ASSERT_NE(same, nullptr);
    EXPECT_TRUE(Holds(same, 256, 9));
    vb.Release(same);

    pf.failAlways = false;
    Tile* other = nullptr;
    for (int i = 0; i < 5 && !other; ++i) {
        try {
            other = vb.Request(3, true);
        } catch (const TELV::CExIo&) {  // an error recorded before the repair
        }
    }
    ASSERT_NE(other, nullptr);
    vb.Release(other);
    Tile* back = vb.Request(2, true);
    EXPECT_TRUE(Holds(back, 256, 9));
    vb.Release(back);
}

TEST(VirtualBuffer, ReadErrorRaisesFromTheRequest) {
    ScopedTmpDir tmp;
    TestPageFile pf(8, 128);
    CVirtualBuffer vb(&pf, 2 * 128);
    pf.failInPage = 5;
    EXPECT_TELV_THROW(vb.Request(5, true), Io, "injected read error");
    // The buffer stays usable and consistent.
    Tile* a = vb.Request(6, true);
    Tile* b = vb.Request(7, true);
    EXPECT_NE(a, b);
    vb.Release(a);
    vb.Release(b);
    pf.failInPage = -1;
    Tile* c = vb.Request(5, true);
    EXPECT_TRUE(AllZero(c, 128));
    EXPECT_EQ(c->AssignedPage(), 5u);
    vb.Release(c);
    const auto sizes = vb.ListSizes();
    EXPECT_EQ(sizes.inUse + sizes.released + sizes.dirty + sizes.laundering + sizes.free, 2u);
}

TEST(VirtualBuffer, CallerErrors) {
    ScopedTmpDir tmp;
    CTmpPageFile pf(4, 128);
    CTmpPageFile other(4, 128);
    CVirtualBuffer vb(&pf, 256);
    CVirtualBuffer vb2(&other, 256);
    Tile* foreign = vb2.Request(0, true);
    telvtest::ExpectExceptionTable({
        {"index beyond the pages", [&] { vb.Request(4, true); },
         {ExKind::BadParam, "Page 4 is out of range (the buffer holds 4 pages)!"}},
        {"release of null", [&] { vb.Release(nullptr); },
         {ExKind::BadParam, "The tile does not belong to this buffer!"}},
        {"release of another buffer's tile", [&] { vb.Release(foreign); },
         {ExKind::BadParam, "The tile does not belong to this buffer!"}},
        {"one release too many", [&] { Tile* t = vb.Request(1, true); vb.Release(t); vb.Release(t); },
         {ExKind::BadParam, "The tile has no users to release!"}},
        {"no page file", [] { CVirtualBuffer b(nullptr, 1024); }, {ExKind::BadParam, "No page file given!"}},
        {"budget below one page", [&] { CVirtualBuffer b(&pf, 127); },
         {ExKind::BadParam, "The capacity (127 bytes) must hold at least one page of 128 bytes!"}},
    });
    vb2.Release(foreign);
}

// Four threads request, check, rewrite and release pages (their own and
// one shared page): with a small buffer, and with one large enough to write
// behind. Every page reads back as last written, and once the paging
// threads are idle every tile is in exactly one list.
TEST(VirtualBuffer, ConcurrentRequests) {
    for (const std::uint32_t tiles : {10u, 32u}) {
        SCOPED_TRACE("tiles " + std::to_string(tiles));
        ScopedTmpDir tmp;
        const std::uint32_t pages = 96, size = 1024, threads = 4;
        CTmpPageFile pf(pages, size);
        CVirtualBuffer vb(&pf, tiles * size);
        {
            Tile* shared = vb.Request(0, false);
            Fill(shared, size, 4242);
            shared->MarkDirty();
            vb.Release(shared);
        }
        std::vector<int> errors(threads, 0);
        std::vector<std::thread> workers;
        for (std::uint32_t w = 0; w < threads; ++w) {
            workers.emplace_back([&, w] {
                std::vector<std::uint32_t> stamp(pages, 0);
                std::mt19937 gen(w);
                for (int i = 0; i < 1500; ++i) {
                    if (i % 10 == 0) {
                        Tile* s = vb.Request(0, true);
                        if (!Holds(s, size, 4242)) ++errors[w];
                        vb.Release(s);
                        continue;
                    }
                    // Pages 1..95, those of this worker only.
                    const std::uint32_t p = 1 + w + threads * static_cast<std::uint32_t>(gen() % ((pages - 1) / threads));
                    Tile* t = vb.Request(p, true);
                    if (stamp[p] == 0 ? !AllZero(t, size) : !Holds(t, size, stamp[p])) ++errors[w];
                    if (gen() % 2) {
                        stamp[p] = static_cast<std::uint32_t>(i + 1);
                        Fill(t, size, stamp[p]);
                        t->MarkDirty();
                    }
                    vb.Release(t);
                }
            });
        }
        for (auto& th : workers) th.join();
        EXPECT_EQ(errors, std::vector<int>(threads, 0));
        EXPECT_TRUE(WaitUntil([&] {
            const auto s = vb.ListSizes();
            return s.dirty == 0 && s.laundering == 0 && s.inUse == 0 &&
                   s.released + s.free == vb.NumberOfTiles();
        }));
    }
}
