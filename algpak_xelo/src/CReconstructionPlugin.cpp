/*
 * Combines the focused document's image with a second image by one of five geodesic functions and
 * publishes the result as a new image. Init stores the function's name and OnParameters the second
 * image; Run turns the name into an EnFunction and the neighborhood into a template argument,
 * after which RunTyped picks the pixel type and RunFunction the algorithm. The second image
 * decides the type and size of the result, while the focused one supplies its attributes. The
 * pointer to the second image is handed from OnParameters to Run through a member and is dropped
 * once a run has used it.
 */
#include "algpak_xelo/CReconstructionPlugin.h"

#include <string>

#include "korlib2core/PluginSdk/CPhaseProgress.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "algpak_xelo/NeighborhoodChoice.h"
#include "Xelo/Algorithm/Geodesic/ExtremaImposition.h"
#include "Xelo/Algorithm/Geodesic/ReconstructionSelfDual.h"
#include "Xelo/Utils/PointOperations.h"

namespace Xelo {

using TELV::CImage;
using TELV::CZarnHeaderTools;

namespace {

constexpr const char* c_sName = "ReconstructionPlugin";

enum class EnFunction { Dilation, Erosion, SelfDual, MinImpos, MaxImpos, None };

// The match is exact and case-sensitive, and any other text yields None. Init stores the name
// without asking here, so an unknown one comes to light in Run.
EnFunction FunctionOf(const std::string& name) {
    if (name == "ReconstructionByDilation") return EnFunction::Dilation;
    if (name == "ReconstructionByErosion") return EnFunction::Erosion;
    if (name == "ReconstructionSelfDual") return EnFunction::SelfDual;
    if (name == "MinimaImposition") return EnFunction::MinImpos;
    if (name == "MaximaImposition") return EnFunction::MaxImpos;
    return EnFunction::None;
}

// Each text opens a bracket that the pattern in Run closes: Dilation with a neighborhood named X
// gives "ReconDila(X)".
const char* HistoryOf(EnFunction f) {
    switch (f) {
        case EnFunction::Dilation: return "ReconDila(";
        case EnFunction::Erosion: return "ReconEros(";
        case EnFunction::SelfDual: return "ReconDual(";
        case EnFunction::MinImpos: return "MinImpos(";
        case EnFunction::MaxImpos: return "MaxImpos(";
        default: return "";
    }
}

// N is the neighborhood and T the pixel type of second and out. Dilation and Erosion are the two
// that take the progress, so it may be null for the others. None leaves out unwritten.
template <class N, class T>
void RunFunction(EnFunction f, CImage& out, const CImage& second, const CImage& focused, TELV::IProgress* progress) {
    switch (f) {
        case EnFunction::Dilation:
            CReconstructionByDilatation<N>::template DoReconstruction<T>(out, second, focused, progress);
            break;
        case EnFunction::Erosion:
            CReconstructionByErosion<N>::template DoReconstruction<T>(out, second, focused, progress);
            break;
        case EnFunction::SelfDual:
            CReconstructionSelfDual<N>::template DoReconstruction<T>(out, second, focused);
            break;
        case EnFunction::MinImpos:
            CExtremaImposition<N>::template MinimaImposition<T>(out, second, focused);
            break;
        case EnFunction::MaxImpos:
            CExtremaImposition<N>::template MaximaImposition<T>(out, second, focused);
            break;
        default: break;
    }
}

// Binary images are worked on as bytes and are split off before the grey types are dispatched. The
// test ahead of the dispatch puts the name of the refused type into the message.
template <class N>
void RunTyped(EnFunction f, CImage& out, const CImage& second, const CImage& focused, TELV::IProgress* progress) {
    if (second.Type() == TELV::IMAGE_BINARY_FG) return RunFunction<N, std::uint8_t>(f, out, second, focused, progress);
    if (!TELV::IsPixelTypeIn<TELV::PixelTypes::Grey>(second.Type()))
        throw TELV::CException(c_sName, (std::string("Image type '") + second.Type().ToString() + "' not supported.").c_str(),
                               nullptr);
    TELV::DispatchPixelType<TELV::PixelTypes::Grey>(second.Type(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        RunFunction<N, T>(f, out, second, focused, progress);
    }, c_sName);
}

}  // namespace

CReconstructionPlugin::CReconstructionPlugin() : CXeloToolFrame(c_sName) {}
CReconstructionPlugin::~CReconstructionPlugin() = default;

// Multiplies before dividing, since passes / 1000 alone would be 0 in integers for a share below
// 1000. On a bar of 1000 positions, from = 200 and passes = 500 give 200 + 800 * 500 / 1000 = 600,
// so the ends are 600 and 1000. The ends stay in order while from lies within the bar and passes
// between 0 and 1000.
std::vector<int> CReconstructionPlugin::ReconstructionParts(int from, int passes) {
    constexpr int bar = TELV::CPhaseProgress::c_nBar;
    return {from + (bar - from) * passes / 1000, bar};
}

void CReconstructionPlugin::Init(const void*, const TELV::CValueMap& params) {
    const TELV::CValue* f = params.Entry(TELV::CValue_Key("Function"));
    const auto* s = dynamic_cast<const TELV::CValueString*>(f);
    // A missing entry and an entry that is no text both arrive here as null, because dynamic_cast
    // passes a null pointer through.
    if (s == nullptr) Throw("No Function specified ");
    // The cut to 100 characters cannot turn a longer text into a valid name, as the names
    // FunctionOf knows are far shorter.
    m_function = s->String().String().substr(0, 100);
}

// Forgets the pointer without deleting the image, which this tool does not own.
void CReconstructionPlugin::DeleteData() { m_pImage2 = nullptr; }

bool CReconstructionPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    if (image == nullptr) return false;
    const auto dim = image->Size().Dim();
    if (dim != 2 && dim != 3) return false;
    const EnFunction f = FunctionOf(m_function);
    // The impositions use the focused image as marks, so it has to be binary; the grey values come
    // from Image2. An unknown function goes on to the wider test below.
    if (f == EnFunction::MinImpos || f == EnFunction::MaxImpos) return image->Type() == TELV::IMAGE_BINARY_FG;
    return image->Type() == TELV::IMAGE_BINARY_FG || TELV::IsPixelTypeIn<TELV::PixelTypes::Grey>(image->Type());
}

void CReconstructionPlugin::OnParameters(const TELV::CValueMap&) {
    if (!ParametersGiven()) return;
    if (!m_neighborhood.Given()) Throw("No Neighborhood specified");
    // A run without "Image2" keeps the image given before.
    if (m_image2.Given()) m_pImage2 = m_image2();
}

std::string CReconstructionPlugin::ShapeRefusal(const CImage& focused, const CImage& second) {
    if (second.Size().Dim() != focused.Size().Dim()) return "Image dimensions have to be equal";
    if (second.Size() != focused.Size()) return "Image sizes have to be equal";
    return {};
}

std::string CReconstructionPlugin::ImageRefusal(const std::string& key, const CImage& focused,
                                                const CImage& second) const {
    // An empty text means no objection, so candidates for other parameters pass unjudged.
    if (key != m_image2.Key()) return {};
    if (std::string shape = ShapeRefusal(focused, second); !shape.empty()) return shape;
    const EnFunction f = FunctionOf(m_function);
    // These three work on both images with one pixel type. The impositions are exempt because they
    // pair binary marks with a grey image.
    if ((f == EnFunction::Dilation || f == EnFunction::Erosion || f == EnFunction::SelfDual) &&
        focused.Type() != second.Type())
        return "Image types not equal";
    if (second.Type() != TELV::IMAGE_BINARY_FG && !TELV::IsPixelTypeIn<TELV::PixelTypes::Grey>(second.Type()))
        return std::string("Image type '") + second.Type().ToString() + "' not supported.";
    return {};
}

void CReconstructionPlugin::Run(TELV::CValueMap& data) {
    TELV::CValueMap* document = FocusedDocument();
    if (document == nullptr || m_pImage2 == nullptr) return;
    // Clears m_pImage2 on every way out from here on, thrown exceptions included, so the next run
    // needs Image2 to be given again.
    struct CForget {
        CReconstructionPlugin* p;
        ~CForget() { p->DeleteData(); }
    } forget{this};
    const CImage* focused = ContentOf(*document);
    if (focused == nullptr) return;
    const CImage& second = *m_pImage2;
    // The shape here, the types below (ImageRefusal holds both, for the
    // question that offers Image2).
    if (std::string shape = ShapeRefusal(*focused, second); !shape.empty()) Throw(shape);
    const auto dim = focused->Size().Dim();
    const int n = NeighborhoodIndex(m_neighborhood());
    if (dim != 2 && dim != 3) Throw("Image Dimension not supported");
    if (n < 0) Throw("Neighborhood not supported");
    const EnFunction f = FunctionOf(m_function);
    // An unknown function would leave an unwritten image as the answer.
    if (f == EnFunction::None) Throw("Function not supported");
    // RunTyped chooses T from the second image alone, so with unequal types the focused pixels
    // would be read as the wrong type.
    if ((f == EnFunction::Dilation || f == EnFunction::Erosion || f == EnFunction::SelfDual) &&
        focused->Type() != second.Type())
        Throw("Image types not equal");
    // Type and size follow Image2: for an imposition the focused image is binary, but the result
    // has to hold grey values.
    auto output = NewImage(second.Type(), second.Size(), TELV::CSize(0, 0, 0));
    // The reconstructions report a step per slice of their raster passes and
    // per block of their queue, and end at a cancel; the two counts share one
    // bar of the run. The other functions report nothing.
    if (f == EnFunction::Dilation || f == EnFunction::Erosion) {
        TELV::IProgress& run = Progress();
        run.Start(TELV::CPhaseProgress::c_nBar, "Reconstructing ...");
        // A marker of the user's: its queue may take nothing or many times
        // the passes (measured on 21 and 96 MB: 0 to 20 times).
        TELV::CPhaseProgress bar(run, ReconstructionParts(0, 500));
        // The run-time index and dimension become a type tag here, so one lambda serves the 2-D
        // and the 3-D neighborhoods.
        WithNeighborhood(n, dim,
                         [&](auto tag) { RunTyped<typename decltype(tag)::type>(f, *output, second, *focused, &bar); });
        bar.End();
        run.Finish();
    } else {
        WithNeighborhood(n, dim,
                         [&](auto tag) { RunTyped<typename decltype(tag)::type>(f, *output, second, *focused, nullptr); });
    }
    const TELV::CString history =
        HistoryText("{operation}{n})", {{"operation", HistoryOf(f)}, {"n", NeighborhoodHistoryName(n, dim)}});
    // The focused image's attributes go onto the result even where the pixel type came from
    // Image2.
    CZarnHeaderTools::SetAttributes(*output, focused->Attributes());
    // A float result gets its own minimum and maximum, measured on the finished pixels. This
    // follows SetAttributes because the attributes taken over describe the focused image, whose
    // range may differ.
    if (output->Type() == TELV::IMAGE_GREY_F) {
        visitors::CAnalyzerMinMax<float> minmax;
        CPointOperations::Analyse<float>(*output, minmax);
        TELV::CValueVector v(new TELV::CValueDouble(minmax.m_min), new TELV::CValueDouble(minmax.m_max));
        CZarnHeaderTools::SetMetaInfo(*output, CZarnHeaderTools::c_sMetaMinMax, v);
    }
    CZarnHeaderTools::AddToHistory(*output, history.c_str());
    PublishImage(data, document, std::move(output), "Reconstruction");
}

}  // namespace Xelo
