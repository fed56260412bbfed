/*
 * Turns a neighbourhood name and the input's dimension into one call of a flooding compiled for
 * that neighbourhood, then words the history entry from what ran. A constant table holds a 3-D and
 * a 2-D function per name, so the choice costs one short search and no flooding code is compiled
 * here. Dimension and name are settled before any pixel is touched.
 */
#include "algpak_zarnlib/Watershed/WatershedRunChain.h"

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CStringTools.h"
#include "korlib2image/Image/IImage.h"
#include "ZarnBase/NeighborhoodTables.h"

namespace zarn {

namespace {

using FloodByMode = std::uint32_t (*)(const TELV::IImage&, TELV::IImage&, const TELV::IImage*, int, std::int32_t,
                                      std::string&, TELV::IProgress*);

// One accepted name with its two floodings and the short names the history shows for them.
struct StNeighborhoodRow {
    const char* name;
    FloodByMode run3d;
    const char* short3d;
    FloodByMode run2d;
    const char* short2d;
};

// Each function named here needs an explicit instantiation in WatershedRunChain2d.cpp or
// WatershedRunChain3d.cpp, or the program does not link.
const StNeighborhoodRow c_Rows[] = {
    {"Neigh_6", &WatershedByFloodingMode<TELV::CNeighborhood3dDiffN6>, "N6",
     &WatershedByFloodingMode<TELV::CNeighborhood2dDiffN4>, "N4"},
    {"Neigh_14_1", &WatershedByFloodingMode<TELV::CNeighborhood3dDiffN14_1>, "N14_1",
     &WatershedByFloodingMode<TELV::CNeighborhood2dDiffN6_1>, "N6_1"},
    {"Neigh_14_2", &WatershedByFloodingMode<TELV::CNeighborhood3dDiffN14_2>, "N14_2",
     &WatershedByFloodingMode<TELV::CNeighborhood2dDiffN6_2>, "N6_2"},
    {"Neigh_26", &WatershedByFloodingMode<TELV::CNeighborhood3dDiffN26>, "N26",
     &WatershedByFloodingMode<TELV::CNeighborhood2dDiffN8>, "N8"},
};

}  // namespace

std::uint32_t WatershedByNeighborhood(const TELV::IImage& input, TELV::IImage& labels, const TELV::IImage* marker,
                                      const std::string& name, int mode, std::int32_t parameter, std::string& history,
                                      TELV::IProgress* progress) {
    // A limit of 0 also drops the limit from the history: mode 1 with 0 gives "watershed(N6)<9>",
    // not ",area=0".
    if (parameter == 0) mode = 0;
    const std::size_t dim = input.Size().Dim();
    if (dim != 2 && dim != 3) throw TELV::CException("WatershedPlugin", "Image Dimension not supported", nullptr);
    for (const StNeighborhoodRow& row : c_Rows) {
        if (name != row.name) continue;
        const char* shortName = dim == 3 ? row.short3d : row.short2d;
        std::string parameterText;
        // The piece goes into a local text, so a flooding that throws leaves the caller's history
        // as it was.
        const std::uint32_t n = (dim == 3 ? row.run3d : row.run2d)(input, labels, marker, mode, parameter, parameterText,
                                                                               progress);
        history = std::string("watershed(") + shortName + parameterText + (marker != nullptr ? ", fromMarkerImage" : "") +
                  ")<" + TELV::CStringTools::toString(n) + ">";
        return n;
    }
    throw TELV::CException("WatershedPlugin", "Neighborhood not supported", nullptr);
}

}  // namespace zarn
