// The volumes of the tool benchmarks: cubes whose pixel i (x fastest) is made
// from i or from Hash(i), the multiplicative hash the numpy peers compute
// the same way (i * 2654435761 mod 2^32).
#pragma once

#include <cstdint>
#include <memory>

#include "korlib2image/Image/CImage.h"

namespace xelobench {

inline std::uint32_t Hash(std::uint64_t i) { return static_cast<std::uint32_t>(i * 2654435761ull); }

// An n x n x n image of the type (samples T) whose pixel i is f(i).
template <class T, class F>
std::unique_ptr<TELV::CImage> Cube(const TELV::IImage::CType& type, std::int64_t n, F f) {
    auto img = std::make_unique<TELV::CImage>(type, TELV::CSize(n, n, n));
    T* p = reinterpret_cast<T*>(img->Buffer().Ptr());
    const std::uint64_t count = static_cast<std::uint64_t>(n) * n * n;
    for (std::uint64_t i = 0; i < count; ++i) p[i] = f(i);
    return img;
}

// An image of the size (x fastest) whose pixel i is f(Hash(i)).
template <class T, class F>
std::unique_ptr<TELV::CImage> HashVolume(const TELV::IImage::CType& type, const TELV::CSize& size, F f) {
    auto img = std::make_unique<TELV::CImage>(type, size);
    T* p = reinterpret_cast<T*>(img->Buffer().Ptr());
    const std::uint64_t count = static_cast<std::uint64_t>(size.x) * size.y * size.z;
    for (std::uint64_t i = 0; i < count; ++i) p[i] = f(Hash(i));
    return img;
}

// An n x n x n image whose pixel i is f(Hash(i)).
template <class T, class F>
std::unique_ptr<TELV::CImage> HashCube(const TELV::IImage::CType& type, std::int64_t n, F f) {
    return Cube<T>(type, n, [&](std::uint64_t i) { return f(Hash(i)); });
}

}  // namespace xelobench
