// The pixel-type sets of the Xelo tools, named once for the library: a tool
// dispatches over one of them with TELV::DispatchPixelType (or
// DispatchPixelTypeOr where it has a refusal text of its own) and tests
// membership with TELV::IsPixelTypeIn. A member matches by pixel type, so the
// order of a set changes nothing but the order of the comparisons.
#pragma once

#include <complex>
#include <cstdint>

#include "korlib2image/Image/PixelDispatch.h"

namespace Xelo::XeloPixelTypes {

template <const TELV::IImage::CType& Type, class Sample>
using Case = TELV::StPixelCase<Type, Sample>;

// 8-, 16- and 32-bit grey.
using IntegerGrey = TELV::PixelTypeSet<Case<TELV::IMAGE_GREY_8, std::uint8_t>, Case<TELV::IMAGE_GREY_16, std::uint16_t>,
                                       Case<TELV::IMAGE_GREY_32, std::uint32_t>>;
// Binary (foreground) images and the grey types.
using MonoAndGrey =
    TELV::PixelTypeSet<Case<TELV::IMAGE_BINARY_FG, std::uint8_t>, Case<TELV::IMAGE_GREY_8, std::uint8_t>,
                       Case<TELV::IMAGE_GREY_16, std::uint16_t>, Case<TELV::IMAGE_GREY_32, std::uint32_t>,
                       Case<TELV::IMAGE_GREY_F, float>>;
// MonoAndGrey and boolean images.
using MonoBoolAndGrey =
    TELV::PixelTypeSet<Case<TELV::IMAGE_BINARY_FG, std::uint8_t>, Case<TELV::IMAGE_BOOL, bool>,
                       Case<TELV::IMAGE_GREY_8, std::uint8_t>, Case<TELV::IMAGE_GREY_16, std::uint16_t>,
                       Case<TELV::IMAGE_GREY_32, std::uint32_t>, Case<TELV::IMAGE_GREY_F, float>>;
// MonoAndGrey and complex images.
using MonoGreyAndComplex =
    TELV::PixelTypeSet<Case<TELV::IMAGE_BINARY_FG, std::uint8_t>, Case<TELV::IMAGE_GREY_8, std::uint8_t>,
                       Case<TELV::IMAGE_GREY_16, std::uint16_t>, Case<TELV::IMAGE_GREY_32, std::uint32_t>,
                       Case<TELV::IMAGE_GREY_F, float>, Case<TELV::IMAGE_COMPLEX_F, std::complex<float>>>;
// The types a label image comes in, widest first.
using Labels = TELV::PixelTypeSet<Case<TELV::IMAGE_GREY_32, std::uint32_t>, Case<TELV::IMAGE_GREY_16, std::uint16_t>,
                                  Case<TELV::IMAGE_GREY_8, std::uint8_t>, Case<TELV::IMAGE_BINARY_FG, std::uint8_t>>;

}  // namespace Xelo::XeloPixelTypes
