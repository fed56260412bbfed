// TIFF stacks laid out as python's TIFF writers lay them out (every page's
// pixels first, then the directories one after the other at the end of the
// file) that lose the end of the file, before or while they load: a cut
// anywhere in the directories, a link between two of them included, is
// refused naming the page that cannot be read, never a shorter stack; a cut
// made while the stack loads the same.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "../FormatTestUtil.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "korlib2image/ImageIO/TiffPages.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

namespace tiffstackcut {

using namespace TELV;
using telvtest::TempDir;

namespace {

constexpr int c_pages = 64;
constexpr std::size_t c_entries = 9, c_directoryBytes = 2 + 12 * c_entries + 4;

std::string Le(std::uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}

// A stack of `c_pages` pages of edge x edge 8-bit samples (a strip a page)
// with the directories after all pixels; `photometric` 1 pages are read
// straight into the image, 0 through the image library's pages.
struct StStack {
    std::string bytes;
    std::size_t directories = 0;  // where the first directory begins
    std::size_t Directory(int page) const { return directories + static_cast<std::size_t>(page) * c_directoryBytes; }
    std::size_t Link(int page) const { return Directory(page) + 2 + 12 * c_entries; }
};

StStack DirectoriesLast(std::uint32_t edge, std::uint16_t photometric) {
    StStack s;
    const std::size_t page = static_cast<std::size_t>(edge) * edge;
    s.directories = 8 + page * c_pages;
    s.bytes = "II*" + std::string(1, '\0') + Le(static_cast<std::uint32_t>(s.directories), 4);
    for (std::size_t i = 0; i < page * c_pages; ++i)
        s.bytes.push_back(static_cast<char>((i * 2654435761u) >> 11));
    auto entry = [](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        return Le(tag, 2) + Le(type, 2) + Le(1, 4) + Le(value, type == 3 ? 2 : 4) + (type == 3 ? Le(0, 2) : "");
    };
    for (int p = 0; p < c_pages; ++p) {
        s.bytes += Le(c_entries, 2) + entry(256, 4, edge) + entry(257, 4, edge) + entry(258, 3, 8) + entry(259, 3, 1) +
                   entry(262, 3, photometric) + entry(273, 4, static_cast<std::uint32_t>(8 + page * p)) +
                   entry(277, 3, 1) + entry(278, 4, edge) + entry(279, 4, static_cast<std::uint32_t>(page));
        s.bytes += Le(p + 1 < c_pages ? static_cast<std::uint32_t>(s.Directory(p + 1)) : 0, 4);
    }
    EXPECT_EQ(s.bytes.size(), s.Directory(c_pages));
    return s;
}

const struct {
    const char* name;
    std::uint16_t photometric;
} c_kinds[] = {{"min-is-black (read straight in)", 1}, {"min-is-white (the image library's pages)", 0}};

}  // namespace

// Every cut in the last eight directories, through the FreeImage loader and
// the 3-D TIFF loader: refused, or (a cut that takes nothing any page reads)
// the whole stack. A cut inside the link of page k to page k + 1 leaves page
// k whole, which libtiff takes for the last page: refused as damage at page
// k + 1, as the same cut one byte further on.
TEST(TiffStackCut, ACutAnywhereInTheDirectoriesNeverLoadsAShorterStack) {
    TempDir dir;
    const std::string path = dir.File("stack.tif");
    for (const auto& kind : c_kinds) {
        SCOPED_TRACE(kind.name);
        const StStack stack = DirectoriesLast(8, kind.photometric);
        telvtest::WriteFile(path, stack.bytes);
        const std::unique_ptr<CImage> whole(CImageIo2::Load(path.c_str(), StImgLoadCfg()));
        ASSERT_EQ(whole->Size(), CSize(8, 8, c_pages));
        int refused = 0, links = 0;
        for (std::size_t end = stack.Directory(c_pages - 8); end < stack.bytes.size(); ++end) {
            telvtest::WriteFile(path, stack.bytes.substr(0, end));
            int linkOf = -1;  // the page whose link the cut is in
            for (int p = 0; p < c_pages; ++p)
                if (end >= stack.Link(p) && end < stack.Link(p) + 4) linkOf = p;
            const std::string damaged =
                "The TIFF file '" + path + "' is damaged: page " + std::to_string(linkOf + 2) + " cannot be read!";
            for (const bool tif : {false, true}) {
                SCOPED_TRACE("cut at " + std::to_string(end) + (tif ? ", CImageIO::LoadTif" : ", CImageIo2::Load"));
                std::unique_ptr<CImage> img;
                const telvtest::ThrownEx e = telvtest::Capture([&] {
                    img.reset(tif ? CImageIO::LoadTif(path.c_str()) : CImageIo2::Load(path.c_str(), StImgLoadCfg()));
                });
                if (img != nullptr) {
                    EXPECT_EQ(img->Size(), CSize(8, 8, c_pages));
                    if (!tif) {
                        EXPECT_EQ(formattest::CountDifferences(*img, *whole), 0);
                    }
                    continue;
                }
                ++refused;
                EXPECT_TRUE(e.family) << e.what;
                if (linkOf >= 0) {
                    ++links;
                    EXPECT_EQ(e.what, damaged);
                }
            }
        }
        // (Every cut takes a directory's byte that the page needs.)
        EXPECT_EQ(refused, static_cast<int>(2 * 8 * c_directoryBytes));
        EXPECT_EQ(links, 2 * 8 * 4);
    }
}

namespace {

// Where the seam cuts the file: at which moment of the load, to how many bytes.
struct StCutAt {
    Impl::EnTiffMoment moment = Impl::EnTiffMoment::AfterWalk;
    std::int64_t page = 0;
    std::size_t size = 0;
    int cuts = 0;
};
StCutAt g_cutAt;

void CutAtTheMoment(const char* name, Impl::EnTiffMoment moment, std::int64_t page) {
    if (moment != g_cutAt.moment || page != g_cutAt.page) return;
    ++g_cutAt.cuts;
    EXPECT_EQ(::truncate(name, static_cast<off_t>(g_cutAt.size)), 0);
}

struct StCutSeam {
    StCutSeam() { Impl::SetTiffChangeSeam(&CutAtTheMoment); }
    ~StCutSeam() { Impl::SetTiffChangeSeam(nullptr); }
};

}  // namespace

// The stack cut inside the link of its last page (the last bytes of the
// file) at each moment of its load, through both loaders: always refused;
// by the FreeImage loader after its first walk naming the link, which a
// walk that took the unreadable link for the end of the chain would have
// passed as a whole stack of as many pages.
TEST(TiffStackCut, ACutInsideTheLastLinkWhileItLoadsIsRefused) {
    using Impl::EnTiffMoment;
    TempDir dir;
    const std::string path = dir.File("stack.tif");
    const StCutSeam seam;
    const struct {
        EnTiffMoment moment;
        std::int64_t page;
    } moments[] = {{EnTiffMoment::AfterWalk, 0}, {EnTiffMoment::BeforePage, 1}, {EnTiffMoment::BeforePage, 63},
                   {EnTiffMoment::AfterLastPage, 0}};
    const std::string refusal = "Could not load image: '" + path + "'. Possible data corruption. (the file changed "
                                "while it was read: ";
    for (const auto& kind : c_kinds) {
        SCOPED_TRACE(kind.name);
        const StStack stack = DirectoriesLast(8, kind.photometric);
        ASSERT_EQ(stack.Link(c_pages - 1) + 4, stack.bytes.size());
        for (const std::size_t inside : {1, 2, 3})
            for (const auto& m : moments)
                for (const bool tif : {false, true}) {
                    const std::size_t size = stack.Link(c_pages - 1) + inside;
                    SCOPED_TRACE("cut to " + std::to_string(size) + " at moment " +
                                 std::to_string(static_cast<int>(m.moment)) + ", page " + std::to_string(m.page) +
                                 (tif ? ", CImageIO::LoadTif" : ", CImageIo2::Load"));
                    telvtest::WriteFile(path, stack.bytes);
                    g_cutAt = StCutAt{m.moment, m.page, size, 0};
                    std::unique_ptr<CImage> img;
                    const telvtest::ThrownEx e = telvtest::Capture([&] {
                        img.reset(tif ? CImageIO::LoadTif(path.c_str()) : CImageIo2::Load(path.c_str(), StImgLoadCfg()));
                    });
                    EXPECT_EQ(g_cutAt.cuts, 1);
                    EXPECT_EQ(img, nullptr);
                    EXPECT_EQ(e.kind, telvtest::ExKind::Io) << e.what;
                    EXPECT_EQ(e.what.rfind(refusal, 0), 0u) << e.what;
                    if (!tif && m.moment == EnTiffMoment::AfterWalk) {
                        EXPECT_EQ(e.what, refusal + "page 65 of 64 cannot be read now (the link to page 65 is not in "
                                                    "the file))");
                    }
                }
    }
}

// The stack loaded 200 times while another thread cuts up to 4 KiB off its
// end, from the moment the load starts to 2 ms into it: every load is
// refused or gives the whole stack.
TEST(TiffStackCut, AStackCutWhileItLoadsNeverComesInShort) {
    TempDir dir;
    const std::string path = dir.File("stack.tif");
    for (const auto& kind : c_kinds) {
        SCOPED_TRACE(kind.name);
        const StStack stack = DirectoriesLast(128, kind.photometric);
        telvtest::WriteFile(path, stack.bytes);
        const std::unique_ptr<CImage> whole(CImageIo2::Load(path.c_str(), StImgLoadCfg()));
        ASSERT_EQ(whole->Size(), CSize(128, 128, c_pages));
        int loaded = 0, refused = 0;
        for (std::uint32_t k = 0; k < 200; ++k) {
            telvtest::WriteFile(path, stack.bytes);
            const std::size_t cut = 1 + (k * 2654435761u >> 7) % 4095;
            const auto delay = std::chrono::microseconds((k * 7919) % 2000);
            std::thread cutter([&] {
                std::this_thread::sleep_for(delay);
                EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(stack.bytes.size() - cut)), 0);
            });
            std::unique_ptr<CImage> img;
            const telvtest::ThrownEx e =
                telvtest::Capture([&] { img.reset(CImageIo2::Load(path.c_str(), StImgLoadCfg())); });
            cutter.join();
            if (img == nullptr) {
                ++refused;
                EXPECT_TRUE(e.family) << e.what;
                continue;
            }
            ++loaded;
            EXPECT_EQ(img->Size(), CSize(128, 128, c_pages)) << "cut " << cut << " after " << delay.count() << " us";
            EXPECT_EQ(formattest::CountDifferences(*img, *whole), 0);
        }
        EXPECT_EQ(loaded + refused, 200);
    }
}

}  // namespace tiffstackcut
