/*
 * Compiles the dilation and erosion reconstructions for every neighbourhood and element type
 * listed in XELO_GEODESIC_INSTANCES, providing the definitions that the header's extern template
 * declarations tell including code not to instantiate itself.
 */
#include "Xelo/Algorithm/Geodesic/Reconstruction.h"

namespace Xelo {

#define XELO_RECONSTRUCTION_INSTANCE(N, T)                                                                      \
    template void CReconstructionByDilatation<N>::DoReconstruction<T>(TELV::CImage&, const TELV::CImage&,      \
                                                                      const TELV::CImage&, TELV::IProgress*);  \
    template void CReconstructionByErosion<N>::DoReconstruction<T>(TELV::CImage&, const TELV::CImage&,         \
                                                                   const TELV::CImage&, TELV::IProgress*);
XELO_GEODESIC_INSTANCES(XELO_RECONSTRUCTION_INSTANCE)

}  // namespace Xelo
