// The compiled spreading and equalisation instances.
#include <complex>

#include "algpak_xelo/PointOps/EqualizeOperators.h"
#include "algpak_xelo/PointOps/SpreadOperators.h"
#include "Xelo/Utils/PointOperationsImpl.h"

namespace Xelo::Impl {

// The header only declares this template and Spread forwards to it, so a call links just for the
// target and source pairs instantiated below.
template <class TT, class TS>
void SpreadInstance(TELV::CImage& target, const TELV::CImage& source, EnSpreadCharacteristic c, TS low, TS high) {
    switch (c) {
        case EnSpreadCharacteristic::Linear: {
            // The constructor throws when high < low, before any pixel is written. Equal bounds
            // pass: every non-NaN pixel then meets one of the two bound tests, so the factor from
            // the zero width is not used for it.
            visitors::CTransformSpread<TT, TS> v(low, high);
            CPointOperations::Transform<TT, TS>(target, source, v);
            break;
        }
        case EnSpreadCharacteristic::Square: {
            // With 8-bit output and the window 0..100 the factor is 255 / 10000, so a source of 50
            // gives 63.75, stored as 63.
            auto v = visitors::MakeSpreadSquare<TT, TS>(low, high);
            CPointOperations::Transform<TT, TS>(target, source, v);
            break;
        }
        case EnSpreadCharacteristic::Root: {
            auto v = visitors::MakeSpreadRoot<TT, TS>(low, high);
            CPointOperations::Transform<TT, TS>(target, source, v);
            break;
        }
        case EnSpreadCharacteristic::Logarithm: {
            // The logarithm is split into offset, factor and shift: for 8-bit output and the
            // window 0..100, a source of 50 gives ln(50 + 58.2) * 255 - 1036.3, about 158.1,
            // stored as 158.
            auto v = visitors::MakeSpreadLogarithm<TT, TS>(low, high);
            CPointOperations::Transform<TT, TS>(target, source, v);
            break;
        }
    }
}

#define XELO_SPREAD(TT, TS) \
    template void SpreadInstance<TT, TS>(TELV::CImage&, const TELV::CImage&, EnSpreadCharacteristic, TS, TS);
// Three unsigned targets for each source type; float is a source only, since the visitors scale to
// an unsigned maximum.
#define XELO_SPREAD_FROM(TS) XELO_SPREAD(std::uint8_t, TS) XELO_SPREAD(std::uint16_t, TS) XELO_SPREAD(std::uint32_t, TS)
XELO_SPREAD_FROM(std::uint8_t)
XELO_SPREAD_FROM(std::uint16_t)
XELO_SPREAD_FROM(std::uint32_t)
XELO_SPREAD_FROM(float)

}  // namespace Xelo::Impl

namespace Xelo {
// Explicit instantiations of a member template must stand in a namespace enclosing its class,
// hence outside Impl.
#define XELO_EQUALIZE(TT, TS)                                                                                      \
    template void CPointOperations::Transform<TT, TS, visitors::CTransformEqualize<TT, TS>>(                      \
        TELV::CImage&, const TELV::CImage&, visitors::CTransformEqualize<TT, TS>&, TELV::IProgress*);
XELO_EQUALIZE(std::uint8_t, std::uint8_t)
XELO_EQUALIZE(std::uint16_t, std::uint8_t)
XELO_EQUALIZE(std::uint32_t, std::uint8_t)
XELO_EQUALIZE(std::uint8_t, std::uint16_t)
XELO_EQUALIZE(std::uint16_t, std::uint16_t)
XELO_EQUALIZE(std::uint32_t, std::uint16_t)
template void CPointOperations::Analyse<std::uint8_t, visitors::CHistogramCounter>(const TELV::CImage&,
                                                                                 visitors::CHistogramCounter&,
                                                                                 TELV::IProgress*);
template void CPointOperations::Analyse<std::uint16_t, visitors::CHistogramCounter>(const TELV::CImage&,
                                                                                  visitors::CHistogramCounter&,
                                                                                  TELV::IProgress*);
}  // namespace Xelo
