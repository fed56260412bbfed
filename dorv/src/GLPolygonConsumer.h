// The display-list consumer; declared with the aggregator interface.
#pragma once

#include "DORV/IPolygonAggregator.h"
