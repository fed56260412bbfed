/*
 * Collects up to 26 point-and-normal entries and puts them in angular order about an axis through
 * their centre, ready to be copied into a polygon. Entries refer to the shared point table by
 * index and to their normals by slot, so reordering moves two small numbers and no vectors.
 * Changing the set with add or erase clears the counter-clockwise flag, and sortAroundCenter sets
 * it again. createPolygon copies the entries in whatever order they stand.
 */
#include "DORV/GLPolygonDesc.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

GLPolygonDesc::GLPolygonDesc(const std::vector<GLVec3f>* points, unsigned char limit)
    : _limit(limit), _points(points) {}

// The smallest normal slot that no entry uses. Entries keep their own
// normals when others are erased, so a freed slot is reused instead of the
// slot numbered by the entry count (which a live entry may still hold).
unsigned char GLPolygonDesc::freeSlot() const {
    // With slots 0, 1 and 2 in use, erasing the middle entry leaves 0 and 2; the search then
    // returns 1, whereas the count, 2, would hit a live normal.
    bool used[kMaxEntries] = {};
    for (unsigned e = 0; e < _count; ++e)
        if (_slot[e] < kMaxEntries) used[_slot[e]] = true;
    unsigned char s = 0;
    while (s < kMaxEntries && used[s]) ++s;
    return s;
}

bool GLPolygonDesc::add(unsigned char index, const GLVec3f& n) {
    if (_count >= kMaxEntries || index >= _limit) return false;
    const unsigned char s = freeSlot();
    if (s >= kMaxEntries) return false;
    _index[_count] = index;
    _slot[_count] = s;
    _normals[s] = n;
    ++_count;
    _ccw = false;
    return true;
}

// Shares the normal slot of entry k instead of taking a new one, which is why it may go two
// entries beyond the limit in add.
bool GLPolygonDesc::repeat(unsigned k) {
    if (_count >= kMaxEntries + 2 || k >= _count) return false;
    _index[_count] = _index[k];
    _slot[_count] = _slot[k];
    ++_count;
    return true;
}

void GLPolygonDesc::swap(unsigned char a, unsigned char b) {
    std::swap(_index[a], _index[b]);
    std::swap(_slot[a], _slot[b]);
}

bool GLPolygonDesc::erase(unsigned char index) {
    unsigned k = 0;
    while (k < _count && _index[k] != index) ++k;
    if (k == _count) return false;
    for (unsigned e = k + 1; e < _count; ++e) {
        _index[e - 1] = _index[e];
        _slot[e - 1] = _slot[e];
    }
    --_count;
    _ccw = false;
    return true;
}

// A repeated entry counts twice here, so the result differs once a fan has been closed.
void GLPolygonDesc::computeCenter() {
    _center = GLVec3f();
    _meanNormal = GLVec3f();
    if (_count == 0) return;
    GLVec3f c, n;
    for (unsigned e = 0; e < _count; ++e) {
        c += point(e);
        n += normal(e);
    }
    const float fc = static_cast<float>(_count);
    _center = GLVec3f(c.x / fc, c.y / fc, c.z / fc);
    _meanNormal = n.normalize();
}

void GLPolygonDesc::sortAroundCenter(unsigned char first, unsigned char second, bool close,
                                     const GLVec3f* refNormal) {
    computeCenter();
    GLVec3f r = _meanNormal;
    _centerFound = false;
    if (first != 0) swap(0, first);
    if (second != 0) swap(1, second);

    const GLVec3f cellCenter(0.5f, 0.5f, 0.5f);
    int k = -1;
    for (unsigned e = 0; e < _count; ++e) {
        if (point(e) == _center || point(e) == cellCenter) {
            k = static_cast<int>(e);
            break;
        }
    }
    if (k >= 0) {
        _centerFound = true;
        if (r == GLVec3f(0.0f, 0.0f, 0.0f)) r = normal(static_cast<unsigned>(k));
        if (k != 0) swap(0, static_cast<unsigned char>(k));
    }
    unsigned p = 0;
    if (k > 0) {
        p = 1;
        if (second != 0) {
            swap(1, 2);
            p = 2;
        }
        swap(static_cast<unsigned char>(k), 1);
    }
    if (refNormal) r = *refNormal;

    const GLVec3f C = _center;
    const float rr = r.dot(r);
    // Vector from q to its foot on the axis through C along r. With C at the origin, r = (0, 0, 1)
    // and q = (1, 0, 5), t is 5, the foot is (0, 0, 5) and the result (-1, 0, 0).
    auto offset = [&](const GLVec3f& q) {
        const float t = (q - C).dot(r) / rr;
        return (C + r * t) - q;
    };
    if (p < _count) {
        const GLVec3f op = offset(point(p));
        const float L = op.length();
        double angle[kMaxEntries + 2] = {};
        for (unsigned j = p + 1; j < _count; ++j) {
            const GLVec3f oj = offset(point(j));
            const GLVec3f sum = op + oj;
            if (sum.dot(sum) < 0.0001f) {
                angle[j] = std::numbers::pi;
                continue;
            }
            float c = op.dot(oj) / (oj.length() * L);
            // Rounding can push the cosine just past 1, where acos returns NaN.
            c = std::clamp(c, -1.0f, 1.0f);
            double a = static_cast<double>(std::acos(c));
            // acos covers only 0 to pi, so the side of the pivot on which the point lies decides
            // the rest: pi/2 on the far side becomes 3/2 pi.
            if (oj.normCross(op).dot(r) >= 0.0f) a = 2.0 * std::numbers::pi - a;
            angle[j] = a;
        }
        for (unsigned a = p + 1; a + 1 < _count; ++a)
            for (unsigned b = a + 1; b < _count; ++b)
                if (angle[a] > angle[b]) {
                    std::swap(angle[a], angle[b]);
                    swap(static_cast<unsigned char>(a), static_cast<unsigned char>(b));
                }
    }
    // Closing repeats the first rim entry: centre, A, B, C becomes centre, A, B, C, A.
    if ((_centerFound || _fan) && close && _count >= 2) {
        repeat(1);
        _closed = true;
    } else {
        _closed = false;
    }
    _ccw = true;
}

GLPolygon* GLPolygonDesc::createPolygon() const {
    GLPolygon* p = new (std::nothrow) GLPolygon(_count);
    if (!p) return nullptr;
    for (unsigned e = 0; e < _count; ++e) {
        p->vertex(e) = point(e);
        p->normal(e) = normal(e);
    }
    p->setProperties(_fan, _strip, _closed, _ccw);
    return p;
}
