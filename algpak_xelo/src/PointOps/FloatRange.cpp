/*
 * Counts the non-finite pixels in one engine pass: the image's pixel type selects a counter, the
 * engine feeds it the pixels, and its total is returned.
 */
#include "algpak_xelo/PointOps/FloatRange.h"

#include <complex>

#include "korlib2image/Image/PixelDispatch.h"
#include "Xelo/Utils/PointOperationsImpl.h"

namespace Xelo {

namespace {

// NaN fails every ordered comparison, so this one test rejects it along with both infinities.
bool Finite(float v) { return std::fabs(v) <= std::numeric_limits<float>::max(); }

template <class T>
class CNonFiniteCounter {
public:
    std::uint64_t m_count = 0;
    void Reset() { m_count = 0; }
    // A complex pixel adds at most 1, even when both parts are non-finite.
    void operator()(const T& v) {
        if constexpr (std::is_same_v<T, float>)
            m_count += Finite(v) ? 0u : 1u;
        else
            m_count += Finite(v.real()) && Finite(v.imag()) ? 0u : 1u;
    }
};

}  // namespace

std::uint64_t NonFinitePixels(const TELV::CImage& image) {
    using FloatTypes = TELV::PixelTypeSet<TELV::StPixelCase<TELV::IMAGE_GREY_F, float>,
                                          TELV::StPixelCase<TELV::IMAGE_COMPLEX_F, std::complex<float>>>;
    return TELV::DispatchPixelTypeOr<FloatTypes>(
        image.Type(),
        [&](auto tag) -> std::uint64_t {
            using T = typename decltype(tag)::type;
            CNonFiniteCounter<T> counter;
            CPointOperations::Analyse<T>(image, counter);
            return counter.m_count;
        },
        []() -> std::uint64_t { return 0; });
}

}  // namespace Xelo
