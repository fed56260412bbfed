/*
 * Decides which of a cell's 28 corner pairs join foreground corners and which may join background
 * corners, then splits a corner byte into connected objects. setupNeighborhood has to run before
 * the object queries: it resets both lists, connects the pairs of the chosen tables one by one and
 * records the pairs found in both lists. The lists hold indices into _conn, and the unit cube's
 * corners serve to test whether two pairs cross.
 */
#include "DORV/Neighborhood.h"

#include <algorithm>
#include <bit>
#include <iostream>

#include "DORV/DorvException.h"

GLUnitCube::GLUnitCube() {
    for (int i = 0; i < 8; ++i) {
        _coords[i][0] = (i & 1) ? 1.0f : 0.0f;
        _coords[i][1] = (i & 2) ? 1.0f : 0.0f;
        _coords[i][2] = (i & 4) ? 1.0f : 0.0f;
    }
    bind();
}

// The accessors are rebuilt over this object's own _coords instead of being taken over from other;
// the defaulted copies of Neighborhood rely on this.
GLUnitCube::GLUnitCube(const GLUnitCube& other) {
    std::copy(&other._coords[0][0], &other._coords[0][0] + 24, &_coords[0][0]);
    bind();
}

GLUnitCube& GLUnitCube::operator=(const GLUnitCube& other) {
    if (this != &other) {
        std::copy(&other._coords[0][0], &other._coords[0][0] + 24, &_coords[0][0]);
        bind();
    }
    return *this;
}

void GLUnitCube::bind() {
    _access.clear();
    for (int i = 0; i < 8; ++i) _access.emplace_back(_coords[i]);
}

const unsigned char Neighborhood::_edge[] = {3, 10, 12, 5, 17, 34, 136, 68, 48, 80, 160, 192};
const unsigned int Neighborhood::_edgeSize = 12;
const unsigned char Neighborhood::_fDiag[] = {6, 9, 96, 144, 132, 72, 18, 33, 130, 40, 65, 20};
const unsigned int Neighborhood::_fDiagSize = 12;
const unsigned char Neighborhood::_sDiag[] = {129, 66, 36, 24};
const unsigned int Neighborhood::_sDiagSize = 4;
const unsigned char Neighborhood::_n14iDiag[] = {129, 65, 130, 33, 132, 9, 144};
const unsigned int Neighborhood::_n14iDiagSize = 7;
const unsigned char Neighborhood::_n14iiDiag[] = {129, 20, 40, 33, 132, 9, 144};
const unsigned int Neighborhood::_n14iiDiagSize = 7;
const char* const Neighborhood::_nhNames[] = {"N6", "N8", "N12", "N14I", "N14II", "N26", "invalid"};

// Fixes the pair numbering: 0 to 11 edges, 12 to 23 face diagonals, 24 to 27 space diagonals. Both
// connection lists stay empty until setupNeighborhood runs.
Neighborhood::Neighborhood() {
    _fgConn.reserve(28);
    _bgConn.reserve(28);
    _conn.reserve(28);
    _connIdx.reserve(28);
    _conn.insert(_conn.end(), _edge, _edge + _edgeSize);
    _conn.insert(_conn.end(), _fDiag, _fDiag + _fDiagSize);
    _conn.insert(_conn.end(), _sDiag, _sDiag + _sDiagSize);
}

bool Neighborhood::setupNeighborhood(NHConfig config) {
    clear();
    struct Table {
        unsigned bit;
        const unsigned char* masks;
        unsigned size;
    };
    const Table tables[] = {{1, _edge, _edgeSize},
                            {2, _fDiag, _fDiagSize},
                            {4, _sDiag, _sDiagSize},
                            {8, _n14iDiag, _n14iDiagSize},
                            {16, _n14iiDiag, _n14iiDiagSize}};
    // Config 9 (1 + 8) connects the edges and the N14I diagonals. Selected tables must not share a
    // pair: with 24 (8 + 16) mask 129 comes up twice and connect throws.
    for (const Table& t : tables) {
        if (!(config & t.bit)) continue;
        for (unsigned k = 0; k < t.size; ++k) connect(t.masks[k]);
    }
    _config = config;
    setupConnect();
    return true;
}

const char* Neighborhood::getName() const {
    switch (_config) {
    case 1: return _nhNames[0];
    case 4: return _nhNames[1];
    case 6: return _nhNames[2];
    case 9: return _nhNames[3];
    case 17: return _nhNames[4];
    case 7: return _nhNames[5];
    default: return _nhNames[6];
    }
}

unsigned char Neighborhood::getConn(unsigned int i) const {
    if (i >= _conn.size()) throw DorvException("Neighborhood::getConn invalid Index");
    return _conn[i];
}

unsigned char Neighborhood::getFgConn(unsigned int i) const {
    if (i >= _fgConn.size()) throw DorvException("Neighborhood::getConn invalid Index");
    return _conn[_fgConn[i]];
}

unsigned char Neighborhood::getBgConn(unsigned int i) const {
    if (i >= _bgConn.size()) throw DorvException("Neighborhood::getConn invalid Index");
    return _conn[_bgConn[i]];
}

unsigned int Neighborhood::getConnIdx(unsigned int i) const {
    if (i >= _connIdx.size()) throw DorvException("Neighborhood::getConn invalid Index");
    return _connIdx[i];
}

void Neighborhood::clear() {
    _fgConn.clear();
    _bgConn.clear();
    for (unsigned i = 0; i < 28; ++i) _bgConn.push_back(i);
}

void Neighborhood::show(unsigned char config) const {
    for (int c = 7; c >= 0; --c) std::cout << ((config >> c) & 1 ? '*' : '0');
    std::cout << std::endl;
}

bool Neighborhood::connect(unsigned char pairMask) {
    if (std::popcount(static_cast<unsigned>(pairMask)) != 2)
        throw DorvException("GLConn::connect ERROR:invalid connection");
    // Eight corners form 28 pairs and _conn holds each of them, so a mask with two bits set is
    // found at some k below 28.
    const auto it = std::find(_conn.begin(), _conn.end(), pairMask);
    const unsigned k = static_cast<unsigned>(it - _conn.begin());
    if (std::find(_fgConn.begin(), _fgConn.end(), k) != _fgConn.end())
        throw DorvException("GLConn::connect ERROR:connection already defined");
    _fgConn.push_back(k);
    // Drops the background pairs that cross the new foreground pair. The pair k itself stays
    // unless another connected pair crosses it; with all face diagonals connected, 6 and 9 remove
    // each other.
    _bgConn.erase(std::remove_if(_bgConn.begin(), _bgConn.end(),
                                 [&](unsigned e) {
                                     return isCrossing(static_cast<unsigned char>(k),
                                                       static_cast<unsigned char>(e));
                                 }),
                  _bgConn.end());
    return true;
}

bool Neighborhood::isCrossing(unsigned char i, unsigned char j) const {
    if (i == j) return false;
    auto mid = [this](unsigned char pair) {
        // m & (m - 1) clears the lowest set bit, which leaves the higher corner. Mask 6 gives
        // corners 1 and 2 with midpoint (0.5, 0.5, 0), the same as mask 9 with corners 0 and 3.
        // These halves are exact in float, so the comparison needs no tolerance.
        const unsigned m = _conn[pair];
        const int lo = std::countr_zero(m);
        const int hi = std::countr_zero(m & (m - 1));
        const GLAccess3f& a = _cube.corner(lo);
        const GLAccess3f& b = _cube.corner(hi);
        return a + (b - a) * 0.5f;
    };
    return mid(i) == mid(j);
}

int Neighborhood::setupConnect() {
    _connIdx.clear();
    for (unsigned e : _bgConn)
        if (std::find(_fgConn.begin(), _fgConn.end(), e) != _fgConn.end()) _connIdx.push_back(e);
    return static_cast<int>(_connIdx.size());
}

unsigned int Neighborhood::objects(unsigned char config, const std::vector<unsigned int>& conns,
                                   std::vector<unsigned char>& out) const {
    unsigned char slot[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int n = 0;
    for (int c = 0; c < 8; ++c) {
        if (!((config >> c) & 1)) continue;
        unsigned char s = static_cast<unsigned char>(1u << c);
        for (unsigned k : conns) {
            const unsigned char m = _conn[k];
            if ((m >> c) & 1 && (m & config) == m) s |= m;
        }
        slot[n++] = s;
    }
    // One pass is enough: the slots above i are already disjoint, so absorbing one cannot create
    // an overlap with another that was passed over. With config 7 and edges only, slots 7, 3, 5
    // become 7, 7, 0 and then 7, 0, 0. Each object ends in the slot of its lowest corner, which
    // orders the output.
    for (int i = 6; i >= 0; --i)
        for (int j = 7; j > i; --j)
            if (slot[i] & slot[j]) {
                slot[i] |= slot[j];
                slot[j] = 0;
            }
    for (int i = 0; i < 8; ++i)
        if (slot[i]) out.push_back(slot[i]);
    return static_cast<unsigned int>(out.size());
}

unsigned int Neighborhood::getFgObjects(unsigned char config, std::vector<unsigned char>& objs) const {
    objs.clear();
    if (config == 0) return 0;
    return objects(config, _fgConn, objs);
}

unsigned int Neighborhood::getBgObjects(unsigned char config, std::vector<unsigned char>& objs) const {
    objs.clear();
    if (config == 255) return 0;
    // Config 126 inverts to 129. Under N6 pair 129 is still in _bgConn, which gives one object;
    // under N26 only the edges remain there, which gives two objects, 1 and 128.
    return objects(static_cast<unsigned char>(~config), _bgConn, objs);
}
