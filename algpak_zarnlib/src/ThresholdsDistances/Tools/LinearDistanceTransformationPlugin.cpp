/*
 * Turns the focused binary image into a float map of distances along one axis and puts it in the
 * result as a document. Run prepares the output image, lets CLinearDistanceTransformation fill it,
 * and touches the result only once the transform has ended uncancelled. A CException is reported
 * on the error stream and thrown again.
 */
#include "algpak_zarnlib/ThresholdsDistances/Tools/LinearDistanceTransformationPlugin.h"

#include <iostream>
#include <memory>

#include "ZarnBase/CProgressProxy.h"
#include "ZarnThresholdsDistances/LinearDistanceTransformation.h"
#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

using namespace TELV;

namespace {
const char* const c_szFunction = "LinearDistanceTransformationPlugin";
}  // namespace

void CLinearDistanceTransformationPlugin::Run(CValueMap& result) {
    try {
        const CValueMap* document = FocusedDocument();
        if (document == nullptr) throw CException(c_szFunction, "No focused document.", nullptr);
        const CImage* in = UnwrapPointer<CImage>(document->Entry(CValue_Key("content"), true));
        if (in == nullptr) throw CException(c_szFunction, "The focused document holds no image.", nullptr);
        const char direction = Direction();
        auto out = std::make_unique<CImage>(IMAGE_GREY_F, in->Size());
        // Set before the transform, which writes its own range and maximal distance onto the
        // image; copying the input's attributes afterwards could overwrite them.
        CZarnHeaderTools::SetAttributes(*out, in->Attributes());
        CLinearDistanceTransformation transform;
        static_cast<CProgressProxy&>(transform.Progress()).SetParent(Progress());
        // The fifth argument asks for squared distances, so exact values pass false and get the
        // square root.
        transform.CalculateDistanceMap(*out, *in, direction, ComputeOnForeground(), !ComputeExactValues(), EmbeddedEdgeTreatment());
        // A cancelled run stops between slices of lines and leaves no document.
        if (Cancelled()) return;
        const CString history = CString("LinearDt(%1,%2,%3,%4)")
                                    .Arg(direction)
                                    .Arg(ComputeExactValues() ? "exact" : "squared")
                                    .Arg(ComputeOnForeground() ? "fg" : "bg")
                                    .Arg(EmbeddedEdgeTreatment() ? "EMB" : "NET");
        CZarnHeaderTools::AddToHistory(*out, history.c_str());
        const CString label = LabelOr("Voronoi EDT");
        // Drops any earlier output, so that the new document replaces it rather than joining it.
        result.RemoveEntry(CValue_Key("output"));
        AddDocument(result, label, std::move(out));
    } catch (const CException& e) {
        std::cerr << c_szFunction << " caught an TELV::CException: " << e.FormattedWhat() << std::endl;
        throw;
    }
}
