#include "algpak_xelo/CLabelQuasiFlatZonesPlugin.h"

#include <cmath>
#include <memory>
#include <sstream>
#include <string>

#include "algpak_xelo/LabelOutput.h"
#include "algpak_xelo/NeighborhoodChoice.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "Xelo/Algorithm/Labeling/LabelQuasiFlatZones.h"
#include "Xelo/Utils/ThresholdCut.h"

namespace Xelo {

using TELV::CImage;

namespace {
constexpr const char* c_sName = "LabelQuasiFlatZonesPlugin";
constexpr const char* c_sMonoVariation =
    "Maximal gray value variation parameter not equal zero is not senseful for MONO images.";

// A binary image has two values only: a variation of 1 or more (truncated
// toward zero, as the labeling reads it) would merge them.
bool RefusesVariation(const CImage& image, double variation) {
    const auto& t = image.Type();
    return (t == TELV::IMAGE_BINARY_FG || t == TELV::IMAGE_BOOL) && std::trunc(variation) != 0.0;
}
}  // namespace

CLabelQuasiFlatZonesPlugin::CLabelQuasiFlatZonesPlugin() : CXeloToolFrame(c_sName, REPORT_ALL_FAILURES) {}
CLabelQuasiFlatZonesPlugin::~CLabelQuasiFlatZonesPlugin() = default;

bool CLabelQuasiFlatZonesPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    if (image == nullptr) return false;
    const auto& t = image->Type();
    const bool type = t == TELV::IMAGE_BINARY_FG || t == TELV::IMAGE_BOOL || t == TELV::IMAGE_GREY_8 ||
                      t == TELV::IMAGE_GREY_16 || t == TELV::IMAGE_GREY_32 || t == TELV::IMAGE_GREY_F;
    const int dim = image->Size().Dim();
    // The variation decides whether a binary image is offered at all: the one
    // of the map asked about, else the one given with the tool's settings.
    double variation = m_maxVariation();
    if (const TELV::CValue* given = GivenIn(data, m_maxVariation);
        given != nullptr && (given->GenericType() == TELV::CValue::VALTYPE_DOUBLE ||
                             given->GenericType() == TELV::CValue::VALTYPE_LONG))
        variation = given->Double();
    return type && (dim == 2 || dim == 3) && !RefusesVariation(*image, variation);
}

std::uint32_t CLabelQuasiFlatZonesPlugin::RunQuasiFlatZones(const CImage& input, CImage& work,
                                                            const std::string& neighborhood, std::string& history,
                                                            double variation) const {
    const int dim = input.Size().Dim();
    if (dim != 2 && dim != 3) Throw("Image Dimension not supported");
    const int index = NeighborhoodIndex(neighborhood);
    if (index < 0) Throw("Neighborhood not supported");
    std::uint32_t n = 0;
    WithNeighborhood(index, dim, [&](auto tag) {
        using N = typename decltype(tag)::type;
        CLabelQuasiFlatZones<N> zones;
        zones.SetProgress(&Progress());
        n = zones.DoLabeling(work, input, variation);
    });
    std::ostringstream var;
    var << variation;
    history = HistoryText("QuasiFlatZones({n}, var={var})<{zones}>",
                          {{"n", NeighborhoodHistoryName(index, dim)},
                           {"var", var.str().c_str()},
                           {"zones", std::to_string(n).c_str()}})
                  .Str();
    return n;
}

void CLabelQuasiFlatZonesPlugin::Run(TELV::CValueMap& data) {
    TELV::CValueMap* document = FocusedDocument();
    if (document == nullptr) Throw("No focused document.");
    const CImage* input = ContentOf(*document);
    if (input == nullptr) Throw("Document contained no image.");
    // Refused before anything is made, as the user's input, not as a fault
    // of the labeling.
    // A NaN variation lies neither within nor beyond any difference.
    if (std::isnan(m_maxVariation())) Throw(NaNThresholdMessage("maxVariation"));
    if (RefusesVariation(*input, m_maxVariation())) Throw(c_sMonoVariation);
    auto work = NewImage(TELV::IMAGE_GREY_32, input->Size(), TELV::CSize(0, 0, 0));
    std::string history;
    const std::uint32_t n = RunQuasiFlatZones(*input, *work, m_neighborhood(), history, m_maxVariation());
    auto output = FinishLabelImage(std::move(work), n, *input, history);
    const std::string label = document->Entry("label", true)->String().String();
    AddDocument(data, TELV::CString(label.c_str()), std::move(output));
}

}  // namespace Xelo
