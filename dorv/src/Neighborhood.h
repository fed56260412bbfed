// Cube-corner neighbourhoods: which corner pairs of a 2x2x2 cell connect
// foreground corners, which may connect background corners, and how a corner
// configuration splits into foreground and background objects.
//
// Corner i of the cell lies at x = bit 0, y = bit 1, z = bit 2 of i; a corner
// set is a byte with bit i for corner i.
#pragma once

#include <vector>

#include "DORV/GLPolygon.h"

// The eight corner positions of the unit cube.
class GLUnitCube {
public:
    GLUnitCube();
    GLUnitCube(const GLUnitCube& other);
    GLUnitCube& operator=(const GLUnitCube& other);

    // Accessor of corner i (0..7; not checked).
    const GLAccess3f& corner(int i) const { return _access[i]; }

private:
    void bind();

    float _coords[8][3];
    std::vector<GLAccess3f> _access;
};

class Neighborhood {
public:
    // Bit set of the pair tables switched on: 1 edges, 2 face diagonals,
    // 4 space diagonals, 8 the N14I diagonals, 16 the N14II diagonals.
    using NHConfig = unsigned int;
    enum : unsigned int { N6 = 1, N8 = 4, N12 = 6, N26 = 7, N14I = 9, N14II = 17 };

    Neighborhood();
    Neighborhood(const Neighborhood&) = default;
    Neighborhood& operator=(const Neighborhood&) = default;
    ~Neighborhood() = default;

    bool setupNeighborhood(NHConfig config);
    const char* getName() const;
    NHConfig getConfig() const { return _config; }

    unsigned char getConn(unsigned int i) const;
    unsigned char getFgConn(unsigned int i) const;
    unsigned char getBgConn(unsigned int i) const;
    unsigned int getConnIdx(unsigned int i) const;
    unsigned int getConnSize() const { return static_cast<unsigned int>(_conn.size()); }
    unsigned int getFgConnSize() const { return static_cast<unsigned int>(_fgConn.size()); }
    unsigned int getBgConnSize() const { return static_cast<unsigned int>(_bgConn.size()); }
    unsigned int getConnIdxSize() const { return static_cast<unsigned int>(_connIdx.size()); }

    unsigned int getFgObjects(unsigned char config, std::vector<unsigned char>& objects) const;
    unsigned int getBgObjects(unsigned char config, std::vector<unsigned char>& objects) const;

    void clear();
    // Writes the configuration as eight characters, corner 7 first: '*' set, '0' unset.
    void show(unsigned char config) const;

protected:
    bool connect(unsigned char pairMask);
    bool isCrossing(unsigned char i, unsigned char j) const;
    unsigned char operator[](int i) const { return _conn[i]; }

    static const unsigned char _edge[];
    static const unsigned int _edgeSize;
    static const unsigned char _fDiag[];
    static const unsigned int _fDiagSize;
    static const unsigned char _sDiag[];
    static const unsigned int _sDiagSize;

    std::vector<unsigned int> _fgConn;
    std::vector<unsigned int> _bgConn;
    std::vector<unsigned char> _conn;
    std::vector<unsigned int> _connIdx;
    GLUnitCube _cube;
    NHConfig _config = 0;

private:
    int setupConnect();
    unsigned int objects(unsigned char config, const std::vector<unsigned int>& conns,
                         std::vector<unsigned char>& out) const;

    static const unsigned char _n14iDiag[];
    static const unsigned int _n14iDiagSize;
    static const unsigned char _n14iiDiag[];
    static const unsigned int _n14iiDiagSize;
    static const char* const _nhNames[];
};
