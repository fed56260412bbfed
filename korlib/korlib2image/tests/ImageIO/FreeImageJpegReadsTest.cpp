// JPEG files decoded by the loader itself, straight into the image: every
// file comes in as the JPEG reader of the image library (with the loader's
// accurate flag) reads it and as the loader copied that reader's bitmap, or
// is refused as that reader refuses it, with the same message; a file that
// reader loads with a warning of missing or corrupt data is refused with
// that warning; the library's messages (warnings and errors) reach its
// message handler as that reader sends them. The files are written here with libjpeg: grey and colour of
// every usual sampling, odd extents, progressive, restart markers, optimized
// and arithmetic coding, colour stored as RGB, CMYK and YCCK (converted by
// the library's reader as before), a comment and EXIF, and damaged copies.
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <unistd.h>
#include <jerror.h>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif

#include "../FormatTestUtil.h"
#include "../JpegTestFiles.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "korlib2image/ImageIO/LoadImageFile.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/KillMidWrite.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using formattest::U;
using telvtest::TempDir;

// (A named namespace: the test files are compiled in batches.)
namespace freeimagejpegreads {
namespace {

using jpegtest::StJpegSpec;
using jpegtest::WriteJpeg;
using jpegtest::StJpgFailure;
using jpegtest::TestJpgFailure;

// EXIF (APP1) of one IFD, little-endian, with Orientation 6 (the reader
// does not turn the pixels) and a resolution unit of inches.
std::string Exif() {
    const unsigned char b[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0,
                               0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0,   // Orientation
                               0x28, 0x01, 3, 0, 1, 0, 0, 0, 2, 0, 0, 0,   // ResolutionUnit
                               0, 0, 0, 0};
    return std::string(reinterpret_cast<const char*>(b), sizeof b);
}

// Where the first scan's entropy-coded data starts (after the SOS segment),
// or npos.
std::size_t ScanStart(const std::string& f) {
    const std::size_t sos = f.find("\xFF\xDA", 2);
    if (sos == std::string::npos || sos + 4 > f.size()) return std::string::npos;
    return sos + 2 + (static_cast<unsigned char>(f[sos + 2]) << 8 | static_cast<unsigned char>(f[sos + 3]));
}

// The messages the image library's readers give in a child process, with a
// handler of the test's own (one a line).
std::string g_messages;
void TakeMessage(FREE_IMAGE_FORMAT, const char* message) {
    g_messages += std::string(message ? message : "") + "\n";
}

std::string MessagesOf(const std::function<void()>& f) {
    return telvtest::ReportOfChild([&] {
        FreeImage_SetOutputMessage(&TakeMessage);
        g_messages.clear();
        f();
        return g_messages;
    });
}

// The messages the loader's own handler gives in a child process (on the
// standard error, "FreeImage JPEG: " before each), one a line.
std::string LoaderMessagesOf(const std::function<void()>& f) {
    return telvtest::ReportOfChild([&] {
        std::FILE* out = std::tmpfile();
        if (out == nullptr || ::dup2(::fileno(out), 2) < 0) return std::string("no standard error");
        f();
        std::fflush(stderr);
        std::rewind(out);
        std::string messages, line;
        for (int c; (c = std::fgetc(out)) != EOF;) {
            if (c != '\n') {
                line.push_back(static_cast<char>(c));
                continue;
            }
            const std::string prefix = "FreeImage JPEG: ";
            if (line.rfind(prefix, 0) == 0) messages += line.substr(prefix.size()) + "\n";
            line.clear();
        }
        return messages;
    });
}

// The last line of the messages ("" for none).
std::string LastMessage(const std::string& messages) {
    if (messages.empty()) return "";
    const std::size_t end = messages.size() - 1, at = messages.rfind('\n', end - 1);
    return messages.substr(at == std::string::npos ? 0 : at + 1, end - (at == std::string::npos ? 0 : at + 1));
}

// The samples of the loaded image that differ from the library's bitmap as
// the loader copied it: grey from an 8-bit page through its palette, colour
// from a 24-bit page by its masks, scan line h - 1 - y for image row y.
std::int64_t DifferencesFrom(const CImage& img, FIBITMAP* dib) {
    const unsigned w = FreeImage_GetWidth(dib), h = FreeImage_GetHeight(dib), bpp = FreeImage_GetBPP(dib);
    const unsigned masks[3] = {FreeImage_GetRedMask(dib), FreeImage_GetGreenMask(dib), FreeImage_GetBlueMask(dib)};
    std::int64_t differ = 0;
    for (int k = 0; k < img.Type().ColorChannels(); ++k) {
        const unsigned byte = masks[k] == 0xFF ? 0 : masks[k] == 0xFF00 ? 1 : 2;
        for (unsigned y = 0; y < h; ++y) {
            const BYTE* line = FreeImage_GetScanLine(dib, static_cast<int>(h - 1 - y));
            for (unsigned x = 0; x < w; ++x) {
                const unsigned want = bpp == 8 ? FreeImage_GetPalette(dib)[line[x]].rgbRed : line[x * 3 + byte];
                differ += U(img, k, x, y) != want;
            }
        }
    }
    return differ;
}

// A baseline file with a second scan before its end: refused once its only
// scan is decoded.
std::string SecondScan(const std::string& f) {
    const std::size_t sos = f.find("\xFF\xDA"), scan = ScanStart(f);
    return f.substr(0, f.size() - 2) + f.substr(sos, scan - sos) + std::string(40, '\x11') + "\xFF\xD9";
}

// The bases and the damaged copies: every file of the test (name, bytes).
std::vector<std::pair<std::string, std::string>> Files() {
    std::vector<StJpegSpec> specs;
    auto add = [&specs](StJpegSpec s) { specs.push_back(std::move(s)); };
    const int extents[][2] = {{1, 1}, {17, 9}, {333, 77}, {8, 16}};
    const int sampling[][2] = {{1, 1}, {2, 1}, {2, 2}, {4, 1}, {1, 2}};
    for (const auto& e : extents) {
        const std::string n = std::to_string(e[0]) + "x" + std::to_string(e[1]);
        StJpegSpec g;
        g.name = "grey" + n;
        g.w = e[0];
        g.h = e[1];
        g.components = 1;
        g.stored = JCS_GRAYSCALE;
        add(g);
        for (const auto& f : sampling) {
            // (4:4:0 of an odd height only without valgrind's memcheck: the
            // SIMD code of libjpeg-turbo's upsampler for it takes in bytes
            // of a row below the image that it never wrote, which memcheck
            // sees reach the last row; its C code does not.)
            if (e[1] % 2 == 1 && f[1] == 2 && RUNNING_ON_VALGRIND) continue;
            StJpegSpec c = g;
            c.name = "ycc" + std::to_string(f[0]) + std::to_string(f[1]) + "-" + n;
            c.components = 3;
            c.stored = JCS_YCbCr;
            c.hs = f[0];
            c.vs = f[1];
            add(c);
        }
    }
    auto big = [](std::string name, int components, J_COLOR_SPACE stored) {
        StJpegSpec s;
        s.name = std::move(name);
        s.w = 641;
        s.h = 483;
        s.components = components;
        s.stored = stored;
        s.quality = 97;
        return s;
    };
    // Larger than the readers' blocks.
    add(big("big420", 3, JCS_YCbCr));
    StJpegSpec s = big("bigprog", 3, JCS_YCbCr);
    s.progressive = true;
    add(s);
    s = big("biggrey", 1, JCS_GRAYSCALE);
    add(s);
    s = big("progressive", 3, JCS_YCbCr);
    s.w = 333;
    s.h = 77;
    s.progressive = true;
    add(s);
    s.name = "progressive-grey";
    s.components = 1;
    s.stored = JCS_GRAYSCALE;
    add(s);
    s = big("restart", 3, JCS_YCbCr);
    s.w = 333;
    s.h = 77;
    s.restart = 3;
    add(s);
    s.name = "restart-optimized";
    s.optimize = true;
    add(s);
    s.name = "optimized";
    s.restart = 0;
    add(s);
    s.name = "arithmetic";
    s.optimize = false;
    s.arithmetic = true;
    add(s);
    s.name = "arithmetic-progressive";
    s.progressive = true;
    add(s);
    s = big("rgb-adobe", 3, JCS_RGB);
    s.w = 101;
    s.h = 37;
    add(s);
    s.name = "rgb-ids";  // no Adobe marker: RGB by the component ids
    s.adobe = false;
    add(s);
    s.name = "ycc-adobe";
    s.stored = JCS_YCbCr;
    s.adobe = true;
    add(s);
    s.name = "cmyk";
    s.components = 4;
    s.stored = JCS_CMYK;
    s.hs = s.vs = 1;
    add(s);
    s.name = "ycck";
    s.stored = JCS_YCCK;
    s.hs = s.vs = 2;
    add(s);
    s = big("comment-exif", 3, JCS_YCbCr);
    s.w = 64;
    s.h = 33;
    s.comment = "a comment of the file's own";
    s.exif = Exif();
    add(s);

    std::vector<std::pair<std::string, std::string>> files;
    for (const StJpegSpec& spec : specs) {
        const std::string f = WriteJpeg(spec);
        EXPECT_FALSE(f.empty()) << spec.name;
        files.emplace_back(spec.name, f);
    }

    // Damaged copies: of every sequential file, a start of image after its
    // scan; of a baseline file with restart markers, a progressive one and a
    // grey one: cuts through the header and the scans, bytes of the scan
    // flipped, unknown markers, bytes after the end, a second scan where one
    // is all a baseline file has, a bad later scan of a progressive file.
    const std::size_t bases = files.size();
    for (std::size_t b = 0; b < bases; ++b) {
        const std::string name = files[b].first, f = files[b].second;
        const std::size_t scan = ScanStart(f);
        if (scan != std::string::npos && f.find("\xFF\xDA", scan) == std::string::npos)
            files.emplace_back(name + "-second-start", f.substr(0, f.size() - 2) + "\xFF\xD8\xFF\xD9");
        if (name != "restart" && name != "progressive" && name != "grey333x77") continue;
        EXPECT_NE(scan, std::string::npos) << name;
        if (scan == std::string::npos) continue;
        for (std::size_t cut = 1; cut < scan; cut += scan / 9 + 1)
            files.emplace_back(name + "-cut" + std::to_string(cut), f.substr(0, cut));
        for (int i = 0; i <= 16; ++i) {
            const std::size_t cut = scan + (f.size() - scan) * static_cast<std::size_t>(i) / 16;
            files.emplace_back(name + "-cut" + std::to_string(cut), f.substr(0, cut));
        }
        files.emplace_back(name + "-noend", f.substr(0, f.size() - 2));
        for (int i = 1; i <= 5; ++i) {
            std::string flipped = f;
            const std::size_t at = scan + (f.size() - scan) * static_cast<std::size_t>(i) / 7;
            flipped[at] = static_cast<char>(flipped[at] ^ (i % 2 ? 0x5A : 0xFF));
            files.emplace_back(name + "-flip" + std::to_string(at), flipped);
        }
        const std::size_t dqt = f.find("\xFF\xDB");
        files.emplace_back(name + "-unknown", f.substr(0, dqt) + std::string("\xFF\xF0\x00\x04\xAB\xCD", 6) +
                                                  f.substr(dqt));
        files.emplace_back(name + "-unknown-after-scan",
                           f.substr(0, f.size() - 2) + std::string("\xFF\xF1\x00\x03\x01", 5) + "\xFF\xD9");
        files.emplace_back(name + "-trailing", f + "some bytes after the end of the image");
        files.emplace_back(name + "-second-scan", SecondScan(f));
        // A later scan of a progressive file whose spectral selection starts
        // past the block.
        const std::size_t later = f.find("\xFF\xDA", scan);
        if (later != std::string::npos) {
            std::string bad = f;
            bad[later + 5 + 2 * static_cast<unsigned char>(f[later + 4])] = 64;
            files.emplace_back(name + "-bad-later-scan", bad);
        }
    }
    return files;
}

// What libjpeg's header read finds: scans beyond the first, and the bytes
// the first scan takes at least (a bit for each block whose DC coefficient
// it codes in Huffman codes) against those after its header.
// `told`: the lines of libjpeg's messages in the header read (the image
// library's reader tells an unknown marker and reads on past it), which
// touch no pixel.
struct StHeaderFacts {
    bool multi = false;
    std::uint64_t leastScanBytes = 0, afterScanHeader = 0, height = 0;
    int told = 0, components = 0;
};
int g_told = 0;
extern "C" void TestJpgHeaderFailure(j_common_ptr c) {
    if (c->err->msg_code == JERR_UNKNOWN_MARKER) {
        ++g_told;
        return;
    }
    TestJpgFailure(c);
}
StHeaderFacts HeaderFacts(const std::string& f) {
    jpeg_decompress_struct c{};
    StJpgFailure err{};
    c.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = &TestJpgHeaderFailure;
    err.pub.output_message = [](j_common_ptr) { ++g_told; };
    g_told = 0;
    StHeaderFacts facts;
    if (setjmp(err.jump) == 0) {
        jpeg_create_decompress(&c);
        jpeg_mem_src(&c, reinterpret_cast<const unsigned char*>(f.data()), static_cast<unsigned long>(f.size()));
        jpeg_read_header(&c, TRUE);
        facts.multi = jpeg_has_multiple_scans(&c) != 0;
        std::uint64_t blocks = 0;
        for (int k = 0; k < c.comps_in_scan && !c.arith_code && c.Ss == 0; ++k)
            blocks += std::uint64_t(c.cur_comp_info[k]->width_in_blocks) * c.cur_comp_info[k]->height_in_blocks;
        facts.leastScanBytes = (blocks + 7) / 8;
        facts.afterScanHeader = c.src->bytes_in_buffer;
        facts.height = c.image_height;
        facts.told = g_told;
        facts.components = c.num_components;
    }
    jpeg_destroy_decompress(&c);
    return facts;
}

// The first of the messages after the first `skip` lines that tells of
// missing or corrupt data, "" for none.
std::string FirstLoss(const std::string& messages, int skip) {
    for (std::size_t at = 0; at < messages.size(); --skip) {
        const std::size_t end = messages.find('\n', at);
        const std::string line = messages.substr(at, end - at);
        if (skip <= 0 && (line == "Premature end of JPEG file" || line.rfind("Corrupt JPEG data:", 0) == 0 ||
            line.rfind("Inconsistent progression sequence", 0) == 0))
            return line;
        at = end + 1;
    }
    return "";
}

// The messages up to and with that line.
std::string UpTo(const std::string& messages, const std::string& line) {
    const std::size_t at = messages.find(line + "\n");
    return at == std::string::npos ? messages : messages.substr(0, at + line.size() + 1);
}

}  // namespace

// Each file: the image library's JPEG reader's bitmap (header-only load,
// then the full load, as the loader made them) and its messages, against the
// loader's image, message text and the messages its load gave. The loader
// reads the header with libjpeg and a file's scans once, in the decoding: a
// header-only load that fails in a later scan of a progressive file is then
// a refusal of the pixels; and where the reader loaded the file with a
// warning of missing or corrupt data, the loader refuses it with that
// warning and the row.
TEST(FreeImageReads, JpegFilesComeInAsFreeImageReadsThem) {
    TempDir dir;
    const std::vector<std::pair<std::string, std::string>> files = Files();
    ASSERT_GT(files.size(), 100u);
    int loaded = 0, refused = 0, refusedAfterPixels = 0, warned = 0, lost = 0, short_ = 0;
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const std::string path = dir.File(name + ".jpg");
        telvtest::WriteFile(path, bytes);
        // (A file the library does not take for a JPEG is refused before.)
        const bool jpeg = FreeImage_GetFileType(path.c_str(), 0) == FIF_JPEG;
        const StHeaderFacts facts = HeaderFacts(bytes);
        const bool multi = facts.multi;
        bool headerRead = false, fullRead = false;
        const std::string theirsHeader = MessagesOf([&] {
            if (!jpeg) return;
            if (FIBITMAP* header = FreeImage_Load(FIF_JPEG, path.c_str(), FIF_LOAD_NOPIXELS)) FreeImage_Unload(header);
        });
        const std::string theirsFull = MessagesOf([&] {
            if (!jpeg) return;
            if (FIBITMAP* dib = FreeImage_Load(FIF_JPEG, path.c_str(), JPEG_ACCURATE)) FreeImage_Unload(dib);
        });
        const std::string ours = LoaderMessagesOf([&] {
            try {
                std::unique_ptr<CImage>(CImageIo2::Load(path.c_str()));
            } catch (...) {
            }
        });
        if (FIBITMAP* header = jpeg ? FreeImage_Load(FIF_JPEG, path.c_str(), FIF_LOAD_NOPIXELS) : nullptr) {
            headerRead = true;
            FreeImage_Unload(header);
        }
        // (The header-only load of a file of several scans decodes them all.)
        const bool headerFails = !headerRead && !multi;
        // A file whose first scan cannot hold its blocks is refused before.
        const bool tooShort = jpeg && !headerFails && facts.leastScanBytes > facts.afterScanHeader;
        const std::string loss = headerFails || tooShort ? "" : FirstLoss(theirsFull, facts.told);
        if (!theirsHeader.empty() || !theirsFull.empty()) ++warned;
        // The loader tells the messages of its header read where it fails,
        // and those of the decoding; of a file of one scan, and of one it
        // leaves to the reader (CMYK and YCCK), those of the reader's
        // header-only load too.
        const std::string header = facts.components == 4 || !multi ? theirsHeader : "";
        if (tooShort) EXPECT_EQ(ours, "");
        else if (headerFails) EXPECT_EQ(ours, theirsHeader);
        else if (!loss.empty()) EXPECT_EQ(ours, header + UpTo(theirsFull, loss));
        else EXPECT_EQ(ours, header + theirsFull);

        std::unique_ptr<CImage> img;
        const telvtest::ThrownEx e = telvtest::Capture([&] { img.reset(CImageIo2::Load(path.c_str())); });
        if (!jpeg) {
            EXPECT_EQ(img, nullptr);
            EXPECT_EQ(e.what, "Could not determine image type! (Is the path correct?)");
            ++refused;
            continue;
        }
        FIBITMAP* dib = headerRead || multi ? FreeImage_Load(FIF_JPEG, path.c_str(), JPEG_ACCURATE) : nullptr;
        fullRead = dib != nullptr;
        const std::string failing = headerFails ? theirsHeader : theirsFull;
        const std::string cause = failing.empty() ? "" : " (the image library: " + LastMessage(failing) + ")";
        if (headerFails) {
            EXPECT_EQ(img, nullptr);
            EXPECT_EQ(e.what, "Could not open file at: '" + path + "'." + cause);
            ++refused;
            continue;
        }
        if (tooShort) {
            EXPECT_EQ(img, nullptr);
            EXPECT_EQ(e.what.rfind("The image size in the header exceeds the data in the file! (the first JPEG scan's ", 0),
                      0u)
                << e.what;
            EXPECT_NE(e.what.find(": " + std::to_string(facts.leastScanBytes) + " bytes needed, the file holds " +
                                  std::to_string(facts.afterScanHeader) + ")"),
                      std::string::npos)
                << e.what;
            ++refused;
            ++short_;
            if (dib) FreeImage_Unload(dib);
            continue;
        }
        if (!loss.empty()) {
            EXPECT_EQ(img, nullptr);
            const std::string start =
                "Could not load image: '" + path + "'. Possible data corruption. (the image library: " + loss +
                ") The data fails at row ";
            EXPECT_EQ(e.what.substr(0, start.size()), start);
            const std::string of = " of " + std::to_string(facts.height);
            EXPECT_NE(e.what.find(of), std::string::npos) << e.what;
            EXPECT_LE(std::strtoull(e.what.c_str() + std::min(e.what.size(), start.size()), nullptr, 10),
                      facts.height);
            // (The scan is named in a file of several.)
            EXPECT_EQ(e.what.find(" in scan ") != std::string::npos, multi) << e.what;
            ++refused;
            ++lost;
            if (dib) FreeImage_Unload(dib);
            continue;
        }
        if (!fullRead) {
            EXPECT_EQ(img, nullptr);
            EXPECT_EQ(e.what, "Could not load image: '" + path + "'. Possible data corruption." + cause);
            ++refused;
            ++refusedAfterPixels;
            continue;
        }
        ASSERT_NE(img, nullptr) << e.what;
        ++loaded;
        const unsigned w = FreeImage_GetWidth(dib), h = FreeImage_GetHeight(dib);
        EXPECT_EQ(img->Size(), CSize(w, h));
        EXPECT_EQ(img->Type(), FreeImage_GetBPP(dib) == 8 ? IMAGE_GREY_8 : IMAGE_RGB_8);
        if (img->Size() == CSize(w, h)) {
            EXPECT_EQ(DifferencesFrom(*img, dib), 0);
        }
        FreeImage_Unload(dib);
    }
    // The files are of every kind: loaded, refused (by the header read, after
    // the pixels, and for data the reader found missing or corrupt), and
    // loaded or refused with a word of the library.
    EXPECT_GT(loaded, 40);
    EXPECT_GT(refused, 20);
    EXPECT_GE(refusedAfterPixels, 5);
    EXPECT_GT(lost, 30);
    EXPECT_GE(short_, 3);
    EXPECT_GT(warned, 40);
}

// The loader plug-ins' function gives the same image, and the same refusal
// (a damaged JPEG stays the FreeImage loader's); a required blob that the
// file's comment lacks is refused.
TEST(FreeImageReads, JpegThroughTheLoaderPlugInsFunction) {
    TempDir dir;
    StJpegSpec s;
    s.w = 333;
    s.h = 77;
    const std::string good = dir.File("good.jpg"), cut = dir.File("cut.jpg");
    const std::string f = WriteJpeg(s);
    telvtest::WriteFile(good, f);
    telvtest::WriteFile(cut, f.substr(0, ScanStart(f) + 100));
    std::unique_ptr<CImage> a(CImageIo2::Load(good.c_str()));
    std::unique_ptr<CImage> b(LoadImageFile(good.c_str(), StImgLoadCfg(IMGMETA_IF_PRESENT), "ImageLoad", nullptr));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Size(), a->Size());
    std::int64_t differ = 0;
    for (int k = 0; k < 3; ++k)
        for (std::int64_t y = 0; y < s.h; ++y)
            for (std::int64_t x = 0; x < s.w; ++x) differ += U(*a, k, x, y) != U(*b, k, x, y);
    EXPECT_EQ(differ, 0);
    // A cut in the scan is refused, with libjpeg's words and the row.
    const telvtest::ThrownEx c = telvtest::Capture(
        [&] { std::unique_ptr<CImage>(LoadImageFile(cut.c_str(), StImgLoadCfg(IMGMETA_IF_PRESENT), "ImageLoad", nullptr)); });
    const std::string start = "Could not load image: '" + cut +
                              "'. Possible data corruption. (the image library: Premature end of JPEG file) The data "
                              "fails at row ";
    EXPECT_EQ(c.what.substr(0, start.size()), start);
    EXPECT_EQ(c.what.substr(c.what.size() - 7), " of 77.") << c.what;
    telvtest::WriteFile(cut, SecondScan(f));
    const telvtest::ThrownEx e = telvtest::Capture(
        [&] { std::unique_ptr<CImage>(LoadImageFile(cut.c_str(), StImgLoadCfg(IMGMETA_IF_PRESENT), "ImageLoad", nullptr)); });
    EXPECT_EQ(e.what, "Could not load image: '" + cut +
                          "'. Possible data corruption. (the image library: Didn't expect more than one scan)");

    // A comment that is not a blob, read from the header-only load.
    s.comment = "not a blob";
    telvtest::WriteFile(good, WriteJpeg(s));
    const telvtest::ThrownEx m =
        telvtest::Capture([&] { std::unique_ptr<CImage>(CImageIo2::Load(good.c_str(), StImgLoadCfg(IMGMETA_REQUIRED))); });
    EXPECT_EQ(m.what, "Invalid metadata found in image.");
}

}  // namespace freeimagejpegreads
