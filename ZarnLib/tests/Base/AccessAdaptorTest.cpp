/*
 * Checks two adaptors that present part of an image, a line or a plane, as a block whose own axes
 * start at x. Which image axes run follows from the coordinates in which the two inclusive corners
 * agree. Images from MakeImage hold values that tell a pixel's position, so the tests can compare
 * the pixels as well as pointer, size and strides with the adaptee. An access holds one block at a
 * time, so Release must come before the next Acquire. Refused calls run through exception tables.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AccessTestUtil.h"
#include "ZarnBase/CLineAccessAdaptor.h"
#include "ZarnBase/CSliceAccessAdaptor.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;
using telvtest::ExKind;
using zarntest::At;
using zarntest::MakeImage;
using zarntest::Value;

namespace {

std::unique_ptr<IImage::IAccess> AccessOf(CImage& img) {
    return std::unique_ptr<IImage::IAccess>(img.CreateAccess(false));
}

// Accesses of a 3-D, a 2-D and a 1-D image for the refusal tables.
struct StRefusalImages {
    // Declaration order matters: members are initialised from top to bottom, so the images exist
    // when the accesses are created from them, and destruction runs the other way round.
    std::unique_ptr<CImage> img3 = MakeImage(CSize(10, 10, 10));
    std::unique_ptr<CImage> img2 = MakeImage(CSize(10, 10));
    CImage img1{IMAGE_GREY_8, CSize(12)};
    std::unique_ptr<IImage::IAccess> a3 = AccessOf(*img3);
    std::unique_ptr<IImage::IAccess> a2 = AccessOf(*img2);
    std::unique_ptr<IImage::IAccess> a1 = AccessOf(img1);
};

// A call that acquires the block through a new adaptor; when the acquire
// fails, nothing of the adaptor has changed and the adaptee is not acquired.
template <class Adaptor>
std::function<void()> AcquireThatMustFail(IImage::IAccess* adaptee, CPos s, CPos e) {
    // The pointer and the corners are captured by value because the callable runs later, inside
    // ExpectExceptionTable. The access behind adaptee must live until the table has finished.
    return [adaptee, s, e] {
        Adaptor adaptor(adaptee);
        try {
            adaptor.Acquire(s, e, IImage::IAccess::MODE_READ);
        } catch (...) {
            // A null pointer and the size (0, 0) are what a line adaptor shows before its first
            // Acquire, so the failed call must have left them as they were.
            EXPECT_EQ(adaptor.Ptr(), nullptr);
            EXPECT_EQ(adaptor.Size(), CSize(0, 0));
            // This acquire would throw if the failed call had left the adaptee holding a block.
            // The one-pixel box at the origin lies inside the 3-D, the 2-D and the 1-D image
            // alike.
            adaptee->Acquire(CSize(0, 0, 0), CSize(0, 0, 0), IImage::IAccess::MODE_READ);
            adaptee->Release();
            // The rethrow passes the original exception on to the table, which checks its kind,
            // text and function. Without it the callable would end normally.
            throw;
        }
    };
}

}  // namespace

TEST(LineAccessAdaptor, PresentsALineAlongEachAxisAsARow) {
    auto img = MakeImage(CSize(10, 10, 10));
    auto access = AccessOf(*img);
    CLineAccessAdaptor line(access.get());
    EXPECT_EQ(line.Size(), CSize(0, 0));
    EXPECT_EQ(line.Ptr(), nullptr);

    struct Case {
        CPos start, end;
        int axis;
    };
    // The axis is the one coordinate in which the corners differ. From (2, 5, 1) to (2, 5, 9) that
    // is z, and as both ends belong to the line its length is 9 - 1 + 1 = 9.
    for (const Case& c : std::vector<Case>{{CPos(2, 5, 1), CPos(2, 5, 9), 2},
                                           {CPos(0, 3, 4), CPos(9, 3, 4), 0},
                                           {CPos(7, 1, 8), CPos(7, 6, 8), 1}}) {
        SCOPED_TRACE(c.start.ToString() + "-" + c.end.ToString());
        line.Acquire(c.start, c.end, IImage::IAccess::MODE_READ);
        const std::int64_t length = c.end[c.axis] - c.start[c.axis] + 1;
        EXPECT_EQ(line.Size(), CSize(length, 1));
        EXPECT_EQ(line.Size().Dim(), 2u);
        EXPECT_EQ(line.Size().z, 1);
        // A step along the row is a step along the chosen image axis, so for the z line the
        // adaptor's x stride equals the adaptee's z stride.
        EXPECT_EQ(line.Stride().x, static_cast<const IImage::IAccess&>(*access).Stride()[c.axis]);
        EXPECT_EQ(line.Stride().y, 0);
        EXPECT_EQ(line.Stride().z, 0);
        // Equal pointers show that the line is served from the adaptee's own memory and not from a
        // copy.
        EXPECT_EQ(line.Ptr(), access->Ptr());
        CPos p(c.start);
        for (std::int64_t i = 0; i < length; ++i) {
            // Only the running coordinate changes. In the first case i = 3 gives (2, 5, 4), whose
            // value is 2 + 16 * 5 + 256 * 4 = 1106.
            p[c.axis] = c.start[c.axis] + i;
            EXPECT_EQ(At(line.Ptr(), line.Stride(), i, 0, 0), Value(p.x, p.y, p.z)) << i;
        }
        EXPECT_EQ(&line.Image(), img.get());
        line.Release();
    }
}

TEST(LineAccessAdaptor, AcceptsLinesOfTwoAndOneDimensionalImages) {
    auto img2 = MakeImage(CSize(8, 6));
    auto access2 = AccessOf(*img2);
    CLineAccessAdaptor line2(static_cast<const IImage::IAccess*>(access2.get()));
    line2.Acquire(CPos(1, 4), CPos(6, 4), IImage::IAccess::MODE_READ);
    EXPECT_EQ(line2.Size(), CSize(6, 1));
    EXPECT_EQ(At(line2.Ptr(), line2.Stride(), 5, 0, 0), Value(6, 4, 0));
    line2.Release();
    line2.Acquire(CPos(3, 0), CPos(3, 5), IImage::IAccess::MODE_READ);
    EXPECT_EQ(line2.Size(), CSize(6, 1));
    EXPECT_EQ(At(line2.Ptr(), line2.Stride(), 2, 0, 0), Value(3, 2, 0));
    line2.Release();

    CImage img1(IMAGE_GREY_8, CSize(12));
    std::unique_ptr<IImage::IAccess> access1(img1.CreateAccess(false));
    CLineAccessAdaptor line1(access1.get());
    // In 1-D no coordinate has to agree. Pixels 2 to 7 make six, and the stride is one byte
    // because the image is 8-bit.
    line1.Acquire(CPos(2), CPos(7), IImage::IAccess::MODE_READ);
    EXPECT_EQ(line1.Size(), CSize(6, 1));
    EXPECT_EQ(line1.Stride().x, 1);
    line1.Release();
}

TEST(LineAccessAdaptor, RefusesBlocksThatAreNoLineAndLeavesEverythingUnchanged) {
    StRefusalImages im;
    const char* fn = "TELV::CLineAccessAdaptor::Acquire";
    const auto refuse = AcquireThatMustFail<CLineAccessAdaptor>;
    // The number of agreeing coordinates selects the message. A line needs two of them in 3-D, one
    // in 2-D and none in 1-D. The corners must also have as many dimensions as the image, so (1,
    // 1) to (1, 5) is refused on the 3-D image although it would be a line in a 2-D one.
    telvtest::ExpectExceptionTable({
        {"x and y differ", refuse(im.a3.get(), CPos(1, 1, 4), CPos(5, 6, 4)),
         {ExKind::Generic, "one coordinate entry equal, use CSliceAccessAdaptor if you want to access a slice.", fn}},
        {"all differ", refuse(im.a3.get(), CPos(1, 1, 1), CPos(5, 6, 7)),
         {ExKind::Generic, "invalid number of equal directions.", fn}},
        {"one pixel in 3-D", refuse(im.a3.get(), CPos(4, 4, 4), CPos(4, 4, 4)),
         {ExKind::Generic, "three coordinate entries equal.", fn}},
        {"one pixel in 2-D", refuse(im.a2.get(), CPos(3, 3), CPos(3, 3)), {ExKind::Generic, "Error.", fn}},
        {"2-D diagonal", refuse(im.a2.get(), CPos(1, 1), CPos(3, 4)),
         {ExKind::Generic, "invalid number of equal directions.", fn}},
        {"1-D single pixel", refuse(im.a1.get(), CPos(5), CPos(5)),
         {ExKind::Generic, "line access on 1d image not possible when from.x == from.y", fn}},
        {"mirrored", refuse(im.a3.get(), CPos(7, 2, 2), CPos(3, 2, 2)),
         {ExKind::Generic, "from > to, mirrored line acccess not supported (yet).", fn}},
        {"corners of another dimension", refuse(im.a3.get(), CPos(1, 1), CPos(1, 5)),
         {ExKind::Generic, "Dimension of image to be accessed (3), 'from' (2) and 'to' (2) are not matching.", fn}},
        {"mixed corner dimensions", refuse(im.a2.get(), CPos(1, 1), CPos(1, 5, 0)),
         {ExKind::Generic, "Dimension of image to be accessed (2), 'from' (2) and 'to' (3) are not matching.", fn}},
    });
}

TEST(LineAccessAdaptor, NullAdapteeAndUnofferedOperations) {
    // The casts choose between the overloads for a mutable and a const adaptee, which a bare
    // nullptr would leave ambiguous. The const overload reports its whole cast expression as the
    // variable, so its expected text differs.
    telvtest::ExpectExceptionTable({
        {"null", [] { CLineAccessAdaptor a(static_cast<IImage::IAccess*>(nullptr)); },
         {ExKind::BadParam, "Null Pointer Exception on variable 'adaptee'.",
          "TELV::CLineAccessAdaptor::CLineAccessAdaptor"}},
        {"null const", [] { CLineAccessAdaptor a(static_cast<const IImage::IAccess*>(nullptr)); },
         {ExKind::BadParam, "Null Pointer Exception on variable 'const_cast<TAdaptee*>(adaptee)'.",
          "TELV::CLineAccessAdaptor::CLineAccessAdaptor"}},
        {"slice null", [] { CSliceAccessAdaptor a(static_cast<IImage::IAccess*>(nullptr)); },
         {ExKind::BadParam, "Null Pointer Exception on variable 'adaptee'.",
          "TELV::CSliceAccessAdaptor::CSliceAccessAdaptor"}},
        {"slice null const", [] { CSliceAccessAdaptor a(static_cast<const IImage::IAccess*>(nullptr)); },
         {ExKind::BadParam, "Null Pointer Exception on variable 'const_cast<TAdaptee*>(adaptee)'.",
          "TELV::CSliceAccessAdaptor::CSliceAccessAdaptor"}},
    });
    auto img = MakeImage(CSize(4, 4, 4));
    auto access = AccessOf(*img);
    CLineAccessAdaptor line(access.get());
    CSliceAccessAdaptor slice(access.get());
    CPixel px = access->Pixel(CPos(0, 0, 0));
    const telvtest::ExpectEx notImpl{ExKind::Generic, "not implemented (yet)."};
    telvtest::ExpectExceptionTable({
        {"line GetPixel", [&] { line.GetPixel(CPos(0, 0, 0), px); }, notImpl},
        {"line SetPixel", [&] { line.SetPixel(CPos(0, 0, 0), px); }, notImpl},
        {"line Channel", [&] { line.Channel(0); }, notImpl},
        {"line const Channel", [&] { static_cast<const CLineAccessAdaptor&>(line).Channel(0); }, notImpl},
        {"slice GetPixel", [&] { slice.GetPixel(CPos(0, 0, 0), px); }, notImpl},
        {"slice SetPixel", [&] { slice.SetPixel(CPos(0, 0, 0), px); }, notImpl},
        {"slice Channel", [&] { slice.Channel(0); }, notImpl},
    });
}

TEST(LineAccessAdaptor, AdapteeRefusalsPassThroughAndCopiesShareTheAdaptee) {
    auto img = MakeImage(CSize(10, 10, 10));
    auto access = AccessOf(*img);
    CLineAccessAdaptor line(access.get());
    line.Acquire(CPos(0, 1, 1), CPos(9, 1, 1), IImage::IAccess::MODE_READ);
    const unsigned char* first = line.Ptr();
    CLineAccessAdaptor copy(line);
    EXPECT_EQ(copy.m_pAdaptee, access.get());
    EXPECT_EQ(copy.Ptr(), first);
    // The adaptee refuses a second block while it holds one. The adaptor must go on describing the
    // first block, because that one is still acquired.
    EXPECT_TELV_THROW(line.Acquire(CPos(0, 2, 2), CPos(9, 2, 2), IImage::IAccess::MODE_READ), Generic,
                      "Access object already acquired! Must be released before it can be acquired again!");
    EXPECT_EQ(line.Ptr(), first);
    EXPECT_EQ(line.Size(), CSize(10, 1));
    copy.Release();  // releases the shared adaptee
    // This succeeds only because the copy's Release freed the adaptee that both adaptors share.
    line.Acquire(CPos(0, 2, 2), CPos(9, 2, 2), IImage::IAccess::MODE_READ);
    EXPECT_EQ(At(line.Ptr(), line.Stride(), 4, 0, 0), Value(4, 2, 2));
    line.Release();
    // A block outside the image: the adaptee refuses it.
    EXPECT_THROW(line.Acquire(CPos(0, 2, 2), CPos(10, 2, 2), IImage::IAccess::MODE_READ), CException);
}

TEST(SliceAccessAdaptor, PresentsEveryPlaneAsATwoDimensionalBlock) {
    auto img = MakeImage(CSize(10, 10, 20));
    auto access = AccessOf(*img);
    const IImage::IAccess& ca = *access;
    CSliceAccessAdaptor slice(access.get());
    struct Case {
        CPos start, end;
        // The two running axes in ascending order, which become x and y of the block; the corners
        // agree in the third.
        int a1, a2;
    };
    // In the first case x is fixed at 4, so y and z run and the size is (10, 20). The unequal
    // extents would reveal swapped axes.
    for (const Case& c : std::vector<Case>{{CPos(4, 0, 0), CPos(4, 9, 19), 1, 2},
                                           {CPos(0, 3, 2), CPos(9, 3, 11), 0, 2},
                                           {CPos(1, 2, 7), CPos(8, 9, 7), 0, 1}}) {
        SCOPED_TRACE(c.start.ToString() + "-" + c.end.ToString());
        slice.Acquire(c.start, c.end, IImage::IAccess::MODE_READ);
        const std::int64_t n1 = c.end[c.a1] - c.start[c.a1] + 1;
        const std::int64_t n2 = c.end[c.a2] - c.start[c.a2] + 1;
        EXPECT_EQ(slice.Size(), CSize(n1, n2));
        EXPECT_EQ(slice.Size().z, 1);
        EXPECT_EQ(slice.Stride().x, ca.Stride()[c.a1]);
        EXPECT_EQ(slice.Stride().y, ca.Stride()[c.a2]);
        EXPECT_EQ(slice.Stride().z, 0);
        for (std::int64_t j = 0; j < n2; ++j)
            for (std::int64_t i = 0; i < n1; ++i) {
                // Rebuilds the image position from the block offset. In the first case i = 3, j =
                // 2 gives (4, 3, 2), whose value is 4 + 48 + 512 = 564.
                CPos p(c.start);
                p[c.a1] = c.start[c.a1] + i;
                p[c.a2] = c.start[c.a2] + j;
                ASSERT_EQ(At(slice.Ptr(), slice.Stride(), i, j, 0), Value(p.x, p.y, p.z)) << i << "," << j;
            }
        slice.Release();
    }

    // In a 2-D image no coordinate has to agree: the plane is the image itself, and the strides
    // are those of the image.
    auto img2 = MakeImage(CSize(7, 5));
    auto access2 = AccessOf(*img2);
    CSliceAccessAdaptor slice2(access2.get());
    slice2.Acquire(CPos(0, 0), CPos(6, 4), IImage::IAccess::MODE_READ);
    EXPECT_EQ(slice2.Size(), CSize(7, 5));
    EXPECT_EQ(slice2.Stride().x, img2->Stride().x);
    EXPECT_EQ(slice2.Stride().y, img2->Stride().y);
    EXPECT_EQ(At(slice2.Ptr(), slice2.Stride(), 6, 4, 0), Value(6, 4, 0));
    slice2.Release();
}

TEST(SliceAccessAdaptor, RefusesBlocksThatAreNoPlane) {
    StRefusalImages im;
    const char* fn = "TELV::CSliceAccessAdaptor::Acquire";
    const auto refuse = AcquireThatMustFail<CSliceAccessAdaptor>;
    // A plane needs exactly one agreeing coordinate in 3-D and none in 2-D. Two of them get the
    // hint at CLineAccessAdaptor, even for a single pixel in 2-D. The order check covers both
    // running axes: (1, 5, 6) to (7, 5, 2) rises in x but falls in z.
    telvtest::ExpectExceptionTable({
        {"1-D image", refuse(im.a1.get(), CPos(1), CPos(5)),
         {ExKind::Generic, "One dimensional image cannot have a slice access.", fn}},
        {"2-D agreeing in y", refuse(im.a2.get(), CPos(1, 4), CPos(8, 4)),
         {ExKind::Generic, "invalid number '1' of equal directions", fn}},
        {"2-D single pixel", refuse(im.a2.get(), CPos(3, 4), CPos(3, 4)),
         {ExKind::Generic, "two coordinate entries equal, use CLineAccessAdaptor if you want to access a line", fn}},
        {"3-D box", refuse(im.a3.get(), CPos(1, 1, 1), CPos(5, 5, 5)),
         {ExKind::Generic, "invalid number '0' of equal directions", fn}},
        {"3-D line", refuse(im.a3.get(), CPos(1, 1, 1), CPos(1, 1, 5)),
         {ExKind::Generic, "two coordinate entries equal, use CLineAccessAdaptor if you want to access a line", fn}},
        {"3-D pixel", refuse(im.a3.get(), CPos(1, 1, 1), CPos(1, 1, 1)),
         {ExKind::Generic, "three coordinate entries equal", fn}},
        {"mirrored", refuse(im.a3.get(), CPos(1, 5, 1), CPos(1, 2, 6)),
         {ExKind::Generic, "from > to, mirrored slice acccess not supported (yet).", fn}},
        {"mirrored second axis", refuse(im.a3.get(), CPos(1, 5, 6), CPos(7, 5, 2)),
         {ExKind::Generic, "from > to, mirrored slice acccess not supported (yet).", fn}},
        {"corners of another dimension", refuse(im.a3.get(), CPos(1, 1), CPos(5, 5)),
         {ExKind::Generic, "Dimension of image to be accessed (3), 'from' (2) and 'to' (2) are not matching.", fn}},
    });
}
