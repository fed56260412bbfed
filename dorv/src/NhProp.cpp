/*
 * Derives data for each corner pair from the inherited pair lists and cube corners, stored in
 * arrays that share the index of _conn. setupProperties has to follow setupNeighborhood, and run
 * again after each new configuration, because the getters return only what it stored.
 */
#include "DORV/NhProp.h"

#include <algorithm>
#include <bit>

NhProp::NhProp() : _vertex(28), _normal(28), _normalRev(28), _vInfo(28, 0), _p0(28, 0), _p1(28, 0) {}

NhProp::~NhProp() = default;

bool NhProp::setupProperties() {
    for (unsigned i = 0; i < 28; ++i) {
        const unsigned char m = _conn[i];
        unsigned info = 0;
        if (std::find(_edge, _edge + _edgeSize, m) != _edge + _edgeSize) info = kEdge;
        else if (std::find(_fDiag, _fDiag + _fDiagSize, m) != _fDiag + _fDiagSize) info = kFDiag;
        else if (std::find(_sDiag, _sDiag + _sDiagSize, m) != _sDiag + _sDiagSize) info = kSDiag;
        _vInfo[i] = info;
    }
    // The loop above overwrote any earlier flags, so these bits are added to the bare kind. A pair
    // can carry both: an edge under N6 ends up as 0x301.
    for (unsigned e : _bgConn) _vInfo[e] |= kBgConn;
    for (unsigned e : _fgConn) _vInfo[e] |= kFgConn;
    for (unsigned i = 0; i < 28; ++i) {
        const unsigned m = _conn[i];
        const unsigned char p0 = static_cast<unsigned char>(std::countr_zero(m));
        const unsigned char p1 = static_cast<unsigned char>(std::countr_zero(m & (m - 1)));
        _p0[i] = p0;
        _p1[i] = p1;
        const GLAccess3f& a = _cube.corner(p0);
        const GLAccess3f& b = _cube.corner(p1);
        const GLVec3f s = a + b;
        _vertex[i] = GLVec3f(s.x * 0.5f, s.y * 0.5f, s.z * 0.5f);
        _normal[i] = b - a;
        _normalRev[i] = a - b;
        // Edges already have length 1. Diagonals do not: pair mask 6 runs from corner 1 to corner
        // 2, so its direction (-1, 1, 0) has to be scaled.
        if ((_vInfo[i] & 7) == kFDiag || (_vInfo[i] & 7) == kSDiag) {
            _normal[i].normalize();
            _normalRev[i].normalize();
        }
    }
    return true;
}

unsigned char NhProp::getP0ofConn(unsigned int i) const {
    if (i >= _p0.size()) throw "NhProp::getP0ofConn: invald index:";
    return _p0[i];
}

unsigned int NhProp::getVInfo(unsigned int i) const {
    if (i >= _conn.size()) throw "NhProp::getVInfo: invald index:";
    return _vInfo[i];
}

const GLVec3f& NhProp::getNormal(unsigned int i, bool towardP1) const {
    if (i >= _conn.size()) throw "NhProp::getNormal: invald index:";
    return towardP1 ? _normal[i] : _normalRev[i];
}
