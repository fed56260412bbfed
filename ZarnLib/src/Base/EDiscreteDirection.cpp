/*
 * Translates between the id, the name and the unit vector of a grid direction through two constant
 * tables that share one index: row dimension - 2, column id. IsValidId guards the table reads made
 * by id, and StringToVector chains the name search with the vector lookup, so a failed search ends
 * as an empty vector.
 */
#include "ZarnBase/EDiscreteDirection.h"

#include <cstring>

#include "korlib2core/Value/CValueDouble.h"

namespace TELV {

namespace {
// 1/sqrt(2) and 1/sqrt(3) rounded to the nearest double (written out: the
// quotients 1.0/std::sqrt(x) are one unit in the last place off).
constexpr double c2 = 0.7071067811865476;
constexpr double c3 = 0.5773502691896257;
}  // namespace

// The names are also the search keys of StringToId, so a changed space or digit makes a stored
// name unknown. The order must match m_aVectors.
const char* const EDiscreteDirection::s_szStrings[2][14] = {
    {"direction 00 ( 1.000, 0.000)", "direction 01 ( 0.000, 1.000)", "direction 02 ( 0.707, 0.707)",
     "direction 03 (-0.707, 0.707)", "Unknown 2D direction", "Unknown 2D direction", "Unknown 2D direction",
     "Unknown 2D direction", "Unknown 2D direction", "Unknown 2D direction", "Unknown 2D direction",
     "Unknown 2D direction", "Unknown 2D direction", "Unknown 2D direction"},
    {"direction 00 ( 1.000, 0.000, 0.000)", "direction 01 ( 0.000, 1.000, 0.000)",
     "direction 02 ( 0.000, 0.000, 1.000)", "direction 03 ( 0.707, 0.707, 0.000)",
     "direction 04 (-0.707, 0.707, 0.000)", "direction 05 ( 0.707, 0.000, 0.707)",
     "direction 06 (-0.707, 0.000, 0.707)", "direction 07 ( 0.000, 0.707, 0.707)",
     "direction 08 ( 0.000,-0.707, 0.707)", "direction 09 ( 0.577, 0.577, 0.577)",
     "direction 10 (-0.577, 0.577, 0.577)", "direction 11 ( 0.577,-0.577, 0.577)",
     "direction 12 (-0.577,-0.577, 0.577)", "Unkown 3D direction"}};

// The 2-D row initialises four of its thirteen entries; the language sets the others to zero.
const double EDiscreteDirection::m_aVectors[2][13][3] = {
    {{1, 0, 0}, {0, 1, 0}, {c2, c2, 0}, {-c2, c2, 0}},
    {{1, 0, 0},
     {0, 1, 0},
     {0, 0, 1},
     {c2, c2, 0},
     {-c2, c2, 0},
     {c2, 0, c2},
     {-c2, 0, c2},
     {0, c2, c2},
     {0, -c2, c2},
     {c3, c3, c3},
     {-c3, c3, c3},
     {c3, -c3, c3},
     {-c3, -c3, c3}}};

bool EDiscreteDirection::IsValidId(int id, int dimension) {
    if (dimension == 2) return id >= 0 && id <= 3;
    if (dimension == 3) return id >= 0 && id <= 12;
    return false;
}

// The check must precede the table access, because dimension - 2 is used as a row index. Entry
// [1][13] serves as the fallback for 2-D requests too.
const char* EDiscreteDirection::IdToString(int id, int dimension) {
    if (!IsValidId(id, dimension)) return s_szStrings[1][13];
    return s_szStrings[dimension - 2][id];
}

// The count stops the search before the filler entries, so "Unknown 2D direction" gives -1 and not
// 4.
int EDiscreteDirection::StringToId(const char* text, int dimension) {
    if (!text || !*text) return -1;
    int count;
    if (dimension == 2)
        count = 4;
    else if (dimension == 3)
        count = 13;
    else
        return -1;
    for (int id = 0; id < count; ++id)
        if (std::strncmp(s_szStrings[dimension - 2][id], text, 255) == 0) return id;
    return -1;
}

CValueVector EDiscreteDirection::IdToVector(int id, int dimension) {
    CValueVector result;
    if (!IsValidId(id, dimension)) return result;
    const double* v = m_aVectors[dimension - 2][id];
    // The dimension is also the number of components, so the stored zero z of a 2-D direction is
    // left out. Id 3 in 2-D gives (-c2, c2).
    for (int i = 0; i < dimension; ++i) result.PushBack(new CValueDouble(v[i]));
    return result;
}

CValueVector EDiscreteDirection::StringToVector(const char* text, int dimension) {
    return IdToVector(StringToId(text, dimension), dimension);
}

}  // namespace TELV

