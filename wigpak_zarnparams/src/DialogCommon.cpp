/*
 * Answers type questions about values and digs the focused image out of nested context maps for
 * the dialogs. Both lookups walk from the input through the documents and the focused document to
 * its content, testing the kind of a value before unwrapping it. One hands back the image itself,
 * the other only says whether its pixel type is accepted.
 */
#include "wigpak_zarnparams/DialogCommon.h"

#include <typeinfo>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"

using namespace TELV;

namespace zarn {

// These six tests compare the exact type, and null yields false, so a caller may pass a lookup
// result straight in and go on to Map() after IsMap has succeeded.
bool IsString(const CValue* value) { return value && value->Type() == typeid(CValueString); }
bool IsBool(const CValue* value) { return value && value->Type() == typeid(CValueBool); }
bool IsLong(const CValue* value) { return value && value->Type() == typeid(CValueLong); }
bool IsDouble(const CValue* value) { return value && value->Type() == typeid(CValueDouble); }
bool IsMap(const CValue* value) { return value && value->Type() == typeid(CValueMap); }
bool IsVector(const CValue* value) { return value && value->Type() == typeid(CValueVector); }

namespace {
bool IsPointerTo(const CValue* value, const std::type_info& element) {
    return value && value->GenericType() == CValue::VALTYPE_POINTER && AreTypesEqual(value->ElementType(), element);
}
}  // namespace

CImage* FocusedImageOf(const CValueMap& context) {
    try {
        const CValue* focused = context.Entry(CValue_Key("input/documents/focused"), false);
        if (!IsPointerTo(focused, typeid(CValueMap))) return nullptr;
        const CValueMap* document = UnwrapPointer<CValueMap>(focused);
        // The kind test looks at the declared element type only, so a pointer value of the right
        // kind can still hold null.
        if (!document) return nullptr;
        const CValue* content = document->Entry(CValue_Key("content"), false);
        if (!IsPointerTo(content, typeid(CImage))) return nullptr;
        // The context is const but the image is returned writable: it is the document's own image,
        // not a copy, and the caller doesn't become its owner.
        return const_cast<CImage*>(UnwrapPointer<CImage>(content));
    } catch (const CException&) {
        return nullptr;
    }
}

bool IsTwoDimensional(const CImage& image) {
    const CSize& size = image.Size();
    // The dimension count is tested first so that size[2] is read only when a third extent exists:
    // 512 x 512 x 1 counts as 2-D, 512 x 512 x 5 does not.
    return size.Dim() == 2 || (size.Dim() == 3 && size[2] <= 1);
}

bool IsImageAvailable(const CValueMap& params) {
    try {
        const CValue* input = params.Entry(CValue_Key("input"), false);
        if (!IsMap(input)) return false;
        const CValue* documents = input->Map()->Entry(CValue_Key("documents"), false);
        if (!IsMap(documents)) return false;
        const CValue* focused = documents->Map()->Entry(CValue_Key("focused"), false);
        if (!IsPointerTo(focused, typeid(CValueMap))) return false;
        const CValueMap* document = UnwrapPointer<CValueMap>(focused);
        if (!document) return false;
        const CValue* content = document->Entry(CValue_Key("content"), false);
        if (!IsPointerTo(content, typeid(CImage))) return false;
        const CImage* image = UnwrapPointer<CImage>(content);
        if (!image) return false;
        const IImage::CType& type = image->Type();
        return type == IMAGE_BINARY_FG || type == IMAGE_GREY_8 || type == IMAGE_GREY_16 || type == IMAGE_GREY_32 ||
               type == IMAGE_GREY_F;
    } catch (...) {
        return false;
    }
}

// The length is passed explicitly, so a zero byte inside the text doesn't end it early.
QString ToQString(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

std::string ToStd(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace zarn
