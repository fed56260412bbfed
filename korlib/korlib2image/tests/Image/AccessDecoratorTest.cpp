// The forwarding base of access decorators.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/TAccessDecorator.h"
#include "telvtest/PixelTypeTests.h"

using namespace TELV;

namespace {

// Acquires the block one pixel further along x; everything else forwards.
struct CShiftX : public TAccessDecorator<> {
    explicit CShiftX(IImage::IAccess* adaptee) : TAccessDecorator(adaptee) {}
    void Acquire(const CPos& start, const CPos& end, EnMode mode) const override {
        m_pAdaptee->Acquire(CPos(start.x + 1, start.y), CPos(end.x + 1, end.y), mode);
    }
};

}  // namespace

TEST(AccessDecorator, ForwardsWhatItDoesNotOverride) {
    auto image = telvtest::Ramp<std::uint16_t>(IMAGE_GREY_16, CSize(6, 3), 0, 10.0, 1.0);
    std::unique_ptr<IImage::IAccess> inner(image->CreateAccess(false));
    CShiftX shifted(inner.get());
    shifted.Acquire(CPos(0, 0), CPos(2, 1), IImage::IAccess::MODE_READ);
    EXPECT_EQ(shifted.Size(), CSize(3, 2));
    EXPECT_EQ(shifted.Stride(), inner->Stride());
    EXPECT_EQ(shifted.Ptr(), inner->Ptr());
    EXPECT_EQ(reinterpret_cast<const std::uint16_t*>(shifted.Ptr())[0], 11);
    EXPECT_EQ(shifted.Channel(0).pData, inner->Channel(0).pData);
    EXPECT_EQ(&shifted.Image(), image.get());
    CPixel p = shifted.Pixel(CPos(4, 2));
    EXPECT_EQ(p.ChannelDWord(0), 14u);
    const CShiftX& constant = shifted;
    EXPECT_EQ(constant.Size(), CSize(3, 2));
    shifted.Release();
}
