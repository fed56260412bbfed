// The in-memory image and its access objects.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "korlib2core/System/CBuffer.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;
using Mode = IImage::IAccess;

namespace {

// Compares the dimension count separately because the coordinates alone do not show it: a 2-D size
// reads z = 1 and a 2-D stride reads z = 0, just as a flat 3-D record could.
void ExpectSize(const CSize& s, std::int64_t x, std::int64_t y, std::int64_t z, std::uint64_t dim) {
    EXPECT_EQ(s.x, x);
    EXPECT_EQ(s.y, y);
    EXPECT_EQ(s.z, z);
    EXPECT_EQ(s.Dim(), dim);
}

// Fills the buffer with 0, 1, 2, ... (bytes).
void FillBytes(CImage& img) {
    // The stored value wraps at 256. The largest buffer filled this way in these tests has 36
    // bytes (3 * 2 * 2 pixels, three channels), so a byte's value is also its offset, and the
    // expected values below are computed as offsets.
    unsigned char* p = img.Buffer().Ptr();
    for (size_t i = 0; i < img.Buffer().Size(); ++i) p[i] = static_cast<unsigned char>(i);
}

// Exercises padded rows: a row of 20 one-byte pixels gets a y stride of 32, the next multiple of
// 16. The case tables keep a pointer to this object, so it has to outlive the tests that use it.
const IImage::CType c_align16Byte(&typeid(std::uint8_t), "GREY", 1, 1, false, IImage::ALIGN_16, 0);

}  // namespace

TEST(ImageLayout, AutomaticStridesBufferAndChannels) {
    struct Case {
        const char* name;
        const IImage::CType* type;
        CSize size;
        std::int64_t sx, sy, sz;
        size_t bytes;
        int channel;
        std::uint64_t channelOffset;
    };
    // Packed strides build on each other: grey16 with 5 x 3 pixels gives 2, 5 * 2 = 10 and 3 * 10
    // = 30 bytes. Planar channels lie a whole volume apart, so channel 2 of the 4 x 3 x 2 RGB
    // image starts at 2 * 24 = 48, while interleaved channels are one sample apart. The padded
    // totals allow 15 extra bytes per row: 2 * (20 + 15) = 70 and 6 * 35 = 210.
    const Case cases[] = {
        {"grey16 2-D", &IMAGE_GREY_16, CSize(5, 3), 2, 10, 0, 30, 0, 0},
        {"rgb8 3-D planes", &IMAGE_RGB_8, CSize(4, 3, 2), 1, 4, 12, 72, 2, 48},
        {"rgb8 2-D planes", &IMAGE_RGB_8, CSize(4, 3), 1, 4, 0, 36, 1, 12},
        {"rgb16 3-D planes", &IMAGE_RGB_16, CSize(2, 2, 2), 2, 4, 8, 48, 2, 32},
        {"rgba8i interleaved", &IMAGE_RGBA_8I, CSize(5, 2), 4, 20, 0, 40, 3, 3},
        {"bgra8i interleaved", &IMAGE_BGRA_8I, CSize(5, 2, 2), 4, 20, 40, 80, 2, 2},
        {"rgb8i interleaved", &IMAGE_RGB_8I, CSize(5, 2), 3, 15, 0, 30, 2, 2},
        {"align16 byte", &c_align16Byte, CSize(20, 2), 1, 32, 0, 70, 0, 0},
        {"align16 3-D", &c_align16Byte, CSize(20, 2, 3), 1, 32, 64, 210, 0, 0},
        {"1-D grey8", &IMAGE_GREY_8, CSize(7), 1, 7, 0, 7, 0, 0},
        {"complex 3-D", &IMAGE_COMPLEX_F, CSize(2, 3, 4), 8, 16, 48, 192, 0, 0},
        {"unknown type", &IMAGE_UNKNOWN, CSize(4, 4), 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An all-zero stride asks for automatic strides. It is a 3-D record even for the 1-D and
        // 2-D cases; the resulting stride still has to take its dimension count from the image
        // size.
        CImage img(*c.type, c.size, CSize(0, 0, 0));
        EXPECT_EQ(img.Stride().x, c.sx);
        EXPECT_EQ(img.Stride().y, c.sy);
        EXPECT_EQ(img.Stride().z, c.sz);
        EXPECT_EQ(img.Stride().Dim(), c.size.Dim());
        EXPECT_EQ(img.Size().Dim(), c.size.Dim());
        EXPECT_EQ(img.Buffer().Size(), c.bytes);
        EXPECT_EQ(img.ChannelOffset(c.channel), c.channelOffset);
        // With z = 1 the product of the three extents is still the pixel count of a 2-D image.
        if (c.size.Dim() == 2) {
            EXPECT_EQ(img.Size().z, 1);
        }
        // The unknown type has zero strides and an empty buffer, so there is no channel data to
        // point at and the access part is skipped.
        if (c.bytes > 0) {
            std::unique_ptr<CImage::CAccess> a(img.CreateAccess(true));
            // Checks ChannelOffset against the pointer the access object really hands out; the two
            // have to agree for code that uses either way to reach a channel.
            EXPECT_EQ(a->Channel(c.channel).pData - a->Ptr(), static_cast<std::ptrdiff_t>(c.channelOffset));
            EXPECT_TRUE(*a->Channel(0).pType == c.type->CppTypeInfo());
        }
    }
    CImage a16(c_align16Byte, CSize(3, 3));
    // An aligned start and a y stride that is a multiple of 16 are both needed for all rows to
    // start on a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a16.Buffer().Ptr()) % 16, 0u);
    // Images of 8 MiB and more start on a 2 MiB boundary, packed or padded,
    // also after a resize; smaller ones only on their type's alignment.
    for (const IImage::CType* type : {&IMAGE_GREY_8, &c_align16Byte}) {
        // 2048 * 4096 is exactly 8 MiB, so the packed type sits right on the threshold; the padded
        // type lies above it.
        CImage large(*type, CSize(2048, 4096));
        EXPECT_GE(large.Buffer().Size(), 8u << 20);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(large.Buffer().Ptr()) % (2u << 20), 0u);
        // The extra row makes the size differ, since a Resize to the current size leaves the
        // buffer alone and would prove nothing here.
        large.Resize(CSize(2048, 4097), CSize(0, 0, 0));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(large.Buffer().Ptr()) % (2u << 20), 0u);
        CImage copy(large);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(copy.Buffer().Ptr()) % (2u << 20), 0u);
    }
    // One row fewer gives 8386560 bytes, 2048 below the threshold. The test asks the buffer for
    // its alignment instead of looking at the address, which could fall on a large boundary by
    // chance.
    CImage below(IMAGE_GREY_8, CSize(2048, 4095));
    EXPECT_LT(below.Buffer().Size(), 8u << 20);
    EXPECT_EQ(below.Buffer().Alignment(), 1u);
}

TEST(ImageLayout, GivenStrides) {
    // A 2-D image keeps x and y of the given stride and gets z stride 0.
    CImage img(IMAGE_GREY_8, CSize(4, 4), CSize(1, 4, 99));
    ExpectSize(img.Stride(), 1, 4, 0, 2);
    // A 3-D image takes all three (here a z-fastest layout).
    CImage loc(IMAGE_GREY_8, CSize(3, 2, 4), CSize(4, 12, 1));
    ExpectSize(loc.Stride(), 4, 12, 1, 3);
    // The last pixel (2,1,3) lies at 2 * 4 + 1 * 12 + 3 * 1 = 23, so 24 bytes hold the volume
    // without gaps, although z runs fastest.
    EXPECT_EQ(loc.Buffer().Size(), 24u);
    // Strides wider than the packed ones get a buffer that reaches their last
    // pixel (3 * 2 + 3 * 8 + 1 bytes), never a packed one they would overrun.
    CImage wide(IMAGE_GREY_8, CSize(4, 4), CSize(2, 8, 0));
    EXPECT_EQ(wide.Buffer().Size(), 31u);
    // Every pixel of a padded 32-bit image keeps its value, in the image and in
    // a copy.
    CImage padded(IMAGE_GREY_32, CSize(3, 2), CSize(8, 40));
    // The last pixel starts at 2 * 8 + 1 * 40 = 56 and takes 4 bytes, hence 60. The last row gets
    // no padding behind it.
    EXPECT_EQ(padded.Buffer().Size(), 60u);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
        {
            // The six values 0, 1, 2, 10, 11 and 12 all differ, so a pixel written to or read from
            // the wrong place shows up.
            const std::uint32_t v = static_cast<std::uint32_t>(10 * y + x);
            std::memcpy(padded.Buffer().Ptr() + x * 8 + y * 40, &v, 4);
        }
    // Reading the copy at the same padded offsets works only if it keeps the given strides; a copy
    // repacked to strides 4 and 12 would fail here.
    const CImage copy(padded);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            std::uint32_t v = 0;
            std::memcpy(&v, copy.Buffer().Ptr() + x * 8 + y * 40, 4);
            EXPECT_EQ(v, static_cast<std::uint32_t>(10 * y + x)) << x << "," << y;
        }
    // Planar colour channels follow each other in planes of the packed size.
    CImage rgb(IMAGE_RGB_8, CSize(2, 2), CSize(2, 8));
    // Two planes of 2 * 2 = 4 bytes come before the last channel, and its last pixel lies 2 + 8
    // bytes further on, so the buffer needs 8 + 10 + 1 = 19 bytes.
    EXPECT_EQ(rgb.Buffer().Size(), 2u * 4u + 1u * 2u + 1u * 8u + 1u);
}

TEST(ImageLayout, ConstructorErrors) {
    // Built outside the table on purpose: the type object accepts the value 3, and the exception
    // is expected from the image constructor that has to work out strides for it.
    const IImage::CType badAlign(&typeid(std::uint8_t), "GREY", 1, 1, false, static_cast<IImage::EnAlignment>(3), 0);
    // In the row with the huge size, 2^30 * 2^30 * 16 is 2^64, which wraps to 0 in 64 bits. A
    // check on the wrapped product would see an empty image, so the overflow has to be noticed
    // during the multiplication.
    telvtest::ExpectExceptionTable({
        {"negative x", [] { CImage i(IMAGE_GREY_8, CSize(-1, 2)); },
         {telvtest::ExKind::BadParam, "Cannot create an image with negative size!"}},
        {"negative z", [] { CImage i(IMAGE_GREY_8, CSize(1, 2, -3)); },
         {telvtest::ExKind::BadParam, "Cannot create an image with negative size!"}},
        {"dim 0", [] { CImage i(IMAGE_GREY_8, CSize()); },
         {telvtest::ExKind::Generic, "CPos should be used to store 1d, 2d and 3d coordinates, only."}},
        {"alignment 3", [&] { CImage i(badAlign, CSize(2, 2)); },
         {telvtest::ExKind::Generic, "Unimplemented alignment identifier '3' detected!"}},
        {"2^64 bytes", [] { CImage i(IMAGE_GREY_D, CSize(std::int64_t(1) << 30, std::int64_t(1) << 30, 16)); },
         {telvtest::ExKind::BadParam, "Image size to large, image does not fit into memory."}},
        {"data form, negative", [] { CImage i(IMAGE_GREY_8, CSize(2, -2), nullptr, nullptr, nullptr, CSize(0, 0, 0)); },
         {telvtest::ExKind::BadParam, "Cannot create an image with negative size!"}},
    });
    // A failed data-pointer construction leaves the map with the caller.
    auto* map = new CValueMap();
    EXPECT_TELV_THROW(CImage(IMAGE_GREY_8, CSize(-2, 2), nullptr, map, nullptr, CSize(0, 0, 0)), BadParam,
                      "Cannot create an image with negative size!");
    // A successful construction uses the map itself as the image's attributes. Here it threw, so
    // the test still owns the map; had the constructor deleted it, this would be a double delete.
    delete map;
}

TEST(ImageAccess, AcquireRegionsAndErrors) {
    CImage img(IMAGE_GREY_16, CSize(5, 3));
    std::unique_ptr<CImage::CAccess> a(img.CreateAccess(false));
    EXPECT_FALSE(a->IsAcquired());
    EXPECT_TELV_THROW(a->Ptr(), Generic, "You must acquire an image region before accessing image data!");
    EXPECT_TELV_THROW(a->Channel(0), Generic, "You must acquire an image region before accessing image data!");
    // Before the first Acquire the size reads 1 x 1 x 1 but already has the image's dimension
    // count. It therefore looks like a valid one-pixel region, and IsAcquired is what tells the
    // two apart.
    ExpectSize(a->Size(), 1, 1, 1, 2);

    a->Acquire(CPos(0, 0), CPos(4, 2), Mode::MODE_READ);
    // Both corners belong to the region, so an extent is end - start + 1: here 4 - 0 + 1 = 5 and 2
    // - 0 + 1 = 3.
    ExpectSize(a->Size(), 5, 3, 1, 2);
    EXPECT_EQ(a->Ptr(), img.Buffer().Ptr());
    a->Release();
    a->Release();  // releasing a released object does nothing
    a->Acquire(CPos(1, 2), CPos(3, 2), Mode::MODE_WRITE);
    ExpectSize(a->Size(), 3, 1, 1, 2);
    // The pointer addresses the first pixel of the region, not of the image: one pixel of 2 bytes
    // plus two rows of 10 bytes, 22 bytes into the buffer.
    EXPECT_EQ(a->Ptr(), img.Buffer().Ptr() + 1 * 2 + 2 * 10);
    a->Release();
    // Equal corners are the smallest region and give one pixel, not an empty one.
    a->Acquire(CPos(2, 1), CPos(2, 1), Mode::MODE_READWRITE);
    ExpectSize(a->Size(), 1, 1, 1, 2);
    a->Release();

    // Positions with more coordinates than the image are fine.
    a->Acquire(CPos(0, 0, 5), CPos(4, 2, 9), Mode::MODE_READ);
    // The z range 5 to 9 lies far outside a 2-D image but is not checked; z stays 1 and the
    // dimension count stays 2.
    ExpectSize(a->Size(), 5, 3, 1, 2);
    EXPECT_EQ(a->Start(), CPos(0, 0));
    a->Release();

    CImage vol(IMAGE_GREY_8, CSize(4, 4, 4));
    std::unique_ptr<CImage::CAccess> v(vol.CreateAccess(false));
    // The last argument makes the object read only. It lives on the stack, is declared after the
    // image and so is destroyed before it.
    CImage::CAccess ro(&img, false, true);
    // Stays acquired throughout the table below, because two of its rows need an object that
    // already holds a region.
    ro.Acquire(CPos(0, 0), CPos(1, 1), Mode::MODE_READ);

    // The rows also pin the order of the checks. The end (4,-1) is reported as lying before the
    // start, not as outside the image, so the corners are compared first. An acquired read-only
    // object asked for writing reports the read-only error, and gets to the already-acquired error
    // only with a reading request.
    telvtest::ExpectExceptionTable({
        {"end outside", [&] { a->Acquire(CPos(0, 0), CPos(5, 2), Mode::MODE_READ); },
         {telvtest::ExKind::BadParam, "The end point of a region must be within the image! end=(5,2), size=(5,3)."}},
        {"end negative", [&] { a->Acquire(CPos(0, 0), CPos(4, -1), Mode::MODE_READ); },
         {telvtest::ExKind::BadParam, "The start point must be smaller than the end point! start=(0,0), end=(4,-1)."}},
        {"start outside", [&] { a->Acquire(CPos(-1, 0), CPos(4, 2), Mode::MODE_READ); },
         {telvtest::ExKind::BadParam, "The start point of a region must be within the image! start=(-1,0), size=(5,3)."}},
        {"start above end", [&] { a->Acquire(CPos(3, 0), CPos(2, 2), Mode::MODE_READ); },
         {telvtest::ExKind::BadParam, "The start point must be smaller than the end point! start=(3,0), end=(2,2)."}},
        {"start above end on y", [&] { a->Acquire(CPos(0, 2), CPos(4, 1), Mode::MODE_READ); },
         {telvtest::ExKind::BadParam, "The start point must be smaller than the end point! start=(0,2), end=(4,1)."}},
        {"2-D positions on a volume", [&] { v->Acquire(CPos(0, 0), CPos(1, 1), Mode::MODE_READ); },
         {telvtest::ExKind::BadParam, "Start and end point of region must have at least the dim of the image."}},
        {"z outside", [&] { v->Acquire(CPos(0, 0, 0), CPos(1, 1, 4), Mode::MODE_READ); },
         {telvtest::ExKind::BadParam, "The end point of a region must be within the image! end=(1,1,4), size=(4,4,4)."}},
        {"read-only before already-acquired", [&] { ro.Acquire(CPos(0, 0), CPos(1, 1), Mode::MODE_WRITE); },
         {telvtest::ExKind::Generic, "Access object is read only! Can't acquire data for writing!"}},
        {"already acquired", [&] { ro.Acquire(CPos(0, 0), CPos(1, 1), Mode::MODE_READ); },
         {telvtest::ExKind::Generic,
          "Access object already acquired! Must be released before it can be acquired again!"}},
    });
    // Failed acquisitions leave the objects as they were.
    EXPECT_FALSE(a->IsAcquired());
    EXPECT_FALSE(v->IsAcquired());
    // The region from the first, successful Acquire is still held after the two refused calls,
    // which is why a Release follows.
    EXPECT_TRUE(ro.IsAcquired());
    ro.Release();
}

TEST(ImageAccess, CreateAccessTrueAcquiresWholeImage) {
    CImage vol(IMAGE_GREY_F, CSize(3, 4, 5));
    std::unique_ptr<CImage::CAccess> a(vol.CreateAccess(true));
    EXPECT_TRUE(a->IsAcquired());
    ExpectSize(a->Size(), 3, 4, 5, 3);
    // Such an object is an ordinary one: Release releases it.
    a->Release();
    EXPECT_FALSE(a->IsAcquired());

    // A const image hands out a const access object. It is acquired like any other and points into
    // the same buffer, without a copy.
    const CImage& cvol = vol;
    std::unique_ptr<const CImage::CAccess> c(cvol.CreateAccess(true));
    EXPECT_EQ(c->Ptr(), vol.Buffer().Ptr());
    EXPECT_EQ(&c->Image(), &vol);
    // Compares addresses, not values: the access object returns the image's own stride record.
    EXPECT_EQ(&c->Stride(), &vol.Stride());

    // The permanent object: always acquired, its size is the image's.
    const CImage::CAccess& perm = vol.Access();
    EXPECT_TRUE(perm.IsPermanent());
    perm.Release();
    EXPECT_TRUE(perm.IsAcquired());
    // Start above end and a start outside the 3 x 4 x 5 image would both throw on an ordinary
    // object; the permanent one does not even look at the arguments.
    perm.Acquire(CPos(9, 9, 9), CPos(0, 0, 0), Mode::MODE_READ);  // ignored
    // The same record by address, so the size seen through the permanent object cannot differ from
    // the image's.
    EXPECT_EQ(&perm.Size(), &vol.Size());
    EXPECT_EQ(perm.Ptr(), vol.Buffer().Ptr());
}

TEST(ImageAccess, SizeAndStrideChangesWaitForActiveAccess) {
    CImage img(IMAGE_GREY_8, CSize(4, 4));
    // Kept to show later that neither the ignored nor the refused Resize has exchanged the buffer.
    const unsigned char* before = img.Buffer().Ptr();
    std::unique_ptr<CImage::CAccess> a(img.CreateAccess(true));

    // Same size: nothing happens, whatever the stride.
    img.Resize(CSize(4, 4), CSize(2, 9, 0));
    ExpectSize(img.Stride(), 1, 4, 0, 2);
    EXPECT_EQ(img.Buffer().Ptr(), before);

    const char* msg = "Can't change size ore stride of an image when there are active access objects!";
    EXPECT_TELV_THROW(img.Resize(CSize(8, 8), CSize(0, 0, 0)), Generic, msg);
    // A refused change must leave size, strides and buffer untouched, since the active access
    // object still works with them.
    ExpectSize(img.Size(), 4, 4, 1, 2);
    ExpectSize(img.Stride(), 1, 4, 0, 2);
    EXPECT_EQ(img.Buffer().Ptr(), before);
    // Large enough for 8 x 8 one-byte pixels. The contents do not matter, because Assign has to
    // refuse before it uses them.
    unsigned char outside[64];
    EXPECT_TELV_THROW(img.Assign(CSize(8, 8), outside), Generic, msg);

    a->Release();
    // A Resize may also change the dimension count. From 2-D to 3-D the automatic strides become
    // 1, 8 and 8 * 2 = 16, and 3 layers need 48 bytes.
    img.Resize(CSize(8, 2, 3), CSize(0, 0, 0));
    ExpectSize(img.Size(), 8, 2, 3, 3);
    ExpectSize(img.Stride(), 1, 8, 16, 3);
    EXPECT_EQ(img.Buffer().Size(), 48u);

    // A deleted access object no longer blocks.
    a->Acquire(CPos(0, 0, 0), CPos(1, 1, 1), Mode::MODE_READ);
    // Deleted without a Release, so the destructor has to end the acquisition; if it did not, the
    // Resize below would throw.
    a.reset();
    img.Resize(CSize(2, 2), CSize(0, 0, 0));
    ExpectSize(img.Stride(), 1, 2, 0, 2);
    EXPECT_EQ(img.Buffer().Size(), 4u);
}

TEST(ImageAccess, PixelsThroughPointerAndStrides) {
    CImage img(IMAGE_GREY_16, CSize(6, 5, 4));
    {
        // The enclosing block destroys the writing object, and with it the acquisition, before the
        // reading one is created.
        std::unique_ptr<CImage::CAccess> w(img.CreateAccess(true));
        const CSize& s = w->Stride();
        unsigned char* base = w->Ptr();
        for (std::int64_t z = 0; z < 4; ++z)
            for (std::int64_t y = 0; y < 5; ++y)
                for (std::int64_t x = 0; x < 6; ++x) {
                    // The decimal digits spell the position: x = 5, y = 4, z = 3 gives 345. All
                    // 120 pixels differ and the largest value fits easily into 16 bits.
                    const auto v = static_cast<std::uint16_t>(x + 10 * y + 100 * z);
                    std::memcpy(base + x * s.x + y * s.y + z * s.z, &v, 2);
                }
    }
    std::unique_ptr<CImage::CAccess> r(img.CreateAccess(false));
    r->Acquire(CPos(2, 1, 3), CPos(4, 3, 3), Mode::MODE_READ);
    const CSize n = r->Size();
    // A single layer of a volume keeps the dimension count 3 with z = 1; it does not turn into a
    // 2-D region.
    ExpectSize(n, 3, 3, 1, 3);
    // These are the strides of the whole image, while Ptr() already stands on the region's first
    // pixel. The loops therefore count from 0, and the first value read is 2 + 10 + 300 = 312.
    const CSize& s = r->Stride();
    for (std::int64_t j = 0; j < n.y; ++j)
        for (std::int64_t i = 0; i < n.x; ++i) {
            std::uint16_t v;
            std::memcpy(&v, r->Ptr() + i * s.x + j * s.y, 2);
            EXPECT_EQ(v, (2 + i) + 10 * (1 + j) + 300);
        }
    // Pixel takes image coordinates, not region coordinates, and is not bound to the region:
    // (5,4,3) lies outside the acquired x range 2 to 4 and y range 1 to 3.
    EXPECT_EQ(r->Pixel(CPos(5, 4, 3)).ChannelDWord(0), 5u + 40u + 300u);
}

TEST(ImageAccess, GetAndSetPixel) {
    CImage grey(IMAGE_GREY_8, CSize(3, 3));
    FillBytes(grey);
    std::unique_ptr<CImage::CAccess> g(grey.CreateAccess(false));
    const CPixel p = g->Pixel(CPos(2, 1));  // no acquisition needed
    EXPECT_TRUE(p.IsInt());
    // Pixel (2,1) of a 3 x 3 image is byte 2 + 1 * 3 = 5. The two channels a grey image does not
    // have read as 0.
    EXPECT_EQ(p.ChannelDWord(0), 5u);
    EXPECT_EQ(p.ChannelDWord(1), 0u);
    EXPECT_EQ(p.ChannelDWord(2), 0u);

    // A float image read into a whole-number pixel: doubles, flag stays.
    CImage fl(IMAGE_GREY_F, CSize(2, 2));
    std::unique_ptr<CImage::CAccess> f(fl.CreateAccess(false));
    f->SetPixel(CPos(1, 1), CPixel(2.5));
    // GetPixel fills in the channels but leaves the flag, so after the call IsInt tells how the
    // pixel object was made, not what the image holds.
    CPixel q(true);
    f->GetPixel(CPos(1, 1), q);
    EXPECT_TRUE(q.IsInt());
    EXPECT_EQ(q.ChannelDbl(0), 2.5);

    struct Case {
        const char* name;
        const IImage::CType* type;
        CPixel written;
        CPixel expected;
    };
    // Values wider than the sample keep their low bits: 0x1FF becomes 0xFF in 8 bits, and 70000
    // becomes 70000 - 65536 = 4464 in 16. The grey32 value 4000000000 is above the signed 32-bit
    // range and has to survive unsigned.
    const Case cases[] = {
        {"grey8 low byte", &IMAGE_GREY_8, CPixel(0x1FFu), CPixel(0xFFu, 0u, 0u)},
        {"bool low byte", &IMAGE_BOOL, CPixel(1u), CPixel(1u, 0u, 0u)},
        {"grey16 low 16 bits", &IMAGE_GREY_16, CPixel(0x12345u), CPixel(0x2345u, 0u, 0u)},
        {"grey32", &IMAGE_GREY_32, CPixel(4000000000u), CPixel(4000000000u, 0u, 0u)},
        {"grey double", &IMAGE_GREY_D, CPixel(1e100), CPixel(1e100, 0.0, 0.0)},
        {"rgb16 planes", &IMAGE_RGB_16, CPixel(1u, 2u, 70000u), CPixel(1u, 2u, 70000u - 65536u)},
        {"rgb float planes", &IMAGE_RGB_F, CPixel(0.5, 1.5, 2.5), CPixel(0.5, 1.5, 2.5)},
        {"rgb8 interleaved", &IMAGE_RGB_8I, CPixel(10u, 20u, 30u), CPixel(10u, 20u, 30u)},
        {"bgra8 first three channels", &IMAGE_BGRA_8I, CPixel(10u, 20u, 30u), CPixel(10u, 20u, 30u)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CImage img(*c.type, CSize(4, 3, 2));
        // Clears the buffer so that the neighbour check at the end of the loop can expect 0.
        std::memset(img.Buffer().Ptr(), 0, img.Buffer().Size());
        std::unique_ptr<CImage::CAccess> a(img.CreateAccess(false));
        // The last pixel of the 4 x 3 x 2 image, so all three strides take part in its address.
        a->SetPixel(CPos(3, 2, 1), c.written);
        // Starts with the flag of the expected pixel, because GetPixel does not set it.
        CPixel read(c.expected.IsInt());
        a->GetPixel(CPos(3, 2, 1), read);
        EXPECT_EQ(read, c.expected);
        // Only the addressed pixel changed.
        EXPECT_EQ(a->Pixel(CPos(2, 2, 1)).ChannelDWord(0), 0u);
    }
    // Channel placement of an interleaved and of a planar type.
    CImage il(IMAGE_RGBA_8I, CSize(2, 2));
    std::memset(il.Buffer().Ptr(), 0, il.Buffer().Size());
    std::unique_ptr<CImage::CAccess> ia(il.CreateAccess(false));
    ia->SetPixel(CPos(1, 1), CPixel(7u, 8u, 9u));
    // Pixel (1,1) lies one pixel of 4 bytes and one row of 8 bytes into the buffer, at byte 12.
    const unsigned char* px = il.Buffer().Ptr() + 1 * 4 + 1 * 8;
    EXPECT_EQ(px[0], 7);
    EXPECT_EQ(px[1], 8);
    EXPECT_EQ(px[2], 9);
    // The pixel was given three channels; the fourth sample keeps what was there before, here the
    // 0 from the memset.
    EXPECT_EQ(px[3], 0);
    CImage pl(IMAGE_RGB_8, CSize(2, 2));
    std::unique_ptr<CImage::CAccess> pa(pl.CreateAccess(false));
    pa->SetPixel(CPos(1, 0), CPixel(7u, 8u, 9u));
    // Planes of 2 * 2 = 4 bytes follow each other, so pixel (1,0) has its three samples at bytes
    // 1, 5 and 9.
    EXPECT_EQ(pl.Buffer().Ptr()[1], 7);
    EXPECT_EQ(pl.Buffer().Ptr()[1 + 4], 8);
    EXPECT_EQ(pl.Buffer().Ptr()[1 + 8], 9);
}

TEST(ImageTransfer, ExportAndImportCopyPaths) {
    CImage img(IMAGE_GREY_16, CSize(5, 3));
    FillBytes(img);
    const unsigned char* src = img.Buffer().Ptr();

    // Packed: three rows of 10 bytes.
    std::vector<unsigned char> packed(30, 0xEE);
    // The corners are inclusive, as for Acquire, and the 0 is the channel. Without a stride the
    // destination is packed, which for the whole image matches its own layout byte for byte.
    img.Export(CSize(0, 0), CSize(4, 2), 0, packed.data());
    EXPECT_EQ(std::memcmp(packed.data(), src, 30), 0);

    // A destination x stride of 4: 15 samples of 2 bytes each.
    std::vector<unsigned char> spread(60, 0xEE);
    // The strides describe the destination. Its last sample starts at 4 * 4 + 2 * 20 = 56 and ends
    // before byte 58, within the 60 bytes.
    img.Export(CSize(0, 0), CSize(4, 2), 0, spread.data(), CSize(4, 20, 60));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            SCOPED_TRACE(x + 10 * y);
            EXPECT_EQ(spread[y * 20 + x * 4], src[y * 10 + x * 2]);
            EXPECT_EQ(spread[y * 20 + x * 4 + 1], src[y * 10 + x * 2 + 1]);
            // The filler between two samples must survive: Export writes the 2 bytes of a sample
            // and leaves the gap alone.
            EXPECT_EQ(spread[y * 20 + x * 4 + 2], 0xEE);
        }

    // A sub-region, packed.
    std::vector<std::uint16_t> sub(4);
    img.Export(CSize(1, 1), CSize(2, 2), 0, sub.data());
    const auto* s16 = reinterpret_cast<const std::uint16_t*>(src);
    // As 16-bit samples a row has 5 entries, so the region from (1,1) to (2,2) comes from indices
    // 6, 7, 11 and 12.
    EXPECT_EQ(sub[0], s16[1 + 5]);
    EXPECT_EQ(sub[1], s16[2 + 5]);
    EXPECT_EQ(sub[2], s16[1 + 10]);
    EXPECT_EQ(sub[3], s16[2 + 10]);

    // Import mirrors it.
    CImage dst(IMAGE_GREY_16, CSize(5, 3));
    std::memset(dst.Buffer().Ptr(), 0, 30);
    dst.Import(CSize(0, 0), CSize(4, 2), 0, spread.data(), CSize(4, 20, 60));
    // Equality also shows that the 0xEE filler in the spread-out source was skipped.
    EXPECT_EQ(std::memcmp(dst.Buffer().Ptr(), src, 30), 0);
    EXPECT_EQ(dst.Stride().Dim(), 3u);  // a 3-D caller stride sets the record's count
    EXPECT_EQ(dst.Stride().z, 0);
    CImage dst2(IMAGE_GREY_16, CSize(5, 3));
    dst2.Import(CSize(0, 0), CSize(4, 2), 0, packed.data());
    EXPECT_EQ(std::memcmp(dst2.Buffer().Ptr(), src, 30), 0);

    // Region errors of the access object reach the caller.
    EXPECT_TELV_THROW(img.Export(CSize(0, 0), CSize(5, 2), 0, packed.data()), BadParam,
                      "The end point of a region must be within the image! end=(5,2), size=(5,3).");
}

TEST(ImageTransfer, ChannelsAndZRuns) {
    // Planar RGB: channel 1 of a volume.
    CImage rgb(IMAGE_RGB_8, CSize(3, 2, 2));
    FillBytes(rgb);
    std::vector<unsigned char> g(12);
    rgb.Export(CSize(0, 0, 0), CSize(2, 1, 1), 1, g.data());
    // Channel 0 takes the first 3 * 2 * 2 = 12 bytes, so channel 1 holds the values 12 to 23.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(g[i], 12 + i);

    // Interleaved RGB: the x stride (3) differs from the bytes per channel.
    CImage il(IMAGE_RGB_8I, CSize(2, 2));
    FillBytes(il);
    std::vector<unsigned char> blue(4);
    il.Export(CSize(0, 0), CSize(1, 1), 2, blue.data());
    // Pixels start at bytes 0, 3, 6 and 9, and channel 2 lies 2 bytes further on. Copying whole
    // rows would mix in the other channels.
    EXPECT_EQ(blue, (std::vector<unsigned char>{2, 5, 8, 11}));

    // A z-fastest layout copied to a z-fastest destination: runs along z.
    CImage loc(IMAGE_GREY_8, CSize(3, 2, 4), CSize(4, 12, 1));
    FillBytes(loc);
    std::vector<unsigned char> out(24, 0);
    loc.Export(CSize(0, 0, 0), CSize(2, 1, 3), 0, out.data(), CSize(4, 12, 1));
    EXPECT_EQ(std::memcmp(out.data(), loc.Buffer().Ptr(), 24), 0);
    // ... and to a packed x-fastest one: sample by sample.
    std::vector<unsigned char> xfast(24, 0);
    loc.Export(CSize(0, 0, 0), CSize(2, 1, 3), 0, xfast.data());
    // The source value is its old offset: pixel (1,0,2) sits at 4 + 2 = 6 in the image and arrives
    // at 1 + 6 * 2 = 13 in the packed destination.
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(xfast[x + 3 * y + 6 * z], x * 4 + y * 12 + z);
}

TEST(ImageCopy, DeepCopyAndCallerMemory) {
    std::vector<unsigned char> mem(16);
    std::iota(mem.begin(), mem.end(), 0);
    auto* attrs = new CValueMap();
    attrs->SetEntry(CValue_Key("Image/Creator"), new CValueLong(3));
    // The image works directly on the vector's memory, so the vector must outlive it and must not
    // be resized meanwhile. The map becomes the image's own attribute map and is not deleted here.
    CImage wrapped(IMAGE_GREY_8, CSize(4, 4), mem.data(), attrs, nullptr, CSize(0, 0, 0));
    EXPECT_EQ(wrapped.Buffer().Ptr(), mem.data());
    EXPECT_FALSE(wrapped.Buffer().IsOwner());
    EXPECT_EQ(&wrapped.Attributes(), attrs);
    ExpectSize(wrapped.Stride(), 1, 4, 0, 2);

    const CImage copy(wrapped);
    EXPECT_NE(copy.Buffer().Ptr(), mem.data());
    EXPECT_TRUE(copy.Buffer().IsOwner());
    EXPECT_EQ(std::memcmp(copy.Buffer().Ptr(), mem.data(), 16), 0);
    EXPECT_TRUE(copy.Attributes().HasEntry(CValue_Key("Image/Creator")));
    EXPECT_NE(&copy.Attributes(), attrs);
    // Changes the memory behind the wrapped image after the copy was made; the copy must still
    // hold the old 0.
    mem[0] = 99;
    EXPECT_EQ(copy.Buffer().Ptr()[0], 0);
    EXPECT_EQ(copy.Type(), IMAGE_GREY_8);
    ExpectSize(copy.Size(), 4, 4, 1, 2);
    EXPECT_TRUE(copy.Access().IsPermanent());

    // Assign: the caller's memory with automatic strides, not taken over.
    CImage img(IMAGE_GREY_16, CSize(2, 2));
    std::vector<std::uint16_t> other(3 * 2 * 2, 7);
    img.Assign(CSize(3, 2, 2), other.data());
    EXPECT_EQ(img.Buffer().Ptr(), reinterpret_cast<unsigned char*>(other.data()));
    ExpectSize(img.Stride(), 2, 6, 12, 3);
    std::unique_ptr<CImage::CAccess> a(img.CreateAccess(false));
    // Pixel (2,1,1) lies at 2 * 2 + 6 + 12 = 22, the last sample of the 24 bytes, so it is reached
    // only with the strides Assign worked out.
    EXPECT_EQ(a->Pixel(CPos(2, 1, 1)).ChannelDWord(0), 7u);
}

TEST(ImageCopy, DataConstructorTakesAccessObjectOver) {
    // Created without an image, because the image does not exist yet. The constructor takes the
    // object over and ties it to the new image, so the test must not delete it.
    auto* access = new CImage::CAccess(nullptr, true, true);
    // With a null data pointer the image allocates and owns its buffer, here 2 * 3 bytes.
    CImage img(IMAGE_GREY_8, CSize(2, 3), nullptr, nullptr, access, CSize(0, 0, 0));
    EXPECT_EQ(&img.Access(), access);
    EXPECT_EQ(&img.Access().Image(), &img);
    EXPECT_TRUE(img.Access().IsReadOnly());
    ExpectSize(img.Access().Size(), 2, 3, 1, 2);
    EXPECT_TRUE(img.Buffer().IsOwner());
    EXPECT_EQ(img.Buffer().Size(), 6u);

    // SetAccess replaces (and deletes) the permanent object.
    img.SetAccess(new CImage::CAccess(&img, true, false));
    EXPECT_FALSE(img.Access().IsReadOnly());
}

TEST(ImageInterface, ContractThroughTheInterface) {
    std::unique_ptr<IImage> img(new CImage(IMAGE_GREY_32, CSize(4, 2, 2)));
    EXPECT_EQ(img->Type(), IMAGE_GREY_32);
    ExpectSize(img->Size(), 4, 2, 2, 3);
    img->Attributes().SetEntry(CValue_Key("k"), new CValueLong(1));
    EXPECT_TRUE(img->Attributes().HasEntry(CValue_Key("k")));
    std::unique_ptr<IImage::IAccess> a(img->CreateAccess(true));
    // Indexing straight through all 16 pixels is valid because automatic strides leave no gaps in
    // this image.
    auto* p = reinterpret_cast<std::uint32_t*>(a->Channel(0).pData);
    for (int i = 0; i < 16; ++i) p[i] = static_cast<std::uint32_t>(i * i);
    a->Release();
    // CreateAccess(true) had already acquired the whole image, so without the Release above this
    // call would throw.
    a->Acquire(CPos(3, 1, 1), CPos(3, 1, 1), Mode::MODE_READ);
    // Pixel (3,1,1) is number 3 + 1 * 4 + 1 * 8 = 15, so it holds 15 * 15 = 225.
    EXPECT_EQ(*reinterpret_cast<const std::uint32_t*>(a->Ptr()), 15u * 15u);
    EXPECT_EQ(&a->Image(), img.get());
}
