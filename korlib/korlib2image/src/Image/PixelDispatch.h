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
// and the sets of the Zarn algorithms, which read binary images as bytes:
//   GreyAndMask    IMAGE_BINARY_FG (uint8_t), Grey
//   GreyAndMasks   IMAGE_BINARY_FG, IMAGE_BINARY_BG (uint8_t), Grey
//   Masks          IMAGE_BINARY_FG (uint8_t), IMAGE_BOOL (bool)
//   Labels         IMAGE_BINARY_FG (uint8_t), IMAGE_GREY_8, IMAGE_GREY_16, IMAGE_GREY_32
// and further:
//   GreyInteger    IMAGE_GREY_8, IMAGE_GREY_16, IMAGE_GREY_32
//   AllAndMasks    IMAGE_GREY_8, IMAGE_BINARY_FG, IMAGE_BINARY_BG (uint8_t), IMAGE_GREY_16,
//                  IMAGE_GREY_32, IMAGE_GREY_F, IMAGE_GREY_D, IMAGE_BOOL, IMAGE_COMPLEX_F
// A pixel type matches a member of the set when it equals it (IImage::CType's
// ==). Any other type raises CException "Image type %1 not supported." with %1
// the type's name (IImage::CType::ToString; the colour model for a type that
// is not predefined) and the given function text. Every branch must return the
// same type.
//
// DispatchPixelTypeOr calls a fallback for the types outside the set instead
// of raising, for callers with an error of their own or another path. Sets
// are open: a caller may list its own PixelTypeSet<StPixelCase<...>...>.
//
// DispatchSampleType (korlib2core/System/SampleDispatch.h, included here)
// dispatches on a sample type alone (std::type_info, as
// IImage::CType::CppTypeInfo and CUniPtr give it), for code that walks the
// channels of any colour model or that takes any pixel type with a sample
// type (a binary image as bytes).
#pragma once

#include <complex>
#include <cstdint>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "korlib2core/System/SampleDispatch.h"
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
using GreyAndMask = PixelTypeSet<StPixelCase<IMAGE_BINARY_FG, std::uint8_t>, StPixelCase<IMAGE_GREY_8, std::uint8_t>,
                                 StPixelCase<IMAGE_GREY_16, std::uint16_t>, StPixelCase<IMAGE_GREY_32, std::uint32_t>,
                                 StPixelCase<IMAGE_GREY_F, float>>;
using GreyAndMasks =
    PixelTypeSet<StPixelCase<IMAGE_BINARY_FG, std::uint8_t>, StPixelCase<IMAGE_BINARY_BG, std::uint8_t>,
                 StPixelCase<IMAGE_GREY_8, std::uint8_t>, StPixelCase<IMAGE_GREY_16, std::uint16_t>,
                 StPixelCase<IMAGE_GREY_32, std::uint32_t>, StPixelCase<IMAGE_GREY_F, float>>;
using Masks = PixelTypeSet<StPixelCase<IMAGE_BINARY_FG, std::uint8_t>, StPixelCase<IMAGE_BOOL, bool>>;
using Labels = PixelTypeSet<StPixelCase<IMAGE_BINARY_FG, std::uint8_t>, StPixelCase<IMAGE_GREY_8, std::uint8_t>,
                            StPixelCase<IMAGE_GREY_16, std::uint16_t>, StPixelCase<IMAGE_GREY_32, std::uint32_t>>;
using GreyInteger = PixelTypeSet<StPixelCase<IMAGE_GREY_8, std::uint8_t>, StPixelCase<IMAGE_GREY_16, std::uint16_t>,
                                 StPixelCase<IMAGE_GREY_32, std::uint32_t>>;
using AllAndMasks =
    PixelTypeSet<StPixelCase<IMAGE_GREY_8, std::uint8_t>, StPixelCase<IMAGE_BINARY_FG, std::uint8_t>,
                 StPixelCase<IMAGE_BINARY_BG, std::uint8_t>, StPixelCase<IMAGE_GREY_16, std::uint16_t>,
                 StPixelCase<IMAGE_GREY_32, std::uint32_t>, StPixelCase<IMAGE_GREY_F, float>,
                 StPixelCase<IMAGE_GREY_D, double>, StPixelCase<IMAGE_BOOL, bool>,
                 StPixelCase<IMAGE_COMPLEX_F, std::complex<float>>>;
}  // namespace PixelTypes

// Raises CException(function, "Image type %1 not supported.") for a pixel
// type outside a set: the one place that writes the text, for callers that
// test a set themselves (IsPixelTypeIn) before they dispatch.
[[noreturn]] void RefusePixelType(const IImage::CType& type, const char* function);

namespace Impl {

template <class First, class... Rest, class F>
decltype(auto) DispatchOver(const IImage::CType& type, F&& f, const char* function) {
    if (type == First::Type()) return std::forward<F>(f)(std::type_identity<typename First::type>{});
    if constexpr (sizeof...(Rest) == 0) {
        RefusePixelType(type, function);
    } else {
        return DispatchOver<Rest...>(type, std::forward<F>(f), function);
    }
}

template <class... Cases>
struct DispatchOr;
template <>
struct DispatchOr<> {
    template <class F, class G>
    static decltype(auto) Run(const IImage::CType&, F&&, G&& otherwise) {
        return std::forward<G>(otherwise)();
    }
};
template <class First, class... Rest>
struct DispatchOr<First, Rest...> {
    template <class F, class G>
    static decltype(auto) Run(const IImage::CType& type, F&& f, G&& otherwise) {
        if (type == First::Type()) return std::forward<F>(f)(std::type_identity<typename First::type>{});
        return DispatchOr<Rest...>::Run(type, std::forward<F>(f), std::forward<G>(otherwise));
    }
};

template <class Set>
struct DispatchSet;
template <class... Cases>
struct DispatchSet<PixelTypeSet<Cases...>> {
    template <class F>
    static decltype(auto) Run(const IImage::CType& type, F&& f, const char* function) {
        return DispatchOver<Cases...>(type, std::forward<F>(f), function);
    }
    template <class F, class G>
    static decltype(auto) RunOr(const IImage::CType& type, F&& f, G&& otherwise) {
        return DispatchOr<Cases...>::Run(type, std::forward<F>(f), std::forward<G>(otherwise));
    }
};

}  // namespace Impl

// Calls f(std::type_identity<T>{}) for the member of Set equal to type.
template <class Set, class F>
decltype(auto) DispatchPixelType(const IImage::CType& type, F&& f, const char* function = "TELV::DispatchPixelType") {
    return Impl::DispatchSet<Set>::Run(type, std::forward<F>(f), function);
}

// Calls f(std::type_identity<T>{}) for the member of Set equal to type, and
// otherwise() for any other type.
template <class Set, class F, class G>
decltype(auto) DispatchPixelTypeOr(const IImage::CType& type, F&& f, G&& otherwise) {
    return Impl::DispatchSet<Set>::RunOr(type, std::forward<F>(f), std::forward<G>(otherwise));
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
