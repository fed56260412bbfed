/*
 * Decides whether a value points to an image of an allowed pixel type and dimension. Init reads
 * the kind and both lists from a description, and ValueMatch judges values by what Init last
 * stored.
 */
#include "korlib2image/Image/CImageValidator.h"

#include "korlib2image/Image/CImage.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValue.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValue_Path.h"

namespace TELV {

namespace {

constexpr auto c_imageValidatorType = static_cast<IValidatorInterface::EnValidatorType>(4);

// Without the entry the list stays empty, which ValueMatch takes as no restriction.
void FillList(const CValueMap& description, const char* key, std::vector<std::string>& list) {
    const CValue* entry = description.Entry(CValue_Path(key));
    if (entry == nullptr) return;
    const CString text = IValidatorInterface::EnumToString(entry, CString(","));
    for (const CString& piece : text.Split(",")) list.push_back(piece.String());
}

}  // namespace

CImageValidator::CImageValidator() : IValidatorInterface(&typeid(CImageValidator)) {}

CImageValidator::~CImageValidator() = default;

bool CImageValidator::TestInterface(const CString&) {
    return false;
}

void CImageValidator::Init(const CValueMap& description) {
    // Cleared first, so that a repeated Init does not add to the earlier lists.
    m_dimensions.clear();
    m_types.clear();
    CString kind;
    if (const CValue* v = description.Entry(CValue_Path("val/type"))) kind = v->String();
    kind.MakeLower();
    if (kind == "image" || kind == "imagevalidator") {
        SetValidatorType(c_imageValidatorType);
        FillList(description, "val/imgDim", m_dimensions);
        FillList(description, "val/imgType", m_types);
    } else {
        SetValidatorType(VALIDATOR_NONE);
    }
}

bool CImageValidator::ValueMatch(const CValue& value) {
    if (value.GenericType() != CValue::VALTYPE_POINTER) return false;
    // For a description of another kind, every pointer value passes.
    if (GetValidatorType() != c_imageValidatorType) return true;
    const CImage* image = nullptr;
    try {
        // A failed unwrapping counts as a mismatch and does not reach the caller as an exception.
        image = UnwrapPointer<CImage>(&value);
    } catch (const CException&) {
        return false;
    }
    if (image == nullptr) return false;

    bool typeOk = m_types.empty();
    const char* name = image->Type().ToString();
    for (const std::string& t : m_types) {
        // List entries omit the prefix: "GREY_8" matches the type name "IMAGE_GREY_8". Case
        // matters.
        if (t == "Any" || (name != nullptr && "IMAGE_" + t == name)) {
            typeOk = true;
            break;
        }
    }
    if (!typeOk) return false;

    const std::uint64_t dim = image->Size().Dim();
    for (const std::string& d : m_dimensions) {
        if (d == "Any" || (d == "3d" && dim == 3) || (d == "2d" && dim == 2) || (d == "1d" && dim == 1)) return true;
    }
    // Reached when no entry matched, so only an empty list accepts the image.
    return m_dimensions.empty();
}

}  // namespace TELV
