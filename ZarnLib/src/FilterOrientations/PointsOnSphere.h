// The fixed direction sets of the filter-based orientation analysis: 18, 50
// or 98 directions (resolution 0, 1, 2) on the half circle (2-D) or the upper
// hemisphere (3-D), one of each opposite pair.
//
//   std::unique_ptr<TELV::IMatrix<double>> p(TELV::Impl::StPointsOnSphere::GetPoints(0, 3));  // 18 x 3
//
// 2-D: row i is (cos a, sin a), a = i pi / n. 3-D: rows 0, 1, 2 are the z, y
// and x axes; the other rows are unit vectors (within 1e-6) with z >= 0,
// spread nearly uniformly. The row number is what an index image stores, so
// the order is part of the result. "Unknown resolution level." for a
// resolution other than 0, 1, 2; "Unsupported dimension." for a dimension
// other than 2, 3.
#pragma once

#include "ZarnNumeric/IMatrix.h"

namespace TELV::Impl {

struct StPointsOnSphere {
    // A new n x dim matrix owned by the caller.
    static IMatrix<double>* GetPoints(int resolution, int dimension);
};

}  // namespace TELV::Impl
