// The Xelo templates of the geometric tools: padding, the nine axis
// permutations and the shrinker — their checks in order with the exact
// texts, function texts, files and lines, the documented small cases, and
// refusals that leave the output as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"
#include "Xelo/Utils/CoordinateAxisPermutation.h"
#include "Xelo/Utils/ImageShrinker.h"
#include "Xelo/Utils/Padding.h"
#include "telvtest/ExceptionMatchers.h"

namespace {

using namespace TELV;
using telvtest::At;
using telvtest::MakeImage;
using telvtest::Pixels;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

// The text of the Xelo exception the action raises ("(nothing thrown)" else).
std::string XeloText(const std::function<void()>& action) { return telvtest::WhatOf<Xelo::CException>(action); }

std::string Header(const std::string& function, const std::string& file, int line) {
    return "Function '" + function + "'\n in File '" + file + "'\n at Line " + std::to_string(line) + ":\n";
}

// The message after the three-line location header.
std::string Message(const std::string& text) {
    std::size_t p = 0;
    for (int i = 0; i < 3 && p != std::string::npos; ++i) p = text.find('\n', p == 0 ? 0 : p + 1);
    return p == std::string::npos ? text : text.substr(p + 1);
}

std::string FunctionOf(const std::string& text) {
    const auto a = text.find('\''), b = text.find('\'', a + 1);
    return text.substr(a + 1, b - a - 1);
}

// ---- padding ------------------------------------------------------------------------

TEST(Padding, CopiesAtTheOffsetAndFillsTheRest) {
    auto in = MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {1, 2, 3, 4});
    CImage out(IMAGE_GREY_8, CSize(4, 4));
    Xelo::CPadding<u8>().Pad(out, *in, CSize(1, 1, 0), 9.0);
    EXPECT_EQ(Pixels<u8>(out), (std::vector<u8>{9, 9, 9, 9, 9, 1, 2, 9, 9, 3, 4, 9, 9, 9, 9, 9}));

    // The output of the input's size: a plain copy.
    auto v = MakeImage<float>(IMAGE_GREY_F, CSize(3, 2, 2), {1.5f, -0.0f, 7.0f});
    CImage same(IMAGE_GREY_F, CSize(3, 2, 2));
    Xelo::CPadding<float>().Pad(same, *v, CSize(0, 0, 0), 5.0);
    EXPECT_EQ(std::memcmp(Pixels<float>(same).data(), Pixels<float>(*v).data(), 12 * sizeof(float)), 0);

    // A 2-D input into a volume becomes plane oz; the planes around it are filled.
    auto flat = MakeImage<u16>(IMAGE_GREY_16, CSize(3, 3), {1, 2, 3, 4, 5, 6, 7, 8, 9});
    CImage vol(IMAGE_GREY_16, CSize(3, 3, 3));
    Xelo::CPadding<u16>().Pad(vol, *flat, CSize(0, 0, 1), 60000.0);
    const auto p = Pixels<u16>(vol);
    EXPECT_EQ(std::vector<u16>(p.begin(), p.begin() + 9), std::vector<u16>(9, 60000));
    EXPECT_EQ(std::vector<u16>(p.begin() + 9, p.begin() + 18), Pixels<u16>(*flat));
    EXPECT_EQ(std::vector<u16>(p.begin() + 18, p.end()), std::vector<u16>(9, 60000));
}

TEST(Padding, FillValuesOfEachType) {
    struct Case {
        double value;
        u32 u8Fill, u16Fill, u32Fill;
    };
    // Truncated toward zero, then the low bits: no lower bound is checked.
    const Case cases[] = {{255, 255, 255, 255}, {3.9, 3, 3, 3}, {-1, 255, 65535, 4294967295u}, {-0.5, 0, 0, 0}};
    for (const Case& c : cases) {
        auto a = MakeImage<u8>(IMAGE_GREY_8, CSize(1, 1), {0});
        CImage oa(IMAGE_GREY_8, CSize(2, 1));
        Xelo::CPadding<u8>().Pad(oa, *a, CSize(1, 0, 0), c.value);
        EXPECT_EQ(At<u8>(oa, 0), c.u8Fill) << c.value;
        auto b = MakeImage<u16>(IMAGE_GREY_16, CSize(1, 1), {0});
        CImage ob(IMAGE_GREY_16, CSize(2, 1));
        Xelo::CPadding<u16>().Pad(ob, *b, CSize(1, 0, 0), c.value);
        EXPECT_EQ(At<u16>(ob, 0), c.u16Fill) << c.value;
        auto d = MakeImage<u32>(IMAGE_GREY_32, CSize(1, 1), {0});
        CImage od(IMAGE_GREY_32, CSize(2, 1));
        Xelo::CPadding<u32>().Pad(od, *d, CSize(1, 0, 0), c.value);
        EXPECT_EQ(At<u32>(od, 0), c.u32Fill) << c.value;
    }
    auto f = MakeImage<float>(IMAGE_GREY_F, CSize(1, 1), {0});
    CImage of(IMAGE_GREY_F, CSize(2, 1));
    Xelo::CPadding<float>().Pad(of, *f, CSize(1, 0, 0), 0.1);
    EXPECT_EQ(At<float>(of, 0), 0.1f);
    // A binary image takes 0 and 1.
    auto bin = MakeImage<u8>(IMAGE_BINARY_FG, CSize(1, 1), {1});
    CImage ob(IMAGE_BINARY_FG, CSize(2, 1));
    Xelo::CPadding<u8>().Pad(ob, *bin, CSize(1, 0, 0), 1.0);
    EXPECT_EQ(Pixels<u8>(ob), (std::vector<u8>{1, 1}));
}

TEST(Padding, RefusalsInOrderLeaveTheOutputAsItWas) {
    struct Case {
        std::string name;
        std::function<void(CImage& out)> call;
        CSize outSize;
        const IImage::CType* outType;
        std::string function;
        std::string message;
    };
    auto grey8 = MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {1});
    auto vol8 = MakeImage<u8>(IMAGE_GREY_8, CSize(3, 3, 3), {1});
    auto line8 = MakeImage<u8>(IMAGE_GREY_8, CSize(4), {1});
    auto grey16 = MakeImage<u16>(IMAGE_GREY_16, CSize(2, 2), {1});
    auto binary = MakeImage<u8>(IMAGE_BINARY_FG, CSize(2, 2), {1});
    auto grey32 = MakeImage<u32>(IMAGE_GREY_32, CSize(2, 2), {1});
    auto flt = MakeImage<float>(IMAGE_GREY_F, CSize(2, 2), {1});
    const std::string u8f = "Xelo::CPadding<unsigned char>::Pad";
    const Case cases[] = {
        {"1-D input", [&](CImage& o) { Xelo::CPadding<u8>().Pad(o, *line8, CSize(0, 0, 0), 0); }, CSize(4, 4),
         &IMAGE_GREY_8, u8f, "image dimension 1 not supported"},
        {"3-D into 2-D", [&](CImage& o) { Xelo::CPadding<u8>().Pad(o, *vol8, CSize(0, 0, 0), 0); }, CSize(4, 4),
         &IMAGE_GREY_8, u8f, "input and output image dimension do not match (3 vs 2)."},
        {"2-D into 1-D", [&](CImage& o) { Xelo::CPadding<u8>().Pad(o, *grey8, CSize(0, 0, 0), 0); }, CSize(9),
         &IMAGE_GREY_8, u8f, "input and output image dimension do not match (2 vs 1)."},
        {"input type", [&](CImage& o) { Xelo::CPadding<u8>().Pad(o, *grey16, CSize(0, 0, 0), 0); }, CSize(4, 4),
         &IMAGE_GREY_8, u8f, "input image type 'unsigned short' does not match"},
        {"output type", [&](CImage& o) { Xelo::CPadding<u8>().Pad(o, *grey8, CSize(0, 0, 0), 0); }, CSize(4, 4),
         &IMAGE_GREY_F, u8f, "input image type 'float' does not match"},
        {"256", [&](CImage& o) { Xelo::CPadding<u8>().Pad(o, *grey8, CSize(0, 0, 0), 256.7); }, CSize(4, 4),
         &IMAGE_GREY_8, u8f, "padding value '256' is too big"},
        {"70000", [&](CImage& o) { Xelo::CPadding<u16>().Pad(o, *grey16, CSize(0, 0, 0), 70000); }, CSize(4, 4),
         &IMAGE_GREY_16, "Xelo::CPadding<unsigned short>::Pad", "padding value '70000' is too big"},
        {"2^32", [&](CImage& o) { Xelo::CPadding<u32>().Pad(o, *grey32, CSize(0, 0, 0), 4294967296.0); },
         CSize(4, 4), &IMAGE_GREY_32, "Xelo::CPadding<unsigned int>::Pad", "padding value '4294967296' is too big"},
        {"float", [&](CImage& o) { Xelo::CPadding<float>().Pad(o, *flt, CSize(0, 0, 0), 1e39); }, CSize(4, 4),
         &IMAGE_GREY_F, "Xelo::CPadding<float>::Pad", "padding value 'inf' is too big"},
        {"binary 2", [&](CImage& o) { Xelo::CPadding<u8>().Pad(o, *binary, CSize(0, 0, 0), 2); }, CSize(4, 4),
         &IMAGE_BINARY_FG, u8f, "padding value '2' is neither foreground nor background."},
        {"binary 0.5", [&](CImage& o) { Xelo::CPadding<u8>().Pad(o, *binary, CSize(0, 0, 0), 0.5); }, CSize(4, 4),
         &IMAGE_BINARY_FG, u8f, "padding value '0' is neither foreground nor background."},
        {"too small", [&](CImage& o) { Xelo::CPadding<u8>().Pad(o, *grey8, CSize(2, 0, 0), 0); }, CSize(3, 2),
         &IMAGE_GREY_8, u8f, "output image type too small"},
        {"negative upper", [&](CImage& o) { Xelo::CPadding<u8>().Pad(o, *grey8, CSize(0, 0, 0), 0); }, CSize(2, 1),
         &IMAGE_GREY_8, u8f, "output image type too small"},
        // A negative offset would write before the output's first pixel.
        {"negative offset", [&](CImage& o) { Xelo::CPadding<u8>().Pad(o, *grey8, CSize(-1, 0, 0), 0); },
         CSize(4, 4), &IMAGE_GREY_8, u8f, "negative offset (-1,0,0) not supported"},
        {"negative z offset", [&](CImage& o) { Xelo::CPadding<u8>().Pad(o, *grey8, CSize(0, 0, -2), 0); },
         CSize(4, 4, 4), &IMAGE_GREY_8, u8f, "negative offset (0,0,-2) not supported"},
    };
    for (const Case& c : cases) {
        CImage out(*c.outType, c.outSize);
        std::memset(out.Buffer().Ptr(), 0x5a, out.Buffer().Size());
        const std::string text = XeloText([&] { c.call(out); });
        EXPECT_EQ(Message(text), c.message) << c.name;
        EXPECT_EQ(FunctionOf(text), c.function) << c.name;
        EXPECT_NE(text.find(" in File 'Utils/Padding'\n"), std::string::npos) << c.name;
        bool untouched = true;
        for (std::size_t i = 0; i < out.Buffer().Size(); ++i) untouched &= out.Buffer().Ptr()[i] == 0x5a;
        EXPECT_TRUE(untouched) << c.name;
    }
}

// ---- axis permutation ---------------------------------------------------------------

// The voxel values of a (4, 3, 2) volume: 100 z + 10 y + x.
std::unique_ptr<CImage> Numbered() {
    std::vector<u16> v;
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) v.push_back(static_cast<u16>(100 * z + 10 * y + x));
    return MakeImage<u16>(IMAGE_GREY_16, CSize(4, 3, 2), v);
}

TEST(CoordinateAxisPermutation, WorkedExamples) {
    Xelo::CCoordinateAxisPermutation<u16> p;
    auto in = Numbered();
    CImage out(IMAGE_GREY_16, in->Size(), in->Stride());
    p.RotationCountercwZ(out, *in);
    EXPECT_EQ(out.Size(), CSize(3, 4, 2));
    EXPECT_EQ(At<u16>(out, 2, 0, 0), 0);
    EXPECT_EQ(At<u16>(out, 0, 3, 1), 123);
    p.RotationCountercwX(out, *in);
    EXPECT_EQ(out.Size(), CSize(4, 2, 3));
    EXPECT_EQ(At<u16>(out, 3, 0, 2), 123);
    p.RotationClockwiseY(out, *in);
    EXPECT_EQ(out.Size(), CSize(2, 3, 4));
    EXPECT_EQ(At<u16>(out, 0, 2, 3), 123);

    // Extents of 1 are no special case.
    auto column = MakeImage<u8>(IMAGE_GREY_8, CSize(1, 1, 5), {1, 2, 3, 4, 5});
    CImage c(IMAGE_GREY_8, column->Size());
    Xelo::CCoordinateAxisPermutation<u8>().RotationClockwiseX(c, *column);
    EXPECT_EQ(c.Size(), CSize(1, 5, 1));
    EXPECT_EQ(Pixels<u8>(c), (std::vector<u8>{1, 2, 3, 4, 5}));

    // A 2-D transpose.
    std::vector<u8> v(15);
    for (int i = 0; i < 15; ++i) v[i] = static_cast<u8>(i);
    auto flat = MakeImage<u8>(IMAGE_GREY_8, CSize(5, 3), v);
    CImage t(IMAGE_GREY_8, flat->Size());
    Xelo::CCoordinateAxisPermutation<u8>().ReflectionXYPlane(t, *flat);
    EXPECT_EQ(t.Size(), CSize(3, 5));
    EXPECT_EQ(t.Size().Dim(), 2);
    EXPECT_EQ(At<u8>(t, 0, 4), 4);
}

TEST(CoordinateAxisPermutation, InversePairsAndFourTurnsRestoreTheInput) {
    using P = Xelo::CCoordinateAxisPermutation<u16>;
    using Op = void (P::*)(CImage&, const CImage&) const;
    const std::pair<Op, Op> inverse[] = {{&P::RotationCountercwX, &P::RotationClockwiseX},
                                         {&P::RotationCountercwY, &P::RotationClockwiseY},
                                         {&P::RotationCountercwZ, &P::RotationClockwiseZ},
                                         {&P::ReflectionXYPlane, &P::ReflectionXYPlane},
                                         {&P::ReflectionYZPlane, &P::ReflectionYZPlane},
                                         {&P::ReflectionXZPlane, &P::ReflectionXZPlane}};
    auto in = Numbered();
    P p;
    for (const auto& [there, back] : inverse) {
        CImage a(IMAGE_GREY_16, in->Size()), b(IMAGE_GREY_16, in->Size());
        (p.*there)(a, *in);
        (p.*back)(b, a);
        EXPECT_EQ(b.Size(), in->Size());
        EXPECT_EQ(Pixels<u16>(b), Pixels<u16>(*in));
        CImage c(IMAGE_GREY_16, in->Size()), d(IMAGE_GREY_16, in->Size());
        (p.*there)(c, *in);
        (p.*there)(d, c);
        (p.*there)(c, d);
        (p.*there)(d, c);
        EXPECT_EQ(Pixels<u16>(d), Pixels<u16>(*in));
    }
}

TEST(CoordinateAxisPermutation, ChecksInOrderWithTheirFunctionTexts) {
    // Every operation of every element type names itself; a 1-D input fails
    // each with the first check.
    const char* ops[] = {"RotationCountercwZ", "RotationClockwiseZ", "RotationCountercwX",
                         "RotationClockwiseX", "RotationCountercwY", "RotationClockwiseY",
                         "ReflectionXYPlane",  "ReflectionYZPlane",  "ReflectionXZPlane"};
    auto run = [&](auto tag, const IImage::CType& type) {
        using T = decltype(tag);
        using P = Xelo::CCoordinateAxisPermutation<T>;
        using Op = void (P::*)(CImage&, const CImage&) const;
        const Op table[] = {&P::RotationCountercwZ, &P::RotationClockwiseZ, &P::RotationCountercwX,
                            &P::RotationClockwiseX, &P::RotationCountercwY, &P::RotationClockwiseY,
                            &P::ReflectionXYPlane,  &P::ReflectionYZPlane,  &P::ReflectionXZPlane};
        CImage line(type, CSize(4)), out(type, CSize(4));
        for (int i = 0; i < 9; ++i) {
            const std::string text = XeloText([&] { (P().*table[i])(out, line); });
            EXPECT_EQ(FunctionOf(text), std::string("Xelo::CCoordinateAxisPermutation<") +
                                            Xelo::Impl::ElementSpelling<T>() + ">::" + ops[i]);
            EXPECT_EQ(Message(text), "image dimension 1 not supported");
            EXPECT_NE(text.find(" in File 'Utils/CoordinateAxisPermutation'\n"), std::string::npos);
        }
    };
    run(bool{}, IMAGE_BOOL);
    run(u8{}, IMAGE_GREY_8);
    run(u16{}, IMAGE_GREY_16);
    run(u32{}, IMAGE_GREY_32);
    run(float{}, IMAGE_GREY_F);

    Xelo::CCoordinateAxisPermutation<u8> p;
    auto flat = MakeImage<u8>(IMAGE_GREY_8, CSize(5, 3), {1});
    CImage out(IMAGE_GREY_8, CSize(7, 2));
    EXPECT_EQ(Message(XeloText([&] { p.RotationCountercwY(out, *flat); })), "image dimension 2 not supported");
    EXPECT_EQ(out.Size(), CSize(7, 2));
    CImage vol(IMAGE_GREY_8, CSize(2, 2, 2));
    EXPECT_EQ(Message(XeloText([&] { p.RotationClockwiseZ(vol, *flat); })), "image dimensions are not equal");
    auto vol8 = MakeImage<u8>(IMAGE_GREY_8, CSize(4, 3, 2), {1});
    EXPECT_EQ(Message(XeloText([&] { p.RotationClockwiseX(out, *vol8); })),
              "image dimensions are not equal");
    CImage f(IMAGE_GREY_F, CSize(5, 3));
    EXPECT_EQ(Message(XeloText([&] { p.ReflectionXYPlane(f, *flat); })), "image type does not match");
    auto g16 = MakeImage<u16>(IMAGE_GREY_16, CSize(5, 3), {1});
    CImage o8(IMAGE_GREY_8, CSize(5, 3));
    EXPECT_EQ(Message(XeloText([&] { p.ReflectionXYPlane(o8, *g16); })), "image type does not match");
    EXPECT_EQ(o8.Size(), CSize(5, 3));
}

// ---- shrinking ----------------------------------------------------------------------

TEST(ImageShrinker, ConstructorRefusesZeroFactorsWithItsLines) {
    using Mean8 = Xelo::CShrinker<Xelo::CShrinkByMean<u8>>;
    using MedianF = Xelo::CShrinker<Xelo::CShrinkByMedian<float>>;
    const std::string mean8 = "Xelo::CShrinker<struct Xelo::CShrinkByMean<unsigned char> >::CShrinker";
    EXPECT_EQ(XeloText([] { Mean8(0, 0, 0); }),
              Header(mean8, "Utils/ImageShrinker", 89) + "invalid factor X, is zero");
    EXPECT_EQ(XeloText([] { Mean8(1, 0, 1); }),
              Header(mean8, "Utils/ImageShrinker", 90) + "invalid factor Y, is zero");
    EXPECT_EQ(XeloText([] { MedianF(1, 1, 0); }),
              Header("Xelo::CShrinker<struct Xelo::CShrinkByMedian<float> >::CShrinker", "Utils/ImageShrinker", 91) +
                  "invalid factor Z, is zero");
    EXPECT_EQ(FunctionOf(XeloText([] { Xelo::CShrinker<Xelo::CShrinkByMedian<u32>>(0, 1, 1); })),
              "Xelo::CShrinker<struct Xelo::CShrinkByMedian<unsigned int> >::CShrinker");
    EXPECT_EQ(FunctionOf(XeloText([] { Xelo::CShrinker<Xelo::CShrinkByMean<u16>>(0, 1, 1); })),
              "Xelo::CShrinker<struct Xelo::CShrinkByMean<unsigned short> >::CShrinker");
}

TEST(ImageShrinker, MeanAndMedianReductions) {
    auto mean8 = [](std::vector<u8> v) { return Xelo::CShrinkByMean<u8>::Reduce(v); };
    auto median8 = [](std::vector<u8> v) { return Xelo::CShrinkByMedian<u8>::Reduce(v); };
    EXPECT_EQ(mean8({1, 2}), 2);        // 1.5 rounds up
    EXPECT_EQ(mean8({1, 2, 2, 2}), 2);  // 1.75 + 0.5 truncates to 2
    EXPECT_EQ(mean8({}), 0);
    std::vector<float> f{1, 2};
    EXPECT_EQ(Xelo::CShrinkByMean<float>::Reduce(f), 1.5f);
    std::vector<u32> big{4294967295u, 4294967295u};
    EXPECT_EQ(Xelo::CShrinkByMean<u32>::Reduce(big), 4294967295u);
    EXPECT_EQ(median8({1, 2, 3, 4}), 3);
    EXPECT_EQ(median8({5, 1, 3}), 3);
    EXPECT_EQ(median8({0, 0, 7, 7}), 7);
    EXPECT_EQ(median8({}), 0);
    // NaN sorts after every number.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> withNan{nan, 1, nan, 2, 3};
    EXPECT_EQ(Xelo::CShrinkByMedian<float>::Reduce(withNan), 3.0f);
    // The shrinker reduces what it gathered.
    Xelo::CShrinker<Xelo::CShrinkByMedian<u8>> s(2, 1, 1);
    s.m_Values = {9, 4, 1};
    EXPECT_EQ(s.Result(), 4);
    EXPECT_EQ(s.m_Values, (std::vector<u8>{1, 4, 9}));
}

TEST(ImageShrinker, TransformBlocksAndSpacing) {
    // 7 x 5 with factors (2, 2): a 3 x 2 target; column 6 and row 4 are never read.
    std::vector<u8> v(35);
    for (int i = 0; i < 35; ++i) v[i] = static_cast<u8>(i % 7 == 6 || i / 7 == 4 ? 250 : i);
    auto src = MakeImage<u8>(IMAGE_GREY_8, CSize(7, 5), v);
    CImage dst(IMAGE_GREY_8, CSize(3, 2));
    Xelo::CShrinker<Xelo::CShrinkByMean<u8>> mean(2, 2, 9);
    Xelo::CImageShrinker::Transform(dst, *src, mean);
    // Block (0,0): 0, 1, 7, 8 -> 4; (1,0): 2, 3, 9, 10 -> 6; ...
    EXPECT_EQ(Pixels<u8>(dst), (std::vector<u8>{4, 6, 8, 18, 20, 22}));
    double sx = 0, sy = 0, sz = 0;
    ASSERT_TRUE(CZarnHeaderTools::GetSpacing(dst, sx, sy, sz));
    EXPECT_EQ(sx, 2.0);
    EXPECT_EQ(sy, 2.0);

    // Factors (1, 1, 1): a copy; a source spacing stays, none becomes (1, 1, 1).
    auto vol = MakeImage<u16>(IMAGE_GREY_16, CSize(3, 2, 2), {5, 60000, 7});
    CZarnHeaderTools::SetSpacing(*vol, 0.5, 0.25, 2.0);
    CImage copy(IMAGE_GREY_16, vol->Size());
    Xelo::CShrinker<Xelo::CShrinkByMedian<u16>> one(1, 1, 1);
    Xelo::CImageShrinker::Transform(copy, *vol, one);
    EXPECT_EQ(Pixels<u16>(copy), Pixels<u16>(*vol));
    ASSERT_TRUE(CZarnHeaderTools::GetSpacing(copy, sx, sy, sz));
    EXPECT_EQ(sx, 0.5);
    EXPECT_EQ(sy, 0.25);
    EXPECT_EQ(sz, 2.0);

    // A factor above the extent: extent 0, nothing reduced, spacing written.
    CImage empty(IMAGE_GREY_16, CSize(0, 2, 1));
    Xelo::CShrinker<Xelo::CShrinkByMean<u16>> wide(4, 1, 2);
    Xelo::CImageShrinker::Transform(empty, *vol, wide);
    ASSERT_TRUE(CZarnHeaderTools::GetSpacing(empty, sx, sy, sz));
    EXPECT_EQ(sx, 2.0);
    EXPECT_EQ(sz, 4.0);

    // A volume into a 2-D target: only the plane z = 0 is read.
    auto two = MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2, 2), {1, 3, 5, 7, 200, 200, 200, 200});
    CImage plane(IMAGE_GREY_8, CSize(1, 1));
    Xelo::CShrinker<Xelo::CShrinkByMean<u8>> m(2, 2, 2);
    Xelo::CImageShrinker::Transform(plane, *two, m);
    EXPECT_EQ(At<u8>(plane, 0, 0), 4);
}

TEST(ImageShrinker, TransformChecksLeaveTheTargetAlone) {
    const std::string fn = "Xelo::CImageShrinker::Transform";
    auto src = MakeImage<u8>(IMAGE_GREY_8, CSize(4, 4, 4), {1, 2, 3});
    auto flag = MakeImage<u8>(IMAGE_BOOL, CSize(4, 4, 4), {1, 0});
    auto bin = MakeImage<u8>(IMAGE_BINARY_FG, CSize(4, 4, 4), {1, 0});
    Xelo::CShrinker<Xelo::CShrinkByMean<u8>> s(2, 2, 2);
    struct Case {
        const CImage* source;
        CSize targetSize;
        const IImage::CType* targetType;
        int line;
        std::string message;
    };
    const Case cases[] = {
        {flag.get(), CSize(2, 2, 2), &IMAGE_GREY_8, 159, "Source image type mismatch."},
        {src.get(), CSize(2, 2, 2), &IMAGE_BOOL, 162, "Target image type mismatch."},
        {src.get(), CSize(3, 2, 2), &IMAGE_GREY_8, 168, "Target image size does not fit to shrink factor"},
        {src.get(), CSize(2, 2, 1), &IMAGE_GREY_8, 168, "Target image size does not fit to shrink factor"},
        {src.get(), CSize(2), &IMAGE_GREY_8, 168, "Target image size does not fit to shrink factor"},
    };
    for (const Case& c : cases) {
        CImage target(*c.targetType, c.targetSize);
        std::memset(target.Buffer().Ptr(), 0x77, target.Buffer().Size());
        EXPECT_EQ(XeloText([&] { Xelo::CImageShrinker::Transform(target, *c.source, s); }),
                  Header(fn, "Utils/ImageShrinker", c.line) + c.message);
        bool untouched = true;
        for (std::size_t i = 0; i < target.Buffer().Size(); ++i) untouched &= target.Buffer().Ptr()[i] == 0x77;
        EXPECT_TRUE(untouched);
        double sx = 0;
        EXPECT_FALSE(CZarnHeaderTools::GetSpacing(target, sx));
    }
    // Binary images share the unsigned char instances.
    CImage target(IMAGE_BINARY_FG, CSize(2, 2, 2));
    EXPECT_NO_THROW(Xelo::CImageShrinker::Transform(target, *bin, s));
    // A zero factor set after construction.
    s.m_nFactorY = 0;
    CImage t(IMAGE_GREY_8, CSize(2, 2, 2));
    EXPECT_EQ(XeloText([&] { Xelo::CImageShrinker::Transform(t, *src, s); }),
              Header(fn, "Utils/ImageShrinker", 156) + "one shrink factor is zero! factors=(2,0,2)");
}

}  // namespace
