// JPEG files whose data is missing or damaged after the header: refused by
// the loader with libjpeg's words and the row where the data fails, on its
// own decoding (grey, RGB) and on the image library's reader (CMYK), never
// shown with made-up rows; headers that announce more than the file can
// hold, refused before libjpeg allocates for them; long marker segments and
// empty files at every libjpeg source of the library; the attributes of the
// markers, read without the scans.
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <chrono>
#include <functional>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "../FormatTestUtil.h"
#include "../JpegTestFiles.h"
#include "korlib2core/FileIo/CInputFile.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/ImageIO/CImageFormatJpg.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "korlib2image/ImageIO/ImageFormatJpgHelper.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/KillMidWrite.h"
#include "telvtest/PeakMemory.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using formattest::U;
using telvtest::TempDir;

namespace jpegdataloss {
namespace {

// How a test file is written: grey by default, of 96 x 80 pixels; RGB is
// stored as YCbCr 4:2:0, CMYK as it is.
struct StSpec {
    int w = 96, h = 80;
    int components = 1;  // 1 grey, 3 RGB, 4 CMYK
    bool progressive = false, arithmetic = false;
    int restart = 0;  // in MCU rows
    int hs = 2, vs = 2;  // RGB: the luma's sampling factors (the chroma's 1 x 1)
    std::string com, app1;
};

std::string Write(const StSpec& s) {
    jpegtest::StJpegSpec j;
    j.w = s.w;
    j.h = s.h;
    j.components = s.components;
    j.stored = s.components == 1 ? JCS_GRAYSCALE : s.components == 3 ? JCS_YCbCr : JCS_CMYK;
    j.hs = s.components == 3 ? s.hs : 1;
    j.vs = s.components == 3 ? s.vs : 1;
    j.progressive = s.progressive;
    j.arithmetic = s.arithmetic;
    j.restartRows = s.restart;
    j.comment = s.com;
    j.exif = s.app1;
    return jpegtest::WriteJpeg(j);
}

// Where the first scan's data starts.
std::size_t ScanStart(const std::string& f) {
    const std::size_t sos = f.find("\xFF\xDA", 2);
    return sos + 2 + (static_cast<unsigned char>(f[sos + 2]) << 8 | static_cast<unsigned char>(f[sos + 3]));
}

// The loader's refusal of lost data, up to the row: "%1" for the path.
std::string LossStart(const std::string& path, const std::string& cause) {
    return "Could not load image: '" + path + "'. Possible data corruption. (the image library: " + cause +
           ") The data fails at row ";
}

// The row and height a refusal of lost data names, and its scan (0: none named).
struct StAt {
    long long row = -1, height = -1, scan = 0;
};
StAt AtOf(const std::string& what, std::size_t from) {
    StAt at;
    if (from > what.size()) return at;
    if (std::sscanf(what.c_str() + from, "%lld of %lld in scan %lld", &at.row, &at.height, &at.scan) < 2) at.row = -1;
    return at;
}

std::string Load(const std::string& path, std::unique_ptr<CImage>* kept = nullptr) {
    std::unique_ptr<CImage> img;
    const telvtest::ThrownEx e = telvtest::Capture([&] { img.reset(CImageIo2::Load(path.c_str())); });
    if (img == nullptr) return e.what;
    const std::string text = "loaded " + std::to_string(img->Size().x) + " x " + std::to_string(img->Size().y);
    if (kept) *kept = std::move(img);
    return text;
}

// Writes f cut at `cut` to path and loads it: the refusal (what) must be one
// of data that ends early; at holds the row it names.
void LoadCut(const std::string& path, const std::string& f, std::size_t cut, std::string& what, StAt& at) {
    telvtest::WriteFile(path, f.substr(0, cut));
    what = Load(path);
    const std::string start = LossStart(path, "Premature end of JPEG file");
    ASSERT_EQ(what.substr(0, start.size()), start) << what;
    at = AtOf(what, start.size());
}

}  // namespace

// Files cut at several points after the first scan header: baseline and
// progressive, grey and RGB on the loader's own decoding, CMYK on the image
// library's reader. Each is refused with "Premature end of JPEG file" and a
// row; a file of several scans names the scan. Of a baseline grey file, the
// rows before the named one are those of the whole file, and from the next
// block row on the reader's own decoding of the cut file is made up (128).
TEST(JpegDataLoss, CutFilesAreRefusedWithTheRowWhereTheDataEnds) {
    TempDir dir;
    struct StBase {
        const char* name;
        StSpec spec;
    };
    std::vector<StBase> bases;
    for (const bool progressive : {false, true})
        for (const int components : {1, 3, 4}) {
            StSpec s;
            s.components = components;
            s.progressive = progressive;
            bases.push_back({components == 1 ? (progressive ? "progressive grey" : "baseline grey")
                             : components == 3 ? (progressive ? "progressive RGB" : "baseline RGB")
                                               : (progressive ? "progressive CMYK" : "baseline CMYK"),
                             s});
        }
    int rowsChecked = 0;
    for (const StBase& b : bases) {
        const std::string f = Write(b.spec);
        ASSERT_FALSE(f.empty()) << b.name;
        const std::size_t scan = ScanStart(f);
        const std::string wholePath = dir.File("whole.jpg");
        telvtest::WriteFile(wholePath, f);
        std::unique_ptr<CImage> whole;
        ASSERT_EQ(Load(wholePath, &whole), "loaded 96 x 80") << b.name;
        // From a quarter of the first scan's data on (the file can hold its
        // blocks) to the last byte before the end marker.
        for (const double part : {0.25, 0.5, 0.75}) {
            for (const std::size_t cut : {scan + static_cast<std::size_t>((f.size() - scan) * part), f.size() - 2}) {
                if (part != 0.25 && cut == f.size() - 2) continue;
                SCOPED_TRACE(std::string(b.name) + " cut at " + std::to_string(cut) + " of " + std::to_string(f.size()));
                const std::string path = dir.File("cut.jpg");
                std::string what;
                StAt at;
                ASSERT_NO_FATAL_FAILURE(LoadCut(path, f, cut, what, at));
                EXPECT_GE(at.row, 0) << what;
                EXPECT_LE(at.row, 80) << what;
                EXPECT_EQ(at.height, 80) << what;
                EXPECT_EQ(at.scan > 0, b.spec.progressive) << what;
                EXPECT_EQ(what.back(), '.');
                if (b.spec.progressive || b.spec.components != 1 || cut == f.size() - 2) continue;
                // The named row against the reader's rows of the cut file.
                FIBITMAP* dib = FreeImage_Load(FIF_JPEG, path.c_str(), JPEG_ACCURATE);
                ASSERT_NE(dib, nullptr);
                int before = 0, madeUp = 0, after = 0;
                for (long long y = 0; y < 80; ++y) {
                    const BYTE* line = FreeImage_GetScanLine(dib, static_cast<int>(79 - y));
                    for (int x = 0; x < 96; ++x) {
                        if (y < at.row) before += line[x] != U(*whole, 0, x, y);
                        if (y >= at.row + 8) {
                            ++after;
                            madeUp += line[x] == 128;
                        }
                    }
                }
                FreeImage_Unload(dib);
                EXPECT_EQ(before, 0);
                EXPECT_GT(after, 0);
                EXPECT_EQ(madeUp, after);
                ++rowsChecked;
            }
        }
    }
    EXPECT_EQ(rowsChecked, 3);
}

// The rows djpeg decodes of a file: "P5"/"P6" output, one string a row
// (empty where djpeg gives nothing).
std::vector<std::string> DjpegRows(const std::string& path) {
    const telvtest::CommandResult r = telvtest::RunProgram({"djpeg", "-pnm", "-outfile", path + ".pnm", path});
    const std::string pnm = telvtest::ReadFile(path + ".pnm");
    std::vector<std::string> rows;
    int w = 0, h = 0, max = 0, header = 0;
    char kind = 0;
    if (std::sscanf(pnm.c_str(), "P%c %d %d %d%n", &kind, &w, &h, &max, &header) < 4 || w <= 0 || h <= 0) return rows;
    const std::size_t pitch = static_cast<std::size_t>(w) * (kind == '6' ? 3 : 1), at = static_cast<std::size_t>(header) + 1;
    for (int y = 0; y < h && at + (y + 1) * pitch <= pnm.size(); ++y) rows.push_back(pnm.substr(at + y * pitch, pitch));
    (void)r;
    return rows;
}

// Cut at 40 points of the scan's data, each file is refused naming the first
// row of the block row where its data ends, as djpeg's decoding of it shows:
// the rows before that block row are djpeg's rows of the whole file, and the
// block row itself is not. A block row takes 8 image rows of grey and of
// colour whose luma is subsampled across only, 16 of 2 x 2 subsampled
// colour, whose last row before the named one djpeg's smoothing of the
// colours (from the block row below) changes too.
TEST(JpegDataLoss, TheNamedRowIsTheFirstOfTheBlockRowWhereTheDataEnds) {
    TELV_REQUIRE_PROGRAM("djpeg");
    TempDir dir;
    struct StCase {
        const char* name;
        StSpec spec;
        int blockRows;
    };
    StSpec grey, subsampled, across;
    grey.w = 96;
    grey.h = 64;
    subsampled = grey;
    subsampled.components = 3;
    across = subsampled;
    across.vs = 1;
    StSpec tall = grey;
    tall.h = 200;
    tall.w = 40;
    StSpec tallColour = tall;
    tallColour.components = 3;
    const StCase cases[] = {
        {"grey", grey, 8},
        {"grey, 40 x 200", tall, 8},
        {"colour, 2 x 2 subsampled", subsampled, 16},
        {"colour, 2 x 2 subsampled, 40 x 200", tallColour, 16},
        {"colour, 2 x 1 subsampled", across, 8},
    };
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string f = Write(c.spec);
        ASSERT_FALSE(f.empty());
        const std::string wholePath = dir.File("whole.jpg");
        telvtest::WriteFile(wholePath, f);
        const std::vector<std::string> whole = DjpegRows(wholePath);
        ASSERT_EQ(whole.size(), std::size_t(c.spec.h));
        const std::size_t scan = ScanStart(f);
        std::set<long long> named;
        for (int i = 1; i < 40; ++i) {
            const std::size_t cut = scan + (f.size() - 2 - scan) * static_cast<std::size_t>(i) / 40;
            SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(f.size()));
            const std::string path = dir.File("cut.jpg");
            std::string what;
            StAt at;
            ASSERT_NO_FATAL_FAILURE(LoadCut(path, f, cut, what, at));
            const std::vector<std::string> rows = DjpegRows(path);
            ASSERT_EQ(rows.size(), whole.size());
            long long first = 0;  // djpeg's first row that differs from the whole file's
            while (first < c.spec.h && rows[static_cast<std::size_t>(first)] == whole[static_cast<std::size_t>(first)])
                ++first;
            ASSERT_LT(first, c.spec.h) << "djpeg decodes the whole file from the cut";
            const long long smoothed = c.blockRows == 16 ? 1 : 0;
            EXPECT_EQ(at.row, (first + smoothed) / c.blockRows * c.blockRows) << what << " (djpeg's rows differ from "
                                                                              << first << " on)";
            named.insert(at.row);
        }
        // (The cuts reach several block rows.)
        EXPECT_GE(named.size(), 3u);
    }
}

// Damaged data inside the scans: bytes changed (a bad code, a marker where
// data was), a restart marker of the wrong number. Each is refused with
// libjpeg's "Corrupt JPEG data: ..." and a row.
TEST(JpegDataLoss, CorruptDataIsRefusedWithLibjpegsWords) {
    TempDir dir;
    struct StCase {
        const char* name;
        StSpec spec;
        std::function<void(std::string&)> damage;
        std::string cause;  // its start
    };
    auto flip = [](double at) {
        return [at](std::string& f) {
            const std::size_t scan = ScanStart(f), i = scan + static_cast<std::size_t>((f.size() - scan) * at);
            for (std::size_t k = i; k < i + 24; ++k) f[k] = static_cast<char>(k % 3 == 0 ? 0xFF : 0xD0 + k % 7);
        };
    };
    StSpec restart;
    restart.restart = 1;
    StSpec rgb, progressive;
    rgb.components = 3;
    progressive.components = 3;
    progressive.progressive = true;
    StSpec cmyk;
    cmyk.components = 4;
    const std::vector<StCase> cases = {
        {"grey, bytes changed", StSpec(), flip(0.4), "Corrupt JPEG data: "},
        {"RGB, bytes changed", rgb, flip(0.5), "Corrupt JPEG data: "},
        {"progressive RGB, bytes changed", progressive, flip(0.3), "Corrupt JPEG data: "},
        {"CMYK (the library's reader), bytes changed", cmyk, flip(0.5), "Corrupt JPEG data: "},
        {"a restart marker of the wrong number", restart,
         [](std::string& f) {
             const std::size_t rst = f.find("\xFF\xD1", ScanStart(f));
             ASSERT_NE(rst, std::string::npos);
             f[rst + 1] = static_cast<char>(0xD4);
         },
         "Corrupt JPEG data: found marker 0xd4 instead of RST1"},
    };
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string f = Write(c.spec);
        ASSERT_FALSE(f.empty());
        c.damage(f);
        const std::string path = dir.File("damaged.jpg");
        telvtest::WriteFile(path, f);
        const std::string what = Load(path);
        const std::string start = "Could not load image: '" + path + "'. Possible data corruption. (the image library: " + c.cause;
        EXPECT_EQ(what.substr(0, start.size()), start) << what;
        EXPECT_NE(what.find(") The data fails at row "), std::string::npos) << what;
    }
}

// A frame header announcing far more pixels than a file of some hundred
// bytes holds: refused at once, before libjpeg takes the whole image's
// coefficients (progressive) or the image is allocated, within 0.1 s and
// 64 MiB, in a child process. Arithmetic coding takes the loader's bound of
// the decoded size against the file's.
TEST(JpegDataLoss, AnnouncedExtentsBeyondTheFileAreRefusedAtOnce) {
    TempDir dir;
    struct StCase {
        const char* name;
        StSpec spec;
        unsigned edge;
        const char* what;
    };
    auto spec = [](int components, bool progressive, bool arithmetic) {
        StSpec s;
        s.w = s.h = 16;
        s.components = components;
        s.progressive = progressive;
        s.arithmetic = arithmetic;
        return s;
    };
    const char* firstScan = "The image size in the header exceeds the data in the file! (the first JPEG scan's ";
    const char* decoded = "The image size in the header exceeds the data in the file!";
    const std::vector<StCase> cases = {
        {"progressive grey, 16000", spec(1, true, false), 16000, firstScan},
        {"progressive RGB, 16000", spec(3, true, false), 16000, firstScan},
        {"progressive grey, 65500", spec(1, true, false), 65500, firstScan},
        {"progressive CMYK, 16000", spec(4, true, false), 16000, firstScan},
        {"baseline RGB, 16000", spec(3, false, false), 16000, firstScan},
        {"arithmetic progressive grey, 16000", spec(1, true, true), 16000, decoded},
    };
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string f = Write(c.spec);
        ASSERT_FALSE(f.empty());
        ASSERT_LT(f.size(), 1500u);
        // The frame header: FF Cn, length, precision, height, width.
        std::size_t sof = 2;
        while (sof + 9 < f.size() && !(static_cast<unsigned char>(f[sof]) == 0xFF &&
                                       std::string("\xC0\xC1\xC2\xC9\xCA").find(f[sof + 1]) != std::string::npos))
            ++sof;
        ASSERT_LT(sof + 9, f.size());
        for (int k = 0; k < 2; ++k) {
            f[sof + 5 + 2 * k] = static_cast<char>(c.edge >> 8);
            f[sof + 6 + 2 * k] = static_cast<char>(c.edge & 0xFF);
        }
        const std::string path = dir.File("announced.jpg");
        telvtest::WriteFile(path, f);
        const std::string report = telvtest::ReportOfChild([&] {
            std::string what;
            const auto t0 = std::chrono::steady_clock::now();
            const double peak = telvtest::AddedPeakBytes([&] { what = Load(path); });
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            return what + (ms < 100 ? "" : " | took " + std::to_string(ms) + " ms") +
                   (peak < 64.0 * (1 << 20) ? "" : " | took " + std::to_string(peak / (1 << 20)) + " MiB");
        });
        EXPECT_EQ(report.rfind(c.what, 0), 0u) << report;
        if (c.what == decoded) {
            EXPECT_EQ(report, decoded);
        }
        EXPECT_EQ(report.find(" | took "), std::string::npos) << report;
    }
}

namespace {

// A libjpeg decoding of the whole file through one of the library's sources
// with libjpeg's defaults (every marker segment but JFIF's and Adobe's
// skipped through the source): the grey samples, or the message of the
// fatal error.
struct StDecoded {
    std::string error;
    std::vector<unsigned char> samples;
};
template <class Source>
StDecoded DecodeThrough(Source& source) {
    struct StRun {
        Impl::StJpgErrorMgr err;
        jpeg_decompress_struct cinfo;
        Source* source;
        StDecoded* out;
    };
    StDecoded out;
    StRun run{};
    run.source = &source;
    run.out = &out;
    Impl::InitJpgErrorMgr(run.err);
    run.err.pub.output_message = [](j_common_ptr c) {
        char text[JMSG_LENGTH_MAX];
        (*c->err->format_message)(c, text);
        reinterpret_cast<StRun*>(c->err)->out->error = text;
    };
    run.cinfo.err = &run.err.pub;
    const bool ok = Impl::JpgGuarded(
        run.err,
        [](void* arg) {
            auto* r = static_cast<StRun*>(arg);
            jpeg_create_decompress(&r->cinfo);
            r->cinfo.src = r->source->Manager();
            jpeg_read_header(&r->cinfo, TRUE);
            jpeg_start_decompress(&r->cinfo);
            const std::size_t pitch = std::size_t(r->cinfo.output_width) * r->cinfo.output_components;
            r->out->samples.resize(pitch * r->cinfo.output_height);
            while (r->cinfo.output_scanline < r->cinfo.output_height) {
                JSAMPROW row = r->out->samples.data() + pitch * r->cinfo.output_scanline;
                jpeg_read_scanlines(&r->cinfo, &row, 1);
            }
            jpeg_finish_decompress(&r->cinfo);
        },
        &run);
    jpeg_destroy_decompress(&run.cinfo);
    if (ok) out.error.clear();
    return out;
}

}  // namespace

// Marker segments of 60,000 bytes (a comment, EXIF) before the frame: longer
// than any buffer of a source, so that skipping one takes many refills.
// Every source the library decodes through gives the pixels of the file
// without them: the stream source, the descriptor source (in pieces of
// 4096 bytes and in whole blocks), the JPEG format's reader (the stream
// source), and the loader (its own decoding of grey and RGB, the image
// library's reader of CMYK). An empty file is refused at each of them: the
// sources with libjpeg's "Empty input file".
TEST(JpegDataLoss, LongSegmentsAndEmptyFilesAtEverySource) {
    TempDir dir;
    const std::string longText(60000, 'c');
    const std::string exif = std::string("Exif\0\0", 6) + std::string(60000 - 6, '\x5A');
    struct StSegments {
        const char* name;
        std::string com, app1;
    };
    const std::vector<StSegments> segments = {
        {"a comment of 60,000 bytes", longText, ""},
        {"EXIF of 60,000 bytes", "", exif},
        {"both", longText, exif},
    };
    for (const int components : {1, 3, 4})
        for (const StSegments& g : segments) {
            SCOPED_TRACE(std::string(g.name) + ", components " + std::to_string(components));
            StSpec plain;
            plain.components = components;
            StSpec s = plain;
            s.com = g.com;
            s.app1 = g.app1;
            const std::string f = Write(s), p = Write(plain);
            ASSERT_GT(f.size(), p.size() + 59000);
            const std::string path = dir.File("long.jpg"), plainPath = dir.File("plain.jpg");
            telvtest::WriteFile(path, f);
            telvtest::WriteFile(plainPath, p);
            // The sources.
            std::istringstream plainIn(p), in(f);
            Impl::CJpgIoStreamIn plainStream(plainIn), stream(in);
            const StDecoded want = DecodeThrough(plainStream);
            ASSERT_EQ(want.error, "");
            const StDecoded viaStream = DecodeThrough(stream);
            EXPECT_EQ(viaStream.error, "");
            EXPECT_TRUE(viaStream.samples == want.samples) << "the stream source";
            {
                const CInputFile file(path.c_str());
                for (const std::size_t piece : {std::size_t(4096), Impl::CJpgDescriptorIn::BLOCK_SIZE}) {
                    Impl::CJpgDescriptorIn descriptor(file.Descriptor(), piece);
                    const StDecoded viaDescriptor = DecodeThrough(descriptor);
                    EXPECT_EQ(viaDescriptor.error, "") << "pieces of " << piece;
                    EXPECT_TRUE(viaDescriptor.samples == want.samples) << "the descriptor source, pieces of " << piece;
                }
            }
            // The readers: the JPEG format's (grey and RGB), the loader's.
            std::unique_ptr<CImage> ours, plainOurs;
            ASSERT_EQ(Load(plainPath, &plainOurs), "loaded 96 x 80");
            EXPECT_EQ(Load(path, &ours), "loaded 96 x 80");
            if (ours) {
                EXPECT_EQ(formattest::CountDifferences(*ours, *plainOurs), 0) << "the loader";
            }
            if (components == 4) continue;
            std::unique_ptr<CImage> viaFormat, plainFormat;
            const telvtest::ThrownEx e = telvtest::Capture([&] {
                viaFormat.reset(CImageIO::Load(path.c_str()));
                plainFormat.reset(CImageIO::Load(plainPath.c_str()));
            });
            EXPECT_NE(viaFormat, nullptr) << e.what;
            if (viaFormat && plainFormat) {
                EXPECT_EQ(formattest::CountDifferences(*viaFormat, *plainFormat), 0) << "the JPEG format's reader";
            }
        }

    // Empty files.
    const std::string empty = dir.File("empty.jpg");
    telvtest::WriteFile(empty, "");
    std::istringstream nothing("");
    Impl::CJpgIoStreamIn stream(nothing);
    // (The stream source hands over an end marker and says so; the JPEG
    // format refuses the file for it.)
    EXPECT_EQ(DecodeThrough(stream).error, "Not a JPEG file: starts with 0xff 0xd9") << "the stream source";
    EXPECT_TRUE(stream.EmptyAtStart());
    const CInputFile file(empty.c_str());
    for (const std::size_t piece : {std::size_t(4096), Impl::CJpgDescriptorIn::BLOCK_SIZE}) {
        Impl::CJpgDescriptorIn descriptor(file.Descriptor(), piece);
        EXPECT_EQ(DecodeThrough(descriptor).error, "Empty input file") << "the descriptor source, pieces of " << piece;
    }
    EXPECT_TELV_THROW(CImageIO::Load(empty.c_str()), Generic, "Error: file is empty or unreadable!");
    EXPECT_EQ(Load(empty), "Could not determine image type! (Is the path correct?)");
}

}  // namespace jpegdataloss

namespace jpegdataloss {

// The loader reads a JPEG file's header with libjpeg and its markers from a
// copy without the scans: the attributes a saved file carries in its comment
// come in from a baseline and from a progressive file alike, grey and RGB,
// with the comment before or after an EXIF segment, and with their pixels.
TEST(JpegHeader, TheMarkersOfEveryKindOfFileGiveTheirAttributes) {
    TempDir dir;
    auto img = formattest::Make(IMAGE_GREY_8, CSize(16, 8), 5);
    CZarnHeaderTools::SetSpacing(*img, 2.5e-6, 3.5e-6, 1.0);
    img->Attributes().SetEntry("lab/run", new CValueLong(42));
    const std::string saved = dir.File("saved.jpg");
    CImageIo2::Save(saved.c_str(), *img, StImgSaveCfg(IMGFMT_AUTO, IMGMETA_REQUIRED, -1));
    // The comment segment the saver wrote.
    const std::string s = telvtest::ReadFile(saved);
    const std::size_t com = s.find("\xFF\xFE");
    ASSERT_NE(com, std::string::npos);
    const std::size_t length = static_cast<unsigned char>(s[com + 2]) << 8 | static_cast<unsigned char>(s[com + 3]);
    const std::string comment = s.substr(com + 4, length - 2);
    const std::string exif = std::string("Exif\0\0II*\0\x08\0\0\0\0\0\0\0\0\0", 20);
    for (const bool progressive : {false, true})
        for (const int components : {1, 3})
            for (const bool withExif : {false, true}) {
                SCOPED_TRACE(std::string(progressive ? "progressive" : "baseline") + ", components " +
                             std::to_string(components) + (withExif ? ", EXIF" : ""));
                StSpec spec;
                spec.components = components;
                spec.progressive = progressive;
                spec.com = comment;
                if (withExif) spec.app1 = exif;
                const std::string path = dir.File("markers.jpg");
                telvtest::WriteFile(path, Write(spec));
                std::unique_ptr<CImage> back;
                const telvtest::ThrownEx e = telvtest::Capture(
                    [&] { back.reset(CImageIo2::Load(path.c_str(), StImgLoadCfg(IMGMETA_REQUIRED))); });
                ASSERT_NE(back, nullptr) << e.what;
                double x = 0, y = 0;
                ASSERT_TRUE(CZarnHeaderTools::GetSpacing(*back, x, y));
                EXPECT_DOUBLE_EQ(x, 2.5e-6);
                EXPECT_DOUBLE_EQ(y, 3.5e-6);
                const CValue* run = back->Attributes().Entry(CValue_Key("lab/run"), false);
                ASSERT_NE(run, nullptr);
                EXPECT_EQ(run->Long(), 42);
                // The pixels, as the image library's reader gives them.
                FIBITMAP* dib = FreeImage_Load(FIF_JPEG, path.c_str(), JPEG_ACCURATE);
                ASSERT_NE(dib, nullptr);
                std::int64_t differ = 0;
                for (unsigned yy = 0; yy < 80; ++yy) {
                    const BYTE* line = FreeImage_GetScanLine(dib, static_cast<int>(79 - yy));
                    for (unsigned xx = 0; xx < 96; ++xx)
                        for (int k = 0; k < components; ++k)
                            differ += U(*back, k, xx, yy) != line[xx * components + (components == 3 ? 2 - k : 0)];
                }
                FreeImage_Unload(dib);
                EXPECT_EQ(differ, 0);
            }
}

}  // namespace jpegdataloss
