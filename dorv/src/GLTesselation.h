// Tessellation-based surface patches: the cell is cut into polyhedra and
// each polyhedron contributes the polygon through the midpoints of its
// edges that join a foreground corner to a background corner.
#pragma once

#include <vector>

#include "DORV/GLObject.h"

// One polyhedron: its corner numbers (0..7). Default: a tetrahedron 0,0,0,0.
class GLPolyh : public std::vector<int> {
public:
    GLPolyh() : std::vector<int>(4, 0) {}
    GLPolyh(std::initializer_list<int> corners) : std::vector<int>(corners) {}
};

class GLTesselation {
public:
    explicit GLTesselation(unsigned n = 0);
    GLTesselation(const GLTesselation&) = delete;
    GLTesselation& operator=(const GLTesselation&) = delete;
    ~GLTesselation();

    bool resize(unsigned n);
    bool setPolyh(unsigned i, const GLPolyh& p);
    GLPolyh& getPolyh(unsigned i) { return _polyh[i]; }
    const GLPolyh& getPolyh(unsigned i) const { return _polyh[i]; }
    int size() const { return _count; }
    int getNook(unsigned i, unsigned j) const { return _polyh[i][j]; }
    unsigned polyhSize(int i) const { return static_cast<unsigned>(_polyh[i].size()); }

private:
    void clear();

    int _count = 0;
    GLPolyh* _polyh = nullptr;
};

class GLConnectivity {
public:
    static const float epsilon;

    GLConnectivity() = default;
    ~GLConnectivity() = default;
    GLConnectivity(const GLConnectivity&) = default;
    GLConnectivity& operator=(const GLConnectivity&) = default;

    // Replaces the list's content by the 256 configuration objects; always true.
    bool wrapLocal(const GLTesselation& tess, GLObjectList* list, bool reduce);

private:
    friend struct GLConnectivityTestPeer;

    unsigned reducePolygons(GLObject* obj, unsigned n, bool checkNormals);
    GLPolygon* combinePolygons(GLPolygon* a, GLPolygon* b, unsigned n, bool checkNormals);
    unsigned makeTriangleFan(GLObject* obj, const GLAccess3f& dir);
};
