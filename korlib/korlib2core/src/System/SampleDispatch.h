// The one run-time dispatch from a sample type (a std::type_info) to code
// written once as a template over it, for the core's own values and for
// korlib2image/Image/PixelDispatch.h, which includes it.
//
//   return TELV::DispatchSampleType<TELV::SampleTypes::Scalar>(typeid(double), [&](auto tag) {
//       using T = typename decltype(tag)::type;    // tag is std::type_identity<T>
//       return Run<T>();
//   }, [&] { return Refuse(); });
//
// The sets (TELV::SampleTypes):
//   Scalar        bool, uint8_t, uint16_t, uint32_t, float, double
//   ScalarSingle  bool, uint8_t, uint16_t, uint32_t, float
//   Grey          uint8_t, uint16_t, uint32_t, float
//   Numbers       unsigned char, char, unsigned short, short, unsigned int, int, float, double
// A sample type matches the first member T with typeid(T) == sample; any
// other one calls the fallback. Every branch must return the same type.
// Sets are open: a caller may list its own SampleTypeSet<...>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace TELV {

// A set of sample types.
template <class... Samples>
struct SampleTypeSet {
    static constexpr std::size_t size = sizeof...(Samples);
};

namespace SampleTypes {
using Scalar = SampleTypeSet<bool, std::uint8_t, std::uint16_t, std::uint32_t, float, double>;
using ScalarSingle = SampleTypeSet<bool, std::uint8_t, std::uint16_t, std::uint32_t, float>;
using Grey = SampleTypeSet<std::uint8_t, std::uint16_t, std::uint32_t, float>;
using Numbers = SampleTypeSet<unsigned char, char, unsigned short, short, unsigned int, int, float, double>;
}  // namespace SampleTypes

namespace Impl {

template <class... Samples>
struct SampleDispatch;
template <>
struct SampleDispatch<> {
    template <class F, class G>
    static decltype(auto) Run(const std::type_info&, F&&, G&& otherwise) {
        return std::forward<G>(otherwise)();
    }
};
template <class First, class... Rest>
struct SampleDispatch<First, Rest...> {
    template <class F, class G>
    static decltype(auto) Run(const std::type_info& sample, F&& f, G&& otherwise) {
        if (sample == typeid(First)) return std::forward<F>(f)(std::type_identity<First>{});
        return SampleDispatch<Rest...>::Run(sample, std::forward<F>(f), std::forward<G>(otherwise));
    }
};

template <class Set>
struct SampleSetDispatch;
template <class... Samples>
struct SampleSetDispatch<SampleTypeSet<Samples...>> : SampleDispatch<Samples...> {};

}  // namespace Impl

// Calls f(std::type_identity<T>{}) for the member T of Set with typeid(T) ==
// sample, and otherwise() for any other sample type.
template <class Set, class F, class G>
decltype(auto) DispatchSampleType(const std::type_info& sample, F&& f, G&& otherwise) {
    return Impl::SampleSetDispatch<Set>::Run(sample, std::forward<F>(f), std::forward<G>(otherwise));
}

}  // namespace TELV
