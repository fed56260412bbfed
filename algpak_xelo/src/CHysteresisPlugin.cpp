#include "algpak_xelo/CHysteresisPlugin.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "Xelo/Algorithm/Geodesic/HysteresisFlood.h"
#include "Xelo/Algorithm/Geodesic/Reconstruction.h"
#include "Xelo/Utils/PointOperationTransformers.h"
#include "Xelo/Utils/PointOperations.h"
#include "Xelo/Utils/ThresholdCut.h"

namespace Xelo {

using TELV::CImage;

namespace {

constexpr const char* c_sName = "HysteresisPlugin";

std::string Number(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

// A threshold as the history writes it ("%.1f").
TELV::CString Fixed1(double v) { return TELV::CString().Add(v, 1); }

[[noreturn]] void Fail(const std::string& message) { throw TELV::CException(c_sName, message.c_str(), nullptr); }

template <class T>
void BinarizeAs(CImage& output, const CImage& input, double low, double high, TELV::IProgress* progress) {
    const double minimum = std::is_integral_v<T> ? 0.0 : -static_cast<double>(std::numeric_limits<float>::max());
    const double maximum = static_cast<double>(std::numeric_limits<T>::max());
    if (std::isnan(low)) Fail(NaNThresholdMessage("LowThreshold"));
    if (std::isnan(high)) Fail(NaNThresholdMessage("HighThreshold"));
    if (!(low >= minimum))
        Fail("Lower threshold '" + Number(low) + "' is smaller then data type minimum '" + Number(minimum) + "'.");
    if (low > high)
        Fail("Lower threshold '" + Number(low) + "' is bigger then higher threshold '" + Number(high) + "'.");
    if (!(high <= maximum))
        Fail("Higher threshold '" + Number(high) + "' is bigger then data type maximum '" + Number(maximum) + "'.");
    // A pixel reaches a threshold when it is at or above the number given:
    // 2.9 on integer pixels from 3 on, 1 + 1e-8 on float pixels from the
    // next float above 1. Both lie within the type (checked above).
    const T lo = CutOf<T>(low).value, hi = CutOf<T>(high).value;
    if (low == high) {
        visitors::CTransformThreshold<T> t;
        t.m_threshold = lo;
        CPointOperations::Transform<std::uint8_t, T>(output, input, t);
        return;
    }
    // One flood from the pixels at or above the higher threshold through
    // those at or above the lower one: the reconstruction of the higher
    // threshold image under the lower one, in one pass.
    const bool three = input.Size().Dim() == 3;
    if constexpr (std::is_integral_v<T>) {
        const auto l = [lo](T v) { return v >= lo; };
        const auto h = [hi](T v) { return v >= hi; };
        if (three) HysteresisFlood<CNeighborhood3dDiffN6, T>(output, input, l, h, progress);
        else HysteresisFlood<CNeighborhood2dDiffN4, T>(output, input, l, h, progress);
    } else {
        // The band ends below the largest finite float: that value and +inf stay 0.
        constexpr T top = std::numeric_limits<float>::max();
        const auto l = [lo](T v) { return lo <= v && v < top; };
        const auto h = [hi](T v) { return hi <= v && v < top; };
        if (three) HysteresisFlood<CNeighborhood3dDiffN6, T>(output, input, l, h, progress);
        else HysteresisFlood<CNeighborhood2dDiffN4, T>(output, input, l, h, progress);
    }
}

}  // namespace

CHysteresisPlugin::CHysteresisPlugin() : CXeloToolFrame(c_sName) {}
CHysteresisPlugin::~CHysteresisPlugin() = default;

bool CHysteresisPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    if (image == nullptr || image->Type() == TELV::IMAGE_BINARY_FG) return false;
    const auto dim = image->Size().Dim();
    return (dim == 2 || dim == 3) && TELV::IsPixelTypeIn<TELV::PixelTypes::Grey>(image->Type());
}

void CHysteresisPlugin::OnParameters(const TELV::CValueMap&) {
    // The focused document is already recorded by the frame at this point.
    if (!ParametersGiven()) return;
    if (!m_low.Given()) Throw("No parameter for low threshold specified");
    if (!m_high.Given()) Throw("No parameter for high threshold specified");
    if (!m_low.Taken()) Throw("LowThreshold must be a floating-point value");
    if (!m_high.Taken()) Throw("HighThreshold must be a floating-point value");
}

void CHysteresisPlugin::Binarize(CImage& output, const CImage& input, double low, double high,
                                 TELV::IProgress* progress) {
    if (!TELV::IsPixelTypeIn<TELV::PixelTypes::Grey>(input.Type()))
        Fail(std::string("Data type '") + input.Type().ToString() + "' not (yet) implemented.");
    TELV::DispatchPixelType<TELV::PixelTypes::Grey>(input.Type(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        BinarizeAs<T>(output, input, low, high, progress);
    }, c_sName);
}

void CHysteresisPlugin::Run(TELV::CValueMap& data) {
    TELV::CValueMap* document = FocusedDocument();
    if (document == nullptr) Throw("No focused document.");
    const CImage* input = ContentOf(*document);
    if (input == nullptr) Throw("Document contained no image.");
    auto output = NewImage(TELV::IMAGE_BINARY_FG, input->Size(), TELV::CSize(0, 0, 0));
    Binarize(*output, *input, m_low(), m_high(), &Progress());
    TELV::CZarnHeaderTools::SetAttributes(*output, input->Attributes());
    TELV::CZarnHeaderTools::AddToHistory(
        *output, HistoryText("Hysteresis-Binarization ({LowThreshold},{HighThreshold})",
                             {{"LowThreshold", Fixed1(m_low())}, {"HighThreshold", Fixed1(m_high())}})
                     .c_str());
    PublishImage(data, document, std::move(output), "Hysteresis");
}

}  // namespace Xelo
