// The shared walk instances declared in PointOperationInstances.h.
#include "algpak_zarnlib/Utils/PointOperationInstances.h"

ZARN_POINT_OPERATION_INSTANCES()
