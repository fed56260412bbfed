// The KVX format: exact sizes and bytes, the byte-order mark, refusals of
// what the header cannot describe, damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "../FormatTestUtil.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageFormatKvx.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using formattest::Bytes;
using formattest::CountDifferences;
using formattest::Make;
using formattest::SetU;
using formattest::U;
using telvtest::ReadFile;
using telvtest::TempDir;
using telvtest::WriteFile;

namespace {

// Both helpers are bound to CImageFormatKvx itself, so the tests that use them exercise the format
// class without the dispatcher in CImageIO.
const auto ToBytes = &formattest::ToBytes<CImageFormatKvx>;
const auto FromBytes = &formattest::FromBytes<CImageFormatKvx>;

// A general header with the given byte-order mark bytes, version and kind.
std::string General(int bom0, int bom1, int version, int kind) {
    // The header is 38 bytes, and whatever is not set below stays zero. FileSizesAndBytes compares
    // a written header with this whole string, so a writer that fills another byte fails there.
    std::string g(38, '\0');
    g.replace(0, 4, "TELV");
    g[4] = static_cast<char>(bom0);
    g[5] = static_cast<char>(bom1);
    g[6] = static_cast<char>(version);
    g[20] = static_cast<char>(kind);
    return g;
}

}  // namespace

TEST(Kvx, FileSizesAndBytes) {
    struct Case {
        const IImage::CType* type;
        CSize size;
        // Whole file size: 38 bytes of general header, three 16-bit numbers (type, width, height),
        // then the pixels, so 44 bytes come before the data. 16-bit grey of 4 x 4 gives 44 + 32 =
        // 76. 8-bit grey has one more byte, of value 1, ahead of its pixels: 44 + 1 + 6 = 51 for 3
        // x 2.
        size_t bytes;
    } cases[] = {{&IMAGE_GREY_8, CSize(3, 2), 51},
                 {&IMAGE_GREY_16, CSize(4, 4), 76},
                 {&IMAGE_RGB_8, CSize(2, 2), 56},
                 {&IMAGE_RGB_F, CSize(2, 1), 44 + 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type->ToString());
        auto img = Make(*c.type, c.size, 5);
        const std::string b = ToBytes(*img);
        EXPECT_EQ(b.size(), c.bytes);
        EXPECT_EQ(b.substr(0, 38), General(1, 0, 2, 0));
        auto back = FromBytes(b);
        EXPECT_EQ(back->Type(), *c.type);
        EXPECT_EQ(back->Size(), c.size);
        EXPECT_EQ(CountDifferences(*img, *back), 0);
    }
    CImage grey(IMAGE_GREY_8, CSize(3, 2));
    // Values count up along x first, so i = 4 puts 5 at x = 1, y = 1. The bytes 1 to 6 in order
    // then prove that rows are stored one after another without padding.
    for (int i = 0; i < 6; ++i) SetU(grey, 0, i % 3, i / 3, 0, static_cast<std::uint32_t>(i + 1));
    EXPECT_EQ(ToBytes(grey).substr(38), Bytes({1, 0, 3, 0, 2, 0, 1, 1, 2, 3, 4, 5, 6}));
    CImage rgb(IMAGE_RGB_8, CSize(2, 2));
    // Each channel gets its own range (0 to 3, 10 to 13, 20 to 23), so the expected bytes show
    // whole planes in sequence and not interleaved pixels.
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 4; ++i) SetU(rgb, k, i % 2, i / 2, 0, static_cast<std::uint32_t>(10 * k + i));
    EXPECT_EQ(ToBytes(rgb).substr(38), Bytes({0, 0, 2, 0, 2, 0, 0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23}));
}

TEST(Kvx, ByteOrderMarkAndHeaderFields) {
    // Swapped header numbers; the pixels are taken as they are.
    const std::string swapped = General(0, 1, 2, 0) + Bytes({0, 3, 0, 2, 0, 1, 0x34, 0x12, 0x78, 0x56});
    // With the mark 0, 1 the pair 0, 3 is read high byte first as type 3, while the pixel pair
    // 0x34, 0x12 still gives 0x1234.
    auto img = FromBytes(swapped);
    EXPECT_EQ(img->Type(), IMAGE_GREY_16);
    EXPECT_EQ(img->Size(), CSize(2, 1));
    EXPECT_EQ(U(*img, 0, 0, 0), 0x1234u);
    EXPECT_EQ(U(*img, 0, 1, 0), 0x5678u);
    // Version 7 reads like version 2.
    auto v7 = FromBytes(General(1, 0, 7, 0) + Bytes({1, 0, 1, 0, 1, 0, 1, 42}));
    EXPECT_EQ(U(*v7, 0, 0, 0), 42u);
    // Kind 1, another magic or a short header: not recognised.
    for (const std::string& bytes : {General(1, 0, 2, 1) + Bytes({1, 0, 1, 0, 1, 0, 1, 42}),
                                     std::string("TELX") + General(1, 0, 2, 0).substr(4) + Bytes({1, 0, 1, 0, 1, 0, 1, 9}),
                                     General(1, 0, 2, 0).substr(0, 30)}) {
        std::stringstream s(bytes);
        CImageFormatKvx f(s, CFileFormat::STREAM_IN);
        EXPECT_FALSE(f.IsValidType());
        // Probing must leave the stream usable even when the header ends early, as in the 30-byte
        // case, so that another format can be tried on it.
        EXPECT_TRUE(s.good());
        // Type and extents match those named in the first two inputs, so the exception can only
        // come from the failed recognition.
        CImage g(IMAGE_GREY_8, CSize(1, 1));
        EXPECT_TELV_THROW(f.GetImage(g), Generic, "IsValidType() failed!");
    }
}

TEST(Kvx, ImageTypesThatCannotBeLoaded) {
    struct Case {
        int type;
        const char* what;
    } cases[] = {{4, "BGRA images not supported!"}, {5, "Can't load image type!"}, {300, "Can't load image type!"}};
    for (const Case& c : cases) {
        // The type goes in low byte first: 300 becomes 44, 1. The four bytes "abcd" follow as
        // pixel data.
        std::stringstream s(General(1, 0, 2, 0) + Bytes({c.type & 255, c.type >> 8, 1, 0, 1, 0}) + "abcd");
        CImageFormatKvx f(s, CFileFormat::STREAM_IN);
        EXPECT_TRUE(f.IsValidType());
        EXPECT_TELV_THROW(f.Image(), Generic, c.what);
        CImage g(IMAGE_RGBA_8I, CSize(1, 1));
        // The same object is asked twice: a refusal by Image() must not change what GetImage()
        // reports afterwards.
        EXPECT_TELV_THROW(f.GetImage(g), Generic, c.what);
    }
    // Type 3 is 16-bit grey and the two pixel bytes are complete, so only the 8-bit target below
    // is at odds with the file.
    std::stringstream s(General(1, 0, 2, 0) + Bytes({3, 0, 1, 0, 1, 0, 1, 2}));
    CImageFormatKvx f(s, CFileFormat::STREAM_IN);
    CImage wrong(IMAGE_GREY_8, CSize(1, 1));
    EXPECT_TELV_THROW(f.GetImage(wrong), Generic, "Types do not match!");
}

// The header holds 16-bit extents and no depth: such images are refused
// instead of being written as files that read back wrong.
TEST(Kvx, RefusesWhatTheHeaderCannotHold) {
    TempDir dir;
    struct Case {
        const IImage::CType* type;
        CSize size;
        // Extents are limited to 32767, the largest signed 16-bit number. A depth of 1 passes, a
        // depth of 2 does not.
        bool ok;
    } cases[] = {
        {&IMAGE_GREY_8, CSize(32767, 1), true},   {&IMAGE_GREY_8, CSize(40000, 1), false},
        {&IMAGE_GREY_8, CSize(1, 32768), false},  {&IMAGE_GREY_8, CSize(4, 4, 2), false},
        {&IMAGE_GREY_8, CSize(4, 4, 1), true},    {&IMAGE_GREY_32, CSize(2, 2), false},
        {&IMAGE_RGB_8I, CSize(2, 2), false},      {&IMAGE_GREY_F, CSize(2, 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type->ToString()) + c.size.ToString());
        CImage img(*c.type, c.size);
        std::memset(img.Buffer().Ptr(), 7, img.Buffer().Size());
        EXPECT_EQ(CImageFormatKvx::CanSave(img), c.ok);
        // Rewritten for each case, because an accepted save before it has replaced the content
        // that a refused save must leave alone.
        WriteFile(dir.File("k.kvx"), "existing");
        if (c.ok) {
            CImageIO::Save(dir.File("k.kvx").c_str(), img);
            std::unique_ptr<CImage> back(CImageIO::Load(dir.File("k.kvx").c_str()));
            // Only width and height are stored, so an image of 4 x 4 x 1 comes back as 4 x 4.
            EXPECT_EQ(back->Size(), CSize(c.size.x, c.size.y));
            EXPECT_EQ(CountDifferences(img, *back), 0);
        } else {
            EXPECT_TELV_THROW(CImageIO::Save(dir.File("k.kvx").c_str(), img), Generic, "Can't save this image type!");
            EXPECT_EQ(ReadFile(dir.File("k.kvx")), "existing");
        }
    }
}

TEST(Kvx, DamagedAndHostileFiles) {
    struct Case {
        const char* name;
        // Each input has a valid general header and a damaged remainder. "short pixels" needs 2 x
        // 2 x 2 = 8 bytes and holds 7. In "negative width" the bytes 0x40, 0x9C are 40000, which
        // as a signed 16-bit number is -25536.
        std::string bytes;
        const char* what;
    } cases[] = {
        {"short pixels", General(1, 0, 2, 0) + Bytes({3, 0, 2, 0, 2, 0}) + "1234567",
         "The image size in the header exceeds the data in the file!"},
        {"large", General(1, 0, 2, 0) + Bytes({2, 0, 0xFF, 0x7F, 0xFF, 0x7F}) + "12",
         "The image size in the header exceeds the data in the file!"},
        {"negative width", General(1, 0, 2, 0) + Bytes({1, 0, 0x40, 0x9C, 1, 0, 1}) + "12",
         "Invalid image size in header!"},
        {"zero height", General(1, 0, 2, 0) + Bytes({1, 0, 1, 0, 0, 0, 1}) + "12", "Invalid image size in header!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::stringstream s(c.bytes);
        CImageFormatKvx f(s, CFileFormat::STREAM_IN);
        // Recognition looks at the general header only; bad extents or missing pixels come to
        // light when the image is loaded.
        EXPECT_TRUE(f.IsValidType());
        // These failures are of the Io kind, unlike the Generic ones for unsupported types. The
        // delete frees the image should the call return one.
        EXPECT_TELV_THROW(delete f.Image(), Io, c.what);
    }
}
