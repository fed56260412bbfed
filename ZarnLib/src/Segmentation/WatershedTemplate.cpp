// The free flooding of the watershed front end, for every neighbourhood and
// input type; the constrained modes are compiled by the watershed tool.
#include "ZarnSegmentation/WatershedImpl.h"

namespace TELV {

// Each expansion emits four explicit instantiation definitions, so the template bodies must be
// visible here. They bind to the overload taking const CNoConstraint&, not to the one with a
// mutable parameter record. The names are unqualified, so the macro has to be expanded inside
// namespace TELV.
#define ZARN_WATERSHED_TEMPLATE(N)                                                                                   \
    template std::uint32_t CWatershedTemplate<N>::DoWatershed<unsigned char>(IImage&, const IImage&, const IImage*, \
                                                                             const CNoConstraint&, IProgress*);      \
    template std::uint32_t CWatershedTemplate<N>::DoWatershed<unsigned short>(IImage&, const IImage&, const IImage*, \
                                                                              const CNoConstraint&, IProgress*);     \
    template std::uint32_t CWatershedTemplate<N>::DoWatershed<unsigned int>(IImage&, const IImage&, const IImage*,  \
                                                                            const CNoConstraint&, IProgress*);       \
    template std::uint32_t CWatershedTemplate<N>::DoWatershed<float>(IImage&, const IImage&, const IImage*,         \
                                                                     const CNoConstraint&, IProgress*);

// Eight neighbourhoods times four element types give 32 compiled functions. A caller that sees
// only the declarations can link to these combinations, so a new neighbourhood needs a line here.
// The macro already ends in a semicolon.
ZARN_WATERSHED_TEMPLATE(CNeighborhood2dDiffN4)
ZARN_WATERSHED_TEMPLATE(CNeighborhood2dDiffN6_1)
ZARN_WATERSHED_TEMPLATE(CNeighborhood2dDiffN6_2)
ZARN_WATERSHED_TEMPLATE(CNeighborhood2dDiffN8)
ZARN_WATERSHED_TEMPLATE(CNeighborhood3dDiffN6)
ZARN_WATERSHED_TEMPLATE(CNeighborhood3dDiffN14_1)
ZARN_WATERSHED_TEMPLATE(CNeighborhood3dDiffN14_2)
ZARN_WATERSHED_TEMPLATE(CNeighborhood3dDiffN26)

}  // namespace TELV
