#include "ZarnTransformation/AdaptableMorphology.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "algpak_zarnlib/Utils/PointOperations.h"
#include "algpak_zarnlib/Utils/PointOperationsImpl.h"
#include "algpak_zarnlib/Utils/visitors/PointOperationArithmetics.h"
#include "algpak_zarnlib/Utils/visitors/PointOperationStatistics.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CKorImageFactory.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/IImage.h"
#include "korlib2image/Image/LineWalk.h"
#include "ZarnTransformation/EdtVoronoi.h"

namespace TELV {

namespace {

struct CInitDistImage4Dilation {
    float m_fR = 0;
    void preprocess() {}
    void operator()(float& d, unsigned char& in, float& r) const { d = in == 1 ? m_fR - r * r : m_fR; }
    void postprocess() {}
};

struct CInitDistImage4ReflectedDilation {
    float m_fR = 0;
    void preprocess() {}
    void operator()(float& d, unsigned char& in, float&) const { d = in == 1 ? 0.0f : m_fR; }
    void postprocess() {}
};

struct CBinarize4Dilation {
    unsigned char m_nInside = 1;
    unsigned char m_nOutside = 0;
    double m_dLower = -static_cast<double>(std::numeric_limits<float>::max());
    double m_dUpper = 0;
    void preprocess() {}
    void operator()(unsigned char& out, float d) const {
        const double v = d;
        out = (m_dLower <= v && v < m_dUpper) ? m_nInside : m_nOutside;
    }
    void postprocess() {}
};

struct CBinarize4ReflectedDilation {
    void preprocess() {}
    void operator()(unsigned char& out, float& d, float& r) const { out = r * r > d ? 1 : 0; }
    void postprocess() {}
};

// The stored range's maximum when both its ends are finite, else the largest
// finite radius.
float GetMaximumRadius(const IImage& radii) {
    CValueVector minmax;
    if (CZarnHeaderTools::GetMetaInfo(radii, CZarnHeaderTools::c_sMetaMinMax.c_str(), minmax)) {
        const double lo = minmax.Entry(CValue_Key(0), true)->Double();
        const double hi = minmax.Entry(CValue_Key(1), true)->Double();
        if (std::isfinite(lo) && std::isfinite(hi)) return static_cast<float>(hi);
    }
    visitors::CAnalyzerMinMax<float> analyzer;
    CPointOperations ops;
    Impl::VisitorHelper<0>::VisitImageData<const float>(radii, analyzer, ops.Progress());
    return analyzer.m_max;
}

void SetMinMaxAttribute(IImage& image, float minimum, float maximum) {
    CValueVector v;
    v.PushBack(new CValueDouble(minimum));
    v.PushBack(new CValueDouble(maximum));
    CZarnHeaderTools::SetMetaInfo(image, CZarnHeaderTools::c_sMetaMinMax.c_str(), v);
}

std::unique_ptr<IImage> Temporary(const IImage::CType& type, const IImage& like) {
    return std::unique_ptr<IImage>(CKorImageFactory::Obj().Create(type, like.Size()));
}

// The intermediate of an opening or closing carries the input's spacing, so
// that its second step measures in the same units as the first.
std::unique_ptr<IImage> Intermediate(const IImage& out, const IImage& in) {
    std::unique_ptr<IImage> image = Temporary(IMAGE_BINARY_FG, out);
    double sx = 1, sy = 1, sz = 1;
    if (CZarnHeaderTools::GetSpacing(in, sx, sy, sz)) CZarnHeaderTools::SetSpacing(*image, sx, sy, sz);
    return image;
}

// Binary images hold one byte per pixel: the walk reads them as bytes.
void Complement(IImage& image) {
    visitors::CComplement<unsigned char, unsigned char> complement;
    CPointOperations ops;
    Impl::VisitorHelper<0>::VisitImageData<unsigned char>(image, complement, ops.Progress());
}

// The output of an erosion must be binary; checked before the input is
// complemented (with the walk's own refusal text).
void CheckBinaryOutput(IImage& out) {
    if (!(out.Type() == IMAGE_BINARY_FG) && !(out.Type() == IMAGE_BINARY_BG))
        Impl::ThrowExtractorPixelType("TELV::Impl::VisitorHelper<0>::VisitImageData", __LINE__, "input image",
                                      typeid(bool), out.Type());
}

// Complements the caller's input for the length of a scope and back on every
// exit.
class CComplementedInput {
public:
    explicit CComplementedInput(IImage& in) : m_In(in) { Complement(m_In); }
    ~CComplementedInput() noexcept(false) {
        if (std::uncaught_exceptions() > m_nUncaught) {
            try {
                Complement(m_In);
            } catch (...) {
            }
        } else {
            Complement(m_In);
        }
    }

private:
    IImage& m_In;
    int m_nUncaught = std::uncaught_exceptions();
};

using DilationOp = void (CAdaptableMorphology::*)(IImage&, IImage&, IImage&);

void ErosionOf(CAdaptableMorphology& m, DilationOp dilation, IImage& out, IImage& in, IImage& radii) {
    CheckBinaryOutput(out);
    CComplementedInput complemented(in);
    (m.*dilation)(out, in, radii);
    Complement(out);
}

}  // namespace

CAdaptableMorphology::CAdaptableMorphology(const char* name, const IObject* parent) : CAlgorithm(name, parent) {}
CAdaptableMorphology::~CAdaptableMorphology() = default;

void CAdaptableMorphology::Dilate(IImage& out, IImage& in, IImage& radii) {
    const float rmax = GetMaximumRadius(radii);
    const float R = rmax * rmax;
    std::unique_ptr<IImage> distance = Temporary(IMAGE_GREY_F, out);
    {
        CInitDistImage4Dilation init{R};
        CPointOperations ops;
        Impl::VisitorHelper<0>::VisitImageData<float, unsigned char, float>(*distance, in, radii, init, ops.Progress());
    }
    CEdtVoronoi().CalculateDistanceMap(*distance, in, false, true, true, false);
    CBinarize4Dilation binarize;
    binarize.m_dUpper = R;
    CPointOperations ops;
    Impl::VisitorHelper<0>::VisitImageData<unsigned char, const float>(out, *distance, binarize, ops.Progress());
}

void CAdaptableMorphology::ReflectedDilation(IImage& out, IImage& in, IImage& radii) {
    const float rmax = GetMaximumRadius(radii);
    const float R = rmax * rmax;
    std::unique_ptr<IImage> distance = Temporary(IMAGE_GREY_F, out);
    {
        CInitDistImage4ReflectedDilation init{R};
        CPointOperations ops("Initialize local adaptive Distance Map", this);
        Impl::VisitorHelper<0>::VisitImageData<float, unsigned char, float>(*distance, in, radii, init, ops.Progress());
    }
    CEdtVoronoi("Propagating distances", this).CalculateDistanceMap(*distance, in, false, true, true, false);
    CBinarize4ReflectedDilation binarize;
    CPointOperations ops("Thresholding", this);
    Impl::VisitorHelper<0>::VisitImageData<unsigned char, float, float>(out, *distance, radii, binarize,
                                                                       ops.Progress());
}

void CAdaptableMorphology::Erode(IImage& out, IImage& in, IImage& radii) {
    ErosionOf(*this, &CAdaptableMorphology::Dilate, out, in, radii);
}

void CAdaptableMorphology::ReflectedErosion(IImage& out, IImage& in, IImage& radii) {
    ErosionOf(*this, &CAdaptableMorphology::ReflectedDilation, out, in, radii);
}

void CAdaptableMorphology::Opening(IImage& out, IImage& in, IImage& radii) {
    std::unique_ptr<IImage> intermediate = Intermediate(out, in);
    ReflectedErosion(*intermediate, in, radii);
    Dilate(out, *intermediate, radii);
}

void CAdaptableMorphology::Closing(IImage& out, IImage& in, IImage& radii) {
    std::unique_ptr<IImage> intermediate = Intermediate(out, in);
    ReflectedDilation(*intermediate, in, radii);
    Erode(out, *intermediate, radii);
}

CSphericalMorphology::CSphericalMorphology(const char* name, const IObject* parent) : CAlgorithm(name, parent) {}
CSphericalMorphology::~CSphericalMorphology() = default;

namespace {

// The ball of a small constant radius on unit pixels, row by row: for every
// row the distance along x to the nearest site of the row (capped), then a
// pixel is reached when, for some offset (dy, dz) of the ball, the row at
// that offset has a site within the ball's half-width w(dy, dz) at that
// offset. Sites are the pixels of value 1 (dilation) or 0 (erosion, whose
// result is the complement). The same pixels as the distance-map route
// (|d|^2 < r * r in float, pixels beyond the image neither foreground nor
// background), without touching the input. Only for a binary input of unit
// (or no) spacing, an output of a type the route accepts, equal sizes and
// r * r <= 100; false, with nothing done, otherwise.
using CBytes16 = std::uint8_t __attribute__((vector_size(16)));

inline CBytes16 Load(const std::uint8_t* p) {
    CBytes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void Store(std::uint8_t* p, CBytes16 v) { std::memcpy(p, &v, sizeof v); }
inline CBytes16 Splat(std::uint8_t b) { return CBytes16{} + b; }

bool BallByRows(IImage& out, const IImage& in, float radius, bool erosion) {
    const float R = radius * radius;
    if (!(R <= 100.0f)) return false;
    if (!(in.Type() == IMAGE_BINARY_FG)) return false;
    const bool outType = out.Type() == IMAGE_BINARY_FG || out.Type() == IMAGE_BINARY_BG ||
                         (!erosion && out.Type() == IMAGE_GREY_8);
    if (!outType || !(in.Size() == out.Size())) return false;
    const CSize& size = in.Size();
    const int dim = static_cast<int>(size.Dim());
    if (dim < 1 || dim > 3) return false;
    const std::int64_t nx = size.x, ny = dim >= 2 ? size.y : 1, nz = dim >= 3 ? size.z : 1;
    if (nx <= 0 || nx >= 65535 || ny >= 65535 || nz >= 65535) return false;
    double sx = 1, sy = 1, sz = 1;
    if (CZarnHeaderTools::GetSpacing(in, sx, sy, sz) && !(sx == 1 && sy == 1 && sz == 1)) return false;

    struct StOffset {
        std::int64_t dy, dz;
        std::uint8_t w;
    };
    std::vector<StOffset> offsets;
    const auto inside = [R](std::int64_t q) { return static_cast<double>(q) < static_cast<double>(R); };
    std::int64_t W = 0;
    while (inside((W + 1) * (W + 1))) ++W;
    for (std::int64_t dz = -W; dz <= W; ++dz)
        for (std::int64_t dy = -W; dy <= W; ++dy) {
            if (!inside(dy * dy + dz * dz)) continue;
            std::int64_t w = 0;
            while (inside((w + 1) * (w + 1) + dy * dy + dz * dz)) ++w;
            offsets.push_back({dy, dz, static_cast<std::uint8_t>(w)});
        }
    const std::uint8_t cap = static_cast<std::uint8_t>(W + 1);
    const std::uint8_t site = erosion ? 0 : 1;
    const std::uint8_t flip = erosion ? 1 : 0;
    const CBytes16 capv = Splat(cap), sitev = Splat(site), onev = Splat(1), zerov = Splat(0), flipv = Splat(flip);

    CAcquiredRegion from(in, IImage::IAccess::MODE_READ);
    CAcquiredRegion to(out, IImage::IAccess::MODE_READWRITE);
    const unsigned char* inBase = from->Ptr();
    unsigned char* outBase = to->Ptr();
    const CSize inStride = from->Stride(), outStride = to->Stride();
    const std::int64_t isx = inStride.x, isy = ny > 1 ? inStride.y : 0, isz = nz > 1 ? inStride.z : 0;
    const std::int64_t osx = outStride.x, osy = ny > 1 ? outStride.y : 0, osz = nz > 1 ? outStride.z : 0;

    // Per row the distance along x to the nearest site of the row, exact up
    // to W (larger ones stay above W): sites 0, others cap, then W passes of
    // d = min(d, d(x - 1) + 1, d(x + 1) + 1). Rows carry one cap cell at each
    // end; the slices z - W .. z + W that the output slice z reads are kept
    // in a ring.
    const std::int64_t pitch = nx + 2, ring = 2 * W + 1;
    std::vector<std::uint8_t> dist(static_cast<std::size_t>(pitch * ny * ring), cap);
    auto row = [&](std::int64_t y, std::int64_t z) { return dist.data() + pitch * (y + ny * (z % ring)) + 1; };
    auto slice = [&](std::int64_t z) {
        for (std::int64_t y = 0; y < ny; ++y) {
            const std::uint8_t* line = inBase + y * isy + z * isz;
            std::uint8_t* d = row(y, z);
            std::int64_t x = 0;
            if (isx == 1)
                for (; x + 16 <= nx; x += 16) Store(d + x, Load(line + x) == sitev ? zerov : capv);
            for (; x < nx; ++x) d[x] = line[x * isx] == site ? 0 : cap;
            for (std::int64_t pass = 0; pass < W; ++pass) {
                x = 0;
                for (; x + 16 <= nx; x += 16) {
                    const CBytes16 l = Load(d + x - 1), r = Load(d + x + 1), c = Load(d + x);
                    const CBytes16 m = (l < r ? l : r) + onev;
                    Store(d + x, m < c ? m : c);
                }
                for (; x < nx; ++x) {
                    const std::uint8_t m = static_cast<std::uint8_t>(std::min(d[x - 1], d[x + 1]) + 1);
                    if (m < d[x]) d[x] = m;
                }
            }
        }
    };
    // A pixel is reached when some offset's row has a site within its half-width.
    std::vector<std::uint8_t> reached(static_cast<std::size_t>(nx));
    std::uint8_t* r = reached.data();
    for (std::int64_t z = 0; z < std::min(W, nz); ++z) slice(z);
    for (std::int64_t z = 0; z < nz; ++z) {
        if (z + W < nz) slice(z + W);
        for (std::int64_t y = 0; y < ny; ++y) {
            std::fill(r, r + nx, std::uint8_t(0));
            for (const StOffset& o : offsets) {
                const std::int64_t yy = y + o.dy, zz = z + o.dz;
                if (yy < 0 || yy >= ny || zz < 0 || zz >= nz) continue;
                const std::uint8_t* d = row(yy, zz);
                const std::uint8_t w = o.w;
                const CBytes16 wv = Splat(w);
                std::int64_t x = 0;
                for (; x + 16 <= nx; x += 16) Store(r + x, Load(r + x) | reinterpret_cast<CBytes16>(Load(d + x) <= wv));
                for (; x < nx; ++x) r[x] |= static_cast<std::uint8_t>(d[x] <= w ? 0xFF : 0);
            }
            std::uint8_t* line = outBase + y * osy + z * osz;
            std::int64_t x = 0;
            if (osx == 1)
                for (; x + 16 <= nx; x += 16) Store(line + x, (Load(r + x) & onev) ^ flipv);
            for (; x < nx; ++x) line[x * osx] = static_cast<std::uint8_t>((r[x] & 1) ^ flip);
        }
    }
    return true;
}

// The constant radius image of one spherical operation, with its MINMAX.
std::unique_ptr<IImage> RadiusImage(const IImage& out, float radius) {
    std::unique_ptr<IImage> radii = Temporary(IMAGE_GREY_F, out);
    visitors::CInitializer<float> fill{radius};
    CPointOperations ops;
    Impl::VisitorHelper<0>::VisitImageData<float>(*radii, fill, ops.Progress());
    SetMinMaxAttribute(*radii, radius, radius);
    return radii;
}

}  // namespace

void CSphericalMorphology::Dilate(IImage& out, IImage& in, float radius) {
    if (BallByRows(out, in, radius, false)) return;
    std::unique_ptr<IImage> radii = RadiusImage(out, radius);
    CAdaptableMorphology().Dilate(out, in, *radii);
}

void CSphericalMorphology::ReflectedDilation(IImage& out, IImage& in, float radius) {
    if (BallByRows(out, in, radius, false)) return;
    std::unique_ptr<IImage> radii = RadiusImage(out, radius);
    CAdaptableMorphology().ReflectedDilation(out, in, *radii);
}

void CSphericalMorphology::Erode(IImage& out, IImage& in, float radius) {
    if (BallByRows(out, in, radius, true)) return;
    std::unique_ptr<IImage> radii = RadiusImage(out, radius);
    CAdaptableMorphology().Erode(out, in, *radii);
}

void CSphericalMorphology::ReflectedErosion(IImage& out, IImage& in, float radius) {
    if (BallByRows(out, in, radius, true)) return;
    std::unique_ptr<IImage> radii = RadiusImage(out, radius);
    CAdaptableMorphology().ReflectedErosion(out, in, *radii);
}

void CSphericalMorphology::Opening(IImage& out, IImage& in, float radius) {
    std::unique_ptr<IImage> intermediate = Intermediate(out, in);
    if (BallByRows(*intermediate, in, radius, true) && BallByRows(out, *intermediate, radius, false)) return;
    std::unique_ptr<IImage> radii = RadiusImage(out, radius);
    CAdaptableMorphology m;
    m.ReflectedErosion(*intermediate, in, *radii);
    m.Dilate(out, *intermediate, *radii);
}

void CSphericalMorphology::Closing(IImage& out, IImage& in, float radius) {
    std::unique_ptr<IImage> intermediate = Intermediate(out, in);
    if (BallByRows(*intermediate, in, radius, false) && BallByRows(out, *intermediate, radius, true)) return;
    std::unique_ptr<IImage> radii = RadiusImage(out, radius);
    CAdaptableMorphology m;
    m.ReflectedDilation(*intermediate, in, *radii);
    m.Erode(out, *intermediate, *radii);
}

}  // namespace TELV
