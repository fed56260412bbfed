// The factory that chooses between in-memory and paged images by byte size.
#pragma once

#include <cstdint>

#include "korlib2image/Image/IImageFactory.h"

namespace TELV {

// Makes an in-memory CImage (automatic strides) when in-memory images are
// allowed and the image's bytes (x * y * z * bytes per pixel) stay at or
// below the threshold, otherwise a CVirtualImage with a tile budget of
// 128 MiB. Nothing installs it by default:
//
//   CKorImageFactory::Obj().Set(new CVirtualImageFactory(1u << 30, true));
class CVirtualImageFactory : public IImageFactory {
public:
    static constexpr std::uint32_t c_nPagedBudget = 134217728;

    CVirtualImageFactory(std::uint32_t threshold, bool allowInMemory)
        : m_nThreshold(threshold), m_bAllowInMemory(allowInMemory) {}
    CVirtualImageFactory(const CVirtualImageFactory&) = default;
    CVirtualImageFactory& operator=(const CVirtualImageFactory&) = default;
    ~CVirtualImageFactory() override;

    // A new image that the caller owns; the errors of the image's constructor
    // pass through.
    IImage* Create(const IImage::CType& type, const CSize& size) const override;

    std::uint32_t Threshold() const { return m_nThreshold; }
    bool AllowsInMemory() const { return m_bAllowInMemory; }

private:
    std::uint32_t m_nThreshold;
    bool m_bAllowInMemory;
};

}  // namespace TELV
