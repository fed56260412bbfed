// Subfield features (see the header).
#include "Xelo/Algorithm/Measurement/SubfieldFeatures.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Algorithm/Measurement/FieldFeatures.h"
#include "Xelo/Algorithm/Measurement/SubfieldHelpers.h"
#include "Xelo/Utils/CException.h"
#include "Xelo/Utils/RunSteps.h"
#include "Xelo/Utils/ValueHelper.h"

namespace Xelo {

namespace {

// Decimal digits of m (0 for m = 0): the width of the subfield keys.
int Digits(std::int64_t m) {
    int w = 0;
    for (; m > 0; m /= 10) ++w;
    return w;
}

// The field features of the box at `first` (byte strides of the image)
// into a new map, without the entries that are the same for every box.
template <class Record>
TELV::CValueMap* BoxFeatures(const CFieldFeaturesCalculator& calculator, const unsigned char* first,
                             const std::int64_t stride[3]) {
    Record record;  // a few KiB, on the stack
    calculator.CalculateAt(record, first, stride);
    auto map = std::make_unique<TELV::CValueMap>();
    record.Fill(*map, false);
    return map.release();
}

// Mean and deviation of every feature over the boxes of the record, the last
// box's map being the template, as "statistics" with the evaluated area of
// the whole lattice. Every box map has the template's layout (one record
// kind, one spacing), so the leaves are read by walking each map in key order
// rather than by looking every feature up by its path; the boxes are taken in
// the record's key order, as the record's own statistics would take them. A
// cancel is seen every 1024 entries.
void AddBoxStatistics(TELV::CValueMap& record, const TELV::CValueMap& lastBox, const TELV::CBox& lattice, int d,
                      CRunSteps& steps) {
    CStatisticsTemplate<TELV::CValueMap> statistics;
    {
        CFeatureMapStatistics accumulator(lastBox, true);
        std::vector<double> values;
        std::size_t seen = 0;
        for (auto it = record.begin(); it != record.end(); ++it) {
            if ((++seen & 0x3FF) == 0) steps.Check();
            const TELV::CValue* entry = it.Value();
            if (entry == nullptr || entry->Type() != typeid(TELV::CValueMap)) continue;
            NumericLeafValues(*entry->Map(), values);
            if (values.size() == accumulator.Operands()) accumulator.Add(values.data());
            else accumulator.Add(*entry->Map());
        }
        accumulator.Store(statistics);
    }
    auto* both = new TELV::CValueMap();
    for (TELV::CValueMap* m : {&statistics.mean, &statistics.deviation}) {
        m->RemoveEntry(TELV::CValue_Key("Evaluated area"));
        CSubfieldHelpers::add_subfield_limits(m, lattice, d);
    }
    both->SetEntry(TELV::CValue_Key("mean values"), new TELV::CValueMap(statistics.mean));
    both->SetEntry(TELV::CValue_Key("std deviations"), new TELV::CValueMap(statistics.deviation));
    record.SetEntry(TELV::CValue_Key("statistics"), both);
}

}  // namespace

CSubfieldFeatures::CSubfieldFeatures(std::int64_t extent, std::int64_t step)
    : m_nExtent{extent, extent, extent}, m_nStep{step, step, step} {}

CSubfieldFeatures::CSubfieldFeatures(double size, double step, const double spacing[3]) {
    for (int a = 0; a < 3; ++a) {
        m_nExtent[a] = CSubfieldHelpers::ToPixel(size, spacing[a]);
        m_nStep[a] = CSubfieldHelpers::ToPixel(step, spacing[a]);
    }
}

void CSubfieldFeatures::Calculate(TELV::CImage& image, std::int32_t id, TELV::IProgress* progress) const {
    static const char* const function = "Xelo::CSubfieldFeatures::Calculate";
    if (image.Type() != TELV::IMAGE_BINARY_FG)
        throw XELO_EXCEPTION(function)("Wrong image type '%s' (has to be MONO)", image.Type().ToString());
    const int d = static_cast<int>(image.Size().Dim());
    if (d != 2 && d != 3) throw XELO_EXCEPTION(function)("Wrong image dimension '")(d)("' (only 2d and 3d supported)");
    const std::int64_t n[3] = {image.Size().x, image.Size().y, d == 3 ? image.Size().z : 1};
    const std::int64_t ex = m_nExtent[0], ey = m_nExtent[1], ez = d == 3 ? m_nExtent[2] : 1;
    const std::int64_t sx = m_nStep[0], sy = m_nStep[1], sz = d == 3 ? m_nStep[2] : 1;
    if (ex < 1 || ey < 1 || ez < 1 || sx < 1 || sy < 1 || sz < 1)
        throw XELO_EXCEPTION(function)("The chosen subfield size or step is below one pixel. Increase them.");
    if (ex > n[0] || ey > n[1] || ez > n[2])
        throw XELO_EXCEPTION(function)("The chosen subfield does not fit into the image. Reduce subfield size.");

    const std::unique_ptr<TELV::CSize> extent(CSubfieldHelpers::gen_subfieldsize(ex, ey, ez, d));
    // The scratch image stands for every box: bound to the calculator it
    // gives the checks and the spacing of a box measured alone (errors of
    // the field features pass through as they would for the first box),
    // while the boxes themselves are measured where they lie in the image.
    TELV::CImage scratch(image.Type(), *extent);
    auto record = std::make_unique<TELV::CValueMap>();
    double spacing[3] = {1, 1, 1};
    if (!TELV::CZarnHeaderTools::GetSpacing(image, spacing[0], spacing[1], spacing[2]))
        spacing[0] = spacing[1] = spacing[2] = 1;
    record->SetEntry(TELV::CValue_Key(c_sSubfieldSizeId), new TELV::CValueDouble(static_cast<double>(ex) * spacing[0]));
    record->SetEntry(TELV::CValue_Key(c_sSubfieldStepId), new TELV::CValueDouble(static_cast<double>(sx) * spacing[0]));
    TELV::CZarnHeaderTools::SetSpacing(scratch, spacing[0], spacing[1], spacing[2]);
    const CFieldFeaturesCalculator calculator(scratch, id);
    const std::int64_t stride[3] = {image.Stride().x, image.Stride().y, d == 3 ? image.Stride().z : 0};
    const unsigned char* const pixels = std::as_const(image).Access().Ptr();

    const int width = Digits(std::max({n[0] - ex, n[1] - ey, d == 3 ? n[2] - ez : 0}));
    const TELV::CValue_Key status("Status");
    std::int64_t count[3] = {0, 0, 0};
    const TELV::CValueMap* lastBox = nullptr;
    // A step per box: a row of big boxes takes a good part of the run.
    CRunSteps steps(progress, static_cast<int>(((n[2] - ez) / sz + 1) * ((n[1] - ey) / sy + 1) * ((n[0] - ex) / sx + 1)),
                    "Measuring subfields ...", function);
    for (std::int64_t z0 = 0; z0 < n[2] - ez + 1; z0 += sz, ++count[2]) {
        count[1] = 0;
        for (std::int64_t y0 = 0; y0 < n[1] - ey + 1; y0 += sy, ++count[1]) {
            count[0] = 0;
            for (std::int64_t x0 = 0; x0 < n[0] - ex + 1; x0 += sx, ++count[0]) {
                steps.Step();
                const unsigned char* first = pixels + x0 * stride[0] + y0 * stride[1] + z0 * stride[2];
                std::unique_ptr<TELV::CValueMap> features(
                    d == 3 ? BoxFeatures<StFieldFeaturesData3d>(calculator, first, stride)
                           : BoxFeatures<StFieldFeaturesData2d>(calculator, first, stride));
                features->SetEntry(status, new TELV::CValueString("ok"));
                const std::string key = CSubfieldHelpers::coord2text(static_cast<int>(x0), static_cast<int>(y0),
                                                                     d == 3 ? static_cast<int>(z0) : -1, width);
                CSubfieldHelpers::add_subfield_limits(
                    features.get(),
                    TELV::CBox(static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(z0),
                               static_cast<std::int32_t>(std::min(x0 + sx, n[0] - 1)),
                               static_cast<std::int32_t>(std::min(y0 + sy, n[1] - 1)),
                               static_cast<std::int32_t>(std::min(z0 + sz, n[2] - 1))),
                    d);
                lastBox = features.get();
                record->SetEntry(TELV::CValue_Key(key.c_str(), true, true), features.release());
            }
        }
    }
    const TELV::CBox lattice(0, 0, 0, static_cast<std::int32_t>(std::min(count[0] * sx, n[0] - 1)),
                             static_cast<std::int32_t>(std::min(count[1] * sy, n[1] - 1)),
                             static_cast<std::int32_t>(std::min(count[2] * sz, n[2] - 1)));
    AddBoxStatistics(*record, *lastBox, lattice, d, steps);
    auto* extents = new TELV::CValueMap();
    const std::int64_t e[3] = {ex, ey, ez};
    static const char* const axes[3] = {"x", "y", "z"};
    for (int a = 0; a < d; ++a)
        extents->SetEntry(TELV::CValue_Key(axes[a]), new TELV::CValueLong(static_cast<std::int32_t>(e[a])));
    record->SetEntry(TELV::CValue_Key(c_sSubfieldExtentId.c_str(), true, true), extents);

    TELV::CValueMap& attributes = image.Attributes();
    const TELV::CValue_Key features(TELV::CZarnHeaderTools::c_sTagFeatures.c_str(), true, true);
    if (!attributes.HasEntry(features, typeid(TELV::CValueMap))) attributes.SetEntry(features, new TELV::CValueMap());
    steps.Finish();
    attributes.Entry(features, true)->Map()->SetEntry(TELV::CValue_Key(c_sSubfieldFeaturesId.c_str(), true, true),
                                                      record.release());
}

void CSubfieldFeatures::MapFeatureToImage(TELV::CImage& map, const TELV::CImage& image,
                                          const TELV::CValue_Path& feature, bool crop) {
    CSubfieldHelpers::MapMeasurementToImage(map, image, c_sSubfieldFeaturesId, feature, crop, 0);
}

void CSubfieldFeatures::MapFeatureToImage(TELV::CImage& map, const TELV::CImage& image, const char* feature,
                                          bool crop) {
    CSubfieldHelpers::MapMeasurementToImage(map, image, c_sSubfieldFeaturesId, feature, crop, 0);
}

}  // namespace Xelo
