/*
 * Picks the class of a new image from the size of its pixel data.
 */
#include "korlib2image/Image/CVirtualImageFactory.h"

#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CVirtualImage.h"

namespace TELV {

CVirtualImageFactory::~CVirtualImageFactory() = default;

IImage* CVirtualImageFactory::Create(const IImage::CType& type, const CSize& size) const {
    // Each factor is widened before multiplying, so 2048 x 2048 x 2048 pixels do not wrap at 32
    // bits.
    const std::uint64_t bytes = static_cast<std::uint64_t>(size.x) * static_cast<std::uint64_t>(size.y) *
                                static_cast<std::uint64_t>(size.z) * type.BytesPerPixel();
    if (m_bAllowInMemory && bytes <= m_nThreshold) return new CImage(type, size, CSize(0, 0, 0));
    return new CVirtualImage(type, size, c_nPagedBudget);
}

}  // namespace TELV
