#include "algpak_xelo/CConstantImagePlugin.h"
#include "algpak_xelo/XeloPixelTypes.h"

#include <complex>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "Xelo/Utils/NumberToString.h"
#include "Xelo/Utils/PointOperations.h"

namespace Xelo {

using TELV::CImage;

namespace {

constexpr const char* c_sName = "ConstantImagePlugin";

// The number at the start of the text (leading white space skipped, the rest
// ignored), read as T; false when the text does not begin with one.
template <class T>
bool StringToNumber(const std::string& text, T& value) {
    std::istringstream in(text);
    in >> value;
    return !in.fail();
}

// The complex form: "(re,im)", "(re)" or "re"; a missing part is 0.
bool StringToNumber(const std::string& text, std::complex<float>& value) {
    value = std::complex<float>(0.0f, 0.0f);
    std::istringstream in(text);
    in >> value;
    return !in.fail();
}

std::string ComplexToString(const std::complex<float>& value) {
    std::ostringstream out;
    out << value;
    std::istringstream back(out.str());
    std::string word;
    back >> word;
    return word;
}

// Texts of unsigned types: a leading minus sign is refused rather than wrapped.
bool StartsNegative(const std::string& text) {
    const auto p = text.find_first_not_of(" \t\n\r\f\v");
    return p != std::string::npos && text[p] == '-';
}

// The value text as a pixel of type T: 8-bit values are read as 32-bit
// integers and cut to 8 bits; the unsigned wider types refuse a minus sign; a
// complex value is never refused.
template <class T>
bool Parse(const std::string& text, T& value) {
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        std::int32_t v = 0;
        if (!StringToNumber(text, v)) return false;
        value = static_cast<std::uint8_t>(v);
        return true;
    } else if constexpr (std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t>) {
        return !StartsNegative(text) && StringToNumber(text, value);
    } else if constexpr (std::is_same_v<T, std::complex<float>>) {
        StringToNumber(text, value);
        return true;
    } else {
        return StringToNumber(text, value);
    }
}

using Types = XeloPixelTypes::MonoGreyAndComplex;

}  // namespace

CConstantImagePlugin::CConstantImagePlugin()
    : CXeloToolFrame(c_sName, REPORT_GETDATA_FAILURES, TELV::EnParamUpdate::AllOrNothing) {}
CConstantImagePlugin::~CConstantImagePlugin() = default;

bool CConstantImagePlugin::AcceptsParameters(const TELV::CValueMap&) { return true; }

void CConstantImagePlugin::Run(TELV::CValueMap& data) {
    const TELV::CSize size = m_dim() == 2 ? TELV::CSize(m_sizeX(), m_sizeY()) : TELV::CSize(m_sizeX(), m_sizeY(), m_sizeZ());
    struct StType {
        const char* text;
        const TELV::IImage::CType* type;
    };
    static const StType c_types[] = {{"mono", &TELV::IMAGE_BINARY_FG}, {"gray8", &TELV::IMAGE_GREY_8},
                                     {"gray16", &TELV::IMAGE_GREY_16},  {"gray32", &TELV::IMAGE_GREY_32},
                                     {"grayf", &TELV::IMAGE_GREY_F},    {"complex", &TELV::IMAGE_COMPLEX_F}};
    const TELV::IImage::CType* type = nullptr;
    for (const StType& t : c_types)
        if (m_type() == t.text) type = t.type;

    auto image = std::make_unique<CImage>(*type, size, TELV::CSize(0, 0, 0));
    const std::string stored = TELV::DispatchPixelType<Types>(*type, [&](auto tag) {
        using T = typename decltype(tag)::type;
        T v{};
        if (!Parse(m_value(), v))
            Throw(TELV::CString("The value '%1' is not a number of the type '%2'.")
                      .Arg(m_value().c_str())
                      .Arg(m_type().c_str())
                      .String());
        CPointOperations::Initialize<T>(*image, v);
        if constexpr (std::is_same_v<T, std::complex<float>>)
            return ComplexToString(v);
        else
            return NumberToString(v);
    }, c_sName);
    TELV::CZarnHeaderTools::SetSpacing(*image, 1.0, 1.0, 1.0);
    TELV::CZarnHeaderTools::AddToHistory(
        *image, HistoryText("ConstImage(size={size},type={type},value={value})",
                            {{"size", size.ToString().c_str()}, {"value", stored.c_str()}})
                    .c_str());
    AddDocument(data, TELV::CString("constantImage"), std::move(image));
}

}  // namespace Xelo
