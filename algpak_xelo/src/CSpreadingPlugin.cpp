#include "algpak_xelo/CSpreadingPlugin.h"

#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "algpak_xelo/PointOps/EqualizeOperators.h"
#include "algpak_xelo/PointOps/SpreadOperators.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CStringTools.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Utils/CException.h"
#include "Xelo/Utils/PointOperationOperators.h"
#include "Xelo/Utils/PointOperations.h"
#include "Xelo/Utils/PointOperationsImpl.h"

namespace Xelo {

using TELV::CImage;

namespace {
constexpr const char* c_sName = "SpreadingPlugin";

// A value of a pixel element type as the history writes it.
template <class V>
std::string Text(V v) {
    if constexpr (std::is_same_v<V, std::uint8_t> || std::is_same_v<V, std::uint16_t>)
        return std::to_string(static_cast<unsigned>(v));
    else if constexpr (std::is_same_v<V, std::uint32_t>)
        return TELV::CStringTools::toString(static_cast<unsigned int>(v));
    else
        return TELV::CStringTools::toString(static_cast<float>(v));
}

std::string DoubleText(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

template <class S>
constexpr double RangeLow() {
    return std::is_floating_point_v<S> ? -static_cast<double>(std::numeric_limits<float>::max()) : 0.0;
}
template <class S>
constexpr double RangeHigh() {
    return std::is_floating_point_v<S> ? static_cast<double>(std::numeric_limits<float>::max())
                                       : static_cast<double>(std::numeric_limits<S>::max());
}
template <class S>
S ToSource(double v) {
    if constexpr (std::is_floating_point_v<S>)
        return static_cast<float>(v);
    else
        return static_cast<S>(static_cast<std::int64_t>(v));
}

// high - low in the source type's arithmetic (single precision for float).
template <class S>
double Width(S low, S high) {
    if constexpr (std::is_floating_point_v<S>)
        return static_cast<double>(static_cast<float>(high - low));
    else
        return static_cast<double>(static_cast<std::uint32_t>(high) - static_cast<std::uint32_t>(low));
}

const char* SourceName(const TELV::IImage::CType& t) {
    if (t == TELV::IMAGE_BINARY_FG) return "mono";
    if (t == TELV::IMAGE_GREY_8) return "uint8";
    if (t == TELV::IMAGE_GREY_16) return "uint16";
    if (t == TELV::IMAGE_GREY_32) return "uint32";
    return "float";
}
}  // namespace

CSpreadingPlugin::CSpreadingPlugin() : CXeloToolFrame(c_sName, REPORT_ALL_FAILURES | REPORT_REFUSALS) {}

CSpreadingPlugin::~CSpreadingPlugin() = default;

void CSpreadingPlugin::Init(const void*, const TELV::CValueMap& params) {
    try {
        const TELV::CValue* function = params.Entry("Function");
        if (function == nullptr || function->Type() != typeid(TELV::CValueString)) Throw("No Function specified ");
        const std::string name = function->String().String().substr(0, 10);
        if (name == "Convert")
            m_eFunction = Convert;
        else if (name == "Spread")
            m_eFunction = Spread;
        else if (name == "Equalize")
            m_eFunction = Equalize;
        else
            Throw("Unknown Function specified '" + name + "'");
    } catch (const TELV::CException& e) {
        std::cerr << c_sName << " catched a TELV::CException \"" << e.formattedWhat() << "\"" << std::endl;
        throw;
    }
}

bool CSpreadingPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    if (image == nullptr) return false;
    const TELV::IImage::CType& t = image->Type();
    const bool grey8or16 = t == TELV::IMAGE_GREY_8 || t == TELV::IMAGE_GREY_16;
    switch (m_eFunction) {
        case Convert: return grey8or16 || t == TELV::IMAGE_GREY_32;
        case Spread: return grey8or16 || t == TELV::IMAGE_GREY_32 || t == TELV::IMAGE_BINARY_FG || t == TELV::IMAGE_GREY_F;
        case Equalize: return grey8or16;
        default: return false;
    }
}

void CSpreadingPlugin::OnParameters(const TELV::CValueMap& data) {
    if (data.Entry("input") != nullptr) m_pFocusedDocument = FocusedDocumentOf(data);
    const TELV::CValue* parameters = data.Entry("parameters");
    if (parameters == nullptr) return;
    const TELV::CValueMap& p = *parameters->Map();
    m_szOutputType = p.Entry("OutputType", true)->String().String().substr(0, 20);
    m_eCharacteristic = ECharacteristic::Linear;
    const TELV::CValue* ch = p.Entry("Characteristic");
    if (ch != nullptr && ch->Type() == typeid(TELV::CValueString)) {
        const std::string c = ch->String().String().substr(0, 20);
        if (c == "Root")
            m_eCharacteristic = ECharacteristic::Root;
        else if (c == "Square")
            m_eCharacteristic = ECharacteristic::Square;
        else if (c == "Logarithm")
            m_eCharacteristic = ECharacteristic::Logarithm;
    }
    const TELV::CValue* use = p.Entry("use_min_max");
    if (use != nullptr && use->Type() == typeid(TELV::CValueBool)) {
        m_bUseMinMax = use->Bool();
        if (m_bUseMinMax) {
            m_dMin = p.Entry("min", true)->Double();
            m_dMax = p.Entry("max", true)->Double();
        }
    } else {
        m_bUseMinMax = false;
    }
}

template <class S>
void CSpreadingPlugin::CheckGreyValueRange() const {
    if (!std::isfinite(m_dMin)) Throw("'" + DoubleText(m_dMin) + "' is not a valid grayvalue.");
    if (!std::isfinite(m_dMax)) Throw("'" + DoubleText(m_dMax) + "' is not a valid grayvalue.");
    const std::string lowText = Text<S>(static_cast<S>(RangeLow<S>())), highText = Text<S>(static_cast<S>(RangeHigh<S>()));
    if (m_dMin < RangeLow<S>())
        Throw("start grayvalue '" + DoubleText(m_dMin) + "' must be greater/equal than minimal grayvalue of datatype range '" +
              lowText + "'!");
    if (m_dMin > RangeHigh<S>())
        Throw("start grayvalue '" + DoubleText(m_dMin) + "' must be lower/equal than maximal grayvalue of datatype range '" +
              highText + "'!");
    if (m_dMax < RangeLow<S>())
        Throw("end grayvalue '" + DoubleText(m_dMax) + "' must be greater/equal than minimal grayvalue of datatype range '" +
              lowText + "'!");
    if (m_dMax > RangeHigh<S>())
        Throw("end grayvalue '" + DoubleText(m_dMax) + "' must be lower/equal than maximal grayvalue of datatype range '" +
              highText + "'!");
    const S low = ToSource<S>(m_dMin), high = ToSource<S>(m_dMax);
    if (high < low)
        Throw("start grayvalue '" + Text<S>(low) + "' must be lower than end grayvalue '" + Text<S>(high) + "'!");
}

template <class T, class S>
void CSpreadingPlugin::ConvertOrSpread(CImage& target, const CImage& source, std::string& history) const {
    S low{}, high{};
    if (m_bUseMinMax) {
        CheckGreyValueRange<S>();
        low = ToSource<S>(m_dMin);
        high = ToSource<S>(m_dMax);
    }
    if (m_eFunction == Convert) {
        history = "Convert(";
        if (!m_bUseMinMax) {
            low = static_cast<S>(RangeLow<S>());
            high = static_cast<S>(RangeHigh<S>());
        }
    } else if (m_eFunction == Spread) {
        history = "Spread(";
        if (!m_bUseMinMax) {
            if constexpr (std::is_floating_point_v<S>) {
                visitors::CAnalyzerMinMax<float> minmax;
                CPointOperations::Analyse<float>(source, minmax);
                low = minmax.m_min;
                high = minmax.m_max;
            } else {
                visitors::CAnalyzerMinMax<S> minmax;
                CPointOperations::Analyse<S>(source, minmax);
                low = minmax.m_min;
                high = minmax.m_max;
            }
        }
    } else {
        Throw("Unknown function");
    }
    history += std::string(SourceName(source.Type())) + "(" + Text<S>(low) + "," + Text<S>(high) + ")->" + m_szOutputType;
    const T tmax = std::numeric_limits<T>::max();
    switch (m_eCharacteristic) {
        case ECharacteristic::Square:
            Xelo::Spread<T, S>(target, source, EnSpreadCharacteristic::Square, low, high);
            history += "(0," + Text<T>(tmax) + "), Square";
            break;
        case ECharacteristic::Logarithm:
            Xelo::Spread<T, S>(target, source, EnSpreadCharacteristic::Logarithm, low, high);
            history += "(0," + Text<T>(tmax) + "), Logarithm";
            break;
        case ECharacteristic::Root:
            Xelo::Spread<T, S>(target, source, EnSpreadCharacteristic::Root, low, high);
            history += "(0," + Text<T>(tmax) + "), Root";
            break;
        default:
            Xelo::Spread<T, S>(target, source, EnSpreadCharacteristic::Linear, low, high);
            if (m_eFunction == Spread)
                history += "(" + Text<T>(T(0)) + "," + Text<T>(tmax) + "), Linear(" +
                           DoubleText(Width<S>(low, high) / static_cast<double>(tmax)) + ")";
    }
    history += ")";
}

template <class T, class S>
void CSpreadingPlugin::EqualizeHistogram(CImage& target, const CImage& source) const {
    std::vector<std::uint64_t> histogram;
    visitors::CHistogramCounter counter(sizeof(S) == 1 ? 256u : 65536u, histogram);
    CPointOperations::Analyse<S>(source, counter);
    visitors::CTransformEqualize<T, S> equalize(histogram, source.Size());
    CPointOperations::Transform<T, S>(target, source, equalize);
}

void CSpreadingPlugin::Run(TELV::CValueMap& data) {
    if (m_pFocusedDocument == nullptr) Throw("No focused document.");
    const CImage* source = ContentOf(*m_pFocusedDocument);
    if (source == nullptr) Throw("Document contained no image.");
    const TELV::IImage::CType& t = source->Type();
    const bool small = t == TELV::IMAGE_BINARY_FG || t == TELV::IMAGE_GREY_8;
    if (!small && t != TELV::IMAGE_GREY_16 && t != TELV::IMAGE_GREY_32 && t != TELV::IMAGE_GREY_F)
        Throw("Image type not supported");
    int out = -1;
    const TELV::IImage::CType* targetType = nullptr;
    if (m_szOutputType == "uint8") {
        out = 0;
        targetType = &TELV::IMAGE_GREY_8;
    } else if (m_szOutputType == "uint16") {
        out = 1;
        targetType = &TELV::IMAGE_GREY_16;
    } else if (m_szOutputType == "uint32") {
        out = 2;
        targetType = &TELV::IMAGE_GREY_32;
    } else {
        Throw("Output type not supported");
    }
    auto target = NewImage(*targetType, source->Size(), TELV::CSize(0, 0, 0));
    std::string history;
    auto forTarget = [&](auto sourceTag) {
        using S = typename decltype(sourceTag)::type;
        auto withT = [&](auto targetTag) {
            using T = typename decltype(targetTag)::type;
            if constexpr (std::is_same_v<S, std::uint8_t> || std::is_same_v<S, std::uint16_t>) {
                if (m_eFunction == Equalize) {
                    EqualizeHistogram<T, S>(*target, *source);
                    static const char* const names8[] = {"Equalize(uint8)", "Equalize(unit16)", "Equalize(uint32)"};
                    static const char* const names16[] = {"Equalize(uint8)", "Equalize(uint16)", "Equalize(uint32)"};
                    history = (sizeof(S) == 1 ? names8 : names16)[out];
                    return;
                }
            }
            ConvertOrSpread<T, S>(*target, *source, history);
        };
        if (out == 0) withT(std::type_identity<std::uint8_t>());
        if (out == 1) withT(std::type_identity<std::uint16_t>());
        if (out == 2) withT(std::type_identity<std::uint32_t>());
    };
    if (small)
        forTarget(std::type_identity<std::uint8_t>());
    else if (t == TELV::IMAGE_GREY_16)
        forTarget(std::type_identity<std::uint16_t>());
    else if (t == TELV::IMAGE_GREY_32)
        forTarget(std::type_identity<std::uint32_t>());
    else
        forTarget(std::type_identity<float>());
    TELV::CZarnHeaderTools::SetAttributes(*target, source->Attributes());
    TELV::CZarnHeaderTools::AddToHistory(*target, TELV::CValueString(history.c_str()));
    PublishImage(data, m_pFocusedDocument, std::move(target), "");
}

}  // namespace Xelo
