#include "algpak_xelo/CExtremaPlugin.h"

#include <string>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "Xelo/Algorithm/Geodesic/ExtremaTransformation.h"
#include "Xelo/Algorithm/Geodesic/GetBorderPixel.h"

namespace Xelo {

using TELV::CImage;

namespace {

constexpr const char* c_sName = "ExtremaPlugin";

enum : std::int32_t {
    REGIONAL = 0, HEXTREMA = 1, CUTHILLS = 2, FILLHOLES = 3, REGMAX = 4, REGMIN = 5, HMAX = 6, HMIN = 7,
    HCONC = 8, HCONV = 9, EXTHMAX = 10, EXTHMIN = 11, EXTRACTHILLS = 12, EXTRACTHOLES = 13
};
const char* const c_texts[14] = {"RegionalExtrema", "HExtrema",     "CutHills",       "FillHoles",
                                 "RegionalMaxima",  "RegionalMinima", "HMaxima",      "HMinima",
                                 "HConcav",         "HConvex",      "ExtendedHMaxima", "ExtendedHMinima",
                                 "ExtractHills",    "ExtractHoles"};

std::int32_t CodeOf(const std::string& text) {
    for (std::int32_t i = 0; i < 14; ++i)
        if (text == c_texts[i]) return i;
    return -1;
}

bool IsFunction(std::int32_t c) { return c == REGIONAL || c == HEXTREMA || c == CUTHILLS || c == FILLHOLES || c >= 12; }

struct StJob {
    std::int32_t function, form;
    std::uint32_t hLow, hHigh;
};

template <class N, class T>
void RunOperation(const StJob& j, CImage& out, const CImage& in) {
    const bool single = j.hLow == j.hHigh;
    const T lo = static_cast<T>(j.hLow), hi = static_cast<T>(j.hHigh);
    switch (j.function) {
        case CUTHILLS: {
            CImage marker(in.Type(), in.Size(), in.Stride());
            CGetBorderPixel::GetBorder<T>(marker, in, T(0));
            CReconstructionByDilatation<N>::template DoReconstruction<T>(out, marker, in);
            return;
        }
        case FILLHOLES: CRegionalExtrema<N>::template FillHoles<T>(out, in); return;
        case EXTRACTHILLS: CRegionalExtrema<N>::template ExtractHills<T>(out, in); return;
        case EXTRACTHOLES: CRegionalExtrema<N>::template ExtractHoles<T>(out, in); return;
        case REGIONAL:
            if (j.form == REGMIN) CRegionalExtrema<N>::template GetRegionalMinima<T>(out, in);
            else CRegionalExtrema<N>::template GetRegionalMaxima<T>(out, in);
            return;
        default: break;
    }
    using H = CHExtrema<N>;
    switch (j.form) {
        case HMAX: single ? H::template GetHMaxima<T>(out, in, lo) : H::template GetHMaxima<T>(out, in, lo, hi); break;
        case HMIN: single ? H::template GetHMinima<T>(out, in, lo) : H::template GetHMinima<T>(out, in, lo, hi); break;
        case HCONC: single ? H::template GetHConcave<T>(out, in, lo) : H::template GetHConcave<T>(out, in, lo, hi); break;
        case HCONV: single ? H::template GetHConvex<T>(out, in, lo) : H::template GetHConvex<T>(out, in, lo, hi); break;
        case EXTHMAX:
            single ? H::template GetExtendedMaxima<T>(out, in, lo) : H::template GetExtendedMaxima<T>(out, in, lo, hi);
            break;
        default:
            single ? H::template GetExtendedMinima<T>(out, in, lo) : H::template GetExtendedMinima<T>(out, in, lo, hi);
            break;
    }
}

template <class N>
void RunTyped(const StJob& j, CImage& out, const CImage& in) {
    const std::type_info& e = in.Type().CppTypeInfo();
    if (e == typeid(std::uint8_t)) RunOperation<N, std::uint8_t>(j, out, in);
    else if (e == typeid(std::uint16_t)) RunOperation<N, std::uint16_t>(j, out, in);
    else if (e == typeid(std::uint32_t)) RunOperation<N, std::uint32_t>(j, out, in);
    else if (e == typeid(float)) RunOperation<N, float>(j, out, in);
    else throw TELV::CException(c_sName, "Image type not supported", nullptr);
}

std::uint32_t LongOf(const TELV::CValue* v, const char* key) {
    const auto* l = dynamic_cast<const TELV::CValueLong*>(v);
    if (l == nullptr) throw TELV::CException(c_sName, (std::string(key) + " must be an integer value").c_str(), nullptr);
    return static_cast<std::uint32_t>(l->Long());
}

}  // namespace

CExtremaPlugin::CExtremaPlugin() : CXeloToolFrame(c_sName) {}
CExtremaPlugin::~CExtremaPlugin() = default;

void CExtremaPlugin::Init(const void*, const TELV::CValueMap& params) {
    const auto* s = dynamic_cast<const TELV::CValueString*>(params.Entry(TELV::CValue_Key("Function")));
    if (s == nullptr) Throw("No Function specified ");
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
    if (m_function == REGIONAL || m_function == HEXTREMA) return grey;
    return grey || t == TELV::IMAGE_BINARY_FG;
}

void CExtremaPlugin::OnParameters(const TELV::CValueMap& data) {
    const TELV::CValueMap* params = ParametersOf(data);
    if (params == nullptr) return;
    const TELV::CValue* neighborhood = params->Entry("Neighborhood");
    if (neighborhood == nullptr) Throw("No Neighborhood specified");
    m_neighborhood = neighborhood->String().String().substr(0, 100);
    m_form = 0;
    if (const TELV::CValue* form = params->Entry("Extremaform")) {
        const std::int32_t code = CodeOf(form->String().String());
        if (code >= REGMAX && code <= EXTHMIN) m_form = code;
    }
    m_hLow = m_hHigh = 0;
    if (const TELV::CValue* h = params->Entry("DynamicH")) {
        m_hLow = m_hHigh = LongOf(h, "DynamicH");
    } else if (params->HasEntry("DynamicHmin") && params->HasEntry("DynamicHmax")) {
        m_hLow = LongOf(params->Entry("DynamicHmin"), "DynamicHmin");
        m_hHigh = LongOf(params->Entry("DynamicHmax"), "DynamicHmax");
    }
}

void CExtremaPlugin::Run(TELV::CValueMap& data) {
    TELV::CValueMap* document = FocusedDocument();
    if (document == nullptr) Throw("No focused document.");
    const CImage* input = ContentOf(*document);
    if (input == nullptr) Throw("Document contained no image.");
    const auto dim = input->Size().Dim();
    if (dim != 2 && dim != 3) Throw("Image Dimension not supported");
    const char* names[4] = {"Neigh_6", "Neigh_14_1", "Neigh_14_2", "Neigh_26"};
    const char* abbrev3[4] = {"N6", "N14_1", "N14_2", "N26"};
    const char* abbrev2[4] = {"N4", "N6_1", "N6_2", "N8"};
    int n = -1;
    for (int i = 0; i < 4; ++i)
        if (m_neighborhood == names[i]) n = i;
    if (n < 0) Throw("Neighborhood not supported");
    std::string history;
    switch (m_function) {
        case CUTHILLS: history = "CutHills("; break;
        case FILLHOLES: history = "FillHoles("; break;
        case EXTRACTHILLS: history = "ExtractHills("; break;
        case EXTRACTHOLES: history = "ExtractHoles("; break;
        case REGIONAL:
            // Without one of the two regional forms nothing would be written.
            if (m_form != REGMIN && m_form != REGMAX) Throw("Extremaform not defined");
            history = m_form == REGMIN ? "RegMin(" : "RegMax(";
            break;
        default: {
            const char* h[] = {"HMax(", "HMin(", "HConc(", "HConv(", "ExtHMax(", "ExtHMin("};
            if (m_form < HMAX || m_form > EXTHMIN) Throw("HExtrematype not defined");
            history = h[m_form - HMAX];
            history += std::to_string(m_hLow) + ",";
            if (m_hLow != m_hHigh) history += std::to_string(m_hHigh) + ",";
        }
    }
    const bool binary = m_function == REGIONAL || (m_function == HEXTREMA && (m_form == EXTHMAX || m_form == EXTHMIN));
    auto output = NewImage(binary ? TELV::IMAGE_BINARY_FG : input->Type(), input->Size(), TELV::CSize(0, 0, 0));
    const StJob job{m_function, m_form, m_hLow, m_hHigh};
    if (dim == 3) {
        switch (n) {
            case 0: RunTyped<CNeighborhood3dDiffN6>(job, *output, *input); break;
            case 1: RunTyped<CNeighborhood3dDiffN14_1>(job, *output, *input); break;
            case 2: RunTyped<CNeighborhood3dDiffN14_2>(job, *output, *input); break;
            default: RunTyped<CNeighborhood3dDiffN26>(job, *output, *input); break;
        }
    } else {
        switch (n) {
            case 0: RunTyped<CNeighborhood2dDiffN4>(job, *output, *input); break;
            case 1: RunTyped<CNeighborhood2dDiffN6_1>(job, *output, *input); break;
            case 2: RunTyped<CNeighborhood2dDiffN6_2>(job, *output, *input); break;
            default: RunTyped<CNeighborhood2dDiffN8>(job, *output, *input); break;
        }
    }
    history += std::string(dim == 3 ? abbrev3[n] : abbrev2[n]) + ")";
    TELV::CZarnHeaderTools::SetAttributes(*output, input->Attributes());
    TELV::CZarnHeaderTools::AddToHistory(*output, history.c_str());
    PublishImage(data, document, std::move(output), "Extrema");
}

}  // namespace Xelo
