/*
 * Checks three accesses that accept blocks reaching beyond the image. CImageBoundedAccess cuts the
 * block to the image and reports how much was cut in front; CPeriodicAccess continues the image by
 * wrapping, either straight from the adaptee's memory or through a buffer that Release writes
 * back; CEdgeTreatmentAccess picks one of the two by the edge treatment. Expected pixels come from
 * the position code of MakeImage, and in one test from numpy. Acquire takes an inclusive end,
 * while CalculateSubBlocks works with an end one past the last pixel.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "AccessTestUtil.h"
#include "ZarnBase/CEdgeTreatmentAccess.h"
#include "ZarnBase/CImageBoundedAccess.h"
#include "ZarnBase/CPeriodicAccess.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using telvtest::ExKind;
using zarntest::At;
using zarntest::MakeImage;
using zarntest::Pixel;
using zarntest::Value;

namespace {

constexpr auto READ = IImage::IAccess::MODE_READ;
constexpr auto WRITE = IImage::IAccess::MODE_WRITE;
constexpr auto READWRITE = IImage::IAccess::MODE_READWRITE;

// The remainder in C++ takes the sign of the dividend, so one period is added before the second
// remainder: Mod(-2, 10) goes from -2 to 8, and Mod(13, 10) from 3 over 13 back to 3. n must be
// positive.
std::int64_t Mod(std::int64_t a, std::int64_t n) {
    return ((a % n) + n) % n;
}

// Checks that the served block from start to end (inclusive) holds the
// periodic continuation of a MakeImage image of size n.
void ExpectPeriodicBlock(const IImage::IAccess& a, const CPos& start, const CPos& end, const CSize& n) {
    // The sizes are checked before pixels are read, as the loops run over the served size. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    const CSize size = a.Size();
    ASSERT_EQ(size.x, end.x - start.x + 1);
    ASSERT_EQ(size.y, end.y - start.y + 1);
    ASSERT_EQ(size.z, end.z - start.z + 1);
    for (std::int64_t k = 0; k < size.z; ++k)
        for (std::int64_t j = 0; j < size.y; ++j)
            for (std::int64_t i = 0; i < size.x; ++i)
                ASSERT_EQ(At(a.Ptr(), a.Stride(), i, j, k),
                          Value(Mod(start.x + i, n.x), Mod(start.y + j, n.y), Mod(start.z + k, n.z)))
                    << i << "," << j << "," << k;
}

// Writes each area as image box, '>' and buffer box with a blank after it, so the expected strings
// end in a blank too. The order of the areas is part of the comparison.
std::string Areas(const std::vector<CPeriodicAccess::CTransferSubArea>& areas) {
    std::ostringstream s;
    auto t = [&](const CTriple<std::int64_t>& v) { s << "(" << v.x << "," << v.y << "," << v.z << ")"; };
    for (const auto& a : areas) {
        t(a.m_ImageStart);
        s << "-";
        t(a.m_ImageEnd);
        s << ">";
        t(a.m_BufferStart);
        s << "-";
        t(a.m_BufferEnd);
        s << " ";
    }
    return s.str();
}

}  // namespace

// ---------------------------------------------------------------- image-bounded

TEST(ImageBoundedAccess, CutsBlocksToTheImageAndReportsTheOffset) {
    auto img = MakeImage(CSize(10, 10));
    std::unique_ptr<IImage::IAccess> adaptee(img->CreateAccess(false));
    CImageBoundedAccess bounded(adaptee.get(), img->Size());
    EXPECT_EQ(bounded.AdaptedOffset(), CSize(0, 0, 0));
    EXPECT_EQ(bounded.AdaptedOffset().Dim(), 3u);

    struct Case {
        CPos start, end;
        // acquiredStart is the first image pixel served, offset the number of requested pixels cut
        // off in front on each axis, and size what is left.
        CSize acquiredStart, offset, size;
    };
    // From (-2, -1) to (3, 3) the block becomes (0, 0) to (3, 3), so the offset is (2, 1) and the
    // size 4 x 4. Both corners are clamped into the image, so a block wholly outside still yields
    // one border pixel on that axis: x from -5 to -2 becomes column 0 with offset 5, and x from 11
    // to 14 becomes column 9 with offset 0, since nothing was cut in front.
    const std::vector<Case> cases = {
        {CPos(-2, -1, 0), CPos(3, 3, 0), CSize(0, 0, 0), CSize(2, 1, 0), CSize(4, 4, 1)},
        {CPos(8, 8, 0), CPos(12, 12, 0), CSize(8, 8, 0), CSize(0, 0, 0), CSize(2, 2, 1)},
        {CPos(1, 1, 0), CPos(4, 4, 0), CSize(1, 1, 0), CSize(0, 0, 0), CSize(4, 4, 1)},
        {CPos(-5, 0, 0), CPos(-2, 9, 0), CSize(0, 0, 0), CSize(5, 0, 0), CSize(1, 10, 1)},
        {CPos(11, -3, 0), CPos(14, 2, 0), CSize(9, 0, 0), CSize(0, 3, 0), CSize(1, 3, 1)},
        // z of a 2-D image is cut to 0.
        {CPos(2, 2, -1), CPos(3, 3, 4), CSize(2, 2, 0), CSize(0, 0, 1), CSize(2, 2, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start.ToString() + "-" + c.end.ToString());
        bounded.Acquire(c.start, c.end, READ);
        EXPECT_EQ(bounded.AdaptedOffset(), c.offset);
        EXPECT_EQ(bounded.Size().x, c.size.x);
        EXPECT_EQ(bounded.Size().y, c.size.y);
        EXPECT_EQ(bounded.Size().z, c.size.z);
        EXPECT_EQ(bounded.Ptr(), adaptee->Ptr());
        EXPECT_EQ(At(bounded.Ptr(), bounded.Stride(), 0, 0, 0),
                  Value(c.acquiredStart.x, c.acquiredStart.y, c.acquiredStart.z));
        // The pixel addressed as requested start + i lies at
        // Ptr + (i - offset) * Stride while it is inside the image.
        const CSize off = bounded.AdaptedOffset();
        for (std::int64_t j = 0; j <= c.end.y - c.start.y; ++j)
            for (std::int64_t i = 0; i <= c.end.x - c.start.x; ++i) {
                const std::int64_t x = c.start.x + i, y = c.start.y + j;
                // Pixels outside the image have no counterpart in the block. For the two blocks
                // wholly outside in x this skips each pixel, and only the checks above apply.
                if (x < 0 || y < 0 || x > 9 || y > 9) continue;
                EXPECT_EQ(At(bounded.Ptr(), bounded.Stride(), i - off.x, j - off.y, 0), Value(x, y, 0));
            }
        bounded.Release();
    }
}

TEST(ImageBoundedAccess, RefusalsOfTheAdapteePassThrough) {
    auto img = MakeImage(CSize(10, 10, 10));
    // A read-only access of the image.
    CImage::CAccess readOnly(img.get(), false, true);
    CImageBoundedAccess bounded(static_cast<const IImage::IAccess*>(&readOnly), img->Size());
    // The mode goes through to the adaptee, which refuses to write. The READ that follows works,
    // so the refused call has left nothing acquired.
    EXPECT_TELV_THROW(bounded.Acquire(CPos(-1, 0, 0), CPos(3, 3, 3), WRITE), Generic,
                      "Access object is read only! Can't acquire data for writing!");
    bounded.Acquire(CPos(-1, 0, 0), CPos(3, 3, 3), READ);
    EXPECT_TELV_THROW(bounded.Acquire(CPos(0, 0, 0), CPos(1, 1, 1), READ), Generic,
                      "Access object already acquired! Must be released before it can be acquired again!");
    bounded.Release();
    // A start beyond the end on an axis reaches the adaptee as such.
    EXPECT_THROW(bounded.Acquire(CPos(5, 0, 0), CPos(2, 3, 3), READ), CException);
    EXPECT_EQ(&bounded.Image(), img.get());
    EXPECT_EQ(bounded.Type(), IMAGE_GREY_16);

    CImageBoundedAccess copy(bounded);
    EXPECT_EQ(copy.m_pAdaptee, &readOnly);

    telvtest::ExpectExceptionTable({
        {"null", [] { CImageBoundedAccess a(static_cast<IImage::IAccess*>(nullptr), CSize(2, 2)); },
         {ExKind::BadParam, "Null Pointer Exception  on variable 'adaptee'.",
          "TELV::CImageBoundedAccess::CImageBoundedAccess"}},
        {"null const", [] { CImageBoundedAccess a(static_cast<const IImage::IAccess*>(nullptr), CSize(2, 2)); },
         {ExKind::BadParam, "Null Pointer Exception  on variable 'const_cast<TAdaptee*>(adaptee)'.",
          "TELV::CImageBoundedAccess::CImageBoundedAccess"}},
        {"GetPixel", [&] { CPixel p = readOnly.Pixel(CPos(0, 0, 0)); bounded.GetPixel(CPos(0, 0, 0), p); },
         {ExKind::Generic, "not implemented (yet)."}},
        {"Channel", [&] { bounded.Channel(0); }, {ExKind::Generic, "not implemented (yet)."}},
    });
}

// ---------------------------------------------------------------- periodic

TEST(PeriodicAccess, DecomposesBlocksIntoWrappedSubAreas) {
    auto img = MakeImage(CSize(10, 10, 10));
    std::unique_ptr<IImage::IAccess> adaptee(img->CreateAccess(false));
    CPeriodicAccess periodic(adaptee.get(), img->Size());
    struct Case {
        CPos from, to;
        std::string areas;
        CSize blockSize;
    };
    // Boxes are half-open, so 10 as an end is the far border. From x = -2 to 5 the block splits
    // into image columns 8 and 9 at buffer columns 0 and 1, and columns 0 to 4 at buffer columns 2
    // to 6. A box that crosses a border on all three axes gives 2 * 2 * 2 = 8 areas, listed with x
    // changing fastest, then y, then z.
    const std::vector<Case> cases = {
        {CPos(-2, 3, 3), CPos(5, 6, 6),
         "(8,3,3)-(10,6,6)>(0,0,0)-(2,3,3) (0,3,3)-(5,6,6)>(2,0,0)-(7,3,3) ", CSize(7, 3, 3)},
        {CPos(7, 0, 0), CPos(12, 4, 4), "(7,0,0)-(10,4,4)>(0,0,0)-(3,4,4) (0,0,0)-(2,4,4)>(3,0,0)-(5,4,4) ",
         CSize(5, 4, 4)},
        {CPos(-2, -2, -2), CPos(3, 3, 3),
         "(8,8,8)-(10,10,10)>(0,0,0)-(2,2,2) (0,8,8)-(3,10,10)>(2,0,0)-(5,2,2) "
         "(8,0,8)-(10,3,10)>(0,2,0)-(2,5,2) (0,0,8)-(3,3,10)>(2,2,0)-(5,5,2) "
         "(8,8,0)-(10,10,3)>(0,0,2)-(2,2,5) (0,8,0)-(3,10,3)>(2,0,2)-(5,2,5) "
         "(8,0,0)-(10,3,3)>(0,2,2)-(2,5,5) (0,0,0)-(3,3,3)>(2,2,2)-(5,5,5) ",
         CSize(5, 5, 5)},
        {CPos(2, 2, 2), CPos(6, 6, 6), "(2,2,2)-(6,6,6)>(0,0,0)-(4,4,4) ", CSize(4, 4, 4)},
        // An end on the image's far border stays.
        {CPos(4, 0, 0), CPos(10, 10, 10), "(4,0,0)-(10,10,10)>(0,0,0)-(6,10,10) ", CSize(6, 10, 10)},
        // As large as the image: the wrapped part fills the rest.
        {CPos(3, 0, 0), CPos(13, 5, 5), "(3,0,0)-(10,5,5)>(0,0,0)-(7,5,5) (0,0,0)-(3,5,5)>(7,0,0)-(10,5,5) ",
         CSize(10, 5, 5)},
        // Boxes more than one period away are moved by whole periods.
        {CPos(-25, 13, 30), CPos(-20, 15, 33), "(5,3,0)-(10,5,3)>(0,0,0)-(5,2,3) ", CSize(5, 2, 3)},
        {CPos(-12, 0, 0), CPos(-9, 1, 1), "(8,0,0)-(10,1,1)>(0,0,0)-(2,1,1) (0,0,0)-(1,1,1)>(2,0,0)-(3,1,1) ",
         CSize(3, 1, 1)},
        {CPos(18, 0, 0), CPos(22, 1, 1), "(8,0,0)-(10,1,1)>(0,0,0)-(2,1,1) (0,0,0)-(2,1,1)>(2,0,0)-(4,1,1) ",
         CSize(4, 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from.ToString() + "-" + c.to.ToString());
        auto areas = periodic.CalculateSubBlocks(c.from, c.to);
        EXPECT_EQ(Areas(areas), c.areas);
        EXPECT_EQ(periodic.Size(), c.blockSize);
        // Image boxes lie inside the image and do not overlap; buffer boxes
        // tile the block.
        std::vector<int> imageHits(1000, 0), bufferHits(c.blockSize.Volume(), 0);
        for (const auto& a : areas)
            for (std::int64_t z = 0; z < a.m_ImageEnd.z - a.m_ImageStart.z; ++z)
                for (std::int64_t y = 0; y < a.m_ImageEnd.y - a.m_ImageStart.y; ++y)
                    for (std::int64_t x = 0; x < a.m_ImageEnd.x - a.m_ImageStart.x; ++x) {
                        const CTriple<std::int64_t> i = a.m_ImageStart + CTriple<std::int64_t>(x, y, z);
                        const CTriple<std::int64_t> b = a.m_BufferStart + CTriple<std::int64_t>(x, y, z);
                        ASSERT_TRUE(i.x >= 0 && i.x < 10 && i.y >= 0 && i.y < 10 && i.z >= 0 && i.z < 10);
                        ASSERT_TRUE(b.x < c.blockSize.x && b.y < c.blockSize.y && b.z < c.blockSize.z);
                        ++imageHits[i.x + 10 * i.y + 100 * i.z];
                        ++bufferHits[b.x + c.blockSize.x * (b.y + c.blockSize.y * b.z)];
                    }
        // No image pixel may appear twice, or a write-back would store two buffer values in one
        // pixel. This can only hold for blocks of at most one period per axis.
        for (int h : imageHits) EXPECT_LE(h, 1);
        // Each buffer pixel must be covered exactly once; a count of 0 would be a gap in the
        // served block.
        for (int h : bufferHits) EXPECT_EQ(h, 1);
    }
}

TEST(PeriodicAccess, RefusesBoxesLargerThanTheImageOrEmpty) {
    auto img = MakeImage(CSize(10, 10, 10));
    std::unique_ptr<IImage::IAccess> adaptee(img->CreateAccess(false));
    CPeriodicAccess periodic(adaptee.get(), img->Size());
    const char* fn = "TELV::CPeriodicAccess::CalculateSubBlocks";
    // The limit is ten pixels per axis here. From 3 to 14 makes 11 and is refused, while the
    // decomposition test above accepts 3 to 13. An end equal to the start is already empty because
    // the end is exclusive; through Acquire the same corners would mean one pixel.
    telvtest::ExpectExceptionTable({
        {"larger than the image",
         [&] { periodic.CalculateSubBlocks(CPos(3, 0, 0), CPos(14, 5, 5)); },
         {ExKind::Generic,
          "Volume to be acquired greater than image size, volume will overlap: from=(3,0,0), to=(14,5,5), "
          "volume.2b.acquired=(11,5,5), image.size=(10,10,10).",
          fn}},
        {"larger along z",
         [&] { periodic.CalculateSubBlocks(CPos(0, 0, -6), CPos(2, 2, 5)); },
         {ExKind::Generic,
          "Volume to be acquired greater than image size, volume will overlap: from=(0,0,-6), to=(2,2,5), "
          "volume.2b.acquired=(2,2,11), image.size=(10,10,10).",
          fn}},
        {"empty", [&] { periodic.CalculateSubBlocks(CPos(3, 0, 0), CPos(3, 5, 5)); },
         {ExKind::Generic, "Degenerated Volume: from=(3,0,0), to=(3,5,5).", fn}},
        {"reversed", [&] { periodic.CalculateSubBlocks(CPos(5, 0, 0), CPos(3, 5, 5)); },
         {ExKind::Generic, "Degenerated Volume: from=(5,0,0), to=(3,5,5).", fn}},
        // Acquire passes the inclusive end plus one.
        {"acquire larger than the image", [&] { periodic.Acquire(CPos(-1, 0, 0), CPos(9, 3, 3), READ); },
         {ExKind::Generic,
          "Volume to be acquired greater than image size, volume will overlap: from=(-1,0,0), to=(10,4,4), "
          "volume.2b.acquired=(11,4,4), image.size=(10,10,10).",
          fn}},
    });
    EXPECT_EQ(periodic.Ptr(), nullptr);
}

TEST(PeriodicAccess, InnerBlocksAreServedDirectlyAndOthersFromTheBuffer) {
    auto img = MakeImage(CSize(10, 10, 10));
    std::unique_ptr<IImage::IAccess> adaptee(img->CreateAccess(false));
    const IImage::IAccess& ca = *adaptee;
    CPeriodicAccess periodic(adaptee.get(), img->Size());
    EXPECT_EQ(periodic.Ptr(), nullptr);
    EXPECT_EQ(periodic.Stride(), CSize(0, 0, 0));

    // The box lies inside the image and its corners differ on each axis, so the adaptee serves it
    // directly: pointer and strides are the image's own.
    periodic.Acquire(CPos(2, 2, 2), CPos(5, 5, 5), READ);
    EXPECT_FALSE(periodic.m_bBuffered);
    EXPECT_EQ(periodic.Ptr(), ca.Ptr());
    EXPECT_EQ(periodic.Stride(), ca.Stride());
    EXPECT_EQ(periodic.Size(), CSize(4, 4, 4));
    EXPECT_EQ(periodic.AdaptedOffset(), CSize(0, 0, 0));
    ExpectPeriodicBlock(periodic, CPos(2, 2, 2), CPos(5, 5, 5), img->Size());
    periodic.Release();
    EXPECT_EQ(periodic.Ptr(), nullptr);
    EXPECT_EQ(periodic.Size(), CSize(0, 0, 0));
    EXPECT_EQ(periodic.Stride(), CSize(0, 0, 0));
    EXPECT_EQ(periodic.AdaptedOffset(), CSize(0, 0, 0));

    // Corners agreeing on an axis take the buffered path; both paths serve
    // end - start + 1 pixels per axis.
    struct Case {
        CPos start, end;
    };
    // The first box lies inside the image but has only one z plane, so it is buffered. The fourth
    // is exactly one period wide in x. In the last, x from -31 to -28 maps to columns 9, 0, 1 and
    // 2, y from 47 to 49 to rows 7 to 9, and z from -5 to 4 covers all ten planes.
    for (const Case& c : std::vector<Case>{{CPos(0, 0, 0), CPos(9, 9, 0)},
                                           {CPos(-2, 3, 3), CPos(4, 5, 5)},
                                           {CPos(-2, -2, -2), CPos(2, 2, 2)},
                                           {CPos(-3, 0, 0), CPos(6, 9, 9)},
                                           {CPos(4, 4, 4), CPos(4, 4, 4)},
                                           {CPos(-31, 47, -5), CPos(-28, 49, 4)}}) {
        SCOPED_TRACE(c.start.ToString() + "-" + c.end.ToString());
        periodic.Acquire(c.start, c.end, READ);
        EXPECT_TRUE(periodic.m_bBuffered);
        const CSize n = periodic.Size();
        // The buffer is packed without gaps at two bytes per pixel. The block from (-2, 3, 3) to
        // (4, 5, 5) has 7 x 3 x 3 pixels and thus the strides 2, 14 and 42.
        EXPECT_EQ(periodic.Stride(), CSize(2, 2 * n.x, 2 * n.x * n.y));
        // Unlike a bounded block, a periodic one is not cut, so its first pixel is the requested
        // start and the offset stays zero.
        EXPECT_EQ(periodic.AdaptedOffset(), CSize(0, 0, 0));
        ExpectPeriodicBlock(periodic, c.start, c.end, img->Size());
        periodic.Release();
        // The adaptee is free again.
        adaptee->Acquire(CPos(0, 0, 0), CPos(1, 1, 1), READ);
        adaptee->Release();
    }
}

TEST(PeriodicAccess, ReleaseWritesBackUnlessTheBlockWasReadOnly) {
    for (auto mode : {READ, WRITE, READWRITE}) {
        SCOPED_TRACE(static_cast<int>(mode));
        auto img = MakeImage(CSize(10, 10, 10));
        std::unique_ptr<IImage::IAccess> adaptee(img->CreateAccess(false));
        CPeriodicAccess periodic(adaptee.get(), img->Size());
        // Seven columns that wrap: buffer columns 0 and 1 are image columns 8 and 9, and buffer
        // columns 2 to 6 are image columns 0 to 4.
        const CPos start(-2, 3, 3), end(4, 5, 5);
        periodic.Acquire(start, end, mode);
        // Whatever the mode, the buffer starts with the image's values.
        ExpectPeriodicBlock(periodic, start, end, img->Size());
        const CSize n = periodic.Size();
        const CSize s = periodic.Stride();
        for (std::int64_t k = 0; k < n.z; ++k)
            for (std::int64_t j = 0; j < n.y; ++j)
                for (std::int64_t i = 0; i < n.x; ++i) {
                    // The new values run from 50000 to 50226, above the largest original one,
                    // Value(9, 9, 9) = 2457, so a written pixel cannot be mistaken for an old one.
                    const std::uint16_t v = static_cast<std::uint16_t>(50000 + i + 10 * j + 100 * k);
                    std::memcpy(periodic.Ptr() + i * s.x + j * s.y + k * s.z, &v, 2);
                }
        // In READ mode the buffer has been changed as well, and Release must drop those changes.
        periodic.Release();
        for (std::int64_t z = 0; z < 10; ++z)
            for (std::int64_t y = 0; y < 10; ++y)
                for (std::int64_t x = 0; x < 10; ++x) {
                    const bool inBlock = (x >= 8 || x <= 4) && y >= 3 && y <= 5 && z >= 3 && z <= 5;
                    std::uint16_t expected = Value(x, y, z);
                    // Turns image coordinates back into the buffer offset: column 8 belongs to i =
                    // 0 and column 0 to i = 2, so the pixel (0, 4, 3) expects 50000 + 2 + 10 =
                    // 50012.
                    if (inBlock && mode != READ)
                        expected = static_cast<std::uint16_t>(50000 + (x >= 8 ? x - 8 : x + 2) + 10 * (y - 3) +
                                                              100 * (z - 3));
                    ASSERT_EQ(Pixel(*img, x, y, z), expected) << x << "," << y << "," << z;
                }
        if (mode != READ) {
            // The block's first pixel landed on image pixel (8, 3, 3).
            EXPECT_EQ(Pixel(*img, 8, 3, 3), 50000);
        }
    }
}

TEST(PeriodicAccess, WorksOnTwoDimensionalImagesAndPaddedStrides) {
    auto img = MakeImage(CSize(10, 8));
    std::unique_ptr<IImage::IAccess> adaptee(img->CreateAccess(false));
    CPeriodicAccess periodic(adaptee.get(), img->Size());
    // Every block of a one-slice image is buffered; a block as large as the
    // image is served, shifted.
    for (const auto& c : std::vector<std::pair<CPos, CPos>>{{CPos(0, 0, 0), CPos(9, 7, 0)},
                                                            {CPos(-3, -2, 0), CPos(6, 5, 0)},
                                                            {CPos(5, 6), CPos(12, 9)}}) {
        SCOPED_TRACE(c.first.ToString());
        // The last pair has 2-D corners and wraps on both axes: columns 5 to 9 and 0 to 2, rows 6,
        // 7, 0 and 1.
        periodic.Acquire(c.first, c.second, READ);
        EXPECT_TRUE(periodic.m_bBuffered);
        ExpectPeriodicBlock(periodic, c.first, CPos(c.second.x, c.second.y, c.second.z), img->Size());
        periodic.Release();
    }

    // An 8-bit image whose pixels lie two bytes apart: the fill copies pixel
    // by pixel.
    std::vector<unsigned char> memory(2 * 6 * 5 * 4, 0xEE);
    // The image lies over the vector's memory: two bytes per pixel, 6 * 2 = 12 per row and 12 * 5
    // = 60 per slice. The pixels take the even bytes, and the odd ones keep 0xEE.
    CImage padded(IMAGE_GREY_8, CSize(6, 5, 4), memory.data(), nullptr, nullptr, CSize(2, 12, 60));
    // The pixel values run from 0 to 119, so neither the marker 200 written later nor the filler
    // 0xEE occurs among them.
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) memory[2 * x + 12 * y + 60 * z] = static_cast<unsigned char>(x + 6 * y + 30 * z);
    std::unique_ptr<IImage::IAccess> pa(padded.CreateAccess(false));
    CPeriodicAccess p8(pa.get(), padded.Size());
    p8.Acquire(CPos(-1, -1, -1), CPos(3, 2, 1), READWRITE);
    EXPECT_EQ(p8.Stride(), CSize(1, 5, 20));
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 5; ++i) {
                // The block starts at -1 on each axis, so block index 0 is the last image column,
                // row and slice: 5, 4 and 3.
                const int x = Mod(i - 1, 6), y = Mod(j - 1, 5), z = Mod(k - 1, 4);
                ASSERT_EQ(p8.Ptr()[i + 5 * j + 20 * k], x + 6 * y + 30 * z);
                p8.Ptr()[i + 5 * j + 20 * k] = 200;
            }
    p8.Release();
    int written = 0;
    // A write-back of whole rows would spill over the gap bytes. The odd positions must keep 0xEE,
    // and just the pixels of the block may hold 200.
    for (size_t i = 0; i < memory.size(); ++i) {
        if (i % 2) {
            EXPECT_EQ(memory[i], 0xEE) << "gap byte " << i << " touched";
        } else if (memory[i] == 200) {
            ++written;
        }
    }
    EXPECT_EQ(written, 5 * 4 * 3);
}

TEST(PeriodicAccess, FailuresLeaveNoBlockAndRefusalsPassThrough) {
    auto img = MakeImage(CSize(10, 10, 10));
    CImage::CAccess readOnly(img.get(), false, true);
    CPeriodicAccess periodic(static_cast<const IImage::IAccess*>(&readOnly), img->Size());
    // Direct path: the adaptee refuses the write mode at once.
    EXPECT_TELV_THROW(periodic.Acquire(CPos(1, 1, 1), CPos(3, 3, 3), WRITE), Generic,
                      "Access object is read only! Can't acquire data for writing!");
    EXPECT_EQ(periodic.Ptr(), nullptr);
    // Buffered path: the fill reads, the write-back at Release is refused and
    // leaves Release before the state is reset.
    periodic.Acquire(CPos(-1, 1, 1), CPos(3, 3, 3), WRITE);
    EXPECT_NE(periodic.Ptr(), nullptr);
    EXPECT_TELV_THROW(periodic.Release(), Generic, "Access object is read only! Can't acquire data for writing!");
    EXPECT_TRUE(periodic.m_bBuffered);
    // A new acquisition drops that buffer unwritten.
    periodic.Acquire(CPos(-1, 1, 1), CPos(3, 3, 3), READ);
    periodic.Release();
    EXPECT_EQ(Pixel(*img, 9, 1, 1), Value(9, 1, 1));

    // While the adaptee still holds a direct block, a buffered acquisition
    // fails in the adaptee and leaves no buffer that a Release would write.
    std::unique_ptr<IImage::IAccess> adaptee(img->CreateAccess(false));
    CPeriodicAccess p2(adaptee.get(), img->Size());
    p2.Acquire(CPos(1, 1, 1), CPos(4, 4, 4), READWRITE);
    // The fill has to acquire from the adaptee, which p2 itself still holds through the first
    // block.
    EXPECT_TELV_THROW(p2.Acquire(CPos(-1, 1, 1), CPos(4, 4, 4), READWRITE), Generic,
                      "Access object already acquired! Must be released before it can be acquired again!");
    EXPECT_EQ(p2.Ptr(), nullptr);
    EXPECT_FALSE(p2.m_bBuffered);
    // p2 shows no block any more, yet this call is needed: it gives up the direct block that the
    // adaptee still holds.
    p2.Release();
    adaptee->Acquire(CPos(0, 0, 0), CPos(1, 1, 1), READ);  // released by p2.Release
    adaptee->Release();

    // Planar multi-channel pixels cannot be packed into the buffer.
    CImage rgb(IMAGE_RGB_8, CSize(4, 4, 4));
    std::unique_ptr<IImage::IAccess> ra(rgb.CreateAccess(false));
    CPeriodicAccess prgb(ra.get(), rgb.Size());
    prgb.Acquire(CPos(0, 0, 0), CPos(2, 2, 2), READ);  // direct: the image's own layout
    prgb.Release();
    // x = -1 forces the buffered path, where the pixels would have to be packed. The block before
    // it was served because the direct path needs no packing.
    EXPECT_THROW(prgb.Acquire(CPos(-1, 0, 0), CPos(2, 2, 2), READ), CException);
    EXPECT_EQ(prgb.Ptr(), nullptr);

    telvtest::ExpectExceptionTable({
        {"null", [] { CPeriodicAccess a(static_cast<IImage::IAccess*>(nullptr), CSize(2, 2)); },
         {ExKind::BadParam, "Null Pointer Exception  on variable 'adaptee'.",
          "TELV::CPeriodicAccess::CPeriodicAccess"}},
        {"null const", [] { CPeriodicAccess a(static_cast<const IImage::IAccess*>(nullptr), CSize(2, 2)); },
         {ExKind::BadParam, "Null Pointer Exception  on variable 'const_cast<TAdaptee*>(adaptee)'.",
          "TELV::CPeriodicAccess::CPeriodicAccess"}},
        {"GetPixel", [&] { CPixel p = readOnly.Pixel(CPos(0, 0, 0)); periodic.GetPixel(CPos(0, 0, 0), p); },
         {ExKind::Generic, "not implemented (yet)."}},
        {"SetPixel", [&] { CPixel p = readOnly.Pixel(CPos(0, 0, 0)); periodic.SetPixel(CPos(0, 0, 0), p); },
         {ExKind::Generic, "not implemented (yet)."}},
    });
}

// The served blocks equal slices of numpy's periodic padding ("wrap").
TEST(PeriodicAccess, BlocksMatchNumpyWrapPadding) {
    TELV_REQUIRE_PYTHON("numpy");
    // Three different extents make mixed-up axes visible. The reshape in the script repeats them
    // as (4, 5, 7), slowest axis first, and must change with them.
    const CSize n(7, 5, 4);
    auto img = MakeImage(n);
    // The fixed seed lets the generator produce the same numbers on each run. The blocks reach the
    // script through blocks.txt, so both sides work on the same list.
    std::mt19937 rng(12345);
    std::vector<std::pair<CPos, CPos>> blocks;
    for (int i = 0; i < 40; ++i) {
        CPos s(std::uniform_int_distribution<int>(-20, 20)(rng), std::uniform_int_distribution<int>(-20, 20)(rng),
               std::uniform_int_distribution<int>(-20, 20)(rng));
        // At most n - 1 is added to the start, so with its inclusive end a block never exceeds one
        // period, the limit of CPeriodicAccess. The largest coordinate that can occur is 20 + 6 =
        // 26.
        CPos e(s.x + std::uniform_int_distribution<int>(0, n.x - 1)(rng),
               s.y + std::uniform_int_distribution<int>(0, n.y - 1)(rng),
               s.z + std::uniform_int_distribution<int>(0, n.z - 1)(rng));
        blocks.emplace_back(s, e);
    }
    telvtest::TempDir dir;
    std::string raw(static_cast<size_t>(n.Volume() * 2), '\0');
    for (std::int64_t z = 0; z < n.z; ++z)
        for (std::int64_t y = 0; y < n.y; ++y)
            for (std::int64_t x = 0; x < n.x; ++x) {
                const std::uint16_t v = Pixel(*img, x, y, z);
                std::memcpy(&raw[2 * (x + n.x * (y + n.y * z))], &v, 2);
            }
    telvtest::WriteFile(dir.File("img.raw"), raw);
    std::ostringstream list;
    for (const auto& b : blocks)
        list << b.first.x << " " << b.first.y << " " << b.first.z << " " << b.second.x << " " << b.second.y << " "
             << b.second.z << "\n";
    telvtest::WriteFile(dir.File("blocks.txt"), list.str());
    // The padding of 30 covers the coordinates from -20 to 26. A coordinate c sits at index c + 30
    // of the padded array, so x = -20 is index 10, and 1 is added to each end because the corners
    // are inclusive. The blocks are written one after the other in the order of the list, with x
    // fastest.
    const char* script = R"(
import sys, numpy as np
d = sys.argv[1]
img = np.fromfile(d + "/img.raw", dtype="<u2").reshape(4, 5, 7)
P = 30
padded = np.pad(img, P, mode="wrap")
with open(d + "/expected.raw", "wb") as out:
    for line in open(d + "/blocks.txt"):
        x0, y0, z0, x1, y1, z1 = map(int, line.split())
        block = padded[z0 + P:z1 + P + 1, y0 + P:y1 + P + 1, x0 + P:x1 + P + 1]
        out.write(np.ascontiguousarray(block).astype("<u2").tobytes())
)";
    auto r = telvtest::RunPython(script, {dir.Path()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string expected = telvtest::ReadFile(dir.File("expected.raw"));

    CEdgeTreatmentAccess access(*img, EEdgeTreatment::Periodic);
    size_t at = 0;
    for (const auto& b : blocks) {
        SCOPED_TRACE(b.first.ToString() + "-" + b.second.ToString());
        access.Acquire(b.first, b.second, READ);
        const CSize size = static_cast<const CEdgeTreatmentAccess&>(access).Size();
        const CSize s = access.Stride();
        for (std::int64_t k = 0; k < size.z; ++k)
            for (std::int64_t j = 0; j < size.y; ++j)
                for (std::int64_t i = 0; i < size.x; ++i) {
                    // Stops before reading past the end if the script wrote fewer pixels than the
                    // blocks hold.
                    ASSERT_LE(at + 2, expected.size());
                    std::uint16_t want;
                    std::memcpy(&want, &expected[at], 2);
                    at += 2;
                    ASSERT_EQ(At(access.Ptr(), s, i, j, k), want) << i << "," << j << "," << k;
                }
        access.Release();
    }
    // No bytes may be left over, which would mean that the served blocks were smaller than
    // numpy's.
    EXPECT_EQ(at, expected.size());
}

// ---------------------------------------------------------------- edge-treatment access

TEST(EdgeTreatmentAccess, PicksTheAdaptorByEdgeTreatment) {
    auto img = MakeImage(CSize(10, 10, 10));
    // The ids are cast from plain integers so that values without a supported adaptor, -1 among
    // them, reach the constructor, which must throw.
    for (int id : {1, 2, 5, 6, 7, -1}) {
        EXPECT_TRUE(telvtest::Raises(
            [&] { CEdgeTreatmentAccess a(*img, static_cast<EEdgeTreatment::EnEdgeTreatmentId>(id)); },
            {ExKind::Generic, "unsupported Edgetreatment.", "TELV::CEdgeTreatmentAccess::SelectAdapter"}))
            << id;
    }
    // Nothing was left acquired by the refused constructions.
    std::unique_ptr<IImage::IAccess> probe(img->CreateAccess(false));
    probe->Acquire(CPos(0, 0, 0), CPos(9, 9, 9), READWRITE);
    probe->Release();

    for (auto id : {EEdgeTreatment::NoEdgeTreatment, EEdgeTreatment::PlusSampling}) {
        CEdgeTreatmentAccess access(*img, id);
        // Both ids lead to the same adaptor; the dynamic_cast shows the real type behind the
        // stored pointer.
        EXPECT_NE(dynamic_cast<CImageBoundedAccess*>(access.m_pAdaptor), nullptr);
        EXPECT_EQ(&access.Image(), img.get());
        EXPECT_EQ(access.Type(), IMAGE_GREY_16);
        access.Acquire(CPos(-2, 0, 0), CPos(4, 3, 3), READ);
        // Columns -2 and -1 are cut off, which leaves columns 0 to 4 and an offset of 2.
        EXPECT_EQ(access.GetAdaptedOffset(), CSize(2, 0, 0));
        EXPECT_EQ(static_cast<const CEdgeTreatmentAccess&>(access).Size(), CSize(5, 4, 4));
        EXPECT_EQ(At(access.Ptr(), access.Stride(), 0, 1, 2), Value(0, 1, 2));
        access.Release();
    }

    CEdgeTreatmentAccess periodic(*img, EEdgeTreatment::Periodic);
    EXPECT_NE(dynamic_cast<CPeriodicAccess*>(periodic.m_pAdaptor), nullptr);
    // One block wraps and one lies inside the image, so both the buffered and the direct path must
    // report a zero offset through this class.
    for (const auto& b : std::vector<std::pair<CPos, CPos>>{{CPos(-2, 0, 0), CPos(4, 3, 3)},
                                                            {CPos(1, 1, 1), CPos(3, 3, 3)}}) {
        periodic.Acquire(b.first, b.second, READ);
        EXPECT_EQ(periodic.GetAdaptedOffset(), CSize(0, 0, 0));
        ExpectPeriodicBlock(periodic, b.first, b.second, img->Size());
        periodic.Release();
    }
    // Writing through a periodic block reaches the image at Release.
    periodic.Acquire(CPos(-1, -1, -1), CPos(0, 0, 0), READWRITE);
    // The block covers 2 x 2 x 2 pixels. Its first one, (-1, -1, -1), wraps to (9, 9, 9), so the
    // value written at Ptr must land there.
    const std::uint16_t v = 4321;
    std::memcpy(periodic.Ptr(), &v, 2);
    periodic.Release();
    EXPECT_EQ(Pixel(*img, 9, 9, 9), 4321);

    CPixel px = probe->Pixel(CPos(0, 0, 0));
    const telvtest::ExpectEx notImpl{ExKind::Generic, "not implemented (yet)."};
    telvtest::ExpectExceptionTable({
        {"GetPixel", [&] { periodic.GetPixel(CPos(0, 0, 0), px); }, notImpl},
        {"SetPixel", [&] { periodic.SetPixel(CPos(0, 0, 0), px); }, notImpl},
        {"Channel", [&] { periodic.Channel(0); }, notImpl},
        {"const Channel", [&] { static_cast<const CEdgeTreatmentAccess&>(periodic).Channel(0); }, notImpl},
    });
}
