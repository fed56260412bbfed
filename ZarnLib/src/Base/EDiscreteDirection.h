// Discrete directions of the pixel grid: the axis, face-diagonal and
// space-diagonal directions of the 8- and 26-neighbourhoods, one of each pair
// of opposite directions; four in 2-D (ids 0-3) and thirteen in 3-D (0-12).
// A direction is given by an id and a dimension (2 or 3).
#pragma once

#include "korlib2core/Value/CValueVector.h"

namespace TELV {

struct EDiscreteDirection {
    // True for ids 0-3 with dimension 2 and 0-12 with dimension 3.
    static bool IsValidId(int id, int dimension);
    // The name, such as "direction 08 ( 0.000,-0.707, 0.707)"; for every
    // invalid pair "Unkown 3D direction".
    static const char* IdToString(int id, int dimension);
    // The id whose name (of that dimension) equals the text; -1 for null,
    // empty, no match or another dimension.
    static int StringToId(const char* text, int dimension);
    // The unit vector as doubles (x, y or x, y, z); empty for an invalid pair.
    static CValueVector IdToVector(int id, int dimension);
    // IdToVector of StringToId; empty when no id is found.
    static CValueVector StringToVector(const char* text, int dimension);

protected:
    // Row 0 2-D, row 1 3-D, by id; the entries after the last id hold
    // "Unknown 2D direction" (row 0) and "Unkown 3D direction" (row 1).
    static const char* const s_szStrings[2][14];
    // The unit vectors; the 2-D vectors have a third component 0 and the
    // 2-D entries beyond id 3 are 0.
    static const double m_aVectors[2][13][3];
};

}  // namespace TELV
