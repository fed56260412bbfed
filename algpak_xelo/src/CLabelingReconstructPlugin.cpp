/*
 * Labels a binary image into a 32-bit work image, then has it converted into the final label image
 * and added as a new document. The neighbourhood name and the dimension, known only at run time,
 * select the template instance that does the labelling. The document is added as the very last
 * step, so a failure or a cancel before it leaves the data without a partial result.
 */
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

CLabelingReconstructPlugin::CLabelingReconstructPlugin()
    : CXeloToolFrame(c_sName, REPORT_ALL_FAILURES, TELV::EnParamUpdate::EachOrDefault) {}
CLabelingReconstructPlugin::~CLabelingReconstructPlugin() = default;

bool CLabelingReconstructPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    if (image == nullptr || !(image->Type() == TELV::IMAGE_BINARY_FG)) return false;
    const int dim = image->Size().Dim();
    return dim == 2 || dim == 3;
}

void CLabelingReconstructPlugin::Run(TELV::CValueMap& data) {
    TELV::CValueMap* document = FocusedDocument();
    if (document == nullptr) Throw("No focused document.");
    const CImage* input = ContentOf(*document);
    if (input == nullptr) Throw("Document contained no image.");
    // The number of labels is known only after the labelling, so the work image starts with the
    // wide type.
    auto work = NewImage(TELV::IMAGE_GREY_32, input->Size(), TELV::CSize(0, 0, 0));
    const int dim = input->Size().Dim();
    if (dim != 2 && dim != 3) Throw("Image Dimension not supported");
    const int index = NeighborhoodIndex(m_neighborhood());
    // A negative index marks an unknown name and must not reach WithNeighborhood.
    if (index < 0) Throw("Neighborhood not supported");
    std::uint32_t n = 0;
    WithNeighborhood(index, dim, [&](auto tag) {
        using N = typename decltype(tag)::type;
        CLabelingReconstruct<N> labeling;
        n = labeling.DoLabeling(*work, *input, m_onForeground(), &Progress());
    });
    // The labelling asks before each slice pair; a cancel during the last
    // pair's writing, or during the narrowing below, leaves no document.
    ThrowIfCancelled();
    // The strings behind the c_str() calls are temporaries that live until the end of this
    // statement, so the text is built and copied into history within it. Twelve foreground labels
    // with N6 read "Lab(foreground,N6)<12>".
    const std::string history = HistoryText("Lab({on},{n})<{labels}>",
                                            {{"on", m_onForeground() ? "foreground" : "background"},
                                             {"n", NeighborhoodHistoryName(index, dim)},
                                             {"labels", std::to_string(n).c_str()}})
                                    .Str();
    const std::string label = document->Entry("label", true)->String().String();
    auto output = FinishLabelImage(std::move(work), n, *input, history);
    ThrowIfCancelled();
    AddDocument(data, TELV::CString(label.c_str()), std::move(output));
}

}  // namespace Xelo
