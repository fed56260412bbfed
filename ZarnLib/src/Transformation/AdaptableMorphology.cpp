#include "ZarnTransformation/AdaptableMorphology.h"

#include <limits>
#include <memory>

#include "algpak_zarnlib/Utils/PointOperations.h"
#include "algpak_zarnlib/Utils/PointOperationsImpl.h"
#include "algpak_zarnlib/Utils/visitors/PointOperationArithmetics.h"
#include "algpak_zarnlib/Utils/visitors/PointOperationStatistics.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CKorImageFactory.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/IImage.h"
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

float GetMaximumRadius(const IImage& radii) {
    CValueVector minmax;
    if (CZarnHeaderTools::GetMetaInfo(radii, CZarnHeaderTools::c_sMetaMinMax.c_str(), minmax))
        return static_cast<float>(minmax.Entry(CValue_Key(1), true)->Double());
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
    std::unique_ptr<IImage> radii = RadiusImage(out, radius);
    CAdaptableMorphology().Dilate(out, in, *radii);
}

void CSphericalMorphology::ReflectedDilation(IImage& out, IImage& in, float radius) {
    std::unique_ptr<IImage> radii = RadiusImage(out, radius);
    CAdaptableMorphology().ReflectedDilation(out, in, *radii);
}

void CSphericalMorphology::Erode(IImage& out, IImage& in, float radius) {
    std::unique_ptr<IImage> radii = RadiusImage(out, radius);
    CAdaptableMorphology().Erode(out, in, *radii);
}

void CSphericalMorphology::ReflectedErosion(IImage& out, IImage& in, float radius) {
    std::unique_ptr<IImage> radii = RadiusImage(out, radius);
    CAdaptableMorphology().ReflectedErosion(out, in, *radii);
}

void CSphericalMorphology::Opening(IImage& out, IImage& in, float radius) {
    std::unique_ptr<IImage> radii = RadiusImage(out, radius);
    CAdaptableMorphology m;
    std::unique_ptr<IImage> intermediate = Intermediate(out, in);
    m.ReflectedErosion(*intermediate, in, *radii);
    m.Dilate(out, *intermediate, *radii);
}

void CSphericalMorphology::Closing(IImage& out, IImage& in, float radius) {
    std::unique_ptr<IImage> radii = RadiusImage(out, radius);
    CAdaptableMorphology m;
    std::unique_ptr<IImage> intermediate = Intermediate(out, in);
    m.ReflectedDilation(*intermediate, in, *radii);
    m.Erode(out, *intermediate, *radii);
}

}  // namespace TELV
