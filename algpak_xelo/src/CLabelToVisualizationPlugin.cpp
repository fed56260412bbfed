/*
 * Turns a label image into an 8-bit grey image whose levels repeat every n labels. The count n
 * passes through OnParameters, which either records it as accepted or puts the last accepted one
 * back before it throws; UpdateParameters swallows that exception. Run then picks the mapping for
 * the pixel type, fills a new image and publishes it last, so a refused image leaves no result
 * behind.
 */
#include "algpak_xelo/CLabelToVisualizationPlugin.h"
#include "algpak_xelo/XeloPixelTypes.h"

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/Image/PixelDispatch.h"

namespace Xelo {

using TELV::CImage;

namespace {

constexpr const char* c_sName = "LabelToVisualizationPlugin";

using LabelTypes = XeloPixelTypes::IntegerGrey;

// Label L to its grey level among n: 0 stays 0.
template <class T>
void MapLabels(const CImage& source, CImage& target, std::uint32_t n) {
    // Needs n from 1 to 255: 0 would divide by zero, and a larger n makes the step 0 and every
    // pixel black. With n = 10 the step is 25.
    const std::uint32_t step = 255u / n;
    TELV::ForEachLinePair<T, std::uint8_t>(
        source, target, [&](const T* s, std::int64_t ss, std::uint8_t* t, std::int64_t ts, std::int64_t count) {
            for (std::int64_t i = 0; i < count; ++i) {
                const std::uint32_t label = s[i * ss];
                // With n = 10, label 1 gives 50, label 9 gives 250, label 10 gives 25 and label 11
                // gives 50 again. The factor is at most n, so the product stays within 255 and the
                // cast loses nothing; it is at least 1, so no label other than 0 turns black.
                t[i * ts] = label == 0 ? 0 : static_cast<std::uint8_t>(step * (label % n + 1));
            }
        });
}

}  // namespace

CLabelToVisualizationPlugin::CLabelToVisualizationPlugin() : CXeloToolFrame(c_sName) {}
CLabelToVisualizationPlugin::~CLabelToVisualizationPlugin() = default;

void CLabelToVisualizationPlugin::Init(const void*, const TELV::CValueMap& params) {
    // Taken as given, like a parameter; GetData refuses a count out of range.
    if (params.HasEntry("OutputLabels") && params.Entry("OutputLabels", true)->GenericType() == TELV::CValue::VALTYPE_LONG)
        m_levels.Take(*params.Entry("OutputLabels", true));
}

void CLabelToVisualizationPlugin::UpdateParameters(const TELV::CValueMap& data) {
    try {
        CXeloToolFrame::UpdateParameters(data);
    } catch (...) {
        std::cerr << "error in " << c_sName << "::UpdateParameters() " << std::endl;
    }
}

bool CLabelToVisualizationPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    return image != nullptr && TELV::IsPixelTypeIn<LabelTypes>(image->Type());
}

void CLabelToVisualizationPlugin::OnParameters(const TELV::CValueMap&) {
    const std::int32_t n = m_levels();
    if (n >= 1 && n <= 255) {
        m_accepted = n;
        return;
    }
    // A refused count never reaches the mapping: the last accepted one stays.
    m_levels.Take(TELV::CValueLong(m_accepted));
    Throw("Number of output labels must be between 1 and 255.");
}

void CLabelToVisualizationPlugin::Run(TELV::CValueMap& data) {
    TELV::CValueMap* document = FocusedDocument();
    if (document == nullptr) Throw("No focused document.");
    const CImage* source = ContentOf(*document);
    if (source == nullptr) Throw("Document contained no image.");
    auto result = NewImage(TELV::IMAGE_GREY_8, source->Size(), TELV::CSize(0, 0, 0));
    const std::uint32_t n = static_cast<std::uint32_t>(m_levels());
    TELV::DispatchPixelTypeOr<LabelTypes>(
        source->Type(),
        [&](auto tag) {
            using T = typename decltype(tag)::type;
            // AcceptsParameters tests the pixel type only, so other dimensions are refused here.
            const int dim = source->Size().Dim();
            if (dim != 2 && dim != 3) Throw("Implemented for 2d and 3d images, only.");
            MapLabels<T>(*source, *result, n);
        },
        [&]() { Throw("Image type not supported (need GREY_16 or GREY_32)."); });
    TELV::CZarnHeaderTools::SetAttributes(*result, source->Attributes());
    TELV::CZarnHeaderTools::AddToHistory(*result, "Prepare label image for visualization");
    PublishImage(data, document, std::move(result), "");
}

}  // namespace Xelo
