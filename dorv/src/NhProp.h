// Geometry of the 28 corner pairs of a cell: kind, connection bits, corners,
// midpoint and unit directions.
#pragma once

#include <vector>

#include "DORV/GLPolygon.h"
#include "DORV/Neighborhood.h"

class NhProp : public Neighborhood {
public:
    // Pair information word.
    enum : unsigned int {
        kEdge = 1, kFDiag = 2, kSDiag = 4, kFgConn = 0x100, kBgConn = 0x200
    };

    NhProp();
    NhProp(const NhProp&) = default;
    NhProp& operator=(const NhProp&) = default;
    virtual ~NhProp();

    bool setupProperties();
    // These three throw a C string when i is out of range.
    unsigned char getP0ofConn(unsigned int i) const;
    unsigned int getVInfo(unsigned int i) const;
    // The unit direction of pair i towards its higher corner (towardP1) or its lower one.
    const GLVec3f& getNormal(unsigned int i, bool towardP1) const;

protected:
    std::vector<GLVec3f> _vertex;
    std::vector<GLVec3f> _normal;
    std::vector<GLVec3f> _normalRev;
    std::vector<unsigned int> _vInfo;
    std::vector<unsigned char> _p0;
    std::vector<unsigned char> _p1;
};
