#include "algpak_xelo/CLabelQuasiFlatZonesPlugin.h"

#include <memory>
#include <sstream>
#include <string>

#include "algpak_xelo/LabelOutput.h"
#include "algpak_xelo/NeighborhoodChoice.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "Xelo/Algorithm/Labeling/LabelQuasiFlatZones.h"

namespace Xelo {

using TELV::CImage;

namespace {
constexpr const char* c_sName = "LabelQuasiFlatZonesPlugin";
}

CLabelQuasiFlatZonesPlugin::CLabelQuasiFlatZonesPlugin() : CXeloToolFrame(c_sName, REPORT_ALL_FAILURES) {}
CLabelQuasiFlatZonesPlugin::~CLabelQuasiFlatZonesPlugin() = default;

bool CLabelQuasiFlatZonesPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    if (image == nullptr) return false;
    const auto& t = image->Type();
    const bool type = t == TELV::IMAGE_BINARY_FG || t == TELV::IMAGE_BOOL || t == TELV::IMAGE_GREY_8 ||
                      t == TELV::IMAGE_GREY_16 || t == TELV::IMAGE_GREY_32 || t == TELV::IMAGE_GREY_F;
    const int dim = image->Size().Dim();
    return type && (dim == 2 || dim == 3);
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
    auto work = NewImage(TELV::IMAGE_GREY_32, input->Size(), TELV::CSize(0, 0, 0));
    std::string history;
    const std::uint32_t n = RunQuasiFlatZones(*input, *work, m_neighborhood(), history, m_maxVariation());
    auto output = FinishLabelImage(std::move(work), n, *input, history);
    const std::string label = document->Entry("label", true)->String().String();
    AddDocument(data, TELV::CString(label.c_str()), std::move(output));
}

}  // namespace Xelo
