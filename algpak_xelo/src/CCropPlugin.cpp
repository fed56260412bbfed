/*
 * Cuts a box out of a 2-D or 3-D image. OnParameters turns the inclusive corner parameters into
 * the half-open m_Box, and Run later reads that box, not the parameters. Run creates an output of
 * matching size, lets the image library copy the pixels, and then brings attributes, history and
 * stored value ranges in line with the cut-out before publishing it.
 */
#include "algpak_xelo/CCropPlugin.h"

#include <cstdio>
#include <memory>

#include "algpak_xelo/GeometricToolSteps.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2image/Geometry/CRect.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CImageExtraction.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

namespace Xelo {

using TELV::CImage;
using TELV::CZarnHeaderTools;

namespace {
constexpr const char* c_sName = "CropPlugin";

// The size the output is created with. A box reaching outside the input is
// refused by the extraction before it sizes the output, so such an output is
// created with one pixel per axis instead of the box's (possibly huge) size;
// a box of negative size keeps it, so that the image model refuses it.
TELV::CSize OutputSize(const TELV::CSize& input, const TELV::CPos& p0, const TELV::CPos& p1, int dim) {
    // The far corner is exclusive, so a plain difference is the size: from 10 to 20 are 10 pixels.
    const TELV::CSize box = dim == 3 ? TELV::CSize(p1.x - p0.x, p1.y - p0.y, p1.z - p0.z)
                                     : TELV::CSize(p1.x - p0.x, p1.y - p0.y);
    const bool negative = box.x < 0 || box.y < 0 || (dim == 3 && box.z < 0);
    // The far corner may equal the input's size: on a width of 100, "right" = 99 is stored as 100
    // and is still inside.
    const bool inside = p0.x >= 0 && p0.y >= 0 && p1.x <= input.x && p1.y <= input.y &&
                        (dim != 3 || (p0.z >= 0 && p1.z <= input.z));
    if (negative || inside) return box;
    return dim == 3 ? TELV::CSize(1, 1, 1) : TELV::CSize(1, 1);
}
}  // namespace

CCropPlugin::CCropPlugin() : CXeloToolFrame(c_sName, REPORT_ALL_FAILURES) {}
CCropPlugin::~CCropPlugin() = default;

bool CCropPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    if (image == nullptr) return false;
    const int dim = image->Size().Dim();
    if (dim != 2 && dim != 3) return false;
    return TELV::IsPixelTypeIn<Geometric::PixelTypes>(image->Type());
}

void CCropPlugin::OnParameters(const TELV::CValueMap&) {
    // Without a parameter map the box must stay untouched, since each pass through this block can
    // move a far corner.
    if (ParametersGiven()) {
        // A far corner whose key the map leaves out moves up by one as well.
        const auto farCorner = [&](const TELV::TToolParam<std::int32_t>& param, std::int64_t previous) {
            // With "right" = 19 the corner becomes 20; a following map without "right" makes it
            // 21.
            return (param.Taken() ? param() : previous) + 1;
        };
        TELV::CPos& p0 = m_Box.Point0();
        TELV::CPos& p1 = m_Box.Point1();
        p1.x = farCorner(m_right, p1.x);
        p1.y = farCorner(m_bottom, p1.y);
        p1.z = farCorner(m_back, p1.z);
        // The near corners are inclusive in the box too, so they are taken without a shift.
        p0.x = m_left();
        p0.y = m_top();
        p0.z = m_front();
    }
}

void CCropPlugin::Run(TELV::CValueMap& data) {
    if (FocusedDocument() == nullptr) return;
    // Checks the entry's type before the image is fetched. A missing document or image pointer
    // ends the run without a result and without an error, unlike the wrong dimension below.
    if (!FocusedDocument()->HasEntry(TELV::CValue_Key("content"), typeid(TELV::CValuePointer<CImage>))) return;
    const CImage* input = ContentOf(*FocusedDocument());
    if (input == nullptr) return;

    const TELV::CPos& p0 = m_Box.Point0();
    const TELV::CPos& p1 = m_Box.Point1();
    std::unique_ptr<CImage> output;
    const char* pattern = nullptr;  // of the history
    switch (input->Size().Dim()) {
        case 2: {
            const TELV::CRect rect(TELV::CPos(p0.x, p0.y), TELV::CPos(p1.x, p1.y));
            output = NewImage(input->Type(), OutputSize(input->Size(), p0, p1, 2), TELV::CSize(0, 0, 0));
            // Rect takes the output first, whereas Box below takes the input first.
            TELV::CImageExtraction::Rect(*output, *input, rect);
            pattern = "Crop(({x0},{y0}) -> ({x1},{y1}))";
            break;
        }
        case 3:
            output = NewImage(input->Type(), OutputSize(input->Size(), p0, p1, 3), TELV::CSize(0, 0, 0));
            TELV::CImageExtraction::Box(*input, *output, m_Box);
            pattern = "Crop(({x0},{y0},{z0}) -> ({x1},{y1},{z1}))";
            break;
        default:
            Throw("invalid image dimension");
    }
    CZarnHeaderTools::SetAttributes(*output, input->Attributes());
    const auto n = [](std::int64_t v) { return TELV::CString(std::to_string(v).c_str()); };
    // The z values are passed for 2-D images as well; that pattern has no place for them.
    CZarnHeaderTools::AddToHistory(*output, HistoryText(pattern, {{"x0", n(p0.x)},
                                                                  {"y0", n(p0.y)},
                                                                  {"z0", n(p0.z)},
                                                                  {"x1", n(p1.x)},
                                                                  {"y1", n(p1.y)},
                                                                  {"z1", n(p1.z)}})
                                                .c_str());
    Geometric::CarryLabelsAndDistance(*input, *output);
    // The cut-out may lack the input's darkest or brightest pixel, so float images get a range
    // measured on their own pixels.
    if (input->Type() == TELV::IMAGE_GREY_F) Geometric::StoreOwnMinMax(*output);
    PublishImage(data, FocusedDocument(), std::move(output), "CropOutput");
}

}  // namespace Xelo
