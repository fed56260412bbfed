#include "algpak_xelo/CLabelingReconstructPlugin.h"

#include <memory>
#include <string>

#include "algpak_xelo/LabelOutput.h"
#include "algpak_xelo/NeighborhoodChoice.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "Xelo/Algorithm/Labeling/LabelingReconstruct.h"

namespace Xelo {

using TELV::CImage;

namespace {
constexpr const char* c_sName = "LabelingReconstructPlugin";
}

CLabelingReconstructPlugin::CLabelingReconstructPlugin() : CXeloToolFrame(c_sName, REPORT_ALL_FAILURES) {}
CLabelingReconstructPlugin::~CLabelingReconstructPlugin() = default;

bool CLabelingReconstructPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    if (image == nullptr || !(image->Type() == TELV::IMAGE_BINARY_FG)) return false;
    const int dim = image->Size().Dim();
    return dim == 2 || dim == 3;
}

void CLabelingReconstructPlugin::OnParameters(const TELV::CValueMap& data) {
    const TELV::CValueMap* params = ParametersOf(data);
    if (params == nullptr) return;
    m_neighborhood = params->Entry("Neighborhood", true)->String().String().substr(0, 99);
    m_onForeground = params->EntryBool("OnForeground", true);
}

void CLabelingReconstructPlugin::Run(TELV::CValueMap& data) {
    TELV::CValueMap* document = FocusedDocument();
    if (document == nullptr) Throw("No focused document.");
    const CImage* input = ContentOf(*document);
    if (input == nullptr) Throw("Document contained no image.");
    auto work = NewImage(TELV::IMAGE_GREY_32, input->Size(), TELV::CSize(0, 0, 0));
    const int dim = input->Size().Dim();
    if (dim != 2 && dim != 3) Throw("Image Dimension not supported");
    const int index = NeighborhoodIndex(m_neighborhood);
    if (index < 0) Throw("Neighborhood not supported");
    std::uint32_t n = 0;
    WithNeighborhood(index, dim, [&](auto tag) {
        using N = typename decltype(tag)::type;
        CLabelingReconstruct<N> labeling;
        n = labeling.DoLabeling(*work, *input, m_onForeground);
    });
    const std::string history = std::string("Lab(") + (m_onForeground ? "foreground" : "background") + "," +
                                NeighborhoodHistoryName(index, dim) + ")<" + std::to_string(n) + ">";
    const std::string label = document->Entry("label", true)->String().String();
    auto output = FinishLabelImage(std::move(work), n, *input, history);
    AddDocument(data, TELV::CString(label.c_str()), std::move(output));
}

}  // namespace Xelo
