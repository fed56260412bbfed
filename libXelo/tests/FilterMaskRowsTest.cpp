// Compiled as its own translation unit, not in a batch of test files: it
// includes Utils/EEdgeTreatment.h, whose enEdgeTreatment the point-process
// header Modelling/EdgeTreatment.h defines otherwise.
// The 3x3x3 mask filters filter whole rows on the widest vector unit. Under
// every unit the machine has, each mask must give the weighted sum of the
// window truncated by the norm and limited to the pixel range, as written
// out here voxel by voxel over the margins of the edge treatment: both pixel
// types at their largest values, odd row lengths, padded rows, and masks
// whose sums are too large for the row path (per-pixel evaluation).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "korlib2core/Simd/VectorUnits.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/PixelImages.h"
#include "Xelo/Algorithm/Filter/FilterOperationVisitors.h"
#include "Xelo/Algorithm/Filter/FilterOperations.h"
#include "Xelo/Algorithm/Filter/SliceFiller.h"
#include "Xelo/Utils/EEdgeTreatment.h"

namespace {

using namespace Xelo;
using TELV::CImage;
using TELV::CSize;
using telvtest::MakeImage;
using telvtest::Pixels;
using telvtest::PixelTypeOf;
namespace Simd = TELV::Simd;

template <class T>
std::vector<T> Values(std::size_t n) {
    std::vector<T> v(n);
    std::uint32_t h = 99;
    for (std::size_t i = 0; i < n; ++i) {
        h = h * 1664525u + 1013904223u;
        // Runs of the largest value, so that the limits are reached.
        v[i] = (i / 3) % 4 == 0 ? std::numeric_limits<T>::max() : static_cast<T>(h >> 13);
    }
    return v;
}

// The filter written out: every voxel's window through the margins of the
// edge treatment, the int64 sum, then the truncated quotient limited below
// by 0 and above by the largest value.
template <class T, class Visitor>
std::vector<T> Expected(const std::vector<T>& in, const CSize& size, const Visitor& v, int edge) {
    const std::int64_t nx = size.x, ny = size.y, nz = size.z;
    std::vector<T> out(in.size());
    for (std::int64_t z = 0; z < nz; ++z)
        for (std::int64_t y = 0; y < ny; ++y)
            for (std::int64_t x = 0; x < nx; ++x) {
                std::int64_t sum = 0;
                for (std::int64_t kz = 0; kz < 3; ++kz)
                    for (std::int64_t ky = 0; ky < 3; ++ky)
                        for (std::int64_t kx = 0; kx < 3; ++kx) {
                            const std::int64_t sx = MarginSource(x + kx - 1, nx, edge);
                            const std::int64_t sy = MarginSource(y + ky - 1, ny, edge);
                            const std::int64_t sz = MarginSource(z + kz - 1, nz, edge);
                            sum += static_cast<std::int64_t>(v.m_aMask[static_cast<std::size_t>(kx + 3 * ky + 9 * kz)]) *
                                   in[static_cast<std::size_t>(sx + nx * (sy + ny * sz))];
                        }
                const std::int64_t top = std::numeric_limits<T>::max();
                T r;
                if (sum < 0)
                    r = 0;
                else if (sum >= v.m_nNorm * (top + 1))
                    r = static_cast<T>(top);
                else
                    r = static_cast<T>(sum / v.m_nNorm);
                out[static_cast<std::size_t>(x + nx * (y + ny * z))] = r;
            }
    return out;
}

template <class T, class Visitor>
void ExpectMaskAsWrittenOut(const char* name, Visitor visitor) {
    const struct {
        CSize size;
        bool paddedRows;
    } shapes[] = {{CSize(1, 1, 1), false}, {CSize(7, 4, 3), false}, {CSize(33, 3, 5), false},
                  {CSize(300, 2, 3), false}, {CSize(17, 5, 4), true}};
    for (const auto& shape : shapes)
        for (int edge : {Periodic, Reflective, ReflectiveDoubledEdge}) {
            visitor.m_eEdgeTreatment = edge;
            const CSize& s = shape.size;
            const std::vector<T> in = Values<T>(static_cast<std::size_t>(s.x * s.y * s.z));
            const std::vector<T> expected = Expected(in, s, visitor, edge);
            const std::int64_t e = sizeof(T);
            const CSize stride = shape.paddedRows ? CSize(e, e * (s.x + 5), e * (s.x + 5) * s.y) : CSize(0, 0, 0);
            for (Simd::EVectorUnit u : Simd::SupportedUnits()) {
                Simd::CForcedVectorUnit forced(u);
                auto image = MakeImage<T>(PixelTypeOf<T>(), s, in, stride);
                CFilterOperations::NonSeparableFiltering(*image, visitor);
                EXPECT_EQ(Pixels<T>(*image), expected)
                    << name << ", " << s.x << "x" << s.y << "x" << s.z << (shape.paddedRows ? " padded" : "")
                    << ", edge " << edge << ", " << Simd::Name(u);
            }
        }
}

template <class T>
void ExpectEveryMaskAsWrittenOut() {
    ExpectMaskAsWrittenOut<T>("gauss", CNonSeparableFilteringGaussFilter<T>(3, Periodic));
    ExpectMaskAsWrittenOut<T>("binomial", CNonSeparableFilteringBinomialFilter<T>(3, Periodic));
    ExpectMaskAsWrittenOut<T>("average 1", CNonSeparableFilteringAverageFilter1<T>(3, Periodic));
    ExpectMaskAsWrittenOut<T>("average 2", CNonSeparableFilteringAverageFilter2<T>(3, Periodic));
    ExpectMaskAsWrittenOut<T>("laplace", CNonSeparableFilteringLaplaceFilter<T>(3, Periodic));
    ExpectMaskAsWrittenOut<T>("laplace 2", CNonSeparableFilteringLaplaceFilter2<T>(3, Periodic));
    ExpectMaskAsWrittenOut<T>("high pass", CNonSeparableFilteringHighPassFilter<T>(3, Periodic));
    // Weights whose sums pass 2^24 (each product within 32 bits) and a norm
    // that needs the exact quotient.
    CNonSeparableFilteringGaussFilter<T> heavy(3, Periodic);
    for (std::size_t i = 0; i < heavy.m_aMask.size(); ++i)
        heavy.m_aMask[i] = static_cast<std::int32_t>(i % 3 == 0 ? 9001 : -7 * static_cast<std::int32_t>(i));
    heavy.m_nNorm = 9973;
    ExpectMaskAsWrittenOut<T>("heavy weights", heavy);
    CNonSeparableFilteringGaussFilter<T> odd(3, Periodic);
    odd.m_nNorm = 7;
    ExpectMaskAsWrittenOut<T>("gauss weights, norm 7", odd);
}

TEST(FilterMaskRows, EveryMaskGivesTheWrittenOutFilterOnEveryUnit8Bit) { ExpectEveryMaskAsWrittenOut<std::uint8_t>(); }

TEST(FilterMaskRows, EveryMaskGivesTheWrittenOutFilterOnEveryUnit16Bit) {
    ExpectEveryMaskAsWrittenOut<std::uint16_t>();
}

}  // namespace
