/*
 * Copies the focused image into a larger one whose margins hold a constant, then brings the header
 * into line with the new pixels. Run takes size and offset from the margin parameters, lets
 * CPadding fill the output for the element type, and copies the input's attributes before
 * correcting those that the margins change: history, spacing, label count, largest distance and
 * float range. The output goes into the result last, so a failure on the way leaves the result
 * without a new document.
 */
#include "algpak_xelo/CPaddingPlugin.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <string>

#include "algpak_xelo/GeometricToolSteps.h"
#include "algpak_xelo/PointOps/FloatRange.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CStringTools.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Utils/Padding.h"

namespace Xelo {

using TELV::CImage;
using TELV::CStringTools;
using TELV::CZarnHeaderTools;

namespace {
constexpr const char* c_sName = "CPaddingPlugin";
}

CPaddingPlugin::CPaddingPlugin() : CXeloToolFrame(c_sName) {}
CPaddingPlugin::~CPaddingPlugin() = default;

// Nothing is returned after the handler, so ReportFailure must leave by an exception.
bool CPaddingPlugin::TestParameters(const TELV::CValueMap& data) {
    try {
        return AcceptsParameters(data);
    } catch (...) {
        ReportFailure();
    }
}

bool CPaddingPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    if (image == nullptr) return false;
    return TELV::IsPixelTypeIn<Geometric::PixelTypes>(image->Type());
}

// Swallows every exception, so a caller learns of an incomplete map only from the line on the
// error stream.
void CPaddingPlugin::UpdateParameters(const TELV::CValueMap& data) {
    try {
        CXeloToolFrame::UpdateParameters(data);
    } catch (...) {
        std::cerr << "error in CPaddingPlugin::UpdateParameters() " << std::endl;
    }
}

void CPaddingPlugin::Run(TELV::CValueMap& data) {
    TELV::CValueMap* document = FocusedDocument();
    if (document == nullptr) Throw("No focused document.");
    const CImage* input = ContentOf(*document);
    // A document without an image ends the run quietly with no output, whereas a missing document
    // is an error.
    if (input == nullptr) return;
    // A negative lower margin would start the copy before the output's first
    // pixel.
    if (m_lowerX() < 0 || m_lowerY() < 0 || m_lowerZ() < 0)
        Throw("Negative lower margins are not supported (" + std::to_string(m_lowerX()) + "," +
              std::to_string(m_lowerY()) + "," + std::to_string(m_lowerZ()) + ").");

    const int inDim = input->Size().Dim();
    const std::int64_t X = input->Size().x, Y = input->Size().y, Z = inDim == 3 ? input->Size().z : 1;
    // Only a 2-D input with both z margins zero stays 2-D. With UpperZ 2 and LowerZ 1 it becomes a
    // volume of 1 + 2 + 1 = 4 slices, the input being slice 1.
    const bool flat = inDim == 2 && m_lowerZ() == 0 && m_upperZ() == 0;
    // X and Y are 64-bit, so these sums do not overflow in 32 bits.
    const std::int64_t nx = X + m_upperX() + m_lowerX(), ny = Y + m_upperY() + m_lowerY();
    const TELV::CSize size = flat ? TELV::CSize(nx, ny) : TELV::CSize(nx, ny, Z + m_upperZ() + m_lowerZ());
    auto output = NewImage(input->Type(), size, TELV::CSize(0, 0, 0));
    const TELV::CSize offset(m_lowerX(), m_lowerY(), m_lowerZ());

    const std::type_info& element = input->Type().CppTypeInfo();
    std::string valueText;
    TELV::DispatchSampleType<TELV::SampleTypeSet<std::uint8_t, std::uint16_t, std::uint32_t, float>>(
        element,
        [&](auto tag) {
            using T = typename decltype(tag)::type;
            CPadding<T>().Pad(*output, *input, offset, m_value());
        },
        [&] { Throw("Image type not supported"); });
    // The history shows the value as the image type takes it: 3.7 is written as 3 for an integer
    // image and kept as a float otherwise.
    if (element == typeid(float))
        valueText = CStringTools::toString(static_cast<float>(m_value()));
    else
        valueText = CStringTools::toString(static_cast<unsigned int>(Impl::TruncatedToInt64(m_value())));

    // The minus signs are fixed text in front of the lower margins, so a margin of 0 reads "-0".
    const TELV::CString history = HistoryText("Pad((-{LowerX},-{LowerY},-{LowerZ}), ({UpperX},{UpperY},{UpperZ}), {Value})",
                                              {{"Value", valueText.c_str()}});
    const bool toVolume = inDim == 2 && size.Dim() == 3;
    double sx = 1.0, sy = 1.0, sz = 1.0;
    // A new z axis has no spacing of its own and takes that of the plane, or the mean when x and y
    // differ: 0.5 and 0.7 give 0.6.
    if (toVolume && CZarnHeaderTools::GetSpacing(*input, sx, sy)) sz = sx == sy ? sx : (sx + sy) * 0.5;
    // The attributes come first; copied later, they could overwrite the history, spacing and
    // counts set below.
    CZarnHeaderTools::SetAttributes(*output, input->Attributes());
    CZarnHeaderTools::AddToHistory(*output, history.c_str());
    if (toVolume) CZarnHeaderTools::SetSpacing(*output, sx, sy, sz);

    std::uint64_t labels = 0;
    if (CZarnHeaderTools::GetNumberOfLabels(*input, labels)) {
        // The largest label is now the larger of the old largest and the
        // value written into the margins (as stored in a pixel).
        std::uint64_t written = 0;
        if (element == typeid(float)) {
            const float v = static_cast<float>(m_value());
            written = v > 0.0f ? Impl::TruncatedToUInt64(v) : 0u;
        } else {
            // The mask keeps the bits that fit the pixel: 300 in an 8-bit image counts as 44, so
            // 40 old labels become 44.
            const std::uint64_t bits = static_cast<std::uint64_t>(Impl::TruncatedToInt64(m_value()));
            written = element == typeid(std::uint8_t)    ? (bits & 0xFFu)
                      : element == typeid(std::uint16_t) ? (bits & 0xFFFFu)
                                                         : (bits & 0xFFFFFFFFu);
        }
        CZarnHeaderTools::SetNumberOfLabels(*output, std::max(labels, written));
    }
    double distance = 0.0;
    // The margin value competes with the stored distance; an input without one gets none.
    if (CZarnHeaderTools::GetMaxDistance(*input, distance))
        CZarnHeaderTools::SetMaxDistance(*output, std::max(m_value(), distance));

    if (element == typeid(float)) {
        // The input's range widened by the value; an input without a stored
        // range (or with an infinite one) gets the range of the padded
        // image's finite pixels.
        double minimum = 0.0, maximum = 0.0;
        if (StoredFloatRange(*input, minimum, maximum)) {
            const double value = m_value();
            // Tested as a float because the pixels are floats: 1e300 is finite as a double but not
            // as a pixel, and must not widen the range. A value of -2 turns the range 0 to 5 into
            // -2 to 5.
            if (std::isfinite(static_cast<float>(value))) {
                if (minimum > value) minimum = value;
                if (value > maximum) maximum = value;
            }
            Geometric::StoreMinMax(*output, minimum, maximum);
        } else {
            Geometric::StoreOwnMinMax(*output);
        }
    }

    // The document takes the label with the raising flag: one without a label fails.
    const TELV::CString label = document->Entry(TELV::CValue_Key("label"), true)->String();
    // The image is handed over here, so header changes have to be made before this call.
    AddDocument(data, label, std::move(output));
}

}  // namespace Xelo
