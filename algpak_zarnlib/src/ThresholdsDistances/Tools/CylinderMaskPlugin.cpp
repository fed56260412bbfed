/*
 * Keeps the part of the focused image inside a circular cylinder, sets the rest to 0 and offers
 * the result as a new document. OnParameters notes whether an axis letter and a radius have come
 * in, and Run refuses to work until both have. Run then copies or crops the image, stores the
 * cylinder in the copy's meta information and lets CCylinderMask mask from there. The input is
 * only read; history, label count, maximal distance and float range go onto the copy.
 */
#include "algpak_zarnlib/ThresholdsDistances/Tools/CylinderMaskPlugin.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>

#include "ZarnBase/CProgressProxy.h"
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
// With Lower this gives the inclusive pixel range across the axis: c = 100.5 and r = 50 give 50 to
// 150, which is 101 pixels.
std::int64_t Upper(double c, double r) { return static_cast<std::int64_t>(c + r); }

}  // namespace

CCylinderMaskPlugin::CCylinderMaskPlugin() : CZarnToolPlugin(c_szFunction) {}

bool CCylinderMaskPlugin::AcceptsImage(const CImage& image) {
    const IImage::CType& t = image.Type();
    if (t != IMAGE_BINARY_FG && !IsPixelTypeIn<PixelTypes::Grey>(t)) return false;
    return HasDimension(image, 2, 3);
}

// The two flags are not cleared here, so an axis or radius from an earlier update still counts
// when a later one omits it. An empty axis text returns early and keeps the previous letter.
void CCylinderMaskPlugin::OnParameters(const CValueMap&) {
    if (m_radius.Taken()) m_bRadiusGiven = true;
    const std::string& axis = m_axis();
    if (axis.empty()) return;
    m_cAxis = axis[0];
    m_bAxisGiven = true;
}

void CCylinderMaskPlugin::Run(CValueMap& result) {
    try {
        if (!m_bAxisGiven || !m_bRadiusGiven)
            throw CException(c_szFunction, "No cylinder axis and radius specified: parameters \"axis\" and \"radius\" are needed.",
                             nullptr);
        // Checked before the cropping branch casts these values to integers, which is undefined
        // for NaN or infinity.
        if (!std::isfinite(m_s()) || !std::isfinite(m_t()) || !std::isfinite(m_radius()) || m_radius() < 0.0)
            throw CException(c_szFunction,
                             CString("Invalid cylinder (s=%1, t=%2, radius=%3): centre and radius must be finite, the "
                                     "radius not negative.")
                                 .Arg(m_s())
                                 .Arg(m_t())
                                 .Arg(m_radius())
                                 .c_str(),
                             nullptr);
        const CValueMap* document = FocusedDocument();
        if (document == nullptr) throw CException(c_szFunction, "No focused document.", nullptr);
        const CString label = LabelOr("");
        const CImage* in = UnwrapPointer<CImage>(document->Entry(CValue_Key("content"), true));
        if (in == nullptr) throw CException(c_szFunction, "The focused document holds no image.", nullptr);
        const CSize& size = in->Size();
        const bool volume = size.Dim() == 3;
        const double s0 = m_s(), t0 = m_t(), r = m_radius();
        std::unique_ptr<CImage> out;
        if (m_crop()) {
            // Both ends are inclusive and start as the whole image; just the two axes across the
            // cylinder are narrowed below, so a volume keeps its full length along the axis.
            std::int64_t lo[3] = {0, 0, 0}, hi[3] = {size.x - 1, size.y - 1, volume ? size.z - 1 : 0};
            const int a = m_cAxis == 'X' ? 1 : 0;  // the axis s runs along
            const int b = m_cAxis == 'Z' || (m_cAxis != 'X' && m_cAxis != 'Y') ? 1 : 2;  // the axis t runs along
            // For axis Z with s=100, t=120 and radius 50, a is 0 and b is 1: x runs from 50 to
            // 150, y from 70 to 170, and a volume becomes 101 x 101 x its full depth.
            lo[a] = Lower(s0, r);
            hi[a] = Upper(s0, r);
            lo[b] = Lower(t0, r);
            hi[b] = Upper(t0, r);
            if (volume) {
                out = std::make_unique<CImage>(in->Type(), CSize(hi[0] - lo[0] + 1, hi[1] - lo[1] + 1, hi[2] - lo[2] + 1));
                CImageExtraction::Box(*in, *out, CBox(CPos(lo[0], lo[1], lo[2]), CPos(hi[0] + 1, hi[1] + 1, hi[2] + 1)));
            } else {
                out = std::make_unique<CImage>(in->Type(), CSize(hi[0] - lo[0] + 1, hi[1] - lo[1] + 1));
                CImageExtraction::Rect(*out, *in, CRect(CPos(lo[0], lo[1]), CPos(hi[0] + 1, hi[1] + 1)));
            }
            // Cropping moves the origin to the corner of the box, so the centre now lies about one
            // radius from it, and the mask below reads these new values. s0 and t0 were read
            // earlier and keep the given centre for the history.
            m_s.Set(r);
            m_t.Set(r);
        } else {
            out = std::make_unique<CImage>(*in);
        }
        if (out->Type() != IMAGE_BINARY_FG && !IsPixelTypeIn<PixelTypes::Grey>(out->Type())) return;
        CZarnHeaderTools::SetAttributes(*out, in->Attributes());
        CCylinderMask mask;
        static_cast<CProgressProxy&>(mask.Progress()).SetParent(Progress());
        mask.SetCylinderParameters(*out, CString(std::string(1, m_cAxis)), m_s(), m_t(), r);
        // Takes the cylinder from the image's meta information, so SetCylinderParameters has to
        // run first.
        mask.MaskImageWithMetaInfoCylinder(*out, 0.0);
        char history[512];
        std::snprintf(history, sizeof history, "cylinderMask(axis=%c, s=%g, t=%g, radius=%g%s)", m_cAxis, s0, t0, r,
                      m_crop() ? ", cropped" : "");
        CZarnHeaderTools::AddToHistory(*out, history);
        std::uint64_t labels = 0;
        if (CZarnHeaderTools::GetNumberOfLabels(*in, labels)) CZarnHeaderTools::SetNumberOfLabels(*out, labels);
        double maxDistance = 0.0;
        if (CZarnHeaderTools::GetMaxDistance(*in, maxDistance)) CZarnHeaderTools::SetMaxDistance(*out, maxDistance);
        // The range is measured after masking, so it reflects the zeros written outside the
        // cylinder.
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
