/*
 * Splits one phase of a binary image into labelled regions by running a chain of other tools. The
 * distance transform of the phase is spread to integer grey values, smoothed or cleared of shallow
 * maxima depending on the method, and given to a watershed, whose result is masked with the phase
 * unless only the watershed is asked for. Init, ReadsParameters and OnParameters settle the folder
 * prefix, the mode and the method, which Run then reads. In Run every step replaces the current
 * image, while the input and its complement are kept for the masks.
 */
#include "algpak_xelo/COpenFoamCellReconstructionPlugin.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "Xelo/Utils/CException.h"
#include "algpak_xelo/Utils/ExecuteZarnPlugin.h"
#include "korlib2core/PluginSdk/CPhaseProgress.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CStringTools.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

namespace Xelo {

using TELV::CImage;
using TELV::CValueMap;
using TELV::CZarnHeaderTools;

namespace {

// The tool is constructed under the first name; messages use the one that fits the mode, see
// MessageName.
constexpr const char* c_sCellName = "CellReconstructionPlugin";
constexpr const char* c_sParticleName = "ParticleSepatrationPlugin";
constexpr std::size_t c_nMaxText = 255;

// Applied to the method name and to the full tool names; text beyond 255 bytes is dropped without
// an error.
std::string Cut(const std::string& text) { return text.size() > c_nMaxText ? text.substr(0, c_nMaxText) : text; }

// The folders of TELV_PLUGIN_PATH, each as its real path.
std::vector<std::string> PluginFolders() {
    // Splits the variable at each colon and skips empty pieces, so "/a::/b" gives two folders. An
    // unset variable gives none.
    std::vector<std::string> folders;
    const char* path = std::getenv("TELV_PLUGIN_PATH");
    if (path == nullptr) return folders;
    std::string all(path);
    std::size_t start = 0;
    while (start <= all.size()) {
        const std::size_t end = all.find(':', start);
        const std::string dir = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty()) {
            // With a null buffer realpath allocates the result, which must be freed after it has
            // been copied. A folder that does not exist gives null and is left out.
            char* real = ::realpath(dir.c_str(), nullptr);
            if (real != nullptr) {
                folders.emplace_back(real);
                std::free(real);
            }
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return folders;
}

// The prefix when its folder is on TELV_PLUGIN_PATH, else empty.
std::string PrefixOnPluginPath(const std::string& prefix) {
    if (prefix.empty()) return std::string();
    // Both sides are compared as real paths, so links, ".." and a trailing slash make no
    // difference. Backslashes are turned into slashes first. The result is the resolved folder
    // with one slash at its end, for example "/opt/y/" for "/opt/x/../y/" when neither x nor y is
    // a link.
    std::string dir = prefix;
    for (char& c : dir)
        if (c == '\\') c = '/';
    char* real = ::realpath(dir.c_str(), nullptr);
    if (real == nullptr) return std::string();
    const std::string resolved(real);
    std::free(real);
    for (const std::string& folder : PluginFolders())
        if (folder == resolved) return resolved + "/";
    return std::string();
}

std::unique_ptr<CValueMap> NewParameterMap() { return std::make_unique<CValueMap>(); }

void SetText(CValueMap& map, const char* key, const char* text) {
    // The key is a path: "parameters/operation" addresses the entry "operation" in the map
    // "parameters".
    map.SetEntry(TELV::CValue_Path(key), new TELV::CValueString(text));
}

}  // namespace

COpenFoamCellReconstructionPlugin::COpenFoamCellReconstructionPlugin()
    : CXeloToolFrame(c_sCellName, REPORT_ALL_FAILURES, TELV::EnParamUpdate::EachPresent, TELV::EnDocumentIntake::Focused,
                     true) {}
COpenFoamCellReconstructionPlugin::~COpenFoamCellReconstructionPlugin() = default;

const char* COpenFoamCellReconstructionPlugin::MessageName() const {
    return m_bCellReconstruction ? c_sCellName : c_sParticleName;
}

void COpenFoamCellReconstructionPlugin::Report(const char* what, const char* message) const {
    // A null message is printed as empty text, because streaming a null character pointer is
    // undefined.
    std::cerr << MessageName() << what << '"' << (message ? message : "") << '"' << std::endl;
}

void COpenFoamCellReconstructionPlugin::Init(const void*, const CValueMap& params) {
    // The four numeric parameters go back to their defaults at each Init, whatever the map holds.
    m_filterSize.Reset();
    m_dynamic.Reset();
    m_areaThreshold.Reset();
    m_strutFactor.Reset();
    const TELV::CValue* plugin = params.Entry("plugin");
    if (plugin != nullptr && plugin->GenericType() == TELV::CValue::VALTYPE_STRING) {
        const std::string text = plugin->String().Str();
        // Everything up to the last separator of either kind becomes the prefix: "/opt/p/lib.so"
        // gives "/opt/p/" and a bare file name gives an empty prefix. Without a string entry
        // "plugin" the former prefix stays.
        const std::size_t slash = text.find_last_of("/\\");
        m_sPrefix = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
    }
}

void COpenFoamCellReconstructionPlugin::SetMethod(const TELV::CValue& text) { m_sMethod = Cut(text.String().Str()); }

bool COpenFoamCellReconstructionPlugin::ReadsParameters(const CValueMap& data) {
    // Method and mode are read from the top level of the map, not from "parameters". Entries that
    // are missing or no strings leave the former setting; a mode string other than
    // "cellreconstruction" selects the particle separation.
    const TELV::CValue* filterOp = data.Entry("FilterOp");
    if (filterOp != nullptr && filterOp->GenericType() == TELV::CValue::VALTYPE_STRING) SetMethod(*filterOp);
    const TELV::CValue* mode = data.Entry("mode");
    if (mode != nullptr && mode->GenericType() == TELV::CValue::VALTYPE_STRING)
        m_bCellReconstruction = mode->String() == TELV::CString("cellreconstruction");
    return true;
}

void COpenFoamCellReconstructionPlugin::OnParameters(const CValueMap&) {
    if (!ParametersGiven()) return;
    m_sMethod = MethodNow();
    m_bWatershedOnly = m_return() == "watershedimage";
    // An unknown method falls back to "binomial" with the default filter size, so a size sent
    // along with the unknown name is not used.
    if (m_sMethod != "binomial" && m_sMethod != "hmax" && m_sMethod != "prefloodedwsh" && m_sMethod != "strutlength") {
        m_sMethod = "binomial";
        m_filterSize.Reset();
    }
}

bool COpenFoamCellReconstructionPlugin::TestParameters(const CValueMap& data) {
    // This is only a question to the tool, so an exception is not passed on but counts as a
    // refusal. The two known kinds are reported; others are dropped silently.
    try {
        if (!data.HasEntry("input")) return false;
        const CImage* image = FocusedImageForTest(data);
        if (image == nullptr) return false;
        const auto dim = image->Size().Dim();
        return (image->Type() == TELV::IMAGE_BINARY_FG || image->Type() == TELV::IMAGE_BOOL) && (dim == 2 || dim == 3);
    } catch (const Xelo::CException& e) {
        Report(" caught an Xelo::CException ", e.what());
    } catch (const TELV::CException& e) {
        Report(" caught an TELV::CException ", e.formattedWhat());
    } catch (...) {
    }
    return false;
}

void COpenFoamCellReconstructionPlugin::OnFailure(const char*) {
    try {
        // Throws the exception being handled once more in order to sort it by type, so this must
        // be called from within a catch handler; without an active exception the program would
        // terminate. An Xelo::CException leaves as a TELV::CException, and types not named here
        // pass through unreported.
        throw;
    } catch (const Xelo::CException& e) {
        Report(" catches an Xelo::CException ", e.what());
        throw TELV::CException(MessageName(), e.what(), nullptr);
    } catch (const TELV::CException& e) {
        Report(" catches an TELV::CException ", e.formattedWhat());
        throw;
    }
}

std::int32_t COpenFoamCellReconstructionPlugin::StrutDynamic(float meanChord, float maxDistance) const {
    // Written as a negation so that NaN is refused along with zero and negative distances, before
    // the division below.
    if (!(maxDistance > 0.0f))
        throw TELV::CException(MessageName(),
                               "The largest distance of the distance transform is 0: the image has no pixel for the "
                               "distances, so the strut length gives no dynamic.",
                               nullptr);
    // The dynamic is the chord length times the factor, divided by the largest distance and cut
    // toward zero: a chord of 42, a factor of 0.5 and a distance of 4 give 21 / 4 = 5.25, so 5.
    const float scaled = meanChord * m_strutFactor();
    const double value = static_cast<double>(scaled) / 255.0 * 255.0 / static_cast<double>(maxDistance);
    // Converting a double outside the int range is undefined, so the range is tested first; NaN
    // and the infinities fail this test too.
    if (!(value > INT_MIN && value < INT_MAX))
        throw TELV::CException(MessageName(), "The strut length gives no usable dynamic (not a finite number).",
                               nullptr);
    return static_cast<std::int32_t>(value);
}

void COpenFoamCellReconstructionPlugin::Run(CValueMap& data) {
    const char* name = MessageName();
    if (FocusedDocument() == nullptr) throw TELV::CException(name, "No focused document.", nullptr);
    CImage* input = ContentOf(*FocusedDocument());
    if (input == nullptr) throw TELV::CException(name, "The focused document holds no image.", nullptr);

    // Looked up anew in every run. With an empty prefix the tool names begin directly with
    // "algpak_xelo::" or "algpak_fieldmeasures::".
    const std::string prefix = PrefixOnPluginPath(m_sPrefix);
    const std::string xelo = prefix + "algpak_xelo::";
    const std::string field = prefix + "algpak_fieldmeasures::";
    // These two methods share the same chain and differ only in where the dynamic comes from.
    const bool extrema = m_sMethod == "hmax" || m_sMethod == "strutlength";

    // The steps share one bar of the run, each a part in proportion to its
    // weight: its time on a 21 MB volume, in units of about 50 ms (the
    // distances 20, the h-maxima 9, the watershed 65, a point operation 1).
    constexpr int c_nPointOp = 1, c_nDistances = 20, c_nChords = 8, c_nFilter = 4, c_nHMaxima = 9,
                  c_nWatershed = 65;
    // The sum must equal the weights later given to share, otherwise the bar stops early or stands
    // still at its end. For "binomial" with the final mask it is 1 + 20 + 1 + 65 = 87, plus 4 + 3
    // for the filter and its point operations, plus 1, so 95.
    int weights = c_nPointOp + c_nDistances + c_nPointOp + c_nWatershed;  // complement, EDT, spread, watershed
    if (m_sMethod == "strutlength") weights += c_nChords;
    if (m_sMethod == "binomial") weights += c_nFilter + 3 * c_nPointOp;
    else if (extrema) weights += c_nHMaxima + 3 * c_nPointOp;
    else if (m_sMethod == "prefloodedwsh") weights += c_nPointOp;
    if (!m_bWatershedOnly) weights += c_nPointOp;
    TELV::IProgress& host = Progress();
    host.Start(TELV::CPhaseProgress::c_nBar, m_bCellReconstruction ? "Cell reconstruction ..." : "Particle separation ...");
    TELV::CPhaseProgress bar(host);
    int weighed = 0;
    auto share = [&](int weight) {
        // Both ends are computed from the running sum, so neighbouring parts meet without a gap
        // despite the integer division. Of a total of 95, the distances take the part from 1/95 to
        // 21/95.
        const int from = TELV::CPhaseProgress::c_nBar * weighed / weights;
        weighed = std::min(weighed + weight, weights);
        bar.Phase(from, TELV::CPhaseProgress::c_nBar * weighed / weights);
    };
    // Each step runs on its part of the bar and asks the run's sink; a cancel
    // stops the step that runs, and none starts after it.
    auto run = [&](const std::string& tool, std::unique_ptr<CValueMap> params, CImage* image, const std::string& label,
                   int weight) {
        // The parameter map lives until the step has answered. The image is only borrowed: where a
        // caller assigns the result to current, the old image is released after the call has
        // returned, so a step can safely be given current itself.
        ThrowIfCancelled();
        share(weight);
        std::unique_ptr<CImage> result(CExecuteZarnPlugin::RunPluginImage(Cut(tool), params.get(), image, label, &bar));
        if (!result)
            throw TELV::CException(name, TELV::CString("The step '%1' answered no image.").Arg(label.c_str()).c_str(),
                                   nullptr);
        return result;
    };

    // 1. complement (kept to the end), 2. distance transform of the input.
    auto p = NewParameterMap();
    SetText(*p, "parameters/operation", "Complement");
    std::unique_ptr<CImage> complement = run(xelo + "UnaryOps", std::move(p), input, "complement", c_nPointOp);
    p = NewParameterMap();
    SetText(*p, "parameters/EdgeTreatment", "no edge treatment");
    // The phase to be split is the background in a cell reconstruction and the foreground in a
    // particle separation.
    SetText(*p, "parameters/ComputeOn", m_bCellReconstruction ? "background" : "foreground");
    SetText(*p, "parameters/OutputType", "float");
    SetText(*p, "parameters/exact_or_squared", "squared values");
    std::unique_ptr<CImage> current = run(xelo + "EDT", std::move(p), input, "edt", c_nDistances);
    // Must be read here, since the spreading replaces the image that carries this attribute.
    double distance = 0.0;
    if (!CZarnHeaderTools::GetMaxDistance(*current, distance))
        throw TELV::CException(name, "The distance transform left no 'Image/Max. distance'.", nullptr);
    const float maxDistance = static_cast<float>(distance);

    // 3. spreading.
    p = NewParameterMap();
    SetText(*p, "Function", "Spread");
    SetText(*p, "parameters/OutputType", extrema ? "uint8" : "uint16");
    current = run(xelo + "Spreading", std::move(p), current.get(), "spread", c_nPointOp);

    // 4. the dynamic from the mean chord length.
    std::int32_t dynamic = m_dynamic();
    // Here the dynamic is measured instead of taken from the parameter. The foreground of base is
    // the phase opposite to the one the distances were computed on: the input itself for cells,
    // its complement for particles.
    if (m_sMethod == "strutlength") {
        const CImage* base = m_bCellReconstruction ? input : complement.get();
        // A second image object over the pixels of base, not a copy of them. The features are
        // stored as attributes of this object, and only there are they read.
        CImage view(base->Type(), base->Size(), const_cast<unsigned char*>(base->Access().Ptr()), nullptr, nullptr,
                    base->Stride());
        view.Attributes() = input->Attributes();
        auto empty = NewParameterMap();
        share(c_nChords);
        // The map answered by the tool is not used; the result wanted is the chord length in the
        // attributes of the view.
        std::unique_ptr<CValueMap> ignored(
            CExecuteZarnPlugin::RunPluginMap2(Cut(field + "FieldFeatures"), empty.get(), &view, "fieldfeatures", &bar));
        const TELV::CValue* chord =
            view.Attributes().Entry(TELV::CValue_Path("Features/Field Features/Chord Length/mean chord lengths mean"), true);
        dynamic = StrutDynamic(static_cast<float>(chord->Double()), maxDistance);
    }

    // The image whose foreground is the phase being split, used for every mask below.
    CImage* maskImage = m_bCellReconstruction ? complement.get() : input;
    // Passes the mask image as the first operand and current as the second. Current goes in as a
    // bare pointer and must outlive the call, which holds because it is replaced only after run
    // has returned.
    auto mask = [&](const char* label) {
        auto q = NewParameterMap();
        SetText(*q, "parameters/operation", "Mask");
        q->SetEntry(TELV::CValue_Path("parameters/Image2"), new TELV::CValuePointer<CImage>(current.get()));
        current = run(xelo + "BinaryOps", std::move(q), maskImage, label, c_nPointOp);
    };
    // Turns the maxima of the distances into minima, from which a watershed floods its basins.
    auto secondComplement = [&] {
        auto q = NewParameterMap();
        SetText(*q, "parameters/operation", "Complement");
        current = run(xelo + "UnaryOps", std::move(q), current.get(), "complement", c_nPointOp);
    };

    // 5. the method's chain.
    if (m_sMethod == "binomial" || extrema) {
        p = NewParameterMap();
        if (m_sMethod == "binomial") {
            SetText(*p, "FilterType", "binomial");
            SetText(*p, "parameters/EdgeTreatment", "embedded");
            p->SetEntry(TELV::CValue_Path("parameters/FilterSize"), new TELV::CValueLong(m_filterSize()));
            current = run(xelo + "FilterOp", std::move(p), current.get(), m_sMethod, c_nFilter);
        } else {
            // Levels maxima that rise less than the dynamic above their surroundings, so that
            // small bumps in the distances do not become regions of their own.
            SetText(*p, "Function", "HExtrema");
            SetText(*p, "parameters/Extremaform", "HMaxima");
            SetText(*p, "parameters/Neighborhood", "Neigh_14_1");
            p->SetEntry(TELV::CValue_Path("parameters/DynamicH"), new TELV::CValueLong(dynamic));
            current = run(xelo + "Extrema", std::move(p), current.get(), m_sMethod, c_nHMaxima);
        }
        p = NewParameterMap();
        // Lifts a value of 0 inside the phase to 1 before the mask, so that it can be told from
        // the 0 of pixels outside.
        SetText(*p, "parameters/operation", "AddVal");
        p->SetEntry(TELV::CValue_Path("parameters/value"), new TELV::CValueDouble(1.0));
        current = run(xelo + "UnaryOps", std::move(p), current.get(), "addone", c_nPointOp);
        mask("mask");
        secondComplement();
        p = NewParameterMap();
        SetText(*p, "parameters/Neighborhood", "Neigh_14_1");
        current = run(xelo + "Watershed", std::move(p), current.get(), "watershed", c_nWatershed);
    } else if (m_sMethod == "prefloodedwsh") {
        // This method has no filter, no added one and no mask before the watershed. The area
        // threshold goes to the watershed tool itself.
        secondComplement();
        p = NewParameterMap();
        SetText(*p, "sType", "NoOfVoxel");
        SetText(*p, "parameters/Neighborhood", "Neigh_14_1");
        p->SetEntry(TELV::CValue_Path("parameters/nParameter"), new TELV::CValueLong(m_areaThreshold()));
        current = run(xelo + "Watershed", std::move(p), current.get(), m_sMethod, c_nWatershed);
    }

    ThrowIfCancelled();
    // 6.-7. the label count, and the final masking.
    std::uint64_t labels = 0;
    // The count is taken from the watershed result before the final mask replaces that image. A
    // missing count is treated as 0.
    if (!CZarnHeaderTools::GetNumberOfLabels(*current, labels)) labels = 0;
    const char* suffix = ",onlywatershed";
    if (!m_bWatershedOnly) {
        mask("maskwatershed");
        suffix = "";
    }

    // 8.-9. history and attributes.
    const char* mode = m_bCellReconstruction ? "OpenFoamCellReconstr" : "ParticleSeparation";
    // Converted to a signed type before the subtraction, so a count of 0 shows as -1 instead of a
    // huge number; 13 labels show as 12.
    const long long shown = static_cast<long long>(labels) - 1;
    std::string history;
    // A filter size of 5 and 13 labels give "OpenFoamCellReconstr(binomial,filtersize=5)<12>";
    // with the watershed alone ",onlywatershed" follows the 5. For "strutlength" the factor is
    // recorded, not the dynamic derived from it.
    if (m_sMethod == "binomial")
        history = TELV::CStringTools::Printf("%s(binomial,filtersize=%d%s)<%lld>", mode, m_filterSize(), suffix, shown);
    else if (m_sMethod == "hmax")
        history = TELV::CStringTools::Printf("%s(hmax,dynamic=%d%s)<%lld>", mode, m_dynamic(), suffix, shown);
    else if (m_sMethod == "strutlength")
        history = TELV::CStringTools::Printf("%s(strutlength,f=%f%s)<%lld>", mode, static_cast<double>(m_strutFactor()),
                                             suffix, shown);
    else if (m_sMethod == "prefloodedwsh")
        history = TELV::CStringTools::Printf("%s(prefloodedwsh,areathreshold=%d%s)<%lld>", mode, m_areaThreshold(),
                                             suffix, shown);
    // The input's attributes come first, and the label count is set after them so that the count
    // of this run is the one that stays.
    CZarnHeaderTools::SetAttributes(*current, input->Attributes());
    CZarnHeaderTools::SetNumberOfLabels(*current, labels);
    if (!history.empty()) CZarnHeaderTools::AddToHistory(*current, history.c_str());

    // The inner bar is ended before the host's progress that it reports to is finished.
    bar.End();
    host.Finish();

    // 10. the new document.
    const TELV::CValue* label = FocusedDocument()->Entry("label");
    // A missing label, or one that is no string, is replaced by a fixed text.
    const TELV::CString text = label != nullptr && label->GenericType() == TELV::CValue::VALTYPE_STRING
                                   ? label->String()
                                   : TELV::CString("no label");
    AddDocument(data, text, std::move(current));
}

}  // namespace Xelo
