#include "algpak_xelo/CReStackPlugin.h"

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>

#include "algpak_xelo/PointOps/RestackOperators.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/System/CStringTools.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "Xelo/Utils/CException.h"
#include "Xelo/Utils/PointOperationsImpl.h"

namespace Xelo {

using TELV::CImage;
using TELV::CZarnHeaderTools;

namespace {

constexpr const char* c_sName = "ReStackPlugin";

// The empty document of a plug-in that was initialised but given none.
const TELV::CValueMap& SharedEmptyMap() {
    static const TELV::CValueMap empty;
    return empty;
}

[[noreturn]] void Fail(const std::string& message) { throw TELV::CException(c_sName, message.c_str(), nullptr); }

// The levels cut to the target's width.
template <class TT>
struct StLevelCut {
    void operator()(TT& t, std::uint32_t level) const { t = static_cast<TT>(level); }
};

}  // namespace

const TELV::IImage::CType& ReStackTargetType(const TELV::IImage::CType& source, std::uint64_t levels,
                                             bool downcast) {
    if (!downcast) return source == TELV::IMAGE_GREY_F ? TELV::IMAGE_GREY_32 : source;
    if (levels <= 2) return TELV::IMAGE_BINARY_FG;
    if (levels <= 256) return TELV::IMAGE_GREY_8;
    if (levels <= 65536) return TELV::IMAGE_GREY_16;
    if (levels <= 4294967296ull) return TELV::IMAGE_GREY_32;
    Fail(TELV::CString("too many levels, cannot stack to 32bit integer type (%1).")
             .Arg(static_cast<std::int64_t>(levels))
             .Str());
}

std::unique_ptr<CImage> ReStackByType(const CImage& source, std::uint32_t& levels, bool downcast) {
    if (!TELV::IsPixelTypeIn<TELV::PixelTypes::Grey>(source.Type()))
        Fail(TELV::CString("Invalid image type '%1'.").Arg(TELV::CString(source.Type().ToString())).Str());
    // Every pixel's level (its value's rank among the distinct values).
    CImage ranks(TELV::IMAGE_GREY_32, source.Size(), TELV::CSize(0, 0, 0));
    const std::uint64_t count = RestackLevels(source, ranks);
    const TELV::IImage::CType& type = ReStackTargetType(source.Type(), count, downcast);
    auto target = CXeloToolFrame::NewImage(type, source.Size(), TELV::CSize(0, 0, 0));
    const auto apply = [&](auto cut) {
        using TT = std::remove_reference_t<decltype(cut)>;
        StLevelCut<TT> visitor;
        CPointOperations::Transform<TT, std::uint32_t>(*target, ranks, visitor);
    };
    const std::size_t width = type.CppTypeInfo() == typeid(std::uint8_t)    ? 1
                              : type.CppTypeInfo() == typeid(std::uint16_t) ? 2
                                                                            : 4;
    if (width == 1)
        apply(std::uint8_t{});
    else if (width == 2)
        apply(std::uint16_t{});
    else
        apply(std::uint32_t{});
    levels = static_cast<std::uint32_t>(count);
    return target;
}

CReStackPlugin::CReStackPlugin() : CXeloToolFrame(c_sName, REPORT_ALL_FAILURES) {}
CReStackPlugin::~CReStackPlugin() = default;

void CReStackPlugin::Init(const void*, const TELV::CValueMap&) { m_pFocused = &SharedEmptyMap(); }

void CReStackPlugin::DeleteData() { Init(nullptr, TELV::CValueMap()); }

bool CReStackPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    if (image == nullptr || !TELV::IsPixelTypeIn<TELV::PixelTypes::Grey>(image->Type())) return false;
    const auto dim = image->Size().Dim();
    return dim == 2 || dim == 3;
}

void CReStackPlugin::OnParameters(const TELV::CValueMap& data) {
    if (data.HasEntry(TELV::CValue_Path(c_szFocusedPath))) m_pFocused = FocusedDocument();
}

void CReStackPlugin::Run(TELV::CValueMap& data) {
    const bool downcast = m_downcast();
    const bool mark = m_markAsLabelImage();
    const TELV::CValueMap* document = m_pFocused;
    if (document == nullptr) Throw("No focused document.");
    const CImage* source = ContentOf(*document);
    if (source == nullptr) Throw("Document contained no image.");
    const TELV::CString label = document->Entry("label", true)->String();
    std::uint32_t levels = 0;
    std::unique_ptr<CImage> image = ReStackByType(*source, levels, downcast);
    CZarnHeaderTools::SetAttributes(*image, source->Attributes());
    std::uint64_t existing = 0;
    if (mark || CZarnHeaderTools::GetNumberOfLabels(*source, existing))
        CZarnHeaderTools::SetNumberOfLabels(*image, levels);
    CZarnHeaderTools::AddToHistory(
        *image, HistoryText("relevel<{levels}>", {{"levels", TELV::CStringTools::toString(levels).c_str()}}).c_str());
    AddDocument(data, label, std::move(image));
}

}  // namespace Xelo
