// The rows of a one-plane PCX go into the image's rows without a bitmap in
// between: a file whose stored lines are as long as the image is wide is
// read straight into place; one whose lines carry a padding byte (an odd
// width, stored in an even count of bytes a line) through a row of its
// own, so that nothing of a line lands past its row: not in the next row,
// and nothing past the last row (past the image's memory where the rows
// fill it).
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <cstdint>
#include <memory>
#include <string>

#include "korlib2core/FileIo/CInputFile.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/ImageIO/RasterBodies.h"
#include "telvtest/TestUtil.h"

namespace pcxrows {

using namespace TELV;

namespace {

std::string Le16(unsigned v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)};
}

// Values above 0xC0 too, which a run-length coded line stores as runs of
// one; every other row begins with three of one value (a run of three).
unsigned char Sample(std::int64_t x, std::int64_t y) {
    if (y % 2 == 1 && x < 3) x = 0;
    return static_cast<unsigned char>((x * 37 + y * 101 + 7) & 0xFF);
}

// A PCX of one 8-bit plane of w x h pixels with `perLine` bytes a line
// (the bytes past the width 0xEE), run-length coded or plain, and a grey
// palette.
std::string OnePlanePcx(unsigned w, unsigned h, unsigned perLine, bool runs) {
    std::string f(128, '\0');
    f[0] = 0x0A;
    f[1] = 5;
    f[2] = runs ? 1 : 0;
    f[3] = 8;
    f.replace(8, 2, Le16(w - 1));
    f.replace(10, 2, Le16(h - 1));
    f.replace(12, 2, Le16(72));
    f.replace(14, 2, Le16(72));
    f[65] = 1;
    f.replace(66, 2, Le16(perLine));
    f.replace(68, 2, Le16(1));
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < perLine;) {
            const unsigned char v = x < w ? Sample(x, y) : 0xEE;
            const unsigned n = runs && y % 2 == 1 && x == 0 && w >= 3 ? 3 : 1;
            if (runs && (n > 1 || v >= 0xC0)) f += static_cast<char>(0xC0 | n);
            f += static_cast<char>(v);
            x += n;
        }
    f += '\x0C';
    for (int i = 0; i < 256; ++i) f += std::string(3, static_cast<char>(i));
    return f;
}

}  // namespace

TEST(PcxRows, APaddedLineOfOnePlaneWritesNothingPastItsRow) {
    telvtest::TempDir dir;
    const struct {
        unsigned w, perLine;
    } shapes[] = {{13, 14}, {14, 14}, {5, 8}};
    constexpr unsigned c_h = 7;
    constexpr unsigned char c_guard = 0xA5;
    for (const auto& shape : shapes)
        for (const bool runs : {false, true}) {
            SCOPED_TRACE("width " + std::to_string(shape.w) + ", " + std::to_string(shape.perLine) + " bytes a line" +
                         (runs ? ", run-length coded" : ""));
            const std::string path = dir.File("rows.pcx");
            telvtest::WriteFile(path, OnePlanePcx(shape.w, c_h, shape.perLine, runs));
            FIBITMAP* header = FreeImage_Load(FIF_PCX, path.c_str(), FIF_LOAD_NOPIXELS);
            ASSERT_NE(header, nullptr);
            const CInputFile file(path.c_str());
            const std::unique_ptr<Impl::CRasterBody> body = Impl::CRasterBody::ForHeader(FIF_PCX, file, header);
            FreeImage_Unload(header);
            ASSERT_NE(body, nullptr);
            // The file's rows into the top of an image one row taller, whose
            // last row guards the memory after the rows read (an image of
            // their size has none to guard); every byte a guard at first.
            CImage img(IMAGE_GREY_8, CSize(shape.w, c_h + 1));
            unsigned char* const bytes = img.Buffer().Ptr();
            const std::size_t size = static_cast<std::size_t>(img.Buffer().Size());
            for (std::size_t i = 0; i < size; ++i) bytes[i] = c_guard;
            {
                CAcquiredRegion region(img, CPos(0, 0), CPos(shape.w - 1, c_h - 1), IImage::IAccess::MODE_WRITE);
                ASSERT_TRUE(body->Read(file, region.Access(), IMAGE_GREY_8, nullptr));
            }
            const CSize stride = img.Stride();
            std::int64_t differ = 0, guardsLost = 0;
            for (std::size_t i = 0; i < size; ++i) {
                const auto at = static_cast<std::int64_t>(i);
                const std::int64_t x = at % stride.y, y = at / stride.y;
                const bool pixel = y < c_h && x < shape.w;
                if (pixel) differ += bytes[i] != Sample(x, y);
                else guardsLost += bytes[i] != c_guard;
            }
            EXPECT_EQ(differ, 0);
            EXPECT_EQ(guardsLost, 0) << "bytes of the image's memory past its rows were written";
        }
}

}  // namespace pcxrows
