#include "ZarnMeasurement/ObjectFeatures.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ZarnMeasurement/FieldFeaturesImpl.h"
#include "ZarnMeasurement/ObjectFeaturesStatistics.h"
#include "korlib2algo/Measurement/LatticeGeometry.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelDispatch.h"

namespace TELV {

int CObjectFeaturesCalculator::s_nStdNeighborhoodId = 15;
bool CObjectFeaturesCalculator::s_bStandardRotationAverageWithRespectToOctaederGroup = false;

namespace {

constexpr double c_dEps = 2.220446049250313e-16;
constexpr double c_dPi = 3.141592653589793;
using namespace FieldFeatureKernels;

double Clean(double v) { return std::isfinite(v) && std::fabs(v) > 2.2250738585072014e-308 ? v : 0.0; }

// One object: pixels equal to the label inside the half-open box.
template <class T>
struct CObject {
    const unsigned char* data;
    const std::int64_t* stride;
    std::int64_t b0[3], b1[3];
    T label;
    bool In(std::int64_t x, std::int64_t y, std::int64_t z) const {
        if (x < b0[0] || x >= b1[0] || y < b0[1] || y >= b1[1] || z < b0[2] || z >= b1[2]) return false;
        return *reinterpret_cast<const T*>(data + x * stride[0] + y * stride[1] + z * stride[2]) == label;
    }
};

// ---- counting by runs --------------------------------------------------------------------------
//
// The 3-D counts of every object come from one walk over the label image:
// each voxel line is cut into runs of equal labels once, and each pair of
// rows (four lines of two planes) is walked from run boundary to run
// boundary. Between two boundaries the cross-section code of every label is
// constant, so a stretch of k positions adds k - 1 cells at once, and each
// boundary adds one cell per label it touches. The same walk over the box of
// one label (everything outside the box reads as no label) serves labels the
// whole-image walk cannot take, and the hulls are counted the same way from
// their one interval per line.

// A run from x up to the next run's x; key -1 is no object. A line's runs
// start at the window's first x and end with the entry {window end, -1}.
struct StRun {
    std::int64_t x;
    std::int64_t key;
};

// The configuration of a cell whose left and right columns hold the same
// four voxels, those of the lines set in q (bit k of q becomes bits 2k and
// 2k + 1).
constexpr unsigned c_vBothColumns[16] = {0x00, 0x03, 0x0C, 0x0F, 0x30, 0x33, 0x3C, 0x3F,
                                         0xC0, 0xC3, 0xCC, 0xCF, 0xF0, 0xF3, 0xFC, 0xFF};

// count cells whose two columns both have the keys k (lines A, B, C, D): one
// configuration per object among the four keys.
template <class Add>
inline void AddUniformCells(const std::int64_t k[4], std::uint64_t count, Add& add) {
    if (k[0] == k[1] && k[0] == k[2] && k[0] == k[3]) {
        if (k[0] >= 0) add(k[0], 255u, count);
        return;
    }
    unsigned todo = 0;
    for (int i = 0; i < 4; ++i) todo |= unsigned(k[i] >= 0) << i;
    while (todo != 0) {
        const std::int64_t key = k[std::countr_zero(todo)];
        unsigned q = 0;
        for (int j = 0; j < 4; ++j) q |= unsigned(k[j] == key) << j;
        add(key, c_vBothColumns[q], count);
        todo &= ~q;
    }
}

// One cell whose left column has the keys l (lines A, B, C, D) and whose
// right column has the keys r: one configuration per object among the eight
// voxels, bit 2k from line k on the left, 2k + 1 on the right.
template <class Add>
inline void AddCell(const std::int64_t l[4], const std::int64_t r[4], Add& add) {
    const bool leftUniform = l[0] == l[1] && l[0] == l[2] && l[0] == l[3];
    if (leftUniform && r[0] == r[1] && r[0] == r[2] && r[0] == r[3]) {
        if (l[0] == r[0]) {
            if (l[0] >= 0) add(l[0], 255u, 1);
        } else {
            if (l[0] >= 0) add(l[0], 0x55u, 1);
            if (r[0] >= 0) add(r[0], 0xAAu, 1);
        }
        return;
    }
    const std::int64_t k[8] = {l[0], r[0], l[1], r[1], l[2], r[2], l[3], r[3]};
    unsigned todo = 0;
    for (int i = 0; i < 8; ++i) todo |= unsigned(k[i] >= 0) << i;
    while (todo != 0) {
        const std::int64_t key = k[std::countr_zero(todo)];
        unsigned config = 0;
        for (int j = 0; j < 8; ++j) config |= unsigned(k[j] == key) << j;
        add(key, config, 1);
        todo &= ~config;
    }
}

// The cells with origins xa - 1 .. xb - 1 of one pair of rows, from the run
// lists of its four lines (A = (y, z), B = (y + 1, z), C = (y, z + 1),
// D = (y + 1, z + 1)); positions xa - 1 and xb read as no object.
template <class Add>
void CountRowPair(const StRun* const lines[4], std::int64_t xa, std::int64_t xb, Add& add) {
    const StRun* p[4] = {lines[0], lines[1], lines[2], lines[3]};
    std::int64_t previous[4] = {-1, -1, -1, -1};
    std::int64_t x = xa;
    while (x < xb) {
        std::int64_t current[4];
        std::int64_t next = xb;
        for (int i = 0; i < 4; ++i) {
            current[i] = p[i]->key;
            next = std::min(next, p[i][1].x);
        }
        AddCell(previous, current, add);
        if (next - x > 1) AddUniformCells(current, static_cast<std::uint64_t>(next - x - 1), add);
        for (int i = 0; i < 4; ++i) {
            previous[i] = current[i];
            if (p[i][1].x == next) ++p[i];
        }
        x = next;
    }
    const std::int64_t none[4] = {-1, -1, -1, -1};
    AddCell(previous, none, add);
}

inline bool IsEmptyLine(const StRun* line, std::int64_t xb) { return line->key < 0 && line[1].x == xb; }

// The runs of one voxel line over [xa, xb): runOf(value, start, end) gives
// the key of each run of equal values (and sees every run).
template <class T, class RunOf>
void EncodeLine(const unsigned char* row, std::int64_t sx, std::int64_t xa, std::int64_t xb, RunOf& runOf,
                std::vector<StRun>& out) {
    auto at = [&](std::int64_t x) { return *reinterpret_cast<const T*>(row + x * sx); };
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    std::int64_t x = xa;
    while (x < xb) {
        const T v = at(x);
        const std::int64_t start = x;
        ++x;
        if (sx == static_cast<std::int64_t>(sizeof(T))) {
            const T* q = reinterpret_cast<const T*>(row) ;
            while (x < xb && q[x] == v) ++x;
        } else {
            while (x < xb && at(x) == v) ++x;
        }
        const std::int64_t key = runOf(v, start, x);
        if (key != last) {
            out.push_back({start, key});
            last = key;
        }
    }
    out.push_back({xb, -1});
}

// The cells of the window [b0, b1) plus its one-voxel frame: every voxel line
// of the window is encoded once (runOf(value, y, z, start, end) -> key),
// lines outside it are empty, and every pair of rows goes to CountRowPair.
template <class T, class RunOf, class Add>
void CountWindow(const unsigned char* data, const std::int64_t stride[3], const std::int64_t b0[3],
                 const std::int64_t b1[3], RunOf& runOf, Add& add) {
    const std::int64_t ny = b1[1] - b0[1];
    std::vector<StRun> runs[2];
    std::vector<std::size_t> first[2];
    first[0].resize(static_cast<std::size_t>(ny));
    first[1].resize(static_cast<std::size_t>(ny));
    const StRun empty[2] = {{b0[0], -1}, {b1[0], -1}};
    bool real[2] = {false, false};
    int lower = 0;
    for (std::int64_t z = b0[2] - 1; z < b1[2]; ++z) {
        const int upper = 1 - lower;
        real[upper] = z + 1 < b1[2];
        if (real[upper]) {
            runs[upper].clear();
            for (std::int64_t y = b0[1]; y < b1[1]; ++y) {
                first[upper][static_cast<std::size_t>(y - b0[1])] = runs[upper].size();
                auto line = [&](T v, std::int64_t s, std::int64_t e) { return runOf(v, y, z + 1, s, e); };
                EncodeLine<T>(data + y * stride[1] + (z + 1) * stride[2], stride[0], b0[0], b1[0], line, runs[upper]);
            }
        }
        auto line = [&](int plane, std::int64_t y) -> const StRun* {
            if (!real[plane] || y < b0[1] || y >= b1[1]) return empty;
            return runs[plane].data() + first[plane][static_cast<std::size_t>(y - b0[1])];
        };
        for (std::int64_t y = b0[1] - 1; y < b1[1]; ++y) {
            const StRun* const lines[4] = {line(lower, y), line(lower, y + 1), line(upper, y), line(upper, y + 1)};
            if (IsEmptyLine(lines[0], b1[0]) && IsEmptyLine(lines[1], b1[0]) && IsEmptyLine(lines[2], b1[0]) &&
                IsEmptyLine(lines[3], b1[0]))
                continue;
            CountRowPair(lines, b0[0], b1[0], add);
        }
        lower = upper;
    }
}

// The projections of the ten diagonal directions, with the spacing scaled so
// that its smallest entry is 1 (e that entry, s the scaled spacing).
struct CProjection {
    double e;
    double s[3] = {1, 1, 1};
    double qx, qy, qz;
    explicit CProjection(const double r[3]) {
        e = std::min({r[0], r[1], r[2]});
        if (e > 0)
            for (int a = 0; a < 3; ++a) s[a] = r[a] / e;
        else
            e = 1;
        qx = s[0] * s[0], qy = s[1] * s[1], qz = s[2] * s[2];
    }
    // Non-decreasing in x for the eight directions with an x term, constant
    // in x for the first two.
    double operator()(int d, double x, double y, double z) const {
        switch (d) {
            case 0: return qy * y + qz * z;
            case 1: return qz * z - qy * y;
            case 2: return qx * x + qz * z;
            case 3: return qx * x - qz * z;
            case 4: return qx * x + qy * y;
            case 5: return qx * x - qy * y;
            case 6: return qx * x + qy * y + qz * z;
            case 7: return qx * x + qy * y - qz * z;
            case 8: return qx * x - qy * y + qz * z;
            default: return qx * x - qy * y - qz * z;
        }
    }
    // Directions 2 to 9, the ones with an x term, at once.
    void WithX(double x, double y, double z, double p[8]) const {
        p[0] = qx * x + qz * z;
        p[1] = qx * x - qz * z;
        p[2] = qx * x + qy * y;
        p[3] = qx * x - qy * y;
        p[4] = qx * x + qy * y + qz * z;
        p[5] = qx * x + qy * y - qz * z;
        p[6] = qx * x - qy * y + qz * z;
        p[7] = qx * x - qy * y - qz * z;
    }
};

// One 3-D object while it is counted: its box, its record (whose first block
// of counts is filled), and its bounds. A run of object voxels lowers every
// minimum at its start and raises every maximum at its end; the projections
// grow with x, so per voxel line only the first start and the last end
// matter, kept until the walk leaves the line.
struct StCounted {
    std::uint64_t label = 0;
    std::int64_t b0[3] = {}, b1[3] = {};
    std::unique_ptr<StObjectFeaturesData3d> record;
    double lo[10], hi[10];
    std::int64_t line = -1, y = 0, z = 0, first = 0, last = 0;
    // Counted over its own box: it has voxels outside its box, or its label
    // does not fit the pixel type.
    bool alone = false;

    void Reset() {
        std::memset(record->vConfigurations, 0, sizeof record->vConfigurations);
        for (int d = 0; d < 10; ++d) lo[d] = 1.7976931348623157e308, hi[d] = -1.7976931348623157e308;
        line = -1;
    }
    void Flush(const CProjection& P) {
        if (line < 0) return;
        for (int d = 0; d < 10; ++d) {
            lo[d] = std::min(lo[d], P(d, double(first), double(y), double(z)));
            hi[d] = std::max(hi[d], P(d, double(last), double(y), double(z)) + (d < 2 ? P.qx : 0.0));
        }
        line = -1;
    }
    void Take(std::int64_t id, std::int64_t ly, std::int64_t lz, std::int64_t start, std::int64_t end,
              const CProjection& P) {
        if (line != id) {
            Flush(P);
            line = id, y = ly, z = lz, first = start;
        }
        last = end;
    }
    bool Holds(std::int64_t ly, std::int64_t lz, std::int64_t start, std::int64_t end) const {
        return ly >= b0[1] && ly < b1[1] && lz >= b0[2] && lz < b1[2] && start >= b0[0] && end <= b1[0];
    }
};

// The configuration counts and bounds of every object with voxels, in label
// order: one walk over the whole image for the labels the pixel type holds,
// then a walk over its own box for each label that has voxels outside its
// box (labeling data that does not belong to the pixels) or does not fit the
// pixel type, where everything outside the box reads as no object.
template <class T>
std::vector<StCounted> CountObjects3d(const StLabelingData& labels, const std::int64_t offset[3],
                                      const std::int64_t size[3], const std::int64_t stride[3],
                                      const unsigned char* data, const CProjection& P) {
    std::vector<StCounted> objects;
    const std::uint64_t top = std::min<std::uint64_t>(labels.nMaxLabel, std::numeric_limits<T>::max());
    std::vector<std::int64_t> index(static_cast<std::size_t>(top) + 1, -1);
    for (std::uint64_t L = 0; L <= labels.nMaxLabel; ++L) {
        const std::size_t i = static_cast<std::size_t>(L);
        if (labels.vNoOfVoxels[i] == 0) continue;
        StCounted o;
        o.label = L;
        o.record = std::make_unique<StObjectFeaturesData3d>();
        const std::int64_t boxOffset[3] = {labels.vBoxOffsetX[i], labels.vBoxOffsetY[i], labels.vBoxOffsetZ[i]};
        const std::int64_t boxSize[3] = {labels.vBoxSizeX[i], labels.vBoxSizeY[i], labels.vBoxSizeZ[i]};
        for (int a = 0; a < 3; ++a) {
            o.b0[a] = boxOffset[a] - offset[a];
            o.b1[a] = o.b0[a] + boxSize[a];
        }
        o.Reset();
        if (L <= top)
            index[i] = static_cast<std::int64_t>(objects.size());
        else
            o.alone = true;
        objects.push_back(std::move(o));
    }
    auto runOf = [&](T v, std::int64_t y, std::int64_t z, std::int64_t start, std::int64_t end) -> std::int64_t {
        if (static_cast<std::uint64_t>(v) > top) return -1;
        const std::int64_t id = index[static_cast<std::size_t>(v)];
        if (id < 0) return -1;
        StCounted& o = objects[static_cast<std::size_t>(id)];
        if (!o.Holds(y, z, start, end)) o.alone = true;
        o.Take(z * size[1] + y, y, z, start, end, P);
        return id;
    };
    std::vector<std::uint64_t*> counts(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) counts[i] = objects[i].record->vConfigurations;
    auto add = [&](std::int64_t id, unsigned config, std::uint64_t count) {
        counts[static_cast<std::size_t>(id)][config] += count;
    };
    const std::int64_t whole0[3] = {0, 0, 0};
    CountWindow<T>(data, stride, whole0, size, runOf, add);
    for (StCounted& o : objects) {
        o.Flush(P);
        if (!o.alone) continue;
        o.Reset();
        const T label = static_cast<T>(o.label);
        auto own = [&](T v, std::int64_t y, std::int64_t z, std::int64_t start, std::int64_t end) -> std::int64_t {
            if (v != label) return -1;
            o.Take(z * size[1] + y, y, z, start, end, P);
            return 0;
        };
        auto addOwn = [&](std::int64_t, unsigned config, std::uint64_t count) { o.record->vConfigurations[config] += count; };
        CountWindow<T>(data, stride, o.b0, o.b1, own, addOwn);
        o.Flush(P);
    }
    for (StCounted& o : objects) o.record->vConfigurations[0] = 0;
    return objects;
}

// First x in [a, b) where the monotone test turns true; b when it never
// does. The guess is tried first with its neighbour, then bisection.
template <class F>
std::int64_t FirstWhere(std::int64_t a, std::int64_t b, std::int64_t guess, const F& test) {
    guess = std::clamp(guess, a, b);
    if (guess == b) {
        if (b == a || !test(b - 1)) return b;
        b = b - 1;
    } else if (test(guess)) {
        if (guess == a || !test(guess - 1)) return guess;
        b = guess - 1;
    } else {
        a = guess + 1;
        if (a == b || test(a)) return a;
        ++a;
    }
    while (a < b) {
        const std::int64_t mid = a + (b - a) / 2;
        if (test(mid))
            b = mid;
        else
            a = mid + 1;
    }
    return a;
}

// The integer at or above v, clamped into [a, b] (v may be infinite).
std::int64_t CeilInto(double v, std::int64_t a, std::int64_t b) {
    if (!(v > double(a))) return a;
    if (!(v < double(b))) return b;
    return static_cast<std::int64_t>(std::ceil(v));
}

// The counts of the hull: the voxels of the box with lo <= projection < hi in
// every direction. The projections grow with x, so each voxel line of the box
// holds one interval of hull voxels, found by bisection with the same test.
void CountHull(const std::int64_t b0[3], const std::int64_t b1[3], const double lo[10], const double hi[10],
               const CProjection& P, std::uint64_t h[318]) {
    std::memset(h, 0, 318 * sizeof(std::uint64_t));
    const std::int64_t ny = b1[1] - b0[1], nz = b1[2] - b0[2];
    std::vector<StRun> lines(static_cast<std::size_t>(ny * nz) * 4);
    for (std::int64_t z = b0[2]; z < b1[2]; ++z)
        for (std::int64_t y = b0[1]; y < b1[1]; ++y) {
            const double dy = double(y), dz = double(z);
            std::int64_t start = b1[0], end = b1[0];
            bool fits = true;
            for (int d = 0; d < 2; ++d) {
                const double p = P(d, double(b0[0]), dy, dz);
                fits = fits && lo[d] <= p && p < hi[d];
            }
            if (fits) {
                // Guesses from the straight lines, then the exact test.
                double c[8];
                P.WithX(0.0, dy, dz, c);
                double below = -std::numeric_limits<double>::infinity(), above = std::numeric_limits<double>::infinity();
                for (int d = 0; d < 8; ++d) {
                    below = std::max(below, (lo[d + 2] - c[d]) / P.qx);
                    above = std::min(above, (hi[d + 2] - c[d]) / P.qx);
                }
                double p[8];
                start = FirstWhere(b0[0], b1[0], CeilInto(below, b0[0], b1[0]), [&](std::int64_t x) {
                    P.WithX(double(x), dy, dz, p);
                    bool all = true;
                    for (int d = 0; d < 8; ++d) all = all && lo[d + 2] <= p[d];
                    return all;
                });
                end = FirstWhere(start, b1[0], CeilInto(above, start, b1[0]), [&](std::int64_t x) {
                    P.WithX(double(x), dy, dz, p);
                    bool all = true;
                    for (int d = 0; d < 8; ++d) all = all && p[d] < hi[d + 2];
                    return !all;
                });
            }
            StRun* r = &lines[static_cast<std::size_t>(((z - b0[2]) * ny + (y - b0[1])) * 4)];
            int n = 0;
            if (start >= end) {
                r[n++] = {b0[0], -1};
            } else {
                if (start > b0[0]) r[n++] = {b0[0], -1};
                r[n++] = {start, 0};
                if (end < b1[0]) r[n++] = {end, -1};
            }
            r[n] = {b1[0], -1};
        }
    const StRun empty[2] = {{b0[0], -1}, {b1[0], -1}};
    auto line = [&](std::int64_t y, std::int64_t z) -> const StRun* {
        if (y < b0[1] || y >= b1[1] || z < b0[2] || z >= b1[2]) return empty;
        return &lines[static_cast<std::size_t>(((z - b0[2]) * ny + (y - b0[1])) * 4)];
    };
    auto add = [&](std::int64_t, unsigned config, std::uint64_t count) { h[config] += count; };
    for (std::int64_t z = b0[2] - 1; z < b1[2]; ++z)
        for (std::int64_t y = b0[1] - 1; y < b1[1]; ++y) {
            const StRun* const rows[4] = {line(y, z), line(y + 1, z), line(y, z + 1), line(y + 1, z + 1)};
            if (IsEmptyLine(rows[0], b1[0]) && IsEmptyLine(rows[1], b1[0]) && IsEmptyLine(rows[2], b1[0]) &&
                IsEmptyLine(rows[3], b1[0]))
                continue;
            CountRowPair(rows, b0[0], b1[0], add);
        }
    h[0] = 0;
}

// The surface and curvature weights of the relative spacing and the hull's
// surface weights of the scaled spacing: the same for every object.
struct StWeights3d {
    double surface[7], curvature[7], hull[7];
    explicit StWeights3d(const double r[3]) {
        const CProjection projection(r);
        SurfaceWeights(CTriple<double>(r[0], r[1], r[2]), surface);
        MeanCurvatureWeights(CTriple<double>(r[0], r[1], r[2]), curvature);
        SurfaceWeights(CTriple<double>(projection.s[0], projection.s[1], projection.s[2]), hull);
    }
};

// One object from its counts and bounds (CountObjects3d).
void Measure3d(const StCounted& o, const StWeights3d& weights, const double r[3], const std::int64_t offset[3], const std::int64_t image[3],
               bool onBorder, StObjectFeaturesData3d& f) {
    const std::int64_t* b0 = o.b0;
    const std::int64_t* b1 = o.b1;
    static const char* const names[6] = {"ix0", "iy0", "iz0", "ix1", "iy1", "iz1"};
    const std::int64_t coords[6] = {b0[0], b0[1], b0[2], b1[0], b1[1], b1[2]};
    for (int i = 0; i < 6; ++i)
        if (coords[i] < 0)
            throw CException(TELV_EXLOC0("TELV::CObjectFeaturesImplementation3d::getObjectBounds"),
                             CString("image too big -- coordinate overflow (%1=%2)").Arg(names[i]).Arg(static_cast<long long>(coords[i])).c_str());
    const CTriple<double> rel(r[0], r[1], r[2]);
    f.dVolume = VolumeFromPartition(f.vConfigurations, rel);
    double P[26], E[13];
    AreaOfProjections(f.vConfigurations, rel, P);
    std::memcpy(f.vWeightsSurfaceArea, weights.surface, sizeof weights.surface);
    f.dSurfaceArea = SurfaceFromProjections(P, f.vWeightsSurfaceArea);
    LengthsOfProjections(f.vConfigurations, rel, E);
    std::memcpy(f.vWeightsMeanCurvature, weights.curvature, sizeof weights.curvature);
    f.dIntegralOfMeanCurvature = MeanCurvatureFromProjections(E, f.vWeightsMeanCurvature);
    f.dEulerNumber = EulerNumberFromConfigurations(
        f.vConfigurations, 15, CObjectFeaturesCalculator::s_bStandardRotationAverageWithRespectToOctaederGroup);
    f.dIntegralOfTotalCurvature = 12.566370614359172 * f.dEulerNumber;
    const double V = f.dVolume, S = f.dSurfaceArea, M = f.dIntegralOfMeanCurvature;
    f.dShapeFactor1 = S > c_dEps ? std::clamp(6 * std::sqrt(c_dPi) * V / std::pow(S, 1.5), 0.0, 1.0) : 0.0;
    if (std::fabs(M) > c_dEps) {
        f.dShapeFactor2 = 473.7410112522892 * V / std::pow(std::fabs(M), 3);
        f.dShapeFactor3 = std::max(0.0, 4 * c_dPi * S / (M * M));
    } else {
        f.dShapeFactor2 = f.dShapeFactor3 = 0;
    }
    f.dDiameterOfCorrespondingBall = std::cbrt(V) * std::cbrt(1.909859317102744);
    // Edge-correction weight.
    f.dWeightMilesLantuejoul = 1;
    for (int a = 0; a < 3; ++a) {
        const double N = double(image[a]), n = double(b1[a] - b0[a]);
        f.dWeightMilesLantuejoul *= N / (N - n);
    }
    if (onBorder) f.dWeightMilesLantuejoul = 0;
    // Bounds of the 10 diagonal directions.
    const CProjection projection(r);
    const double e = projection.e;
    const double* s = projection.s;
    const double qx = projection.qx, qy = projection.qy, qz = projection.qz;
    double lo[10], hi[10];
    std::memcpy(lo, o.lo, sizeof lo);
    std::memcpy(hi, o.hi, sizeof hi);
    for (int d = 0; d < 10; ++d) {
        if (std::fabs(lo[d]) <= c_dEps) lo[d] = 0;
        if (std::fabs(hi[d]) <= c_dEps) hi[d] = 0;
    }
    // The 26-sided hull in the box, its counts, volume and surface.
    CountHull(b0, b1, lo, hi, projection, f.vConfigurationsConvexHull);
    const CTriple<double> scaled(s[0], s[1], s[2]);
    double Ph[26], wh[7];
    AreaOfProjections(f.vConfigurationsConvexHull, scaled, Ph);
    std::memcpy(wh, weights.hull, sizeof wh);
    f.dVolumeConvexHull = VolumeFromPartition(f.vConfigurationsConvexHull, scaled) * e * e * e;
    f.dSurfaceAreaConvexHull = SurfaceFromProjections(Ph, wh) * e * e;
    // Diameters.
    const double dxy = std::hypot(s[0], s[1]), dxz = std::hypot(s[0], s[2]), dyz = std::hypot(s[1], s[2]);
    const double dxyz = std::sqrt(qx + qy + qz);
    f.vDiameters[0] = double(b1[0] - b0[0]) * s[0];
    f.vDiameters[1] = double(b1[1] - b0[1]) * s[1];
    f.vDiameters[2] = double(b1[2] - b0[2]) * s[2];
    const int order[10] = {4, 5, 2, 3, 0, 1, 6, 9, 8, 7};  // x+y, x-y, x+z, x-z, y+z, z-y, x+y+z, x-y-z, x-y+z, x+y-z
    const double norms[10] = {dxy, dxy, dxz, dxz, dyz, dyz, dxyz, dxyz, dxyz, dxyz};
    for (int k = 0; k < 10; ++k) f.vDiameters[3 + k] = (hi[order[k]] - lo[order[k]]) / norms[k];
    for (double& d : f.vDiameters) d *= e;
    MeanAndDeviation(f.vDiameters, f.vDiameters + 13, &f.sDiameters);
    for (int k = 0; k < 13; ++k) Algo::Lattice::LineDirection(k, r, f.vDirections[k]);
    for (int a = 0; a < 3; ++a) f.vCenter[a] = double((b0[a] + b1[a]) / 2 + offset[a]) * r[a];
}

template <class T>
void Measure2d(const CObject<T>& o, const double r[2], StObjectFeaturesData2d& f) {
    const std::int64_t* b0 = o.b0;
    const std::int64_t* b1 = o.b1;
    // Cells in transposed code: bit 0 (x, y), 1 (x, y+1), 2 (x+1, y), 3 (x+1, y+1).
    std::uint64_t h[26] = {};
    for (std::int64_t y = b0[1] - 1; y <= b1[1] - 1; ++y)
        for (std::int64_t x = b0[0] - 1; x <= b1[0] - 1; ++x)
            ++h[unsigned(o.In(x, y, 0)) | unsigned(o.In(x, y + 1, 0)) << 1 | unsigned(o.In(x + 1, y, 0)) << 2 |
                unsigned(o.In(x + 1, y + 1, 0)) << 3];
    h[0] = 0;
    std::uint64_t odd = 0;
    for (int c = 1; c < 16; c += 2) odd += h[c];
    f.dArea = double(odd) * r[0] * r[1];
    // Boundary fractal dimension from the 3x3 windows of the box padded by
    // one pixel of background on every side, so that the windows see the
    // object's edge where it fills its box.
    static const int pairs[8][4] = {{0, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 1, 1}, {0, 1, 1, 0},
                                    {0, 0, 0, 2}, {0, 0, 2, 2}, {0, 2, 2, 2}, {0, 2, 2, 0}};
    double n[8] = {};
    for (std::int64_t y = b0[1] - 1; y + 2 <= b1[1]; ++y)
        for (std::int64_t x = b0[0] - 1; x + 2 <= b1[0]; ++x)
            for (int p = 0; p < 8; ++p)
                if (o.In(x + pairs[p][0], y + pairs[p][1], 0) != o.In(x + pairs[p][2], y + pairs[p][3], 0)) n[p] += 1;
    double sum = 0;
    for (int d = 0; d < 4; ++d)
        if (n[d] > c_dEps && n[d + 4] > c_dEps) sum += std::log(n[d + 4]) - std::log(n[d]);
    const double D = 2 - sum / (4 * std::log(2.0));
    double c[8];
    LengthsOfProjections2d(h, r[0], r[1], c);
    const double diag = std::hypot(r[0], r[1]);
    const double lambda[4] = {r[0], diag, r[1], diag};
    const double rbar = (r[0] + r[1]) / 2;
    for (int k = 0; k < 8; ++k) c[k] = c[k] > c_dEps ? c[k] * std::pow(lambda[k % 4] / rbar, D - 1) : 0.0;
    const double L = BoundaryFromProjections2d(c, r[0], r[1]);
    f.dBoundaryLength = std::isfinite(L) && std::fabs(L) > 1.1920928955078125e-7 ? L : 0.0;
    f.dEulerNumber = EulerNumber2d(h, 3, CObjectFeaturesCalculator::s_bStandardRotationAverageWithRespectToOctaederGroup);
    f.dIntegralOfCurvature = 6.283185307179586 * f.dEulerNumber;
    double chords = 0;
    for (int k = 0; k < 8; ++k) {
        f.vDiameters[k] = c[k] > c_dEps ? f.dArea / c[k] : 0.0;
        chords += f.vDiameters[k];
    }
    f.dMeanChordLength = chords / 8;
    MeanAndDeviation(f.vDiameters, f.vDiameters + 8, &f.sDiameters);
    const double beta = std::atan2(r[1], r[0]);
    const double angles[8] = {0, beta, c_dPi / 2, c_dPi - beta, c_dPi, beta + c_dPi, 4.71238898038469, (c_dPi - beta) + c_dPi};
    std::memcpy(f.vAngles, angles, sizeof angles);
    f.dDiameterOfCorrespondingCircle = std::sqrt(4 * f.dArea / c_dPi);
    f.vCenter[0] = double((b1[0] - b0[0]) / 2 + b0[0]) * r[0];
    f.vCenter[1] = double((b1[1] - b0[1]) / 2 + b0[1]) * r[1];
}

// The per-label loop over the table type.
template <class T, class Table, class Record>
void Loop(const StLabelingData& labels, Table& result, int dim, const double spacing[3], const std::int64_t offset[3],
          const std::int64_t size[3], const std::int64_t stride[3], const unsigned char* data, bool statistics) {
    const double m = dim == 3 ? (spacing[0] + spacing[1] + spacing[2]) / 3 : (spacing[0] + spacing[1]) / 2;
    const double r[3] = {spacing[0] / m, spacing[1] / m, dim == 3 ? spacing[2] / m : 1.0};
    result.Resize(labels.nNoOfLabels, labels.nMaxLabel);
    result.sLabelingData = labels;
    result.nNoOfLabels = labels.nNoOfLabels;
    result.nMaxLabel = labels.nMaxLabel;
    result.nNoOfObjects = 0;
    std::uint64_t pixels = 1;
    for (int a = 0; a < dim; ++a) pixels *= static_cast<std::uint64_t>(size[a]);
    const double unit = dim == 3 ? r[0] * r[1] * r[2] : r[0] * r[1];
    CObjectFeatureStatistics<Record> stats;
    const Record* first = nullptr;
    std::vector<StCounted> counted;
    const StWeights3d weights(r);
    if constexpr (std::is_same_v<Record, StObjectFeaturesData3d>)
        counted = CountObjects3d<T>(labels, offset, size, stride, data, CProjection(r));
    std::size_t next = 0;
    for (std::uint64_t L = 0; L <= labels.nMaxLabel; ++L) {
        const std::size_t i = static_cast<std::size_t>(L);
        if (labels.vNoOfVoxels[i] == 0) continue;
        std::unique_ptr<Record> record;
        if constexpr (std::is_same_v<Record, StObjectFeaturesData3d>)
            record = std::move(counted[next].record);
        else
            record = std::make_unique<Record>();
        record->nLabel = L;
        CObject<T> o{data, stride, {0, 0, 0}, {1, 1, 1}, static_cast<T>(L)};
        const std::int64_t* boxOffset[3] = {&labels.vBoxOffsetX[i], &labels.vBoxOffsetY[i], &labels.vBoxOffsetZ[i]};
        const std::int64_t* boxSize[3] = {&labels.vBoxSizeX[i], &labels.vBoxSizeY[i], &labels.vBoxSizeZ[i]};
        for (int a = 0; a < dim; ++a) {
            o.b0[a] = *boxOffset[a] - offset[a];
            o.b1[a] = o.b0[a] + *boxSize[a];
        }
        if constexpr (std::is_same_v<Record, StObjectFeaturesData3d>)
            Measure3d(counted[next++], weights, r, offset, size, labels.vOnBorder[i], *record);
        else
            Measure2d(o, r, *record);
        record->Rescale(m);
        if (statistics && L != 0) {
            stats.Add(*record);
            if (first == nullptr) first = record.get();
        }
        result.vObjects[i] = std::move(record);
        ++result.nNoOfObjects;
    }
    if constexpr (std::is_same_v<Record, StObjectFeaturesData3d>) {
        result.nTotalVoxel = pixels;
        result.dUnitVolume = unit * m * m * m;
        result.dTotalVolume = double(pixels) * unit * m * m * m;
    } else {
        result.nTotalPixel = pixels;
        result.dUnitArea = unit * m * m;
        result.dTotalArea = double(pixels) * unit * m * m;
    }
    if (statistics) {
        const Record& directions = first != nullptr ? *first : *result.vObjects[0];
        stats.Finish(result.sMeanWithoutBackground, result.sStdDevWithoutBackground, directions);
        if (result.vObjects[0]) stats.Add(*result.vObjects[0]);
        stats.Finish(result.sMeanAll, result.sStdDevAll, directions);
    }
    result.bHasStatistics = statistics;
}

}  // namespace

CObjectFeaturesCalculator::CObjectFeaturesCalculator(const CImage& image, bool statistics, int id)
    : m_nNeighborhoodId(id), m_bStatistics(statistics), m_pImage(&image) {
    const char* const function = "TELV::CObjectFeaturesCalculator::CObjectFeaturesCalculator";
    const CSize& size = image.Size();
    m_nDim = size.Dim();
    const IImage::CType& type = image.Type();
    m_bBinary = type == IMAGE_BINARY_FG;
    if (!IsPixelTypeIn<PixelTypes::Labels>(type))
        throw CException(TELV_EXLOC0(function), CString("Wrong image type '%1' (whether mono nor gray 8/16/32 bit integer).")
                                                    .Arg(type.ToString())
                                                    .c_str());
    if (m_nDim != 2 && m_nDim != 3)
        throw CException(TELV_EXLOC0(function),
                         CString("Wrong image dimension '%1' (only 2d and 3d supported)").Arg(m_nDim).c_str());
    if (m_nDim == 3 && id != 15) throw CException(TELV_EXLOC0(function), "Only neighborhood N14_1 is supported (for now).");
    if (m_nDim == 2 && id != 3) throw CException(TELV_EXLOC0(function), "Only neighborhood N6_1 is supported (for now).");
    double s[3] = {1, 1, 1};
    if (CZarnHeaderTools::GetSpacing(image, s[0], s[1], s[2]))
        for (int a = 0; a < m_nDim; ++a)
            if (!std::isfinite(s[a]) || !(s[a] > c_dEps)) s[a] = 1.0;
    std::uint32_t o[3] = {0, 0, 0};
    if (!CZarnHeaderTools::GetOffset(image, o[0], o[1], o[2])) o[0] = o[1] = o[2] = 0;
    for (int a = 0; a < 3; ++a) {
        m_vPixelSpacing[a] = s[a];
        m_vImageOffset[a] = o[a];
        m_vImageSize[a] = a < m_nDim ? size[a] : 0;
        m_vByteStride[a] = a < m_nDim ? image.Stride()[a] : 0;
    }
    for (int a = 0; a < m_nDim; ++a)
        if (m_vImageSize[a] < 2)
            throw CException(TELV_EXLOC0(function),
                             CString("image is degenerated - size is %1").Arg(CPos(size).ToString()).c_str());
    m_pData = image.Buffer().Ptr();
}

void CObjectFeaturesCalculator::CheckBoxes(const StLabelingData& labels) const {
    const std::vector<std::int64_t>* off[3] = {&labels.vBoxOffsetX, &labels.vBoxOffsetY, &labels.vBoxOffsetZ};
    const std::vector<std::int64_t>* len[3] = {&labels.vBoxSizeX, &labels.vBoxSizeY, &labels.vBoxSizeZ};
    for (std::size_t l = 0; l < labels.vNoOfVoxels.size() && l <= labels.nMaxLabel; ++l) {
        if (labels.vNoOfVoxels[l] == 0) continue;
        for (int a = 0; a < m_nDim; ++a) {
            const std::int64_t start = (*off[a])[l] - m_vImageOffset[a], n = (*len[a])[l];
            if (start < 0 || n < 1 || start + n > m_vImageSize[a])
                throw CException(TELV_EXLOC0("TELV::CObjectFeaturesCalculator::Calculate"),
                                 CString("labeling data of label %1 has a box outside the image (axis %2: offset %3, size %4, image size %5).")
                                     .Arg(static_cast<unsigned long long>(l))
                                     .Arg(a)
                                     .Arg(static_cast<long long>((*off[a])[l]))
                                     .Arg(static_cast<long long>(n))
                                     .Arg(static_cast<long long>(m_vImageSize[a]))
                                     .c_str());
        }
    }
    if (labels.vNoOfVoxels.size() < std::size_t(labels.nMaxLabel) + 1)
        throw CException(TELV_EXLOC0("TELV::CObjectFeaturesCalculator::Calculate"), "labeling data has fewer slots than labels.");
}

template <class All, class One>
void CObjectFeaturesCalculator::Calculate(const StLabelingData& labels, All& result, int dim) const {
    CheckBoxes(labels);
    const bool stats = !m_bBinary && m_bStatistics && labels.nNoOfLabels > 2 && labels.nMaxLabel > 1;
    DispatchPixelType<PixelTypes::Labels>(m_pImage->Type(), [&](auto tag) {
        Loop<typename decltype(tag)::type, All, One>(labels, result, dim, m_vPixelSpacing, m_vImageOffset, m_vImageSize,
                                                     m_vByteStride, m_pData, stats);
    }, "TELV::CObjectFeaturesCalculator::Calculate");
}

void CObjectFeaturesCalculator::Calculate(const StLabelingData& labels, StAllObjectFeaturesData3d& result) const {
    Calculate<StAllObjectFeaturesData3d, StObjectFeaturesData3d>(labels, result, 3);
}

void CObjectFeaturesCalculator::Calculate(const StLabelingData& labels, StAllObjectFeaturesData2d& result) const {
    Calculate<StAllObjectFeaturesData2d, StObjectFeaturesData2d>(labels, result, 2);
}

// ---- entry points ------------------------------------------------------------------------------

namespace {
const std::string s_sObjectFeaturesInAttributes =
    std::string(CZarnHeaderTools::c_sTagFeatures.c_str()) + "/Object Features";
}  // namespace

const char* const CObjectFeatures::s_szTagObjectFeatures = "Object Features";
const char* CObjectFeatures::s_szTagObjectFeaturesInImageAttributes = s_sObjectFeaturesInAttributes.c_str();

void CObjectFeatures::Calculate(const CImage& image, CValueMap& features, bool statistics, int id) {
    const int d = image.Size().Dim();
    if (d != 2 && d != 3)
        throw CException(TELV_EXLOC0("TELV::CObjectFeatures::Calculate"),
                         CString("Wrong image dimension '%1' (only 2d and 3d supported)").Arg(d).c_str());
    static const std::string key =
        std::string(CZarnHeaderTools::c_sTagFeatures.c_str()) + "/" + CExtractorLabelData::KeyToLabelData();
    StLabelingData labels;
    const CValue* stored = image.Attributes().Entry(CValue_Key(key.c_str()), false);
    if (stored != nullptr && stored->Map() != nullptr)
        labels.Set(*stored->Map());
    else
        CExtractorLabelData::Extract(image, labels);
    const CObjectFeaturesCalculator calculator(image, statistics, id);
    // The map is made in its place (no copy of it, which would double the
    // memory of a table of many objects).
    std::unique_ptr<CValueMap> result;
    if (d == 3) {
        StAllObjectFeaturesData3d table(labels.nNoOfLabels, labels.nMaxLabel);
        calculator.Calculate(labels, table);
        result.reset(new CValueMap(static_cast<CValueMap>(table)));
    } else {
        StAllObjectFeaturesData2d table(labels.nNoOfLabels, labels.nMaxLabel);
        calculator.Calculate(labels, table);
        result.reset(new CValueMap(static_cast<CValueMap>(table)));
    }
    features.SetEntry(CValue_Key(s_szTagObjectFeatures), result.release());
}

void CObjectFeatures::Calculate(CImage& image, bool statistics, int id) {
    CValueMap& attributes = image.Attributes();
    const CValue_Key key(CZarnHeaderTools::c_sTagFeatures.c_str());
    const CValue* current = attributes.Entry(key, false);
    if (current == nullptr || current->Map() == nullptr) attributes.SetEntry(key, new CValueMap);
    Calculate(static_cast<const CImage&>(image), *attributes.Entry(key, true)->Map(), statistics, id);
}

}  // namespace TELV
