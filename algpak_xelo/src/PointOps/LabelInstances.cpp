// The compiled instances of the label, morphology, imposition, toggle-mapping
// and watershed-removal point rules.
#include "algpak_xelo/PointOps/LabelOperators.h"
#include "Xelo/Utils/PointOperationsImpl.h"

// The visitor type comes last and variadic because its own commas split it:
// CTransformCopy<std::uint32_t, float> arrives as two arguments, which __VA_ARGS__ joins again.
#define XELO_DEFINE_TRANSFORM(TT, TS, ...) \
    template void ::Xelo::CPointOperations::Transform<TT, TS, __VA_ARGS__>(TELV::CImage&, const TELV::CImage&, \
                                                                          __VA_ARGS__&, TELV::IProgress*);
#define XELO_DEFINE_COMBINE(TT, TA, TB, ...)                                                          \
    template void ::Xelo::CPointOperations::Combine<TT, TA, TB, __VA_ARGS__>(                           \
        TELV::CImage&, const TELV::CImage&, const TELV::CImage&, __VA_ARGS__&, TELV::IProgress*);

// The header expands these same lists for its extern macros, so a row added there is also
// instantiated here.
XELO_LABEL_TRANSFORM_INSTANCES(XELO_DEFINE_TRANSFORM)
XELO_LABEL_COMBINE_INSTANCES(XELO_DEFINE_COMBINE)
