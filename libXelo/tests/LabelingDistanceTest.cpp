// Connected-component labeling, the discrete distance transform with the
// ultimate sets, and the quasi-flat zones: the checks with their messages,
// the small cases with known answers, and cross-checks against
// scipy.ndimage.label, scipy.ndimage.distance_transform_cdt, skimage
// local_maxima and a brute-force python flood for every neighbourhood.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "korlib2core/Simd/VectorUnits.h"
#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/PixelImages.h"
#include "telvtest/TestUtil.h"
#include "CrossCheckSupport.h"
#include "VolumeTestUtil.h"
#include "Xelo/Algorithm/Geodesic/DiscreteDistanceTransformation.h"
#include "Xelo/Algorithm/Labeling/LabelQuasiFlatZones.h"
#include "Xelo/Algorithm/Labeling/LabelingReconstruct.h"

namespace labelingdistancetest {

namespace {

using namespace TELV;
using namespace Xelo;
using telvtest::MakeImage;
using telvtest::Pixels;
using xelotest::Message;
using xelotest::Offsets;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using V8 = std::vector<u8>;
using V16 = std::vector<u16>;
using V32 = std::vector<u32>;

template <class F>
std::string Failure(F&& f) {
    try {
        f();
    } catch (const Xelo::CException& e) {
        return Message(e);
    } catch (const TELV::CException& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

template <class N>
CSize SizeFor(std::int64_t x, std::int64_t y, std::int64_t z) {
    return NeighborhoodDimension<N>() == 3 ? CSize(x, y, z) : CSize(x, y);
}

// Raw files plus a manifest for crosscheck_labeling.py.
class COracle {
public:
    template <class T>
    std::string Write(const std::vector<T>& values) {
        const std::string path = m_dir.File("f" + std::to_string(m_next++));
        xelotest::WriteRaw(path, values);
        return path;
    }
    template <class N>
    void Case(const std::string& op, const char* dtype, const CSize& s, const std::string& arg, const std::string& in,
              const std::string& out) {
        m_lines += op + "\t" + dtype + "\t" + std::to_string(s.x) + "\t" + std::to_string(s.y) + "\t" +
                   std::to_string(s.Dim() == 3 ? s.z : 0) + "\t" + Offsets<N>() + "\t" + arg + "\t" + in + "\t" + out +
                   "\n";
    }
    void Check() {
        telvtest::WriteFile(m_dir.File("manifest.txt"), m_lines);
        const auto r = telvtest::RunProgram({telvtest::Python(),
                                             std::string(TELV_TEST_SOURCE_DIR) + "/crosscheck_labeling.py",
                                             m_dir.File("manifest.txt")});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("\n0 mismatches"), std::string::npos) << r.output;
    }

private:
    telvtest::TempDir m_dir;
    std::string m_lines;
    int m_next = 0;
};

// Random binary bytes: mostly 0 and 1, a few 255 (in neither phase).
V8 RandomBinary(std::mt19937& rng, std::size_t n, int percentOne, bool with255) {
    std::uniform_int_distribution<int> d(0, 99);
    V8 v(n);
    for (auto& b : v) {
        const int r = d(rng);
        b = with255 && r < 3 ? 255 : (r < percentOne ? 1 : 0);
    }
    return v;
}

// A binary image with padded strides (wider rows and planes than packed).
std::unique_ptr<CImage> PaddedBinary(const CSize& s, const V8& values) {
    const CSize stride = s.Dim() == 3 ? CSize(1, s.x + 5, (s.x + 5) * (s.y + 2)) : CSize(1, s.x + 5);
    auto im = std::make_unique<CImage>(IMAGE_BINARY_FG, s, stride);
    xelotest::Fill(*im, values);
    return im;
}

// Labels both phases of v (extents s) and hands each result to the scipy
// oracle; the count returned must be the largest label.
template <class N>
void LabelBothPhases(COracle& oracle, const CSize& s, const V8& v, const std::string& what) {
    const std::string in = oracle.Write(v);
    for (bool fg : {true, false}) {
        auto input = PaddedBinary(s, v);
        CImage out(IMAGE_GREY_32, s);
        CLabelingReconstruct<N> labeling;
        const u32 n = labeling.DoLabeling(out, *input, fg);
        const V32 labels = xelotest::Read<u32>(out);
        EXPECT_EQ(n, labels.empty() ? 0u : *std::max_element(labels.begin(), labels.end())) << what << " " << fg;
        oracle.Case<N>("label", "u8", s, fg ? "1" : "0", in, oracle.Write(labels));
    }
}

template <class N>
void LabelCases(COracle& oracle, std::mt19937& rng) {
    const CSize s = SizeFor<N>(15, 12, 9);
    const std::size_t count = NeighborhoodDimension<N>() == 3 ? 15 * 12 * 9 : 15 * 12;
    for (int percent : {35, 55}) {
        LabelBothPhases<N>(oracle, s, RandomBinary(rng, count, percent, true), "random");
    }
    // Rows of several 64-pixel words, one ending on a word border; and rows
    // that are one long run each, joined only by the few pixels of the rows
    // between them, anywhere along the run.
    for (const std::int64_t x : {128, 133}) {
        const CSize w = SizeFor<N>(x, 5, 4);
        const std::size_t n = NeighborhoodDimension<N>() == 3 ? x * 5 * 4 : x * 5;
        for (bool striped : {false, true}) {
            V8 v = RandomBinary(rng, n, striped ? 4 : 55, false);
            if (striped)
                for (std::size_t i = 0; i < n; ++i)
                    if ((i / static_cast<std::size_t>(x) + i / static_cast<std::size_t>(x * 5)) % 2 == 0) v[i] = 1;
            LabelBothPhases<N>(oracle, w, v, striped ? "striped" : "wide");
        }
    }
}

template <class N>
void DistanceCases(COracle& oracle, std::mt19937& rng) {
    const CSize s = SizeFor<N>(17, 13, 10);
    const std::size_t count = NeighborhoodDimension<N>() == 3 ? 17 * 13 * 10 : 17 * 13;
    for (int percent : {92, 60}) {
        const V8 v = RandomBinary(rng, count, percent, percent == 60);
        const std::string in = oracle.Write(v);
        for (bool fg : {true, false}) {
            auto input = PaddedBinary(s, v);
            CImage out(IMAGE_GREY_16, s);
            const u16 max = CDiscreteDistanceTransformation<N>::DoTransform(out, *input, fg);
            const V16 d = xelotest::Read<u16>(out);
            u16 top = 0;
            for (u16 x : d) top = std::max(top, x);
            EXPECT_EQ(max, top);
            oracle.Case<N>("cdt", "u8", s, fg ? "1" : "0", in, oracle.Write(d));
        }
        auto input = MakeImage<u8>(IMAGE_BINARY_FG, s, v);
        CImage ues(IMAGE_BINARY_FG, s);
        CDiscreteDistanceTransformation<N>::UltimateErodedSet(ues, *input);
        oracle.Case<N>("ues", "u8", s, "1", in, oracle.Write(Pixels<u8>(ues)));
    }
}

template <class N>
void ZoneCases(COracle& oracle, std::mt19937& rng) {
    const CSize s = SizeFor<N>(11, 9, 7);
    const std::size_t count = NeighborhoodDimension<N>() == 3 ? 11 * 9 * 7 : 11 * 9;
    std::uniform_int_distribution<int> level(0, 6);
    V8 v8(count);
    V16 v16(count);
    for (std::size_t i = 0; i < count; ++i) {
        v8[i] = static_cast<u8>(level(rng) * 3);
        v16[i] = static_cast<u16>(1000 + level(rng) * 700);
    }
    const std::string in8 = oracle.Write(v8), in16 = oracle.Write(v16);
    for (double m : {0.0, 3.0, 6.5}) {
        auto im = MakeImage<u8>(IMAGE_GREY_8, s, v8);
        CImage out(IMAGE_GREY_32, s);
        CLabelQuasiFlatZones<N> zones;
        zones.DoLabeling(out, *im, m);
        oracle.Case<N>("qfz", "u8", s, std::to_string(m), in8, oracle.Write(Pixels<u32>(out)));
    }
    auto im16 = MakeImage<u16>(IMAGE_GREY_16, s, v16);
    CImage out16(IMAGE_GREY_32, s);
    CLabelQuasiFlatZones<N> zones;
    zones.DoLabeling(out16, *im16, 1400.0);
    oracle.Case<N>("qfz", "u16", s, "1400", in16, oracle.Write(Pixels<u32>(out16)));
}

template <class F>
void ForEachNeighborhood(F&& f) {
    f.template operator()<CNeighborhood3dDiffN6>();
    f.template operator()<CNeighborhood3dDiffN14_1>();
    f.template operator()<CNeighborhood3dDiffN14_2>();
    f.template operator()<CNeighborhood3dDiffN26>();
    f.template operator()<CNeighborhood2dDiffN4>();
    f.template operator()<CNeighborhood2dDiffN6_1>();
    f.template operator()<CNeighborhood2dDiffN6_2>();
    f.template operator()<CNeighborhood2dDiffN8>();
}

TEST(Labeling, EqualsScipyLabelForEveryNeighborhoodAndPhase) {
    TELV_REQUIRE_PYTHON("numpy, scipy, skimage");
    COracle oracle;
    std::mt19937 rng(23104);
    ForEachNeighborhood([&]<class N>() { LabelCases<N>(oracle, rng); });
    oracle.Check();
}

TEST(DiscreteDistance, EqualsScipyCdtAndUltimateSetsEqualLocalMaxima) {
    TELV_REQUIRE_PYTHON("numpy, scipy, skimage");
    COracle oracle;
    std::mt19937 rng(23102);
    ForEachNeighborhood([&]<class N>() { DistanceCases<N>(oracle, rng); });
    oracle.Check();
}

TEST(QuasiFlatZones, EqualBruteForceFloodInPython) {
    TELV_REQUIRE_PYTHON("numpy, scipy, skimage");
    COracle oracle;
    std::mt19937 rng(23106);
    ForEachNeighborhood([&]<class N>() { ZoneCases<N>(oracle, rng); });
    oracle.Check();
}

TEST(Labeling, SmallCasesWithKnownAnswers) {
    CLabelingReconstruct<CNeighborhood2dDiffN4> n4;
    CLabelingReconstruct<CNeighborhood2dDiffN8> n8;
    // U shape whose arms meet only in the second row.
    auto u = MakeImage<u8>(IMAGE_BINARY_FG, CSize(3, 2), {1, 0, 1, 1, 1, 1});
    CImage out(IMAGE_GREY_32, CSize(3, 2));
    EXPECT_EQ(n4.DoLabeling(out, *u, true), 1u);
    EXPECT_EQ(Pixels<u32>(out), (V32{1, 0, 1, 1, 1, 1}));
    // Checkerboard: one component with N8, one per pixel with N4.
    auto c = MakeImage<u8>(IMAGE_BINARY_FG, CSize(4, 3), {1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0});
    CImage outc(IMAGE_GREY_32, CSize(4, 3));
    EXPECT_EQ(n8.DoLabeling(outc, *c, true), 1u);
    EXPECT_EQ(n4.DoLabeling(outc, *c, true), 6u);
    EXPECT_EQ(Pixels<u32>(outc), (V32{1, 0, 2, 0, 0, 3, 0, 4, 5, 0, 6, 0}));
    // Background phase, 255 in neither; the component holding the first pixel is 1 whatever its size.
    auto b = MakeImage<u8>(IMAGE_BINARY_FG, CSize(5, 1), {0, 1, 0, 0, 255});
    CImage outb(IMAGE_GREY_32, CSize(5, 1));
    EXPECT_EQ(n4.DoLabeling(outb, *b, false), 2u);
    EXPECT_EQ(Pixels<u32>(outb), (V32{1, 0, 2, 2, 0}));
    EXPECT_EQ(n4.DoLabeling(outb, *b, true), 1u);
    EXPECT_EQ(Pixels<u32>(outb), (V32{0, 1, 0, 0, 0}));
    // Empty phase and a full image.
    auto full = MakeImage<u8>(IMAGE_BINARY_FG, CSize(3, 2, 2), V8(12, 1));
    CImage outf(IMAGE_GREY_32, CSize(3, 2, 2));
    CLabelingReconstruct<CNeighborhood3dDiffN6> n6;
    EXPECT_EQ(n6.DoLabeling(outf, *full, false), 0u);
    EXPECT_EQ(Pixels<u32>(outf), V32(12, 0));
    EXPECT_EQ(n6.DoLabeling(outf, *full, true), 1u);
    EXPECT_EQ(Pixels<u32>(outf), V32(12, 1));
}

TEST(Labeling, ChecksComeBeforeAnyWrite) {
    CLabelingReconstruct<CNeighborhood3dDiffN6> n6;
    CImage out3(IMAGE_GREY_32, CSize(2, 2, 2));
    xelotest::Fill(out3, V32(8, 7));
    auto grey = MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2, 2), V8(8, 1));
    auto bin2 = MakeImage<u8>(IMAGE_BINARY_FG, CSize(2, 2), V8(4, 1));
    auto bin3 = MakeImage<u8>(IMAGE_BINARY_FG, CSize(2, 2, 2), V8(8, 1));
    auto bin3b = MakeImage<u8>(IMAGE_BINARY_FG, CSize(2, 2, 3), V8(12, 1));
    CImage out16(IMAGE_GREY_16, CSize(2, 2, 2));
    CImage out2(IMAGE_GREY_32, CSize(2, 2));
    EXPECT_EQ(Failure([&] { n6.DoLabeling(out3, *bin2, true); }),
              "input image dimension and neighborhood dimension do not match (2 vs 3).");
    EXPECT_EQ(Failure([&] { n6.DoLabeling(out2, *bin3, true); }),
              "output image dimension and neighborhood dimension do not match (2 vs 3).");
    EXPECT_EQ(Failure([&] { n6.DoLabeling(out3, *bin3b, true); }), "image sizes are not equal");
    EXPECT_EQ(Failure([&] { n6.DoLabeling(out3, *grey, true); }),
              "input image type must be MONO type, but is IMAGE_GREY_8.");
    EXPECT_EQ(Failure([&] { n6.DoLabeling(out16, *bin3, true); }),
              "output image type must be 32bit integer GREY type, but is IMAGE_GREY_16.");
    EXPECT_EQ(xelotest::Read<u32>(out3), V32(8, 7));
    try {
        CLabelingReconstruct<CNeighborhood2dDiffN8> n8;
        n8.DoLabeling(out3, *bin3, true);
        FAIL();
    } catch (const Xelo::CException& e) {
        EXPECT_NE(std::string(e.what()).find(
                      "Xelo::CLabelingReconstruct<struct Xelo::CNeighborhood2dDiffN8>::DoLabeling"),
                  std::string::npos);
    }
}

TEST(DiscreteDistance, SmallCasesAndChecks) {
    // Background only at the left end: distances count along the row; the border is no boundary.
    auto row = MakeImage<u8>(IMAGE_BINARY_FG, CSize(5, 1, 1), {0, 1, 1, 1, 1});
    CImage out(IMAGE_GREY_16, CSize(5, 1, 1));
    EXPECT_EQ(CDiscreteDistanceTransformation<CNeighborhood3dDiffN6>::DoTransform(out, *row, true), 4);
    EXPECT_EQ(Pixels<u16>(out), (V16{0, 1, 2, 3, 4}));
    // 255 is in neither phase and bounds both.
    auto mixed = MakeImage<u8>(IMAGE_BINARY_FG, CSize(5, 1, 1), {1, 1, 255, 0, 0});
    EXPECT_EQ(CDiscreteDistanceTransformation<CNeighborhood3dDiffN6>::DoTransform(out, *mixed, true), 2);
    EXPECT_EQ(Pixels<u16>(out), (V16{2, 1, 0, 0, 0}));
    EXPECT_EQ(CDiscreteDistanceTransformation<CNeighborhood3dDiffN6>::DoTransform(out, *mixed, false), 2);
    EXPECT_EQ(Pixels<u16>(out), (V16{0, 0, 0, 1, 2}));
    // A full set keeps 65533 everywhere; its ultimate eroded set is the whole image; an empty set gives 0.
    auto full = MakeImage<u8>(IMAGE_BINARY_FG, CSize(3, 3), V8(9, 1));
    CImage out2(IMAGE_GREY_16, CSize(3, 3));
    EXPECT_EQ(CDiscreteDistanceTransformation<CNeighborhood2dDiffN8>::DoTransform(out2, *full, true), 65533);
    EXPECT_EQ(Pixels<u16>(out2), V16(9, 65533));
    EXPECT_EQ(CDiscreteDistanceTransformation<CNeighborhood2dDiffN8>::DoTransform(out2, *full, false), 0);
    EXPECT_EQ(Pixels<u16>(out2), V16(9, 0));
    CImage ues(IMAGE_BINARY_FG, CSize(3, 3));
    CDiscreteDistanceTransformation<CNeighborhood2dDiffN8>::UltimateErodedSet(ues, *full);
    EXPECT_EQ(Pixels<u8>(ues), V8(9, 1));
    CDiscreteDistanceTransformation<CNeighborhood2dDiffN8>::UltimateDilatedSet(ues, *full);
    EXPECT_EQ(Pixels<u8>(ues), V8(9, 0));
    // One background voxel in a block: city-block with N6, chessboard with N26.
    V8 block(27, 1);
    block[0] = 0;
    auto b = MakeImage<u8>(IMAGE_BINARY_FG, CSize(3, 3, 3), block);
    CImage out3(IMAGE_GREY_16, CSize(3, 3, 3));
    EXPECT_EQ(CDiscreteDistanceTransformation<CNeighborhood3dDiffN6>::DoTransform(out3, *b, true), 6);
    EXPECT_EQ(Pixels<u16>(out3)[26], 6);
    EXPECT_EQ(CDiscreteDistanceTransformation<CNeighborhood3dDiffN26>::DoTransform(out3, *b, true), 2);
    EXPECT_EQ(Pixels<u16>(out3)[13], 1);

    CImage out8(IMAGE_GREY_8, CSize(5, 1, 1));
    auto grey = MakeImage<u8>(IMAGE_GREY_8, CSize(5, 1, 1), V8(5, 1));
    auto two = MakeImage<u8>(IMAGE_BINARY_FG, CSize(5, 1), V8(5, 1));
    CImage out2d(IMAGE_GREY_16, CSize(5, 1));
    CImage outOther(IMAGE_GREY_16, CSize(4, 1, 1));
    using D6 = CDiscreteDistanceTransformation<CNeighborhood3dDiffN6>;
    EXPECT_EQ(Failure([&] { D6::DoTransform(out8, *row, true); }), "output image type does not match");
    EXPECT_EQ(Failure([&] { D6::DoTransform(out, *grey, true); }), "input image type does not match");
    EXPECT_EQ(Failure([&] { D6::DoTransform(outOther, *row, true); }), "image sizes are not equal");
    EXPECT_EQ(Failure([&] { D6::DoTransform(out2d, *two, true); }),
              "image dimension does not match neighborhood dimension (2 vs 3.");
}

TEST(QuasiFlatZones, SmallCasesWithKnownAnswers) {
    CLabelQuasiFlatZones<CNeighborhood3dDiffN6> n6;
    auto ramp = MakeImage<u8>(IMAGE_GREY_8, CSize(5, 1, 1), {0, 1, 2, 3, 4});
    CImage out(IMAGE_GREY_32, CSize(5, 1, 1));
    EXPECT_EQ(n6.DoLabeling(out, *ramp, 1.0), 3u);
    EXPECT_EQ(Pixels<u32>(out), (V32{1, 1, 2, 2, 3}));
    EXPECT_EQ(n6.DoLabeling(out, *ramp, 4.0), 1u);
    EXPECT_EQ(n6.DoLabeling(out, *ramp, 0.0), 5u);
    auto pair = MakeImage<u8>(IMAGE_GREY_8, CSize(2, 1, 1), {10, 12});
    CImage out2(IMAGE_GREY_32, CSize(2, 1, 1));
    EXPECT_EQ(n6.DoLabeling(out2, *pair, 2.0), 1u);
    EXPECT_EQ(n6.DoLabeling(out2, *pair, 1.999), 2u);
    // Float: below epsilon joins, exactly epsilon does not; NaN and two infinities stay apart.
    const float inf = std::numeric_limits<float>::infinity();
    auto f = MakeImage<float>(IMAGE_GREY_F, CSize(6, 1, 1),
                              {0.5f, std::nextafter(0.5f, 1.f), 1.0f, std::nextafter(1.0f, 2.f), inf, inf});
    CImage outf(IMAGE_GREY_32, CSize(6, 1, 1));
    EXPECT_EQ(n6.DoLabeling(outf, *f, 0.0), 5u);
    EXPECT_EQ(Pixels<u32>(outf), (V32{1, 1, 2, 3, 4, 5}));
    auto nan = MakeImage<float>(IMAGE_GREY_F, CSize(3, 1, 1), {1.f, std::numeric_limits<float>::quiet_NaN(), 1.f});
    CImage outn(IMAGE_GREY_32, CSize(3, 1, 1));
    EXPECT_EQ(n6.DoLabeling(outn, *nan, 5.0), 3u);
    // Binary and bool images take a variation below 1.
    auto bin = MakeImage<u8>(IMAGE_BINARY_FG, CSize(4, 1, 1), {0, 0, 1, 1});
    CImage outb(IMAGE_GREY_32, CSize(4, 1, 1));
    EXPECT_EQ(n6.DoLabeling(outb, *bin, 0.5), 2u);
    EXPECT_EQ(Pixels<u32>(outb), (V32{1, 1, 2, 2}));
    // A single pixel is one zone.
    auto one = MakeImage<u16>(IMAGE_GREY_16, CSize(1, 1, 1), {9});
    CImage out1(IMAGE_GREY_32, CSize(1, 1, 1));
    EXPECT_EQ(n6.DoLabeling(out1, *one, 0.0), 1u);
}

// Queue entries hold full coordinates: an extent beyond the 16-bit range is
// labelled correctly instead of wrapping.
TEST(QuasiFlatZones, ExtentsBeyondSixteenBitsAreLabelled) {
    const std::int64_t X = 33000;
    V8 v(static_cast<std::size_t>(X * 2), 5);
    v[X - 1] = 9;  // one odd pixel at the far end of the first row
    auto im = MakeImage<u8>(IMAGE_GREY_8, CSize(X, 2), v);
    CImage out(IMAGE_GREY_32, CSize(X, 2));
    CLabelQuasiFlatZones<CNeighborhood2dDiffN4> n4;
    EXPECT_EQ(n4.DoLabeling(out, *im, 0.0), 2u);
    const V32 labels = Pixels<u32>(out);
    EXPECT_EQ(labels[X - 1], 2u);
    EXPECT_EQ(labels[2 * X - 1], 1u);
    EXPECT_EQ(labels[X - 2], 1u);
}

TEST(QuasiFlatZones, ChecksAndTheirTexts) {
    CLabelQuasiFlatZones<CNeighborhood3dDiffN6> n6;
    auto g8 = MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2, 2), V8(8, 1));
    auto two = MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), V8(4, 1));
    auto bin = MakeImage<u8>(IMAGE_BINARY_FG, CSize(2, 2, 2), V8(8, 1));
    auto g32 = MakeImage<u32>(IMAGE_GREY_32, CSize(2, 2, 2), V32(8, 1));
    CImage out(IMAGE_GREY_32, CSize(2, 2, 2));
    xelotest::Fill(out, V32(8, 7));
    CImage out2(IMAGE_GREY_32, CSize(2, 2));
    CImage out16(IMAGE_GREY_16, CSize(2, 2, 2));
    CImage outBig(IMAGE_GREY_32, CSize(2, 2, 3));
    CImage rgb(IMAGE_RGB_8, CSize(2, 2, 2));
    EXPECT_EQ(Failure([&] { n6.DoLabeling(out, *two, 0); }),
              "input image dimension and neighborhood dimension do not match (2 vs 3).");
    EXPECT_EQ(Failure([&] { n6.DoLabeling(out2, *g8, 0); }),
              "output image dimension and neighborhood dimension do not match (2 vs 3).");
    EXPECT_EQ(Failure([&] { n6.DoLabeling(outBig, *g8, 0); }), "image sizes are not equal: (2,2,3) vs (2,2,2).");
    EXPECT_EQ(Failure([&] { n6.DoLabelingTemplate<u16>(out, *g8, 0); }),
              "Input image type 'IMAGE_GREY_8' does not match template type id.");
    EXPECT_EQ(Failure([&] { n6.DoLabeling(out16, *g8, 0); }),
              "Output image type must be 32bit integer GREY type, but is IMAGE_GREY_16.");
    EXPECT_EQ(Failure([&] { n6.DoLabeling(out, *g8, -0.5); }),
              "Maximal gray value variation parameter must be greater/equal zero, but it is -0.5.");
    EXPECT_EQ(Failure([&] { n6.DoLabeling(out, *bin, 1.0); }),
              "Maximal gray value variation parameter not equal zero is not senseful for MONO images.");
    EXPECT_EQ(Failure([&] { n6.DoLabeling(out, *g8, 510.0); }),
              "Maximal gray value variation '510'exceeds the maximal grey value range pixel data type '255'.");
    EXPECT_EQ(Failure([&] { n6.DoLabeling(out, *g32, 8589934590.0); }),
              "Maximal gray value variation '8.58993e+09'exceeds the maximal grey value range pixel data type "
              "'4.29497e+09'.");
    EXPECT_EQ(Failure([&] { n6.DoLabeling(out, rgb, 0); }), "Unsupported input image type 'IMAGE_RGB_8'.");
    EXPECT_EQ(xelotest::Read<u32>(out), V32(8, 7));
    EXPECT_EQ(n6.DoLabeling(out, *g8, 509.5), 1u);
}

}  // namespace

namespace {

// Input pixels two bytes apart and a label image with padded rows: the
// labels equal those of compact images.
TEST(Labeling, WideStridesGiveTheSameLabels) {
    std::mt19937 rng(7);
    const CSize s(37, 11, 6);
    const V8 v = RandomBinary(rng, 37 * 11 * 6, 12, true);
    auto compact = MakeImage<u8>(IMAGE_BINARY_FG, s, v);
    CImage wide(IMAGE_BINARY_FG, s, CSize(2, 37 * 2 + 1, (37 * 2 + 1) * 11));
    xelotest::Fill(wide, v);
    CImage a(IMAGE_GREY_32, s), b(IMAGE_GREY_32, s, CSize(4, 37 * 4 + 12, (37 * 4 + 12) * 12));
    for (bool fg : {true, false}) {
        CLabelingReconstruct<CNeighborhood3dDiffN26> n26;
        const u32 na = n26.DoLabeling(a, *compact, fg);
        EXPECT_EQ(n26.DoLabeling(b, wide, fg), na);
        EXPECT_EQ(xelotest::Read<u32>(b), Pixels<u32>(a));
        if (fg) {
            EXPECT_GT(na, 10u);
        }
    }
}

}  // namespace

namespace {

// A label image too large for the caches is written past them; rows that
// do not start on a 16-byte border included. The labels equal those
// written pixel by pixel into an image with wider pixel strides.
V8 Blobs(std::mt19937& rng, std::int64_t X, std::int64_t Y, std::int64_t Z);

// Sparse dots (many labels per row) and blobs (mostly one label per row,
// which is written as the row's pixels times that label).
TEST(Labeling, LargeLabelImagesAreWrittenAlike) {
    std::mt19937 rng(11);
    const CSize s(2051, 64, 64);
    for (bool blobs : {false, true}) {
        const V8 v = blobs ? Blobs(rng, 2051, 64, 64) : RandomBinary(rng, 2051 * 64 * 64, 8, true);
        auto in = MakeImage<u8>(IMAGE_BINARY_FG, s, v);
        CImage a(IMAGE_GREY_32, s), b(IMAGE_GREY_32, s, CSize(8, 2051 * 8, 2051 * 8 * 64));
        CLabelingReconstruct<CNeighborhood3dDiffN26> n26;
        const u32 na = n26.DoLabeling(a, *in, true);
        EXPECT_EQ(n26.DoLabeling(b, *in, true), na);
        EXPECT_GT(na, blobs ? 20u : 1000u);
        EXPECT_EQ(xelotest::Read<u32>(b), Pixels<u32>(a));
    }
}

// The raster pass alone: provisional labels continue the counter, and the
// table's roots are the smallest label of each set.
TEST(Labeling, RasterPassContinuesTheCounter) {
    auto u = MakeImage<u8>(IMAGE_BINARY_FG, CSize(3, 2), {1, 0, 1, 1, 1, 1});
    CImage out(IMAGE_GREY_32, CSize(3, 2));
    CLabelingReconstruct<CNeighborhood2dDiffN4> n4;
    std::uint32_t counter = 5;
    std::vector<std::uint32_t> table(6);
    for (u32 l = 0; l < 6; ++l) table[l] = l;
    n4.SetLabels<1>(out, *u, counter, table);
    EXPECT_EQ(counter, 7u);  // the two arms of the U
    ASSERT_EQ(table.size(), 8u);
    EXPECT_EQ(table[6], 6u);
    EXPECT_EQ(table[7], 6u);  // joined in the second row
    EXPECT_EQ(Pixels<u32>(out), (V32{6, 0, 7, 6, 6, 6}));
}

}  // namespace

namespace {

// A shape of the fixtures below: its extents (z 0 for a 2-D image) and its
// byte at each pixel.
struct StShape {
    const char* name;
    std::int64_t x, y, z;
    std::function<u8(std::int64_t, std::int64_t, std::int64_t)> at;
};

// A fixed pseudo-random percentage of a pixel.
int Percent(std::int64_t x, std::int64_t y, std::int64_t z) {
    const std::uint64_t h = (std::uint64_t(x) * 73856093u) ^ (std::uint64_t(y) * 19349663u) ^
                            (std::uint64_t(z) * 83492791u);
    return static_cast<int>(((h * 2654435761u) >> 13) % 100);
}

StShape Noise(const char* name, std::int64_t x, std::int64_t y, std::int64_t z, int percent) {
    return {name, x, y, z, [percent](std::int64_t a, std::int64_t b, std::int64_t c) {
                return static_cast<u8>(Percent(a, b, c) < percent ? 1 : 0);
            }};
}

// Lines along x, line k in row y = k + o (or the mirrored row) of plane
// z = k + o (plane 0 in 2-D), over x from k len to (k + 1) len: each line
// touches the next at one corner only.
StShape Staircase(const char* name, std::int64_t lines, std::int64_t len, std::int64_t o, bool mirrored, bool flat) {
    const std::int64_t e = lines + o;
    return {name, lines * len, e, flat ? 0 : e, [=](std::int64_t x, std::int64_t y, std::int64_t z) {
                const std::int64_t k = x / len;
                const std::int64_t row = mirrored ? e - 1 - (k + o) : k + o;
                return static_cast<u8>(y == row && (flat || z == k + o) ? 1 : 0);
            }};
}

template <class N>
void ShapeCases(COracle& oracle, const StShape& shape) {
    const CSize s = shape.z ? CSize(shape.x, shape.y, shape.z) : CSize(shape.x, shape.y);
    const std::int64_t planes = shape.z ? shape.z : 1;
    V8 v;
    for (std::int64_t z = 0; z < planes; ++z)
        for (std::int64_t y = 0; y < shape.y; ++y)
            for (std::int64_t x = 0; x < shape.x; ++x) v.push_back(shape.at(x, y, z));
    LabelBothPhases<N>(oracle, s, v, shape.name);
}

// The full neighbourhoods label by blocks of two rows in two planes: shapes
// whose extents are one or odd, lines touching at a block corner in either
// direction and at either parity, checkerboards, full and empty images and
// sparse dots (many components numbered in raster order); both phases.
TEST(Labeling, FullNeighborhoodShapesEqualScipy) {
    TELV_REQUIRE_PYTHON("numpy, scipy, skimage");
    auto constant = [](const char* name, std::int64_t x, std::int64_t y, std::int64_t z, u8 b) {
        return StShape{name, x, y, z, [b](std::int64_t, std::int64_t, std::int64_t) { return b; }};
    };
    auto checker = [](const char* name, std::int64_t x, std::int64_t y, std::int64_t z, bool withZ) {
        return StShape{name, x, y, z, [withZ](std::int64_t a, std::int64_t b, std::int64_t c) {
                           return static_cast<u8>((a + b + (withZ ? c : 0)) % 2);
                       }};
    };
    const std::vector<StShape> volumes = {
        Noise("one voxel", 1, 1, 1, 100),
        Noise("row", 13, 1, 1, 50),
        Noise("column", 1, 9, 1, 50),
        Noise("pillar", 1, 1, 11, 50),
        Noise("single plane", 17, 11, 1, 45),
        Noise("wall", 1, 10, 9, 45),
        Noise("sheet", 15, 1, 10, 45),
        Noise("odd extents", 5, 3, 7, 40),
        Noise("two words per row", 67, 5, 3, 50),
        Noise("sparse dots", 9, 8, 7, 6),
        Noise("dense", 11, 9, 8, 80),
        Noise("many small components", 70, 45, 33, 5),
        Noise("one large component", 70, 45, 33, 50),
        {"bytes in neither phase", 12, 7, 5,
         [](std::int64_t x, std::int64_t y, std::int64_t z) {
             const int p = Percent(x, y, z);
             return static_cast<u8>(p < 10 ? 255 : p < 55 ? 1 : 0);
         }},
        Staircase("staircase", 7, 4, 0, false, false),
        Staircase("staircase, odd start", 6, 3, 1, false, false),
        Staircase("mirrored staircase", 7, 4, 0, true, false),
        Staircase("mirrored staircase, rows and planes of other parity", 6, 4, 0, true, false),
        Staircase("mirrored staircase, odd start", 7, 3, 1, true, false),
        checker("checkerboard", 7, 6, 5, true),
        checker("planar checkerboards", 7, 6, 5, false),
        constant("full", 6, 5, 3, 1),
        constant("empty", 6, 5, 3, 0),
        // The component of (1, 0, 1) is met first in the raster pass of the
        // blocks, the one of (3, 2, 0) holds the first pixel.
        {"first pixel in a later block row", 4, 4, 2,
         [](std::int64_t x, std::int64_t y, std::int64_t z) {
             return static_cast<u8>((x == 1 && y == 0 && z == 1) || (x == 3 && y == 2 && z == 0) ? 1 : 0);
         }},
    };
    const std::vector<StShape> planes = {
        Noise("one pixel", 1, 1, 0, 100),
        Noise("row", 9, 1, 0, 50),
        Noise("column", 1, 9, 0, 50),
        Noise("odd extents", 19, 13, 0, 40),
        Noise("sparse dots", 19, 13, 0, 8),
        Staircase("staircase", 7, 3, 0, false, true),
        Staircase("mirrored staircase, odd start", 6, 3, 1, true, true),
        checker("checkerboard", 8, 7, 0, false),
        constant("full", 5, 4, 0, 1),
    };
    COracle oracle;
    for (const auto& shape : volumes) ShapeCases<CNeighborhood3dDiffN26>(oracle, shape);
    for (const auto& shape : planes) ShapeCases<CNeighborhood2dDiffN8>(oracle, shape);
    oracle.Check();

    // The last volume's numbers, spelt out.
    const StShape& later = volumes.back();
    V8 v(32, 0);
    v[1 * 16 + 0 * 4 + 1] = 1;
    v[0 * 16 + 2 * 4 + 3] = 1;
    auto in = MakeImage<u8>(IMAGE_BINARY_FG, CSize(later.x, later.y, later.z), v);
    CImage out(IMAGE_GREY_32, CSize(later.x, later.y, later.z));
    CLabelingReconstruct<CNeighborhood3dDiffN26> n26;
    EXPECT_EQ(n26.DoLabeling(out, *in, true), 2u);
    EXPECT_EQ(Pixels<u32>(out)[0 * 16 + 2 * 4 + 3], 1u);
    EXPECT_EQ(Pixels<u32>(out)[1 * 16 + 0 * 4 + 1], 2u);
}

}  // namespace

namespace {

// Labels by a plain flood from each unlabelled pixel of the phase in raster
// order, with the full neighbourhood table: the numbering by first pixel.
template <class N>
V32 FloodLabels(const V8& v, std::int64_t X, std::int64_t Y, std::int64_t Z, u8 phase) {
    V32 out(v.size(), 0);
    std::vector<std::int64_t> stack;
    u32 n = 0;
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(v.size()); ++i) {
        if (v[i] != phase || out[i] != 0) continue;
        out[i] = ++n;
        stack.push_back(i);
        while (!stack.empty()) {
            const std::int64_t p = stack.back();
            stack.pop_back();
            const std::int64_t x = p % X, y = p / X % Y, z = p / (X * Y);
            for (std::size_t k = 0; k < N::c_nNeighbors; ++k) {
                const std::int64_t qx = x + N::aNeighborDiff[k][0], qy = y + N::aNeighborDiff[k][1],
                                   qz = NeighborhoodDimension<N>() == 3 ? z + N::aNeighborDiff[k][2] : z;
                if (qx < 0 || qx >= X || qy < 0 || qy >= Y || qz < 0 || qz >= Z) continue;
                const std::int64_t q = (qz * Y + qy) * X + qx;
                if (v[q] == phase && out[q] == 0) {
                    out[q] = n;
                    stack.push_back(q);
                }
            }
        }
    }
    return out;
}

// Blobs of a few pixels with noisy borders, like the benchmark's volume
// (box-averaged noise cut at the middle), a few pixels in neither phase,
// and some rows of one long run: every shape of reach the run lookup meets
// (one label in reach, several, runs across the 64-pixel words).
V8 Blobs(std::mt19937& rng, std::int64_t X, std::int64_t Y, std::int64_t Z) {
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    std::vector<float> a(static_cast<std::size_t>(X * Y * Z));
    for (auto& f : a) f = d(rng);
    const std::int64_t step[3] = {1, X, X * Y}, size[3] = {X, Y, Z};
    for (int axis = 0; axis < 3; ++axis) {
        if (size[axis] == 1) continue;
        std::vector<float> b(a.size());
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(a.size()); ++i) {
            const std::int64_t c = i / step[axis] % size[axis];
            float s = a[i];
            int k = 1;
            if (c > 0) s += a[i - step[axis]], ++k;
            if (c + 1 < size[axis]) s += a[i + step[axis]], ++k;
            b[i] = s / static_cast<float>(k);
        }
        a.swap(b);
    }
    V8 v(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) v[i] = a[i] > 0.5f ? 1 : 0;
    std::uniform_int_distribution<std::size_t> any(0, v.size() - 1);
    for (int i = 0; i < 40; ++i) v[any(rng)] = 255;
    for (std::int64_t r = 3; r < Y * Z; r += 17)
        for (std::int64_t x = 2; x + 2 < X; ++x) v[r * X + x] = 1;
    return v;
}

// Labels the image v of size s (phase fg) and expects the labels and count
// of a plain flood; gives the count.
template <class N>
u32 ExpectLabelsOfAFlood(const V8& v, const CSize& s, bool fg, const std::string& what) {
    auto in = MakeImage<u8>(IMAGE_BINARY_FG, s, v);
    CImage out(IMAGE_GREY_32, s);
    CLabelingReconstruct<N> labeling;
    const u32 n = labeling.DoLabeling(out, *in, fg);
    const V32 want = FloodLabels<N>(v, s.x, s.y, s.z, fg ? 1 : 0);
    EXPECT_EQ(n, *std::max_element(want.begin(), want.end())) << TemplateFunctionText<N>("", "") << what << fg;
    EXPECT_EQ(Pixels<u32>(out), want) << TemplateFunctionText<N>("", "") << what << fg;
    return n;
}

TEST(Labeling, EqualsAFloodOnBlobsForEveryNeighborhoodAndPhase) {
    std::mt19937 rng(2604);
    ForEachNeighborhood([&]<class N>() {
        const bool three = NeighborhoodDimension<N>() == 3;
        const std::int64_t X = three ? 150 : 301, Y = three ? 37 : 190, Z = three ? 29 : 1;
        const CSize s = three ? CSize(X, Y, Z) : CSize(X, Y);
        V8 v = Blobs(rng, X, Y, Z);
        for (bool fg : {true, false}) {
            const u32 n = ExpectLabelsOfAFlood<N>(v, s, fg, "");
            if (fg) {
                EXPECT_GT(n, 10u);
            }
        }
        // Layers of sparse dots (many small sets) between layers of blobs
        // (one large set), planes in 3-D and rows in 2-D.
        std::uniform_int_distribution<int> percent(0, 99);
        const std::int64_t layer = three ? X * Y : X, layers = three ? Z : Y;
        for (std::int64_t l = 0; l < layers; ++l)
            if (l * 3 / layers != 1)
                for (std::int64_t i = l * layer; i < (l + 1) * layer; ++i) v[i] = percent(rng) < 12 ? 1 : 0;
        auto layered = MakeImage<u8>(IMAGE_BINARY_FG, s, v);
        CImage out(IMAGE_GREY_32, s);
        CLabelingReconstruct<N> labeling;
        const u32 n = labeling.DoLabeling(out, *layered, true);
        const V32 want = FloodLabels<N>(v, X, Y, Z, 1);
        EXPECT_EQ(n, *std::max_element(want.begin(), want.end())) << TemplateFunctionText<N>("", "");
        EXPECT_EQ(Pixels<u32>(out), want) << TemplateFunctionText<N>("", "");
    });
}

}  // namespace

namespace {

// The labels of the run-based raster pass, resolved and numbered as the
// labeling numbers them: the oracle for larger images than the python
// cross-checks take.
template <class N, std::uint8_t Phase>
V32 RunPassLabels(const CImage& input) {
    CImage provisional(IMAGE_GREY_32, input.Size());
    std::uint32_t counter = 0;
    std::vector<std::uint32_t> table;
    CLabelingReconstruct<N> labeling;
    labeling.template SetLabels<Phase>(provisional, input, counter, table);
    std::uint32_t n = 0;
    for (std::uint64_t l = 1; l <= counter; ++l) table[l] = table[l] == l ? ++n : table[table[l]];
    V32 labels = xelotest::Read<u32>(provisional);
    for (auto& l : labels) l = l ? table[l] : 0;
    return labels;
}

// The labels of the labeling and of the resolved run pass of one image, and
// the labeling's count.
template <class N>
void BothPasses(const CImage& input, bool fg, V32& labels, V32& expected, u32& n) {
    expected = fg ? RunPassLabels<N, 1>(input) : RunPassLabels<N, 0>(input);
    CImage out(IMAGE_GREY_32, input.Size());
    n = CLabelingReconstruct<N>().DoLabeling(out, input, fg);
    labels = xelotest::Read<u32>(out);
}

// The full neighbourhoods' labels by block rows equal those of the run pass
// on larger noise images of odd extents, sparse to dense, in both phases
// (the largest one written past the caches), and on many small images.
TEST(Labeling, FullNeighborhoodEqualsTheRunPass) {
    struct StCase {
        CSize size;
        int percent;
    };
    const StCase cases[] = {{CSize(131, 77, 41), 4},  {CSize(131, 77, 41), 12}, {CSize(131, 77, 41), 30},
                            {CSize(131, 77, 41), 70}, {CSize(301, 203, 151), 45}, {CSize(517, 389), 20},
                            {CSize(517, 389), 55}};
    std::mt19937 rng(26);
    V32 labels, expected;
    u32 n = 0;
    for (const auto& c : cases) {
        const std::size_t count = static_cast<std::size_t>(c.size.x) * c.size.y * (c.size.Dim() == 3 ? c.size.z : 1);
        auto input = MakeImage<u8>(IMAGE_BINARY_FG, c.size, RandomBinary(rng, count, c.percent, true));
        for (bool fg : {true, false}) {
            if (c.size.Dim() == 3) BothPasses<CNeighborhood3dDiffN26>(*input, fg, labels, expected, n);
            else BothPasses<CNeighborhood2dDiffN8>(*input, fg, labels, expected, n);
            EXPECT_EQ(labels, expected) << c.size.x << " " << c.percent << " " << fg;
            EXPECT_EQ(n, *std::max_element(expected.begin(), expected.end()));
        }
    }
    // Many small images of every extent from 1 to 9 and any density.
    std::uniform_int_distribution<int> extent(1, 9), percent(0, 100);
    for (int i = 0; i < 400; ++i) {
        const bool flat = i % 4 == 3, fg = i % 3 != 0;
        const CSize s = flat ? CSize(extent(rng), extent(rng)) : CSize(extent(rng), extent(rng), extent(rng));
        const std::size_t count = static_cast<std::size_t>(s.x) * s.y * (flat ? 1 : s.z);
        auto input = MakeImage<u8>(IMAGE_BINARY_FG, s, RandomBinary(rng, count, percent(rng), i % 2 == 0));
        if (flat) BothPasses<CNeighborhood2dDiffN8>(*input, fg, labels, expected, n);
        else BothPasses<CNeighborhood3dDiffN26>(*input, fg, labels, expected, n);
        ASSERT_EQ(labels, expected) << s.x << " " << s.y << " " << s.z << " case " << i;
        EXPECT_EQ(n, *std::max_element(expected.begin(), expected.end()));
    }
}

}  // namespace

namespace {

// Two separate slabs whose runs take turns being the most frequent in the
// last row of a plane (in each row of a 2-D image): the label that most runs
// carry moves from one set to the other and back, and the rows made before
// a move must not hand out the new one.
TEST(Labeling, MostFrequentLabelMovingBetweenSets) {
    ForEachNeighborhood([&]<class N>() {
        const bool three = NeighborhoodDimension<N>() == 3;
        const std::int64_t X = 40, Y = three ? 9 : 30, Z = three ? 10 : 1;
        V8 v(static_cast<std::size_t>(X * Y * Z), 0);
        for (std::int64_t z = 0; z < Z; ++z)
            for (std::int64_t y = 0; y < Y; ++y)
                for (std::int64_t x = 0; x < X; ++x) {
                    const bool left = x < 18, right = x >= 22;
                    if (!left && !right) continue;
                    bool on = (x + y + 2 * z) % 3 != 0;
                    // In the turn's row one slab is cut into many runs,
                    // the other one is a single run.
                    const std::int64_t turn = three ? z : y;
                    if (!three || y == Y - 1) on = (left == (turn % 2 == 0)) ? x % 2 == 0 : true;
                    v[static_cast<std::size_t>((z * Y + y) * X + x)] = on ? 1 : 0;
                }
        const CSize s = three ? CSize(X, Y, Z) : CSize(X, Y);
        auto in = MakeImage<u8>(IMAGE_BINARY_FG, s, v);
        CImage out(IMAGE_GREY_32, s);
        CLabelingReconstruct<N> labeling;
        const u32 n = labeling.DoLabeling(out, *in, true);
        const V32 want = FloodLabels<N>(v, X, Y, Z, 1);
        EXPECT_EQ(n, *std::max_element(want.begin(), want.end())) << TemplateFunctionText<N>("", "");
        EXPECT_GE(n, 2u);
        EXPECT_EQ(Pixels<u32>(out), want) << TemplateFunctionText<N>("", "");
    });
}

}  // namespace

namespace {

// Rows whose runs end on and across the 64-pixel words of the bit sets, and
// rows of one pixel: each neighbourhood against the flood.
TEST(Labeling, RowsAtWordBordersEqualAFlood) {
    std::mt19937 rng(64);
    ForEachNeighborhood([&]<class N>() {
        const bool three = NeighborhoodDimension<N>() == 3;
        for (const std::int64_t X : {1, 63, 64, 65, 192}) {
            const std::int64_t Y = three ? 11 : 40, Z = three ? 9 : 1;
            const V8 v = Blobs(rng, X, Y, Z);
            const CSize s = three ? CSize(X, Y, Z) : CSize(X, Y);
            auto in = MakeImage<u8>(IMAGE_BINARY_FG, s, v);
            for (bool fg : {true, false}) {
                CImage out(IMAGE_GREY_32, s);
                CLabelingReconstruct<N> labeling;
                const u32 n = labeling.DoLabeling(out, *in, fg);
                const V32 want = FloodLabels<N>(v, X, Y, Z, fg ? 1 : 0);
                EXPECT_EQ(n, *std::max_element(want.begin(), want.end())) << TemplateFunctionText<N>("", "") << X;
                EXPECT_EQ(Pixels<u32>(out), want) << TemplateFunctionText<N>("", "") << X << fg;
            }
        }
    });
}

}  // namespace

namespace {

// Combs: rows with as many runs as a row can hold (one-pixel runs with
// one-pixel gaps) and stripes of runs that shift by a pixel from row to row
// and from plane to plane, so that every run meets runs of the earlier rows
// at each end and across the 64-pixel words. A run finds the label of a run
// of an earlier row by the runs that start up to the pixel it sees: here
// that index runs to the largest a row allows. Each neighbourhood and phase
// against the flood.
TEST(Labeling, CombsWithTheMostRunsARowHoldsEqualAFlood) {
    struct StComb {
        const char* name;
        int period, on, shiftY, shiftZ;
    };
    const StComb combs[] = {{"checkerboard", 2, 1, 1, 1},  {"upright comb", 2, 1, 0, 0},
                            {"stairs of two", 3, 2, 1, 0}, {"stairs through planes", 4, 2, 1, 2},
                            {"sparse stairs", 5, 1, 2, 3}};
    ForEachNeighborhood([&]<class N>() {
        const bool three = NeighborhoodDimension<N>() == 3;
        for (const std::int64_t X : {1, 2, 3, 63, 64, 65, 66, 127, 129}) {
            const std::int64_t Y = three ? 5 : 12, Z = three ? 4 : 1;
            const CSize s = three ? CSize(X, Y, Z) : CSize(X, Y);
            for (const StComb& c : combs) {
                V8 v(static_cast<std::size_t>(X * Y * Z), 0);
                for (std::int64_t z = 0; z < Z; ++z)
                    for (std::int64_t y = 0; y < Y; ++y)
                        for (std::int64_t x = 0; x < X; ++x)
                            v[static_cast<std::size_t>((z * Y + y) * X + x)] =
                                (x + c.shiftY * y + c.shiftZ * z) % c.period < c.on ? 1 : 0;
                // A full row in the middle joins what it touches.
                if (Y * Z > 2)
                    std::fill(v.begin() + (Y * Z / 2) * X, v.begin() + (Y * Z / 2 + 1) * X, std::uint8_t(1));
                for (bool fg : {true, false}) ExpectLabelsOfAFlood<N>(v, s, fg, c.name + std::to_string(X));
            }
        }
    });
}

}  // namespace

namespace {

// The labels are written on each vector unit the machine runs: rows of every
// length around the 16-pixel steps (a last part step masked), rows that do
// not start on a 64-byte border, and label images past the caches (written
// around them). Small images against the flood, each neighbourhood of the
// run pass and both phases; the large ones against the baseline unit, also
// through the raster pass that continues a counter (labels plus an offset).
TEST(Labeling, EveryVectorUnitWritesTheSameLabels) {
    std::mt19937 rng(516);
    for (const TELV::Simd::EVectorUnit unit : TELV::Simd::SupportedUnits()) {
        TELV::Simd::CForcedVectorUnit forced(unit);
        const std::string name = TELV::Simd::Name(unit);
        ForEachNeighborhood([&]<class N>() {
            const bool three = NeighborhoodDimension<N>() == 3;
            for (const std::int64_t X : {1, 15, 16, 17, 31, 33, 79, 80, 130}) {
                const std::int64_t Y = three ? 6 : 30, Z = three ? 5 : 1;
                const CSize s = three ? CSize(X, Y, Z) : CSize(X, Y);
                const V8 v = Blobs(rng, X, Y, Z);
                for (bool fg : {true, false}) ExpectLabelsOfAFlood<N>(v, s, fg, name + " " + std::to_string(X));
            }
        });
    }
    // One label image per size, its pixels packed: compared as one block.
    struct StLarge {
        std::int64_t X, Y, Z;
    };
    for (const StLarge& l : {StLarge{2048, 64, 64}, StLarge{2051, 63, 65}}) {
        const CSize s(l.X, l.Y, l.Z);
        const std::size_t n = static_cast<std::size_t>(l.X * l.Y * l.Z);
        CImage input(IMAGE_BINARY_FG, s), out(IMAGE_GREY_32, s);
        ASSERT_EQ(input.Stride().z, l.X * l.Y);
        ASSERT_EQ(out.Stride().z, l.X * l.Y * 4);
        const V8 v = RandomBinary(rng, n, 40, true);
        std::copy(v.begin(), v.end(), input.Buffer().Ptr());
        const CImage* in = &input;
        const auto* const labels = reinterpret_cast<const u32*>(out.Buffer().Ptr());
        auto same = [&](const V32& want) { return std::equal(want.begin(), want.end(), labels); };
        V32 base[3];
        u32 baseCount[2] = {0, 0};
        for (const TELV::Simd::EVectorUnit unit : TELV::Simd::SupportedUnits()) {
            TELV::Simd::CForcedVectorUnit forced(unit);
            const bool first = unit == TELV::Simd::EVectorUnit::Sse2;
            const std::string what = std::string(TELV::Simd::Name(unit)) + " " + std::to_string(l.X);
            for (int fg = 0; fg < 2; ++fg) {
                CLabelingReconstruct<CNeighborhood3dDiffN6> n6;
                const u32 count = n6.DoLabeling(out, *in, fg == 1);
                if (first) {
                    base[fg].assign(labels, labels + n);
                    baseCount[fg] = count;
                    EXPECT_GT(count, 100u) << what;
                    continue;
                }
                EXPECT_EQ(count, baseCount[fg]) << what << fg;
                EXPECT_TRUE(same(base[fg])) << what << fg;
            }
            CLabelingReconstruct<CNeighborhood3dDiffN6> n6;
            u32 counter = 1000;
            std::vector<u32> table(1001);
            for (u32 t = 0; t < table.size(); ++t) table[t] = t;
            n6.SetLabels<1>(out, *in, counter, table);
            EXPECT_GT(counter, 1100u) << what;
            if (first) {
                base[2].assign(labels, labels + n);
                continue;
            }
            EXPECT_TRUE(same(base[2])) << what;
        }
    }
}

}  // namespace

}  // namespace labelingdistancetest
