// The region guards of the line walks: a region is released however its
// scope ends, and a refused region leaves nothing held; a committed region
// only when committed. The walk over several images: the lines it hands out
// are the images' pixels, and its regions are released however it ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/Image/TAccessDecorator.h"

using namespace TELV;

namespace {

// Whether the access object holds a region: a held one refuses another.
bool Holds(const IImage::IAccess& access) {
    // The probe asks for the single pixel (0, 0, 0), so the image must have that pixel: a
    // CException for another reason would read as a held region too.
    try {
        access.Acquire(CPos(0, 0, 0), CPos(0, 0, 0), IImage::IAccess::MODE_READ);
    } catch (const CException&) {
        return true;
    }
    // The probe gives its own region back, otherwise the next call on the same access would report
    // a region that the test did not take.
    access.Release();
    return false;
}

// An image over another that counts the acquisitions and releases of its
// access objects.
struct StCounts {
    int acquired = 0;
    int released = 0;
    // Zero once each successful acquisition has been matched by a release. Several images may
    // share one counter, and then this is the sum over them.
    int Held() const { return acquired - released; }
};

// Forwards type, size and attributes to the inner image and wraps the access objects only. It
// keeps references, so the inner image and the counts must outlive it and its accesses.
class CCountingImage : public IImage {
public:
    CCountingImage(CImage& inner, StCounts& counts) : m_inner(inner), m_counts(counts) {}
    // The flag is ignored and false passed on, so an access starts without a region and none is
    // held that the counts have missed. The inner image is a non-const reference, which lets this
    // const method obtain the writable access that the decorator takes.
    const IAccess* CreateAccess(bool) const override { return new CCounting(m_inner.CreateAccess(false), m_counts); }
    IAccess* CreateAccess(bool) override { return new CCounting(m_inner.CreateAccess(false), m_counts); }
    const CValueMap& Attributes() const override { return m_inner.Attributes(); }
    CValueMap& Attributes() override { return m_inner.Attributes(); }
    const CType& Type() const override { return m_inner.Type(); }
    const CSize& Size() const override { return m_inner.Size(); }

private:
    struct CCounting : public TAccessDecorator<> {
        CCounting(IImage::IAccess* adaptee, StCounts& counts) : TAccessDecorator(adaptee), counts(counts) {}
        // CreateAccess makes the wrapped access for this object alone, so it is deleted here.
        ~CCounting() override { delete m_pAdaptee; }
        void Acquire(const CPos& s, const CPos& e, EnMode m) const override {
            // Forwarding comes before counting: if the inner access refuses the region, the
            // exception skips the increment and Held() stays right.
            m_pAdaptee->Acquire(s, e, m);
            ++counts.acquired;
        }
        void Release() const override {
            // The call is counted whether or not a region was held, so a guard that released twice
            // would show up as a surplus.
            ++counts.released;
            TAccessDecorator::Release();
        }
        StCounts& counts;
    };
    CImage& m_inner;
    StCounts& m_counts;
};

// T must be the image's sample type, since the address is computed in bytes and then cast. The
// values stay below 97 and fit 8 bits: with salt 5, pixel (1, 1, 0) gets (1 + 3) * 5 % 97 = 20.
template <class T>
void Fill(CImage& image, int salt) {
    const CSize& s = image.Size();
    // An access created with true can be used through Ptr() and Stride() without a call to
    // Acquire().
    std::unique_ptr<IImage::IAccess> a(image.CreateAccess(true));
    for (std::int64_t z = 0; z < s.z; ++z)
        for (std::int64_t y = 0; y < s.y; ++y)
            for (std::int64_t x = 0; x < s.x; ++x)
                *reinterpret_cast<T*>(a->Ptr() + x * a->Stride().x + y * a->Stride().y + z * a->Stride().z) =
                    static_cast<T>((x + 3 * y + 7 * z) * salt % 97);
}

// Finds the sample through the byte strides and not through a line walk, so it checks the walks
// independently.
template <class T>
T At(const CImage& image, std::int64_t x, std::int64_t y, std::int64_t z) {
    std::unique_ptr<const IImage::IAccess> a(image.CreateAccess(true));
    return *reinterpret_cast<const T*>(a->Ptr() + x * a->Stride().x + y * a->Stride().y + z * a->Stride().z);
}

}  // namespace

TEST(RegionGuards, AHeldRegionIsReleasedAtTheEndOfItsScopeAndOnAnException) {
    CImage image(IMAGE_GREY_16, CSize(5, 4, 3));
    std::unique_ptr<const IImage::IAccess> access(image.CreateAccess(false));
    {
        // Corners are inclusive: (0, 0, 1) to (4, 3, 1) is the whole middle plane of 5 x 4 pixels.
        const CHeldRegion plane(*access, CPos(0, 0, 1), CPos(4, 3, 1), IImage::IAccess::MODE_READ);
        EXPECT_TRUE(Holds(*access));
        // Five 16-bit samples make a row of 10 bytes.
        EXPECT_EQ(access->Stride()[1], 10);
    }
    EXPECT_FALSE(Holds(*access));
    // The exception leaves the inner block before EXPECT_THROW catches it, so the guard's
    // destructor has to release the region during unwinding. Otherwise the probe below would still
    // find it held.
    EXPECT_THROW(
        {
            const CHeldRegion plane(*access, CPos(0, 0, 2), CPos(4, 3, 2), IImage::IAccess::MODE_READ);
            throw std::runtime_error("inside the scope");
        },
        std::runtime_error);
    EXPECT_FALSE(Holds(*access));
}

TEST(RegionGuards, ARefusedRegionThrowsAndLeavesTheAccessFree) {
    CImage image(IMAGE_GREY_8, CSize(5, 4, 3));
    std::unique_ptr<const IImage::IAccess> access(image.CreateAccess(false));
    // Start column 3 lies behind end column 1.
    EXPECT_THROW(CHeldRegion(*access, CPos(3, 0, 0), CPos(1, 3, 2), IImage::IAccess::MODE_READ), CException);
    // End column 5 is one past the last column, 4, because ends are inclusive.
    EXPECT_THROW(CHeldRegion(*access, CPos(0, 0, 0), CPos(5, 3, 2), IImage::IAccess::MODE_READ), CException);
    EXPECT_FALSE(Holds(*access));
    // This guard takes the image instead of an access. Row 4 does not exist in an image of 4 rows.
    EXPECT_THROW(CAcquiredRegion(image, CPos(0, 0, 0), CPos(0, 4, 0), IImage::IAccess::MODE_READ), CException);
}

TEST(RegionGuards, ACommittedRegionIsReleasedOnlyWhenCommitted) {
    CImage inner(IMAGE_GREY_8, CSize(4, 3, 2));
    StCounts counts;
    CCountingImage image(inner, counts);
    {
        // No corners are given, and the region reports the size of the whole image.
        CCommittedRegion region(image, IImage::IAccess::MODE_READWRITE);
        EXPECT_EQ(region->Size(), CSize(4, 3, 2));
    }
    EXPECT_EQ(counts.acquired, 1);
    // Leaving the scope without Commit() makes no release call.
    EXPECT_EQ(counts.released, 0);
    {
        CCommittedRegion region(image, IImage::IAccess::MODE_READWRITE);
        region.Commit();
        // The second Commit() must change nothing: the release count below is 1, not 2.
        region.Commit();
    }
    EXPECT_EQ(counts.acquired, 2);
    EXPECT_EQ(counts.released, 1);
}

// Three images of different sample types, one of them with samples two
// apart in memory: the walk hands out each image's own pixels, per line in
// plane and row order, whole or slice by slice, 2-D and 3-D.
TEST(ImageWalks, AWalkOverThreeImagesSeesEachImagesPixels) {
    for (const CSize& size : {CSize(5, 4, 3), CSize(6, 2)}) {
        for (const bool bySlice : {false, true}) {
            SCOPED_TRACE(size.ToString() + (bySlice ? " by slice" : " whole"));
            CImage a(IMAGE_GREY_8, size);
            // Strides are in bytes. A float takes 4 but steps by 8, so size 5 x 4 x 3 gives
            // strides 8, 40 and 160. The 2-D size takes two strides only.
            const CSize wide = size.Dim() == 2 ? CSize(8, 8 * size.x) : CSize(8, 8 * size.x, 8 * size.x * size.y);
            CImage b(IMAGE_GREY_F, size, wide);
            CImage out(IMAGE_GREY_16, size);
            Fill<std::uint8_t>(a, 1);
            Fill<float>(b, 5);
            std::vector<std::string> lines;
            auto sum = [&](std::int64_t n, std::int64_t y, std::int64_t z, TLine<const std::uint8_t> p,
                           TLine<const float> q, TLine<std::uint16_t> o) {
                lines.push_back(std::to_string(y) + "," + std::to_string(z));
                // Lines are indexed by sample, so q[i] skips the gaps in b. At (1, 1, 0) the
                // result is 4 + 100 * 20 = 2004, and the largest possible one, 96 + 100 * 96 =
                // 9696, fits 16 bits.
                for (std::int64_t i = 0; i < n; ++i) o[i] = static_cast<std::uint16_t>(p[i] + 100 * q[i]);
            };
            std::vector<std::int64_t> planes;
            // Called before a plane's lines; returning true lets the walk go on.
            auto before = [&](std::int64_t z) {
                planes.push_back(z);
                return true;
            };
            const bool done = bySlice ? ForEachLineOfBySlice(before, sum, WalkRead<std::uint8_t>(a),
                                                             WalkRead<float>(b), WalkWrite<std::uint16_t>(out))
                                      : ForEachLineOf(before, sum, WalkRead<std::uint8_t>(a), WalkRead<float>(b),
                                                      WalkWrite<std::uint16_t>(out));
            EXPECT_TRUE(done);
            std::vector<std::string> expected;
            std::vector<std::int64_t> expectedPlanes;
            for (std::int64_t z = 0; z < size.z; ++z) {
                expectedPlanes.push_back(z);
                for (std::int64_t y = 0; y < size.y; ++y) expected.push_back(std::to_string(y) + "," + std::to_string(z));
            }
            EXPECT_EQ(lines, expected);
            EXPECT_EQ(planes, expectedPlanes);
            for (std::int64_t z = 0; z < size.z; ++z)
                for (std::int64_t y = 0; y < size.y; ++y)
                    for (std::int64_t x = 0; x < size.x; ++x)
                        ASSERT_EQ(At<std::uint16_t>(out, x, y, z),
                                  At<std::uint8_t>(a, x, y, z) + 100 * At<float>(b, x, y, z))
                            << x << "," << y << "," << z;
        }
    }
}

// Every way out of a walk leaves no region held: its end, a stop asked for
// before a plane, an exception from the line function, a refused region
// (the third image has one plane: the whole walk is refused at once, the
// walk by slice at the second plane) after the first two were acquired.
TEST(ImageWalks, AWalkReleasesItsRegionsHoweverItEnds) {
    const CSize size(4, 3, 3);
    CImage ia(IMAGE_GREY_8, size), ib(IMAGE_GREY_8, size), ic(IMAGE_GREY_8, size), tiny(IMAGE_GREY_8, CSize(4, 3, 1));
    for (const bool bySlice : {false, true}) {
        SCOPED_TRACE(bySlice ? "by slice" : "whole");
        StCounts counts;
        // The four images share one counter, so a Held() of zero speaks for the regions of all of
        // them.
        CCountingImage a(ia, counts), b(ib, counts), c(ic, counts), small(tiny, counts);
        auto walk = [&](auto before, auto f, IImage& third) {
            return bySlice ? ForEachLineOfBySlice(before, f, WalkRead<std::uint8_t>(a), WalkRead<std::uint8_t>(b),
                                                  WalkWrite<std::uint8_t>(third))
                           : ForEachLineOf(before, f, WalkRead<std::uint8_t>(a), WalkRead<std::uint8_t>(b),
                                           WalkWrite<std::uint8_t>(third));
        };
        auto always = [](std::int64_t) { return true; };
        int rows = 0;
        auto count = [&](std::int64_t, std::int64_t, std::int64_t, TLine<const std::uint8_t>,
                         TLine<const std::uint8_t>, TLine<std::uint8_t>) { ++rows; };
        EXPECT_TRUE(walk(always, count, c));
        EXPECT_EQ(rows, 9);
        // By slice, three images are acquired for each of three planes; the whole walk acquires
        // each image once.
        EXPECT_EQ(counts.acquired, bySlice ? 9 : 3);
        EXPECT_EQ(counts.Held(), 0);

        rows = 0;
        // Plane 0 passes and its 3 rows are counted; the stop before plane 1 makes the walk return
        // false.
        EXPECT_FALSE(walk([](std::int64_t z) { return z < 1; }, count, c));
        EXPECT_EQ(rows, 3);
        EXPECT_EQ(counts.Held(), 0);

        auto fail = [&](std::int64_t, std::int64_t y, std::int64_t z, TLine<const std::uint8_t>,
                        TLine<const std::uint8_t>, TLine<std::uint8_t>) {
            // Throws in the second row of the second plane, while regions of all three images are
            // held.
            if (z == 1 && y == 1) throw std::runtime_error("line");
        };
        EXPECT_THROW(walk(always, fail, c), std::runtime_error);
        EXPECT_EQ(counts.Held(), 0);

        // The counts run on from the walks above, so the check below needs this starting value.
        const int before = counts.acquired;
        rows = 0;
        EXPECT_THROW(walk(always, count, small), CException);
        EXPECT_EQ(rows, bySlice ? 3 : 0);
        // By slice, the first plane takes 3 regions and the second takes those of a and b before
        // the third is refused. The whole walk gets no further than a and b.
        EXPECT_EQ(counts.acquired, before + (bySlice ? 3 + 2 : 2));
        EXPECT_EQ(counts.Held(), 0);
    }
}
