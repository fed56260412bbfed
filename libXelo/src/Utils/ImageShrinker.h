// Shrinking an image by whole-number factors: every target pixel is the mean
// (CShrinkByMean) or the median (CShrinkByMedian) of the block of
// fx x fy x fz source pixels it covers.
//
//   TELV::CImage target(src.Type(), TELV::CSize(sx / 2, sy / 2, sz / 2), TELV::CSize(0, 0, 0));
//   Xelo::CShrinker<Xelo::CShrinkByMean<std::uint16_t>> shrinker(2, 2, 2);
//   Xelo::CImageShrinker::Transform(target, src, shrinker);
//
// The caller creates the target with the source's pixel type and the size
// (sx div fx, sy div fy[, sz div fz]); incomplete blocks at the upper end of an
// axis are dropped. The target's spacing becomes the source's (1 where it has
// none) times the factors. Mean: integers round the exact mean half up, float
// keeps it; median: the upper of the two middle values for an even count.
//
// progress (may be null) gets one step per target row and is asked after
// each whether to stop: a cancelled run ends with a TELV::CException and
// leaves the target partly written.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "korlib2image/Geometry/CSize.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Utils/CException.h"
#include "Xelo/Utils/ElementTypeName.h"
#include "Xelo/Utils/RunSteps.h"

namespace Xelo {

namespace Impl {
constexpr const char* c_szShrinkerFile = "Utils/ImageShrinker";
}

template <class T>
struct CShrinkByMean {
    using value_type = T;
    static constexpr const char* c_szName = "CShrinkByMean";

    static T Reduce(std::vector<T>& values) {
        if (values.empty()) return T(0);
        double sum = 0.0;
        for (const T v : values) sum += static_cast<double>(v);
        const double mean = sum / static_cast<double>(values.size());
        if constexpr (std::is_floating_point_v<T>)
            return static_cast<T>(mean);
        else
            return static_cast<T>(mean + 0.5);
    }
};

template <class T>
struct CShrinkByMedian {
    using value_type = T;
    static constexpr const char* c_szName = "CShrinkByMedian";

    // Sorts the values (NaN after every number) and takes the one at n/2.
    static T Reduce(std::vector<T>& values) {
        if (values.empty()) return T(0);
        if constexpr (std::is_floating_point_v<T>)
            std::sort(values.begin(), values.end(),
                      [](T a, T b) { return a < b || (!std::isnan(a) && std::isnan(b)); });
        else
            std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }
};

template <class R>
class CShrinker {
public:
    using value_type = typename R::value_type;
    using policy_type = R;

    CShrinker(unsigned int factorX, unsigned int factorY, unsigned int factorZ)
        : m_nFactorX(factorX), m_nFactorY(factorY), m_nFactorZ(factorZ) {
        if (factorX == 0) throw Xelo::CException(Impl::c_szShrinkerFile, Function(), 89)("invalid factor X, is zero");
        if (factorY == 0) throw Xelo::CException(Impl::c_szShrinkerFile, Function(), 90)("invalid factor Y, is zero");
        if (factorZ == 0) throw Xelo::CException(Impl::c_szShrinkerFile, Function(), 91)("invalid factor Z, is zero");
        // The block size in 32-bit arithmetic, as the factors are; a block
        // larger than the images hold is not reserved for ahead of time.
        const unsigned int block = factorX * factorY * factorZ;
        m_Values.reserve(std::min<std::size_t>(block, std::size_t(1) << 20));
    }

    // The reduction of the values gathered for the current block.
    value_type Result() { return R::Reduce(m_Values); }

    // "Xelo::CShrinker<struct Xelo::CShrinkByMean<unsigned char> >::CShrinker"
    static std::string Function() {
        return std::string("Xelo::CShrinker<struct Xelo::") + R::c_szName + "<" + Impl::ElementSpelling<value_type>() +
               "> >::CShrinker";
    }

    unsigned int m_nFactorX;
    unsigned int m_nFactorY;
    unsigned int m_nFactorZ;
    std::vector<value_type> m_Values;
};

class CImageShrinker {
public:
    template <class S>
    static void Transform(TELV::CImage& target, const TELV::CImage& source, S& shrinker,
                          TELV::IProgress* progress = nullptr) {
        using T = typename S::value_type;
        const char* function = "Xelo::CImageShrinker::Transform";
        auto fail = [&](int line) { return Xelo::CException(Impl::c_szShrinkerFile, function, line); };
        const unsigned int fx = shrinker.m_nFactorX, fy = shrinker.m_nFactorY, fz = shrinker.m_nFactorZ;
        if (fx == 0 || fy == 0 || fz == 0)
            throw fail(156)("one shrink factor is zero! factors=(%d,%d,%d)", static_cast<int>(fx),
                            static_cast<int>(fy), static_cast<int>(fz));
        if (source.Type().CppTypeInfo() != typeid(T)) throw fail(159)("Source image type mismatch.");
        if (target.Type().CppTypeInfo() != typeid(T)) throw fail(162)("Target image type mismatch.");
        const TELV::CSize& s = source.Size();
        const int d = target.Size().Dim();
        const std::int64_t ex = s.x / fx, ey = s.y / fy, ez = s.z / fz;
        const TELV::CSize expected = d == 3 ? TELV::CSize(ex, ey, ez) : TELV::CSize(ex, ey);
        if (!(target.Size() == expected)) throw fail(168)("Target image size does not fit to shrink factor");
        if (d != 2 && d != 3) throw fail(217)("internal error - image dimension ")(d)(" not supported");

        const std::int64_t tx = target.Size().x, ty = target.Size().y, tz = d == 3 ? target.Size().z : 1;
        const int sd = s.Dim();
        const std::int64_t ssx = source.Stride().x, ssy = sd >= 2 ? source.Stride().y : 0;
        const std::int64_t ssz = sd >= 3 ? source.Stride().z : 0;
        const std::int64_t tsx = target.Stride().x, tsy = target.Stride().y, tsz = d == 3 ? target.Stride().z : 0;
        const std::uint8_t* src = source.Buffer().Ptr();
        std::uint8_t* dst = target.Buffer().Ptr();
        const unsigned int bz = d == 3 ? fz : 1;
        std::vector<T>& values = shrinker.m_Values;
        // One step per target row: fx * fy * fz source pixels per target pixel.
        CRunSteps steps(progress, tx > 0 ? ty * tz : 0, "Shrinking ...", function);
        for (std::int64_t z = 0; z < tz && tx > 0; ++z)
            for (std::int64_t y = 0; y < ty; ++y) {
                for (std::int64_t x = 0; x < tx; ++x) {
                    values.clear();
                    for (unsigned int k = 0; k < bz; ++k)
                        for (unsigned int j = 0; j < fy; ++j) {
                            const std::uint8_t* row = src + (z * fz + k) * ssz + (y * fy + j) * ssy + x * fx * ssx;
                            for (unsigned int i = 0; i < fx; ++i) {
                                T v;
                                std::memcpy(&v, row + i * ssx, sizeof(T));
                                values.push_back(v);
                            }
                        }
                    const T r = shrinker.Result();
                    std::memcpy(dst + z * tsz + y * tsy + x * tsx, &r, sizeof(T));
                }
                steps.Step();
            }
        steps.Finish();

        double spx = 1.0, spy = 1.0, spz = 1.0;
        if (TELV::CZarnHeaderTools::GetSpacing(source, spx, spy, spz))
            TELV::CZarnHeaderTools::SetSpacing(target, spx * fx, spy * fy, spz * fz);
        else
            TELV::CZarnHeaderTools::SetSpacing(target, fx, fy, fz);
    }
};

}  // namespace Xelo
