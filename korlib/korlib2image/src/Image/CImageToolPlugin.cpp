/*
 * Supplies the default answers and the document handling for tools that work on an image.
 * AcceptsDocument unwraps the image under "content" and passes it to the overridable AcceptsImage,
 * while AddImageDocument finishes a result and hands it on.
 */
#include "korlib2image/Image/CImageToolPlugin.h"

#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

namespace TELV {

bool CImageToolPlugin::AcceptsImage(const CImage&) { return true; }

std::string CImageToolPlugin::ImageRefusal(const std::string&, const CImage&, const CImage&) const { return {}; }

std::string CImageToolPlugin::ParametersRefusal(const CValueMap&, const CImage&) const { return {}; }

bool CImageToolPlugin::AcceptsDocument(const CValueMap& document) {
    const CImage* image = UnwrapPointer<CImage>(document.Entry(CValue_Key("content"), true));
    return image != nullptr && AcceptsImage(*image);
}

// Compares the stored type only; it neither fetches the image nor asks AcceptsImage.
bool CImageToolPlugin::DocumentHoldsImage() const {
    if (FocusedDocument() == nullptr) return false;
    const CValue* content = FocusedDocument()->Entry(CValue_Key("content"));
    return content != nullptr && content->GenericType() == CValue::VALTYPE_POINTER &&
           AreTypesEqual(content->ElementType(), typeid(CImage));
}

CValueMap* CImageToolPlugin::AddImageDocument(CValueMap& result, const CString& label, std::unique_ptr<CImage> image,
                                              const IImage* source, const CString& history, int index) {
    // Attributes come first, so that the new history entry is added on top of what the source
    // brings.
    if (source != nullptr) CZarnHeaderTools::SetAttributes(*image, source->Attributes());
    if (!history.empty()) CZarnHeaderTools::AddToHistory(*image, history.c_str());
    return AddDocument(result, label, std::move(image), index);
}

}  // namespace TELV
