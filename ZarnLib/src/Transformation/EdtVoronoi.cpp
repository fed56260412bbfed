/*
 * Turns seeds into a map of exact Euclidean distances, one axis at a time: each line is replaced
 * by the lower envelope of the parabolas standing on its sites, and the output of one axis is the
 * input of the next. Between the passes the pixels hold squared distances, with FLT_MAX for "no
 * seed reached yet". CalculateDistanceMap and CalculateDistanceMapOneLabel check their images and
 * prepare these start values, then hand over to CalculateDistanceMapCore, which runs the passes,
 * scales back to the spacing's unit, takes the root on request and stores the extremes. VoronoiEdt
 * and VoronoiEdtAlong run one line or one axis of the same work, without scaling or root.
 */
#include "ZarnTransformation/EdtVoronoi.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <vector>

#include "algpak_zarnlib/Utils/PointOperations.h"
#include "algpak_zarnlib/Utils/PointOperationsImpl.h"
#include "algpak_zarnlib/Utils/visitors/PointOperationArithmetics.h"
#include "algpak_zarnlib/Utils/visitors/PointOperationStatistics.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/IImage.h"
#include "korlib2image/Image/PixelDispatch.h"

namespace TELV {

namespace {

// Recognised by exact comparison: VoronoiLine leaves such a value out of the envelope instead of
// using it as a height, and the final scaling turns it into 0.
constexpr float c_fUnknown = std::numeric_limits<float>::max();

const char* const c_szPassCaption = "Computing the Voronoi distance map ...";

// 0 at the seeds, the unknown marker (FLT_MAX, all bits for 32-bit) elsewhere.
template <class T>
struct CInitDistImage {
    // When true the background pixels are the seeds, so that foreground pixels receive their
    // distance to the nearest background; when false the roles are swapped.
    bool m_bComputeOnForeground = true;
    void preprocess() {}
    void operator()(T& d, unsigned char b) const {
        // A pixel that is neither 0 nor 1 is no seed in either mode.
        const bool seed = (b == 0 && m_bComputeOnForeground) || (b == 1 && !m_bComputeOnForeground);
        if constexpr (std::is_same_v<T, float>)
            d = seed ? 0.0f : c_fUnknown;
        else
            d = seed ? 0u : 0xFFFFFFFFu;
    }
    void postprocess() {}
};

// FLT_MAX (no seed reached) becomes 0, everything else is scaled by the
// factor, saturated to the float range.
struct CorrectInitAndDoIsotropicScaling {
    // The square of the length unit the passes worked in, because the values are still squared
    // distances when this runs.
    float m_fFactor = 1.0f;
    void preprocess() {}
    void operator()(float& v) const {
        // After the passes over all axes one seed has reached every pixel, so the marker is left
        // only in an image without any seed and without embedding. Such a map becomes 0 throughout
        // and looks the same as one made of seeds alone.
        if (v == c_fUnknown) {
            v = 0.0f;
            return;
        }
        // The product can overflow to infinity: 1e38 times 100 ends as FLT_MAX here, so that the
        // root and the search for extremes see finite numbers.
        const float r = m_fFactor * v;
        if (!std::isfinite(r) || r > c_fUnknown || r < -c_fUnknown)
            v = ((v < 0) != (m_fFactor < 0)) ? -c_fUnknown : c_fUnknown;
        else
            v = r;
    }
    void postprocess() {}
};

// The lower envelope of one line of L values (f, stride apart in bytes; the
// embedded line has a virtual 0 before and after). g and h hold L + 2 floats.
// Linear in L: each site enters and leaves the envelope once, the output scan
// only moves forward.
void VoronoiLine(unsigned char* f, std::int64_t n, std::int64_t stride, double spacing, bool embedded, float* g,
                 float* h) {
    // With embedding, pixel i sits at index i + 1, one spacing away from the virtual zeros at both
    // ends. Three unknown pixels at spacing 1 thus become 1, 4, 1.
    const std::int64_t L = embedded ? n + 2 : n;
    const std::int64_t shift = embedded ? 1 : 0;
    // Number of sites on the envelope, which is kept as a stack: g holds their heights (squared
    // distances from earlier passes), h their positions, in ascending order.
    std::int64_t k = 0;
    for (std::int64_t i = 0; i < L; ++i) {
        float v;
        if (embedded && (i == 0 || i == L - 1))
            v = 0.0f;
        else
            std::memcpy(&v, f + (i - shift) * stride, sizeof v);
        // An unknown pixel contributes no parabola, but it still receives a value in the output
        // scan below.
        if (v == c_fUnknown) continue;
        const double w = static_cast<double>(i) * spacing;
        // The last site is dropped when the new one and the one before it cover its whole stretch.
        // With heights 0, 9, 0 at positions 0, 1, 2 the test gives 2*9 - 1*0 - 1*0 - 1*1*2 = 16 >
        // 0, so the middle site goes and its pixel later reads 1. Dropping one can expose another,
        // hence the loop; it needs two sites on the stack.
        while (k >= 2) {
            const float g1 = g[k - 2], h1 = h[k - 2], g2 = g[k - 1], h2 = h[k - 1];
            const float d1 = h2 - h1;
            const double d2 = w - h2, d3 = w - h1;
            if (d3 * g2 - d2 * g1 - static_cast<double>(d1 * v) - d1 * d2 * d3 > 0)
                --k;
            else
                break;
        }
        g[k] = v;
        h[k] = static_cast<float>(w);
        ++k;
    }
    // A line without sites keeps its markers, so that a pass along a later axis can still fill it.
    if (k == 0) return;
    // Overwriting f from here on does no harm, since the envelope is held in g and h. Both x and
    // the site positions ascend, so the nearest site never moves back.
    std::int64_t l = 0;
    for (std::int64_t i = 0; i < L; ++i) {
        const double x = static_cast<double>(i) * spacing;
        double cur = g[l] + (h[l] - x) * (h[l] - x);
        while (l + 1 < k) {
            const double next = g[l + 1] + (h[l + 1] - x) * (h[l + 1] - x);
            // On the envelope, once the next site is not nearer than the current one, no later
            // site is either. On a tie the earlier site stays, with the same value.
            if (!(next < cur)) break;
            ++l;
            cur = next;
        }
        // The virtual pixels have no memory behind them: index 0 would write before the line and L
        // - 1 after it.
        if (embedded && (i == 0 || i == L - 1)) continue;
        const float out = static_cast<float>(cur);
        std::memcpy(f + (i - shift) * stride, &out, sizeof out);
    }
}

// All lines of one direction of an acquired float image (extents e, byte
// strides st). Lines along y and z are gathered in groups of neighbouring x
// into contiguous buffers, so that the strided reads share cache lines.
// The steps of the pass along d: one per slice of lines (per z along x, else
// per coordinate of the other axis besides x).
std::int64_t DirectionPassSteps(const std::int64_t e[3], int d) { return d == 0 ? e[2] : e[d == 1 ? 2 : 1]; }

// False when the progress was cancelled: the pass stops before its next
// slice of lines (one step reported after each).
bool DirectionPass(unsigned char* base, const std::int64_t e[3], const std::int64_t st[3], int d, double spacing,
                   bool embedded, IProgress& progress) {
    const std::int64_t n = e[d];
    // Two more than the line is long, for the virtual sites of an embedded line. The buffers serve
    // all lines of the pass, as VoronoiLine writes each entry before it reads it.
    std::vector<float> g(static_cast<std::size_t>(n + 2)), h(static_cast<std::size_t>(n + 2));
    if (d == 0) {
        for (std::int64_t z = 0; z < e[2]; ++z) {
            if (progress.IsCanceled()) return false;
            for (std::int64_t y = 0; y < e[1]; ++y)
                VoronoiLine(base + z * st[2] + y * st[1], n, st[0], spacing, embedded, g.data(), h.data());
            progress.Step(1, nullptr);
        }
        return true;
    }
    constexpr std::int64_t G = 16;
    // Transposed storage: line i of the group occupies block[i * n] to block[i * n + n - 1], so
    // VoronoiLine sees it with a stride of one float.
    std::vector<float> block(static_cast<std::size_t>(G * n));
    // In a 2D image the pass along y gets axis 2 here, whose extent of 1 and stride of 0 give a
    // single step.
    const int o = d == 1 ? 2 : 1;  // the other axis besides x
    for (std::int64_t b = 0; b < e[o]; ++b) {
        if (progress.IsCanceled()) return false;
        for (std::int64_t x0 = 0; x0 < e[0]; x0 += G) {
            // The last group may be narrower: a width of 40 gives groups of 16, 16 and 8.
            const std::int64_t cnt = std::min(G, e[0] - x0);
            unsigned char* p0 = base + b * st[o] + x0 * st[0];
            for (std::int64_t t = 0; t < n; ++t) {
                const unsigned char* p = p0 + t * st[d];
                for (std::int64_t i = 0; i < cnt; ++i) std::memcpy(&block[i * n + t], p + i * st[0], sizeof(float));
            }
            for (std::int64_t i = 0; i < cnt; ++i)
                VoronoiLine(reinterpret_cast<unsigned char*>(&block[i * n]), n, sizeof(float), spacing, embedded,
                            g.data(), h.data());
            // Written back only after all lines of the group are done; the same index mapping as
            // in the gathering loop must be used.
            for (std::int64_t t = 0; t < n; ++t) {
                unsigned char* p = p0 + t * st[d];
                for (std::int64_t i = 0; i < cnt; ++i) std::memcpy(p + i * st[0], &block[i * n + t], sizeof(float));
            }
        }
        progress.Step(1, nullptr);
    }
    return true;
}

CPos Origin(int dim) { return dim == 1 ? CPos(0) : dim == 2 ? CPos(0, 0) : CPos(0, 0, 0); }

// The last pixel, inclusive, as the region acquisition takes it: a size of (10, 5) gives (9, 4).
// An extent of 0 would give -1.
CPos Last(const CSize& s) {
    CPos p(s);
    p -= 1;
    return p;
}

// The whole image acquired for reading and writing (released on every
// exit), its extents and strides per axis.
struct CWholeAccess {
    // Holds the acquisition for the lifetime of the object; base points into it and must not be
    // used afterwards.
    CAcquiredRegion region;
    // Axes the image lacks keep extent 1 and stride 0, so that triple loops over z, y and x run
    // unchanged on 1D and 2D images.
    std::int64_t e[3] = {1, 1, 1};
    std::int64_t st[3] = {0, 0, 0};
    unsigned char* base = nullptr;
    explicit CWholeAccess(IImage& image)
        : region(image, Origin(static_cast<int>(image.Size().Dim())), Last(image.Size()),
                 IImage::IAccess::MODE_READWRITE) {
        const CSize& s = image.Size();
        const int dim = static_cast<int>(s.Dim());
        base = region->Ptr();
        const CSize& stride = region->Stride();
        for (int a = 0; a < dim; ++a) {
            e[a] = s[a];
            st[a] = stride[a];
        }
    }
};

// The spacing, (1, 1, 1) where the image has none (axes beyond the image's
// dimension read 1).
void Spacing(const IImage& image, double sp[3]) {
    sp[0] = sp[1] = sp[2] = 1.0;
    // Reset to ones on failure, whatever the call may have left in sp.
    if (!CZarnHeaderTools::GetSpacing(image, sp[0], sp[1], sp[2])) sp[0] = sp[1] = sp[2] = 1.0;
}

void SetMinMaxAttribute(IImage& image, double minimum, double maximum) {
    CValueVector v;
    v.PushBack(new CValueDouble(minimum));
    v.PushBack(new CValueDouble(maximum));
    CZarnHeaderTools::SetMetaInfo(image, CZarnHeaderTools::c_sMetaMinMax.c_str(), v);
}

// Makes every pixel that does not carry the label a seed and marks the object itself unknown, so
// that the passes give each object pixel its distance to the nearest pixel outside. Expects
// distance to have the size end - begin, which the caller has checked; distance pixel 0
// corresponds to label pixel begin.
template <class T>
void InitDistanceMapOneObject(IImage& distance, const IImage& labels, int label, const CSize& begin,
                              const CSize& end) {
    const char* const function = "TELV::`anonymous-namespace'::InitDistanceMapOneObject";
    if constexpr (sizeof(T) == 1 || sizeof(T) == 2) {
        constexpr std::int64_t limit = sizeof(T) == 1 ? 255 : 65535;
        if (static_cast<std::int64_t>(label) >= limit)
            throw CException(TELV_EXLOC0(function), CString("Label exceeds label image data type: %1 vs %2.")
                                                        .Arg(label, 0)
                                                        .Arg(static_cast<long long>(limit), 0)
                                                        .c_str());
    }
    // The label in the pixel's own type, so that the loop compares like with like. A negative
    // label wraps by way of uint32: with unsigned 32-bit pixels, -1 selects 0xFFFFFFFF. As a
    // float, a label beyond 2^24 may be rounded.
    T want;
    if constexpr (std::is_same_v<T, float>)
        want = static_cast<float>(label);
    else
        want = static_cast<T>(static_cast<std::uint32_t>(label));
    const int dim = static_cast<int>(labels.Size().Dim());
    // end is exclusive while the acquisition takes the last pixel itself: begin 2 and end 5
    // acquire pixels 2 to 4, which match a distance extent of 3.
    CPos last(end);
    last -= 1;
    CAcquiredRegion in(labels, CPos(begin), last, IImage::IAccess::MODE_READ);
    CWholeAccess out(distance);
    const unsigned char* src = in->Ptr();
    const CSize& ss = in->Stride();
    // Zero strides for absent axes, in step with the extents of 1 in out.e that bound the loops.
    const std::int64_t sst[3] = {ss.x, dim >= 2 ? ss.y : 0, dim >= 3 ? ss.z : 0};
    for (std::int64_t z = 0; z < out.e[2]; ++z)
        for (std::int64_t y = 0; y < out.e[1]; ++y)
            for (std::int64_t x = 0; x < out.e[0]; ++x) {
                T v;
                std::memcpy(&v, src + z * sst[2] + y * sst[1] + x * sst[0], sizeof v);
                const float d = v == want ? c_fUnknown : 0.0f;
                std::memcpy(out.base + z * out.st[2] + y * out.st[1] + x * out.st[0], &d, sizeof d);
            }
}

}  // namespace

CEdtVoronoi::CEdtVoronoi(const char* name, const IObject* parent) : CAlgorithm(name, parent) {}

CEdtVoronoi::~CEdtVoronoi() = default;

// Float maps are computed in place and in the unit of the spacing; 32-bit maps go through a float
// copy and count in pixels. With initialize false the content of distance is the start: squared
// distances, or the marker where nothing is known.
void CEdtVoronoi::CalculateDistanceMap(IImage& distance, const IImage& binary, bool initialize,
                                       bool computeOnForeground, bool squared, bool embedded) {
    const char* const function = "TELV::CEdtVoronoi::CalculateDistanceMap";
    const bool isFloat = distance.Type() == IMAGE_GREY_F;
    if (!isFloat && !(distance.Type() == IMAGE_GREY_32))
        throw CException(TELV_EXLOC(function, this),
                         CString("Distance image is not of type 'IMAGE_GREY_F' or 'IMAGE_GREY_32' but '%1'.")
                             .Arg(distance.Type().ToString())
                             .c_str());
    if (!(binary.Type() == IMAGE_BINARY_FG))
        throw CException(TELV_EXLOC(function, this),
                         CString("Binary image is not of type 'IMAGE_MONO_BINARY' but '%1'.")
                             .Arg(binary.Type().ToString())
                             .c_str());
    if (!(binary.Size() == distance.Size()))
        throw CException(TELV_EXLOC(function, this), CString("Binary image size and distance image size differ: %1 vs %2")
                                                         .Arg(binary.Size().ToString())
                                                         .Arg(distance.Size().ToString())
                                                         .c_str());
    // The core reads the spacing from the distance image, so it has to be copied over before the
    // passes.
    if (isFloat) {
        double sp[3];
        Spacing(binary, sp);
        CZarnHeaderTools::SetSpacing(distance, sp[0], sp[1], sp[2]);
    }
    const CSize& s = binary.Size();
    for (int a = 0; a < static_cast<int>(s.Dim()) && a < 3; ++a)
        if (s[a] >= c_nExtentLimit)
            throw CException(TELV_EXLOC(function, this),
                             CString("Binary image exceeds size in direction '%1' with value '%2' (max is '%3').")
                                 .Arg(a, 0)
                                 .Arg(static_cast<long long>(s[a]), 0)
                                 .Arg(static_cast<long long>(c_nExtentLimit), 0)
                                 .c_str());
    if (isFloat) {
        // Without initialisation the binary image supplies only its type, size and spacing, and
        // its pixels are not read.
        if (initialize) {
            CPointOperations ops("Initializing Distance Map", this);
            CInitDistImage<float> init{computeOnForeground};
            Impl::VisitorHelper<0>::VisitImageData<float, const unsigned char>(distance, binary, init, ops.Progress());
        }
        // initialize is passed on as "initialized": start values of 0 and marker need no change of
        // unit, whereas a caller's own squared distances do.
        CalculateDistanceMapCore(distance, squared, embedded, initialize);
        return;
    }
    // 32-bit: the same passes on a float copy (unit spacing), truncated back.
    CImage work(IMAGE_GREY_F, distance.Size());
    {
        CPointOperations ops("Initializing Distance Map", this);
        if (initialize) {
            CInitDistImage<unsigned int> init{computeOnForeground};
            Impl::VisitorHelper<0>::VisitImageData<unsigned int, const unsigned char>(distance, binary, init,
                                                                                     ops.Progress());
        }
    }
    {
        // Translates the 32-bit marker into the float one; copied as a number it would enter the
        // envelope as an ordinary height. A float holds integers exactly up to 2^24, so 16777217
        // becomes 16777216.
        CWholeAccess src(distance), dst(work);
        for (std::int64_t z = 0; z < src.e[2]; ++z)
            for (std::int64_t y = 0; y < src.e[1]; ++y)
                for (std::int64_t x = 0; x < src.e[0]; ++x) {
                    std::uint32_t v;
                    std::memcpy(&v, src.base + z * src.st[2] + y * src.st[1] + x * src.st[0], sizeof v);
                    const float f = v == 0xFFFFFFFFu ? c_fUnknown : static_cast<float>(v);
                    std::memcpy(dst.base + z * dst.st[2] + y * dst.st[1] + x * dst.st[0], &f, sizeof f);
                }
    }
    // Unit spacing leaves nothing to divide, so the start values count as initialised whoever
    // wrote them.
    CalculateDistanceMapCore(work, squared, embedded, true);
    CWholeAccess src(work), dst(distance);
    for (std::int64_t z = 0; z < src.e[2]; ++z)
        for (std::int64_t y = 0; y < src.e[1]; ++y)
            for (std::int64_t x = 0; x < src.e[0]; ++x) {
                float f;
                std::memcpy(&f, src.base + z * src.st[2] + y * src.st[1] + x * src.st[0], sizeof f);
                // The negated test sends NaN to 0 as well. 4294967295.0f is rounded to 2^32, so
                // every value that reaches the cast fits into 32 bits. Fractions are cut off: a
                // distance of 1.41 is stored as 1.
                const std::uint32_t v = !(f > 0) ? 0u : f >= 4294967295.0f ? 0xFFFFFFFFu : static_cast<std::uint32_t>(f);
                std::memcpy(dst.base + z * dst.st[2] + y * dst.st[1] + x * dst.st[0], &v, sizeof v);
            }
}

// Works in units of s, the largest spacing, and multiplies by s squared at the end. A cancelled
// run returns early: the image then holds what the passes have done so far, unscaled and unrooted,
// and its extremes are not updated.
void CEdtVoronoi::CalculateDistanceMapCore(IImage& distance, bool squared, bool embedded, bool initialized) {
    const char* const function = "TELV::CEdtVoronoi::CalculateDistanceMapCore";
    double sp[3];
    Spacing(distance, sp);
    std::cout << sp[0] << ":" << sp[1] << ":" << sp[2] << squared << ":" << embedded << std::endl;
    // Only the image's own axes decide the scale.
    const int axes = std::min(3, static_cast<int>(distance.Size().Dim()));
    double s = 1.0, nsp[3] = {1.0, 1.0, 1.0};
    bool allZero = true, allEqual = true;
    for (int a = 0; a < axes; ++a) {
        allZero = allZero && sp[a] == 0.0;
        allEqual = allEqual && sp[a] == sp[0];
    }
    // A spacing of zero on all axes counts as unit spacing. Equal spacings leave nsp at 1, so the
    // passes run on whole pixel coordinates. Otherwise nsp holds the ratios: 0.5, 0.5, 2 gives s =
    // 2 and nsp 0.25, 0.25, 1; a neighbour in x then has 0.0625, which the final factor 4 turns
    // into 0.25, the square of 0.5.
    if (!allZero) {
        s = sp[0];
        if (!allEqual) {
            for (int a = 1; a < axes; ++a)
                if (sp[a] > s) s = sp[a];
            for (int a = 0; a < axes; ++a) nsp[a] = sp[a] / s;
        }
        // A division by 1 changes nothing: that walk is left out.
        if (!initialized && static_cast<float>(s * s) != 1.0f) {
            // Brings the caller's squared distances into units of s, to be undone by the final
            // scaling: with s = 2 a start value of 36 enters the passes as 9 and returns as 36.
            visitors::CDivValue<float, float> div;
            div.m_fDivisor = static_cast<float>(s * s);
            CPointOperations ops;
            Impl::VisitorHelper<0>::VisitImageData<float>(distance, div, ops.Progress());
        }
    }
    const int dim = static_cast<int>(distance.Size().Dim());
    // Has to come before the CWholeAccess below, whose arrays hold three axes.
    if (dim > 3)
        throw CException(TELV_EXLOC(function, this),
                         CString("Invalid binary image dimension of value '%1' (only 1d, 2d and 3d allowed).")
                             .Arg(dim, 0)
                             .c_str());
    {
        // The enclosing block releases the image before the scaling walk visits it.
        CWholeAccess a(distance);
        std::int64_t steps = 0;
        // Must agree with the steps DirectionPass reports: extents 100, 50, 20 give 20 + 20 + 50 =
        // 90.
        for (int d = 0; d < dim; ++d) steps += DirectionPassSteps(a.e, d);
        IProgress& progress = Progress();
        if (progress.IsCanceled()) return;
        progress.Start(static_cast<int>(std::min<std::int64_t>(steps, std::numeric_limits<int>::max())), c_szPassCaption);
        // Each pass adds the squared offset along its axis. With one seed at (0, 0), pixel (3, 0)
        // holds 9 after the x pass and pixel (3, 4) holds 9 + 16 = 25 after the y pass, of which
        // the root is 5.
        for (int d = 0; d < dim; ++d)
            if (!DirectionPass(a.base, a.e, a.st, d, nsp[d], embedded, progress)) return;
        progress.Finish();
    }
    {
        // Runs even for a factor of 1, because it also replaces the markers that are left.
        const float sf = static_cast<float>(s);
        CorrectInitAndDoIsotropicScaling scale{sf * sf};
        CPointOperations ops;
        Impl::VisitorHelper<0>::VisitImageData<float>(distance, scale, ops.Progress());
    }
    if (!squared) {
        visitors::CRoot<float, float> root;
        CPointOperations ops("Square Rooting Distance Map", this);
        Impl::VisitorHelper<0>::VisitImageData<float>(distance, root, ops.Progress());
    }
    // Taken after the optional root, so with squared set the stored extremes are squared too. For
    // a 32-bit map this is the float copy, and the caller's image receives neither attribute.
    if (distance.Type() == IMAGE_GREY_F) {
        visitors::CAnalyzerMinMax<float> minmax;
        CPointOperations ops("Finding extremal values", this);
        Impl::VisitorHelper<0>::VisitImageData<const float>(distance, minmax, ops.Progress());
        SetMinMaxAttribute(distance, minmax.m_min, minmax.m_max);
        CZarnHeaderTools::SetMaxDistance(distance, minmax.m_max);
    }
}

// Processes the single line through start along direction, which must be an axis of the image. The
// line is treated in full length, and the start component along direction is ignored. Values are
// read and written as squared distances in the unit of spacing; markers stay if the line has no
// site.
void CEdtVoronoi::VoronoiEdt(IImage& distance, std::uint64_t direction, double spacing, const CPos& start,
                             bool embedded) {
    const CSize& size = distance.Size();
    const std::int64_t n = size[static_cast<int>(direction)];
    CWholeAccess a(distance);
    unsigned char* p = a.base;
    for (int axis = 0; axis < 3; ++axis)
        if (axis != static_cast<int>(direction) && axis < static_cast<int>(size.Dim())) p += start[axis] * a.st[axis];
    std::vector<float> g(static_cast<std::size_t>(n + 2)), h(static_cast<std::size_t>(n + 2));
    VoronoiLine(p, n, a.st[direction], spacing, embedded, g.data(), h.data());
}

// One pass over all lines of an axis; calling it for each axis in turn builds the squared map.
// After a false return, the slices done before the cancellation keep their new values.
bool CEdtVoronoi::VoronoiEdtAlong(IImage& distance, std::uint64_t direction, double spacing, bool embedded) {
    CWholeAccess a(distance);
    const int d = static_cast<int>(direction);
    IProgress& progress = Progress();
    if (progress.IsCanceled()) return false;
    progress.Start(static_cast<int>(std::min<std::int64_t>(DirectionPassSteps(a.e, d), std::numeric_limits<int>::max())),
                   c_szPassCaption);
    if (!DirectionPass(a.base, a.e, a.st, d, spacing, embedded, progress)) return false;
    progress.Finish();
    return true;
}

// Gives the pixels of one label inside the region their distance, in the labels' spacing, to the
// nearest pixel without it; all other pixels get 0. The checks build on each other, and the pixel
// loops rely on them for their bounds.
void CEdtVoronoi::CalculateDistanceMapOneLabel(IImage& distance, const IImage& labels, int label,
                                               const CSize& begin, const CSize& end) {
    const char* const function = "TELV::CEdtVoronoi::CalculateDistanceMapOneLabel";
    if (!(distance.Type() == IMAGE_GREY_F))
        throw CException(TELV_EXLOC(function, this), CString("Distance image is not of type 'IMAGE_GREY_F' but '%1'.")
                                                         .Arg(distance.Type().ToString())
                                                         .c_str());
    const IImage::CType& t = labels.Type();
    const bool binary = t == IMAGE_BINARY_FG;
    if (!binary && !(t == IMAGE_GREY_8) && !(t == IMAGE_GREY_16) && !(t == IMAGE_GREY_32) && !(t == IMAGE_GREY_F))
        throw CException(TELV_EXLOC(function, this),
                         CString("Label image is not of type 'IMAGE_MONO_BINARY', 'IMAGE_GREY_8', 'IMAGE_GREY_16', "
                                 "'IMAGE_GREY_32' or 'IMAGE_GREY_F' but '%1'.")
                             .Arg(t.ToString())
                             .c_str());
    if (binary && label != 0 && label != 1)
        throw CException(TELV_EXLOC(function, this),
                         CString("In case of image type 'IMAGE_MONO_BINARY' the label must be 0 or 1 "
                                 "(background/foreground), but is is '%1'.")
                             .Arg(label, 0)
                             .c_str());
    const CSize& size = labels.Size();
    const std::uint64_t dim = size.Dim();
    if (begin.Dim() != dim)
        throw CException(TELV_EXLOC(function, this),
                         CString("Begin of region-of-interest dimension and label image dimension differ: %1 vs %2")
                             .Arg(static_cast<long long>(begin.Dim()), 0)
                             .Arg(static_cast<long long>(dim), 0)
                             .c_str());
    if (end.Dim() != dim)
        throw CException(TELV_EXLOC(function, this),
                         CString("End of region-of-interest dimension and label image dimension differ: %1 vs %2")
                             .Arg(static_cast<long long>(end.Dim()), 0)
                             .Arg(static_cast<long long>(dim), 0)
                             .c_str());
    for (int a = 0; a < static_cast<int>(dim); ++a)
        if (begin[a] > end[a])
            throw CException(TELV_EXLOC(function, this), CString("Begin of region-of-interest is larger than end: %1 and %2")
                                                             .Arg(begin.ToString())
                                                             .Arg(end.ToString())
                                                             .c_str());
    for (int a = 0; a < static_cast<int>(dim); ++a)
        if (end[a] > size[a])
            throw CException(TELV_EXLOC(function, this),
                             CString("End of region-of-interest is larger than label image size: %1 and %2")
                                 .Arg(end.ToString())
                                 .Arg(size.ToString())
                                 .c_str());
    // Computed after the check of begin against end, so no extent can be negative.
    const CSize region(end - begin);
    bool empty = false;
    // An empty region is refused even if the distance image is just as empty, since its last pixel
    // would lie before its first.
    for (int a = 0; a < static_cast<int>(dim); ++a) empty = empty || region[a] == 0;
    if (!(distance.Size() == region) || empty)
        throw CException(TELV_EXLOC(function, this),
                         CString("Size of distance image and size by start/end of region do not match: %1 vs %2")
                             .Arg(distance.Size().ToString())
                             .Arg(region.ToString())
                             .c_str());
    double sp[3];
    Spacing(labels, sp);
    CZarnHeaderTools::SetSpacing(distance, sp[0], sp[1], sp[2]);
    // Labels of any other type are read as floats.
    DispatchPixelTypeOr<PixelTypes::GreyAndMask>(
        t,
        [&](auto tag) {
            InitDistanceMapOneObject<typename decltype(tag)::type>(distance, labels, label, begin, end);
        },
        [&] { InitDistanceMapOneObject<float>(distance, labels, label, begin, end); });
    // Rooted and embedded: the surroundings of the region count as seeds. An object pixel at the
    // region's edge is therefore at most one spacing from a seed, even if the label continues
    // beyond it.
    CalculateDistanceMapCore(distance, false, true, true);
}

}  // namespace TELV
