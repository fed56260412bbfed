// The run chain's floodings of the 3-D neighbourhoods (every mode and input type).
#include "algpak_zarnlib/Watershed/WatershedRunChainImpl.h"

namespace zarn {

// The 3-D half is compiled apart from the 2-D one, so the two heavy sets of instantiations can
// build in parallel. The signature has to match the declaration in WatershedRunChain.h exactly,
// otherwise the compiler finds no template to instantiate.
template std::uint32_t WatershedByFloodingMode<TELV::CNeighborhood3dDiffN6>(const TELV::IImage&, TELV::IImage&, const TELV::IImage*,
                                                                int, std::int32_t, std::string&, TELV::IProgress*);
template std::uint32_t WatershedByFloodingMode<TELV::CNeighborhood3dDiffN14_1>(const TELV::IImage&, TELV::IImage&, const TELV::IImage*,
                                                                int, std::int32_t, std::string&, TELV::IProgress*);
template std::uint32_t WatershedByFloodingMode<TELV::CNeighborhood3dDiffN14_2>(const TELV::IImage&, TELV::IImage&, const TELV::IImage*,
                                                                int, std::int32_t, std::string&, TELV::IProgress*);
// A further 3-D neighbourhood needs its own line here beside its entry in the table.
template std::uint32_t WatershedByFloodingMode<TELV::CNeighborhood3dDiffN26>(const TELV::IImage&, TELV::IImage&, const TELV::IImage*,
                                                                int, std::int32_t, std::string&, TELV::IProgress*);

}  // namespace zarn
