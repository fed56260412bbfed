/*
 * Turns a binary image into a map of Euclidean distances, either exact or squared. The
 * transformation delivers squared distances, and Run takes the root afterwards if exact values are
 * wanted. Squared results can be stored as 32-bit integers, but IntegerRefusal allows this just
 * for certain pixel spacings; ParametersRefusal asks it for a parameter map, and Run asks it again
 * for the image it really processes. Minimum and maximum are measured last, so that the header
 * describes the final pixels.
 */
#include "algpak_xelo/CEdtPlugin.h"

#include <cstdint>
#include <memory>
#include <string>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Algorithm/Transformation/EuclideanDistanceTransformation.h"
#include "Xelo/Utils/EEdgeTreatment.h"
#include "Xelo/Utils/PointOperationTransformers.h"
#include "Xelo/Utils/PointOperations.h"

namespace Xelo {

using TELV::CImage;

namespace {
constexpr const char* c_sName = "EdtPlugin";
}

CEdtPlugin::CEdtPlugin() : CXeloToolFrame(c_sName, REPORT_ALL_FAILURES | REPORT_REFUSALS) {}
CEdtPlugin::~CEdtPlugin() = default;

// Returns an empty text if integer output is possible, otherwise the message to show. Spacings of
// 1, 1, 1 or 0, 0, 0 pass, while 1, 1, 0.5 and the mixture 1, 1, 0 are refused for a volume. For a
// 2-D image the z spacing is ignored, and an image whose spacing can't be read passes.
std::string CEdtPlugin::IntegerRefusal(const CImage& input) {
    const bool three = input.Size().Dim() == 3;
    double sx = 0, sy = 0, sz = 0;
    if (!TELV::CZarnHeaderTools::GetSpacing(input, sx, sy, sz)) return {};
    const bool ones = sx == 1.0 && sy == 1.0 && (!three || sz == 1.0);
    const bool zeros = sx == 0.0 && sy == 0.0 && (!three || sz == 0.0);
    if (ones || zeros) return {};
    return "32 bit integer output image only possible if all spacings are equal to 1.0 m or 0.0 m - please edit header ";
}

std::string CEdtPlugin::ParametersRefusal(const TELV::CValueMap& parameters, const CImage& focused) const {
    const TELV::CValue* values = parameters.Entry(TELV::CValue_Key("exact_or_squared"), false);
    const TELV::CValue* type = parameters.Entry(TELV::CValue_Key("OutputType"), false);
    // Missing or non-text entries raise no refusal here; the test also guards the reads of both
    // entries in the next condition.
    const bool isText = values && type && values->GenericType() == TELV::CValue::VALTYPE_STRING &&
                        type->GenericType() == TELV::CValue::VALTYPE_STRING;
    if (!isText || values->String().Str() == std::string("exact values") || type->String().Str() != std::string("uint32"))
        return {};
    return IntegerRefusal(focused);
}

bool CEdtPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    return image != nullptr && image->Type() == TELV::IMAGE_BINARY_FG;
}

void CEdtPlugin::Run(TELV::CValueMap& data) {
    TELV::CValueMap* document = FocusedDocument();
    if (document == nullptr) Throw("No focused document.");
    // Each text other than "foreground" selects the background, and each one other than "exact
    // values" below selects squared distances.
    const bool foreground = m_computeOn() == "foreground";
    const bool exact = m_exactOrSquared() == "exact values";
    const std::int32_t id = EEdgeTreatment::StringToId(m_edgeTreatment().c_str());
    if (!EEdgeTreatment::IsValidId(id)) Throw("Invalid edge treatment id ");
    CImage* input = ContentOf(*document);
    if (input == nullptr) throw TELV::CException("CEdtPlugin::GetData() ", "Failed to retrieve image pointer.", nullptr);

    // Exact distances are fractional in general, so "uint32" has no effect on them and the output
    // is float.
    const bool integer = !exact && m_outputType() == "uint32";
    if (integer)
        if (const std::string refusal = IntegerRefusal(*input); !refusal.empty())
            throw TELV::CException(input->Size().Dim() == 3 ? c_sName : "CEdtPlugin::GetData() ", refusal.c_str(),
                                   nullptr);
    auto output = NewImage(integer ? TELV::IMAGE_GREY_32 : TELV::IMAGE_GREY_F, input->Size(), TELV::CSize(0, 0, 0));
    TELV::CZarnHeaderTools::SetAttributes(*output, input->Attributes());
    if (!CEuclideanDistanceTransformation::EuclideanDistanceTransformation(*output, *input, id, foreground,
                                                                           &Progress()))
        ThrowIfCancelled();

    double maximum = 0;
    if (integer) {
        visitors::CAnalyzerMinMax<std::uint32_t> minmax;
        CPointOperations::Analyse<std::uint32_t>(*output, minmax);
        maximum = minmax.m_max;
    } else {
        if (exact) {
            visitors::CTransformSquareRoot root;
            // Works in place and must come before the analysis: a squared distance of 25 becomes
            // 5, and the range has to be measured on the 5.
            CPointOperations::Transform<float, float>(*output, *output, root);
        }
        visitors::CAnalyzerMinMax<float> minmax;
        CPointOperations::Analyse<float>(*output, minmax);
        TELV::CValueVector pair(new TELV::CValueDouble(minmax.m_min), new TELV::CValueDouble(minmax.m_max));
        // The value range is stored for float output; integer output gets just the maximum
        // distance below.
        TELV::CZarnHeaderTools::SetMetaInfo(*output, TELV::CZarnHeaderTools::c_sMetaMinMax, pair);
        maximum = minmax.m_max;
    }
    TELV::CZarnHeaderTools::AddToHistory(*output, HistoryText("edt({values},{on},{edges})",
                                                              {{"values", exact ? "exact" : "squared"},
                                                               {"on", foreground ? "fg" : "bg"},
                                                               {"edges", EEdgeTreatment::IdToInitials(id)}})
                                                      .c_str());
    // The maximum is in the output's own unit: a farthest pixel at distance 5 is recorded as 5 for
    // exact and as 25 for squared values.
    TELV::CZarnHeaderTools::SetMaxDistance(*output, maximum);
    PublishImage(data, document, std::move(output), "EDT");
}

}  // namespace Xelo
