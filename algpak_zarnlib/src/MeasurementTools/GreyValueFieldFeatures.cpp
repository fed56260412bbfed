/*
 * Measures a 3-D grey volume at every threshold by recording how its 2x2x2 cells change
 * configuration from one grey value to the next. CountChanges does this for two routes and writes
 * signed differences into rows picked by a callback. ConfigurationsHistograms keeps a row for each
 * possible value and sums them into a full table for FieldFeaturesOverGrayvalue.
 * MeasureFieldFeaturesOverGrayvalue first marks the values that occur, keeps rows for those alone
 * and lets FeaturesFromChanges sum them while it calculates. Both routes check the image first and
 * start from all cells at configuration 255.
 */
#include "algpak_zarnlib/MeasurementTools/GreyValueFieldFeatures.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "ZarnMeasurement/FieldFeatures.h"
#include "ZarnMeasurement/FieldFeaturesData.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Geometry/CPos.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/Image/PixelDispatch.h"

namespace zarn {

using namespace TELV;

namespace {

using GrayvalueTypes = PixelTypeSet<StPixelCase<IMAGE_GREY_8, std::uint8_t>, StPixelCase<IMAGE_BINARY_FG, std::uint8_t>,
                                    StPixelCase<IMAGE_GREY_16, std::uint16_t>>;

inline void CompareExchange(std::uint32_t& a, std::uint32_t& b) {
    const std::uint32_t lo = a < b ? a : b;
    const std::uint32_t hi = a < b ? b : a;
    a = lo;
    b = hi;
}

// Sorts eight keys ascending (a 19-comparator network).
inline void Sort8(std::uint32_t k[8]) {
    // The sequence is the same for all keys, but the order of the lines matters: each group works
    // on what the earlier groups left, so moving or dropping a line can leave the keys unsorted.
    CompareExchange(k[0], k[2]);
    CompareExchange(k[1], k[3]);
    CompareExchange(k[4], k[6]);
    CompareExchange(k[5], k[7]);
    CompareExchange(k[0], k[4]);
    CompareExchange(k[1], k[5]);
    CompareExchange(k[2], k[6]);
    CompareExchange(k[3], k[7]);
    CompareExchange(k[0], k[1]);
    CompareExchange(k[2], k[3]);
    CompareExchange(k[4], k[5]);
    CompareExchange(k[6], k[7]);
    CompareExchange(k[2], k[4]);
    CompareExchange(k[3], k[5]);
    CompareExchange(k[1], k[4]);
    CompareExchange(k[3], k[6]);
    CompareExchange(k[1], k[2]);
    CompareExchange(k[3], k[4]);
    CompareExchange(k[5], k[6]);
}

// Adds the configuration changes of every cell to d (signed differences,
// row row(v) for grey value v), two slices at a time.
template <class T, class C, class Row>
void CountChanges(const IImage& image, C* d, std::uint64_t& cells, IProgress* progress, Row row) {
    const CSize& size = image.Size();
    const std::int64_t nx = size.x, ny = size.y, nz = size.z;
    std::unique_ptr<const IImage::IAccess> access(image.CreateAccess(false));
    if (progress != nullptr) progress->Start(static_cast<int>(nz - 1), "Field features over the grey values ...");
    for (std::int64_t z = 0; z + 1 < nz; ++z) {
        if (progress != nullptr) {
            // Cancelling is checked once per pair of slices. The exception leaves d with the
            // changes of the earlier pairs only, so the counters must not be used after it.
            if (progress->IsCanceled())
                throw CException(TELV_EXLOC0("ConfigurationsHistograms"), "The measurement was cancelled.");
            if (z > 0) progress->Step(1, nullptr);
        }
        // The region spans slices z and z + 1 in full. Pointer and strides are fetched again for
        // each pair, so nothing here relies on the whole volume lying at one address.
        const CHeldRegion slices(*access, CPos(0, 0, z), CPos(nx - 1, ny - 1, z + 1), IImage::IAccess::MODE_READ);
        const unsigned char* base = access->Ptr();
        const CSize& stride = access->Stride();
        const std::int64_t sx = stride.x, sy = stride.y, sz = stride.z;
        for (std::int64_t y = 0; y + 1 < ny; ++y) {
            // The four rows of a cell in bit order: (y, z), (y + 1, z), (y, z + 1) and (y + 1, z +
            // 1). The strides are added to byte pointers and so count bytes, not pixels.
            const unsigned char* r0 = base + y * sy;
            const unsigned char* r1 = r0 + sy;
            const unsigned char* r2 = r0 + sz;
            const unsigned char* r3 = r1 + sz;
            for (std::int64_t x = 0; x + 1 < nx; ++x) {
                const std::int64_t o0 = x * sx, o1 = o0 + sx;
                auto at = [](const unsigned char* p) {
                    T v;
                    std::memcpy(&v, p, sizeof(T));
                    return static_cast<std::uint32_t>(v);
                };
                // Key: value in the high bits, the voxel's bit number in the low three.
                std::uint32_t k[8] = {at(r0 + o0) << 3 | 0u, at(r0 + o1) << 3 | 1u, at(r1 + o0) << 3 | 2u,
                                      at(r1 + o1) << 3 | 3u, at(r2 + o0) << 3 | 4u, at(r2 + o1) << 3 | 5u,
                                      at(r3 + o0) << 3 | 6u, at(r3 + o1) << 3 | 7u};
                // The low three bits make all eight keys different, so equal values are ordered by
                // voxel number. The largest key, 65535 * 8 + 7 = 524287, fits in 32 bits.
                Sort8(k);
                // Below its smallest value the cell is 255 (counted once per
                // cell at grey value 0, below). Passing each value clears that
                // voxel's bit; with equal values the intermediate configuration
                // is added and taken away again at the same grey value.
                std::uint32_t last = 255;
                // Example: voxel 0 is 2 and the other seven are 5. Key 2 * 8 + 0 = 16 comes first,
                // so row 2 gets -1 at 255 and +1 at 254. The keys of value 5 then clear bits 1 to
                // 7 in row 5, where the steps between cancel out and -1 at 254 and +1 at 0 remain.
                // Summed up, the cell is 255 below 2, 254 from 2 to 4 and 0 from 5 on.
                for (std::uint32_t key : k) {
                    C* counts = d + static_cast<std::size_t>(row(key >> 3)) * 256;
                    counts[last] -= 1;
                    last &= ~(1u << (key & 7u));
                    counts[last] += 1;
                }
            }
        }
        cells += static_cast<std::uint64_t>(nx - 1) * static_cast<std::uint64_t>(ny - 1);
    }
    if (progress != nullptr) progress->Finish();
}

// The parameters of the features: the image's spacing, or 1 along each axis
// where it has none.
StFieldFeaturesParameter ParameterOf(const IImage& image) {
    StFieldFeaturesParameter parameter;
    double sx = 1.0, sy = 1.0, sz = 1.0;
    if (!CZarnHeaderTools::GetSpacing(image, sx, sy, sz)) sx = sy = sz = 1.0;
    parameter.vPixelSpacing = CTriple<double>{sx, sy, sz};
    return parameter;
}

}  // namespace

std::uint32_t GrayvalueMaximum(const IImage::CType& type) {
    if (type == IMAGE_GREY_8 || type == IMAGE_BINARY_FG) return 255;
    if (type == IMAGE_GREY_16) return 65535;
    return 0;
}

bool HasGrayvalueCells(const IImage& image) {
    const CSize& size = image.Size();
    return IsPixelTypeIn<GrayvalueTypes>(image.Type()) && size.Dim() == 3 && size.x >= 2 && size.y >= 2 &&
           size.z >= 2;
}

void CheckGrayvalueCells(const IImage& image, const char* function) {
    // Type, dimension and extents are checked in this order, so a 2-D float image is reported for
    // its type, and the last test can fail only through an extent below 2.
    if (!IsPixelTypeIn<GrayvalueTypes>(image.Type())) RefusePixelType(image.Type(), function);
    const CSize& size = image.Size();
    if (size.Dim() != 3)
        throw CException(TELV_EXLOC0(function),
                         CString("Field features over grey values need a 3d image, current image is %1d.")
                             .Arg(static_cast<long long>(size.Dim()))
                             .c_str());
    if (!HasGrayvalueCells(image))
        throw CException(
            TELV_EXLOC0(function),
            CString("Field features over grey values need at least 2 voxels along every axis, image size is %1.")
                .Arg(size.ToString())
                .c_str());
}

void ConfigurationsHistograms(const IImage& image, std::vector<std::uint64_t>& h, IProgress* progress) {
    CheckGrayvalueCells(image, "ConfigurationsHistograms");
    const std::uint32_t maxValue = GrayvalueMaximum(image.Type());
    const std::size_t rows = static_cast<std::size_t>(maxValue) + 1;
    h.assign(rows * 256, 0);
    // The differences live in the same storage, read as signed counts; the
    // prefix sums leave every entry non-negative.
    static_assert(sizeof(std::int64_t) == sizeof(std::uint64_t));
    std::int64_t* d = reinterpret_cast<std::int64_t*>(h.data());
    std::uint64_t cells = 0;
    DispatchPixelType<GrayvalueTypes>(
        image.Type(),
        [&](auto tag) {
            using T = typename decltype(tag)::type;
            // Each grey value is its own row here, including values the image lacks. If the count
            // throws, h is left with bare differences instead of counts.
            CountChanges<T>(image, d, cells, progress, [](std::uint32_t v) { return v; });
        },
        "ConfigurationsHistograms");
    // The starting state has to be in row 0 before the sums run. With 1000 cells and no voxel of
    // value 0, row 0 becomes 1000 at 255 and 0 elsewhere.
    d[255] += static_cast<std::int64_t>(cells);
    // Ascending order is essential, since row g - 1 must hold finished counts when row g adds
    // them. Each row ends up summing to the number of cells, and the last row has them all at
    // configuration 0.
    for (std::size_t g = 1; g < rows; ++g) {
        const std::int64_t* prev = d + (g - 1) * 256;
        std::int64_t* row = d + g * 256;
        for (int conf = 0; conf < 256; ++conf) row[conf] += prev[conf];
    }
}

std::string GrayvalueKey(std::uint32_t g, std::uint32_t maxValue) {
    unsigned digits = 1;
    // Counts the decimal digits of maxValue: 255, 25, 2 gives 3, so g = 7 becomes "grayvalue 007".
    // The equal width makes the keys sort as text in numerical order.
    for (std::uint32_t m = maxValue; m >= 10; m /= 10) ++digits;
    char format[32];
    std::snprintf(format, sizeof format, "%s %%0%ulu", "grayvalue", digits);
    char key[64];
    std::snprintf(key, sizeof key, format, static_cast<unsigned long>(g));
    return key;
}

std::unique_ptr<CValueMap> FieldFeaturesOverGrayvalue(const IImage& image, const std::vector<std::uint64_t>& h) {
    const char* const function = "FieldFeaturesOverGrayvalue";
    CheckGrayvalueCells(image, function);
    const std::uint32_t maxValue = GrayvalueMaximum(image.Type());
    // Catches a table made for another grey range: 8-bit needs 256 * 256 = 65536 entries, 16-bit
    // 65536 * 256 = 16777216. A table from a different image of the same type passes, so the
    // caller has to pair image and h.
    if (h.size() != (static_cast<std::size_t>(maxValue) + 1) * 256)
        throw CException(TELV_EXLOC0(function), "Configuration counts do not fit the image's grey values.");

    const StFieldFeaturesParameter parameter = ParameterOf(image);

    auto result = std::make_unique<CValueMap>();
    StNeighborConfiguration configuration;
    StFieldFeaturesData3d data(StFieldFeaturesData3d::StandardParameter());
    for (std::uint32_t g = 0; g <= maxValue; ++g) {
        const std::uint64_t* row = h.data() + static_cast<std::size_t>(g) * 256;
        std::memcpy(configuration.m_aConfigurations, row, 256 * sizeof(std::uint64_t));
        std::memcpy(configuration.m_aPartition, row, 256 * sizeof(std::uint64_t));
        CFieldFeatures features;
        features.Calculate(configuration, parameter, data);
        // The features go into a map of their own in each round, because data is shared by all
        // rounds and the next Calculate works on it again.
        auto entry = std::make_unique<CValueMap>(static_cast<CValueMap>(data));
        entry->SetEntry(CValue_Key("grayvalue"), new CValueString(CString("%1").Arg(static_cast<unsigned long long>(g))));
        entry->SetEntry(CValue_Key("status"), new CValueString("ok"));
        result->SetEntry(CValue_Key(GrayvalueKey(g, maxValue).c_str()), entry.release());
    }
    return result;
}

namespace {

// The grey values the image holds: present[v] is 1 for each.
template <class T>
void MarkValues(const IImage& image, std::vector<std::uint8_t>& present) {
    ForEachLine<T>(image, [&](const T* line, std::int64_t n, std::int64_t step, std::int64_t, std::int64_t) {
        for (std::int64_t i = 0; i < n; ++i) present[static_cast<std::size_t>(line[i * step])] = 1;
    });
}

// The field features of every threshold from the changes of the rows of the
// grey values the image holds (row rowOf[g] for such a g), counters of type C.
template <class C>
std::unique_ptr<CValueMap> FeaturesFromChanges(const IImage& image, const std::vector<C>& d,
                                               const std::vector<std::uint8_t>& present,
                                               const std::vector<std::uint32_t>& rowOf, std::uint64_t cells,
                                               std::uint32_t maxValue) {
    const StFieldFeaturesParameter parameter = ParameterOf(image);

    auto result = std::make_unique<CValueMap>();
    StNeighborConfiguration configuration;
    StFieldFeaturesData3d data(StFieldFeaturesData3d::StandardParameter());
    // The counts of the current threshold: below every value each cell is
    // 255.
    std::uint64_t counts[256] = {};
    counts[255] = cells;
    const CValueMap* last = nullptr;
    for (std::uint32_t g = 0; g <= maxValue; ++g) {
        std::unique_ptr<CValueMap> entry;
        // g = 0 is calculated even when no voxel is 0, because there is no earlier map to copy.
        // The counts are then still the starting ones, with all cells at 255.
        if (present[g] || last == nullptr) {
            if (present[g]) {
                const C* row = d.data() + static_cast<std::size_t>(rowOf[g]) * 256;
                // A row of changes may hold negative numbers, so the addition is done in signed
                // 64-bit, also for 32-bit counters; the sum is a count again.
                for (int conf = 0; conf < 256; ++conf)
                    counts[conf] = static_cast<std::uint64_t>(static_cast<std::int64_t>(counts[conf]) + row[conf]);
            }
            std::memcpy(configuration.m_aConfigurations, counts, sizeof counts);
            std::memcpy(configuration.m_aPartition, counts, sizeof counts);
            CFieldFeatures features;
            features.Calculate(configuration, parameter, data);
            entry = std::make_unique<CValueMap>();
            data.ToValueMap(*entry);
            entry->SetEntry(CValue_Key("status"), new CValueString("ok"));
        } else {
            // The counts did not change: the features are those of g - 1.
            entry.reset(static_cast<CValueMap*>(last->Clone()));
        }
        // Set after both branches, since a cloned map still carries the grey value of g - 1.
        entry->SetEntry(CValue_Key("grayvalue"), new CValueString(CString("%1").Arg(static_cast<unsigned long long>(g))));
        // Taken before release() empties entry. The next round may clone from this pointer, so the
        // code relies on result keeping this very object.
        last = entry.get();
        result->SetEntry(CValue_Key(GrayvalueKey(g, maxValue).c_str()), entry.release());
    }
    return result;
}

}  // namespace

std::unique_ptr<CValueMap> MeasureFieldFeaturesOverGrayvalue(const IImage& image, IProgress* progress) {
    const char* const function = "FieldFeaturesOverGrayvalue";
    CheckGrayvalueCells(image, function);
    const std::uint32_t maxValue = GrayvalueMaximum(image.Type());
    std::vector<std::uint8_t> present(static_cast<std::size_t>(maxValue) + 1, 0);
    DispatchPixelType<GrayvalueTypes>(
        image.Type(),
        [&](auto tag) {
            using T = typename decltype(tag)::type;
            MarkValues<T>(image, present);
        },
        function);
    std::vector<std::uint32_t> rowOf(present.size(), 0);
    std::uint32_t rows = 0;
    // The values found are numbered without gaps: with 3, 7 and 200 in the image they get rows 0,
    // 1 and 2, and the table needs 3 * 256 = 768 counters. Absent values keep 0, which is not
    // looked up, as the counting meets only marked values and FeaturesFromChanges tests present
    // first. The pixels must therefore not change between marking and counting.
    for (std::size_t g = 0; g < present.size(); ++g)
        if (present[g]) rowOf[g] = rows++;
    const CSize& size = image.Size();
    const std::uint64_t cellCount = static_cast<std::uint64_t>(size.x - 1) * static_cast<std::uint64_t>(size.y - 1) *
                                    static_cast<std::uint64_t>(size.z - 1);
    // A count changes by at most 8 per cell at one grey value.
    const bool narrow = cellCount <= static_cast<std::uint64_t>(INT32_MAX) / 8;
    auto run = [&](auto zero) -> std::unique_ptr<CValueMap> {
        using C = decltype(zero);
        std::vector<C> d(static_cast<std::size_t>(rows) * 256, C(0));
        std::uint64_t cells = 0;
        DispatchPixelType<GrayvalueTypes>(
            image.Type(),
            [&](auto tag) {
                using T = typename decltype(tag)::type;
                CountChanges<T>(image, d.data(), cells, progress, [&](std::uint32_t v) { return rowOf[v]; });
            },
            function);
        return FeaturesFromChanges(image, d, present, rowOf, cells, maxValue);
    };
    return narrow ? run(std::int32_t(0)) : run(std::int64_t(0));
}

}  // namespace zarn
