// The Transform instances of the operators with a constant, the casts and
// the other one-image conversions.
#include "Xelo/Utils/PointOperationOperators.h"
#include "Xelo/Utils/PointOperationTransformers.h"
#include "Xelo/Utils/PointOperationsImpl.h"

XELO_TRANSFORM_OPERATOR_INSTANCES(XELO_INSTANTIATE_TRANSFORM)
XELO_TRANSFORM_CAST_INSTANCES(XELO_INSTANTIATE_TRANSFORM)
XELO_TRANSFORM_OTHER_INSTANCES(XELO_INSTANTIATE_TRANSFORM)
