// "FilterOp" against scipy.ndimage: every filter kind and size class, the four
// edge treatments, 8- and 16-bit grey and binary images, 2-D and 3-D, some
// with padded strides; the script recomputes each result with correlate,
// correlate1d, median_filter and generic_filter and compares pixel for pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "algpak_xelo/CFilterOpPlugin.h"
#include "telvtest/XeloPluginRunner.h"
#include "telvtest/XeloRawExchange.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/PixelImages.h"

namespace {

using namespace TELV;

struct StCase {
    const char* kind;
    int size;
    double alpha;
};

const StCase c_cases[] = {{"mean", 3, 0},          {"mean", 5, 0},          {"mean", 7, 0},
                          {"mean", 9, 0},          {"binomial", 3, 0},      {"binomial", 5, 0},
                          {"binomial", 7, 0},      {"weighted mean 1", 3, 0}, {"weighted mean 2", 3, 0},
                          {"laplace", 3, 0},       {"laplace2", 3, 0},      {"gauss", 3, 0},
                          {"highpass", 3, 0},      {"trimmedmean", 3, 0},   {"trimmedmean", 3, 0.25},
                          {"trimmedmean", 3, 0.5}, {"median", 1, 0},        {"median", 3, 0},
                          {"median", 5, 0}};
const char* const c_edges[] = {"embedded", "periodic", "reflective", "reflective double edge"};

template <class T>
std::vector<T> Random(std::mt19937& rng, std::size_t count, int top) {
    std::uniform_int_distribution<int> d(0, top);
    std::vector<T> v(count);
    for (auto& x : v) x = static_cast<T>(d(rng));
    // Extremes keep the bounds busy.
    for (std::size_t i = 0; i < count; i += 7) v[i] = static_cast<T>(top);
    for (std::size_t i = 3; i < count; i += 11) v[i] = 0;
    return v;
}

// Padded images lie over memory of the test (an image allocates only the
// compact size for strides it is given): rows carry 8 spare bytes, slices a
// spare row.
std::deque<std::vector<unsigned char>> g_memory;

template <class T>
std::unique_ptr<CImage> Filled(const IImage::CType& type, const CSize& size, const std::vector<T>& values,
                               bool padded) {
    if (!padded) return telvtest::MakeImage<T>(type, size, values);
    const std::int64_t z = size.Dim() == 3 ? size.z : 1;
    const std::int64_t row = size.x * static_cast<std::int64_t>(sizeof(T)) + 8, plane = row * (size.y + 1);
    g_memory.emplace_back(static_cast<std::size_t>(plane * z), 0xAB);
    const CSize stride = size.Dim() == 3 ? CSize(sizeof(T), row, plane) : CSize(sizeof(T), row);
    auto image = std::make_unique<CImage>(type, size, g_memory.back().data(), nullptr, nullptr, stride);
    std::size_t k = 0;
    for (std::int64_t iz = 0; iz < z; ++iz)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) telvtest::At<T>(*image, x, y, iz) = values[k++];
    return image;
}

// Narrow volumes are thinner along x and z than the larger windows' margins:
// their margins keep repeating or mirroring the data.
std::unique_ptr<CImage> Volume(std::mt19937& rng, const IImage::CType& type, int dim, bool padded, bool narrow) {
    const CSize size = narrow ? (dim == 3 ? CSize(3, 9, 2) : CSize(3, 9)) : dim == 3 ? CSize(13, 11, 9) : CSize(17, 12);
    const std::size_t count = static_cast<std::size_t>(size.x * size.y * (dim == 3 ? size.z : 1));
    if (type == IMAGE_GREY_16) return Filled(type, size, Random<std::uint16_t>(rng, count, 65535), padded);
    return Filled(type, size, Random<std::uint8_t>(rng, count, type == IMAGE_BINARY_FG ? 1 : 255), padded);
}

TEST(FilterOpCrossCheck, EveryKindEdgeTypeAndDimensionMatchesScipy) {
    std::mt19937 rng(1234);
    xelotest::CRawExchange ex;
    int index = 0;
    struct StType {
        const IImage::CType* type;
        const char* dtype;
    };
    const StType types[] = {{&IMAGE_GREY_8, "uint8"}, {&IMAGE_GREY_16, "uint16"}, {&IMAGE_BINARY_FG, "uint8"}};
    for (const StType& t : types)
        for (const StCase& c : c_cases)
            for (const char* edge : c_edges)
                for (int dim : {2, 3}) {
                    if (*t.type == IMAGE_BINARY_FG && std::string(c.kind) != "median" &&
                        std::string(c.kind) != "mean")
                        continue;
                    const bool padded = (index % 3) == 1;
                    const bool narrow = (index % 4) == 2;
                    auto image = Volume(rng, *t.type, dim, padded, narrow);
                    const CSize size = image->Size();
                    const std::string tag = std::to_string(index++);
                    const std::string in = ex.Write("in" + tag, *image);

                    xelotest::CPluginRunner run(std::make_unique<Xelo::CFilterOpPlugin>());
                    CValueMap settings;
                    settings.SetEntry(CValue_Key("FilterType"), new CValueString(c.kind));
                    run.Plugin().Init(nullptr, settings);
                    run.SetImage(std::move(image), "vol");
                    run.SetParameter("FilterSize", new CValueLong(c.size));
                    run.SetParameter("EdgeTreatment", new CValueString(edge));
                    if (c.alpha != 0) run.SetParameter("alpha", new CValueDouble(c.alpha));
                    run.Update();
                    ASSERT_NO_THROW(run.GetData()) << c.kind << " " << c.size << " " << edge << " " << run.Errors();
                    ASSERT_EQ(run.OutputCount(), 1u);
                    ASSERT_EQ(run.Output().Type(), *t.type);
                    const std::string out = ex.Path("out" + tag);
                    run.SaveOutputRaw(out);
                    ex.Line(std::string(c.kind) + "|" + std::to_string(c.size) + "|" + edge + "|" + t.dtype + "|" +
                            std::to_string(size.x) + "|" + std::to_string(size.y) + "|" +
                            std::to_string(dim == 3 ? size.z : 1) + "|" + std::to_string(dim) + "|" +
                            std::to_string(c.alpha) + "|" + in + "|" + out);
                }
    auto r = ex.RunScript(std::string(TELV_TEST_SOURCE_DIR) + "/crosscheck_filters.py");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::printf("%s", r.output.c_str());
}

// Images of extent 1 (or 2) along an axis, thinner than every window: the
// tool filters them like any other image, for every edge treatment, as
// scipy does with the same modes.
TEST(FilterOpCrossCheck, ThinImagesOnEveryAxisMatchScipy) {
    std::mt19937 rng(4321);
    xelotest::CRawExchange ex;
    const CSize shapes[] = {CSize(5, 1),    CSize(1, 5),    CSize(1, 1),    CSize(2, 7),   CSize(32, 1, 32),
                            CSize(6, 1, 1), CSize(1, 6, 1), CSize(1, 1, 6), CSize(2, 1, 3), CSize(1, 1, 1)};
    const StCase kinds[] = {{"mean", 3, 0}, {"median", 5, 0}, {"binomial", 3, 0}, {"mean", 7, 0}, {"binomial", 5, 0}};
    int index = 0;
    for (const CSize& size : shapes)
        for (const StCase& c : kinds)
            for (const char* edge : c_edges) {
                const int dim = static_cast<int>(size.Dim());
                const std::size_t count = static_cast<std::size_t>(size.x * size.y * (dim == 3 ? size.z : 1));
                auto image = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, size, Random<std::uint8_t>(rng, count, 255));
                const std::string tag = std::to_string(index++);
                const std::string in = ex.Write("in" + tag, *image);
                xelotest::CPluginRunner run(std::make_unique<Xelo::CFilterOpPlugin>());
                CValueMap settings;
                settings.SetEntry(CValue_Key("FilterType"), new CValueString(c.kind));
                run.Plugin().Init(nullptr, settings);
                run.SetImage(std::move(image), "thin");
                run.SetParameter("FilterSize", new CValueLong(c.size));
                run.SetParameter("EdgeTreatment", new CValueString(edge));
                run.Update();
                ASSERT_NO_THROW(run.GetData()) << c.kind << " " << c.size << " " << edge << " " << size.ToString();
                ASSERT_EQ(run.OutputCount(), 1u) << c.kind << " " << c.size << " " << edge << " " << size.ToString()
                                                 << " " << run.Errors();
                const std::string out = ex.Path("out" + tag);
                run.SaveOutputRaw(out);
                ex.Line(std::string(c.kind) + "|" + std::to_string(c.size) + "|" + edge + "|uint8|" +
                        std::to_string(size.x) + "|" + std::to_string(size.y) + "|" +
                        std::to_string(dim == 3 ? size.z : 1) + "|" + std::to_string(dim) + "|0|" + in + "|" + out);
            }
    auto r = ex.RunScript(std::string(TELV_TEST_SOURCE_DIR) + "/crosscheck_filters.py");
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

}  // namespace
