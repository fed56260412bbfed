// The JPEG format: round trips, the colour space and markers of written
// files, refusals and failing streams with their texts, truncated files, the
// process-wide decoding lock, and exchange with ImageMagick.
#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../FormatTestUtil.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageFormatJpg.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using formattest::Make;
using formattest::U;
using telvtest::ReadFile;
using telvtest::RunCommand;
using telvtest::ShellQuote;
using telvtest::TempDir;
using telvtest::WriteFile;

namespace {

// A smooth picture: JPEG at quality 100 keeps it within a grey level or two.
std::unique_ptr<CImage> Smooth(const IImage::CType& type, std::int64_t w, std::int64_t h) {
    // The value at (x, y) of channel k is 3x + 2y + 60k, reduced to a byte. The offset of 60
    // between channels is far above the tolerance of 2 used by the tests, so swapped channels show
    // up. In a 37x21 picture the corner (36, 20) of channel 2 gives 108 + 40 + 120 = 268 and wraps
    // to 12, while an 8x8 picture peaks at 155 and never wraps.
    auto img = std::make_unique<CImage>(type, CSize(w, h));
    for (int k = 0; k < type.ColorChannels(); ++k)
        for (std::int64_t y = 0; y < h; ++y)
            for (std::int64_t x = 0; x < w; ++x)
                formattest::SetU(*img, k, x, y, 0, static_cast<std::uint32_t>((x * 3 + y * 2 + k * 60) % 256));
    return img;
}

// The bytes are taken while the format object is still alive, so PutImage has to have handed the
// whole file to the stream by the time it returns. Exceptions from PutImage pass through to the
// caller, which the refusal table relies on.
std::string Encode(const CImage& img, int quality = 100) {
    std::stringstream s(std::ios::in | std::ios::out | std::ios::binary);
    CImageFormatJpg f(s, CFileFormat::STREAM_OUT);
    f.SetJpegQuality(quality);
    f.PutImage(img);
    return s.str();
}

std::unique_ptr<CImage> Decode(const std::string& bytes) {
    std::stringstream s(bytes, std::ios::in | std::ios::out | std::ios::binary);
    CImageFormatJpg f(s, CFileFormat::STREAM_IN);
    // A non-fatal check, so Image() still runs after a failure here. The refusal rows come through
    // this function too: the bytes may be broken, but the stream itself is expected to count as
    // usable.
    EXPECT_TRUE(f.IsValidType());
    // Image() returns a raw pointer that the caller owns, hence the immediate wrapping.
    return std::unique_ptr<CImage>(f.Image());
}

// Largest difference of a channel between two images of one layout.
int MaxDiff(const IImage& a, const IImage& b, int ka, int kb) {
    // The loop bounds come from `a` alone, so `b` must be at least as large. The casts to int let
    // a difference go negative before abs: 3 against 5 gives -2 and counts as 2.
    int d = 0;
    const std::int64_t w = a.Size().x, h = a.Size().y;
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x)
            d = std::max(d, std::abs(static_cast<int>(U(a, ka, x, y)) - static_cast<int>(U(b, kb, x, y))));
    return d;
}

// The markers of a JPEG stream up to the first scan.
std::vector<int> Markers(const std::string& s) {
    std::vector<int> m;
    // Offset 2 skips the start-of-image marker FF D8, which has no length field. The loop
    // condition keeps the four bytes read per segment (FF, marker, two length bytes) inside the
    // string.
    size_t i = 2;
    while (i + 4 <= s.size() && static_cast<unsigned char>(s[i]) == 0xFF) {
        const int marker = static_cast<unsigned char>(s[i + 1]);
        m.push_back(marker);
        // Entropy-coded data follows the scan header and cannot be walked by segment lengths, so
        // the walk ends here with 0xDA as the last entry.
        if (marker == 0xDA) break;
        // The length is big-endian and counts its own two bytes but not the marker, hence the step
        // of 2 + len. A segment FF EE 00 0E at offset 2 has len 14, so the next marker is at 18.
        // The unsigned casts keep bytes above 0x7F from being sign-extended.
        const size_t len = static_cast<unsigned char>(s[i + 2]) << 8 | static_cast<unsigned char>(s[i + 3]);
        i += 2 + len;
    }
    return m;
}

// A CMYK JPEG written with libjpeg directly.
std::string CmykJpeg() {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // errors through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // With a null pointer and size 0, jpeg_mem_dest allocates the buffer itself and stores its
    // address here. The caller has to free it.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = 8;
    c.image_height = 8;
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    // The defaults depend on in_color_space, so that must be set first. For CMYK input they keep
    // four CMYK components in the file.
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    // 8 pixels of 4 components make 32 bytes. The same row serves for all 8 scanlines, and
    // jpeg_write_scanlines advances next_scanline, which ends the loop.
    std::vector<unsigned char> row(32, 100);
    while (c.next_scanline < c.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    // `out` and `size` are final only after this call. Destroying the compressor does not release
    // the output buffer, so it can still be copied into the string and then freed.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string s(reinterpret_cast<char*>(out), size);
    free(out);
    return s;
}

// A stream buffer that takes `limit` bytes and then fails every write.
class CFailingBuf : public std::streambuf {
public:
    explicit CFailingBuf(size_t limit) : m_limit(limit) {}
    size_t written = 0;

protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        // A block is taken whole or not at all: with a limit of 100, a write of 8192 bytes returns
        // 0 and leaves `written` unchanged. The short count makes ostream::write set badbit.
        if (written + static_cast<size_t>(n) > m_limit) return 0;
        written += static_cast<size_t>(n);
        return n;
    }
    // No put area is ever set, so single characters arrive here one by one. An argument of EOF
    // carries no character and is answered with 0, which means success.
    int overflow(int c) override { return c == EOF ? 0 : (written < m_limit ? (++written, c) : EOF); }

private:
    size_t m_limit;
};

// Reading a P5/P6 file as ImageMagick writes it (maxval 255).
struct StPnm {
    int w = 0, h = 0, channels = 0;
    std::string pixels;
};
StPnm ParsePnm(const std::string& s) {
    StPnm p;
    std::istringstream in(s);
    std::string magic;
    int maxval = 0;
    in >> magic >> p.w >> p.h >> maxval;
    // Exactly one whitespace byte separates maxval from the pixels. Skipping whitespace in general
    // would also swallow leading pixels with values such as 10 or 32.
    in.get();
    p.channels = magic == "P6" ? 3 : 1;
    // For a 24x16 P6 file this is 24 * 16 * 3 = 1152 bytes. Should the data be shorter, the rest
    // stays zero.
    p.pixels.resize(static_cast<size_t>(p.w * p.h * p.channels));
    in.read(p.pixels.data(), static_cast<std::streamsize>(p.pixels.size()));
    return p;
}

// GoogleTest builds a new fixture object for each test, so each one works with its own `dir`.
class JpegTest : public ::testing::Test {
protected:
    TempDir dir;
};

}  // namespace

TEST_F(JpegTest, RoundTripsOfEveryWritableType) {
    struct Case {
        const IImage::CType* type;
        // The type Image() is expected to choose. It may differ from the written one: the file
        // does not record the memory layout, and colour comes back planar even when it was written
        // interleaved.
        const IImage::CType* back;
    } cases[] = {{&IMAGE_GREY_8, &IMAGE_GREY_8}, {&IMAGE_RGB_8, &IMAGE_RGB_8}, {&IMAGE_RGB_8I, &IMAGE_RGB_8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type->ToString());
        auto img = Smooth(*c.type, 37, 21);
        auto back = Decode(Encode(*img));
        ASSERT_EQ(back->Type(), *c.back);
        ASSERT_EQ(back->Size(), CSize(37, 21));
        for (int k = 0; k < c.type->ColorChannels(); ++k) EXPECT_LE(MaxDiff(*img, *back, k, k), 2) << k;
    }
    // Through the dispatcher, by file name.
    auto img = Smooth(IMAGE_RGB_8, 16, 16);
    CImageIO::Save(dir.File("a.jpg").c_str(), *img);
    std::unique_ptr<CImage> back(CImageIO::Load(dir.File("a.jpg").c_str()));
    EXPECT_EQ(back->Type(), IMAGE_RGB_8);
    std::rename(dir.File("a.jpg").c_str(), dir.File("a.JPEG").c_str());
    // The same bytes are read under an extension with other spelling and case.
    back.reset(CImageIO::LoadJpg(dir.File("a.JPEG").c_str()));
    EXPECT_EQ(back->Size(), CSize(16, 16));
}

TEST_F(JpegTest, ColourIsStoredAsRgbWithAnAdobeMarkerAndGreyWithJfif) {
    const std::string rgb = Encode(*Smooth(IMAGE_RGB_8I, 8, 8));
    const std::vector<int> m = Markers(rgb);
    EXPECT_EQ(std::count(m.begin(), m.end(), 0xEE), 1);  // APP14 "Adobe"
    EXPECT_EQ(std::count(m.begin(), m.end(), 0xE0), 0);  // no JFIF
    const size_t adobe = rgb.find("Adobe");
    ASSERT_NE(adobe, std::string::npos);
    // After the 5 letters of "Adobe" come version, flags0 and flags1 with 2 bytes each, so the
    // transform byte is at 5 + 6 = 11.
    EXPECT_EQ(rgb[adobe + 11], 0);  // transform 0: no YCbCr
    // Three components R, G, B sampled 1x1.
    const size_t sof = rgb.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    // From the start of the frame header: marker at 0, length at 2, precision at 4, height at 5,
    // width at 7, component count at 9. Then each component takes 3 bytes: id, sampling factors,
    // table number. For k = 2 the id is at 16 and the sampling at 17.
    EXPECT_EQ(rgb[sof + 9], 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(rgb[sof + 10 + 3 * k], "RGB"[k]);
        EXPECT_EQ(static_cast<unsigned char>(rgb[sof + 11 + 3 * k]), 0x11);
    }
    const std::vector<int> g = Markers(Encode(*Smooth(IMAGE_GREY_8, 8, 8)));
    EXPECT_EQ(std::count(g.begin(), g.end(), 0xE0), 1);
    EXPECT_EQ(std::count(g.begin(), g.end(), 0xEE), 0);
    // Quality 100 by default; a lower quality gives a smaller file.
    CImageFormatJpg f("unused.jpg", 0, false);
    EXPECT_EQ(f.JpegQuality(), 100);
    EXPECT_TRUE(f.OptimizedEncoding());
    auto big = formattest::Make(IMAGE_GREY_8, CSize(64, 64), 3);
    EXPECT_LT(Encode(*big, 50).size(), Encode(*big, 100).size());
}

TEST_F(JpegTest, ReadingIntoTheCallersImage) {
    const std::string colour = Encode(*Smooth(IMAGE_RGB_8, 9, 7));
    for (const IImage::CType* t : {&IMAGE_RGB_8I, &IMAGE_RGB_8, &IMAGE_GREY_8}) {
        SCOPED_TRACE(t->ToString());
        // The 2x2 start size differs from the 9x7 file, so GetImage has to resize the target while
        // keeping its type. For the grey target, type and size are checked but no pixel values.
        CImage target(*t, CSize(2, 2));
        std::stringstream s(colour);
        CImageFormatJpg f(s, CFileFormat::STREAM_IN);
        f.GetImage(target);
        EXPECT_EQ(target.Size(), CSize(9, 7));
        EXPECT_EQ(target.Type(), *t);
    }
    // The colour channels of a planar and an interleaved target agree.
    CImage planar(IMAGE_RGB_8, CSize(1, 1)), inter(IMAGE_RGB_8I, CSize(1, 1));
    {
        std::stringstream s(colour);
        CImageFormatJpg(s, CFileFormat::STREAM_IN).GetImage(planar);
    }
    {
        std::stringstream s(colour);
        CImageFormatJpg(s, CFileFormat::STREAM_IN).GetImage(inter);
    }
    // Both targets come from the same bytes, so the coding loss is identical and no tolerance is
    // needed.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(MaxDiff(planar, inter, k, k), 0);

    CImage wrong(IMAGE_GREY_16, CSize(2, 2));
    std::stringstream s(colour);
    CImageFormatJpg f(s, CFileFormat::STREAM_IN);
    EXPECT_TRUE(telvtest::Raises([&] { f.GetImage(wrong); },
                                 {telvtest::ExKind::Generic, "Unsupported file format!",
                                  "TELV::CImageFormatJpg::ReadImage"}));
    // The type has to be refused before the target is resized, or the caller would lose the image
    // along with the failed read.
    EXPECT_EQ(wrong.Size(), CSize(2, 2));
}

TEST_F(JpegTest, RefusalsAndBrokenFiles) {
    const std::string good = Encode(*Smooth(IMAGE_GREY_8, 16, 16));
    std::string garbage = good;
    // Bytes 0 and 1 stay intact, so the data still begins like a JPEG and decoding fails at the
    // markers behind it. The "GIF89a" row fails at the very first bytes instead.
    for (size_t i = 2; i < 40; ++i) garbage[i] = 'x';
    telvtest::ExpectExceptionTable({
        {"CMYK", [] { Decode(CmykJpeg()); }, {telvtest::ExKind::Generic, "Unsupported jpeg-file format!"}},
        {"empty", [] { Decode(""); }, {telvtest::ExKind::Generic, "Error: file is empty or unreadable!"}},
        {"not a JPEG", [] { Decode("GIF89a and more"); },
         {telvtest::ExKind::Generic, "Error in Jpeg processor. Possible data corruption."}},
        {"damaged header", [&] { Decode(garbage); },
         {telvtest::ExKind::Generic, "Error in Jpeg processor. Possible data corruption."}},
        {"writing GREY_16", [] { Encode(*Make(IMAGE_GREY_16, CSize(2, 2))); },
         {telvtest::ExKind::Generic, "Unsupported file format!", "TELV::CImageFormatJpg::PutImage"}},
    });
    // A file that ends early is completed with an end marker.
    const std::string big = Encode(*Smooth(IMAGE_RGB_8, 64, 64));
    auto part = Decode(big.substr(0, big.size() / 2));
    // The size stands in the frame header near the start, so half a file still yields the full
    // 64x64.
    EXPECT_EQ(part->Size(), CSize(64, 64));
    auto whole = Decode(big);
    // Pixel (5, 0) lies in the first rows coded, well before the cut, and must match the complete
    // file exactly. Rows behind the cut are not compared.
    EXPECT_EQ(U(*part, 0, 5, 0), U(*whole, 0, 5, 0));

    // The file form reads at once, the missing file is the base's failure.
    EXPECT_TELV_THROW(CImageIO::LoadJpg(dir.File("none.jpg").c_str()), Generic,
                      "Could not open file '" + dir.File("none.jpg") + "'!");
    // This file exists and can be opened, so the failure comes from decoding and has the same text
    // as an empty stream.
    WriteFile(dir.File("empty.jpg"), "");
    EXPECT_TELV_THROW(CImageIO::Load(dir.File("empty.jpg").c_str()), Generic, "Error: file is empty or unreadable!");
}

TEST_F(JpegTest, FailingStreams) {
    auto img = Smooth(IMAGE_GREY_8, 8, 8);
    {
        std::stringstream bad;
        // The bit is set before the format object is built. STREAM_INOUT lets one object try both
        // directions, each with its own text.
        bad.setstate(std::ios::badbit);
        CImageFormatJpg f(bad, CFileFormat::STREAM_INOUT);
        EXPECT_FALSE(f.IsValidType());
        EXPECT_TELV_THROW(f.PutImage(*img), Generic, "Error opening stream for output!");
        EXPECT_TELV_THROW(f.Image(), Generic, "Error opening stream for input!");
    }
    {
        // Fails when the first full buffer of 8192 bytes is written.
        CFailingBuf buf(100);
        std::iostream s(&buf);
        CImageFormatJpg f(s, CFileFormat::STREAM_OUT);
        EXPECT_TELV_THROW(f.PutImage(*Make(IMAGE_RGB_8I, CSize(200, 200), 4)), Generic,
                          "Output file write error --- out of disk space?");
    }
    {
        // A small file: only the last bytes are written, and that fails.
        CFailingBuf buf(10);
        std::iostream s(&buf);
        CImageFormatJpg f(s, CFileFormat::STREAM_OUT);
        EXPECT_TELV_THROW(f.PutImage(*img), Generic, "Error writting jpeg file !");
    }
    // A refused save leaves an existing file as it was.
    WriteFile(dir.File("keep.jpg"), "precious");
    // The refusal has to come before the file is opened for writing, since opening would already
    // truncate it. The content check below is what proves this order.
    EXPECT_ANY_THROW(CImageIO::Save(dir.File("keep.jpg").c_str(), *Make(IMAGE_GREY_F, CSize(2, 2))));
    EXPECT_EQ(ReadFile(dir.File("keep.jpg")), "precious");
}

namespace {

// An input buffer over bytes that blocks its first read until released.
class CGateBuf : public std::streambuf {
public:
    explicit CGateBuf(std::string bytes) : m_bytes(std::move(bytes)) {}
    void Release() {
        std::lock_guard<std::mutex> l(m_lock);
        // Set under the mutex, so a reader between its test of m_open and its wait cannot miss the
        // notification.
        m_open = true;
        m_cv.notify_all();
    }
    // Atomic because the test thread polls it without taking m_lock. It is set before the wait, so
    // it tells that a read was attempted, not that it got through.
    std::atomic<bool> entered{false};

protected:
    int_type underflow() override {
        // The get pointer is null until setg runs, which marks the first read. Later calls find
        // the whole string already handed out and report the end of the data. The first read
        // returns a character without a length check, so the buffer needs at least one byte.
        if (gptr() == nullptr) {
            entered = true;
            std::unique_lock<std::mutex> l(m_lock);
            // The predicate covers a Release() that came before the first read: the wait then
            // returns at once.
            m_cv.wait(l, [this] { return m_open; });
            setg(m_bytes.data(), m_bytes.data(), m_bytes.data() + m_bytes.size());
            return traits_type::to_int_type(*gptr());
        }
        return gptr() < egptr() ? traits_type::to_int_type(*gptr()) : traits_type::eof();
    }

private:
    std::string m_bytes;
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_open = false;
};


}  // namespace

TEST_F(JpegTest, DecodingIsSerialisedAcrossThreadsWhileEncodingGoesOn) {
    const std::string bytes = Encode(*Smooth(IMAGE_GREY_8, 32, 32));
    CGateBuf first(bytes), second(bytes);
    // Opened in advance, so the decoding lock is the one thing left that can hold up the second
    // decoder.
    second.Release();
    std::istream in1(&first), in2(&second);
    std::unique_ptr<CImage> r1, r2;
    std::thread a([&] {
        // The format class is given an iostream, so one is built over the buffer of the istream.
        std::iostream s(in1.rdbuf());
        CImageFormatJpg f(s, CFileFormat::STREAM_IN);
        r1.reset(f.Image());
    });
    while (!first.entered) std::this_thread::yield();
    std::atomic<bool> secondDone{false};
    // Started only after the first decoder was seen inside its read, so the order in which the two
    // reach the lock is fixed.
    std::thread b([&] {
        std::iostream s(in2.rdbuf());
        CImageFormatJpg f(s, CFileFormat::STREAM_IN);
        r2.reset(f.Image());
        secondDone = true;
    });
    // The first decoder holds the lock: the second may not start reading.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // These checks must stay non-fatal: an ASSERT would leave the function with both threads still
    // joinable, and their destructors would end the process. A slow start of the second thread can
    // make them pass, but not fail.
    EXPECT_FALSE(second.entered.load());
    EXPECT_FALSE(secondDone.load());
    // An encoder is not held up by the decoding lock.
    EXPECT_FALSE(Encode(*Smooth(IMAGE_GREY_8, 8, 8)).empty());
    // Comes after the encoding above on purpose: if encoding waited for the decoding lock, the
    // test would hang there, because nothing else opens the gate.
    first.Release();
    a.join();
    b.join();
    // Both results are read after the joins, so they need no lock of their own.
    ASSERT_TRUE(r1 && r2);
    EXPECT_EQ(MaxDiff(*r1, *r2, 0, 0), 0);
}

TEST_F(JpegTest, ImageMagickFilesWeReadAndOursItReads) {
    TELV_REQUIRE_PROGRAM("convert");
    // ImageMagick encodes a grey and a YCbCr colour JPEG from a PPM.
    auto src = Smooth(IMAGE_RGB_8I, 24, 16);
    {
        std::unique_ptr<const IImage::IAccess> a(src->CreateAccess(true));
        // The interleaved type holds its samples in R, G, B order per pixel, which is the PPM
        // raster layout, so 1152 bytes can be copied as they are.
        WriteFile(dir.File("src.ppm"), "P6\n24 16\n255\n" + std::string(reinterpret_cast<const char*>(a->Ptr()), 24 * 16 * 3));
    }
    for (const char* kind : {"colour", "grey"}) {
        SCOPED_TRACE(kind);
        const bool grey = std::string(kind) == "grey";
        const std::string jpg = dir.File(std::string(kind) + ".jpg");
        auto r = RunCommand("convert " + ShellQuote(dir.File("src.ppm")) + (grey ? " -colorspace Gray" : "") +
                            " -quality 92 " + ShellQuote(jpg));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        // ImageMagick's own decoding of the same JPEG is the reference. The loss from quality 92
        // is in both pictures and cancels out, leaving the difference between the decoders, for
        // which one level is allowed.
        r = RunCommand("convert " + ShellQuote(jpg) + (grey ? " pgm:-" : " ppm:-"));
        ASSERT_EQ(r.exitCode, 0);
        const StPnm ref = ParsePnm(r.output);
        std::unique_ptr<CImage> ours(CImageIO::Load(jpg.c_str()));
        ASSERT_EQ(ours->Type(), grey ? IMAGE_GREY_8 : IMAGE_RGB_8);
        ASSERT_EQ(ref.w, 24);
        int worst = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x)
                for (int k = 0; k < ref.channels; ++k)
                    worst = std::max(worst, std::abs(static_cast<int>(U(*ours, k, x, y)) -
                                                     static_cast<unsigned char>(ref.pixels[(y * 24 + x) * ref.channels + k])));
        EXPECT_LE(worst, 1);
    }
    // Our RGB-coded file decodes in ImageMagick to the colours we wrote.
    CImageIO::Save(dir.File("ours.jpg").c_str(), *src);
    const auto r = RunCommand("convert " + ShellQuote(dir.File("ours.jpg")) + " ppm:-");
    ASSERT_EQ(r.exitCode, 0);
    const StPnm back = ParsePnm(r.output);
    // Fatal, because the loop below steps through the pixels with a fixed 3 bytes each.
    ASSERT_EQ(back.channels, 3);
    int worst = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x)
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::abs(static_cast<int>(U(*src, k, x, y)) -
                                                 static_cast<unsigned char>(back.pixels[(y * 24 + x) * 3 + k])));
    // Here the comparison is with the pixels before encoding, so the coding loss counts as well
    // and the bound is 2 instead of 1.
    EXPECT_LE(worst, 2);
}

// A volume is refused before anything is encoded, unless the caller asks for
// its first slice.
TEST(Jpeg, VolumesAreRefusedUnlessTheFirstSliceIsAsked) {
    auto volume = formattest::Make(IMAGE_GREY_8, CSize(16, 8, 3), 7);
    {
        std::stringstream s(std::ios::in | std::ios::out | std::ios::binary);
        CImageFormatJpg f(s, CFileFormat::STREAM_OUT);
        EXPECT_TELV_THROW(f.PutImage(*volume), Generic, "The selected file format cannot store 3D images.");
        // Not even a header may have reached the stream when the exception is thrown.
        EXPECT_EQ(s.str(), "");
    }
    EXPECT_FALSE(CImageFormatJpg::CanSave(*volume));
    std::stringstream s(std::ios::in | std::ios::out | std::ios::binary);
    {
        CImageFormatJpg f(s, CFileFormat::STREAM_OUT);
        f.SetJpegQuality(100);
        // Has to be set before PutImage, which otherwise throws for the three slices as above.
        f.SetFirstSliceOnly(true);
        f.PutImage(*volume);
    }
    auto back = Decode(s.str());
    ASSERT_EQ(back->Size(), CSize(16, 8));
    int d = 0;
    for (std::int64_t y = 0; y < 8; ++y)
        for (std::int64_t x = 0; x < 16; ++x)
            d = std::max(d, std::abs(static_cast<int>(U(*back, 0, x, y)) - static_cast<int>(U(*volume, 0, x, y, 0))));
    // Slice 0 of the volume is the reference, so writing another slice would show up here as long
    // as their contents differ.
    EXPECT_LE(d, 2);
}
