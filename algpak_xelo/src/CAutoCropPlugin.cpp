#include "algpak_xelo/CAutoCropPlugin.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>

#include "algpak_xelo/GeometricToolSteps.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CStringTools.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2image/Geometry/CRect.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CImageExtraction.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "Xelo/Utils/NumberText.h"
#include "Xelo/Utils/ThresholdCut.h"

namespace Xelo {

using TELV::CImage;
using TELV::CStringTools;
using TELV::CZarnHeaderTools;

namespace {

constexpr const char* c_sName = "AutoCropPlugin";

[[noreturn]] void Fail(const std::string& message) { throw TELV::CException(c_sName, message.c_str(), nullptr); }

// The threshold of element type T for "min_grayvalue" (not used for binary
// images, whose threshold is 0), after the check against T's range.
template <class T>
T CheckGrayValue(double value) {
    const std::string text = Impl::NumberText(value);
    if (!std::isfinite(value)) Fail("'" + text + "' is not a valid grayvalue.");
    double lower, upper;
    std::string lowerText, upperText;
    if constexpr (std::is_floating_point_v<T>) {
        lower = -static_cast<double>(std::numeric_limits<float>::max());
        upper = static_cast<double>(std::numeric_limits<float>::max());
        lowerText = CStringTools::toString(-std::numeric_limits<float>::max());
        upperText = CStringTools::toString(std::numeric_limits<float>::max());
    } else {
        lower = 0.0;
        upper = static_cast<double>(std::numeric_limits<T>::max());
        lowerText = CStringTools::toString(0u);
        upperText = CStringTools::toString(static_cast<unsigned int>(std::numeric_limits<T>::max()));
    }
    if (value < lower)
        Fail("threshold '" + text + "' must be greater than minimal grayvalue of datatype range '" + lowerText + "'!");
    if (value > upper)
        Fail("start grayvalue '" + text + "' must be lower than maximal grayvalue of datatype range '" + upperText +
             "'!");
    return static_cast<T>(value);
}

struct StExtent {
    std::int64_t X, Y, Z;
    std::int64_t sx, sy, sz;
};

// One pass over every pixel, z outermost, x innermost: the smallest and
// largest coordinates of pixels above t (minimum starts at the extent,
// maximum at 0), and for float images the range of all pixels (NaN skipped).
// The first and last x of a row whose value is above t (first < 0: none);
// float rows also widen range (NaN skipped).
template <class T>
void ScanRow(const std::uint8_t* row, std::int64_t X, std::int64_t sx, T t, std::int64_t& first, std::int64_t& last,
             float* range) {
    first = last = -1;
    if (X <= 0) return;
    if (sx == static_cast<std::int64_t>(sizeof(T))) {
        // Packed rows: a branch-free pass tells whether the row holds an
        // object pixel at all (and gathers the float range); only such rows
        // are searched from both ends.
        const T* p = reinterpret_cast<const T*>(row);
        T rowMax = p[0];
        if constexpr (std::is_floating_point_v<T>) {
            // NaN never wins a comparison, so it changes no maximum or minimum.
            float lo = range[0], hi = range[1];
            rowMax = -std::numeric_limits<float>::infinity();
            for (std::int64_t x = 0; x < X; ++x) {
                const T v = p[x];
                rowMax = v > rowMax ? v : rowMax;
                lo = v < lo ? v : lo;
            }
            hi = rowMax > hi ? rowMax : hi;
            range[0] = lo;
            range[1] = hi;
        } else {
            for (std::int64_t x = 1; x < X; ++x) rowMax = p[x] > rowMax ? p[x] : rowMax;
        }
        const bool any = rowMax > t;
        if (!any) return;
        for (first = 0; !(p[first] > t); ++first) {
        }
        for (last = X - 1; !(p[last] > t); --last) {
        }
        return;
    }
    for (std::int64_t x = 0; x < X; ++x) {
        T v;
        std::memcpy(&v, row + x * sx, sizeof(T));
        if constexpr (std::is_floating_point_v<T>) {
            if (v < range[0]) range[0] = v;
            if (v > range[1]) range[1] = v;
        }
        if (v > t) {
            if (first < 0) first = x;
            last = x;
        }
    }
}

// One pass over every pixel, z outermost, x innermost: the smallest and
// largest coordinates of pixels above t (minimum starts at the extent,
// maximum at 0), and for float images the range of all pixels (NaN skipped).
template <class T>
void Scan(const std::uint8_t* base, const StExtent& e, T t, std::int64_t lo[3], std::int64_t hi[3], float* range) {
    for (std::int64_t z = 0; z < e.Z; ++z)
        for (std::int64_t y = 0; y < e.Y; ++y) {
            std::int64_t first, last;
            ScanRow<T>(base + z * e.sz + y * e.sy, e.X, e.sx, t, first, last, range);
            if (first < 0) continue;
            if (first < lo[0]) lo[0] = first;
            if (last > hi[0]) hi[0] = last;
            if (y < lo[1]) lo[1] = y;
            if (y > hi[1]) hi[1] = y;
            if (z < lo[2]) lo[2] = z;
            if (z > hi[2]) hi[2] = z;
        }
}

}  // namespace

CAutoCropPlugin::CAutoCropPlugin() : CXeloToolFrame(c_sName, REPORT_ALL_FAILURES) {}
CAutoCropPlugin::~CAutoCropPlugin() = default;

bool CAutoCropPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    if (image == nullptr) return false;
    if (!TELV::IsPixelTypeIn<Geometric::PixelTypes>(image->Type())) return false;
    const int dim = image->Size().Dim();
    return dim == 2 || dim == 3;
}

bool CAutoCropPlugin::FindObjectBoxByType(const CImage& image, double threshold, std::int64_t distance,
                                          TELV::CBox& box, std::string& history, float& minimum,
                                          float& maximum) const {
    if (distance < 0)
        Fail("Negative distances not supported by auto crop, distance was '" + std::to_string(distance) + "'.");
    const int dim = image.Size().Dim();
    StExtent e{image.Size().x, image.Size().y, image.Size().z, image.Stride().x, image.Stride().y, image.Stride().z};
    if (dim < 3) e.Z = 1, e.sz = 0;
    if (dim < 2) e.Y = 1, e.sy = 0;
    std::int64_t lo[3] = {e.X, e.Y, e.Z};
    std::int64_t hi[3] = {0, 0, 0};
    float range[2] = {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
    std::string thresholdText;
    const std::uint8_t* base = image.Buffer().Ptr();
    const bool binary = image.Type() == TELV::IMAGE_BINARY_FG;
    TELV::DispatchPixelTypeOr<Geometric::PixelTypes>(
        image.Type(),
        [&](auto tag) {
            using T = typename decltype(tag)::type;
            // Binary images: every pixel above 0 is an object pixel.
            const T v = binary ? T(0) : CheckGrayValue<T>(threshold);
            // An object pixel lies above the number given. On integer pixels
            // the truncated threshold is exact; on float pixels the nearest
            // float can lie above that number (1 - 1e-8 becomes 1, and a
            // pixel of 1 would be left out): the scan compares with the
            // largest float at or below it.
            T above = v;
            if constexpr (std::is_floating_point_v<T>) {
                if (!binary) {
                    const T cut = CutOf<T>(threshold).value;
                    above = static_cast<double>(cut) == threshold ? cut
                                                                   : std::nextafter(cut, -std::numeric_limits<T>::infinity());
                }
            }
            Scan<T>(base, e, above, lo, hi, range);
            if constexpr (std::is_floating_point_v<T>) {
                thresholdText = CStringTools::toString(v);
                minimum = range[0];
                maximum = range[1];
            } else {
                thresholdText = CStringTools::toString(static_cast<unsigned int>(v));
            }
        },
        [] { Fail("unsupported image type"); });
    if (hi[0] < lo[0] || hi[1] < lo[1] || (dim != 2 && hi[2] < lo[2])) return false;

    const std::int64_t extent[3] = {e.X, e.Y, e.Z};
    std::int64_t low[3], high[3];
    for (int a = 0; a < 3; ++a) {
        low[a] = lo[a] - distance;
        if (low[a] < 1) low[a] = 0;
        high[a] = std::min(hi[a] + distance, extent[a] - 1);
        if (high[a] < 0) high[a] = 0;
    }
    if (dim == 2) low[2] = 0, high[2] = 0;
    const std::int64_t corners[6] = {low[0], high[0] + 1, low[1], high[1] + 1, low[2], high[2] + 1};
    std::int64_t* targets[6] = {&box.Point0().x, &box.Point1().x, &box.Point0().y,
                                &box.Point1().y, &box.Point0().z, &box.Point1().z};
    for (int i = 0; i < 6; ++i) {
        if (corners[i] >= 2147483647) Fail("Coordinates gets to big.");
        *targets[i] = corners[i];
    }
    char corner[160];
    const auto L = [](std::int64_t v) { return static_cast<long long>(v); };
    if (dim == 3)
        std::snprintf(corner, sizeof corner, "(%lld,%lld,%lld)->(%lld,%lld,%lld))", L(box.left()), L(box.top()),
                      L(box.front()), L(box.right()), L(box.bottom()), L(box.back()));
    else if (dim == 2)
        std::snprintf(corner, sizeof corner, "(%lld,%lld)->(%lld,%lld))", L(box.left()), L(box.top()),
                      L(box.right()), L(box.bottom()));
    else
        std::snprintf(corner, sizeof corner, ")");
    history = HistoryText("AutoCrop(mingray={mingray},disttoborder={distance},{corner}",
                          {{"mingray", thresholdText.c_str()},
                           {"distance", std::to_string(distance).c_str()},
                           {"corner", corner}})
                  .Str();
    return true;
}

void CAutoCropPlugin::Run(TELV::CValueMap& data) {
    if (FocusedDocument() == nullptr) return;
    if (!FocusedDocument()->HasEntry(TELV::CValue_Key("content"), typeid(TELV::CValuePointer<CImage>))) return;
    const CImage* input = ContentOf(*FocusedDocument());
    if (input == nullptr) Fail("The focused document holds no image.");

    std::string history;
    float minimum = 0.0f, maximum = 0.0f;
    if (!FindObjectBoxByType(*input, m_minGrayValue(), m_distance(), m_Box, history, minimum, maximum))
        Fail("No object found!");
    std::unique_ptr<CImage> output;
    const TELV::CPos p0 = m_Box.Point0(), p1 = m_Box.Point1();
    switch (input->Size().Dim()) {
        case 3:
            output = NewImage(input->Type(), m_Box.Size(), TELV::CSize(0, 0, 0));
            TELV::CImageExtraction::Box(*input, *output, m_Box);
            break;
        case 2:
            output = NewImage(input->Type(), TELV::CSize(p1.x - p0.x, p1.y - p0.y), TELV::CSize(0, 0, 0));
            TELV::CImageExtraction::Rect(*output, *input, TELV::CRect(TELV::CPos(p0.x, p0.y), TELV::CPos(p1.x, p1.y)));
            break;
        default:
            Fail("Unsupported image dimension.");
    }
    CZarnHeaderTools::SetAttributes(*output, input->Attributes());
    CZarnHeaderTools::AddToHistory(*output, history.c_str());
    Geometric::CarryLabelsAndDistance(*input, *output);
    if (input->Type() == TELV::IMAGE_GREY_F) Geometric::StoreMinMax(*output, minimum, maximum);
    PublishImage(data, FocusedDocument(), std::move(output), "CropOutput");
}

}  // namespace Xelo
