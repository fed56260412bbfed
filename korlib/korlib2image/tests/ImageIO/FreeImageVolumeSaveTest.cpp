// Volumes saved through CImageIo2::Save as multi-page TIFF: the file, byte
// for byte, is the one FreeImage's own multi-page writer makes of the same
// pages with the same flags (every writable pixel type, every codec flag, the
// attribute packet on page 0); the save holds one page beside the volume,
// not the encoded file; and a page left out on the way (as a library short
// of memory for its page cache drops one without a word) makes the save fail
// and leave the old file, for TIFF and GIF alike.
#include <gtest/gtest.h>

#include <FreeImage.h>
#include <tiffio.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "../FormatTestUtil.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "korlib2image/ImageIO/TiffPageWriter.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/KillMidWrite.h"
#include "telvtest/PeakMemory.h"
#include "telvtest/RecordingProgress.h"
#include "telvtest/StreamCapture.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using formattest::CountDifferences;
using formattest::ExtentOf;
using formattest::SampleAt;
using telvtest::NamesIn;
using telvtest::ReadFile;
using telvtest::TempDir;
using telvtest::WriteFile;

namespace {

void Grey(FIBITMAP* dib, int colours) {
    RGBQUAD* pal = FreeImage_GetPalette(dib);
    for (int i = 0; i < colours; ++i)
        pal[i].rgbRed = pal[i].rgbGreen = pal[i].rgbBlue = static_cast<BYTE>(i * 255 / (colours - 1));
}

// Slice z of the image as a FreeImage bitmap of the kind FreeImage keeps for
// such pixels (bottom row first), made here from the samples.
FIBITMAP* PageOf(const CImage& img, std::int64_t z) {
    const IImage::CType& t = img.Type();
    const formattest::StExtent e = ExtentOf(img);
    const int w = static_cast<int>(e.w), h = static_cast<int>(e.h);
    std::unique_ptr<const IImage::IAccess> a(img.CreateAccess(true));
    FIBITMAP* dib = nullptr;
    const bool binary = t == IMAGE_BINARY_FG || t == IMAGE_BINARY_BG;
    if (t == IMAGE_GREY_8) {
        dib = FreeImage_Allocate(w, h, 8);
        Grey(dib, 256);
    } else if (binary) {
        dib = FreeImage_Allocate(w, h, 1);
        Grey(dib, 2);
        if (t == IMAGE_BINARY_BG) {
            RGBQUAD* pal = FreeImage_GetPalette(dib);
            std::swap(pal[0], pal[1]);
        }
    } else if (t == IMAGE_GREY_16) {
        dib = FreeImage_AllocateT(FIT_UINT16, w, h);
    } else if (t == IMAGE_GREY_32) {
        dib = FreeImage_AllocateT(FIT_UINT32, w, h);
    } else if (t == IMAGE_GREY_F) {
        dib = FreeImage_AllocateT(FIT_FLOAT, w, h);
    } else if (t == IMAGE_GREY_D) {
        dib = FreeImage_AllocateT(FIT_DOUBLE, w, h);
    } else if (t == IMAGE_RGB_16) {
        dib = FreeImage_AllocateT(FIT_RGB16, w, h);
    } else {
        dib = FreeImage_Allocate(w, h, t.ColorChannels() * 8, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
    }
    for (int y = 0; y < h; ++y) {
        BYTE* line = FreeImage_GetScanLine(dib, h - 1 - y);
        for (int x = 0; x < w; ++x) {
            if (binary) {
                if (*SampleAt(*a, 0, x, y, z) != 0) line[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
            } else if (t.ColorChannels() == 1 || t == IMAGE_RGB_16) {
                const int b = t.BytesPerChannel();
                for (int k = 0; k < t.ColorChannels(); ++k)
                    std::memcpy(line + (x * t.ColorChannels() + k) * b, SampleAt(*a, k, x, y, z), b);
            } else {
                // (Blue first in a BGRA pixel.)
                const int red = t == IMAGE_BGRA_8I ? 2 : 0;
                BYTE* p = line + x * t.ColorChannels();
                p[FI_RGBA_RED] = *SampleAt(*a, red, x, y, z);
                p[FI_RGBA_GREEN] = *SampleAt(*a, 1, x, y, z);
                p[FI_RGBA_BLUE] = *SampleAt(*a, 2 - red, x, y, z);
                if (t.ColorChannels() == 4) p[FI_RGBA_ALPHA] = *SampleAt(*a, 3, x, y, z);
            }
        }
    }
    return dib;
}

// The XMP packet of a file's first page, as FreeImage's tag of it.
FITAG* PacketOf(const std::string& path) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return nullptr;
    std::uint32_t n = 0;
    void* bytes = nullptr;
    FITAG* tag = nullptr;
    if (TIFFGetField(tif, TIFFTAG_XMLPACKET, &n, &bytes) == 1) {
        tag = FreeImage_CreateTag();
        FreeImage_SetTagKey(tag, "XMLPacket");
        FreeImage_SetTagType(tag, FIDT_BYTE);
        FreeImage_SetTagCount(tag, n);
        FreeImage_SetTagLength(tag, n);
        FreeImage_SetTagValue(tag, bytes);
    }
    TIFFClose(tif);
    return tag;
}

// The file FreeImage's multi-page writer makes of the image's slices (its
// page cache in memory), the packet of `packetFrom` on page 0.
void WriteWithFreeImage(const std::string& path, const CImage& img, int flags, const std::string& packetFrom) {
    FIMULTIBITMAP* multi = FreeImage_OpenMultiBitmap(FIF_TIFF, path.c_str(), TRUE, FALSE, TRUE, 0);
    ASSERT_NE(multi, nullptr);
    FITAG* packet = packetFrom.empty() ? nullptr : PacketOf(packetFrom);
    for (std::int64_t z = 0; z < ExtentOf(img).d; ++z) {
        FIBITMAP* page = PageOf(img, z);
        if (z == 0 && packet != nullptr) FreeImage_SetMetadata(FIMD_XMP, page, "XMLPacket", packet);
        FreeImage_AppendPage(multi, page);
        FreeImage_Unload(page);
    }
    if (packet != nullptr) FreeImage_DeleteTag(packet);
    ASSERT_TRUE(FreeImage_CloseMultiBitmap(multi, flags));
}

}  // namespace

TEST(FreeImageVolumeSave, TiffFilesEqualThoseOfTheLibrarysMultiPageWriter) {
    struct Case {
        const char* what;
        const IImage::CType* type;
        CSize size;
        int flags;
        bool attributes;
    };
    const Case cases[] = {
        {"grey, two strips a page", &IMAGE_GREY_8, CSize(40, 300, 3), -1, false},
        {"grey with attributes", &IMAGE_GREY_8, CSize(17, 9, 2), -1, true},
        {"16-bit, odd width", &IMAGE_GREY_16, CSize(33, 70, 3), -1, false},
        {"32-bit", &IMAGE_GREY_32, CSize(9, 7, 2), -1, false},
        {"float", &IMAGE_GREY_F, CSize(11, 5, 2), -1, false},
        {"double", &IMAGE_GREY_D, CSize(11, 5, 2), -1, false},
        {"binary", &IMAGE_BINARY_FG, CSize(37, 20, 3), -1, false},
        {"binary, white first", &IMAGE_BINARY_BG, CSize(37, 20, 2), -1, false},
        {"interleaved RGB", &IMAGE_RGB_8I, CSize(10, 6, 2), -1, false},
        {"planar RGB with attributes", &IMAGE_RGB_8, CSize(10, 6, 3), -1, true},
        {"RGBA", &IMAGE_RGBA_8I, CSize(10, 6, 2), -1, false},
        {"BGRA", &IMAGE_BGRA_8I, CSize(10, 6, 2), -1, false},
        {"RGB 16-bit", &IMAGE_RGB_16, CSize(10, 6, 2), -1, false},
        {"grey, no codec", &IMAGE_GREY_8, CSize(40, 300, 2), TIFF_NONE, false},
        // (Grey pages without a codec go out from the image's rows.)
        {"grey with attributes, no codec", &IMAGE_GREY_8, CSize(17, 9, 2), TIFF_NONE, true},
        {"16-bit, odd width, no codec", &IMAGE_GREY_16, CSize(33, 700, 3), TIFF_NONE, false},
        {"double, no codec", &IMAGE_GREY_D, CSize(11, 500, 2), TIFF_NONE, false},
        {"RGB, no codec", &IMAGE_RGB_8I, CSize(10, 600, 2), TIFF_NONE, false},
        {"grey, Deflate", &IMAGE_GREY_8, CSize(40, 300, 2), TIFF_DEFLATE, false},
        {"16-bit, Adobe Deflate", &IMAGE_GREY_16, CSize(33, 70, 2), TIFF_ADOBE_DEFLATE, false},
        {"grey, PackBits", &IMAGE_GREY_8, CSize(40, 30, 2), TIFF_PACKBITS, false},
        {"RGB, LZW asked for", &IMAGE_RGB_8I, CSize(10, 6, 2), TIFF_LZW, false},
        {"grey, JPEG", &IMAGE_GREY_8, CSize(40, 30, 2), TIFF_JPEG, false},
        {"RGB, JPEG", &IMAGE_RGB_8I, CSize(24, 16, 2), TIFF_JPEG, false},
        // Rows of 64 and 33 bytes: libtiff's default strips (128 and 248 rows)
        // are a multiple of 8 already, and the writer gives them 8 rows more.
        {"grey, JPEG, default strips of whole blocks", &IMAGE_GREY_8, CSize(64, 150, 2), TIFF_JPEG, false},
        {"RGB, JPEG, default strips of whole blocks", &IMAGE_RGB_8I, CSize(11, 260, 2), TIFF_JPEG, false},
        {"binary, group 3", &IMAGE_BINARY_FG, CSize(37, 20, 2), TIFF_CCITTFAX3, false},
        {"binary, group 4 asked for", &IMAGE_BINARY_BG, CSize(37, 20, 2), TIFF_CCITTFAX4, false},
        {"RGBA as CMYK", &IMAGE_RGBA_8I, CSize(10, 6, 2), TIFF_CMYK, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CImage img(*c.type, c.size);
        formattest::Fill(img, 7);
        if (c.attributes) {
            CZarnHeaderTools::SetDescription(img, "a volume");
            CZarnHeaderTools::SetSpacing(img, 1e-6, 2e-6, 3e-6);
        }
        const std::string ours = dir.File("ours.tif"), theirs = dir.File("theirs.tif");
        // (The format given: the name's is not asked for four channels.)
        CImageIo2::Save(ours.c_str(), img,
                        StImgSaveCfg(static_cast<EnImageFormat>(FIF_TIFF), IMGMETA_IF_PRESENT, c.flags));
        WriteWithFreeImage(theirs, img, c.flags != -1 ? c.flags : 0, c.attributes ? ours : "");
        const std::string a = ReadFile(ours), b = ReadFile(theirs);
        EXPECT_EQ(a.size(), b.size());
        size_t first = 0;
        while (first < a.size() && first < b.size() && a[first] == b[first]) ++first;
        EXPECT_EQ(first, std::max(a.size(), b.size())) << "first differing byte";
        std::unique_ptr<CImage> back(CImageIo2::Load(ours.c_str(), StImgLoadCfg(IMGMETA_IF_PRESENT)));
        EXPECT_EQ(back->Size(), img.Size());
        // Back as saved, but where the codec loses (JPEG), the page is not
        // RGB (CMYK), the loader reads white-first bits inverted, or it
        // gives red first what was blue first (BGRA as RGB).
        const bool asSaved = c.flags == -1 || (c.flags & (TIFF_JPEG | TIFF_CMYK)) == 0;
        if (asSaved && *c.type != IMAGE_BINARY_BG && *c.type != IMAGE_BGRA_8I) {
            EXPECT_EQ(CountDifferences(*back, img), 0);
        }
        if (c.attributes) {
            std::string description;
            EXPECT_TRUE(CZarnHeaderTools::GetDescription(*back, description));
            EXPECT_EQ(description, "a volume");
        }
    }
}

// A volume of badly compressing samples: the save adds about a page and
// the codec's buffers to what the process holds, where the library's
// multi-page writer held the whole encoded file (more than the volume).
TEST(FreeImageVolumeSave, ATiffVolumeSaveHoldsAPageNotTheFile) {
    constexpr std::int64_t c_edge = 512, c_pages = 96;  // 24 MiB
    auto img = formattest::Make(IMAGE_GREY_8, CSize(c_edge, c_edge, c_pages), 3);
    TempDir dir;
    const std::string path = dir.File("noise.tif");
    const double added = telvtest::AddedPeakBytes([&] { CImageIo2::Save(path.c_str(), *img); });
#if !defined(__SANITIZE_ADDRESS__)
    // (The address sanitizer keeps freed blocks in quarantine: its peak counts
    // every page ever encoded.)
    EXPECT_LT(added, 8.0 * (1 << 20)) << "bytes added at the peak";
#else
    static_cast<void>(added);
#endif
    std::unique_ptr<CImage> back(CImageIo2::Load(path.c_str()));
    EXPECT_EQ(CountDifferences(*back, *img), 0);
}

// A page that does not reach the file (left out through the seam, as the
// library drops a page it has no memory for) fails the save; the file there
// before stays, and nothing else is left.
TEST(FreeImageVolumeSave, APageLeftOutFailsTheSaveAndKeepsTheOldFile) {
    struct Case {
        const char* file;
        std::int64_t leftOut;
        const char* what;
    };
    constexpr const char* c_threeOfFour = "Failed writing image data. (the file written chains 3 of its 4 pages)";
    const Case cases[] = {
        {"v.tif", 0, c_threeOfFour},  // the first directory
        {"v.tif", 2, c_threeOfFour},  // one in the middle of the chain
        {"v.tif", 3, c_threeOfFour},  // the last
        {"v.gif", 1, "Failed writing image data."},
    };
    TempDir dir;
    auto img = formattest::Make(IMAGE_GREY_8, CSize(20, 10, 4), 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ", page " + std::to_string(c.leftOut));
        const std::string path = dir.File(c.file);
        WriteFile(path, "the old file");
        Impl::LeaveOutPageForTest(c.leftOut);
        EXPECT_TRUE(telvtest::Raises(
            [&] { CImageIo2::Save(path.c_str(), *img); },
            telvtest::ExpectEx{telvtest::ExKind::Io, c.what, "TELV::CImageIo2::Save"}));
        Impl::LeaveOutPageForTest(-1);
        EXPECT_EQ(ReadFile(path), "the old file");
        EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{c.file});
        // The next save is whole.
        CImageIo2::Save(path.c_str(), *img);
        std::unique_ptr<CImage> back(CImageIo2::Load(path.c_str()));
        EXPECT_EQ(back->Size(), img->Size());
        EXPECT_EQ(CountDifferences(*back, *img), 0);
        std::filesystem::remove(path);
    }
}

// A directory link that does not reach the file while the write of it is
// reported done (the header's, one in the middle of the chain, the last):
// the file read back chains fewer pages than were written, and the save
// fails and leaves the old file, and nothing else.
TEST(FreeImageVolumeSave, ALostDirectoryLinkFailsTheSaveAndKeepsTheOldFile) {
    struct Case {
        std::int64_t link;
        const char* what;
    };
    const Case cases[] = {
        {0, "Failed writing image data. (the file written chains 0 of its 4 pages)"},
        {2, "Failed writing image data. (the file written chains 2 of its 4 pages)"},
        {3, "Failed writing image data. (the file written chains 3 of its 4 pages)"},
    };
    TempDir dir;
    auto img = formattest::Make(IMAGE_GREY_8, CSize(20, 10, 4), 5);
    const std::string path = dir.File("v.tif");
    for (const Case& c : cases) {
        SCOPED_TRACE("link " + std::to_string(c.link));
        WriteFile(path, "the old file");
        Impl::LoseDirectoryLinkForTest(c.link);
        EXPECT_TRUE(telvtest::Raises([&] { CImageIo2::Save(path.c_str(), *img); },
                                     telvtest::ExpectEx{telvtest::ExKind::Io, c.what, "TELV::CImageIo2::Save"}));
        Impl::LoseDirectoryLinkForTest(-1);
        EXPECT_EQ(ReadFile(path), "the old file");
        EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"v.tif"});
    }
}

// A 32 MiB uncompressed 16-bit volume goes out in pieces of a mebibyte or
// more, whatever the size of its pages (smaller than a piece, one piece,
// several):
// at most 512 writes and 64 seeks of the save's output, counted by the
// output and by tracing the save in a child, and the file is byte for byte
// the one FreeImage's multi-page writer makes.
TEST(FreeImageVolumeSave, AnUncompressedVolumeGoesOutInLargePieces) {
    const CSize shapes[] = {CSize(256, 256, 256), CSize(512, 1024, 32), CSize(1024, 1024, 16), CSize(2048, 2048, 4)};
    TempDir dir;
    for (const CSize& size : shapes) {
        SCOPED_TRACE(std::to_string(size.x) + " x " + std::to_string(size.y) + " x " + std::to_string(size.z));
        auto img = formattest::Make(IMAGE_GREY_16, size, 11);
        const std::string ours = dir.File("ours.tif"), theirs = dir.File("theirs.tif");
        const StImgSaveCfg none(static_cast<EnImageFormat>(FIF_TIFF), IMGMETA_IF_PRESENT, TIFF_NONE);
        Impl::SinkCallsForTest() = {};
        CImageIo2::Save(ours.c_str(), *img, none);
        const Impl::StSinkCalls calls = Impl::SinkCallsForTest();
        EXPECT_LE(calls.writes, 512u);
        EXPECT_LE(calls.seeks, 64u);
        WriteWithFreeImage(theirs, *img, TIFF_NONE, "");
        EXPECT_TRUE(ReadFile(ours) == ReadFile(theirs)) << "the files differ";
        std::filesystem::remove(theirs);
        // (The changes a traced child makes: its writes under the folder and its rename.)
        const telvtest::StChangeRun run = telvtest::RunAndKillAtChange(
            [&] { CImageIo2::Save(ours.c_str(), *img, none); }, 0, dir.Path(), std::chrono::seconds(60));
        if (!run.traced) {
            std::cout << "[ SKIPPED  ] the traced count: " << run.reason << "\n";
            continue;
        }
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
        EXPECT_LE(run.changes, 512u + 2u);
        EXPECT_GE(run.changes, 2u) << "the trace saw no write";
        std::filesystem::remove(ours);
    }
}

// Saves whose writes the system takes only in part (at most so many bytes a
// call, the rest in the next) write the files byte for byte as whole writes
// do: volumes whose pages go out with the bytes pending before them in one
// call (uncompressed pages of one and of two mebibytes), LZW pages, which
// go out in the output's pieces, and a PNG image.
TEST(FreeImageVolumeSave, WritesTheSystemTakesInPartWriteTheSameFile) {
    const struct {
        const char* name;
        const IImage::CType* type;
        CSize size;
        int flags;
    } saves[] = {
        {"1 MiB pages", &IMAGE_GREY_16, CSize(1024, 512, 3), TIFF_NONE},
        {"2 MiB pages", &IMAGE_GREY_8, CSize(2048, 1024, 2), TIFF_NONE},
        {"LZW pages", &IMAGE_GREY_8, CSize(700, 500, 3), -1},
        {"a PNG image", &IMAGE_RGB_8, CSize(300, 200), -1},
    };
    TempDir dir;
    for (const auto& save : saves) {
        SCOPED_TRACE(save.name);
        auto img = formattest::Make(*save.type, save.size, 13);
        const bool png = save.size.Dim() == 2;
        const std::string whole = dir.File(png ? "whole.png" : "whole.tif"), part = dir.File(png ? "part.png" : "part.tif");
        const StImgSaveCfg settings(static_cast<EnImageFormat>(png ? FIF_PNG : FIF_TIFF), IMGMETA_IF_PRESENT, save.flags);
        CImageIo2::Save(whole.c_str(), *img, settings);
        const std::string expected = ReadFile(whole);
        ASSERT_GT(expected.size(), std::size_t(1000));
        for (const std::size_t limit : {std::size_t(61), std::size_t(4093), std::size_t(65537), std::size_t(1) << 20,
                                        std::size_t(1234567)}) {
            SCOPED_TRACE("at most " + std::to_string(limit) + " bytes a write");
            Impl::ShortWritesForTest(limit);
            Impl::SinkCallsForTest() = {};
            const telvtest::ThrownEx e = telvtest::Capture([&] { CImageIo2::Save(part.c_str(), *img, settings); });
            const std::uint64_t writes = Impl::SinkCallsForTest().writes;
            Impl::ShortWritesForTest(0);
            EXPECT_EQ(e.what, "");
            EXPECT_GE(writes, expected.size() / limit) << "the seam cut no write";
            EXPECT_TRUE(ReadFile(part) == expected) << "the files differ";
        }
    }
}

// A volume whose TIFF file would pass 4 GiB is refused with the reason and
// what to do, and the old file stays, with nothing beside it: without a
// codec, where the size is known, before anything is written (a volume of
// 4 GiB of pages, only reserved, never read); with one, at libtiff's first
// refusal, its message kept off the standard error (the limit brought within
// 300 KiB of the header through the seam, which the check without a codec
// heeds as well).
TEST(FreeImageVolumeSave, AVolumeWhoseFileWouldPassFourGibibytesIsRefusedWithTheReason) {
    constexpr const char* c_libtiffs =
        "Failed writing image data. (libtiff: TIFFAppendToStrip: Maximum TIFF file size exceeded; a TIFF file ends "
        "at 4 GiB: save the volume in another format)";
    struct Case {
        const char* what;
        const IImage::CType* type;
        CSize size;
        int flags;
        std::uint64_t shift;
        const char* message;
        bool nothingWritten;
    };
    const Case cases[] = {
        // 8 bytes of header; per page 2 GiB in 32768 strips of one row, their
        // tables of 6 bytes a strip and a directory of 257 bytes at least.
        {"4 GiB of pages, no codec", &IMAGE_GREY_8, CSize(65536, 32768, 2), TIFF_NONE, 0,
         "Failed writing image data. (a TIFF file ends at 4 GiB, and this volume's would take at least 4295361034 "
         "bytes: save it in another format)",
         true},
        // 64 pages of 4096 bytes in one strip and their directories.
        {"no codec, the limit brought near", &IMAGE_GREY_8, CSize(64, 64, 64), TIFF_NONE,
         (std::uint64_t(1) << 32) - 270000,
         "Failed writing image data. (a TIFF file ends at 4 GiB, and this volume's would take at least 278600 "
         "bytes: save it in another format)",
         true},
        {"LZW, the limit brought near", &IMAGE_GREY_8, CSize(256, 256, 64), -1, (std::uint64_t(1) << 32) - 300000,
         c_libtiffs, false},
        {"16-bit Deflate, the limit brought near", &IMAGE_GREY_16, CSize(256, 256, 32), TIFF_DEFLATE,
         (std::uint64_t(1) << 32) - 300000, c_libtiffs, false},
    };
    TempDir dir;
    const std::string path = dir.File("big.tif");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<CImage> img;
        try {
            img = std::make_unique<CImage>(*c.type, c.size);
        } catch (const std::bad_alloc&) {
            GTEST_SKIP() << "no room to reserve the image";
        }
        // Noise, which no codec shrinks below the room left.
        if (!c.nothingWritten) formattest::Fill(*img, 3);
        WriteFile(path, "the old file");
        telvtest::RecordingProgress progress;
        Impl::ShiftOffsetsForTest(c.shift);
        Impl::SinkCallsForTest() = {};
        bool refused = false;
        const std::string printed = telvtest::CaptureStderr([&] {
            refused = telvtest::Raises(
                [&] {
                    CImageIo2::Save(path.c_str(), *img,
                                    StImgSaveCfg(static_cast<EnImageFormat>(FIF_TIFF), IMGMETA_NONE, c.flags, &progress));
                },
                telvtest::ExpectEx{telvtest::ExKind::Io, c.message, "TELV::CImageIo2::Save"});
        });
        Impl::ShiftOffsetsForTest(0);
        EXPECT_TRUE(refused);
        // (The standard error may hold libtiff's warnings, the Deflate codec's.)
        EXPECT_EQ(printed.find("Maximum TIFF file size"), std::string::npos) << printed;
        if (c.nothingWritten) {
            EXPECT_EQ(Impl::SinkCallsForTest().writes, 0u);
            EXPECT_EQ(progress.Count("Step"), 0);
        } else {
            // Stopped at the page that passed the limit (about 300 KB of
            // noise in), not after the last one.
            EXPECT_LT(progress.Count("Step"), c.size.z / 2);
        }
        EXPECT_EQ(ReadFile(path), "the old file");
        EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"big.tif"});
    }
}

// The least size the save reckons for a file without a codec, against the
// file it writes: never more, and short of it by at most 32 bytes a page
// (the fields some kinds of page add, the even offsets).
TEST(FreeImageVolumeSave, TheLeastSizeOfAFileWithoutACodecIsWithinBytesOfIt) {
    struct Case {
        const char* what;
        const IImage::CType* type;
        CSize size;
        unsigned bitsPerPixel;
    };
    const Case cases[] = {
        {"grey, one strip a page", &IMAGE_GREY_8, CSize(20, 10, 3), 8},
        {"grey, odd strips", &IMAGE_GREY_8, CSize(41, 301, 3), 8},
        {"16-bit, rows beyond a strip", &IMAGE_GREY_16, CSize(5000, 7, 2), 16},
        {"binary", &IMAGE_BINARY_FG, CSize(37, 20, 3), 1},
        {"RGB", &IMAGE_RGB_8I, CSize(10, 600, 2), 24},
        {"RGBA", &IMAGE_RGBA_8I, CSize(10, 6, 2), 32},
        {"RGB 16-bit", &IMAGE_RGB_16, CSize(10, 6, 2), 48},
        {"double", &IMAGE_GREY_D, CSize(11, 500, 12), 64},
    };
    TempDir dir;
    const std::string path = dir.File("v.tif");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto img = formattest::Make(*c.type, c.size, 2);
        CImageIo2::Save(path.c_str(), *img, StImgSaveCfg(static_cast<EnImageFormat>(FIF_TIFF), IMGMETA_NONE, TIFF_NONE));
        const std::uint64_t size = std::filesystem::file_size(path);
        const std::uint64_t least =
            Impl::LeastUncompressedTiffBytes(c.bitsPerPixel, c.size.x, c.size.y, c.size.z, TIFF_NONE);
        EXPECT_LE(least, size);
        EXPECT_GE(least + 32 * std::uint64_t(c.size.z), size);
    }
}

// Without flags every page gets FreeImage's codec for its kind: LZW with the
// horizontal predictor for 8-bit and 16-bit grey and RGB pages, LZW without
// one for 32-bit and floating-point pages, CCITT group 4 for two-valued ones.
TEST(FreeImageVolumeSave, PagesWithoutFlagsGetTheCodecAndPredictorOfTheirKind) {
    struct Case {
        const IImage::CType* type;
        std::uint16_t compression, predictor;  // 0: no predictor field (a codec that predicts nothing)
    };
    const Case cases[] = {
        {&IMAGE_GREY_8, COMPRESSION_LZW, PREDICTOR_HORIZONTAL},  {&IMAGE_GREY_16, COMPRESSION_LZW, PREDICTOR_HORIZONTAL},
        {&IMAGE_RGB_8I, COMPRESSION_LZW, PREDICTOR_HORIZONTAL},  {&IMAGE_RGB_16, COMPRESSION_LZW, PREDICTOR_HORIZONTAL},
        {&IMAGE_GREY_32, COMPRESSION_LZW, PREDICTOR_NONE},       {&IMAGE_GREY_F, COMPRESSION_LZW, PREDICTOR_NONE},
        {&IMAGE_GREY_D, COMPRESSION_LZW, PREDICTOR_NONE},        {&IMAGE_BINARY_FG, COMPRESSION_CCITTFAX4, 0},
    };
    TempDir dir;
    const std::string path = dir.File("v.tif");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type->ToString());
        CImageIo2::Save(path.c_str(), *formattest::Make(*c.type, CSize(16, 8, 2), 3),
                        StImgSaveCfg(static_cast<EnImageFormat>(FIF_TIFF)));
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        int pages = 0;
        do {
            std::uint16_t compression = 0, predictor = 0;
            TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
            TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &predictor);
            EXPECT_EQ(compression, c.compression);
            EXPECT_EQ(predictor, c.predictor);
            ++pages;
        } while (TIFFReadDirectory(tif));
        TIFFClose(tif);
        EXPECT_EQ(pages, 2);
    }
}
