// The run chain's floodings of the 2-D neighbourhoods (every mode and input type).
#include "algpak_zarnlib/Watershed/WatershedRunChainImpl.h"

namespace zarn {

// WatershedRunChain.cpp sees only the template's declaration, so the code its table points to has
// to be generated here. Each instantiation pulls in the flooding for every limit record and every
// grey sample type, which makes these lines costly to compile.
template std::uint32_t WatershedByFloodingMode<TELV::CNeighborhood2dDiffN4>(const TELV::IImage&, TELV::IImage&, const TELV::IImage*,
                                                                int, std::int32_t, std::string&, TELV::IProgress*);
template std::uint32_t WatershedByFloodingMode<TELV::CNeighborhood2dDiffN6_1>(const TELV::IImage&, TELV::IImage&, const TELV::IImage*,
                                                                int, std::int32_t, std::string&, TELV::IProgress*);
template std::uint32_t WatershedByFloodingMode<TELV::CNeighborhood2dDiffN6_2>(const TELV::IImage&, TELV::IImage&, const TELV::IImage*,
                                                                int, std::int32_t, std::string&, TELV::IProgress*);
// A further 2-D neighbourhood needs its own line here beside its entry in the table.
template std::uint32_t WatershedByFloodingMode<TELV::CNeighborhood2dDiffN8>(const TELV::IImage&, TELV::IImage&, const TELV::IImage*,
                                                                int, std::int32_t, std::string&, TELV::IProgress*);

}  // namespace zarn
