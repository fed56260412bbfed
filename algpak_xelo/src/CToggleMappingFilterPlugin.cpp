/*
 * Builds the output as a copy of the input, then lets a selector overwrite pixels in place from a
 * lower and an upper bound image, so the copy has to come before the selection. Init fixes the
 * version, which decides the accepted pixel types and the parameters in use; OnParameters turns
 * the element's settings into m_StructElement, and Run branches on the version. ToggleGeneralized
 * takes its bounds from the parameters, while ToggleMorphological computes them from two further
 * copies of the input. Both report on one progress bar and hand a history text back to Run, which
 * completes the header and adds the new document.
 */
#include "algpak_xelo/CToggleMappingFilterPlugin.h"
#include "algpak_xelo/XeloPixelTypes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <iostream>
#include <memory>
#include <sstream>
#include <typeinfo>

#include "algpak_xelo/CMorphologyPlugin.h"
#include "algpak_xelo/PointOps/LabelOperators.h"
#include "korlib2core/PluginSdk/CPhaseProgress.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "Xelo/Algorithm/Morphology/Morphology.h"
#include "Xelo/Utils/CException.h"
#include "Xelo/Utils/EEdgeTreatment.h"
#include "Xelo/Utils/PointOperationOperators.h"
#include "Xelo/Utils/PointOperations.h"
#include "Xelo/Utils/PointOperationsImpl.h"
#include "Xelo/Utils/ThresholdCut.h"

namespace Xelo {

using TELV::CImage;

namespace {
constexpr const char* c_sName = "ToggleMappingFilterPlugin";

// The pixel types of the tool and their element types. Bool images (whose
// elements are not bytes) are refused before the run.
using CToggleTypes = XeloPixelTypes::MonoAndGrey;

// An identity transform, so T has to be the element type of both images; the callers get it from
// the pixel type dispatch. Without a progress sink the copy runs silently, as in Run.
template <class T>
void CopyPixels(CImage& target, const CImage& source, TELV::IProgress* progress = nullptr) {
    visitors::CTransformCopy2<T> v;
    CPointOperations::Transform<T, T>(target, source, v, progress);
}

// Prints the step twice, as in "copy lower"=copy lower. std::endl flushes, so the line is out
// before a long step begins.
void Trace(const char* step) { std::cout << '"' << step << "\"=" << step << std::endl; }

// The positions of the run's bar: the copies of the bounds take [0, 100),
// the two morphological operations [100, 500) and [500, 900), the copy and
// the selection the rest; the generalised version's copy [0, 300), its
// selection the rest.
constexpr int c_nBar = TELV::CPhaseProgress::c_nBar;
using TELV::CPhaseProgress;

// Throws the run's cancel when its sink asks the run to stop.
void CheckCancel(TELV::IProgress& progress) {
    // Called after the last phase and before Finish: a stop requested late still throws here, and
    // Run is left before it adds a document.
    if (progress.IsCanceled()) throw TELV::CException(c_sName, "The run was cancelled.", nullptr);
}

// f(), a point operation's cancel (asked per plane) thrown as the run's.
template <class F>
void AsRunCancel(F&& f) {
    // Only CExCanceled is translated, so a caller sees the same exception as from CheckCancel;
    // other exceptions pass through unchanged.
    try {
        f();
    } catch (const CExCanceled&) {
        throw TELV::CException(c_sName, "The run was cancelled.", nullptr);
    }
}
}  // namespace

CToggleMappingFilterPlugin::CToggleMappingFilterPlugin() : CXeloToolFrame(c_sName, REPORT_ALL_FAILURES | REPORT_REFUSALS) {}

CToggleMappingFilterPlugin::~CToggleMappingFilterPlugin() = default;

void CToggleMappingFilterPlugin::Init(const void*, const TELV::CValueMap& params) {
    // Without the entry the version stays "erosdila". The text is not checked here: an unknown one
    // gets as far as ToggleMorphological, which throws.
    if (const TELV::CValue* version = params.Entry("FunctionTypeS")) m_sVersion = version->String().String();
}

bool CToggleMappingFilterPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    if (image == nullptr) return false;
    const TELV::IImage::CType& t = image->Type();
    if (!TELV::IsPixelTypeIn<CToggleTypes>(t)) return false;
    // Float images are left to the generalized version, and binary images to the morphological
    // ones.
    if ((m_sVersion == "erosdila" || m_sVersion == "openclos") && t == TELV::IMAGE_GREY_F) return false;
    if (m_sVersion == "togglegeneralized" && t == TELV::IMAGE_BINARY_FG) return false;
    return true;
}

bool CToggleMappingFilterPlugin::CContrast::Fits(const TELV::CValue& entry) const {
    return entry.GenericType() == TELV::CValue::VALTYPE_LONG || entry.GenericType() == TELV::CValue::VALTYPE_DOUBLE;
}

void CToggleMappingFilterPlugin::CContrast::Take(const TELV::CValue& entry) {
    if (entry.GenericType() == TELV::CValue::VALTYPE_LONG) {
        // The cast wraps modulo 2^32, so a long of -1 gives the threshold 4294967295, and Set
        // stores that same number as the double.
        m_nThreshold = static_cast<std::uint32_t>(entry.Long());
        Set(static_cast<double>(m_nThreshold));
        return;
    }
    // The base class stores the double first, because the lines below read it back through
    // Value().
    TELV::TToolParam<double>::Take(entry);
    // A negative contrast is no threshold at all.
    const float f = static_cast<float>(Value());
    // Beyond 32 bits the contrast stays above every difference (the cast
    // alone would be undefined there).
    constexpr float beyond = 4294967296.0f;
    // Written as !(f > 0) so that NaN gives 0 too. Examples: -3 gives 0, 12.7 gives 12, and 5e9
    // gives 4294967295. The limit is 2^32 because a float holds it exactly, while 4294967295
    // itself would round up to it.
    m_nThreshold = !(f > 0) ? 0u : f >= beyond ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(f);
}

void CToggleMappingFilterPlugin::OnParameters(const TELV::CValueMap&) {
    // The generalized version never reads an element, so its m_StructElement stays as constructed.
    if (ParametersGiven() && Morphological()) ReadStructElement(m_element(), m_StructElement, *this);
}

// An empty text means that the sizes agree; the callers test for that instead of a flag.
std::string CToggleMappingFilterPlugin::BoundSizeRefusal(const char* bound, const CImage& input, const CImage& other) {
    const auto& in = input.Size();
    const auto& s = other.Size();
    if (s.Dim() == in.Dim() && s.x == in.x && s.y == in.y && s.z == in.z) return {};
    TELV::CString message("Original image and %1 bound image must have same size: %2 vs %3.");
    message.Arg(bound).Arg(in.ToString().c_str()).Arg(s.ToString().c_str());
    return message.Str();
}

std::string CToggleMappingFilterPlugin::BoundTypeRefusal(const char* bound, const CImage& input, const CImage& other) {
    if (other.Type() == input.Type()) return {};
    TELV::CString message("Original image and %1 bound image must have same type: %2 vs %3.");
    message.Arg(bound).Arg(input.Type().ToString()).Arg(other.Type().ToString());
    return message.Str();
}

// An empty result is no objection, and that is also the answer for a key other than the two bounds
// or for a morphological version. When size and type both differ, only the size is reported.
std::string CToggleMappingFilterPlugin::ImageRefusal(const std::string& key, const CImage& input,
                                                     const CImage& bound) const {
    const char* name = key == m_lower.Key() ? "Lower" : key == m_upper.Key() ? "Upper" : nullptr;
    if (name == nullptr || !Generalized()) return {};
    std::string refusal = BoundSizeRefusal(name, input, bound);
    return refusal.empty() ? BoundTypeRefusal(name, input, bound) : refusal;
}

void CToggleMappingFilterPlugin::ToggleGeneralized(const CImage& input, CImage& output, std::string& history) const {
    // Run returns early when either bound is null, so both can be dereferenced here.
    const CImage& lower = *m_lower();
    const CImage& upper = *m_upper();
    // Both sizes first, then both types.
    for (const std::string& refusal : {BoundSizeRefusal("Lower", input, lower), BoundSizeRefusal("Upper", input, upper),
                                       BoundTypeRefusal("Lower", input, lower), BoundTypeRefusal("Upper", input, upper)})
        if (!refusal.empty()) Throw(refusal);
    const TELV::IImage::CType& t = input.Type();
    if (t == TELV::IMAGE_BINARY_FG || !TELV::IsPixelTypeIn<CToggleTypes>(t)) Throw("Unknown image type");
    // Take has already turned a NaN into the integer threshold 0, and the float branch below would
    // do the same. Without this test a NaN would therefore run as a contrast of 0.
    if (std::isnan(m_contrast())) Throw(NaNThresholdMessage("contrast"));
    std::ostringstream text;
    TELV::IProgress& run = Progress();
    run.Start(c_nBar, "Toggle mapping ...");
    CPhaseProgress phases(run);
    TELV::DispatchPixelType<CToggleTypes>(t, [&](auto tag) {
        using T = typename decltype(tag)::type;
        visitors::CToggleSelector<T> selector;
        // A contrast above every difference of two values of the type
        // toggles no pixel: the output is the copy of the input.
        bool toggles = true;
        if constexpr (std::is_floating_point_v<T>) {
            // The comparison sends a negative contrast to 0, as Take does for the integer
            // threshold.
            selector.m_threshold = ContrastFloat() > 0 ? ContrastFloat() : 0.0f;
            text << static_cast<double>(selector.m_threshold);
        } else {
            // For 8-bit pixels a contrast of 300 exceeds the largest possible difference, 255: the
            // cut is then beyond the type, the selection is skipped and the copy stands as the
            // result.
            const StCut<T> cut = CutOf<T>(static_cast<double>(m_contrast.Threshold()));
            toggles = !cut.beyond;
            selector.m_threshold = cut.value;
            // The history names the threshold before the cut to the pixel type, so the 300 of such
            // a run stays readable.
            text << m_contrast.Threshold();
        }
        // Combine gets only the two bounds as sources; the original pixel is the one that the copy
        // has just put into the output.
        AsRunCancel([&] {
            phases.Phase(0, 300);
            CopyPixels<T>(output, input, &phases);
            phases.Phase(300, c_nBar);
            if (toggles) CPointOperations::Combine<T, T, T>(output, lower, upper, selector, &phases);
        });
    });
    phases.End();
    CheckCancel(run);
    run.Finish();
    // A contrast of 12.7 is recorded as "togglefilter(h=12)" for an integer image and as
    // "togglefilter(h=12.7)" for a float image.
    history = HistoryText("togglefilter(h={h})", {{"h", text.str().c_str()}}).Str();
}

// Needs an output of the input's type and size. Besides it, two scratch images of that size live
// until the end of the call; unique_ptr frees them when a step throws or the run is cancelled.
template <class T>
void CToggleMappingFilterPlugin::ToggleMorphological(const CImage& input, const CStructElement& element,
                                                     CImage& output, std::string& history) const {
    // Tested before the scratch images are allocated. Past this line, a version that is not
    // "erosdila" must be "openclos", which the else branch below relies on.
    if (m_sVersion != "erosdila" && m_sVersion != "openclos") Throw("Invalid toggle version string");
    const int edge = EEdgeTreatment::StringToId("reflective double edge");
    // The morphological operations work in place, so each bound needs its own untouched copy of
    // the input.
    auto lower = std::make_unique<CImage>(input.Type(), input.Size());
    auto upper = std::make_unique<CImage>(input.Type(), input.Size());
    // The steps of the copies, operations and selection on one bar of the
    // run; the sink is asked at each of them.
    TELV::IProgress& run = Progress();
    run.Start(c_nBar, "Toggle mapping ...");
    CPhaseProgress phases(run);
    Trace("copy lower");
    phases.Phase(0, 50);
    AsRunCancel([&] { CopyPixels<T>(*lower, input, &phases); });
    Trace("copy upper");
    phases.Phase(50, 100);
    AsRunCancel([&] { CopyPixels<T>(*upper, input, &phases); });
    Trace("morphology");
    CMorphology morphology;
    // The operations report through the same phases object, so each Phase call has to come before
    // the operation whose share of the bar it sets.
    morphology.SetProgress(&phases);
    const bool erosionDilation = m_sVersion == "erosdila";
    if (erosionDilation) {
        Trace("erosion/dilation");
        phases.Phase(100, 500);
        morphology.Erosion(*lower, element, edge);
        phases.Phase(500, 900);
        morphology.Dilation(*upper, element, edge);
    } else {
        Trace("opening/closing");
        phases.Phase(100, 500);
        morphology.Opening(*lower, element, edge);
        phases.Phase(500, 900);
        morphology.Closure(*upper, element, edge);
    }
    Trace("toggle!");
    visitors::CNearerBoundSelector<T> selector;
    // The contrast parameter plays no part here, hence the fixed "h=0" in the history. With a
    // pixel of 100 and bounds 90 and 105, the distances are 10 and 5 and the result is 105; with
    // 95 and 105 the tie also gives 105.
    selector.m_threshold = T(0);
    AsRunCancel([&] {
        phases.Phase(900, 930);
        CopyPixels<T>(output, input, &phases);
        phases.Phase(930, c_nBar);
        CPointOperations::Combine<T, T, T>(output, *lower, *upper, selector, &phases);
    });
    phases.End();
    CheckCancel(run);
    run.Finish();
    // Appends, whereas ToggleGeneralized assigns; Run passes an empty string, so both leave just
    // their own step in it.
    history += HistoryText("togglefilter({pair},se={se},h=0)",
                           {{"pair", erosionDilation ? "erosion/dilation" : "opening/closing"},
                            {"se", element.m_sDescription.c_str()}})
                   .Str();
}

void CToggleMappingFilterPlugin::Run(TELV::CValueMap& data) {
    if (FocusedDocument() == nullptr) Throw("No focused document.");
    const CImage* input = ContentOf(*FocusedDocument());
    if (input == nullptr) Throw("Document contained no image.");
    const CStructElement element = m_StructElement;
    // A missing bound ends the run quietly: no exception is thrown and no document is added.
    if (m_sVersion == "togglegeneralized" && (m_lower() == nullptr || m_upper() == nullptr)) return;
    const TELV::IImage::CType& t = input->Type();
    if (!TELV::IsPixelTypeIn<CToggleTypes>(t)) Throw("Unknown image type");
    auto output = NewImage(t, input->Size(), TELV::CSize(0, 0, 0));
    TELV::DispatchPixelType<CToggleTypes>(t, [&](auto tag) {
        using T = typename decltype(tag)::type;
        CopyPixels<T>(*output, *input);
    });
    std::string history;
    if (m_sVersion == "togglegeneralized") {
        ToggleGeneralized(*input, *output, history);
    } else {
        TELV::DispatchPixelType<CToggleTypes>(t, [&](auto tag) {
            using T = typename decltype(tag)::type;
            ToggleMorphological<T>(*input, element, *output, history);
        });
    }
    // The input's attributes go over first; in the reverse order they could replace the history
    // step added next.
    TELV::CZarnHeaderTools::SetAttributes(*output, input->Attributes());
    TELV::CZarnHeaderTools::AddToHistory(*output, TELV::CValueString(history.c_str()));
    // The copied attributes describe the input's values, but the selection may have brought in
    // values of the bounds from outside that range, so the range is measured on the finished
    // pixels.
    if (t == TELV::IMAGE_GREY_F) {
        visitors::CAnalyzerMinMax<float> minmax;
        CPointOperations::Analyse<float>(*output, minmax);
        std::unique_ptr<TELV::CValueVector> v(
            new TELV::CValueVector(new TELV::CValueDouble(minmax.m_min), new TELV::CValueDouble(minmax.m_max)));
        TELV::CZarnHeaderTools::SetMetaInfo(*output, TELV::CZarnHeaderTools::c_sMetaMinMax, *v);
    }
    const TELV::CValue* label = FocusedDocument()->Entry("label");
    // A label that is missing or not exactly a CValueString becomes an empty one instead of an
    // error.
    const bool isString = label != nullptr && label->Type() == typeid(TELV::CValueString);
    AddDocument(data, isString ? label->String() : TELV::CString(""), std::move(output));
}

}  // namespace Xelo
