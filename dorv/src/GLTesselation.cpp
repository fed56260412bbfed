/*
 * Builds a table of 256 surface pieces, one for each foreground/background pattern of a cell's
 * eight corners. GLTesselation holds the polyhedra that cut the cell; wrapLocal goes through them
 * for each mixed pattern and makes polygons from the midpoints between unlike corners. If
 * reduction is requested, triangles sharing an edge are merged into quads, and polygons meeting at
 * the cell centre are joined into one closed fan. Vertices are compared exactly, which works
 * because the midpoint coordinates are 0, 0.5 or 1, all exact in float.
 */
#include "DORV/GLTesselation.h"

#include <iostream>
#include <new>

const float GLConnectivity::epsilon = 1e-16f;

GLTesselation::GLTesselation(unsigned n) { resize(n); }

GLTesselation::~GLTesselation() { clear(); }

void GLTesselation::clear() {
    delete[] _polyh;
    _polyh = nullptr;
    _count = 0;
}

bool GLTesselation::resize(unsigned n) {
    // The old polyhedra go first, so a zero count or a failed allocation leaves the set empty, not
    // unchanged.
    clear();
    if (n == 0) return false;
    _polyh = new (std::nothrow) GLPolyh[n];
    if (!_polyh) {
        std::cerr << "GLTesselations alloc error" << std::endl;
        return false;
    }
    _count = static_cast<int>(n);
    return true;
}

bool GLTesselation::setPolyh(unsigned i, const GLPolyh& p) {
    if (static_cast<int>(i) >= _count || _count <= 0) return false;
    _polyh[i] = p;
    return true;
}

bool GLConnectivity::wrapLocal(const GLTesselation& tess, GLObjectList* list, bool reduce) {
    float cube[8][3];
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of a corner number are its x, y and z: corner 5 is (1, 0, 1).
        cube[i][0] = (i & 1) ? 1.0f : 0.0f;
        cube[i][1] = (i & 2) ? 1.0f : 0.0f;
        cube[i][2] = (i & 4) ? 1.0f : 0.0f;
    }
    list->clear();
    list->reserve(256);
    // Patterns 0 and 255 have no boundary, yet they get empty objects so that a pattern's number
    // is also its list index.
    list->push_back(new GLObject);
    std::vector<GLVec3f> scratch(8);
    for (unsigned c = 1; c < 255; ++c) {
        GLObject* obj = new GLObject;
        for (int k = 0; k < tess.size(); ++k) {
            const GLPolyh& ph = tess.getPolyh(static_cast<unsigned>(k));
            unsigned m = 0;
            GLVec3f dir;
            for (std::size_t a = 0; a < ph.size(); ++a) {
                for (std::size_t b = 0; b < ph.size(); ++b) {
                    if (a == b) continue;
                    const int ca = ph[a], cb = ph[b];
                    // Testing ordered pairs takes each mixed edge once, from foreground to
                    // background. For c = 1 and corners 0, 1, 2, 4 this yields (0.5, 0, 0), (0,
                    // 0.5, 0) and (0, 0, 0.5), with dir = (1, 1, 1) pointing out of the
                    // foreground.
                    if (((c >> ca) & 1) && !((c >> cb) & 1)) {
                        if (m == scratch.size()) scratch.resize(2 * m);
                        scratch[m] = GLVec3f((cube[ca][0] + cube[cb][0]) * 0.5f, (cube[ca][1] + cube[cb][1]) * 0.5f,
                                             (cube[ca][2] + cube[cb][2]) * 0.5f);
                        dir += GLVec3f(cube[cb][0] - cube[ca][0], cube[cb][1] - cube[ca][1],
                                       cube[cb][2] - cube[ca][2]);
                        ++m;
                    }
                }
            }
            // A tetrahedron with distinct corners gives 0, 3 or 4 points; one left at its default,
            // with corner 0 four times, gives none.
            if (m < 3) continue;
            GLPolygon* p = new GLPolygon(m);
            for (unsigned v = 0; v < m; ++v) p->vertex(v) = scratch[v];
            dir.normalize();
            p->sortCCW(GLAccess3f(dir));
            p->setNormals();
            p->color() = GLVec3f(1.0f, 0.0f, 0.0f);
            obj->push_back(p);
        }
        if (reduce && obj->size() > 1) {
            // Triangles with equal normals are paired first, then the fan is tried, then leftover
            // triangles are paired at any angle. A successful fan leaves a single polygon, so the
            // last pass changes nothing.
            reducePolygons(obj, 3, true);
            GLVec3f none;
            makeTriangleFan(obj, GLAccess3f(none));
            reducePolygons(obj, 3, false);
        }
        list->push_back(obj);
    }
    list->push_back(new GLObject);
    return true;
}

unsigned GLConnectivity::reducePolygons(GLObject* obj, unsigned n, bool checkNormals) {
    if (obj->empty()) return 0;
    unsigned merges = 0;
    for (;;) {
        const std::size_t before = obj->size();
        if (before > 1) {
            for (std::size_t i = 0; i + 1 < obj->size(); ++i) {
                GLPolygon* A = (*obj)[i];
                for (std::size_t j = i + 1; j < obj->size(); ++j) {
                    GLPolygon* B = (*obj)[j];
                    GLPolygon* C = combinePolygons(A, B, n, checkNormals);
                    if (!C) continue;
                    obj->replace(A, C);
                    obj->erase(B);
                    ++merges;
                    // Later candidates must be tested against the replacement, as the old A has
                    // left the object. With n = 3 the new quad has four vertices and merges no
                    // further.
                    A = C;
                }
            }
        }
        if (obj->size() == before) break;
    }
    return merges;
}

GLPolygon* GLConnectivity::combinePolygons(GLPolygon* a, GLPolygon* b, unsigned n, bool checkNormals) {
    if (a->isFan() || b->isFan()) return nullptr;
    if (a->size() != n || b->size() != n) return nullptr;
    if (checkNormals && !(a->normal(0).dot(b->normal(0)) == 1.0f)) return nullptr;
    unsigned shared = 0;
    std::vector<bool> aShared(a->size(), false), bShared(b->size(), false);
    for (unsigned i = 0; i < a->size(); ++i)
        for (unsigned j = 0; j < b->size(); ++j)
            if (a->vertex(i) == b->vertex(j)) {
                ++shared;
                aShared[i] = true;
                bShared[j] = true;
            }
    // Two common vertices are taken as one common edge. Two triangles then give 3 + 3 - 2 = 4
    // vertices.
    if (shared != 2) return nullptr;
    GLPolygon* c = new (std::nothrow) GLPolygon(a->size() + b->size() - 2);
    if (!c) return nullptr;
    unsigned firstShared = 0;
    while (!aShared[firstShared]) ++firstShared;
    unsigned v = 0;
    c->vertex(v++) = a->vertex(firstShared);
    for (unsigned i = 0; i < a->size(); ++i)
        if (i != firstShared) c->vertex(v++) = a->vertex(i);
    for (unsigned j = 0; j < b->size(); ++j)
        if (!bShared[j]) c->vertex(v++) = b->vertex(j);
    const GLVec3f ref = a->normal(0).vec();
    // The vertices were gathered without regard to outline order; sorting about a's normal
    // restores it.
    c->sortCCW(GLAccess3f(ref));
    c->setNormals();
    c->color() = GLVec3f(0.0f, 1.0f, 0.0f);
    return c;
}

unsigned GLConnectivity::makeTriangleFan(GLObject* obj, const GLAccess3f&) {
    if (obj->size() < 3) return 0;
    const GLVec3f centre(0.5f, 0.5f, 0.5f);
    unsigned T = 0, centres = 0, S = 2;
    for (const GLPolygon* p : *obj) {
        if (p->isFan()) return 0;
    }
    for (const GLPolygon* p : *obj) {
        T += p->size();
        for (unsigned k = 0; k < p->size(); ++k)
            if (p->vertex(k) == centre) ++centres;
        // The initial 2 in S stands for the centre and the closing vertex; a triangle adds one rim
        // vertex, a quad two. Four triangles give S = 6 and T = 12, so the fan saves 6 vertices.
        S += p->size() < 4 ? 1u : 2u;
    }
    if (centres != obj->size()) return 0;
    GLPolygon* F = new (std::nothrow) GLPolygon(S);
    if (!F) return 0;
    std::vector<GLVec3f> succ(S);
    unsigned v = 1;
    bool first = true;
    for (const GLPolygon* p : *obj) {
        const unsigned s = p->size();
        for (unsigned k = 0; k < s; ++k) {
            if (p->vertex(k) != centre) continue;
            if (first) {
                F->vertex(0) = centre;
                first = false;
            }
            if (v < S) {
                F->normal(v) = p->normal(k);
                F->vertex(v) = p->vertex((k + 1) % s);
                // succ holds the vertex that has to follow v on the rim: triangle (centre, P, Q)
                // stores P with successor Q.
                succ[v] = p->vertex((k + 2) % s).vec();
                ++v;
            }
            if (s == 4 && v < S) {
                F->normal(v) = p->normal(k);
                F->vertex(v) = p->vertex((k + 2) % s);
                succ[v] = p->vertex((k + 3) % s).vec();
                ++v;
            }
        }
    }
    // Closing: the last vertex repeats vertex 1.
    F->normal(S - 1) = F->normal(1);
    F->vertex(S - 1) = F->vertex(1);
    succ[S - 1] = succ[1];
    F->setFan(true);
    F->setClosed(true);
    auto swapAll = [&](unsigned x, unsigned y) {
        F->swapV(x, y);
        std::swap(succ[x], succ[y]);
    };
    // Chains the rim by successor: with P, R, Q stored and Q following P, entries 2 and 3 are
    // swapped. Entry 1 never moves, so the closing copy of it stays valid.
    for (unsigned i = 0; i + 4 <= S; ++i) {
        const GLVec3f target = succ[i + 1];
        if (F->vertex(i + 2) == target) continue;
        unsigned found = 0;
        for (unsigned j = i + 3; j <= S - 2; ++j)
            if (F->vertex(j) == target) {
                found = j;
                break;
            }
        if (found) {
            swapAll(i + 2, found);
        } else if (i + 2 == S - 2) {
            std::cerr << "ERROR (triangle fan sort)";
        } else {
            swapAll(i + 2, S - 2);
        }
    }
    F->setNormals();
    obj->clear();
    obj->push_back(F);
    return T - S;
}
