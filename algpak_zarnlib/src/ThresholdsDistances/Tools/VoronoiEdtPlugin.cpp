/*
 * Computes the Euclidean distance map of the focused binary image, confined to a recorded cylinder
 * when the input carries one and the parameter allows it. With a cylinder, Run masks a working
 * copy before the transform and the distances after it; otherwise the input goes straight to
 * CEdtVoronoi. The value range is taken from the transform where it still holds and measured
 * afresh where it does not. The document is added last, so a cancelled or failed transform adds
 * none.
 */
#include "algpak_zarnlib/ThresholdsDistances/Tools/VoronoiEdtPlugin.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>

#include "ZarnBase/CProgressProxy.h"
#include "ZarnTransformation/EdtVoronoi.h"
#include "ZarnUtils/CylinderMask.h"
#include "algpak_zarnlib/Utils/PointOperations.h"
#include "algpak_zarnlib/Utils/PointOperationsImpl.h"
#include "algpak_zarnlib/Utils/visitors/PointOperationStatistics.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

using namespace TELV;

namespace {
const char* const c_szFunction = "VoronoiEdtPlugin";
}  // namespace

CVoronoiEdtPlugin::CVoronoiEdtPlugin() : CZarnToolPlugin(c_szFunction) {}

bool CVoronoiEdtPlugin::AcceptsImage(const CImage& image) { return image.Type() == IMAGE_BINARY_FG; }

void CVoronoiEdtPlugin::Run(CValueMap& result) {
    try {
        const CValueMap* document = FocusedDocument();
        if (document == nullptr) throw CException(c_szFunction, "No focused document.", nullptr);
        const CImage* in = UnwrapPointer<CImage>(document->Entry(CValue_Key("content"), true));
        if (in == nullptr) throw CException(c_szFunction, "The focused document holds no image.", nullptr);
        const bool onForeground = OnForeground(), embedded = Embedded(), exact = Exact(), cylinder = UseCylinder();
        auto out = std::make_unique<CImage>(IMAGE_GREY_F, in->Size());
        // Without a cylinder in the input both maskings change nothing: the
        // input is transformed as it is, and the range the transform found
        // is the result's.
        CEdtVoronoi voronoi;
        static_cast<CProgressProxy&>(voronoi.Progress()).SetParent(Progress());
        CValueMap record;
        // The record is looked up only when the parameter asks for the cylinder; an input without
        // one gets the plain transform, not an error.
        const bool masked = cylinder && CZarnHeaderTools::GetMetaInfo(*in, CCylinderMask::c_sParameters, record);
        if (masked) {
            CCylinderMask mask;
            // Masking writes pixels, so it works on a copy and leaves the input as it was.
            CImage work(*in);
            CZarnHeaderTools::SetAttributes(work, in->Attributes());
            mask.CopyMetaInfo(*in, work);
            // The second masking reads the cylinder from the output image, so the record is needed
            // there too.
            mask.CopyMetaInfo(*in, *out);
            // Outside the cylinder: the sites (0 on the foreground, 1 on the
            // background) when embedded, else the phase that gets distances.
            const double site = onForeground ? 0.0 : 1.0;
            // On the foreground, embedded writes 0 outside, so distances are measured to the wall;
            // otherwise 1 is written and the wall is no site. On the background the two values
            // swap.
            mask.MaskImageWithMetaInfoCylinder(work, embedded ? site : 1.0 - site);
            voronoi.CalculateDistanceMap(*out, work, true, onForeground, !exact, embedded);
            mask.MaskImageWithMetaInfoCylinder(*out, 0.0);
        } else {
            voronoi.CalculateDistanceMap(*out, *in, true, onForeground, !exact, embedded);
        }
        // A cancelled run stops between slices of lines and leaves no document.
        if (Cancelled()) return;
        CValueVector range;
        // A masked run cannot use the transform's range, since the masking after it may have
        // zeroed the very pixels that gave the minimum or maximum.
        bool ranged = !masked && CZarnHeaderTools::GetMetaInfo(*out, CZarnHeaderTools::c_sMetaMinMax.c_str(), range) &&
                            range.Size() == 2;
        double lo = ranged ? range.Entry(CValue_Key(0))->Double() : 0.0;
        double hi = ranged ? range.Entry(CValue_Key(1))->Double() : 0.0;
        // Must follow the reading of the range: the input may carry a "MINMAX" of its own, which
        // would then be taken for the map's.
        CZarnHeaderTools::SetAttributes(*out, in->Attributes());
        if (!(std::isfinite(lo) && std::isfinite(hi))) ranged = false;
        if (!ranged) {
            visitors::CAnalyzerMinMax<float> minmax;
            CPointOperations ops;
            Impl::VisitorHelper<0>::VisitImageData<const float>(*out, minmax, ops.Progress());
            lo = minmax.m_min;
            hi = minmax.m_max;
        }
        // Written after SetAttributes, so that the map's range stands in place of one copied from
        // the input.
        SetMinMax(*out, lo, hi);
        char history[512];
        std::snprintf(history, sizeof history, "EdtVoronoi(%s,%s,%s%s)", exact ? "exact" : "squared",
                      onForeground ? "fg" : "bg", embedded ? "EMB" : "NET", cylinder ? ",on cylindrical mask" : "");
        CZarnHeaderTools::AddToHistory(*out, history);
        const CString label = LabelOr("EdtVoronoi");
        AddDocument(result, label, std::move(out));
    } catch (const CException& e) {
        std::cerr << c_szFunction << " caught an TELV::CException: " << e.FormattedWhat() << std::endl;
        throw;
    }
}
