/*
 * Runs one of six morphological functions on the focused image, each built on a geodesic
 * reconstruction. Init fixes the function for the life of the setup, and OnParameters turns the
 * dynamics into a low and a high value. Run checks the function against the extrema form, packs
 * both with the dynamics into a job, and passes it through two dispatches, first by neighborhood
 * and then by sample type, to the templates that do the work. Function and form share one code
 * table, whose order several range tests and index computations depend on.
 */
#include "algpak_xelo/CExtremaPlugin.h"

#include <string>

#include "korlib2core/PluginSdk/CPhaseProgress.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "Xelo/Algorithm/Geodesic/ExtremaTransformation.h"
#include "Xelo/Algorithm/Geodesic/GetBorderPixel.h"
#include "algpak_xelo/CReconstructionPlugin.h"
#include "algpak_xelo/NeighborhoodChoice.h"

namespace Xelo {

using TELV::CImage;

namespace {

constexpr const char* c_sName = "ExtremaPlugin";

// The codes are the positions in c_texts, so both must keep the same order. Codes 4 to 11 are
// extrema forms, the others are functions; Run also needs HMAX to EXTHMIN to be consecutive.
enum : std::int32_t {
    REGIONAL = 0, HEXTREMA = 1, CUTHILLS = 2, FILLHOLES = 3, REGMAX = 4, REGMIN = 5, HMAX = 6, HMIN = 7,
    HCONC = 8, HCONV = 9, EXTHMAX = 10, EXTHMIN = 11, EXTRACTHILLS = 12, EXTRACTHOLES = 13
};
const char* const c_texts[14] = {"RegionalExtrema", "HExtrema",     "CutHills",       "FillHoles",
                                 "RegionalMaxima",  "RegionalMinima", "HMaxima",      "HMinima",
                                 "HConcav",         "HConvex",      "ExtendedHMaxima", "ExtendedHMinima",
                                 "ExtractHills",    "ExtractHoles"};

// The match is exact, including case. Unknown text, the empty one included, gives -1, which
// callers have to test for before using the code.
std::int32_t CodeOf(const std::string& text) {
    for (std::int32_t i = 0; i < 14; ++i)
        if (text == c_texts[i]) return i;
    return -1;
}

// Forms such as "HMaxima" are in the same table and get a valid code, so this test is what keeps
// them from being taken as a function. It also answers false for -1.
bool IsFunction(std::int32_t c) { return c == REGIONAL || c == HEXTREMA || c == CUTHILLS || c == FILLHOLES || c >= 12; }

// Every function is one reconstruction: the thousandths of the bar its
// raster passes take before the queue (measured on 21 and 96 MB volumes).
// The regional extrema's marker (one value off) spreads only over plateaus:
// the queue took 2 %; the holes and hills spread from the border over most
// of the image: the queue took 45 to 90 %; the h-extrema spread as far as h
// reaches (with h = 3 the queue took nothing).
int PassesShare(std::int32_t function) {
    switch (function) {
        case REGIONAL: return 950;
        case HEXTREMA: return 800;
        default: return 250;
    }
}

// What the templates need to know of the request. Equal hLow and hHigh mean a single dynamic,
// different ones a range.
struct StJob {
    std::int32_t function, form;
    std::uint32_t hLow, hHigh;
};

template <class N, class T>
void RunOperation(const StJob& j, CImage& out, const CImage& in, TELV::IProgress* progress) {
    // Compared before the values are narrowed to T, so the choice agrees with the history text,
    // which is based on the same 32-bit numbers. The single forms take the progress by reference,
    // hence progress must not be null there.
    const bool single = j.hLow == j.hHigh;
    const T lo = static_cast<T>(j.hLow), hi = static_cast<T>(j.hHigh);
    switch (j.function) {
        // The marker carries the border values, and reconstruction by dilatation lets them spread
        // inward without rising above the image. A hill therefore sinks to the highest level that
        // reaches it from the border: a lone peak of 9 with border neighbors 2 and 3 becomes 3.
        case CUTHILLS: {
            CImage marker(in.Type(), in.Size(), in.Stride());
            CGetBorderPixel::GetBorder<T>(marker, in, T(0));
            CReconstructionByDilatation<N>::template DoReconstruction<T>(out, marker, in, progress);
            return;
        }
        case FILLHOLES: CRegionalExtrema<N>::template FillHoles<T>(out, in, progress); return;
        case EXTRACTHILLS: CRegionalExtrema<N>::template ExtractHills<T>(out, in, progress); return;
        case EXTRACTHOLES: CRegionalExtrema<N>::template ExtractHoles<T>(out, in, progress); return;
        case REGIONAL:
            // The else branch can rely on REGMAX, since Run refuses the regional function with any
            // other form.
            if (j.form == REGMIN) CRegionalExtrema<N>::template GetRegionalMinima<T>(out, in, progress);
            else CRegionalExtrema<N>::template GetRegionalMaxima<T>(out, in, progress);
            return;
        default: break;
    }
    using H = CHExtrema<N>;
    // Only the h-extrema get here. Run has limited the form to HMAX to EXTHMIN, so the default
    // branch stands for EXTHMIN alone.
    switch (j.form) {
        case HMAX: single ? H::template GetHMaxima<T>(out, in, lo, *progress) : H::template GetHMaxima<T>(out, in, lo, hi, progress); break;
        case HMIN: single ? H::template GetHMinima<T>(out, in, lo, *progress) : H::template GetHMinima<T>(out, in, lo, hi, progress); break;
        case HCONC: single ? H::template GetHConcave<T>(out, in, lo, *progress) : H::template GetHConcave<T>(out, in, lo, hi, progress); break;
        case HCONV: single ? H::template GetHConvex<T>(out, in, lo, *progress) : H::template GetHConvex<T>(out, in, lo, hi, progress); break;
        case EXTHMAX:
            single ? H::template GetExtendedMaxima<T>(out, in, lo, *progress) : H::template GetExtendedMaxima<T>(out, in, lo, hi, progress);
            break;
        default:
            single ? H::template GetExtendedMinima<T>(out, in, lo, *progress) : H::template GetExtendedMinima<T>(out, in, lo, hi, progress);
            break;
    }
}

// The second dispatch: the neighborhood N is already fixed, and the sample type is found from the
// C++ type of the pixels. A binary image thus shares the 8-bit code with a grey one.
template <class N>
void RunTyped(const StJob& j, CImage& out, const CImage& in, TELV::IProgress* progress) {
    using Samples = TELV::SampleTypeSet<std::uint8_t, std::uint16_t, std::uint32_t, float>;
    TELV::DispatchSampleType<Samples>(
        in.Type().CppTypeInfo(),
        [&](auto tag) { RunOperation<N, typename decltype(tag)::type>(j, out, in, progress); },
        [] { throw TELV::CException(c_sName, "Image type not supported", nullptr); });
}

// The value of an entry that must be an integer.
// The value of a dynamic that was given; one of another kind than an
// integer is refused.
std::uint32_t LongOf(const TELV::TToolParam<std::int32_t>& dynamic) {
    // Callers ask first whether the entry was given; here an entry that is present but was not
    // taken as an integer is refused instead of silently counting as 0.
    if (!dynamic.Taken())
        throw TELV::CException(c_sName, (dynamic.Key() + " must be an integer value").c_str(), nullptr);
    return static_cast<std::uint32_t>(dynamic());
}

}  // namespace

CExtremaPlugin::CExtremaPlugin()
    : CXeloToolFrame(c_sName, REPORT_GETDATA_FAILURES, TELV::EnParamUpdate::EachOrDefault) {}
CExtremaPlugin::~CExtremaPlugin() = default;

void CExtremaPlugin::Init(const void*, const TELV::CValueMap& params) {
    const auto* s = dynamic_cast<const TELV::CValueString*>(params.Entry(TELV::CValue_Key("Function")));
    if (s == nullptr) Throw("No Function specified ");
    // The cut to 100 characters cannot change a match, as the longest name has 15. m_function is
    // set only after both checks, so a refused Init leaves the former function in place.
    const std::int32_t code = CodeOf(s->String().String().substr(0, 100));
    if (code < 0 || !IsFunction(code)) Throw("Function not supported");
    m_function = code;
}

bool CExtremaPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    if (image == nullptr) return false;
    const auto dim = image->Size().Dim();
    if (dim != 2 && dim != 3) return false;
    const auto& t = image->Type();
    const bool grey = t == TELV::IMAGE_GREY_8 || t == TELV::IMAGE_GREY_16 || t == TELV::IMAGE_GREY_32;
    // The answer depends on the function set by Init: regional and h-extrema take grey images
    // only, the hole and hill functions binary foreground images as well.
    if (m_function == REGIONAL || m_function == HEXTREMA) return grey;
    return grey || t == TELV::IMAGE_BINARY_FG;
}

void CExtremaPlugin::OnParameters(const TELV::CValueMap&) {
    if (!ParametersGiven()) return;
    if (!m_neighborhood.Given()) Throw("No Neighborhood specified");
    // Reset first, so that dynamics from an earlier map cannot survive. "DynamicH" wins over the
    // pair, and half a pair counts as none: "DynamicHmin" alone leaves both at 0.
    m_hLow = m_hHigh = 0;
    if (m_h.Given()) {
        m_hLow = m_hHigh = LongOf(m_h);
    } else if (m_hMin.Given() && m_hMax.Given()) {
        m_hLow = LongOf(m_hMin);
        m_hHigh = LongOf(m_hMax);
    }
}

void CExtremaPlugin::Run(TELV::CValueMap& data) {
    TELV::CValueMap* document = FocusedDocument();
    if (document == nullptr) Throw("No focused document.");
    const CImage* input = ContentOf(*document);
    if (input == nullptr) Throw("Document contained no image.");
    const auto dim = static_cast<int>(input->Size().Dim());
    if (dim != 2 && dim != 3) Throw("Image Dimension not supported");
    const int n = NeighborhoodIndex(m_neighborhood());
    if (n < 0) Throw("Neighborhood not supported");
    // A missing or unknown form, or a function's name given as form, becomes 0. The switch below
    // refuses that for regional and h-extrema; the hole and hill functions never look at the form.
    std::int32_t form = CodeOf(m_form());
    if (form < REGMAX || form > EXTHMIN) form = 0;
    const char* pattern = nullptr;
    const char* operation = nullptr;
    switch (m_function) {
        case CUTHILLS: operation = "CutHills"; break;
        case FILLHOLES: operation = "FillHoles"; break;
        case EXTRACTHILLS: operation = "ExtractHills"; break;
        case EXTRACTHOLES: operation = "ExtractHoles"; break;
        case REGIONAL:
            // Without one of the two regional forms nothing would be written.
            if (form != REGMIN && form != REGMAX) Throw("Extremaform not defined");
            operation = form == REGMIN ? "RegMin" : "RegMax";
            break;
        default: {
            static const char* const h[] = {"HMax", "HMin", "HConc", "HConv", "ExtHMax", "ExtHMin"};
            if (form < HMAX || form > EXTHMIN) Throw("HExtrematype not defined");
            // The names follow the order of the codes from HMAX on: HCONV is 9, and 9 - 6 = 3
            // gives "HConv". A form added to the enum needs its name at the same place here.
            operation = h[form - HMAX];
            // Equal dynamics are written once: 3 and 3 give "HMax(3,...)", 2 and 5 give
            // "HMax(2,5,...)".
            pattern = m_hLow != m_hHigh ? "{operation}({low},{high},{n})" : "{operation}({low},{n})";
        }
    }
    // Regional and extended extrema mark pixels and so give a binary image; the other h-forms and
    // the hole and hill functions give values in the input's type.
    const bool binary = m_function == REGIONAL || (m_function == HEXTREMA && (form == EXTHMAX || form == EXTHMIN));
    auto output = NewImage(binary ? TELV::IMAGE_BINARY_FG : input->Type(), input->Size(), TELV::CSize(0, 0, 0));
    const StJob job{m_function, form, m_hLow, m_hHigh};
    TELV::IProgress& run = Progress();
    run.Start(TELV::CPhaseProgress::c_nBar, "Reconstructing ...");
    // The bar divides the run between the raster passes and the queue, by the share measured for
    // this function. Its address is what the templates get as progress, so the pointer they
    // dereference is never null.
    TELV::CPhaseProgress bar(run, CReconstructionPlugin::ReconstructionParts(0, PassesShare(m_function)));
    WithNeighborhood(n, dim, [&](auto tag) { RunTyped<typename decltype(tag)::type>(job, *output, *input, &bar); });
    // The inner bar is ended before the progress it reports to is finished.
    bar.End();
    run.Finish();
    // Functions without a dynamic leave the pattern null and get only operation and neighborhood;
    // the values for low and high then have no place in the text.
    const TELV::CString history =
        HistoryText(pattern ? pattern : "{operation}({n})", {{"operation", operation},
                                                             {"low", std::to_string(m_hLow).c_str()},
                                                             {"high", std::to_string(m_hHigh).c_str()},
                                                             {"n", NeighborhoodHistoryName(n, dim)}});
    TELV::CZarnHeaderTools::SetAttributes(*output, input->Attributes());
    TELV::CZarnHeaderTools::AddToHistory(*output, history.c_str());
    PublishImage(data, document, std::move(output), "Extrema");
}

}  // namespace Xelo
