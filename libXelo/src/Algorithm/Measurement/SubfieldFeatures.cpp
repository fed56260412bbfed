// Subfield features (see the header).
#include "Xelo/Algorithm/Measurement/SubfieldFeatures.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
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

// What a box's map shows of its record and what differs from box to box:
// the record up to its configuration histograms (and, in 3-D, the Euler
// numbers of all neighbourhoods). The rest of a record (the histograms,
// which the map does not show, the direction weights and the lattice
// vectors, which follow from the spacing and so are the same for every box
// of one calculator) is taken from the first box when the map is made.
template <class Record>
struct StBoxPart;
template <>
struct StBoxPart<StFieldFeaturesData3d> {
    static constexpr std::size_t c_nHead = offsetof(StFieldFeaturesData3d, nHistogram);
    static constexpr std::size_t c_nSize = c_nHead + sizeof(StFieldFeaturesData3d::dEulerNumbers);
    static void Save(const StFieldFeaturesData3d& r, unsigned char* to) {
        std::memcpy(to, &r, c_nHead);
        std::memcpy(to + c_nHead, r.dEulerNumbers, sizeof r.dEulerNumbers);
    }
    static void Load(const unsigned char* from, StFieldFeaturesData3d& r) {
        std::memcpy(static_cast<void*>(&r), from, c_nHead);
        std::memcpy(r.dEulerNumbers, from + c_nHead, sizeof r.dEulerNumbers);
    }
};
template <>
struct StBoxPart<StFieldFeaturesData2d> {
    static constexpr std::size_t c_nHead = offsetof(StFieldFeaturesData2d, nHistogram);
    static constexpr std::size_t c_nSize = c_nHead;
    static void Save(const StFieldFeaturesData2d& r, unsigned char* to) { std::memcpy(to, &r, c_nHead); }
    static void Load(const unsigned char* from, StFieldFeaturesData2d& r) {
        std::memcpy(static_cast<void*>(&r), from, c_nHead);
    }
};

// The lattice of boxes of one run: origins and counts per axis.
struct StLattice {
    int d;
    std::int64_t n[3];
    std::int64_t step[3];
    std::int64_t count[3];  // boxes along each axis
    int width;              // of the key's numbers

    std::int64_t Boxes() const { return count[0] * count[1] * count[2]; }
    // The index of box (i, j, k) in the order in which the boxes are measured
    // (x fastest).
    std::int64_t Index(std::int64_t i, std::int64_t j, std::int64_t k) const {
        return (k * count[1] + j) * count[0] + i;
    }
};

// Shares of the bar, as the times go: measuring a box with its leaves (a
// step per box) and making its map in the record (reported every
// c_nMapsPerReport maps).
constexpr int c_nMeasureShare = 2;
constexpr int c_nMapShare = 1;
constexpr std::int64_t c_nMapsPerReport = 128;

// The map of box (i, j, k) from its part in the store, the rest of its
// record being the first box's.
template <class Record>
void FillBox(TELV::CValueMap& map, Record& record, const unsigned char* part, const StLattice& l, std::int64_t i,
             std::int64_t j, std::int64_t k) {
    static const TELV::CValue_Key status("Status");
    StBoxPart<Record>::Load(part, record);
    record.Fill(map, false);
    map.SetEntry(status, new TELV::CValueString("ok"));
    const std::int64_t x0 = i * l.step[0], y0 = j * l.step[1], z0 = k * l.step[2];
    CSubfieldHelpers::add_subfield_limits(
        &map,
        TELV::CBox(static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(z0),
                   static_cast<std::int32_t>(std::min(x0 + l.step[0], l.n[0] - 1)),
                   static_cast<std::int32_t>(std::min(y0 + l.step[1], l.n[1] - 1)),
                   static_cast<std::int32_t>(std::min(z0 + l.step[2], l.n[2] - 1))),
        l.d);
}

// The map of box (i, j, k) from its part in the store, the rest of its
// record being the first box's.
template <class Record>
TELV::CValueMap* BoxMap(Record& record, const unsigned char* part, const StLattice& l, std::int64_t i, std::int64_t j,
                        std::int64_t k) {
    auto map = std::make_unique<TELV::CValueMap>();
    FillBox(*map, record, part, l, i, j, k);
    return map.release();
}

// Writes the values into the numeric leaves of the map (longs, doubles and
// truth values, in the order of NumericLeafValues); the values were read so.
const double* WriteNumericLeaves(TELV::CValue& value, const double* values) {
    const std::type_info& type = value.Type();
    if (type == typeid(TELV::CValueMap)) {
        for (auto it = value.Map()->begin(); it != value.Map()->end(); ++it)
            if (it.Value() != nullptr) values = WriteNumericLeaves(*const_cast<TELV::CValue*>(it.Value()), values);
    } else if (type == typeid(TELV::CValueVector)) {
        TELV::CValueVector* vector = value.Vector();
        for (unsigned int i = 0; vector != nullptr && i < vector->Size(); ++i) {
            if (!vector->HasEntry(i)) continue;
            if (TELV::CValue* element = vector->Entry(i, true)) values = WriteNumericLeaves(*element, values);
        }
    } else if (type == typeid(TELV::CValueDouble)) {
        value.Double() = *values++;
    } else if (type == typeid(TELV::CValueLong)) {
        value.Long() = static_cast<std::int32_t>(*values++);
    } else if (type == typeid(TELV::CValueBool)) {
        value.Bool() = *values++ != 0.0;
    }
    return values;
}

// Measures every box into one block of the numeric leaves of its map (one
// map, filled again for each box, gives them: a cancel frees only the
// block), then makes the box maps in the record's key order (x0, then y0,
// then z0) as copies of the first box's map with the box's leaves written
// in (the copies share the key texts), taking the mean and
// deviation of every feature as they come (the last box's map being the
// template), and sets "statistics" with the evaluated area of the whole
// lattice. A box whose map has another number of leaves than the first's
// (none does: one calculator gives one layout) keeps its part of the record
// and gets its map made anew from it.
template <class Record>
void MeasureBoxes(TELV::CValueMap& record, const CFieldFeaturesCalculator& calculator, const unsigned char* pixels,
                  const std::int64_t stride[3], const StLattice& l, TELV::IProgress* progress, const char* function) {
    using Part = StBoxPart<Record>;
    const std::int64_t boxes = l.Boxes();
    CRunSteps steps(progress, boxes * (c_nMeasureShare + c_nMapShare), "Measuring subfields ...", function);
    std::map<std::int64_t, std::vector<unsigned char>> odd;  // parts of irregular boxes
    Record first;
    std::unique_ptr<TELV::CValueMap> prototype;  // the first box's map
    std::vector<double> leaves, values;
    std::vector<char> irregular(static_cast<std::size_t>(boxes), 0);
    std::size_t count = 0;  // leaves of a map
    {
        Record box;  // a few KiB, on the stack
        TELV::CValueMap scratch;
        std::int64_t b = 0;
        for (std::int64_t k = 0; k < l.count[2]; ++k)
            for (std::int64_t j = 0; j < l.count[1]; ++j)
                for (std::int64_t i = 0; i < l.count[0]; ++i, ++b) {
                    steps.Step(c_nMeasureShare);
                    box = Record();
                    calculator.CalculateAt(box, pixels + i * l.step[0] * stride[0] + j * l.step[1] * stride[1] +
                                                    k * l.step[2] * stride[2],
                                           stride);
                    unsigned char at[Part::c_nSize];
                    Part::Save(box, at);
                    if (b == 0) first = box;
                    // One map serves every box: filled again, it keeps its
                    // entries and replaces their values (a record fills the
                    // same entries whatever its numbers, and sub-maps are
                    // replaced whole).
                    FillBox(scratch, box, at, l, i, j, k);
                    NumericLeafValues(scratch, values);
                    if (b == 0) {
                        count = values.size();
                        leaves.resize(static_cast<std::size_t>(boxes) * count);
                        prototype = std::make_unique<TELV::CValueMap>(scratch);
                    }
                    if (values.size() == count) {
                        std::copy(values.begin(), values.end(), leaves.begin() + b * count);
                    } else {
                        irregular[static_cast<std::size_t>(b)] = 1;
                        odd[b].assign(at, at + Part::c_nSize);
                    }
                }
    }
    // The map of box (i, j, k): a copy of the first box's with its leaves.
    const auto boxMap = [&](std::int64_t i, std::int64_t j, std::int64_t k) {
        const std::int64_t b = l.Index(i, j, k);
        if (irregular[static_cast<std::size_t>(b)]) return BoxMap(first, odd[b].data(), l, i, j, k);
        auto map = std::make_unique<TELV::CValueMap>(*prototype);
        WriteNumericLeaves(*map, leaves.data() + b * count);
        return map.release();
    };
    const std::int64_t last[3] = {l.count[0] - 1, l.count[1] - 1, l.count[2] - 1};
    std::unique_ptr<TELV::CValueMap> lastBox(boxMap(last[0], last[1], last[2]));
    CStatisticsTemplate<TELV::CValueMap> statistics;
    {
        CFeatureMapStatistics accumulator(*lastBox, true);
        const auto add = [&](const TELV::CValueMap& map) {
            NumericLeafValues(map, values);
            if (values.size() == accumulator.Operands()) accumulator.Add(values.data());
            else accumulator.Add(map);
        };
        const std::int64_t measured = boxes * c_nMeasureShare;
        std::int64_t made = 0;
        for (std::int64_t i = 0; i < l.count[0]; ++i)
            for (std::int64_t j = 0; j < l.count[1]; ++j)
                for (std::int64_t k = 0; k < l.count[2]; ++k) {
                    if (++made % c_nMapsPerReport == 0) {
                        if (progress) progress->Set(static_cast<int>(measured + made * c_nMapShare), nullptr);
                        steps.Check();
                    }
                    const std::string key = CSubfieldHelpers::coord2text(
                        static_cast<int>(i * l.step[0]), static_cast<int>(j * l.step[1]),
                        l.d == 3 ? static_cast<int>(k * l.step[2]) : -1, l.width);
                    if (made == boxes) {
                        add(*lastBox);
                        record.SetEntry(TELV::CValue_Key(key.c_str(), true, true), lastBox.release());
                    } else {
                        TELV::CValueMap* map = boxMap(i, j, k);
                        record.SetEntry(TELV::CValue_Key(key.c_str(), true, true), map);
                        const std::int64_t b = l.Index(i, j, k);
                        if (!irregular[static_cast<std::size_t>(b)] && count == accumulator.Operands())
                            accumulator.Add(leaves.data() + b * count);
                        else
                            add(*map);
                    }
                }
        accumulator.Store(statistics);
    }
    const TELV::CBox lattice(0, 0, 0, static_cast<std::int32_t>(std::min(l.count[0] * l.step[0], l.n[0] - 1)),
                             static_cast<std::int32_t>(std::min(l.count[1] * l.step[1], l.n[1] - 1)),
                             static_cast<std::int32_t>(std::min(l.count[2] * l.step[2], l.n[2] - 1)));
    auto both = std::make_unique<TELV::CValueMap>();
    for (TELV::CValueMap* m : {&statistics.mean, &statistics.deviation}) {
        m->RemoveEntry(TELV::CValue_Key("Evaluated area"));
        CSubfieldHelpers::add_subfield_limits(m, lattice, l.d);
    }
    both->SetEntry(TELV::CValue_Key("mean values"), new TELV::CValueMap(statistics.mean));
    both->SetEntry(TELV::CValue_Key("std deviations"), new TELV::CValueMap(statistics.deviation));
    record.SetEntry(TELV::CValue_Key("statistics"), both.release());
    if (progress && boxes % c_nMapsPerReport != 0)
        progress->Set(static_cast<int>(boxes * (c_nMeasureShare + c_nMapShare)), nullptr);
    steps.Finish();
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

    StLattice lattice{d, {n[0], n[1], n[2]}, {sx, sy, sz}, {(n[0] - ex) / sx + 1, (n[1] - ey) / sy + 1, (n[2] - ez) / sz + 1},
                      Digits(std::max({n[0] - ex, n[1] - ey, d == 3 ? n[2] - ez : 0}))};
    if (d == 3) MeasureBoxes<StFieldFeaturesData3d>(*record, calculator, pixels, stride, lattice, progress, function);
    else MeasureBoxes<StFieldFeaturesData2d>(*record, calculator, pixels, stride, lattice, progress, function);
    auto* extents = new TELV::CValueMap();
    const std::int64_t e[3] = {ex, ey, ez};
    static const char* const axes[3] = {"x", "y", "z"};
    for (int a = 0; a < d; ++a)
        extents->SetEntry(TELV::CValue_Key(axes[a]), new TELV::CValueLong(static_cast<std::int32_t>(e[a])));
    record->SetEntry(TELV::CValue_Key(c_sSubfieldExtentId.c_str(), true, true), extents);

    TELV::CValueMap& attributes = image.Attributes();
    const TELV::CValue_Key features(TELV::CZarnHeaderTools::c_sTagFeatures.c_str(), true, true);
    if (!attributes.HasEntry(features, typeid(TELV::CValueMap))) attributes.SetEntry(features, new TELV::CValueMap());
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
