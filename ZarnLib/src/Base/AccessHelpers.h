// Internal helpers of the access adaptors of this library.
#pragma once

#include "korlib2image/Geometry/CPos.h"

namespace TELV::Impl {

// CException "not implemented (yet)." from the named function.
[[noreturn]] void ThrowNotImplemented(const char* function);

// The dimension of the image (d) and of both corners must agree; otherwise
// CException "Dimension of image to be accessed (%1), 'from' (%2) and 'to'
// (%3) are not matching.".
void CheckAdaptorDims(int d, const CPos& start, const CPos& end, const char* function);

// The number of axes among the first n on which start and end agree.
int CountEqualAxes(const CPos& start, const CPos& end, int n);

}  // namespace TELV::Impl
