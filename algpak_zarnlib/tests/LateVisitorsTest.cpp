// The visitors that the orientation, spectral, measurement and watershed
// libraries take from the engine: the float histogram, the logarithm, the
// disc drawn with column and row only, and the histogram-and-pixel-sort step
// of the watershed; each against a numpy recomputation and the worked cases.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "algpak_zarnlib/Utils/PointOperationInstances.h"
#include "algpak_zarnlib/Utils/PointOperations.h"
#include "algpak_zarnlib/Utils/PointOperationsImpl.h"
#include "algpak_zarnlib/Utils/visitors/PointOperationArithmetics.h"
#include "algpak_zarnlib/Utils/visitors/PointOperationStatistics.h"
#include "korlib2core/System/CException.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"
#include "telvtest/TestUtil.h"
#include "telvtest/StreamCapture.h"

#include "SortSteps.h"

using namespace TELV;
using zarnsort::DType;

namespace {

// Runs visitors and the pixel sort over small generated images and checks the results in two ways:
// against values worked out by hand in the tests, and against a Python script that recomputes them
// from raw files. In the script-backed tests, COracle collects one manifest line per case while
// the test loops, and a single Run at the end hands the lot to the script. Files named in the
// manifest must therefore stay unchanged until Run, which is why a running number k goes into the
// output names. The random generators have fixed seeds, so a failing case comes back on the next
// run.
constexpr float c_inf = std::numeric_limits<float>::infinity();
constexpr float c_nan = std::numeric_limits<float>::quiet_NaN();
constexpr float c_fmax = std::numeric_limits<float>::max();

// Raw files for the numpy oracle and the manifest that names them, a line of
// tab-separated fields each (the paths may hold blanks).
class COracle {
public:
    // The process id keeps test processes that run side by side apart. Two COracle objects in one
    // process would share this directory, and the first to be destroyed would delete the other's
    // files, so a test holds one at a time.
    COracle() : m_dir(::testing::TempDir() + "zarn_late_visitors_" + std::to_string(::getpid())) {
        std::filesystem::create_directories(m_dir);
        m_manifest.open(m_dir + "/manifest.txt");
    }
    ~COracle() {
        // The error_code overload reports a file system failure through ec instead of throwing out
        // of the destructor. A test that leaves early through an ASSERT never reaches Run, and its
        // files are still removed here.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    template <class T>
    std::string Write(const std::string& name, const std::vector<T>& v) {
        // The file holds the bare elements in the machine's own byte order, without a header, so
        // element type and extents have to travel in the manifest line. Returning the path lets a
        // caller put the Write call inside the expression that builds that line.
        const std::string path = m_dir + "/" + name;
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(T)));
        return path;
    }
    void Line(const std::string& line) { m_manifest << line << "\n"; }
    int Run() {
        // Closing flushes the manifest before the child process opens it. A Line call after this
        // point would write to a closed stream and be lost without an error, so Run comes last.
        m_manifest.close();
        const telvtest::CommandResult r = telvtest::RunProgram(
            {TELV_PYTHON, std::string(TELV_TEST_SOURCE_DIR) + "/scripts/visitor_oracle.py", m_dir + "/manifest.txt"});
        // The output is kept as well as the exit code, so that a failed expectation can print what
        // the script complained about.
        m_output = r.output;
        return r.exitCode;
    }
    const std::string& Output() const { return m_output; }

private:
    std::string m_dir;
    std::ofstream m_manifest;
    std::string m_output;
};

std::string Num(double v) {
    char b[64];
    // Seventeen significant digits bring a double back unchanged when the script parses it. A
    // float argument is widened exactly first, so 0.1f is written as 0.10000000149011612, the
    // value the visitor really got, and not as 0.1.
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

// ---- float histogram ------------------------------------------------------

TEST(FloatHistogram, ConstructorRefusals) {
    std::vector<std::uint64_t> h;
    // The refusals come from the constructor itself, with no image involved. The first message
    // contains the largest vector size, which depends on the standard library, so it is computed
    // here and not spelled out.
    telvtest::ExpectExceptionTable({
        {"negative count",
         [&] { visitors::CAnalyzerHistogram<float> v(h, 0.f, 1.f, -1); },
         {telvtest::ExKind::Generic,
          "vector size is insufficient (std::vector<T>::max_size() = " +
              std::to_string(std::vector<std::uint64_t>().max_size()) + " is lower than -1"}},
        {"empty range",
         [&] { visitors::CAnalyzerHistogram<float> v(h, 1.f, 1.f, 4); },
         {telvtest::ExKind::Generic, "Value range is invalid (min value = 1 larger or equal to max value 1"}},
        {"reversed range",
         [&] { visitors::CAnalyzerHistogram<float> v(h, 2.5f, -1.f, 4); },
         {telvtest::ExKind::Generic, "Value range is invalid (min value = 2.5 larger or equal to max value -1"}},
    });
    // NaN bounds pass the check.
    visitors::CAnalyzerHistogram<float> nan(h, c_nan, 1.f, 4);
    // An ordered comparison with NaN is false, so a test for "min larger or equal to max" does not
    // fire. Reading the bin count back shows that construction went through.
    EXPECT_EQ(nan.m_nBins, 4);
}

TEST(FloatHistogram, BinsEqualNumpy) {
    std::mt19937 rng(35);
    // The values reach 40 beyond either end of the range 0 to 100, so the first case meets numbers
    // below its first bin and above its last one.
    std::uniform_real_distribution<float> spread(-40.f, 140.f);
    std::vector<float> values(4000);
    for (float& v : values) v = spread(rng);
    // Boundaries and the awkward values.
    const float special[] = {0.f, 100.f, 99.99999f, -0.f, c_inf, -c_inf, c_nan, 1e-30f, 50.f, 12.5f};
    // The step of 7 puts the ten special values at indices 0, 7, and so on up to 63, scattered
    // among the ordinary ones.
    for (std::size_t i = 0; i < std::size(special); ++i) values[i * 7] = special[i];
    auto image = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(40, 25, 4), values);
    COracle oracle;
    const std::string in = oracle.Write("hist_in.raw", values);
    telvtest::StreamCapture quiet(std::cout);
    struct Case {
        float min, max;
        int bins;
    };
    int k = 0;
    for (const Case& c : {Case{0.f, 100.f, 256}, Case{-10.f, 10.f, 7}, Case{0.f, 100.f, 1}, Case{-1e6f, 1e6f, 100}}) {
        std::vector<std::uint64_t> hist(3, 99);  // emptied by the walk
        visitors::CAnalyzerHistogram<float> v(hist, c.min, c.max, c.bins);
        CPointOperations ops;
        // The walk goes over const float and leaves the pixels alone, so one image serves all four
        // cases.
        ASSERT_TRUE(Impl::VisitorHelper<0>::VisitImageData<const float>(static_cast<const IImage&>(*image), v,
                                                                          ops.Progress()));
        ASSERT_EQ(hist.size(), static_cast<std::size_t>(c.bins));
        // The counts must add up to all 4000 pixels even for the range -10 to 10. Values outside
        // the range, the infinities and NaN therefore have to land in some bin; which one is left
        // to the script to judge.
        std::uint64_t sum = 0;
        for (auto n : hist) sum += n;
        EXPECT_EQ(sum, values.size());
        oracle.Line("histogram\t" + Num(c.min) + "\t" + Num(c.max) + "\t" + std::to_string(c.bins) + "\t" + in + "\t" +
                    oracle.Write("hist_out" + std::to_string(k++) + ".raw", hist));
    }
    // No bins: nothing counted, nothing written outside the vector.
    std::vector<std::uint64_t> none;
    visitors::CAnalyzerHistogram<float> zero(none, 0.f, 1.f, 0);
    CPointOperations ops;
    Impl::VisitorHelper<0>::VisitImageData<const float>(*image, zero, ops.Progress());
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(oracle.Run(), 0) << oracle.Output();
}

// ---- logarithm ------------------------------------------------------------

TEST(LogVisitor, RefusalsAndCoefficients) {
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument. For complex pixels the constructor already throws; the other refusals in
    // this test come from preprocess.
    EXPECT_TELV_THROW((visitors::CLog<std::complex<float>, std::complex<float>>(0.f, 1.f)), Generic,
                      "Logarithm for complex numbers not implemented.");
    visitors::CLog<float, float> inf(0.f, 1.f);
    inf.m_fOutMax = c_inf;
    try {
        inf.preprocess();
        ADD_FAILURE() << "no refusal";
    } catch (const CException& e) {
        const std::string what = e.what();
        // Searching backwards from position 0 can match at the very start and nowhere else, which
        // makes this a prefix test. The output bounds that follow in the message are left
        // unchecked.
        EXPECT_EQ(what.rfind("Parameters for logarithmic function must be finite (InMin=0, InMax=1, OutMin=", 0), 0u)
            << what;
    }
    // Reversed bounds are refused, here 2 above 1. Equal bounds are another matter: the case with
    // 3 and 3 at the end of this test goes through.
    visitors::CLog<float, float> empty(2.f, 1.f);
    EXPECT_TELV_THROW(empty.preprocess(), Generic, "Input and output intervals for spreading data must not be empty.");
    visitors::CLog<float, float> outEmpty(0.f, 1.f);
    // The input interval 0 to 1 is in order, so the reversed output interval alone must cause the
    // refusal.
    outEmpty.m_fOutMin = 1;
    outEmpty.m_fOutMax = 0;
    EXPECT_TELV_THROW(outEmpty.preprocess(), Generic,
                      "Input and output intervals for spreading data must not be empty.");

    // Defaults: plain logarithm over (-FLT_MAX, FLT_MAX).
    visitors::CLog<float, float> plain(-1.f, 5.f);
    // Exact comparison works because the literal is the largest float written with enough digits
    // to hit the same double.
    EXPECT_EQ(plain.m_fOutMin, -3.4028234663852886e38);
    EXPECT_EQ(plain.m_fOutMax, 3.4028234663852886e38);
    plain.preprocess();
    EXPECT_EQ(plain.m_fScale, 1.0);
    // Spreading maps InMin to OutMin and InMax to OutMax.
    visitors::CLog<float, float> spread(2.f, 9.f);
    spread.m_bSpread = true;
    spread.m_fOutMin = 0;
    spread.m_fOutMax = 1;
    spread.preprocess();
    // With a shift of -1 the input 2 becomes 1, whose logarithm is 0, so InMin lands on OutMin.
    // The input 9 becomes 8, and the scale has to bring its logarithm to 1. Rounding in that scale
    // is why the two results below are compared with a tolerance.
    EXPECT_EQ(spread.m_fShift, -1.0);
    EXPECT_FLOAT_EQ(spread.Apply(2.0), 0.f);
    EXPECT_FLOAT_EQ(spread.Apply(9.0), 1.f);
    // A spread over an empty input interval is the plain logarithm.
    visitors::CLog<float, float> narrow(3.f, 3.f);
    narrow.m_bSpread = true;
    narrow.preprocess();
    // By the rule of the case above, 3 would be shifted to 1 at both ends, and no finite scale can
    // stretch a logarithm of 0 over an output interval. Shift 0 and scale 1 leave the logarithm as
    // it is.
    EXPECT_EQ(narrow.m_fShift, 0.0);
    EXPECT_EQ(narrow.m_fScale, 1.0);
}

TEST(LogVisitor, ValuesEqualNumpy) {
    std::mt19937 rng(36);
    std::uniform_real_distribution<float> spread(0.f, 1000.f);
    std::vector<float> values(3000);
    for (float& v : values) v = spread(rng);
    // Zero, negative zero and -1 have no finite logarithm, and 1 gives exactly 0. The largest
    // float and infinity test the upper end.
    const float special[] = {0.f, -0.f, -1.f, c_inf, c_nan, 1e-38f, c_fmax, 1.f};
    for (std::size_t i = 0; i < std::size(special); ++i) values[i * 11] = special[i];
    COracle oracle;
    const std::string in = oracle.Write("log_in.raw", values);
    telvtest::StreamCapture quiet(std::cout);
    struct Case {
        bool spread;
        float inMin, inMax;
        double outMin, outMax;
    };
    int k = 0;
    // The third case starts below zero, where an unshifted logarithm has no real value. The last
    // one stops at 10 although the data run up to 1000, so inputs beyond InMax occur, and its
    // output interval is about 6.8e38 wide, which overflows a float but fits a double.
    for (const Case& c : {Case{false, -c_fmax, c_fmax, -3.4028234663852886e38, 3.4028234663852886e38},
                          Case{true, 0.f, 1000.f, 0.0, 1.0}, Case{true, -1.f, 1000.f, -5.0, 5.0},
                          Case{true, 0.f, 10.f, -3.4028234663852886e38, 3.4028234663852886e38}}) {
        // The visitor writes its results into the image it reads, so every case needs a new image
        // made from the untouched values. The same values are in the input file, written once
        // before the loop.
        auto image = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(50, 30, 2), values);
        visitors::CLog<float, float> v(c.inMin, c.inMax);
        v.m_bSpread = c.spread;
        v.m_fOutMin = c.outMin;
        v.m_fOutMax = c.outMax;
        CPointOperations ops;
        ASSERT_TRUE(Impl::VisitorHelper<0>::VisitImageData<float>(static_cast<IImage&>(*image), v, ops.Progress()));
        oracle.Line(std::string("log\t") + (c.spread ? "1\t" : "0\t") + Num(c.inMin) + "\t" + Num(c.inMax) + "\t" +
                    Num(c.outMin) + "\t" + Num(c.outMax) + "\t" + in + "\t" +
                    oracle.Write("log_out" + std::to_string(k++) + ".raw", telvtest::Pixels<float>(*image)));
    }
    EXPECT_EQ(oracle.Run(), 0) << oracle.Output();
}

// ---- disc -----------------------------------------------------------------

TEST(DrawCircle, DiscsEqualNumpyInEverySlice) {
    COracle oracle;
    telvtest::StreamCapture quiet(std::cout);
    struct Case {
        CSize size;
        std::int64_t cx, cy;
        double radius;
        const IImage::CType* type;
    };
    int k = 0;
    // The last disc has its centre outside the image and still reaches into it. With radius 9.2
    // the squared limit is 84.64: pixel (4,4) lies 7 and 5 away from (-3,9), giving 74, and is
    // inside, while (5,4) gives 89 and is outside.
    for (const Case& c : {Case{CSize(9, 7), 4, 3, 2.5, &IMAGE_GREY_8}, Case{CSize(9, 7, 3), 2, 5, 3.0, &IMAGE_BINARY_FG},
                          Case{CSize(6, 6), 2, 2, 0.0, &IMAGE_BINARY_BG}, Case{CSize(12, 5, 2), -3, 9, 9.2, &IMAGE_GREY_8}}) {
        // The pixels start at 7, so one that the visitor failed to overwrite would stand out from
        // the marks 0 and 1.
        auto image = telvtest::MakeImage<unsigned char>(*c.type, c.size, {7});
        CDrawCircle disc;
        disc.m_nX = c.cx;
        disc.m_nY = c.cy;
        disc.m_nZ = 99;  // not used
        disc.m_fRadius = c.radius;
        telvtest::RecordingProgress rec;
        CPointOperations ops;
        ASSERT_TRUE(Impl::VisitorHelper<2>::VisitImageData<unsigned char>(static_cast<IImage&>(*image), disc, rec));
        // Calling front on an empty list is undefined behaviour, so this check has to be fatal and
        // come first.
        ASSERT_FALSE(rec.Calls().empty());
        EXPECT_EQ(rec.Calls().front().caption, "TELV::Impl::VisitorHelper<2>::VisitImageData processing...");
        // The line has a fixed number of fields, and a 2-D image is therefore passed as one slice
        // deep.
        oracle.Line("circle\t" + std::to_string(c.size.x) + "\t" + std::to_string(c.size.y) + "\t" +
                    std::to_string(c.size.Dim() > 2 ? c.size.z : 1) + "\t" + std::to_string(c.cx) + "\t" +
                    std::to_string(c.cy) + "\t" + Num(c.radius) + "\t" +
                    oracle.Write("circle" + std::to_string(k++) + ".raw", telvtest::Pixels<unsigned char>(*image)));
    }
    // Radius 0 marks the centre alone; a pixel at exactly the radius is inside.
    auto small = telvtest::MakeImage<unsigned char>(IMAGE_GREY_8, CSize(5, 5), {9});
    // The braces fill the fields in the order X, Y, Z, radius. The whole image is compared
    // afterwards, so the 24 pixels outside the disc must have gone from 9 to 0.
    CDrawCircle dot{2, 2, 0, 0.0};
    CPointOperations ops;
    Impl::VisitorHelper<2>::VisitImageData<unsigned char>(static_cast<IImage&>(*small), dot, ops.Progress());
    std::vector<unsigned char> centre(25, 0);
    // Row 2, column 2 of a five-pixel-wide image is index 2 * 5 + 2 = 12.
    centre[12] = 1;
    EXPECT_EQ(telvtest::Pixels<unsigned char>(*small), centre);
    CDrawCircle ring{2, 2, 0, 2.0};
    Impl::VisitorHelper<2>::VisitImageData<unsigned char>(static_cast<IImage&>(*small), ring, ops.Progress());
    // Pixel (4,2) is 2 columns from the centre, and its squared distance 4 equals the squared
    // radius. Pixel (4,3) has 4 + 1 = 5 and falls outside.
    EXPECT_EQ(telvtest::At<unsigned char>(*small, 4, 2), 1);
    EXPECT_EQ(telvtest::At<unsigned char>(*small, 4, 3), 0);
    EXPECT_EQ(oracle.Run(), 0) << oracle.Output();
}

// ---- histogram and pixel sort ---------------------------------------------

template <class T>
std::vector<T> SortValues(std::mt19937& rng, std::size_t n) {
    std::vector<T> v(n);
    for (T& e : v) {
        // At most 40 different values are drawn for hundreds of pixels, so equal values are
        // plentiful and the order among them gets tested.
        const unsigned k = rng() % 40;
        // Floats get NaN, negative zero and infinity for k of 0, 1 and 2, and otherwise steps of
        // 0.5 from -8.5 to 9.5. Since k of 20 gives positive zero, both zeros can meet in one
        // image. Integers are spread over the type without overflow: for 8 bits the step is 255 /
        // 39 = 6 and the largest value 234.
        if constexpr (std::is_floating_point_v<T>)
            e = k == 0 ? c_nan : k == 1 ? -0.f : k == 2 ? c_inf : static_cast<T>(static_cast<int>(k) - 20) * 0.5f;
        else
            e = static_cast<T>(k * (std::numeric_limits<T>::max() / 39));
    }
    return v;
}

// Holds what one sort call returns. Index i of xs, ys and zs together names the i-th pixel in
// sorted order. The pixels of level l occupy positions starts[l] up to but not including starts[l
// + 1], so starts has one entry more than there are levels. The coordinates are 16-bit, which
// bounds the extents a caller may use.
struct StSorted {
    std::int32_t levels = 0;
    std::uint32_t maxSeed = 0;
    std::vector<std::int16_t> xs, ys, zs;
    std::vector<std::uint64_t> starts;
};

// Sorts one image of pixel type T, with or without seeds, and adds one line to the manifest. The
// counter k is shared between calls and advanced at the end, so files of earlier cases survive
// until the script reads them.
template <class T>
void SortCase(COracle& oracle, std::mt19937& rng, const CSize& size, const IImage::CType* seedType, int& k) {
    const std::size_t n = static_cast<std::size_t>(size.x * size.y * (size.Dim() > 2 ? size.z : 1));
    const auto values = SortValues<T>(rng, n);
    auto grey = telvtest::MakeImage<T>(telvtest::PixelTypeOf<T>(), size, values);
    StSorted s;
    s.maxSeed = 12345;
    std::string seedPart;
    // The dimension is a template argument and has to be picked by a branch at run time. A missing
    // seed image selects a separate overload; no null is passed on.
    auto run = [&](const IImage* seeds) {
        if (size.Dim() > 2)
            s.levels = seeds ? CPointOperations::GetHistogramAndPixelSort<T, 3>(s.maxSeed, s.xs, s.ys, s.zs, s.starts,
                                                                                *grey, *seeds)
                             : CPointOperations::GetHistogramAndPixelSort<T, 3>(s.maxSeed, s.xs, s.ys, s.zs, s.starts,
                                                                                *grey);
        else
            s.levels = seeds ? CPointOperations::GetHistogramAndPixelSort<T, 2>(s.maxSeed, s.xs, s.ys, s.zs, s.starts,
                                                                                *grey, *seeds)
                             : CPointOperations::GetHistogramAndPixelSort<T, 2>(s.maxSeed, s.xs, s.ys, s.zs, s.starts,
                                                                                *grey);
    };
    if (seedType == nullptr) {
        run(nullptr);
        EXPECT_EQ(s.maxSeed, 12345u);  // untouched without seeds
    } else {
        const std::string name = seedType == &IMAGE_GREY_32 ? "uint32" : seedType == &IMAGE_GREY_16 ? "uint16" : "uint8";
        std::vector<std::uint8_t> bytes;
        auto seeds = std::make_unique<CImage>(*seedType, size, CSize(0, 0, 0));
        std::vector<std::uint32_t> raw(n);
        for (std::size_t i = 0; i < n; ++i) {
            // About a third of the pixels get a label; 0 means unlabelled. Labels stay at or below
            // 250 so that the same numbers fit all seed types, and a binary foreground image gets
            // no label but 1.
            const std::uint32_t s8 = rng() % 3 == 0 ? 1 + rng() % (seedType == &IMAGE_BINARY_FG ? 1 : 250) : 0;
            raw[i] = s8;
        }
        std::string path;
        // The labels are written in the width of the seed image's own pixels, because the script
        // reads the file by the type name in the manifest.
        if (name == "uint32") {
            auto img = telvtest::MakeImage<std::uint32_t>(*seedType, size, raw);
            seeds = std::move(img);
            path = oracle.Write("seeds" + std::to_string(k) + ".raw", raw);
        } else if (name == "uint16") {
            std::vector<std::uint16_t> v(raw.begin(), raw.end());
            seeds = telvtest::MakeImage<std::uint16_t>(*seedType, size, v);
            path = oracle.Write("seeds" + std::to_string(k) + ".raw", v);
        } else {
            std::vector<std::uint8_t> v(raw.begin(), raw.end());
            seeds = telvtest::MakeImage<std::uint8_t>(*seedType, size, v);
            path = oracle.Write("seeds" + std::to_string(k) + ".raw", v);
        }
        run(seeds.get());
        // These three fields trail the line just for seeded cases; without seeds the string stays
        // empty and the line is shorter.
        seedPart = "\t" + path + "\t" + name + "\t" + std::to_string(s.maxSeed);
    }
    // A fatal check leaves this function but not the calling test. The case would then add no
    // line, and the line count at the end of the test would fail too.
    ASSERT_EQ(s.xs.size(), s.ys.size());
    ASSERT_EQ(s.xs.size(), s.zs.size());
    std::vector<std::int64_t> order;
    for (std::size_t i = 0; i < s.xs.size(); ++i) {
        if (size.Dim() <= 2) {
            EXPECT_EQ(s.zs[i], 0);
        }
        // The three coordinates are folded into one scan index, the form an argsort yields. In the
        // 17 by 9 by 5 volume, pixel (2,1,1) becomes (1 * 9 + 1) * 17 + 2 = 172. Widening first
        // keeps the product out of narrower arithmetic.
        order.push_back((static_cast<std::int64_t>(s.zs[i]) * size.y + s.ys[i]) * size.x + s.xs[i]);
    }
    const std::string in = oracle.Write("sort_in" + std::to_string(k) + ".raw", values);
    oracle.Line(std::string("sort\t") + DType<T>() + "\t" + std::to_string(size.x) + "\t" + std::to_string(size.y) + "\t" +
                std::to_string(size.Dim() > 2 ? size.z : 1) + "\t" + in + "\t" +
                oracle.Write("sort_order" + std::to_string(k) + ".raw", order) + "\t" +
                oracle.Write("sort_starts" + std::to_string(k) + ".raw", s.starts) + "\t" + std::to_string(s.levels) +
                seedPart);
    ++k;
}

TEST(HistogramAndPixelSort, EqualsNumpyStableArgsort) {
    COracle oracle;
    std::mt19937 rng(37);
    telvtest::StreamCapture quiet(std::cout);
    int k = 0;
    // The extents differ along each axis, so swapped axes would show up in the order.
    for (const CSize& size : {CSize(17, 9, 5), CSize(23, 11)}) {
        // The cast gives the null entry the same type as the addresses beside it; a bare nullptr
        // would stop the list's type from being deduced.
        for (const IImage::CType* seeds : {static_cast<const IImage::CType*>(nullptr), &IMAGE_GREY_32, &IMAGE_GREY_16,
                                           &IMAGE_GREY_8, &IMAGE_BINARY_FG}) {
            SortCase<unsigned char>(oracle, rng, size, seeds, k);
            SortCase<unsigned short>(oracle, rng, size, seeds, k);
            SortCase<unsigned int>(oracle, rng, size, seeds, k);
            SortCase<float>(oracle, rng, size, seeds, k);
        }
    }
    EXPECT_EQ(oracle.Run(), 0) << oracle.Output();
    // Two sizes, five seed settings and four pixel types make 40 cases. The exit code alone would
    // not reveal a case that never reached the manifest.
    EXPECT_NE(oracle.Output().find("checked 40 lines"), std::string::npos) << oracle.Output();
}

TEST(HistogramAndPixelSort, WorkedCases) {
    telvtest::StreamCapture quiet(std::cout);
    std::uint32_t maxSeed = 0;
    std::vector<std::int16_t> xs, ys, zs;
    std::vector<std::uint64_t> starts;
    // Values 3 and 7 only.
    auto two = telvtest::MakeImage<unsigned char>(IMAGE_GREY_8, CSize(4, 2, 2), {3, 7, 7, 3, 3});
    // An 8-bit image reports 256 levels even though two values occur, and the level is the value
    // itself. The extra entry of starts closes the last level.
    EXPECT_EQ((CPointOperations::GetHistogramAndPixelSort<unsigned char, 3>(maxSeed, xs, ys, zs, starts, *two)), 256);
    ASSERT_EQ(starts.size(), 257u);
    const std::uint64_t threes = 10;  // 16 pixels of the pattern 3,7,7,3,3
    // starts[i] is the number of pixels below value i. The ten threes first count at index 4, so
    // they fill positions 0 to 9, and the six sevens fill 10 to 15.
    for (int i = 0; i <= 3; ++i) EXPECT_EQ(starts[i], 0u);
    for (int i = 4; i <= 7; ++i) EXPECT_EQ(starts[i], threes);
    EXPECT_EQ(starts[256], 16u);
    // Two pixels of one level keep their scan order.
    auto order = telvtest::MakeImage<unsigned char>(IMAGE_GREY_8, CSize(3, 2), {9, 9, 5, 5, 9, 9});
    CPointOperations::GetHistogramAndPixelSort<unsigned char, 2>(maxSeed, xs, ys, zs, starts, *order);
    // The rows are 9, 9, 5 and 5, 9, 9. The two fives sit at (2,0) and (0,1), and the one in the
    // earlier row comes first although its column is larger.
    EXPECT_EQ(xs[0], 2);
    EXPECT_EQ(ys[0], 0);
    EXPECT_EQ(xs[1], 0);
    EXPECT_EQ(ys[1], 1);
    // Float and 32-bit values: levels are the distinct values.
    auto f = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(3, 1), {0.5f, -1.25f, 0.5f});
    EXPECT_EQ((CPointOperations::GetHistogramAndPixelSort<float, 2>(maxSeed, xs, ys, zs, starts, *f)), 2);
    // Level 0 is -1.25 with one pixel, level 1 is 0.5 with two, hence the borders 0, 1 and 3. The
    // two equal pixels stay in column order, 0 before 2.
    EXPECT_EQ(starts, (std::vector<std::uint64_t>{0, 1, 3}));
    EXPECT_EQ(xs, (std::vector<std::int16_t>{1, 0, 2}));
    auto u = telvtest::MakeImage<unsigned int>(IMAGE_GREY_32, CSize(3, 1), {70000, 3, 70000});
    EXPECT_EQ((CPointOperations::GetHistogramAndPixelSort<unsigned int, 2>(maxSeed, xs, ys, zs, starts, *u)), 2);
    EXPECT_EQ(xs, (std::vector<std::int16_t>{1, 0, 2}));
    // Every pixel labelled: nothing sorted, the largest label reported.
    auto seeds = telvtest::MakeImage<unsigned short>(IMAGE_GREY_16, CSize(4, 2, 2), {4, 900, 2});
    EXPECT_EQ((CPointOperations::GetHistogramAndPixelSort<unsigned char, 3>(maxSeed, xs, ys, zs, starts, *two,
                                                                           *seeds)),
              256);
    // The vectors still held three entries from the call before, so this also shows that old
    // content is cleared.
    EXPECT_TRUE(xs.empty() && ys.empty() && zs.empty());
    EXPECT_EQ(starts, std::vector<std::uint64_t>(257, 0));
    EXPECT_EQ(maxSeed, 900u);
    auto fvol = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(4, 2, 2), {1.f, 2.f});
    // Float levels come from the pixels that are sorted. With none left there are 0 levels, and
    // starts shrinks to its closing entry.
    EXPECT_EQ((CPointOperations::GetHistogramAndPixelSort<float, 3>(maxSeed, xs, ys, zs, starts, *fvol, *seeds)), 0);
    EXPECT_EQ(starts, std::vector<std::uint64_t>(1, 0));
    // A seed image of another type: refused before anything is written.
    auto badSeeds = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(4, 2, 2), {0.f});
    // These marker values differ from what a started sort would leave behind, so finding them
    // intact after the throw shows that the type check precedes the first write to them.
    xs.assign(3, 5);
    maxSeed = 77;
    try {
        CPointOperations::GetHistogramAndPixelSort<unsigned char, 3>(maxSeed, xs, ys, zs, starts, *two, *badSeeds);
        ADD_FAILURE() << "no refusal";
    } catch (const CException& e) {
        EXPECT_EQ(std::string(e.what()), std::string("Image type ") + IMAGE_GREY_F.ToString() + " not supported.");
        // The formatted text names the refusing function, which the plain message does not.
        EXPECT_NE(std::string(e.formattedWhat()).find("GetHistogramAndPixelSort"), std::string::npos);
    }
    EXPECT_EQ(xs, std::vector<std::int16_t>(3, 5));
    EXPECT_EQ(maxSeed, 77u);
}

}  // namespace
