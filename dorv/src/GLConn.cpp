/*
 * Builds, for the 256 foreground sets of a cube's eight corners, the polygons that separate
 * foreground from background. wrapLocal prepares the tables through setupConn, splits each set
 * into foreground and background objects and lets getPolygonDesc collect the vertices between a
 * pair of them. sortCCW then looks both objects up in the case table and picks a handler, which
 * orders the vertices and emits one or two polygons. The tables of corner pairs (masks, kind bits,
 * normals) are shared by all these steps and must be set up first.
 */
#include "DORV/GLConn.h"

#include <bit>
#include <cmath>
#include <iostream>

#include "DORV/DorvException.h"

// Tolerance for deciding on which side of a cutting plane a vertex normal lies. handleC27 and
// handleC25 use it when they split a patch in two.
const float GLConn::_epsilon = 0.000001f;
// The five tables hold corner sets as bytes, bit c standing for corner c. setupConn enters them,
// together with their complements, into the case table.
const unsigned char GLConn::_case7[] = {7,   11,  13,  14,  112, 208, 176, 224, 168, 138, 162, 42,
                                        84,  81,  21,  69,  196, 76,  200, 140, 49,  19,  35,  50};
const unsigned char GLConn::_case25[] = {25, 145, 152, 137, 100, 38,  98,  70,  52,  56,  28,  44,
                                         67, 131, 194, 193, 26,  74,  82,  88,  37,  133, 164, 161};
const unsigned char GLConn::_case27[] = {27, 228, 29, 226, 39, 216, 46,  209, 53,  202, 58,  197,
                                         71, 184, 78, 177, 83, 172, 92,  163, 114, 141, 116, 139};
const unsigned char GLConn::_case41[] = {41, 73, 97};
const unsigned char GLConn::_case75[] = {75, 89, 99, 57, 45, 101, 107, 109, 121};

namespace {
// True if all corners of mask belong to set. An empty mask is inside any set.
inline bool inside(unsigned mask, unsigned set) { return (mask & set) == mask; }
inline unsigned lowestCorner(unsigned set) { return set ? static_cast<unsigned>(std::countr_zero(set)) : 0u; }
inline unsigned secondCorner(unsigned set) {
    // Clears the lowest set bit: for 10 (corners 1 and 3) it leaves 8, so the second corner is 3.
    // With fewer than two corners the result is 0, which is also a valid corner number, so callers
    // must pass sets of at least two.
    const unsigned rest = set & (set - 1);
    return rest ? static_cast<unsigned>(std::countr_zero(rest)) : 0u;
}
}  // namespace

GLConn::GLConn(NHConfig config) : _caseLut(256, 0) {
    _fgObjects.reserve(4);
    _bgObjects.reserve(4);
    // The result is dropped here, so after a failed set-up the object still exists, with a case
    // table of zeros.
    setupConn(config);
}

GLConn::~GLConn() = default;

bool GLConn::setupConn(NHConfig config) {
    try {
        if (!setupNeighborhood(config)) return false;
        if (!setupProperties()) return false;
    } catch (const DorvException& e) {
        std::cerr << "cought exception:" << '"' << e.message() << '"' << std::endl;
        // The neighbourhood is incomplete: report the failure.
        return false;
    }
    // Reached after a successful set-up, since the loop over the 28 pairs below reads the masks
    // and kinds it filled in.
    std::fill(_caseLut.begin(), _caseLut.end(), 0u);
    // Enters a set and its complement, the latter marked with 0x800. A later entry overwrites an
    // earlier one, which matters for _case27, where complements are both listed: 27 comes first,
    // then 228, so 228 ends as 64 and 27 as 64 | 0x800. Whichever of the two is foreground, the
    // handler then works on 228.
    auto put = [this](unsigned s, unsigned v) {
        _caseLut[s] = v;
        _caseLut[255 - s] = v | 0x800;
    };
    for (unsigned c = 0; c < 8; ++c) put(1u << c, 8);
    for (unsigned char s : _case7) put(s, 16);
    for (unsigned char s : _case25) put(s, 32);
    for (unsigned char s : _case27) put(s, 64);
    for (unsigned char s : _case41) put(s, 128);
    for (unsigned char s : _case75) put(s, 128);
    // Pairs of corners get their kind as the case: 1 for an edge, 2 for a face diagonal, 4 for a
    // space diagonal.
    for (unsigned i = 0; i < 28; ++i) put(getConn(i), getVInfo(i) & 7);
    return true;
}

// A vertex arises on a corner pair that has one end in fg and the other in bg. The result is the
// union of the info bits of the vertices taken, so a handler can tell from bits 2 and 4 whether
// face or space diagonals are among them.
unsigned int GLConn::getPolygonDesc(GLPolygonDesc& desc, unsigned char fg, unsigned char bg) const {
    desc.count() = 0;
    unsigned info = 0;
    const unsigned both = static_cast<unsigned>(fg | bg);
    for (unsigned i = 0; i < 28; ++i) {
        const unsigned vi = _vInfo[i];
        if ((vi & 0x300) != 0x300) continue;
        const unsigned m = _conn[i];
        if (!inside(m, both)) continue;
        const bool p0InF = (fg >> _p0[i]) & 1;
        const bool p1InF = (fg >> _p1[i]) & 1;
        if (p0InF == p1InF) continue;  // both corners on one side
        // Which end is p0 is fixed by the table, not by the objects. Choosing the normal or its
        // reverse gives all vertices the same sense relative to the foreground.
        desc.add(static_cast<unsigned char>(i), p0InF ? _normal[i] : _normalRev[i]);
        info |= vi;
    }
    return info;
}

void GLConn::wrapLocal(NHConfig config, GLObjectList* list, bool setNormals) {
    setupConn(config);
    if (!setupProperties() || !list) return;
    list->clear();
    list->reserve(256);
    GLPolygonDesc desc(&_vertex, 28);
    // The position in the list is the corner set itself. Set 255 has no background and gets the
    // empty object after the loop, which completes 256 entries for lookup by byte.
    for (unsigned c = 0; c < 255; ++c) {
        const unsigned char cc = static_cast<unsigned char>(c);
        getFgObjects(cc, _fgObjects);
        getBgObjects(cc, _bgObjects);
        GLObject* obj = new GLObject;
        list->push_back(obj);
        for (unsigned char f : _fgObjects) {
            for (unsigned char b : _bgObjects) {
                // The descriptor is reused for all pairs of objects; getPolygonDesc sets its count
                // back to 0.
                const unsigned info = getPolygonDesc(desc, f, b);
                if (desc.count() > 0)
                    sortCCW(obj, desc, info, f, b);
                else
                    std::cerr << "conf:" << c << " no polygon created!" << std::endl;
            }
        }
        if (setNormals)
            for (GLPolygon* p : *obj) p->setNormals();
    }
    list->push_back(new GLObject);
}

bool GLConn::sortCCW(GLObject* obj, GLPolygonDesc& desc, unsigned int info, unsigned char fg,
                     unsigned char bg) {
    const unsigned la = _caseLut[fg];
    const unsigned lb = _caseLut[bg];
    unsigned entry;
    bool inverted = false;
    // The sum is 255 just when bg is the complement of fg. Then a marked entry describes the
    // background, and inverted tells the handlers to take bg as the case object. With fg 254 and
    // bg 1 the entry is 8 | 0x800 and handlePixel runs inverted. If corners belong to neither
    // object, the complement says nothing about bg, so its own entry is used.
    if ((la & 0x800) && fg + bg == 255) {
        entry = la;
        inverted = true;
    } else if (la & 0x800) {
        entry = lb;
    } else {
        entry = la;
    }
    // A foreground without a case may still face a background that has one. If both are 0, as for
    // 15 against 240, handleDefault takes over.
    if (entry == 0) entry = lb;
    desc.setFan(true);
    desc.setStrip(false);
    const bool sd = (info & 4) != 0;
    Handler h;
    switch (entry & 0xff) {
    case 1: h = &GLConn::handleCEdge; break;
    // Space diagonals among the vertices change the choice: a face-diagonal pair is then treated
    // like an edge, and case 128 needs them for handleC41.
    case 2: h = (info & 4) ? &GLConn::handleCEdge : &GLConn::handleCFDiag; break;
    case 4: h = &GLConn::handleCSDiag; break;
    case 8: h = &GLConn::handlePixel; break;
    case 16: h = &GLConn::handleC7; break;
    case 32: h = &GLConn::handleC25; break;
    case 64: h = &GLConn::handleC27; break;
    case 128: h = (info & 4) ? &GLConn::handleC41 : &GLConn::handleDefault; break;
    default: h = &GLConn::handleDefault; break;
    }
    return (this->*h)(obj, desc, info, fg, bg, inverted, sd);
}

// On success the object's list receives the pointer. If no polygon could be made, the object stays
// unchanged and the caller gets false.
bool GLConn::emit(GLObject* obj, const GLPolygonDesc& desc) const {
    GLPolygon* p = desc.createPolygon();
    if (!p) return false;
    obj->push_back(p);
    return true;
}

// Returns a position in desc, not a pair number. Where -1 may not reach the sort, callers clamp it
// to 0.
int GLConn::firstEntryOfKind(const GLPolygonDesc& desc, unsigned kind) const {
    for (unsigned k = 0; k < desc.count(); ++k)
        if ((_vInfo[desc.index(k)] & 7) == kind) return static_cast<int>(k);
    return -1;
}

bool GLConn::handleDefault(GLObject* obj, GLPolygonDesc& desc, unsigned, unsigned char, unsigned char, bool,
                           bool sd) {
    desc.sortAroundCenter(0, 0, sd, nullptr);
    return emit(obj, desc);
}

bool GLConn::handlePixel(GLObject* obj, GLPolygonDesc& desc, unsigned info, unsigned char, unsigned char,
                         bool, bool sd) {
    int first = 0;
    // The fan starts at a face-diagonal vertex if there is one. The start matters because it
    // decides which triangles the fan cuts the polygon into.
    if (info & 2) first = std::max(0, firstEntryOfKind(desc, kFDiag));
    desc.sortAroundCenter(static_cast<unsigned char>(first), 0, sd, nullptr);
    return emit(obj, desc);
}

bool GLConn::handleCEdge(GLObject* obj, GLPolygonDesc& desc, unsigned info, unsigned char, unsigned char,
                         bool, bool sd) {
    int first = 0;
    // As in handlePixel, but once space diagonals take part the fan starts at entry 0.
    if ((info & 2) && !(info & 4)) first = std::max(0, firstEntryOfKind(desc, kFDiag));
    desc.setFan(true);
    desc.setStrip(false);
    desc.sortAroundCenter(static_cast<unsigned char>(first), 0, sd, nullptr);
    return emit(obj, desc);
}

bool GLConn::handleCFDiag(GLObject* obj, GLPolygonDesc& desc, unsigned, unsigned char fg, unsigned char bg,
                          bool inverted, bool sd) {
    // The fan starts at a point whose direction is perpendicular to the
    // face diagonal of the case object. For an inverted entry that object is
    // the background pair; the six foreground corners would give a start on
    // the diagonal's face, and the fans of the two cells sharing that face
    // would both lay a triangle into it.
    const unsigned o = inverted ? bg : fg;
    const GLVec3f d = cornerPos(lowestCorner(o)) - cornerPos(secondCorner(o));
    unsigned first = 0;
    for (unsigned k = 0; k < desc.count(); ++k)
        if (std::fabs(d.dot(desc.normal(k))) < 1e-4f) {
            first = k;
            break;
        }
    desc.sortAroundCenter(static_cast<unsigned char>(first), 0, sd, nullptr);
    return emit(obj, desc);
}

bool GLConn::handleC41(GLObject* obj, GLPolygonDesc& desc, unsigned, unsigned char, unsigned char, bool,
                       bool) {
    // The first space-diagonal vertex serves both as the start and as the reference direction for
    // the sort. Its normal is copied, because sorting rearranges the entries.
    const int first = desc.count() ? firstEntryOfKind(desc, kSDiag) : -1;
    if (first < 0) {
        std::cerr << "no vertex found" << std::endl;
        return false;
    }
    const GLVec3f ref = desc.normal(static_cast<unsigned>(first));
    desc.sortAroundCenter(static_cast<unsigned char>(first), 0, true, &ref);
    return emit(obj, desc);
}

bool GLConn::handleC7(GLObject* obj, GLPolygonDesc& desc, unsigned info, unsigned char fg, unsigned char bg,
                      bool inverted, bool sd) {
    // With space diagonals the start is entry 0; the search for a shared corner below serves the
    // other neighbourhoods.
    if (firstEntryOfKind(desc, kSDiag) >= 0) {
        desc.sortAroundCenter(0, 0, true, nullptr);
        return emit(obj, desc);
    }
    const unsigned o = inverted ? bg : fg;
    // The edges wanted must carry the flag of the side that the case object is on: 0x100 for
    // foreground, 0x200 for background.
    const unsigned want = inverted ? 0x201u : 0x101u;
    unsigned last = 0, prev = 0;
    for (unsigned i = 0; i < 28; ++i) {
        if (!inside(_conn[i], o)) continue;
        const unsigned vi = _vInfo[i];
        if ((vi & 7) == kEdge && (vi & want) == want) {
            prev = last;
            last = _conn[i];
        }
    }
    // The corner shared by the last two edges found. Edge masks 3 and 5 give 1, which is corner 0.
    // With fewer than two edges prev is 0, nothing is shared and the fan starts at entry 0.
    const unsigned common = last & prev;
    // Face-diagonal vertices are preferred as the start if any exist, otherwise an edge vertex at
    // the shared corner is taken.
    const unsigned t = (info & 2) ? 2u : 1u;
    unsigned first = 0;  // no qualifying entry: start at the first one
    for (unsigned k = 0; k < desc.count(); ++k) {
        const unsigned i = desc.index(k);
        if (common && (_conn[i] & common) && (_vInfo[i] & t)) {
            first = k;
            break;
        }
    }
    desc.sortAroundCenter(static_cast<unsigned char>(first), 0, sd, nullptr);
    return emit(obj, desc);
}

bool GLConn::handleCSDiag(GLObject* obj, GLPolygonDesc& desc, unsigned, unsigned char fg, unsigned char bg,
                          bool inverted, bool) {
    const unsigned o = inverted ? bg : fg;
    const unsigned c0 = lowestCorner(o), c1 = secondCorner(o);
    // Six vertices form a closed band around the diagonal. Repeating the first two at the end
    // closes the strip: 8 entries make 6 triangles. Their normals are copied before desc grows.
    if (desc.count() == 6) {
        const GLVec3f d = inverted ? cornerPos(c1) - cornerPos(c0) : cornerPos(c0) - cornerPos(c1);
        desc.sortAroundCenter(0, 0, false, &d);
        const GLVec3f n0 = desc.normal(0), n1 = desc.normal(1);
        desc.add(desc.index(0), n0);
        desc.add(desc.index(1), n1);
        desc.setStrip(true);
        desc.setFan(false);
        desc.setCCW(true);
        return emit(obj, desc);
    }
    const GLVec3f d = cornerPos(c1) - cornerPos(c0);
    desc.setStrip(true);
    desc.setFan(false);
    desc.sortAroundCenter(0, 0, false, &d);
    const GLVec3f e = desc.point(0) - desc.point(1);
    // The strip needs pairs of points that lie apart along the diagonal. If entries 0 and 1 are
    // not such a pair, entry 0 moves to the end, which shifts the pairing by one. It must be
    // appended before it is erased.
    if (static_cast<double>(d.dot(e)) < 0.999999) {
        desc.add(desc.index(0), desc.normal(0));
        desc.erase(0);
    }
    const GLVec3f n0 = desc.normal(0), n1 = desc.normal(1);
    const unsigned char i0 = desc.index(0), i1 = desc.index(1);
    desc.add(i0, n0);
    desc.add(i1, n1);
    // Puts the two points of each pair in the same order, the one whose normal does not lean along
    // d first. Without it the strip would cross over between pairs. The closing pair is included,
    // as it was appended before.
    for (unsigned k = 0; k + 1 < desc.count(); k += 2)
        if (d.dot(desc.normal(k)) > 0.0f) desc.swap(static_cast<unsigned char>(k), static_cast<unsigned char>(k + 1));
    desc.setCCW(true);
    return emit(obj, desc);
}

bool GLConn::handleC27(GLObject* obj, GLPolygonDesc& desc, unsigned info, unsigned char fg, unsigned char bg,
                       bool inverted, bool sd) {
    if (info & 4) {
        desc.sortAroundCenter(0, 0, true, nullptr);
        return emit(obj, desc);
    }
    const unsigned o = inverted ? bg : fg;
    int diag = -1;
    int edges[3] = {-1, -1, -1};
    for (unsigned i = 0; i < 28; ++i) {
        if (!inside(_conn[i], o)) continue;
        const unsigned vi = _vInfo[i];
        if ((vi & 0x304) == 0x304) diag = static_cast<int>(i);
        if ((vi & 0x301) == 0x301) {
            // Keeps the last three edges inside the case object, the newest at the end. edges[0]
            // therefore stays -1 until three have been found.
            edges[0] = edges[1];
            edges[1] = edges[2];
            edges[2] = static_cast<int>(i);
        }
    }
    if (diag < 0 && (info & 2)) {
        const int first = std::max(0, firstEntryOfKind(desc, kFDiag));
        desc.sortAroundCenter(static_cast<unsigned char>(first), 0, false, nullptr);
        return emit(obj, desc);
    }
    if (diag < 0) {
        int mid = -1;
        if (edges[0] >= 0) {
            // Looks for the middle of a chain of three edges, the one that shares a corner with
            // both others. For masks 3, 10 and 17 it is 3, since 3 & 10 = 2 and 3 & 17 = 1,
            // whereas 10 & 17 = 0.
            for (int a = 0; a < 3 && mid < 0; ++a) {
                const unsigned ma = _conn[edges[a]];
                const unsigned mb = _conn[edges[(a + 1) % 3]];
                const unsigned mc = _conn[edges[(a + 2) % 3]];
                if ((ma & mb) && (ma & mc)) mid = a;
            }
        }
        if (mid < 0) {
            std::cerr << "no vertex found" << std::endl;
            return false;
        }
        const unsigned M = static_cast<unsigned>(edges[mid]);
        const unsigned E1 = static_cast<unsigned>(edges[(mid + 1) % 3]);
        const unsigned E2 = static_cast<unsigned>(edges[(mid + 2) % 3]);
        const GLVec3f dirM = _normal[M];
        // The outer end of each neighbouring edge, without the corner it shares with the middle
        // one: 10 & ~3 = 8 and 17 & ~3 = 16.
        const unsigned c1 = _conn[E1] & ~static_cast<unsigned>(_conn[M]);
        const unsigned c2 = _conn[E2] & ~static_cast<unsigned>(_conn[M]);
        const GLVec3f plane1 = dirM.cross(_normal[E1]);
        const GLVec3f plane2 = dirM.cross(_normal[E2]);
        int first = -1;
        for (unsigned k = 0; k < desc.count() && first < 0; ++k) {
            const unsigned i = desc.index(k);
            if ((_vInfo[i] & 7) != kEdge || i == M) continue;
            const GLVec3f& n = desc.normal(k);
            // The fan starts at an edge vertex that leaves an outer end of the chain at right
            // angles to the plane of the two edges meeting there. The absolute value accepts
            // either direction.
            if (((_conn[i] & c1) && std::fabs(plane1.dot(n)) > 0.9999f) ||
                ((_conn[i] & c2) && std::fabs(plane2.dot(n)) > 0.9999f))
                first = static_cast<int>(k);
        }
        if (first < 0) {
            std::cerr << "no vertex found" << std::endl;
            return false;
        }
        desc.sortAroundCenter(static_cast<unsigned char>(first), 0, sd, nullptr);
        return emit(obj, desc);
    }

    // A space diagonal D inside the case object: the patch is cut in two by
    // the plane through D that halves the two edges leaving D's lower corner.
    const unsigned dMask = _conn[diag];
    const unsigned p = lowestCorner(dMask);
    int g[2] = {-1, -1};
    for (unsigned i = 0; i < 28; ++i) {
        const unsigned m = _conn[i];
        // Takes edges that start at corner p and lead out of the case object. The last two found
        // give the direction w between them, and w with the diagonal spans the cutting plane,
        // whose normal is u.
        if ((_vInfo[i] & 0x301) == 0x301 && ((m >> p) & 1) && !inside(m, o)) {
            g[0] = g[1];
            g[1] = static_cast<int>(i);
        }
    }
    GLVec3f g1 = g[0] >= 0 ? _normal[g[0]] : GLVec3f();
    GLVec3f g2 = g[1] >= 0 ? _normal[g[1]] : GLVec3f();
    const GLVec3f w = (g1 + g2).normalize();
    const GLVec3f u = w.normCross(_normal[diag]);

    GLPolygonDesc P(&_vertex, 28), N(&_vertex, 28);
    for (GLPolygonDesc* x : {&P, &N}) {
        x->setFan(true);
        x->setStrip(false);
        x->setClosed(false);
    }
    int startP = -1, startN = -1, inPlane = -1;
    for (unsigned k = 0; k < desc.count(); ++k) {
        const unsigned i = desc.index(k);
        const GLVec3f& n = desc.normal(k);
        const float d = u.dot(n);
        if (d > _epsilon) {
            P.add(static_cast<unsigned char>(i), n);
        } else if (d < -_epsilon) {
            N.add(static_cast<unsigned char>(i), n);
        } else if (_conn[i] & dMask) {
            if ((_vInfo[i] & 7) == kFDiag) {
                startP = P.count();
                startN = N.count();
            }
            P.add(static_cast<unsigned char>(i), n);
            N.add(static_cast<unsigned char>(i), n);
        } else {
            inPlane = static_cast<int>(k);
        }
    }
    if (startP >= 0 && startN >= 0 && inPlane >= 0) {
        const unsigned char ip = desc.index(static_cast<unsigned>(inPlane));
        const GLVec3f ipn = desc.normal(static_cast<unsigned>(inPlane));
        // The remaining in-plane point goes to the half with fewer vertices, which is then sorted
        // from entry 0. The other half starts its fan at the shared face-diagonal vertex. On a tie
        // P receives the point.
        if (N.count() < P.count()) {
            N.add(ip, ipn);
            N.sortAroundCenter(0, 0, false, nullptr);
            P.sortAroundCenter(static_cast<unsigned char>(startP), 0, false, nullptr);
        } else {
            P.add(ip, ipn);
            P.sortAroundCenter(0, 0, false, nullptr);
            N.sortAroundCenter(static_cast<unsigned char>(startN), 0, false, nullptr);
        }
    }
    emit(obj, P);
    emit(obj, N);
    return true;
}

bool GLConn::handleC25(GLObject* obj, GLPolygonDesc& desc, unsigned info, unsigned char fg, unsigned char bg,
                       bool inverted, bool) {
    if (info & 4) {
        desc.sortAroundCenter(0, 0, true, nullptr);
        return emit(obj, desc);
    }
    const unsigned o = inverted ? bg : fg;
    bool haveEdge = false, haveF = false;
    GLVec3f e, fdir;
    for (unsigned i = 0; i < 28; ++i) {
        if (!inside(_conn[i], o)) continue;
        if ((_vInfo[i] & 0x301) == 0x301) {
            e = _normal[i];
            haveEdge = true;
        }
        if ((_vInfo[i] & 7) == kFDiag) {
            fdir = _normal[i];
            haveF = true;
        }
    }
    // An edge inside the case object is required in any case, a face diagonal only where such
    // vertices occur. Otherwise nothing is emitted.
    if (!haveEdge) return false;
    if (!haveF && (info & 2)) return false;
    // The table direction may point either way. It is replaced by the parallel normal of a vertex,
    // so that its sign agrees with the descriptor; e is treated likewise below.
    if (info & 2)
        for (unsigned k = 0; k < desc.count(); ++k)
            if (std::fabs(fdir.dot(desc.normal(k))) > 0.9999f) fdir = desc.normal(k);
    int edgeEntry = -1;
    for (unsigned k = 0; k < desc.count(); ++k)
        if (std::fabs(e.dot(desc.normal(k))) > 0.9999f) {
            e = desc.normal(k);
            edgeEntry = static_cast<int>(k);
        }
    GLVec3f m;
    for (unsigned k = 0; k < desc.count(); ++k) m += desc.normal(k);
    m.normalize();

    if (info & 2) {
        // Normal of the plane through the edge and the face diagonal, along which the patch is cut
        // into P and N.
        const GLVec3f q = fdir.normCross(e);
        GLPolygonDesc P(&_vertex, 28), N(&_vertex, 28);
        struct Track {
            int latest = -1, previous = -1;
            GLVec3f nLatest, nPrevious;
        } tp, tn;
        for (GLPolygonDesc* x : {&P, &N}) {
            x->setFan(true);
            x->setStrip(false);
            x->setClosed(false);
        }
        // Remembers the last two face-diagonal entries of a half, with their indices in that half
        // and their normals, since the start of its fan is chosen from them.
        auto put = [&](GLPolygonDesc& x, Track& t, unsigned i, const GLVec3f& n) {
            if ((_vInfo[i] & 7) == kFDiag) {
                t.previous = t.latest;
                t.nPrevious = t.nLatest;
                t.latest = x.count();
                t.nLatest = n;
            }
            x.add(static_cast<unsigned char>(i), n);
        };
        for (unsigned k = 0; k < desc.count(); ++k) {
            const unsigned i = desc.index(k);
            const GLVec3f& n = desc.normal(k);
            const float d = q.dot(n);
            if (d > _epsilon) put(P, tp, i, n);
            if (d < -_epsilon) put(N, tn, i, n);
            // Vertices in the plane go to both halves, which keeps the two polygons joined along
            // the cut.
            if (std::fabs(d) < _epsilon) {
                put(P, tp, i, n);
                put(N, tn, i, n);
            }
        }
        auto start = [&](const Track& t) {
            // The earlier of the two is the start if it faces the same way as fdir, otherwise the
            // latest. A half without face-diagonal entries starts at 0.
            int s = (t.previous >= 0 && t.nPrevious.dot(fdir) > 0.0f) ? t.previous : t.latest;
            return static_cast<unsigned char>(std::max(0, s));
        };
        P.sortAroundCenter(start(tp), 0, false, nullptr);
        N.sortAroundCenter(start(tn), 0, false, nullptr);
        emit(obj, P);
        emit(obj, N);
        return true;
    }
    if (edgeEntry < 0) {
        std::cerr << "normal not found" << std::endl;
        return false;
    }
    // Without diagonals one fan is enough. It starts at the vertex that looks along the edge and
    // is sorted about m, the mean direction of all vertices.
    desc.sortAroundCenter(static_cast<unsigned char>(edgeEntry), 0, false, &m);
    return emit(obj, desc);
}

void GLConn::printCaseLut(int i) const {
    // The index wraps to a byte for the lookup while the text shows it as given. Entry 254 prints
    // "caselut[254]:Pixel inv". No line end is written, so that is left to the caller.
    const unsigned v = _caseLut[static_cast<unsigned>(i) & 255];
    const char* name;
    switch (v & 0xff) {
    case 0: name = "default"; break;
    case 1: name = "Edge"; break;
    case 2: name = "FDiag"; break;
    case 4: name = "SDiag"; break;
    case 8: name = "Pixel"; break;
    case 16: name = "Case 7"; break;
    case 32: name = "Case25"; break;
    case 64: name = "Case27"; break;
    case 128: name = "Case41"; break;
    default: name = "invalid"; break;
    }
    std::cout << "caselut[" << i << "]:" << name;
    if (v & 0x400) std::cout << " Conn";
    if (v & 0x100) std::cout << " FgConn";
    if (v & 0x200) std::cout << " BgConn";
    if (v & 0x800) std::cout << " inv";
}
