/*
 * Sorts the voxels of a binary volume in two passes. Analyze gives each object voxel a code from
 * 11 to 18 by its 26 neighbours; ClassifyVoxel chooses the case by the number of set faces and
 * hands voxels with one face to CheckCaseEight and those with none to CheckCaseNine. Classify runs
 * on such a code image in place, combines each code with the codes around it into a class from 1
 * to 8 and counts the classes. It has to come after Analyze, since it passes over values outside
 * 11 to 18.
 */
#include "Xelo/Algorithm/Transformation/SkeletonAnalyzer.h"

#include <algorithm>
#include <bit>
#include <set>
#include <vector>

#include "Xelo/Utils/CException.h"
#include "korlib2image/Image/CImage.h"

namespace Xelo {

namespace {

const char* const c_szSource = "Algorithm/Transformation/SkeletonAnalyzer";
#define XELO_SKA_EXCEPTION(function) ::Xelo::CException(c_szSource, (function), __LINE__)

// Reverses the split n / 9 - 1, n / 3 % 3 - 1, n % 3 - 1: (1, 0, -1) gives 18 + 3 + 0 = 21, and
// the voxel itself is 13.
inline int At(int dx, int dy, int dz) { return 9 * (dx + 1) + 3 * (dy + 1) + (dz + 1); }

// Face bits: 0 x-1, 1 y-1, 2 z-1, 3 x+1, 4 y+1, 5 z+1.
const int c_FaceNeighbour[6] = {4, 10, 12, 22, 16, 14};

// Codes for two set faces on different axes. The index holds seven neighbours as bits: four edges
// with the weights 1 to 8, the edge away from both faces with 16 and the two corners at its ends
// with 32 and 64.
const std::uint8_t c_K7[128] = {
    12, 12, 12, 15, 12, 12, 12, 15, 12, 12, 12, 15, 15, 15, 15, 17,  //
    13, 15, 15, 17, 15, 15, 17, 17, 15, 17, 15, 17, 17, 17, 17, 17,  //
    13, 12, 12, 15, 13, 12, 12, 15, 13, 12, 12, 15, 16, 15, 15, 17,  //
    13, 15, 15, 17, 15, 15, 17, 17, 15, 17, 15, 17, 17, 17, 17, 17,  //
    13, 13, 13, 16, 12, 12, 12, 15, 12, 12, 12, 15, 15, 15, 15, 17,  //
    13, 15, 15, 17, 15, 15, 17, 17, 15, 17, 15, 17, 17, 17, 17, 17,  //
    14, 13, 13, 16, 13, 12, 12, 15, 13, 12, 12, 15, 16, 15, 15, 17,  //
    13, 15, 15, 17, 15, 15, 17, 17, 15, 17, 15, 17, 17, 17, 17, 17};

// Rows of the one-face case: A0..A7 and B0..B3 by neighbour number.
const std::uint8_t c_RowA[6][8] = {{9, 11, 17, 15, 19, 23, 25, 21}, {1, 7, 25, 19, 5, 17, 23, 11},
                                   {3, 5, 23, 21, 7, 17, 25, 15},   {9, 11, 17, 15, 1, 5, 7, 3},
                                   {1, 7, 25, 19, 3, 15, 21, 9},    {3, 5, 23, 21, 1, 11, 19, 9}};
const std::uint8_t c_RowB[6][4] = {{18, 20, 26, 24}, {2, 8, 26, 20}, {6, 8, 24, 26},
                                   {0, 2, 8, 6},     {0, 6, 24, 18}, {0, 2, 20, 18}};

// Offsets (dx, dy, dz) from per-axis values.
inline int Place(const int axisOf[3], int vp, int vq, int vr) {
    // axisOf has to be a permutation of 0, 1 and 2, otherwise an entry stays unset.
    int v[3];
    v[axisOf[0]] = vp;
    v[axisOf[1]] = vq;
    v[axisOf[2]] = vr;
    return At(v[0], v[1], v[2]);
}

}  // namespace

CSkeletonAnalyzer::CSkeletonAnalyzer() = default;
CSkeletonAnalyzer::CSkeletonAnalyzer(const CSkeletonAnalyzer& other) = default;
CSkeletonAnalyzer& CSkeletonAnalyzer::operator=(const CSkeletonAnalyzer& other) = default;
CSkeletonAnalyzer::~CSkeletonAnalyzer() = default;

// row becomes the lowest set face, or -1 without one. ClassifyVoxel uses it only when a single
// face is set, where the lowest is the only one.
int CSkeletonAnalyzer::CheckFaces(const std::uint8_t* nb, int& row) {
    int pattern = 0;
    for (int b = 0; b < 6; ++b)
        if (nb[c_FaceNeighbour[b]]) pattern |= 1 << b;
    row = -1;
    for (int b = 0; b < 6; ++b)
        if (pattern >> b & 1) {
            row = b;
            break;
        }
    return pattern;
}

// Takes F and the A and B neighbours as nodes of a graph and decides by two numbers: n, the parts
// of the whole graph, and t, the loops among F and A that are left after taking off the triangles.
std::uint8_t CSkeletonAnalyzer::CheckCaseEight(const std::uint8_t* nb, int row) {
    // Nodes: 0 F, 1..8 A0..A7, 9..12 B0..B3.
    bool present[13];
    present[0] = true;
    for (int k = 0; k < 8; ++k) present[1 + k] = nb[c_RowA[row][k]] != 0;
    for (int k = 0; k < 4; ++k) present[9 + k] = nb[c_RowB[row][k]] != 0;
    // The edges among F and A have to come first: aEdges = 4 + 12 = 16 cuts the list behind them
    // for the second count, and the edges of B follow.
    std::vector<std::pair<int, int>> edges;
    for (int k = 0; k < 4; ++k) edges.push_back({0, 1 + k});
    for (int k = 0; k < 4; ++k) {
        edges.push_back({1 + 4 + k, 1 + k});
        edges.push_back({1 + 4 + k, 1 + (k + 1) % 4});
        edges.push_back({1 + 4 + k, 1 + 4 + (k + 1) % 4});
    }
    const std::size_t aEdges = edges.size();
    for (int k = 0; k < 4; ++k) {
        edges.push_back({9 + k, 1 + k});
        edges.push_back({9 + k, 1 + 4 + k});
        edges.push_back({9 + k, 1 + 4 + (k + 3) % 4});
    }
    // Union-find over the first edgeCount edges. joined counts those with both ends present; the
    // result is the number of parts. nodes must cover all ends of these edges, or a part whose
    // root lies beyond it would be missed.
    auto groups = [&](int nodes, std::size_t edgeCount, int& joined) {
        int parent[13];
        for (int i = 0; i < 13; ++i) parent[i] = i;
        auto find = [&](int i) {
            while (parent[i] != i) i = parent[i] = parent[parent[i]];
            return i;
        };
        joined = 0;
        for (std::size_t e = 0; e < edgeCount; ++e) {
            const auto [a, b] = edges[e];
            if (!present[a] || !present[b]) continue;
            ++joined;
            parent[find(a)] = find(b);
        }
        int g = 0;
        for (int i = 0; i < nodes; ++i)
            if (present[i] && find(i) == i) ++g;
        return g;
    };
    int joinedAll = 0, joinedA = 0;
    const int n = groups(13, edges.size(), joinedAll);
    const int g = groups(9, aEdges, joinedA);
    int v = 0;
    for (int i = 0; i < 9; ++i) v += present[i];
    // Counts the triangles of one inner and two outer A nodes; each adds a loop to the edge count
    // that must not be taken for a real one.
    int r = 0;
    for (int k = 0; k < 4; ++k)
        if (present[1 + k] && present[1 + 4 + k] && present[1 + 4 + (k + 3) % 4]) ++r;
    // Edges - nodes + parts is the number of independent loops. With only A0, A1 and A4 set there
    // are 4 edges (F-A0, F-A1, A4-A0, A4-A1) on 4 nodes in 1 part and no triangle: t = 4 - 4 + 1 -
    // 0 = 1, and with n = 1 the code is 15.
    const int t = joinedA - v + g - r;
    if (n == 1) return t <= 0 ? 12 : (t == 1 ? 15 : 17);
    if (t >= 1) return 16;
    return n == 2 ? 13 : 14;
}

// Called when no face is set. Set edges join the corner slots at their ends, clear edges join the
// face slots on their sides; the numbers of different labels on corners (i) and faces (j) then
// give the code.
std::uint8_t CSkeletonAnalyzer::CheckCaseNine(const std::uint8_t* nb) {
    // Face slots: 0 x-1, 1 y-1, 2 z-1, 3 z+1, 4 y+1, 5 x+1; corner slots for
    // the corners 0, 2, 6, 8, 18, 20, 24, 26.
    auto faceSlot = [](int axis, int sign) {
        static const int minus[3] = {0, 1, 2}, plus[3] = {5, 4, 3};
        return sign < 0 ? minus[axis] : plus[axis];
    };
    auto cornerSlot = [](int dx, int dy, int dz) {
        // (1, -1, 1) gives 4 + 0 + 1 = 5, the slot of neighbour 20 in cornerNeighbour.
        return ((dx + 1) / 2) * 4 + ((dy + 1) / 2) * 2 + (dz + 1) / 2;
    };
    int face[6] = {0, 0, 0, 0, 0, 0}, corner[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int faceNext = 0, cornerNext = 0;
    // Label 0 means not touched yet. The callers pass the lower slot as first and make sure that
    // it already has a label.
    auto merge = [](int* labels, int first, int second) {
        if (labels[second] == 0) {
            labels[second] = labels[first];
        } else if (labels[second] != labels[first]) {
            const int old = labels[second];
            for (int s = 0; s <= second; ++s)
                if (labels[s] == old) labels[s] = labels[first];
        }
    };
    // Each edge lies between two faces and between two corners. Edge 1 is (-1, -1, 0): its faces
    // are x-1 and y-1, and its corners, found by setting the zero axis to -1 and 1, are 0 and 2.
    for (int e : {1, 3, 5, 7, 9, 11, 15, 17, 19, 21, 23, 25}) {
        const int d[3] = {e / 9 - 1, e / 3 % 3 - 1, e % 3 - 1};
        int fs[2], k = 0, zeroAxis = 0;
        for (int a = 0; a < 3; ++a) {
            if (d[a] != 0) fs[k++] = faceSlot(a, d[a]);
            else zeroAxis = a;
        }
        const int f1 = std::min(fs[0], fs[1]), f2 = std::max(fs[0], fs[1]);
        int c[2];
        for (int s = 0; s < 2; ++s) {
            int v[3] = {d[0], d[1], d[2]};
            v[zeroAxis] = s == 0 ? -1 : 1;
            c[s] = cornerSlot(v[0], v[1], v[2]);
        }
        const int c1 = std::min(c[0], c[1]), c2 = std::max(c[0], c[1]);
        if (face[f1] == 0) face[f1] = ++faceNext;
        if (!nb[e]) {
            merge(face, f1, f2);
        } else {
            if (corner[c1] == 0) corner[c1] = ++cornerNext;
            merge(corner, c1, c2);
        }
    }
    static const int cornerNeighbour[8] = {0, 2, 6, 8, 18, 20, 24, 26};
    // A set corner with no set edge beside it has no label yet and forms a part of its own.
    for (int s = 0; s < 8; ++s)
        if (nb[cornerNeighbour[s]] && corner[s] == 0) corner[s] = ++cornerNext;
    std::set<int> ci, fj;
    for (int s = 0; s < 8; ++s)
        if (corner[s]) ci.insert(corner[s]);
    for (int s = 0; s < 6; ++s)
        if (face[s]) fj.insert(face[s]);
    const std::size_t i = ci.size(), j = fj.size();
    // No edge and no corner is set, and no face either: the voxel stands alone.
    if (i == 0) return 11;
    if (i == 1) return j == 1 ? 12 : (j == 2 ? 15 : 17);
    if (i == 2) return j == 1 ? 13 : 16;
    return j == 1 ? 14 : 16;
}

namespace {

struct StVolume {
    std::int64_t size[3];
    std::int64_t stride[3];
};

// Missing axes get size 1 and stride 0, so images of lower dimension go through the same three
// loops.
StVolume VolumeOf(const TELV::CImage& im) {
    const auto& s = im.Size();
    const auto& st = im.Stride();
    const std::uint64_t dim = s.Dim();
    StVolume v{{s.x, dim >= 2 ? s.y : 1, dim >= 3 ? s.z : 1}, {st.x, dim >= 2 ? st.y : 0, dim >= 3 ? st.z : 0}};
    return v;
}

// The 27 bytes around (x, y, z); outside the image 0.
void Neighbourhood(const unsigned char* base, const StVolume& v, std::int64_t x, std::int64_t y, std::int64_t z,
                   std::uint8_t nb[27]) {
    for (int n = 0; n < 27; ++n) {
        const std::int64_t px = x + n / 9 - 1, py = y + n / 3 % 3 - 1, pz = z + n % 3 - 1;
        nb[n] = (px < 0 || py < 0 || pz < 0 || px >= v.size[0] || py >= v.size[1] || pz >= v.size[2])
                    ? 0
                    : base[px * v.stride[0] + py * v.stride[1] + pz * v.stride[2]];
    }
}

}  // namespace

// The class of an object voxel from its 27-neighbourhood (0 / 1 bytes): by
// the number of set faces, how they pair up along the axes, and the edges and
// corners beside them.
std::uint8_t CSkeletonAnalyzer::ClassifyVoxel(const std::uint8_t* nb) {
    // nb must hold only 0 and 1, because its bytes are added up as counts and used as index bits.
    int row;
    const int pattern = CheckFaces(nb, row);
    const int faces = std::popcount(static_cast<unsigned>(pattern));
    // Per axis: -1 / +1 for the one set face, 2 for both, 0 for none.
    int state[3];
    for (int a = 0; a < 3; ++a) {
        const bool m = pattern >> a & 1, p = pattern >> (a + 3) & 1;
        state[a] = m && p ? 2 : (m ? -1 : (p ? 1 : 0));
    }
    // The side across from the single set face of axis a. It makes sense only for a state of -1 or
    // 1; for the other axes the callers put in 0 or a sign of their own.
    auto far = [&](int a) { return -state[a]; };
    int pairs = 0, singles = 0;
    for (int a = 0; a < 3; ++a) {
        if (state[a] == 2) ++pairs;
        else if (state[a] != 0) ++singles;
    }
    std::uint8_t result = 12;
    if (faces == 6) {
        result = 18;
    } else if (faces == 5) {
        result = 12;
    } else if (faces == 4 && pairs == 2) {
        result = 15;
    } else if (faces == 4) {
        int p = 0;
        while (state[p] != 2) ++p;
        // One axis has both faces and the two others have one each: the only edge touching none of
        // the set faces decides.
        int v[3];
        for (int a = 0; a < 3; ++a) v[a] = a == p ? 0 : far(a);
        result = nb[At(v[0], v[1], v[2])] ? 15 : 12;
    } else if (faces == 3 && pairs == 1) {
        int p = 0, q = 0, r = 0;
        for (int a = 0; a < 3; ++a) {
            if (state[a] == 2) p = a;
            else if (state[a] != 0) q = a;
            else r = a;
        }
        // p has both faces, q one and r none. The edges tested lie on the far side of q, one at
        // each end of r.
        const int axisOf[3] = {p, q, r};
        const int count = nb[Place(axisOf, 0, far(q), -1)] + nb[Place(axisOf, 0, far(q), 1)];
        result = count == 0 ? 12 : (count == 1 ? 15 : 17);
    } else if (faces == 3) {
        // One face on each axis: three edges lie away from the set faces, and the far corner
        // matters only if all three are clear.
        int count = 0;
        for (int zero = 0; zero < 3; ++zero) {
            int v[3];
            for (int a = 0; a < 3; ++a) v[a] = a == zero ? 0 : far(a);
            count += nb[At(v[0], v[1], v[2])];
        }
        if (count == 0) result = nb[At(far(0), far(1), far(2))] ? 13 : 12;
        else result = count == 1 ? 12 : (count == 2 ? 15 : 17);
    } else if (faces == 2 && pairs == 1) {
        int p = 0;
        while (state[p] != 2) ++p;
        int count = 0;
        for (int s1 : {-1, 1})
            for (int s2 : {-1, 1}) {
                int v[3], k = 0;
                // k hands s1 to the first of the two other axes and s2 to the second, so the loops
                // visit the four edges around the paired axis.
                for (int a = 0; a < 3; ++a) v[a] = a == p ? 0 : (k++ == 0 ? s1 : s2);
                count += nb[At(v[0], v[1], v[2])];
            }
        result = count == 0 ? 13 : (count == 1 ? 12 : (count == 2 ? 15 : 17));
    } else if (faces == 2) {
        // p: axis of the set face first in bit order, q the other.
        int bits[2], k = 0;
        for (int b = 0; b < 6; ++b)
            if (pattern >> b & 1) bits[k++] = b;
        // Bits b and b + 3 are the two sides of one axis, hence % 3; the axes add up to 3, which
        // leaves r. The faces z-1 and x+1 are bits 2 and 3 and give p = 2, q = 0, r = 1.
        const int p = bits[0] % 3, q = bits[1] % 3, r = 3 - p - q;
        const int axisOf[3] = {p, q, r};
        const int fp = far(p), fq = far(q);
        const int e0 = nb[Place(axisOf, 0, fq, -1)], e1 = nb[Place(axisOf, fp, 0, -1)];
        const int e2 = nb[Place(axisOf, 0, fq, 1)], e3 = nb[Place(axisOf, fp, 0, 1)];
        const int e4 = nb[Place(axisOf, fp, fq, 0)], e5 = nb[Place(axisOf, fp, fq, -1)];
        const int e6 = nb[Place(axisOf, fp, fq, 1)];
        // e0 and e4 alone give 1 + 16 = 17; all seven give 127, the last entry of the table.
        result = c_K7[e0 + 2 * e1 + 4 * e2 + 8 * e3 + 16 * e4 + 32 * e5 + 64 * e6];
    } else if (faces == 1) {
        result = CheckCaseEight(nb, row);
    } else {
        result = CheckCaseNine(nb);
    }
    (void)singles;
    return result;
}

void CSkeletonAnalyzer::Analyze(TELV::CImage& output, TELV::CImage& input) {
    static const char* const function = "Xelo::CSkeletonAnalyzer::Analyze";
    const StVolume in = VolumeOf(input), out = VolumeOf(output);
    if (input.Size().Dim() != output.Size().Dim() || in.size[0] != out.size[0] || in.size[1] != out.size[1] ||
        in.size[2] != out.size[2])
        throw XELO_SKA_EXCEPTION(function)("image sizes are not equal");
    if (!(output.Type() == TELV::IMAGE_GREY_8)) throw XELO_SKA_EXCEPTION(function)("image types are not equal");
    if (!(input.Type() == TELV::IMAGE_BINARY_FG)) throw XELO_SKA_EXCEPTION(function)("image type does not match");
    const unsigned char* src = input.Buffer().Ptr();
    unsigned char* dst = output.Buffer().Ptr();
    for (std::int64_t x = 0; x < in.size[0]; ++x)
        for (std::int64_t y = 0; y < in.size[1]; ++y)
            for (std::int64_t z = 0; z < in.size[2]; ++z) {
                unsigned char& code = dst[x * out.stride[0] + y * out.stride[1] + z * out.stride[2]];
                // Only the value 1 makes an object voxel here, while any nonzero neighbour counts
                // as set below.
                if (src[x * in.stride[0] + y * in.stride[1] + z * in.stride[2]] != 1) {
                    code = 0;
                    continue;
                }
                std::uint8_t nb[27];
                Neighbourhood(src, in, x, y, z, nb);
                // A larger byte would count as several neighbours in ClassifyVoxel and could push
                // the index past the end of c_K7.
                for (auto& b : nb) b = b != 0;
                code = ClassifyVoxel(nb);
            }
}

// The classes are gathered in m_Pending and written after the scan, since the voxels still to come
// must see codes around them: a 13 already replaced by its class 2 would no longer count as an
// arc. The counts are added to what m_Counter holds. A second run leaves the image alone, as
// classes 1 to 8 lie below the codes.
void CSkeletonAnalyzer::Classify(TELV::CImage& image) {
    if (!(image.Type() == TELV::IMAGE_GREY_8))
        throw XELO_SKA_EXCEPTION("Xelo::CSkeletonAnalyzer::Classify")("image types are not equal");
    const StVolume v = VolumeOf(image);
    unsigned char* base = image.Buffer().Ptr();
    for (std::int64_t x = 0; x < v.size[0]; ++x)
        for (std::int64_t y = 0; y < v.size[1]; ++y)
            for (std::int64_t z = 0; z < v.size[2]; ++z) {
                unsigned char* voxel = base + x * v.stride[0] + y * v.stride[1] + z * v.stride[2];
                const std::uint8_t code = *voxel;
                if (code < 11 || code > 18) continue;
                std::uint8_t nb[27];
                Neighbourhood(base, v, x, y, z, nb);
                int nonzero = 0, arcs = 0, other = 0;
                // The neighbours keep their codes here instead of being cut to 0 and 1, so that 13
                // and 14 can be told from the rest.
                for (int n = 0; n < 27; ++n) {
                    if (n == 13 || nb[n] == 0) continue;
                    ++nonzero;
                    if (nb[n] == 13 || nb[n] == 14) ++arcs;
                    else ++other;
                }
                std::uint8_t cls = 0;
                switch (code) {
                case 11: cls = 1; break;
                case 12: cls = nonzero == 1 ? 3 : 7; break;
                case 13: cls = 2; break;
                case 14: cls = 4; break;
                case 15: cls = other > 0 ? 6 : 4; break;
                // Codes 16 to 18. The first question also catches a voxel without neighbours,
                // where both counts are 0, and gives it 4 and not 8; arcs mixed with other
                // neighbours give 5.
                default: cls = arcs == nonzero ? 4 : (arcs == 0 ? 8 : 5); break;
                }
                // Each case sets cls to a value from 1 to 8, so the index stays within 0 to 7. A
                // new class needs room in m_nCount.
                ++m_Counter.m_nCount[cls - 1];
                m_Pending.push_back({voxel, cls});
            }
    // The pointers lead into the buffer of this image, so the list has to be emptied before the
    // method returns.
    for (const StPendingWrite& w : m_Pending) *w.voxel = w.value;
    m_Pending.clear();
}

}  // namespace Xelo
