/*
 * Stores, copies, orders and shades polygons whose vertices sit in one float array, six floats
 * each with the normal first. The vertex count is kept beside the array, so resizing, erasing and
 * clearing must change both together. The fan, strip and closed flags decide how normals are
 * computed. Normals follow the vertex order, so sorting has to come before computing them.
 */
#include "DORV/GLPolygon.h"

#include <algorithm>

// GLAccess3f views a GLVec3f through the address of x and reads the next two floats, so padding
// would break it.
static_assert(sizeof(GLVec3f) == 3 * sizeof(float), "GLVec3f must be three packed floats");

GLPolygon::GLPolygon(unsigned n) : std::vector<float>(6u * n, 0.0f), _count(n) {}

GLPolygon::GLPolygon(const GLPolygon& p, float scale)
    : std::vector<float>(static_cast<const std::vector<float>&>(p)),
      _count(p._count),
      _fan(p._fan),
      _strip(p._strip),
      _closed(p._closed),
      _ccw(p._ccw) {
    float* d = std::vector<float>::data();
    for (unsigned i = 0; i < _count; ++i) {
        // Floats 3 to 5 of a vertex are its position; for vertex 2 these are d[15] to d[17].
        d[6 * i + 3] *= scale;
        d[6 * i + 4] *= scale;
        d[6 * i + 5] *= scale;
    }
}

GLPolygon::GLPolygon(const GLPolygon& p, const GLCoord3f& offset)
    : std::vector<float>(static_cast<const std::vector<float>&>(p)),
      _count(p._count),
      _fan(p._fan),
      _strip(p._strip),
      _closed(p._closed),
      _ccw(p._ccw) {
    float* d = std::vector<float>::data();
    for (unsigned i = 0; i < _count; ++i) {
        d[6 * i + 3] += offset.x;
        d[6 * i + 4] += offset.y;
        d[6 * i + 5] += offset.z;
    }
}

GLPolygon& GLPolygon::operator=(const GLPolygon& p) {
    if (this != &p) {
        std::vector<float>::operator=(p);
        _count = p._count;
        _fan = p._fan;
        _strip = p._strip;
        _closed = p._closed;
        _ccw = p._ccw;
        _color = p._color;
    }
    return *this;
}

GLPolygon::~GLPolygon() = default;

bool GLPolygon::resize(unsigned n) {
    std::vector<float>::resize(6u * n, 0.0f);
    _count = n;
    return std::vector<float>::size() == 6u * n;
}

bool GLPolygon::swapV(unsigned i, unsigned j) {
    if (i >= _count || j >= _count) return false;
    float* d = std::vector<float>::data();
    // All six floats move, so each normal stays with its position.
    std::swap_ranges(d + 6 * i, d + 6 * i + 6, d + 6 * j);
    return true;
}

bool GLPolygon::eraseV(unsigned i) {
    if (i >= _count) return false;
    erase(begin() + 6 * i, begin() + 6 * i + 6);
    --_count;
    return true;
}

void GLPolygon::clear() {
    std::vector<float>::clear();
    _count = 0;
}

float GLPolygon::area() const {
    if (_count < 3) return 0.0f;
    float a = 0.0f;
    const GLAccess3f p0 = vertex(0);
    // Sums the triangles (0, i, i + 1): a unit square gives two of 0.5, so 1. With the vertices in
    // order, this suits flat convex outlines.
    for (unsigned i = 1; i + 1 < _count; ++i) {
        const GLVec3f c = (vertex(i + 1) - p0).cross(vertex(i) - p0);
        a += 0.5f * c.length();
    }
    return a;
}

void GLPolygon::setNormals(const GLVec3f& n) {
    for (unsigned i = 0; i < _count; ++i) normal(i) = n;
}

namespace {
// unit((a - c) x (b - c)): the normal of the corner at c between a and b.
inline GLVec3f cornerNormal(const GLVec3f& c, const GLVec3f& a, const GLVec3f& b) {
    return (a - c).normCross(b - c);
}
}  // namespace

bool GLPolygon::setNormals() {
    const unsigned n = _count;
    if (n < 3) return false;
    auto P = [this](unsigned i) { return vertex(i).vec(); };
    if (n == 3) {
        const GLVec3f nn = cornerNormal(P(0), P(1), P(2));
        normal(0) = nn;
        normal(1) = nn;
        normal(2) = nn;
        return true;
    }
    if (_strip) {
        normal(0) = cornerNormal(P(0), P(1), P(2));
        normal(1) = cornerNormal(P(1), P(2), P(0));
        for (unsigned j = 2; j + 2 <= n; ++j) {
            const GLVec3f a = P(j - 2) - P(j);
            const GLVec3f plain = a.cross(P(j - 1) - P(j));
            const GLVec3f unitTerm = a.normCross(P(j + 1) - P(j));
            normal(j) = (plain + unitTerm).normalize();
        }
        normal(n - 1) = cornerNormal(P(n - 1), P(n - 3), P(n - 2));
        return true;
    }
    if (_fan) {
        for (unsigned j = 2; j <= n - 2; ++j) {
            // Rim vertex j belongs to triangles (0, j - 1, j) and (0, j, j + 1); adding their unit
            // normals weights both equally, whatever their size.
            const GLVec3f s = cornerNormal(P(j), P(0), P(j - 1)) + cornerNormal(P(j), P(j + 1), P(0));
            normal(j) = GLVec3f(s).normalize();
        }
        if (!_closed) {
            normal(1) = cornerNormal(P(1), P(2), P(0));
            normal(n - 1) = cornerNormal(P(n - 1), P(0), P(n - 2));
        } else {
            // In a closed fan the last vertex repeats vertex 1, so both get one normal, averaged
            // over the first and the last triangle; the seam then shades without a visible edge.
            GLVec3f s = cornerNormal(P(1), P(2), P(0)) + cornerNormal(P(1), P(0), P(n - 2));
            s.normalize();
            normal(1) = s;
            normal(n - 1) = s;
            const GLVec3f t = cornerNormal(P(n - 2), P(1), P(0)) + cornerNormal(P(n - 2), P(0), P(n - 3));
            normal(n - 2) = GLVec3f(t).normalize();
        }
        GLVec3f sum;
        // The centre comes last because it averages the finished rim normals. Stopping at n - 2
        // keeps the repeated vertex of a closed fan from counting twice.
        for (unsigned j = 1; j <= n - 2; ++j) sum += normal(j).vec();
        normal(0) = sum.normalize();
        return true;
    }
    // A plain polygon takes each normal from the two edges at that vertex, with the neighbours of
    // the first and last vertex wrapping round.
    for (unsigned j = 1; j <= n - 2; ++j) normal(j) = cornerNormal(P(j), P(j + 1), P(j - 1));
    normal(0) = cornerNormal(P(0), P(1), P(n - 1));
    normal(n - 1) = cornerNormal(P(n - 1), P(0), P(n - 2));
    return true;
}

GLVec3f GLPolygon::sortCCW(const GLAccess3f& ref) {
    const unsigned n = _count;
    if (n == 3) {
        const GLAccess3f p0 = vertex(0);
        const GLVec3f c = (vertex(1) - p0).cross(vertex(2) - p0);
        if (ref.dot(c) < 0.0f) swapV(1, 2);
        _ccw = true;
        return c;
    }
    if (_closed || n < 3) {
        _ccw = true;
        return GLVec3f().normalize();
    }
    GLVec3f s;
    // Vertex 0 stays put as the pivot. With ref along +z, the square (0,0), (0,1), (1,1), (1,0)
    // ends as (0,0), (1,0), (1,1), (0,1).
    for (unsigned i = 1; i + 2 <= n; ++i) {
        float d = vertex(i).sqrDist(vertex(i + 1));
        for (unsigned j = i + 1; j < n; ++j) {
            const float dj = vertex(i).sqrDist(vertex(j));
            // The comparison includes equality so that j = i + 1, whose distance is the starting
            // d, is tested too.
            if (dj <= d) {
                const GLAccess3f p0 = vertex(0);
                const GLVec3f c = (vertex(i) - p0).cross(vertex(j) - p0);
                // A negative product means that j comes before i in the turn about vertex 0 as
                // seen from ref, so j moves into place i.
                if (ref.dot(c) >= 0.0f) {
                    s += c;
                } else {
                    swapV(i, j);
                    d = dj;
                }
            }
        }
    }
    _ccw = true;
    return s.normalize();
}
