#include "algpak_zarnlib/ThresholdsDistances/Tools/CylinderMaskPlugin.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>

#include "ZarnUtils/CylinderMask.h"
#include "algpak_zarnlib/Utils/PointOperations.h"
#include "algpak_zarnlib/Utils/PointOperationsImpl.h"
#include "algpak_zarnlib/Utils/visitors/PointOperationStatistics.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImageExtraction.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

using namespace TELV;

namespace {

const char* const c_szFunction = "CylinderMaskPlugin";

// a - b and a + b truncated toward zero, in double precision.
std::int64_t Lower(double c, double r) { return static_cast<std::int64_t>(c - r); }
std::int64_t Upper(double c, double r) { return static_cast<std::int64_t>(c + r); }

}  // namespace

CCylinderMaskPlugin::CCylinderMaskPlugin() : CZarnToolPlugin(c_szFunction) {}

bool CCylinderMaskPlugin::AcceptsImage(const CImage& image) {
    const IImage::CType& t = image.Type();
    if (t != IMAGE_BINARY_FG && !IsPixelTypeIn<PixelTypes::Grey>(t)) return false;
    return HasDimension(image, 2, 3);
}

void CCylinderMaskPlugin::OnParameters(const CValueMap& data) {
    const CValue* entry = data.Entry(CValue_Key("parameters"));
    if (entry == nullptr || entry->GenericType() != CValue::VALTYPE_MAP) return;
    const CValueMap& p = *entry->Map();
    if (p.HasEntry(CValue_Key("axis"), CValue::VALTYPE_STRING)) {
        const std::string axis = p.Entry(CValue_Key("axis"))->String().Str();
        if (!axis.empty()) {
            m_cAxis = axis[0];
            m_bAxisGiven = true;
        }
    }
    if (p.HasEntry(CValue_Key("radius"), CValue::VALTYPE_DOUBLE)) {
        m_dRadius = p.Entry(CValue_Key("radius"))->Double();
        m_bRadiusGiven = true;
    }
    if (p.HasEntry(CValue_Key("s"), CValue::VALTYPE_DOUBLE)) m_dS = p.Entry(CValue_Key("s"))->Double();
    if (p.HasEntry(CValue_Key("t"), CValue::VALTYPE_DOUBLE)) m_dT = p.Entry(CValue_Key("t"))->Double();
    if (p.HasEntry(CValue_Key("crop"), CValue::VALTYPE_BOOL)) m_dCrop = p.Entry(CValue_Key("crop"))->Bool() ? 1.0 : 0.0;
}

void CCylinderMaskPlugin::Run(CValueMap& result) {
    try {
        if (!m_bAxisGiven || !m_bRadiusGiven)
            throw CException(c_szFunction, "No cylinder axis and radius specified: parameters \"axis\" and \"radius\" are needed.",
                             nullptr);
        if (!std::isfinite(m_dS) || !std::isfinite(m_dT) || !std::isfinite(m_dRadius) || m_dRadius < 0.0)
            throw CException(c_szFunction,
                             CString("Invalid cylinder (s=%1, t=%2, radius=%3): centre and radius must be finite, the "
                                     "radius not negative.")
                                 .Arg(m_dS)
                                 .Arg(m_dT)
                                 .Arg(m_dRadius)
                                 .c_str(),
                             nullptr);
        const CValueMap* document = FocusedDocument();
        if (document == nullptr) throw CException(c_szFunction, "No focused document.", nullptr);
        const CString label = LabelOr("");
        const CImage* in = UnwrapPointer<CImage>(document->Entry(CValue_Key("content"), true));
        if (in == nullptr) throw CException(c_szFunction, "The focused document holds no image.", nullptr);
        const CSize& size = in->Size();
        const bool volume = size.Dim() == 3;
        const double s0 = m_dS, t0 = m_dT, r = m_dRadius;
        std::unique_ptr<CImage> out;
        if (m_dCrop != 0.0) {
            std::int64_t lo[3] = {0, 0, 0}, hi[3] = {size.x - 1, size.y - 1, volume ? size.z - 1 : 0};
            const int a = m_cAxis == 'X' ? 1 : 0;  // the axis s runs along
            const int b = m_cAxis == 'Z' || (m_cAxis != 'X' && m_cAxis != 'Y') ? 1 : 2;  // the axis t runs along
            lo[a] = Lower(m_dS, r);
            hi[a] = Upper(m_dS, r);
            lo[b] = Lower(m_dT, r);
            hi[b] = Upper(m_dT, r);
            if (volume) {
                out = std::make_unique<CImage>(in->Type(), CSize(hi[0] - lo[0] + 1, hi[1] - lo[1] + 1, hi[2] - lo[2] + 1));
                CImageExtraction::Box(*in, *out, CBox(CPos(lo[0], lo[1], lo[2]), CPos(hi[0] + 1, hi[1] + 1, hi[2] + 1)));
            } else {
                out = std::make_unique<CImage>(in->Type(), CSize(hi[0] - lo[0] + 1, hi[1] - lo[1] + 1));
                CImageExtraction::Rect(*out, *in, CRect(CPos(lo[0], lo[1]), CPos(hi[0] + 1, hi[1] + 1)));
            }
            m_dS = r;
            m_dT = r;
        } else {
            out = std::make_unique<CImage>(*in);
        }
        if (out->Type() != IMAGE_BINARY_FG && !IsPixelTypeIn<PixelTypes::Grey>(out->Type())) return;
        CZarnHeaderTools::SetAttributes(*out, in->Attributes());
        CCylinderMask mask;
        mask.SetCylinderParameters(*out, CString(std::string(1, m_cAxis)), m_dS, m_dT, r);
        mask.MaskImageWithMetaInfoCylinder(*out, 0.0);
        char history[512];
        std::snprintf(history, sizeof history, "cylinderMask(axis=%c, s=%g, t=%g, radius=%g%s)", m_cAxis, s0, t0, r,
                      m_dCrop != 0.0 ? ", cropped" : "");
        CZarnHeaderTools::AddToHistory(*out, history);
        std::uint64_t labels = 0;
        if (CZarnHeaderTools::GetNumberOfLabels(*in, labels)) CZarnHeaderTools::SetNumberOfLabels(*out, labels);
        double maxDistance = 0.0;
        if (CZarnHeaderTools::GetMaxDistance(*in, maxDistance)) CZarnHeaderTools::SetMaxDistance(*out, maxDistance);
        if (out->Type() == IMAGE_GREY_F) {
            visitors::CAnalyzerMinMax<float> minmax;
            CPointOperations ops;
            Impl::VisitorHelper<0>::VisitImageData<const float>(*out, minmax, ops.Progress());
            SetMinMax(*out, minmax.m_min, minmax.m_max);
        }
        AddDocument(result, label, std::move(out));
    } catch (const CException& e) {
        std::cerr << "Plugin " << "CylinderMask" << " catched exception: " << e.FormattedWhat() << std::endl;
        throw;
    }
}
