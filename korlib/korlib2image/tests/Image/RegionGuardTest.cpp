// The region guards of the line walks: a region is released however its
// scope ends, and a refused region leaves nothing held.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/LineWalk.h"

using namespace TELV;

namespace {

// Whether the access object holds a region: a held one refuses another.
bool Holds(const IImage::IAccess& access) {
    try {
        access.Acquire(CPos(0, 0, 0), CPos(0, 0, 0), IImage::IAccess::MODE_READ);
    } catch (const CException&) {
        return true;
    }
    access.Release();
    return false;
}

}  // namespace

TEST(RegionGuards, AHeldRegionIsReleasedAtTheEndOfItsScopeAndOnAnException) {
    CImage image(IMAGE_GREY_16, CSize(5, 4, 3));
    std::unique_ptr<const IImage::IAccess> access(image.CreateAccess(false));
    {
        const CHeldRegion plane(*access, CPos(0, 0, 1), CPos(4, 3, 1), IImage::IAccess::MODE_READ);
        EXPECT_TRUE(Holds(*access));
        EXPECT_EQ(access->Stride()[1], 10);
    }
    EXPECT_FALSE(Holds(*access));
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
    EXPECT_THROW(CHeldRegion(*access, CPos(3, 0, 0), CPos(1, 3, 2), IImage::IAccess::MODE_READ), CException);
    EXPECT_THROW(CHeldRegion(*access, CPos(0, 0, 0), CPos(5, 3, 2), IImage::IAccess::MODE_READ), CException);
    EXPECT_FALSE(Holds(*access));
    EXPECT_THROW(CAcquiredRegion(image, CPos(0, 0, 0), CPos(0, 4, 0), IImage::IAccess::MODE_READ), CException);
}
