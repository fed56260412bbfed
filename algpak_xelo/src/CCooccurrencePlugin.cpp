#include "algpak_xelo/CCooccurrencePlugin.h"
#include "algpak_xelo/SlicePlanes.h"

#include <iostream>
#include <memory>
#include <string>

#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Utils/Cooccurrence.h"

namespace Xelo {

using TELV::CImage;

namespace {
constexpr const char* c_sName = "CCooccurrencePlugin";
}

CCooccurrencePlugin::CCooccurrencePlugin() : CXeloToolFrame(c_sName) {}
CCooccurrencePlugin::~CCooccurrencePlugin() = default;

void CCooccurrencePlugin::UpdateParameters(const TELV::CValueMap& data) {
    // The focused document first, its errors passed on; then the flag, whose
    // errors end here with one line.
    if (data.HasEntry(TELV::CValue_Key("input"))) FocusedDocumentOf(data);
    try {
        CXeloToolFrame::UpdateParameters(data);
    } catch (...) {
        std::cout << "error in " << c_sName << "::UpdateParameters() " << std::endl;
    }
}

bool CCooccurrencePlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    return image != nullptr && (image->Type() == TELV::IMAGE_GREY_8 || image->Type() == TELV::IMAGE_GREY_16);
}

void CCooccurrencePlugin::Run(TELV::CValueMap& data) {
    TELV::CValueMap* document = FocusedDocument();
    if (document == nullptr) Throw("No focused document.");
    const std::string label = document->Entry("label", true)->String().String();
    const CImage* input = ContentOf(*document);
    if (input == nullptr) Throw("Document contained no image.");
    // A volume of one slice has no pairs along z: its pixels are counted as
    // those of its plane, over the directions of a plane.
    std::unique_ptr<CImage> plane;
    if (IsOneSlice(*input)) input = (plane = PlaneOf(*input)).get();
    CImage* raw = nullptr;
    std::unique_ptr<CImage> matrices;
    try {
        CCooccurrence(raw, *input, m_useLabels(), &Progress());
        matrices.reset(raw);
    } catch (...) {
        delete raw;
        throw;
    }
    TELV::CZarnHeaderTools::AddToHistory(*matrices, "Cooccurrence");
    AddDocument(data, TELV::CString(label.c_str()), std::move(matrices));
}

}  // namespace Xelo
