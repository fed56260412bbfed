/*
 * Computes a distance transform or an ultimate eroded or dilated set from the focused binary image
 * and adds it as a new document. Init stores which of the three is wanted, and the check of that
 * text comes only in Run. Run turns the neighbourhood text into an index, and WithNeighborhood
 * turns index and dimension into the type the algorithm is compiled for. Each branch leaves an
 * output image and a history pattern, which the common end of Run completes with attributes and
 * history.
 */
#include "algpak_xelo/CGeodeticPlugin.h"

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "algpak_xelo/CReconstructionPlugin.h"
#include "algpak_xelo/NeighborhoodChoice.h"
#include "korlib2core/PluginSdk/CPhaseProgress.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Algorithm/Geodesic/DiscreteDistanceTransformation.h"

namespace Xelo {

using TELV::CImage;

namespace {
constexpr const char* c_sName = "GeodeticPlugin";
// Init's "Function" is compared with these three texts exactly, upper and lower case included.
constexpr const char* c_sDistance = "DiscreteDistanceTransformation";
constexpr const char* c_sEroded = "UltimateErodedSet";
constexpr const char* c_sDilated = "UltimateDilatedSet";
}  // namespace

CGeodeticPlugin::CGeodeticPlugin() : CXeloToolFrame(c_sName, REPORT_ALL_FAILURES) {}
CGeodeticPlugin::~CGeodeticPlugin() = default;

void CGeodeticPlugin::Init(const void*, const TELV::CValueMap& params) {
    // dynamic_cast gives null for a null pointer as well as for another type, so the one test
    // below covers a missing entry and one that is not a string.
    const auto* s = dynamic_cast<const TELV::CValueString*>(params.Entry("Function"));
    if (s == nullptr) Throw("No Function specified ");
    // Keeps at most 99 characters. An unknown function is stored without complaint and stops the
    // run later with "Function not supported".
    m_function = s->String().String().substr(0, 99);
}

bool CGeodeticPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    if (image == nullptr || !(image->Type() == TELV::IMAGE_BINARY_FG)) return false;
    const int dim = image->Size().Dim();
    return dim == 2 || dim == 3;
}

// Only warns and changes nothing. "Foreground" with a capital draws the warning, and Run, which
// compares with "foreground" alone, then works on the background.
void CGeodeticPlugin::OnParameters(const TELV::CValueMap&) {
    if (!ParametersGiven() || m_function != c_sDistance) return;
    if (!m_computeOn.Taken()) return;
    const std::string& value = m_computeOn();
    if (value != "foreground" && value != "background")
        std::cerr << c_sName << " - Warning: invalid value '" << value << "' of parameter 'ComputeOn'." << std::endl;
}

void CGeodeticPlugin::Run(TELV::CValueMap& data) {
    TELV::CValueMap* document = FocusedDocument();
    if (document == nullptr) Throw("No focused document.");
    const std::string label = document->Entry("label", true)->String().String();
    const CImage* input = ContentOf(*document);
    if (input == nullptr) Throw("Document contained no image.");
    const int dim = input->Size().Dim();
    if (dim != 2 && dim != 3) Throw("Image Dimension not supported");
    const int index = NeighborhoodIndex(m_neighborhood());
    if (index < 0) Throw("Neighborhood not supported");

    std::unique_ptr<CImage> output;
    const char* pattern = nullptr;  // of the history
    // Stays 0 for the two sets; only the distance transform fills it, and only then is it written
    // to the output.
    std::uint16_t maximum = 0;
    const bool distance = m_function == c_sDistance;
    // Read for every function, but the two sets pass it neither to their algorithm nor into their
    // history.
    const bool foreground = m_computeOn() == "foreground";
    if (m_function == c_sEroded || m_function == c_sDilated) {
        output = NewImage(TELV::IMAGE_BINARY_FG, input->Size(), TELV::CSize(0, 0, 0));
        const bool eroded = m_function == c_sEroded;
        // The distances, then the regional maxima of them (a reconstruction:
        // raster passes, then a queue over their plateaus), on one bar. On 21
        // and 96 MB the distances took a quarter to a third of the run, the
        // queue 2 %.
        TELV::IProgress& run = Progress();
        run.Start(TELV::CPhaseProgress::c_nBar, eroded ? "Ultimate eroded set ..." : "Ultimate dilated set ...");
        constexpr int distances = 300;
        std::vector<int> parts = CReconstructionPlugin::ReconstructionParts(distances, 950);
        // The numbers are end marks along the bar, not lengths, so the mark that closes the
        // distance phase goes in front of those of the reconstruction.
        parts.insert(parts.begin(), distances);
        TELV::CPhaseProgress bar(run, std::move(parts));
        // The generic lambda is compiled for every neighbourhood type WithNeighborhood can pass,
        // so a new type there must also work with CDiscreteDistanceTransformation.
        WithNeighborhood(index, dim, [&](auto tag) {
            using N = typename decltype(tag)::type;
            if (eroded) CDiscreteDistanceTransformation<N>::UltimateErodedSet(*output, *input, &bar);
            else CDiscreteDistanceTransformation<N>::UltimateDilatedSet(*output, *input, &bar);
        });
        // The phases write through to run, so they are ended before run itself is finished.
        bar.End();
        run.Finish();
        pattern = eroded ? "UltErodSet({n})" : "UltDilaSet({n})";
    } else if (distance) {
        output = NewImage(TELV::IMAGE_GREY_16, input->Size(), TELV::CSize(0, 0, 0));
        WithNeighborhood(index, dim, [&](auto tag) {
            using N = typename decltype(tag)::type;
            maximum = CDiscreteDistanceTransformation<N>::DoTransform(*output, *input, foreground, &Progress());
        });
        // Index 0 and index 3 put the name of their metric before the neighbourhood, as in
        // "DDT(fg,Manhattan/N6)"; the others give the neighbourhood alone, as in "DDT(bg,N14_2)".
        pattern = index == 0 ? "DDT({on},Manhattan/{n})" : index == 3 ? "DDT({on},Maximum/{n})" : "DDT({on},{n})";
    } else {
        // output and pattern are both still null here, and the code below uses them unchecked, so
        // this branch must not fall through.
        Throw("Function not supported");
    }
    // The input's attributes go first; the history entry and the maximum distance follow, so that
    // they apply on top of what was copied.
    TELV::CZarnHeaderTools::SetAttributes(*output, input->Attributes());
    TELV::CZarnHeaderTools::AddToHistory(
        *output,
        HistoryText(pattern, {{"on", foreground ? "fg" : "bg"}, {"n", NeighborhoodHistoryName(index, dim)}})
            .c_str());
    if (distance) TELV::CZarnHeaderTools::SetMaxDistance(*output, maximum);
    AddDocument(data, TELV::CString(label.c_str()), std::move(output));
}

}  // namespace Xelo
