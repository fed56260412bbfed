// Structuring elements, line passes and the morphology operations: the pinned
// tables and texts, and erosion / dilation / opening / closing / top hats
// against scipy.ndimage on random volumes.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "VolumeTestUtil.h"
#include "Xelo/Algorithm/Morphology/LineExtremes.h"
#include "Xelo/Algorithm/Morphology/LinePass.h"
#include "Xelo/Algorithm/Morphology/Morphology.h"
#include "Xelo/Algorithm/Morphology/StructElement.h"
#include "Xelo/Utils/CException.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2core/Simd/VectorUnits.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

namespace morphologytest {

using Xelo::CMorphology;
using Xelo::CStructElement;
using xelotest::Fill;
using xelotest::Read;

using xelotest::XeloWhat;

namespace {

std::vector<std::int64_t> Lengths(const CStructElement& e) { return {e.m_nLength, e.m_nLength + 13}; }

// ---------------------------------------------------------------- elements

TEST(StructElement, DefaultIsInvalidEverywhere) {
    CStructElement e;
    EXPECT_FALSE(e.IsValidStructElement2d());
    EXPECT_FALSE(e.IsValidStructElement3d());
    EXPECT_EQ(Lengths(e), std::vector<std::int64_t>(13, 1));
    EXPECT_TRUE(e.m_sDescription.empty());
}

TEST(StructElement, BallLengthsPerSize) {
    struct Case { std::uint64_t l; std::int64_t axis, face, space; bool valid; };
    for (const Case& c : {Case{1, 1, 1, 1, false}, Case{2, 2, 1, 1, true}, Case{3, 3, 2, 2, true},
                          Case{4, 4, 3, 2, true}, Case{5, 5, 4, 3, true}, Case{10, 10, 7, 6, true}}) {
        CStructElement e;
        e.SetStructElementBall(c.l);
        std::vector<std::int64_t> want = {c.axis, c.axis, c.axis};
        for (int i = 0; i < 6; ++i) want.push_back(c.face);
        for (int i = 0; i < 4; ++i) want.push_back(c.space);
        EXPECT_EQ(Lengths(e), want) << "l = " << c.l;
        EXPECT_EQ(e.IsValidStructElement3d(), c.valid) << "l = " << c.l;
    }
    CStructElement b;
    b.SetStructElementBall(3);
    EXPECT_EQ(b.m_sDescription, "Ball (l: 3, ( 3 3 3 2 2 2 2 2 2 2 2 2 2 )) ");
}

TEST(StructElement, DescriptionsOfTheSetters) {
    CStructElement e;
    e.SetStructElementCube(3);
    EXPECT_EQ(e.m_sDescription, "Cube (3) ");
    EXPECT_EQ(Lengths(e), (std::vector<std::int64_t>{3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    e.SetStructElementCuboid(3, 4, 5);
    EXPECT_EQ(e.m_sDescription, "Cuboid (3, 4, 5) ");
    e.SetStructElementSquare(7);
    EXPECT_EQ(e.m_sDescription, "Square (7) ");
    EXPECT_TRUE(e.m_b2d);
    e.SetStructElementRectangle(3, 9);
    EXPECT_EQ(e.m_sDescription, "Rectangle (3, 9) ");
    e.SetStructElementLine3d(11, 4);
    EXPECT_EQ(e.m_sDescription, "Line3d (d: 12, s: 4) ");
    EXPECT_EQ(e.m_nLength[11], 4);
    const std::uint64_t c2[4] = {5, 1, 3, 0};
    e.SetStructElementCustom2d(c2);
    EXPECT_EQ(e.m_sDescription, "Custom2d ( 5 1 3 0 ) ");
    std::uint64_t c3[13];
    for (int i = 0; i < 13; ++i) c3[i] = static_cast<std::uint64_t>(i);
    e.SetStructElementCustom3d(c3);
    EXPECT_EQ(e.m_sDescription, "Custom3d ( 0 1 2 3 4 5 6 7 8 9 10 11 12 ) ");
    EXPECT_FALSE(e.m_b2d);

    CStructElement line;
    line.SetStructElementLine2d(2, 5);
    EXPECT_EQ(line.m_sDescription, "Line2d (d: 3, s: 5) ");
    EXPECT_EQ(line.m_nLength[2], 5);
    line.StructEl2dToStructEl3d();
    EXPECT_EQ(Lengths(line), (std::vector<std::int64_t>{0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(line.m_b2d);
    EXPECT_EQ(line.m_sDescription, "Line2d (d: 3, s: 5) ");
    // Lengths that all differ show where each 2-D direction lands.
    const std::uint64_t distinct2d[4] = {1, 2, 3, 4};
    CStructElement custom2d;
    custom2d.SetStructElementCustom2d(distinct2d);
    custom2d.StructEl2dToStructEl3d();
    EXPECT_EQ(Lengths(custom2d), (std::vector<std::int64_t>{1, 2, 0, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(StructElement, SpacingCorrection) {
    CStructElement cube;
    cube.SetStructElementCube(5);
    const double s112[3] = {1, 1, 2};
    cube.GetApproxBallByLateralResolution(s112);
    EXPECT_EQ(Lengths(cube), (std::vector<std::int64_t>{7, 7, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    std::uint64_t fives[13];
    for (auto& f : fives) f = 5;
    CStructElement custom;
    custom.SetStructElementCustom3d(fives);
    const double half[3] = {0.5, 0.5, 1};
    custom.GetApproxBallByLateralResolution(half);
    EXPECT_EQ(Lengths(custom), (std::vector<std::int64_t>{7, 7, 3, 5, 5, 3, 3, 3, 3, 3, 3, 3, 3}));

    CStructElement ball;
    ball.SetStructElementBall(5);
    ball.GetApproxBallByLateralResolution(half);
    EXPECT_EQ(Lengths(ball), (std::vector<std::int64_t>{7, 7, 3, 4, 4, 2, 2, 2, 2, 2, 2, 2, 2}));

    // Three spacings apart give every axis and plane a step of its own: mean
    // m = 5/3, steps 1, 1.5, 2.5, sqrt(3.25), sqrt(7.25), sqrt(8.5),
    // sqrt(9.5); 20 m / step = 33.3, 22.2, 13.3, 18.5, 12.4, 11.4, 10.8.
    std::uint64_t twenties[13];
    for (auto& t : twenties) t = 20;
    CStructElement distinct;
    distinct.SetStructElementCustom3d(twenties);
    const double s123[3] = {1, 1.5, 2.5};
    distinct.GetApproxBallByLateralResolution(s123);
    EXPECT_EQ(Lengths(distinct), (std::vector<std::int64_t>{33, 22, 13, 18, 18, 12, 12, 11, 11, 11, 11, 11, 11}));
    // A spacing of 0 counts as 1, on its own axis only: (1.5, 1, 2.5), mean
    // 5/3, steps 1.5, 1, 2.5, sqrt(3.25), sqrt(8.5), sqrt(7.25), sqrt(9.5).
    distinct.SetStructElementCustom3d(twenties);
    const double s0y[3] = {1.5, 0, 2.5};
    distinct.GetApproxBallByLateralResolution(s0y);
    EXPECT_EQ(Lengths(distinct), (std::vector<std::int64_t>{22, 33, 13, 18, 18, 11, 11, 12, 12, 11, 11, 11, 11}));

    CStructElement diag;
    diag.SetStructElementLine3d(5, 2);
    diag.GetApproxBallByLateralResolution(nullptr);
    EXPECT_EQ(diag.m_nLength[5], 1);
    EXPECT_FALSE(diag.IsValidStructElement3d());
}

TEST(StructElement, ValidityIgnoresTheFlagAndNegativeLengths) {
    CStructElement e;
    e.SetStructElementCube(3);  // lengths beyond index 3 are 0
    EXPECT_TRUE(e.IsValidStructElement2d());
    e.SetStructElementSquare(3);
    EXPECT_TRUE(e.IsValidStructElement3d());
    e.m_nLength[7] = static_cast<std::int64_t>(0x8000000000000000ull);
    EXPECT_FALSE(e.IsValidStructElement3d());
    e.SetStructElementSquare(3);
    e.m_nLength[1] = static_cast<std::int64_t>(0x8000000000000003ull);
    EXPECT_FALSE(e.IsValidStructElement2d());
    e.SetStructElementSquare(3);
    e.m_nLength[6] = 2;
    EXPECT_FALSE(e.IsValidStructElement2d());

    CStructElement c;
    c.SetStructElementCube(3);
    std::string text;
    c.GetStructElementString(text);
    c.GetStructElementString(text);
    EXPECT_EQ(text, "3 3 3 0 0 0 0 0 0 0 0 0 0 3 3 3 0 0 0 0 0 0 0 0 0 0 ");
    CStructElement copy(c);
    copy = copy;
    EXPECT_EQ(Lengths(copy), Lengths(c));
    EXPECT_EQ(copy.m_sDescription, "Cube (3) ");
}

// ---------------------------------------------------------------- line passes

template <class T>
std::vector<T> RunLine(std::vector<T> line, std::int64_t L, int placement, Xelo::LineOperation<T> op,
                       const TELV::IImage::CType& type) {
    TELV::CImage im(type, TELV::CSize(static_cast<std::int64_t>(line.size()), 1, 1));
    Fill(im, line);
    CStructElement e;
    e.SetStructElementLine3d(0, static_cast<std::uint64_t>(L));
    Xelo::RunLinePasses<T>(im, e, placement, 6, op);
    return Read<T>(im);
}

TEST(LinePass, PinnedLineResults) {
    using V = std::vector<std::uint8_t>;
    using namespace Xelo::LineOps;
    const auto& G8 = TELV::IMAGE_GREY_8;
    EXPECT_EQ(RunLine<std::uint8_t>({5, 1, 7, 7, 2}, 3, 1, &ErodeLine<std::uint8_t>, G8), (V{1, 1, 1, 2, 2}));
    EXPECT_EQ(RunLine<std::uint8_t>({0, 9, 0, 0}, 2, 0, &DilateLine<std::uint8_t>, G8), (V{9, 9, 0, 0}));
    EXPECT_EQ(RunLine<std::uint8_t>({1, 0, 1, 1}, 2, 1, &ErodeLine<std::uint8_t>, G8), (V{1, 0, 0, 1}));
    EXPECT_EQ(RunLine<std::uint8_t>({10, 11, 13}, 3, 0, &MeanLine<std::uint8_t>, G8), (V{10, 11, 12}));
    EXPECT_EQ(RunLine<std::uint8_t>({0, 4, 8}, 3, 0, &BinomialLine<std::uint8_t>, G8), (V{1, 4, 7}));
    EXPECT_EQ(RunLine<std::uint8_t>({1, 1, 0, 1, 1, 1}, 3, 1, &ErodeLineBinary<std::uint8_t>, TELV::IMAGE_BINARY_FG),
              (V{1, 0, 0, 0, 1, 1}));
    EXPECT_EQ(RunLine<std::uint8_t>({0, 0, 1, 0, 0}, 2, 0, &DilateLineBinary<std::uint8_t>, TELV::IMAGE_BINARY_FG),
              (V{0, 1, 1, 0, 0}));
    // A line shorter than half the segment: every pixel sees the whole line.
    EXPECT_EQ(RunLine<std::uint8_t>({4, 9, 6}, 11, 1, &ErodeLine<std::uint8_t>, G8), (V{4, 4, 4}));
    EXPECT_EQ(RunLine<std::uint8_t>({4, 9, 6}, 11, 0, &DilateLine<std::uint8_t>, G8), (V{9, 9, 9}));
    // NaN never wins the minimum.
    using F = std::vector<float>;
    const float nan = std::nanf("");
    EXPECT_EQ(RunLine<float>({nan, 2.f, nan, nan, nan}, 3, 1, &ErodeLine<float>, TELV::IMAGE_GREY_F),
              (F{2.f, 2.f, 2.f, 3.4028235e38f, 3.4028235e38f}));
}

// The padding of the lines through the morphology itself, without a peer: an
// even x line of length 2 reaches one pixel ahead when dilating and one pixel
// back when eroding, and the reflected end pixel adds nothing new.
template <class T>
void EvenLineOnRows(const TELV::IImage::CType& type) {
    CStructElement line;
    line.SetStructElementLine2d(0, 2);
    CMorphology m;
    const struct {
        const char* op;
        std::vector<T> row, expected;
    } cases[] = {
        {"dilation", {1, 1, 9, 1}, {1, 9, 9, 1}},
        {"erosion", {9, 1, 9, 9}, {9, 1, 1, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        TELV::CImage im(type, TELV::CSize(4, 16));
        std::vector<T> pixels, expected;
        for (int y = 0; y < 16; ++y) {
            pixels.insert(pixels.end(), c.row.begin(), c.row.end());
            expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        }
        Fill(im, pixels);
        if (std::string(c.op) == "dilation") m.Dilation(im, line, 6);
        else m.Erosion(im, line, 6);
        EXPECT_EQ(Read<T>(im), expected);
    }
}

TEST(Morphology, EvenLinesOnTheRowsOfAGreyImage) {
    EvenLineOnRows<std::uint8_t>(TELV::IMAGE_GREY_8);
    EvenLineOnRows<std::uint16_t>(TELV::IMAGE_GREY_16);
    EvenLineOnRows<float>(TELV::IMAGE_GREY_F);
}

std::vector<float> g_captured;
std::int64_t g_capturedW = 0;
int CaptureBuffer(const float* b, unsigned char*, std::uint64_t, std::int64_t, std::uint64_t, std::int64_t w) {
    g_capturedW = w;
    g_captured.assign(b, b + g_captured.size());
    return 0;
}

TEST(LinePass, BufferLayoutAndClippedWindows) {
    struct Case { std::vector<float> line; std::int64_t L; int placement; std::int64_t w; std::vector<float> buffer; };
    const std::vector<Case> cases = {
        {{10, 20, 30, 40}, 5, 1, 5, {20, 10, 10, 20, 30, 40, 40, 30}},
        {{10, 20, 30, 40}, 4, 1, 4, {20, 10, 10, 20, 30, 40, 40, 30}},
        {{10, 20, 30, 40}, 4, 0, 4, {10, 10, 20, 30, 40, 40, 30}},
        {{10, 20}, 9, 1, 5, {20, 10, 10, 20, 20, 10}},
        {{10}, 4, 1, 2, {10, 10, 10}},
        {{10}, 4, 0, 2, {10, 10}},
    };
    for (const Case& c : cases) {
        const std::int64_t size[3] = {static_cast<std::int64_t>(c.line.size()), 1, 1};
        const std::int64_t stride[3] = {4, 4 * size[0], 4 * size[0]};
        std::vector<float> data = c.line;
        g_captured.assign(c.buffer.size(), -1.f);
        EXPECT_EQ(Xelo::LinePass<float>(size, stride, reinterpret_cast<unsigned char*>(data.data()), 0, c.L,
                                        c.placement, 6, &CaptureBuffer),
                  0);
        EXPECT_EQ(g_capturedW, c.w) << "L " << c.L << " n " << c.line.size();
        EXPECT_EQ(g_captured, c.buffer) << "L " << c.L << " n " << c.line.size() << " placement " << c.placement;
    }
    const std::int64_t size[3] = {1, 1, 1}, stride[3] = {4, 4, 4};
    float one = 1;
    EXPECT_EQ(Xelo::LinePass<float>(size, stride, reinterpret_cast<unsigned char*>(&one), 13, 3, 1, 6,
                                    &CaptureBuffer),
              -1);
}

// On a single slice the directions across slices see lines of one pixel:
// no operation changes a pixel there, float means included.
TEST(LinePass, SingleSliceDirectionsAcrossSlicesChangeNothing) {
    TELV::CImage im(TELV::IMAGE_GREY_F, TELV::CSize(2, 1));
    CStructElement e;
    struct StCase {
        std::uint64_t length;
        int placement;
        Xelo::LineOperation<float> op;
        const char* name;
    };
    const StCase cases[] = {
        {3, 0, &Xelo::LineOps::MeanLine<float>, "mean 3"},
        {2, 0, &Xelo::LineOps::MeanLine<float>, "mean 2"},
        {3, 0, &Xelo::LineOps::BinomialLine<float>, "binomial 3"},
        {2, 0, &Xelo::LineOps::BinomialLine<float>, "binomial 2"},
        {2, 1, &Xelo::LineOps::ErodeLine<float>, "erosion 2"},
    };
    for (const StCase& c : cases) {
        e.SetStructElementLine3d(2, c.length);
        Fill<float>(im, {2.7f, -3.2f});
        Xelo::RunLinePasses<float>(im, e, c.placement, 6, c.op);
        EXPECT_EQ(Read<float>(im), (std::vector<float>{2.7f, -3.2f})) << c.name;
    }
}

// The minimum and maximum passes run across whole rows; the same operation
// handed to the pass under another address runs line by line through the
// reflected buffers. Both must give the same bytes for every direction,
// segment length and window placement, on images smaller than the segment,
// single slices, rows padded beyond their pixels (the padding untouched) and
// rows of several blocks of 128 bytes and a partial one, with many equal
// values, and for floats with NaN, infinities and both zeros (of equal minima
// the first in the line's buffer order wins), under every vector unit.
template <class T>
int LineByLineMinimum(const T* b, unsigned char* d, std::uint64_t o, std::int64_t n, std::uint64_t s, std::int64_t w) {
    return Xelo::LineOps::ErodeLine<T>(b, d, o, n, s, w);
}
template <class T>
int LineByLineMaximum(const T* b, unsigned char* d, std::uint64_t o, std::int64_t n, std::uint64_t s, std::int64_t w) {
    return Xelo::LineOps::DilateLine<T>(b, d, o, n, s, w);
}

template <class T>
T ExtremeTestValue(std::mt19937& gen) {
    if constexpr (std::is_floating_point_v<T>) {
        const float specials[] = {std::nanf(""), INFINITY, -INFINITY, 0.f, -0.f, FLT_MAX, -FLT_MAX, 1.5f};
        const unsigned v = gen() % 16;
        return v < 8 ? specials[v] : static_cast<float>(v) - 12.f;
    } else {
        const unsigned v = gen() % 8;
        return v == 7 ? std::numeric_limits<T>::max() : static_cast<T>(v * 3);
    }
}

// A test volume of extremes: its extents, the pixel, row and plane strides
// (rows and planes padded by the given pixels and rows when asked) and its
// pixels, padding included.
struct StVolumeShape {
    std::int64_t x, y, z;
    bool padded;
};
template <class T>
struct StExtremeVolume {
    std::int64_t size[3], stride[3];
    std::vector<T> pixels;
};
template <class T>
StExtremeVolume<T> ExtremeVolume(const StVolumeShape& sh, std::int64_t rowPad, std::int64_t planePad,
                                 std::mt19937& gen) {
    const std::int64_t t = sizeof(T);
    const std::int64_t sy = (sh.x + (sh.padded ? rowPad : 0)) * t, sz = sy * (sh.y + (sh.padded ? planePad : 0));
    StExtremeVolume<T> v{{sh.x, sh.y, sh.z}, {t, sy, sh.z > 1 ? sz : 0}, std::vector<T>(static_cast<std::size_t>(sz * sh.z / t))};
    for (T& p : v.pixels) p = ExtremeTestValue<T>(gen);
    return v;
}

template <class T>
void RowExtremesEqualLineByLine() {
    const StVolumeShape shapes[] = {{1, 1, 1, false}, {1, 1, 9, false}, {2, 3, 1, true},  {9, 11, 1, false},
                              {5, 4, 3, false}, {13, 7, 9, true}, {3, 17, 2, false}, {34, 6, 5, true},
                              {301, 4, 3, true}};
    const std::int64_t lengths[] = {1, 2, 3, 4, 5, 6, 7, 11, 32, 33};
    const std::int64_t t = sizeof(T);
    std::mt19937 gen(11);
    for (const StVolumeShape& sh : shapes) {
        const StExtremeVolume<T> volume = ExtremeVolume<T>(sh, 3, 1, gen);
        const std::int64_t* const size = volume.size;
        const std::int64_t* const stride = volume.stride;
        const std::vector<T>& input = volume.pixels;
        for (int direction = 0; direction < 13; ++direction)
            for (const std::int64_t L : lengths)
                for (int placement = 0; placement < 2; ++placement)
                    for (const bool minimum : {true, false}) {
                        std::vector<T> plain = input;
                        Xelo::LinePass<T>(size, stride, reinterpret_cast<unsigned char*>(plain.data()),
                                          static_cast<std::uint64_t>(direction), L, placement, 6,
                                          minimum ? &LineByLineMinimum<T> : &LineByLineMaximum<T>);
                        for (const auto unit : TELV::Simd::SupportedUnits()) {
                            TELV::Simd::CForcedVectorUnit forced(unit);
                            std::vector<T> rows = input;
                            Xelo::LinePass<T>(size, stride, reinterpret_cast<unsigned char*>(rows.data()),
                                              static_cast<std::uint64_t>(direction), L, placement, 6,
                                              minimum ? &Xelo::LineOps::ErodeLine<T> : &Xelo::LineOps::DilateLine<T>);
                            ASSERT_EQ(std::memcmp(rows.data(), plain.data(), plain.size() * sizeof(T)), 0)
                                << "size " << sh.x << " " << sh.y << " " << sh.z << (sh.padded ? " padded" : "")
                                << " pixel bytes " << t << " direction " << direction << " length " << L << " placement " << placement
                                << (minimum ? " minimum" : " maximum") << " unit " << TELV::Simd::Name(unit);
                        }
                    }
    }
}

TEST(LinePass, RowExtremesEqualTheLineByLinePass) {
    RowExtremesEqualLineByLine<std::uint8_t>();
    RowExtremesEqualLineByLine<std::uint16_t>();
    RowExtremesEqualLineByLine<std::uint32_t>();
    RowExtremesEqualLineByLine<float>();
}

// The erosion and dilation of an element sweep all its directions at once,
// each direction reading the planes the one before has just written. The
// bytes must equal those of the directions' line-by-line passes one after
// the other: elements with every direction and unequal lengths, shapes with
// one-plane and short extents, padded rows, and a volume whose plane copies
// exceed what one sweep may hold (it is swept in several runs).
template <class T>
void FusedDirectionsEqualPassesInTurn() {
    const std::int64_t t = sizeof(T);
    const StVolumeShape shapes[] = {{7, 5, 1, false}, {2, 9, 4, false}, {19, 13, 11, true}, {150, 7, 9, false}};
    CStructElement ball, cube, mixed;
    ball.SetStructElementBall(5);
    cube.SetStructElementCube(3);
    const std::uint64_t lengths[13] = {2, 7, 3, 1, 4, 5, 6, 2, 3, 0, 4, 7, 2};
    mixed.SetStructElementCustom3d(lengths);
    std::mt19937 gen(5);
    for (const StVolumeShape& sh : shapes) {
        const StExtremeVolume<T> volume = ExtremeVolume<T>(sh, 5, 2, gen);
        const std::int64_t* const size = volume.size;
        const std::int64_t* const stride = volume.stride;
        const std::vector<T>& input = volume.pixels;
        for (const CStructElement* e : {&ball, &cube, &mixed})
            for (const bool erode : {true, false}) {
                const int placement = erode ? 1 : 0;
                std::vector<T> plain = input;
                for (int d = 0; d < 13; ++d)
                    if (e->m_nLength[d] > 1)
                        Xelo::LinePass<T>(size, stride, reinterpret_cast<unsigned char*>(plain.data()),
                                          static_cast<std::uint64_t>(d), e->m_nLength[d], placement, 6,
                                          erode ? &LineByLineMinimum<T> : &LineByLineMaximum<T>);
                for (const auto unit : TELV::Simd::SupportedUnits()) {
                    TELV::Simd::CForcedVectorUnit forced(unit);
                    std::vector<T> fused = input;
                    ASSERT_TRUE(Xelo::ExtremeAlongDirections<T>(size, stride,
                                                                reinterpret_cast<unsigned char*>(fused.data()),
                                                                e->m_nLength, placement, erode));
                    ASSERT_EQ(std::memcmp(fused.data(), plain.data(), plain.size() * sizeof(T)), 0)
                        << "size " << sh.x << " " << sh.y << " " << sh.z << " pixel bytes " << t << " "
                        << e->m_sDescription << (erode ? " erosion" : " dilation") << " unit "
                        << TELV::Simd::Name(unit);
                }
            }
    }
}

TEST(LinePass, FusedDirectionsEqualThePassesInTurn) {
    FusedDirectionsEqualPassesInTurn<std::uint8_t>();
    FusedDirectionsEqualPassesInTurn<std::uint16_t>();
    FusedDirectionsEqualPassesInTurn<std::uint32_t>();
    FusedDirectionsEqualPassesInTurn<float>();
    // A volume whose planes the ball's sweep cannot all hold at once, through
    // the morphology itself.
    const std::int64_t X = 1100, Y = 700, Z = 6;
    std::vector<std::uint8_t> input(static_cast<std::size_t>(X * Y * Z));
    std::mt19937 gen(9);
    for (auto& v : input) v = static_cast<std::uint8_t>(gen());
    CStructElement ball;
    ball.SetStructElementBall(5);
    TELV::CImage im(TELV::IMAGE_GREY_8, TELV::CSize(X, Y, Z));
    Fill(im, input);
    CMorphology().Erosion(im, ball, 6);
    const std::int64_t size[3] = {X, Y, Z}, stride[3] = {1, X, X * Y};
    for (int d = 0; d < 13; ++d)
        Xelo::LinePass<std::uint8_t>(size, stride, input.data(), static_cast<std::uint64_t>(d), ball.m_nLength[d], 1,
                                     6, &LineByLineMinimum<std::uint8_t>);
    EXPECT_TRUE(Read<std::uint8_t>(im) == input);
}

// Float images are smoothed in float: the mean and the binomial mean keep
// fractions and values below 1; integer images keep their truncation.
TEST(Morphology, FloatMeanAndBinomialAreNotTruncated) {
    using F = std::vector<float>;
    struct StCase {
        const char* name;
        F line;
        std::uint64_t length;
        bool binomial;
        F expected;
    };
    const float big = 1e30f;
    const std::vector<StCase> cases = {
        {"mean 3", {1.5f, 2.5f, 3.5f, 10.25f}, 3, false,
         {static_cast<float>(5.5 / 3), 2.5f, static_cast<float>(16.25 / 3), 8.f}},
        {"mean 3 below 1", {0.9f, 0.9f, 0.9f}, 3, false, {0.9f, 0.9f, 0.9f}},
        {"mean 3 negative", {-1.5f, -1.5f, -1.5f}, 3, false, {-1.5f, -1.5f, -1.5f}},
        {"mean 2", {0.25f, 0.75f, 0.5f}, 2, false, {0.5f, 0.625f, 0.5f}},
        // A large value leaves no rounding behind once it has left the window.
        {"mean 3 after a large value", {big, 0.f, 0.f, 0.f, 0.5f, 0.5f}, 3, false,
         {static_cast<float>(2.0 * big / 3), static_cast<float>(double(big) / 3), 0.f, static_cast<float>(0.5 / 3),
          static_cast<float>(1.0 / 3), 0.5f}},
        {"binomial 3", {0.5f, 0.25f, 1.f}, 3, true, {0.4375f, 0.5f, 0.8125f}},
        {"binomial 3 below 1", {0.9f, 0.9f, 0.9f, 0.9f}, 3, true, {0.9f, 0.9f, 0.9f, 0.9f}},
    };
    CStructElement line;
    for (const StCase& c : cases) {
        TELV::CImage im(TELV::IMAGE_GREY_F, TELV::CSize(static_cast<std::int64_t>(c.line.size()), 1));
        Fill<float>(im, c.line);
        line.SetStructElementLine3d(0, c.length);
        CMorphology m;
        if (c.binomial) m.Binomial(im, line, 6);
        else m.Mean(im, line, 6);
        EXPECT_EQ(Read<float>(im), c.expected) << c.name;
    }
    // Integer images keep their rounding.
    TELV::CImage g8(TELV::IMAGE_GREY_8, TELV::CSize(4, 1));
    Fill<std::uint8_t>(g8, {1, 2, 4, 10});
    line.SetStructElementLine3d(0, 3);
    CMorphology().Mean(g8, line, 6);
    EXPECT_EQ(Read<std::uint8_t>(g8), (std::vector<std::uint8_t>{1, 2, 5, 8}));
}

std::string CaptureStdout(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

TEST(LinePass, EveryDirectionVisitsEveryPixelOnceAndBuffersHoldTheLine) {
    CStructElement cube;
    cube.SetStructElementCube(3);
    for (const auto* type : {&TELV::IMAGE_GREY_8, &TELV::IMAGE_GREY_16, &TELV::IMAGE_GREY_32, &TELV::IMAGE_GREY_F,
                             &TELV::IMAGE_BOOL}) {
        TELV::CImage vol(*type, TELV::CSize(7, 5, 6));
        CMorphology m;
        const std::string out = CaptureStdout([&] { m.TestMorphology(vol, cube, 6); });
        std::string expected;
        for (int i = 0; i < 13; ++i) expected += "struktur element direction (" + std::to_string(i) + "): ok\n";
        // The buffer probe compares pixel j with buffer entry j, left margin
        // included: with the slice pattern the in-plane directions agree,
        // while along z the margin's reflection shifts the parity near the
        // line's start.
        ASSERT_EQ(out.substr(0, expected.size() + 16), expected + "Test Morphology\n") << type->ToString();
        for (int i : {0, 1, 3, 4})
            EXPECT_NE(out.find("struktur element direction (" + std::to_string(i) + "): ok",
                               expected.size() + 16),
                      std::string::npos)
                << type->ToString() << " direction " << i;
        if (type != &TELV::IMAGE_BOOL) {
            EXPECT_NE(out.find("struktur element direction (2): false", expected.size() + 16), std::string::npos);
        }
    }
    TELV::CImage slice(TELV::IMAGE_GREY_8, TELV::CSize(9, 4));
    CMorphology m;
    CStructElement square;
    square.SetStructElementSquare(3);
    const std::string out = CaptureStdout([&] { m.TestMorphology(slice, square, 6); });
    EXPECT_NE(out.find("struktur element direction (3): ok"), std::string::npos);
    // A bad element is reported, not thrown.
    CStructElement bad;
    const std::string refused = CaptureStdout([&] { m.TestMorphology(slice, bad, 6); });
    EXPECT_NE(refused.find("Invalid 3d struct element for 2d images: 1 1 1 1 1 1 1 1 1 1 1 1 1 "), std::string::npos);
    EXPECT_EQ(refused.find("struktur element direction (0)"), refused.find("Test Morphology") + 16);
}

// ---------------------------------------------------------------- operations

TEST(Morphology, ArgumentChecks) {
    TELV::CImage vol(TELV::IMAGE_GREY_8, TELV::CSize(4, 4, 4));
    TELV::CImage slice(TELV::IMAGE_GREY_8, TELV::CSize(4, 4));
    CStructElement cube, bad;
    cube.SetStructElementCube(3);
    CMorphology m;
    EXPECT_EQ(XeloWhat([&] { m.Erosion(slice, bad, 6); }),
              "Invalid 3d struct element for 2d images: 1 1 1 1 1 1 1 1 1 1 1 1 1 ");
    EXPECT_EQ(XeloWhat([&] { m.Erosion(vol, bad, 6); }),
              "Invalid struct element for 3d images: 1 1 1 1 1 1 1 1 1 1 1 1 1 ");
    CStructElement wide2d;
    wide2d.SetStructElementSquare(3);
    wide2d.m_nLength[5] = 3;
    EXPECT_EQ(XeloWhat([&] { m.Dilation(slice, wide2d, 6); }),
              "Invalid struct element for 2d images: 3 3 0 0 0 3 0 0 0 0 0 0 0 ");
    const char* names[] = {"no edge treatment", "adaptive filter mask", "embedded", "periodic", "", "reflective"};
    for (int id : {0, 1, 2, 3, 5})
        EXPECT_EQ(XeloWhat([&] { m.Erosion(vol, cube, id); }),
                  std::string("Edge condition '") + names[id] +
                      "' is not supported, use ::ReflectiveDoubledEdge instead ");
    for (int id : {7, -1}) EXPECT_EQ(XeloWhat([&] { m.Opening(vol, cube, id); }), "Invalid edge condition");
    try {
        m.Erosion(vol, cube, 2);
    } catch (const Xelo::CException& e) {
        EXPECT_NE(std::string(e.what()).find("Function 'Xelo::CMorphology::CheckMorphologyParameters'\n in File "
                                             "'Algorithm/Morphology/Morphology'"),
                  std::string::npos)
            << e.what();
    }

    TELV::CImage rgb(TELV::IMAGE_RGB_8, TELV::CSize(4, 4, 4));
    EXPECT_EQ(XeloWhat([&] { m.Erosion(rgb, cube, 6); }), "Invalid image type for erosion");
    EXPECT_EQ(XeloWhat([&] { m.Closure(rgb, cube, 6); }), "Invalid image type for closure");
    EXPECT_TELV_THROW(m.WhiteTopHat(rgb, cube, 6), Generic, "Image type IMAGE_RGB_8 not supported.");
    EXPECT_TELV_THROW(m.MorphGradient(rgb, cube, 6), Generic, "Image type IMAGE_RGB_8 not supported.");
    EXPECT_TELV_THROW(m.Mean(rgb, cube, 6), Generic, "Image type IMAGE_RGB_8 not supported.");
    EXPECT_TRUE(m.m_sDescription.empty());

    m.Dilation(vol, cube, 6);
    EXPECT_EQ(m.m_sDescription, "Dilation Cube (3) ");

    // Binomial weights beyond the exact 64-bit sums are refused.
    CStructElement longLine;
    longLine.SetStructElementLine3d(0, 57);
    EXPECT_EQ(XeloWhat([&] { m.Binomial(vol, longLine, 6); }),
              "Segment length 57 too long for the binomial smoothing of this image type (at most 56)");
    longLine.SetStructElementLine3d(0, 56);
    m.Binomial(vol, longLine, 6);
    EXPECT_EQ(m.m_sDescription, "BinomialMorph Line3d (d: 1, s: 56) ");
    TELV::CImage fvol(TELV::IMAGE_GREY_F, TELV::CSize(4, 4, 4));
    longLine.SetStructElementLine3d(0, 33);
    EXPECT_EQ(XeloWhat([&] { m.Binomial(fvol, longLine, 6); }),
              "Segment length 33 too long for the binomial smoothing of this image type (at most 32)");
}

TEST(Morphology, ConstantImagesAndEdgeIdFour) {
    CStructElement ball;
    ball.SetStructElementBall(5);
    for (const auto* type : {&TELV::IMAGE_GREY_8, &TELV::IMAGE_GREY_16, &TELV::IMAGE_GREY_F, &TELV::IMAGE_BOOL}) {
        TELV::CImage im(*type, TELV::CSize(6, 5, 4));
        std::memset(im.Buffer().Ptr(), 1, static_cast<std::size_t>(xelotest::Str(im, 2) * 4));
        const TELV::CImage original(im);
        CMorphology m;
        for (auto op : {&CMorphology::Erosion, &CMorphology::Dilation, &CMorphology::Opening, &CMorphology::Closure}) {
            (m.*op)(im, ball, 6);
            EXPECT_EQ(std::memcmp(im.Buffer().Ptr(), original.Buffer().Ptr(), static_cast<std::size_t>(xelotest::Str(im, 2) * 4)), 0);
        }
        for (auto op : {&CMorphology::WhiteTopHat, &CMorphology::BlackTopHat, &CMorphology::MorphGradient}) {
            TELV::CImage work(original);
            (m.*op)(work, ball, 6);
            for (std::int64_t i = 0; i < xelotest::Str(work, 2) * 4; ++i) ASSERT_EQ(work.Buffer().Ptr()[i], 0);
        }
    }
    // Id 4 gives what id 6 gives.
    std::mt19937 gen(3);
    std::vector<std::uint16_t> v(8 * 7 * 6);
    for (auto& x : v) x = static_cast<std::uint16_t>(gen());
    TELV::CImage a(TELV::IMAGE_GREY_16, TELV::CSize(8, 7, 6)), b(TELV::IMAGE_GREY_16, TELV::CSize(8, 7, 6));
    Fill(a, v);
    Fill(b, v);
    CMorphology m;
    m.Closure(a, ball, 4);
    m.Closure(b, ball, 6);
    EXPECT_EQ(Read<std::uint16_t>(a), Read<std::uint16_t>(b));
}

// A two-dimensional element acts in the x-y plane, on a single slice and on
// every slice of a volume: its third length is the diagonal (1, 1), never z.
TEST(Morphology, TwoDimensionalElementsActInTheirPlane) {
    const std::uint64_t custom[4] = {3, 3, 5, 0};
    CStructElement e;
    e.SetStructElementCustom2d(custom);
    std::uint64_t c3[13] = {3, 3, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    CStructElement e3;
    e3.SetStructElementCustom3d(c3);
    std::mt19937 gen(5);
    for (const TELV::CSize& size : {TELV::CSize(9, 8, 7), TELV::CSize(9, 8)}) {
        std::vector<std::uint8_t> v(static_cast<std::size_t>(size.x * size.y * (size.Dim() == 3 ? size.z : 1)));
        for (auto& x : v) x = static_cast<std::uint8_t>(gen());
        TELV::CImage im(TELV::IMAGE_GREY_8, size), ref(TELV::IMAGE_GREY_8, size);
        Fill(im, v);
        Fill(ref, v);
        CMorphology m;
        m.Erosion(im, e, 6);
        m.Erosion(ref, e3, 6);
        EXPECT_EQ(Read<std::uint8_t>(im), Read<std::uint8_t>(ref)) << size.Dim() << "-D";
    }

    // One voxel dilated by the diagonal line of length 3, on a volume.
    TELV::CImage vol(TELV::IMAGE_GREY_8, TELV::CSize(7, 7, 5));
    std::vector<std::uint8_t> dot(7 * 7 * 5, 0);
    dot[3 + 7 * (3 + 7 * 2)] = 200;
    Fill(vol, dot);
    CStructElement diagonal;
    diagonal.SetStructElementLine2d(2, 3);
    CMorphology m;
    m.Dilation(vol, diagonal, 6);
    std::vector<std::uint8_t> expected(7 * 7 * 5, 0);
    for (int d : {2, 3, 4}) expected[static_cast<std::size_t>(d + 7 * (d + 7 * 2))] = 200;
    EXPECT_EQ(Read<std::uint8_t>(vol), expected);

    // A 2-D element with a length beyond its four directions is refused on a
    // volume as on a slice.
    CStructElement wide2d;
    wide2d.SetStructElementSquare(3);
    wide2d.m_nLength[5] = 3;
    TELV::CImage cube(TELV::IMAGE_GREY_8, TELV::CSize(4, 4, 4));
    EXPECT_EQ(XeloWhat([&] { m.Dilation(cube, wide2d, 6); }),
              "Invalid struct element for 3d images: 3 3 0 0 0 3 0 0 0 0 0 0 0 ");
}

TEST(Morphology, AlgebraicOperations) {
    CMorphology m;
    TELV::CImage vol(TELV::IMAGE_GREY_8, TELV::CSize(8, 8, 8));
    CStructElement ball3;
    ball3.SetStructElementBall(3);
    EXPECT_EQ(XeloWhat([&] { m.OpeningAlgeb(vol, ball3, 6); }),
              "Invalid struct element for 3d images: 0 0 0 1 0 0 0 0 0 0 0 0 0 ");

    // Cube 3 with unit spacing: maximum of the openings along x, y and z;
    // with spacing (1, 1, 2) the segments become 4, 4 and 2.
    std::mt19937 gen(11);
    std::vector<std::uint8_t> v(8 * 8 * 8);
    for (auto& x : v) x = static_cast<std::uint8_t>(gen() % 7);
    for (int spaced = 0; spaced < 2; ++spaced) {
        TELV::CImage im(TELV::IMAGE_GREY_8, TELV::CSize(8, 8, 8));
        Fill(im, v);
        if (spaced) TELV::CZarnHeaderTools::SetSpacing(im, 1, 1, 2);
        CStructElement cube;
        cube.SetStructElementCube(3);
        m.OpeningAlgeb(im, cube, 6);
        EXPECT_EQ(m.m_sDescription, "OpeningAlgeb Cube (3) ");
        std::vector<std::uint8_t> expect(v.size(), 0);
        const std::uint64_t lens[3] = {spaced ? 4u : 3u, spaced ? 4u : 3u, spaced ? 2u : 3u};
        for (int d = 0; d < 3; ++d) {
            TELV::CImage t(TELV::IMAGE_GREY_8, TELV::CSize(8, 8, 8));
            Fill(t, v);
            CStructElement line;
            line.SetStructElementLine3d(static_cast<std::uint64_t>(d), lens[d]);
            m.Opening(t, line, 6);
            const auto r = Read<std::uint8_t>(t);
            for (std::size_t i = 0; i < r.size(); ++i) expect[i] = std::max(expect[i], r[i]);
        }
        EXPECT_EQ(Read<std::uint8_t>(im), expect) << "spaced " << spaced;
    }
    // A ball on a single slice: the openings along z-directions are the input.
    std::vector<float> s(10 * 9);
    for (auto& x : s) x = static_cast<float>(gen() % 100) / 4.f;
    TELV::CImage slice(TELV::IMAGE_GREY_F, TELV::CSize(10, 9));
    Fill(slice, s);
    CStructElement ball5;
    ball5.SetStructElementBall(5);
    m.OpeningAlgeb(slice, ball5, 6);
    EXPECT_EQ(Read<float>(slice), s);
    Fill(slice, s);
    m.ClosureAlgeb(slice, ball5, 6);
    EXPECT_EQ(Read<float>(slice), s);
    EXPECT_EQ(m.m_sDescription.substr(0, 13), "ClosureAlgeb ");
}

// scipy.ndimage oracle: every case is a random volume, the operation, the
// element's footprint (the Minkowski sum of its segments, with the even
// windows placed as the passes place them) and scipy's result in mode
// 'reflect' (the reflective double edge). Elements with diagonal segments are
// compared on the interior, where no window leaves the volume.
const char* kMorphOracle = R"PY(
import sys, os, numpy as np
from scipy import ndimage as ndi
out = sys.argv[1]
rng = np.random.default_rng(1234)
steps = [(1,0,0),(0,1,0),(0,0,1),(1,1,0),(-1,1,0),(1,0,1),(1,0,-1),(0,1,1),(0,-1,1),(1,1,1),(-1,1,1),(1,-1,1),(-1,-1,1)]
def ball(l):
    ax = [l]*3
    f = int(l/np.sqrt(2)+0.5); s = int(l/np.sqrt(3)+0.5)
    return ax + [f]*6 + [s]*4
def offsets(lengths, placement):
    pts = {(0,0,0)}
    for d, L in enumerate(lengths):
        if L <= 1: continue
        h = L//2
        if L % 2: ts = range(-h, h+1)
        elif placement == 1: ts = range(-h, h)
        else: ts = range(-h+1, h+1)
        sx, sy, sz = steps[d]
        pts = {(x+t*sx, y+t*sy, z+t*sz) for (x,y,z) in pts for t in ts}
    return pts
def footprint(lengths, placement):
    pts = offsets(lengths, placement)
    r = max(max(abs(c) for c in p) for p in pts)
    fp = np.zeros((2*r+1,)*3, bool)
    for (x,y,z) in pts: fp[z+r, y+r, x+r] = True
    return fp, r
def erode(a, lengths):
    fp, r = footprint(lengths, 1); return ndi.minimum_filter(a, footprint=fp, mode='reflect')
def dilate(a, lengths):
    fp, r = footprint(lengths, 0); return ndi.maximum_filter(a, footprint=fp, mode='reflect')
def reach(lengths):
    return max(footprint(lengths, 0)[1], footprint(lengths, 1)[1])
cases = []
def add(dtype, shape, op, kind, lengths, interior):
    if dtype == 'f4': a = (rng.standard_normal(shape)*100).astype(np.float32)
    elif dtype in ('bin', 'bool'): a = (rng.random(shape) < 0.7).astype(np.uint8)
    else: a = rng.integers(0, np.iinfo(dtype).max, size=shape, dtype=np.uint64).astype(dtype)
    if op == 'ero': b = erode(a, lengths)
    elif op == 'dil': b = dilate(a, lengths)
    elif op == 'open': b = dilate(erode(a, lengths), lengths)
    elif op == 'close': b = erode(dilate(a, lengths), lengths)
    elif op == 'wth':
        o = dilate(erode(a, lengths), lengths)
        b = (a - o) if dtype == 'f4' else np.where(a >= o, a - o, 0).astype(a.dtype)
        if dtype in ('bin','bool'): b = (a & (1 - o)).astype(np.uint8)
    elif op == 'bth':
        c = erode(dilate(a, lengths), lengths)
        b = (c - a) if dtype == 'f4' else np.where(c >= a, c - a, 0).astype(a.dtype)
    elif op == 'grad':
        b = dilate(a, lengths) - erode(a, lengths)
    k = len(cases)
    a.tofile(os.path.join(out, f'in{k}.raw')); b.tofile(os.path.join(out, f'out{k}.raw'))
    r = reach(lengths) if interior else 0
    cases.append(f"{k} {dtype} {shape[2]} {shape[1]} {shape[0]} {op} {kind} {r} " + " ".join(map(str, lengths)))
cube = lambda n: [n,n,n] + [0]*10
cuboid = lambda x,y,z: [x,y,z] + [0]*10
add('u1', (17,19,23), 'ero', 'cube', cube(5), False)
add('u1', (17,19,23), 'dil', 'cube', cube(5), False)
add('u2', (16,11,13), 'ero', 'cuboid', cuboid(4,3,6), False)
add('u2', (16,11,13), 'dil', 'cuboid', cuboid(4,3,6), False)
add('u4', (9,12,10), 'open', 'cuboid', cuboid(3,5,2), False)
add('f4', (12,13,14), 'close', 'cube', cube(4), False)
add('f4', (12,13,14), 'ero', 'cube', cube(3), False)
add('u1', (3,4,21), 'dil', 'cuboid', cuboid(9,11,7), False)
add('bin', (15,14,13), 'ero', 'cube', cube(3), False)
add('bin', (15,14,13), 'dil', 'cuboid', cuboid(2,3,5), False)
add('bool', (10,11,12), 'open', 'cube', cube(3), False)
add('bool', (10,11,12), 'wth', 'cube', cube(3), False)
add('u1', (13,12,11), 'wth', 'cube', cube(3), False)
add('u2', (13,12,11), 'bth', 'cuboid', cuboid(3,2,3), False)
add('f4', (13,12,11), 'grad', 'cube', cube(3), False)
add('u1', (34,35,36), 'ero', 'ball', ball(5), True)
add('u1', (34,35,36), 'dil', 'ball', ball(5), True)
add('f4', (28,29,30), 'ero', 'ball', ball(4), True)
add('u2', (28,29,30), 'open', 'ball', ball(3), True)
add('u1', (1,30,31), 'ero', 'square', cuboid(5,4,0), False)
open(os.path.join(out, 'manifest.txt'), 'w').write("\n".join(cases) + "\n")
)PY";

template <class T>
void CheckCase(const telvtest::TempDir& dir, const TELV::IImage::CType& type, int k, std::int64_t X, std::int64_t Y,
               std::int64_t Z, const std::string& op, const CStructElement& e, std::int64_t r,
               const std::string& label) {
    auto input = xelotest::ReadRaw<T>(dir.File("in" + std::to_string(k) + ".raw"));
    const auto expected = xelotest::ReadRaw<T>(dir.File("out" + std::to_string(k) + ".raw"));
    TELV::CImage im(type, Z == 1 ? TELV::CSize(X, Y) : TELV::CSize(X, Y, Z));
    Fill(im, input);
    CMorphology m;
    if (op == "ero") m.Erosion(im, e, 6);
    else if (op == "dil") m.Dilation(im, e, 6);
    else if (op == "open") m.Opening(im, e, 6);
    else if (op == "close") m.Closure(im, e, 6);
    else if (op == "wth") m.WhiteTopHat(im, e, 6);
    else if (op == "bth") m.BlackTopHat(im, e, 6);
    else if (op == "grad") m.MorphGradient(im, e, 6);
    const auto got = Read<T>(im);
    ASSERT_EQ(got.size(), expected.size());
    std::size_t bad = 0, checked = 0;
    for (std::int64_t z = 0; z < Z; ++z)
        for (std::int64_t y = 0; y < Y; ++y)
            for (std::int64_t x = 0; x < X; ++x) {
                if (r > 0 && (x < r || y < r || z < r || x >= X - r || y >= Y - r || z >= Z - r)) continue;
                const std::size_t i = static_cast<std::size_t>((z * Y + y) * X + x);
                ++checked;
                if (!(got[i] == expected[i])) ++bad;
            }
    EXPECT_GT(checked, 0u) << label;
    EXPECT_EQ(bad, 0u) << label << ": " << bad << " of " << checked << " pixels differ from scipy";
}

TEST(Morphology, MatchesScipyOnRandomVolumes) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    telvtest::TempDir dir;
    const auto lines = xelotest::RunOracle(dir, kMorphOracle);
    ASSERT_EQ(lines.size(), 20u);
    for (const std::string& line : lines) {
        std::istringstream in(line);
        int k;
        std::string dtype, op, kind;
        std::int64_t X, Y, Z, r;
        in >> k >> dtype >> X >> Y >> Z >> op >> kind >> r;
        std::uint64_t lengths[13];
        for (auto& l : lengths) in >> l;
        CStructElement e;
        if (kind == "cube") e.SetStructElementCube(lengths[0]);
        else if (kind == "cuboid") e.SetStructElementCuboid(lengths[0], lengths[1], lengths[2]);
        else if (kind == "ball") e.SetStructElementBall(lengths[0]);
        else if (kind == "square") e.SetStructElementRectangle(lengths[0], lengths[1]);
        for (int i = 0; i < 13; ++i) ASSERT_EQ(e.m_nLength[i], static_cast<std::int64_t>(lengths[i])) << line;
        if (dtype == "u1") CheckCase<std::uint8_t>(dir, TELV::IMAGE_GREY_8, k, X, Y, Z, op, e, r, line);
        else if (dtype == "u2") CheckCase<std::uint16_t>(dir, TELV::IMAGE_GREY_16, k, X, Y, Z, op, e, r, line);
        else if (dtype == "u4") CheckCase<std::uint32_t>(dir, TELV::IMAGE_GREY_32, k, X, Y, Z, op, e, r, line);
        else if (dtype == "f4") CheckCase<float>(dir, TELV::IMAGE_GREY_F, k, X, Y, Z, op, e, r, line);
        else if (dtype == "bin") CheckCase<std::uint8_t>(dir, TELV::IMAGE_BINARY_FG, k, X, Y, Z, op, e, r, line);
        else if (dtype == "bool") CheckCase<std::uint8_t>(dir, TELV::IMAGE_BOOL, k, X, Y, Z, op, e, r, line);
    }
}

// Binary erosion and dilation of the morphology equal scipy's binary_erosion
// (border 1) and binary_dilation (border 0) with a box structure.
const char* kBinaryOracle = R"PY(
import sys, os, numpy as np
from scipy import ndimage as ndi
out = sys.argv[1]
rng = np.random.default_rng(77)
a = (rng.random((14, 15, 16)) < 0.75).astype(np.uint8)
a.tofile(os.path.join(out, 'in.raw'))
ndi.binary_erosion(a, structure=np.ones((3, 5, 3), bool), border_value=1).astype(np.uint8).tofile(os.path.join(out, 'ero.raw'))
ndi.binary_dilation(a < 1, structure=np.ones((3, 5, 3), bool), border_value=0).astype(np.uint8).tofile(os.path.join(out, 'dil.raw'))
open(os.path.join(out, 'manifest.txt'), 'w').write('ok\n')
)PY";

TEST(Morphology, BinaryOperationsMatchScipyBinaryMorphology) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    telvtest::TempDir dir;
    ASSERT_EQ(xelotest::RunOracle(dir, kBinaryOracle).size(), 1u);
    const auto input = xelotest::ReadRaw<std::uint8_t>(dir.File("in.raw"));
    CStructElement e;
    e.SetStructElementCuboid(3, 5, 3);
    CMorphology m;
    TELV::CImage a(TELV::IMAGE_BINARY_FG, TELV::CSize(16, 15, 14));
    Fill(a, input);
    m.Erosion(a, e, 6);
    EXPECT_EQ(Read<std::uint8_t>(a), xelotest::ReadRaw<std::uint8_t>(dir.File("ero.raw")));
    TELV::CImage b(TELV::IMAGE_BOOL, TELV::CSize(16, 15, 14));
    std::vector<std::uint8_t> flipped;
    for (auto v : input) flipped.push_back(v == 0 ? 1 : 0);
    Fill(b, flipped);
    m.Dilation(b, e, 6);
    const auto got = Read<std::uint8_t>(b);
    EXPECT_EQ(got, xelotest::ReadRaw<std::uint8_t>(dir.File("dil.raw")));
}

}  // namespace

}  // namespace morphologytest
