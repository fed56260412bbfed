// The 256 patch sets of a cube-corner adjacency: case tables for N6, N26 and
// N14I, a tessellation of the cell into six tetrahedra for every other value.
#pragma once

#include "DORV/GLObject.h"
#include "DORV/Neighborhood.h"

void GLObjectListForNeighborhood(Neighborhood::NHConfig config, GLObjectList& list);
