// Running a test over every pixel type of a set, and small analytic phantoms
// (delta, ramp, ball) to run it on.
//
//   template <class Case>
//   class ScaleTest : public ::testing::Test {};
//   TYPED_TEST_SUITE(ScaleTest, telvtest::PixelTypesOf<TELV::PixelTypes::Grey>, telvtest::PixelTypeNames);
//   TYPED_TEST(ScaleTest, KeepsTheDelta) {
//       using T = typename TypeParam::type;                 // the sample type
//       const TELV::IImage::CType& type = TypeParam::Type(); // the pixel type
//       auto image = telvtest::Delta<T>(type, TELV::CSize(5, 5, 5), TELV::CPos(2, 2, 2), T(1));
//       ...
//   }
//
// Without GoogleTest's typed tests, ForEachPixelType<Set>(f) calls
// f(std::type_identity<T>{}, type) once per member of the set.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "korlib2image/Geometry/CPos.h"
#include "korlib2image/Geometry/CSize.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/Image/PixelDispatch.h"

namespace telvtest {

namespace detail {
template <class Set>
struct GTestTypesOf;
template <class... Cases>
struct GTestTypesOf<TELV::PixelTypeSet<Cases...>> {
    using type = ::testing::Types<Cases...>;
};
}  // namespace detail

// The members of a pixel-type set as GoogleTest type parameters.
template <class Set>
using PixelTypesOf = typename detail::GTestTypesOf<Set>::type;

// Test names after the pixel type ("IMAGE_GREY_8").
struct PixelTypeNames {
    template <class Case>
    static std::string GetName(int) {
        const char* name = Case::Type().ToString();
        return name ? name : "unnamed";
    }
};

namespace detail {
template <class F, class... Cases>
void ForEachCase(TELV::PixelTypeSet<Cases...>*, F&& f) {
    (f(std::type_identity<typename Cases::type>{}, Cases::Type()), ...);
}
}  // namespace detail

template <class Set, class F>
void ForEachPixelType(F&& f) {
    detail::ForEachCase(static_cast<Set*>(nullptr), f);
}

// Every sample of the image (channel 0), x fastest, then y, then z.
template <class T>
std::vector<T> SamplesOf(const TELV::IImage& image) {
    std::vector<T> out;
    TELV::ForEachLine<T>(image, [&](const T* line, std::int64_t n, std::int64_t step, std::int64_t, std::int64_t) {
        for (std::int64_t i = 0; i < n; ++i) out.push_back(line[i * step]);
    });
    return out;
}

// The sample at a position (channel 0).
template <class T>
T SampleAt(const TELV::IImage& image, const TELV::CPos& p) {
    T v{};
    const TELV::CPos at = image.Size().Dim() <= 2 ? TELV::CPos(p[0], p[1]) : p;
    TELV::ForEachLine<T>(image, at, at,
                         [&](const T* line, std::int64_t, std::int64_t, std::int64_t, std::int64_t) { v = *line; });
    return v;
}

// A new image whose sample at (x, y, z) is f(x, y, z).
template <class T, class F>
std::unique_ptr<TELV::CImage> Phantom(const TELV::IImage::CType& type, const TELV::CSize& size, F&& f) {
    auto image = std::make_unique<TELV::CImage>(type, size);
    TELV::ForEachLineWritable<T>(*image,
                                 [&](T* line, std::int64_t n, std::int64_t step, std::int64_t y, std::int64_t z) {
                                     for (std::int64_t x = 0; x < n; ++x) line[x * step] = f(x, y, z);
                                 });
    return image;
}

// value at one position, 0 elsewhere.
template <class T>
std::unique_ptr<TELV::CImage> Delta(const TELV::IImage::CType& type, const TELV::CSize& size, const TELV::CPos& at,
                                    T value) {
    const std::int64_t ax = at[0], ay = at[1], az = size.Dim() > 2 ? at[2] : 0;
    return Phantom<T>(type, size, [&](std::int64_t x, std::int64_t y, std::int64_t z) {
        return x == ax && y == ay && z == az ? value : T{};
    });
}

// start + step * (coordinate along the axis 0, 1 or 2), converted to T.
template <class T>
std::unique_ptr<TELV::CImage> Ramp(const TELV::IImage::CType& type, const TELV::CSize& size, int axis, double start,
                                   double step) {
    return Phantom<T>(type, size, [&](std::int64_t x, std::int64_t y, std::int64_t z) {
        const std::int64_t c = axis == 0 ? x : (axis == 1 ? y : z);
        return static_cast<T>(start + step * static_cast<double>(c));
    });
}

// inside for the pixels whose centre lies within radius of the centre (a
// closed ball), outside elsewhere.
template <class T>
std::unique_ptr<TELV::CImage> Ball(const TELV::IImage::CType& type, const TELV::CSize& size, double cx, double cy,
                                   double cz, double radius, T inside, T outside = T{}) {
    const bool flat = size.Dim() <= 2;
    return Phantom<T>(type, size, [&](std::int64_t x, std::int64_t y, std::int64_t z) {
        const double dx = static_cast<double>(x) - cx, dy = static_cast<double>(y) - cy,
                     dz = flat ? 0.0 : static_cast<double>(z) - cz;
        return dx * dx + dy * dy + dz * dz <= radius * radius ? inside : outside;
    });
}

}  // namespace telvtest
