/*
 * Fills the zero pixels of a label image from their neighbours while leaving the labels themselves
 * untouched. Run fetches the focused image, creates a result of the same type and size and hands
 * both to RemoveWatersheds, which copies, dilates and then lays the source's labels back over the
 * dilated image. The result becomes a new document under the source's label.
 */
#include "algpak_xelo/CRemoveWatershedsPlugin.h"
#include "algpak_xelo/XeloPixelTypes.h"

#include <cstdint>
#include <memory>
#include <string>

#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "Xelo/Algorithm/Morphology/Morphology.h"
#include "Xelo/Algorithm/Morphology/StructElement.h"

namespace Xelo {

using TELV::CImage;

namespace {

constexpr const char* c_sName = "RemoveWatershedsPlugin";
// The edge treatment "reflective double edge".
constexpr int c_nReflectiveDoubleEdge = 6;

using LabelTypes = XeloPixelTypes::Labels;

using AcceptedTypes = TELV::PixelTypeSet<TELV::StPixelCase<TELV::IMAGE_BINARY_FG, std::uint8_t>,
                                         TELV::StPixelCase<TELV::IMAGE_BOOL, bool>,
                                         TELV::StPixelCase<TELV::IMAGE_GREY_8, std::uint8_t>,
                                         TELV::StPixelCase<TELV::IMAGE_GREY_16, std::uint16_t>,
                                         TELV::StPixelCase<TELV::IMAGE_GREY_32, std::uint32_t>>;

// Writes the source over the target where the source is not 0 (copyNonZero
// false: everywhere).
template <class T>
void CopyOver(const CImage& source, CImage& target, bool copyNonZero) {
    // ss and ts are the steps between neighbouring pixels of a line, so source and target may be
    // laid out differently in memory. Both are read as the same T and must have that pixel type.
    TELV::ForEachLinePair<T, T>(source, target,
                                [&](const T* s, std::int64_t ss, T* t, std::int64_t ts, std::int64_t n) {
                                    if (copyNonZero) {
                                        for (std::int64_t i = 0; i < n; ++i)
                                            if (s[i * ss] != 0) t[i * ts] = s[i * ss];
                                    } else {
                                        for (std::int64_t i = 0; i < n; ++i) t[i * ts] = s[i * ss];
                                    }
                                });
}

}  // namespace

CRemoveWatershedsPlugin::CRemoveWatershedsPlugin() : CXeloToolFrame(c_sName, REPORT_REFUSALS) {}
CRemoveWatershedsPlugin::~CRemoveWatershedsPlugin() = default;

bool CRemoveWatershedsPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    return image != nullptr && TELV::IsPixelTypeIn<AcceptedTypes>(image->Type());
}

void CRemoveWatershedsPlugin::RemoveWatersheds(const CImage& source, CImage& result) {
    CStructElement cube;
    cube.SetStructElementCube(3);
    TELV::DispatchPixelType<LabelTypes>(
        source.Type(), [&](auto tag) { CopyOver<typename decltype(tag)::type>(source, result, false); },
        "RemoveWatershedsPlugin:Copy()");
    // Works in place on the copy, so the first CopyOver must have filled every pixel of the
    // result, zeros included.
    CMorphology().Dilation(result, cube, c_nReflectiveDoubleEdge);
    TELV::DispatchPixelType<LabelTypes>(
        source.Type(), [&](auto tag) { CopyOver<typename decltype(tag)::type>(source, result, true); },
        "RemoveWatersheds");
    TELV::CZarnHeaderTools::SetAttributes(result, source.Attributes());
    TELV::CZarnHeaderTools::AddToHistory(result, "removeWatersheds");
    // The count can be carried over unchanged: labelled pixels keep their values and filled ones
    // take a value that is already present. A source that states no count leaves the result
    // without a new one.
    std::uint64_t labels = 0;
    if (TELV::CZarnHeaderTools::GetNumberOfLabels(source, labels))
        TELV::CZarnHeaderTools::SetNumberOfLabels(result, labels);
}

void CRemoveWatershedsPlugin::Run(TELV::CValueMap& data) {
    TELV::CValueMap* document = FocusedDocument();
    if (document == nullptr) Throw("No focused document.");
    const CImage* source = ContentOf(*document);
    if (source == nullptr) Throw("Document contained no image.");
    auto result = NewImage(source->Type(), source->Size(), TELV::CSize(0, 0, 0));
    // The source's label when it is a text, else an empty one.
    const TELV::CValue* label = document->Entry("label");
    // The type is tested before String() is called, so a missing label or one of another type
    // gives an empty text instead of a failure.
    const TELV::CString text = label != nullptr && label->GenericType() == TELV::CValue::VALTYPE_STRING
                                   ? label->String()
                                   : TELV::CString("");
    RemoveWatersheds(*source, *result);
    // The result is moved into the new document, so it has to be complete by now.
    AddDocument(data, text, std::move(result));
}

}  // namespace Xelo
