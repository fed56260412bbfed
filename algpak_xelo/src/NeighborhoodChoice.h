// The neighbourhood parameter of the labeling, distance and watershed tools:
// "Neigh_6", "Neigh_14_1", "Neigh_14_2" and "Neigh_26" (compared exactly)
// select a 3-D or a 2-D neighbourhood class by the image's dimension.
//
//   const int index = NeighborhoodIndex(m_neighborhood);   // -1: not supported
//   WithNeighborhood(index, dim, [&](auto tag) {
//       using N = typename decltype(tag)::type;              // e.g. CNeighborhood2dDiffN8
//       ...
//   });
//   history += NeighborhoodHistoryName(index, dim);         // "N26" / "N8"
#pragma once

#include <string>

#include "Xelo/Utils/NeighborhoodTables.h"

namespace Xelo {

template <class N>
struct TNeighborhoodTag {
    using type = N;
};

// 0 to 3 for the four names, -1 for any other text.
inline int NeighborhoodIndex(const std::string& name) {
    static const char* const names[4] = {"Neigh_6", "Neigh_14_1", "Neigh_14_2", "Neigh_26"};
    for (int i = 0; i < 4; ++i)
        if (name == names[i]) return i;
    return -1;
}

// "N6", "N14_1", "N14_2", "N26" for 3-D images, "N4", "N6_1", "N6_2", "N8" otherwise.
inline const char* NeighborhoodHistoryName(int index, int dim) {
    static const char* const three[4] = {"N6", "N14_1", "N14_2", "N26"};
    static const char* const two[4] = {"N4", "N6_1", "N6_2", "N8"};
    return dim == 3 ? three[index] : two[index];
}

// Calls f(TNeighborhoodTag<N>{}) with the class of a valid index in the
// dimension Dim (2 or 3), for callers that compile the work of each
// dimension in a file of its own.
template <int Dim, class F>
void WithNeighborhoodOf(int index, F&& f) {
    static_assert(Dim == 2 || Dim == 3);
    if constexpr (Dim == 3) {
        switch (index) {
            case 0: f(TNeighborhoodTag<CNeighborhood3dDiffN6>{}); break;
            case 1: f(TNeighborhoodTag<CNeighborhood3dDiffN14_1>{}); break;
            case 2: f(TNeighborhoodTag<CNeighborhood3dDiffN14_2>{}); break;
            default: f(TNeighborhoodTag<CNeighborhood3dDiffN26>{}); break;
        }
    } else {
        switch (index) {
            case 0: f(TNeighborhoodTag<CNeighborhood2dDiffN4>{}); break;
            case 1: f(TNeighborhoodTag<CNeighborhood2dDiffN6_1>{}); break;
            case 2: f(TNeighborhoodTag<CNeighborhood2dDiffN6_2>{}); break;
            default: f(TNeighborhoodTag<CNeighborhood2dDiffN8>{}); break;
        }
    }
}

// Calls f(TNeighborhoodTag<N>{}) with the class of a valid index and a
// dimension of 2 or 3.
template <class F>
void WithNeighborhood(int index, int dim, F&& f) {
    if (dim == 3) WithNeighborhoodOf<3>(index, f);
    else WithNeighborhoodOf<2>(index, f);
}

}  // namespace Xelo
