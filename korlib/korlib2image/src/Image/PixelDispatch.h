// The one run-time dispatch from an image's pixel type to an algorithm
// written once as a template over its sample type.
//
//   return TELV::DispatchPixelType<TELV::PixelTypes::Grey>(image.Type(), [&](auto tag) {
//       using T = typename decltype(tag)::type;    // tag is std::type_identity<T>
//       return Run<T>(image);
//   }, "CShrinkPlugin");
//
// The type sets (TELV::PixelTypes):
//   Grey           IMAGE_GREY_8 (uint8_t), IMAGE_GREY_16 (uint16_t), IMAGE_GREY_32 (uint32_t), IMAGE_GREY_F (float)
//   GreyAndBinary  Grey, IMAGE_BINARY_FG (uint8_t), IMAGE_BOOL (bool)
//   Scalar         GreyAndBinary, IMAGE_GREY_D (double)
//   All            Scalar, IMAGE_COMPLEX_F (std::complex<float>)
// A pixel type matches a member of the set when it equals it (IImage::CType's
// ==). Any other type raises CException "Image type %1 not supported." with %1
// the type's name (IImage::CType::ToString; the colour model for a type that
// is not predefined) and the given function text. Every branch must return the
// same type.
#pragma once

#include <complex>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "korlib2image/Image/IImage.h"

namespace TELV {

// One member of a type set: the pixel type and its sample type.
template <const IImage::CType& PixelType, class Sample>
struct StPixelCase {
    using type = Sample;
    static const IImage::CType& Type() { return PixelType; }
};

template <class... Cases>
struct PixelTypeSet {
    static constexpr std::size_t size = sizeof...(Cases);
};

namespace PixelTypes {
using Grey = PixelTypeSet<StPixelCase<IMAGE_GREY_8, std::uint8_t>, StPixelCase<IMAGE_GREY_16, std::uint16_t>,
                          StPixelCase<IMAGE_GREY_32, std::uint32_t>, StPixelCase<IMAGE_GREY_F, float>>;
using GreyAndBinary =
    PixelTypeSet<StPixelCase<IMAGE_GREY_8, std::uint8_t>, StPixelCase<IMAGE_GREY_16, std::uint16_t>,
                 StPixelCase<IMAGE_GREY_32, std::uint32_t>, StPixelCase<IMAGE_GREY_F, float>,
                 StPixelCase<IMAGE_BINARY_FG, std::uint8_t>, StPixelCase<IMAGE_BOOL, bool>>;
using Scalar = PixelTypeSet<StPixelCase<IMAGE_GREY_8, std::uint8_t>, StPixelCase<IMAGE_GREY_16, std::uint16_t>,
                            StPixelCase<IMAGE_GREY_32, std::uint32_t>, StPixelCase<IMAGE_GREY_F, float>,
                            StPixelCase<IMAGE_BINARY_FG, std::uint8_t>, StPixelCase<IMAGE_BOOL, bool>,
                            StPixelCase<IMAGE_GREY_D, double>>;
using All = PixelTypeSet<StPixelCase<IMAGE_GREY_8, std::uint8_t>, StPixelCase<IMAGE_GREY_16, std::uint16_t>,
                         StPixelCase<IMAGE_GREY_32, std::uint32_t>, StPixelCase<IMAGE_GREY_F, float>,
                         StPixelCase<IMAGE_BINARY_FG, std::uint8_t>, StPixelCase<IMAGE_BOOL, bool>,
                         StPixelCase<IMAGE_GREY_D, double>, StPixelCase<IMAGE_COMPLEX_F, std::complex<float>>>;
}  // namespace PixelTypes

namespace Impl {

// Raises CException(function, "Image type %1 not supported.").
[[noreturn]] void RefusePixelType(const IImage::CType& type, const char* function);

template <class First, class... Rest, class F>
decltype(auto) DispatchOver(const IImage::CType& type, F&& f, const char* function) {
    if (type == First::Type()) return std::forward<F>(f)(std::type_identity<typename First::type>{});
    if constexpr (sizeof...(Rest) == 0) {
        RefusePixelType(type, function);
    } else {
        return DispatchOver<Rest...>(type, std::forward<F>(f), function);
    }
}

template <class Set>
struct DispatchSet;
template <class... Cases>
struct DispatchSet<PixelTypeSet<Cases...>> {
    template <class F>
    static decltype(auto) Run(const IImage::CType& type, F&& f, const char* function) {
        return DispatchOver<Cases...>(type, std::forward<F>(f), function);
    }
};

}  // namespace Impl

// Calls f(std::type_identity<T>{}) for the member of Set equal to type.
template <class Set, class F>
decltype(auto) DispatchPixelType(const IImage::CType& type, F&& f, const char* function = "TELV::DispatchPixelType") {
    return Impl::DispatchSet<Set>::Run(type, std::forward<F>(f), function);
}

namespace Impl {
template <class... Cases>
bool AnyEqual(const IImage::CType& type, PixelTypeSet<Cases...>*) {
    return ((type == Cases::Type()) || ...);
}
}  // namespace Impl

// Whether a pixel type is a member of Set.
template <class Set>
bool IsPixelTypeIn(const IImage::CType& type) {
    return Impl::AnyEqual(type, static_cast<Set*>(nullptr));
}

}  // namespace TELV
