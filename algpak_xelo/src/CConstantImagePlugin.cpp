#include "algpak_xelo/CConstantImagePlugin.h"

#include <complex>
#include <memory>
#include <sstream>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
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

}  // namespace

CConstantImagePlugin::CConstantImagePlugin() : CXeloToolFrame(c_sName) {}
CConstantImagePlugin::~CConstantImagePlugin() = default;

bool CConstantImagePlugin::AcceptsParameters(const TELV::CValueMap&) { return true; }

void CConstantImagePlugin::OnParameters(const TELV::CValueMap& data) {
    const TELV::CValue* entry = data.Entry("parameters");
    if (entry == nullptr) return;
    const TELV::CValueMap* p = entry->Map();
    if (p == nullptr) throw TELV::CExBadType(TELV_EXLOC0("ConstantImagePlugin"), entry);
    auto is = [&](const char* key, TELV::CValue::EnValType kind) {
        const TELV::CValue* v = p->Entry(key);
        return v != nullptr && v->GenericType() == kind;
    };
    for (const char* key : {"dim", "sizex", "sizey", "sizez"})
        if (!is(key, TELV::CValue::VALTYPE_LONG)) return;
    for (const char* key : {"type", "value"})
        if (!is(key, TELV::CValue::VALTYPE_STRING)) return;
    m_nDim = static_cast<std::int32_t>(p->Entry("dim")->Long());
    m_nSizeX = static_cast<std::int32_t>(p->Entry("sizex")->Long());
    m_nSizeY = static_cast<std::int32_t>(p->Entry("sizey")->Long());
    m_nSizeZ = static_cast<std::int32_t>(p->Entry("sizez")->Long());
    m_sType = p->Entry("type")->String().String();
    m_sValue = p->Entry("value")->String().String();
}

void CConstantImagePlugin::Run(TELV::CValueMap& data) {
    TELV::CSize size;
    if (m_nDim == 2)
        size = TELV::CSize(m_nSizeX, m_nSizeY);
    else if (m_nDim == 3)
        size = TELV::CSize(m_nSizeX, m_nSizeY, m_nSizeZ);
    else
        Throw(TELV::CString("Image dimension %1 not supported, supported are only 2 and 3.").Arg(m_nDim).String());

    struct StType {
        const char* text;
        const TELV::IImage::CType* type;
    };
    static const StType c_types[] = {{"mono", &TELV::IMAGE_BINARY_FG}, {"gray8", &TELV::IMAGE_GREY_8},
                                     {"gray16", &TELV::IMAGE_GREY_16},  {"gray32", &TELV::IMAGE_GREY_32},
                                     {"grayf", &TELV::IMAGE_GREY_F},    {"complex", &TELV::IMAGE_COMPLEX_F}};
    const StType* type = nullptr;
    for (const StType& t : c_types)
        if (m_sType == t.text) type = &t;
    if (type == nullptr) Throw(TELV::CString("Unsupported image type '%1'.").Arg(m_sType.c_str()).String());

    auto refuse = [&]() {
        Throw(TELV::CString("The value '%1' is not a number of the type '%2'.")
                  .Arg(m_sValue.c_str())
                  .Arg(m_sType.c_str())
                  .String());
    };
    std::string history = "ConstImage(size=" + size.ToString() + ",type=" + m_sType + ",value=";
    auto image = std::make_unique<CImage>(*type->type, size, TELV::CSize(0, 0, 0));
    const TELV::IImage::CType& t = *type->type;
    if (t == TELV::IMAGE_BINARY_FG || t == TELV::IMAGE_GREY_8) {
        std::int32_t v = 0;
        if (!StringToNumber(m_sValue, v)) refuse();
        const auto b = static_cast<std::uint8_t>(v);
        CPointOperations::Initialize<std::uint8_t>(*image, b);
        history += NumberToString(b);
    } else if (t == TELV::IMAGE_GREY_16) {
        std::uint16_t v = 0;
        if (StartsNegative(m_sValue) || !StringToNumber(m_sValue, v)) refuse();
        CPointOperations::Initialize<std::uint16_t>(*image, v);
        history += NumberToString(v);
    } else if (t == TELV::IMAGE_GREY_32) {
        std::uint32_t v = 0;
        if (StartsNegative(m_sValue) || !StringToNumber(m_sValue, v)) refuse();
        CPointOperations::Initialize<std::uint32_t>(*image, v);
        history += NumberToString(v);
    } else if (t == TELV::IMAGE_GREY_F) {
        float v = 0;
        if (!StringToNumber(m_sValue, v)) refuse();
        CPointOperations::Initialize<float>(*image, v);
        history += NumberToString(v);
    } else {
        std::complex<float> v;
        StringToNumber(m_sValue, v);
        CPointOperations::Initialize<std::complex<float>>(*image, v);
        history += ComplexToString(v);
    }
    history += ")";
    TELV::CZarnHeaderTools::SetSpacing(*image, 1.0, 1.0, 1.0);
    TELV::CZarnHeaderTools::AddToHistory(*image, history.c_str());
    AddDocument(data, TELV::CString("constantImage"), std::move(image));
}

}  // namespace Xelo
