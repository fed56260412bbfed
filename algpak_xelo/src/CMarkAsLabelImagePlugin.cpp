/*
 * Turns a grey image into a label image through its attributes alone; no pixel is written. Run
 * takes the image of the focused document, leaves at once when a label count is already stored,
 * and otherwise lets GetMaximum scan the pixels. The maximum is clamped to a count, stored with a
 * history entry, and the same document is answered as an update. AcceptsParameters admits 2-D and
 * 3-D images of the grey types, the same set GetMaximum dispatches over.
 */
#include "algpak_xelo/CMarkAsLabelImagePlugin.h"

#include <cmath>
#include <limits>
#include <string>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "Xelo/Utils/PointOperations.h"

namespace Xelo {

using TELV::CImage;
using TELV::CZarnHeaderTools;

namespace {
constexpr const char* c_sName = "MarkAsLabelImagePlugin";
}

CMarkAsLabelImagePlugin::CMarkAsLabelImagePlugin() : CXeloToolFrame(c_sName) {}
CMarkAsLabelImagePlugin::~CMarkAsLabelImagePlugin() = default;

bool CMarkAsLabelImagePlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    if (image == nullptr) return false;
    const auto dim = image->Size().Dim();
    return (dim == 2 || dim == 3) && TELV::IsPixelTypeIn<TELV::PixelTypes::Grey>(image->Type());
}

std::int64_t CMarkAsLabelImagePlugin::GetMaximum(const CImage& image) {
    // Answered without a scan, so a binary image with no foreground pixel gives 1 as well.
    if (image.Type() == TELV::IMAGE_BINARY_FG) return 1;
    if (!TELV::IsPixelTypeIn<TELV::PixelTypes::Grey>(image.Type()))
        TELV::RefusePixelType(image.Type(), "GetMaximum");
    std::int64_t result = 0;
    TELV::DispatchPixelType<TELV::PixelTypes::Grey>(image.Type(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        visitors::CAnalyzerMinMax<T> minmax;
        CPointOperations::Analyse<T>(image, minmax);
        if constexpr (std::is_floating_point_v<T>) {
            // The first test below is a negated comparison because every comparison with NaN is
            // false, which sends a NaN maximum into that branch. Ordinary values are cut toward
            // zero: 7.9 gives 7 and -0.5 gives 0.
            const double m = minmax.m_max;
            // No pixel, NaN only, or far outside the counts: kept in range.
            if (!(m > -9.2e18)) result = std::numeric_limits<std::int64_t>::min();
            else if (m >= 9.2e18) result = std::numeric_limits<std::int64_t>::max();
            else result = static_cast<std::int64_t>(std::trunc(m));
        } else {
            result = static_cast<std::int64_t>(minmax.m_max);
        }
    });
    return result;
}

void CMarkAsLabelImagePlugin::Run(TELV::CValueMap& data) {
    TELV::CValueMap* document = FocusedDocument();
    if (document == nullptr) Throw("No focused document.");
    CImage* image = ContentOf(*document);
    if (image == nullptr) Throw("Document contained no image.");
    std::uint64_t existing = 0;
    // Leaves before anything is written, so a second run on the same image adds no history entry
    // and answers no update.
    if (CZarnHeaderTools::GetNumberOfLabels(*image, existing)) return;
    const std::int64_t maximum = GetMaximum(*image);
    // A count never wraps: below 0 it is 0, and it stops at the largest count
    // the attribute holds (a signed 32-bit number), so that it reads back as stored.
    constexpr std::int64_t c_maxCount = std::numeric_limits<std::int32_t>::max();
    // For example -3 gives 0, 70000 stays 70000 and 3000000000 gives 2147483647.
    const std::uint64_t labels =
        maximum < 0 ? 0u : static_cast<std::uint64_t>(maximum > c_maxCount ? c_maxCount : maximum);
    CZarnHeaderTools::SetNumberOfLabels(*image, labels);
    CZarnHeaderTools::AddToHistory(*image, ("markaslabelimage<" + std::to_string(labels) + ">").c_str());
    auto* update = new TELV::CValueVector();
    // The answer points to the focused document itself, since the image was changed in place.
    update->PushBack(new TELV::CValuePointer<TELV::CValueMap>(document));
    data.SetEntry("output/documents/update", update);
}

}  // namespace Xelo
