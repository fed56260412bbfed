// The point-operation engine: checks and their order, walk orders over
// strided layouts, in-place runs, early stop of Compare, the minimum and
// maximum analysers, progress and cancellation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "telvtest/PixelImages.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/RecordingProgress.h"
#include "Xelo/Utils/PointOperationOperators.h"
#include "Xelo/Utils/PointOperationTransformers.h"
#include "Xelo/Utils/PointOperations.h"
#include "Xelo/Utils/PointOperationsImpl.h"

namespace pointoperationstest {

namespace {

using namespace TELV;
using Xelo::CPointOperations;
using telvtest::MakeImage;
using telvtest::Pixels;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

constexpr float FMAX = std::numeric_limits<float>::max();
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();

// The message part of an engine exception (after the location header), and
// the function named in the header.
struct Thrown {
    // Stays false when the call returns normally, so a check that failed to fire is told apart
    // from one with an empty message.
    bool thrown = false;
    std::string message;
    std::string function;
};

// Runs f and splits the text of a Xelo::CException into its parts. Exceptions of other types are
// not caught and end the test.
Thrown Catch(const std::function<void()>& f) {
    Thrown t;
    try {
        f();
    } catch (const Xelo::CException& e) {
        t.thrown = true;
        const std::string text = e.what();
        const auto at = text.find(" at Line ");
        // The header ends with the line number, a colon and a line break. The search starts at the
        // line entry so that an earlier colon cannot be taken for the end, and the +2 below skips
        // the colon and the break.
        const auto end = text.find(":\n", at);
        t.message = text.substr(end + 2);
        // The function name is the text between the first pair of single quotes, as in "Function
        // 'Xelo::F'".
        const auto q = text.find('\'');
        t.function = text.substr(q + 1, text.find('\'', q + 1) - q - 1);
        EXPECT_NE(text.find(" in File 'libXelo/src/Utils/PointOperations.cpp'"), std::string::npos) << text;
    }
    return t;
}

// Records the source values in visiting order.
template <class T>
struct CRecorder {
    // A pointer keeps the visitor cheap to copy, lets operator() be const and makes any copy
    // append to the same caller-owned vector, which has to outlive the walk.
    std::vector<T>* seen;
    void operator()(T& t, T v) const {
        seen->push_back(v);
        // Copying the value as well lets a test check the target's pixels together with the
        // visiting order.
        t = v;
    }
};

std::unique_ptr<CImage> Dim0(const IImage::CType& type) {
    // The image is first built with a valid 1 x 1 size, and then its size is replaced by an empty
    // one. Its pixel type stays valid, so a call gets past the type checks and reaches the
    // dimension check.
    auto img = std::make_unique<CImage>(type, CSize(1, 1));
    img->Size() = CSize();
    return img;
}

TEST(XeloPointOperations, CombineChecksInOrder) {
    // A single value in the list fills the whole image; the final check of this test relies on
    // that for the 16 pixels of the 4 x 4 image.
    auto g8 = MakeImage<u8>(IMAGE_GREY_8, CSize(4, 3), {1});
    auto g8b = MakeImage<u8>(IMAGE_GREY_8, CSize(4, 3), {2});
    auto g16 = MakeImage<u16>(IMAGE_GREY_16, CSize(4, 3), {1});
    auto other = MakeImage<u8>(IMAGE_GREY_8, CSize(4, 4), {1});
    // This has the same 12 pixels as the 4 x 3 images but one more dimension, so comparing extents
    // or pixel counts alone would let it pass.
    auto vol = MakeImage<u8>(IMAGE_GREY_8, CSize(4, 3, 1), {1});
    auto d0 = Dim0(IMAGE_GREY_8);
    auto d0b = Dim0(IMAGE_GREY_8);
    auto d0t = Dim0(IMAGE_GREY_8);
    Xelo::visitors::COperationAdd<u8> add;
    // The target comes first, followed by sources A and B, as in Combine itself.
    auto run = [&](CImage& t, const CImage& a, const CImage& b) {
        return Catch([&] { CPointOperations::Combine<u8, u8, u8>(t, a, b, add); });
    };
    struct Case {
        const char* name;
        Thrown got;
        const char* message;
    };
    // The order shows in cases that break several rules at once: with three 16-bit images the
    // message names A, and with a valid A it names B before the target. The calls run while this
    // table is built, so all of them are finished before the loop compares anything.
    const Case cases[] = {
        {"A type", run(*g16, *g16, *g16), "ImageOperations::Combine - Source image A type mismatch."},
        {"B type", run(*g16, *g8, *g16), "ImageOperations::Combine - Source image B type mismatch."},
        {"target type", run(*g16, *g8, *g8b), "ImageOperations::Combine - Target image type mismatch."},
        {"sizes", run(*g8, *g8b, *other), "CImageOperations::Combine - Source images have different sizes."},
        {"dimension counts", run(*g8, *g8b, *vol), "CImageOperations::Combine - Source images have different sizes."},
        {"target size", run(*other, *g8, *g8b), "CImageOperations::Combine - Destination image has different sizes."},
        {"dimension 0", run(*d0t, *d0, *d0b), "PixelOperations - Combine: Unsupported dimension."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.got.thrown);
        EXPECT_EQ(c.got.message, c.message);
        EXPECT_EQ(c.got.function, "Xelo::CPointOperations::Combine");
    }
    // A failed check writes nothing.
    EXPECT_EQ(Pixels<u8>(*other), std::vector<u8>(16, 1));
}

TEST(XeloPointOperations, TransformCompareAnalyseInitializeChecks) {
    auto g8 = MakeImage<u8>(IMAGE_GREY_8, CSize(3, 2), {1});
    auto g8b = MakeImage<u8>(IMAGE_GREY_8, CSize(3, 2), {1});
    auto g16 = MakeImage<u16>(IMAGE_GREY_16, CSize(3, 2), {1});
    auto small = MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {1});
    auto binFg = MakeImage<u8>(IMAGE_BINARY_FG, CSize(3, 2), {1});
    // IMAGE_BOOL does not pass as unsigned 8-bit, whereas the binary foreground image does, as the
    // checks after the table show.
    auto boolImg = std::make_unique<CImage>(IMAGE_BOOL, CSize(3, 2));
    auto rgbI = std::make_unique<CImage>(IMAGE_RGB_8I, CSize(3, 2));
    auto rgb = std::make_unique<CImage>(IMAGE_RGB_8, CSize(3, 2));
    auto d0 = Dim0(IMAGE_GREY_8);
    auto d0b = Dim0(IMAGE_GREY_8);
    // Both the dimension and the type are wrong for an 8-bit Analyse, so the message it produces
    // tells which check comes first.
    auto d0f = Dim0(IMAGE_GREY_16);
    // The lambdas below hold the visitors by reference, so mm keeps the state that an Analyse
    // leaves in it, and the end of the test can inspect it.
    Xelo::visitors::CAnalyzerMinMax<u8> mm;
    Xelo::visitors::CCompareGreaterEqual<u8> ge;
    Xelo::visitors::COperationAddValue<u8> addv(1);
    auto tr = [&](CImage& t, const CImage& s) {
        return Catch([&] { CPointOperations::Transform<u8, u8>(t, s, addv); });
    };
    auto cmp = [&](const CImage& a, const CImage& b) {
        return Catch([&] { CPointOperations::Compare<u8>(a, b, ge); });
    };
    auto an = [&](const CImage& a) { return Catch([&] { CPointOperations::Analyse<u8>(a, mm); }); };
    auto init = [&](CImage& a) { return Catch([&] { CPointOperations::Initialize<u8>(a, 7); }); };
    struct Case {
        const char* name;
        Thrown got;
        const char* message;
        const char* function;
    };
    // Compare reports its errors with a "CImageOperations::Combine" prefix, so the function name
    // from the header is what identifies it. That is why this table has a column for it.
    const Case cases[] = {
        {"transform source first", tr(*g16, *g16), "ImageOperations::Transform - Source image type mismatch.",
         "Xelo::CPointOperations::Transform"},
        {"transform target", tr(*g16, *g8), "ImageOperations::Transform - Target image type mismatch.",
         "Xelo::CPointOperations::Transform"},
        {"transform size", tr(*small, *g8), "ImageOperations::Transform - Images have different sizes.",
         "Xelo::CPointOperations::Transform"},
        {"transform dim", tr(*d0, *d0b), "internal error - image dimension 0 not supported",
         "Xelo::CPointOperations::Transform"},
        {"transform bool", tr(*g8, *boolImg), "ImageOperations::Transform - Source image type mismatch.",
         "Xelo::CPointOperations::Transform"},
        {"compare A", cmp(*g16, *g8), "CImageOperations::Combine - Source image A type mismatch.",
         "Xelo::CPointOperations::Compare"},
        {"compare B", cmp(*g8, *g16), "CImageOperations::Combine - Source image B type mismatch.",
         "Xelo::CPointOperations::Compare"},
        {"compare size", cmp(*g8, *small), "CImageOperations::Combine - Source images have different sizes.",
         "Xelo::CPointOperations::Compare"},
        {"compare dim", cmp(*d0, *d0b), "PixelOperations - Compare: Unsupported dimension",
         "Xelo::CPointOperations::Compare"},
        {"analyse dim before type", an(*d0f), "image dimension '0' not supported", "Xelo::CPointOperations::Analyse"},
        {"analyse type", an(*g16), "image type 'IMAGE_GREY_16' does not match", "Xelo::CPointOperations::Analyse"},
        {"analyse interleaved", an(*rgbI), "just non interleaved image types are supported",
         "Xelo::CPointOperations::Analyse"},
        {"analyse channels", an(*rgb), "image types with more than one channels not supported yet (channels=3)",
         "Xelo::CPointOperations::Analyse"},
        {"initialize type", init(*g16), "PointOperations::Initialize - Type mismatch.",
         "Xelo::CPointOperations::Initialize"},
        {"initialize dim", init(*d0), "internal error - image dimension 0 not supported",
         "Xelo::CPointOperations::Initialize"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.got.thrown);
        EXPECT_EQ(c.got.message, c.message);
        EXPECT_EQ(c.got.function, c.function);
    }
    // Binary images pass as unsigned 8-bit; an interleaved image passes a Transform.
    EXPECT_FALSE(tr(*g8b, *binFg).thrown);
    EXPECT_FALSE(tr(*g8b, *rgbI).thrown);
    EXPECT_FALSE(an(*binFg).thrown);
    // A failed Analyse leaves its visitor as it was.
    mm.m_min = 42;
    // The markers are set after the successful Analyse above, which would have overwritten them.
    mm.m_max = 43;
    // Analyse starts a new range on a valid image, so this also shows that the channel check comes
    // before that reset.
    an(*rgb);
    EXPECT_EQ(mm.m_min, 42);
    EXPECT_EQ(mm.m_max, 43);
}

// Values encode their position: 100 z + 10 y + x.
std::vector<u32> Positions(const CSize& s) {
    // The values are listed with x fastest, the order in which MakeImage takes them and Pixels
    // returns them whatever the strides. They are unique while x and y stay below 10, and a 2-D
    // size has to report a z extent of 1 to give any values.
    std::vector<u32> v;
    for (std::int64_t z = 0; z < s.z; ++z)
        for (std::int64_t y = 0; y < s.y; ++y)
            for (std::int64_t x = 0; x < s.x; ++x) v.push_back(static_cast<u32>(100 * z + 10 * y + x));
    return v;
}

TEST(XeloPointOperations, WalkOrderFollowsTheFirstImage) {
    const CSize size(3, 2, 4);
    // x fastest (automatic strides), z fastest, and a target laid out the other way.
    auto xFast = MakeImage<u32>(IMAGE_GREY_32, size, Positions(size));
    // The strides are in bytes: neighbours in z are 4 apart, in y 4 * 4 = 16 and in x 16 * 2 = 32.
    // Pixel (1, 1, 2) therefore starts at 32 + 16 + 8 = 56, and the 24 pixels fill 96 bytes
    // without gaps.
    const CSize zFastStride(4 * 4 * 2, 4 * 4, 4);
    auto zFast = MakeImage<u32>(IMAGE_GREY_32, size, Positions(size), zFastStride);
    // The two expected sequences begin 0, 1, 2, 10, 11, 12, 100 for x fastest and 0, 100, 200,
    // 300, 10, 110 for z fastest.
    std::vector<u32> zyx, xyz;
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) zyx.push_back(100 * z + 10 * y + x);
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 2; ++y)
            for (int z = 0; z < 4; ++z) xyz.push_back(100 * z + 10 * y + x);

    struct Case {
        const char* name;
        const CImage* source;
        CSize targetStride;
        const std::vector<u32>* order;
    };
    // A target stride of zeros asks for the automatic layout with x fastest. The mixed cases show
    // that the source's strides choose the order and the target's do not.
    const Case cases[] = {
        {"x fastest", xFast.get(), CSize(0, 0, 0), &zyx},
        {"z fastest", zFast.get(), CSize(0, 0, 0), &xyz},
        {"x fastest into z fastest", xFast.get(), zFastStride, &zyx},
        {"z fastest into x fastest", zFast.get(), CSize(0, 0, 0), &xyz},
        // Equal x and z strides: x outer, z inner.
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u32> seen;
        CImage target(IMAGE_GREY_32, size, c.targetStride);
        CRecorder<u32> rec{&seen};
        CPointOperations::Transform<u32, u32>(target, *c.source, rec);
        EXPECT_EQ(seen, *c.order);
        // The visiting order must not affect the result: each pixel keeps its position even if
        // source and target are laid out differently.
        EXPECT_EQ(Pixels<u32>(target), Positions(size));
    }
    {
        // Equal strides along x and z (a degenerate layout of extent 1 in z): x outer, z inner.
        const CSize s1(3, 2, 1);
        // x and z share a stride of 4 bytes, which causes no overlap because z has a single
        // position. Rows start 12 bytes apart.
        auto eq = MakeImage<u32>(IMAGE_GREY_32, s1, Positions(s1), CSize(4, 12, 4));
        std::vector<u32> seen;
        CImage target(IMAGE_GREY_32, s1);
        CRecorder<u32> rec{&seen};
        CPointOperations::Transform<u32, u32>(target, *eq, rec);
        // With x outermost, y is run through for each x, giving 0, 10, then 1, 11, then 2, 12.
        EXPECT_EQ(seen, (std::vector<u32>{0, 10, 1, 11, 2, 12}));
    }
    {
        // A 2-D image is walked row by row whatever its strides.
        const CSize s2(3, 2);
        // Neighbours in y are 4 bytes apart and those in x are 8, so memory order would be 0, 10,
        // 1, 11, 2, 12. The expected order is still by rows.
        auto colMajor = MakeImage<u32>(IMAGE_GREY_32, s2, Positions(s2), CSize(8, 4, 4));
        std::vector<u32> seen;
        CImage target(IMAGE_GREY_32, s2);
        CRecorder<u32> rec{&seen};
        CPointOperations::Transform<u32, u32>(target, *colMajor, rec);
        EXPECT_EQ(seen, (std::vector<u32>{0, 1, 2, 10, 11, 12}));
    }
}

TEST(XeloPointOperations, PaddedRowsAreLeftAlone) {
    // A target in caller memory with rows padded by 3 pixels and planes by one
    // row; dense sources. Lines are joined only where every image allows it.
    const CSize size(5, 4, 3);
    const std::int64_t rowPixels = 8, planePixels = 8 * 5;
    // The image does not allocate this buffer, so it has to outlive the target. The fill value
    // marks pixels that have not been written.
    std::vector<u16> memory(static_cast<std::size_t>(planePixels * 3), 0xBEEF);
    // The strides are in bytes for 2-byte pixels: 16 for a row of 8 pixels and 80 for a plane of
    // 40.
    CImage target(IMAGE_GREY_16, size, memory.data(), nullptr, nullptr, CSize(2, 2 * rowPixels, 2 * planePixels));
    std::vector<u16> av, bv;
    for (int i = 0; i < 60; ++i) {
        av.push_back(static_cast<u16>(i));
        bv.push_back(static_cast<u16>(1000 * i));
    }
    auto a = MakeImage<u16>(IMAGE_GREY_16, size, av);
    auto b = MakeImage<u16>(IMAGE_GREY_16, size, bv);
    Xelo::visitors::COperationAdd<u16> add;
    // The same layout is run without and with a progress object, since reporting must not change
    // which pixels are written.
    for (TELV::IProgress* progress : {static_cast<TELV::IProgress*>(nullptr),
                                      static_cast<TELV::IProgress*>(new telvtest::RecordingProgress())}) {
        // Without the refill the second run would start from the first run's sums, and a walk that
        // wrote nothing would still pass.
        std::fill(memory.begin(), memory.end(), 0xBEEF);
        CPointOperations::Combine<u16, u16, u16>(target, *a, *b, add, progress);
        std::size_t k = 0, untouched = 0;
        for (std::int64_t z = 0; z < 3; ++z)
            for (std::int64_t y = 0; y < 5; ++y)
                for (std::int64_t x = 0; x < rowPixels; ++x) {
                    const u16 v = memory[static_cast<std::size_t>(z * planePixels + y * rowPixels + x)];
                    if (x < 5 && y < 4) {
                        // Source pixel k holds k and 1000 * k, so the target has 1001 * k. The
                        // largest sum is 59 * 1001 = 59059, below the 16-bit limit and different
                        // from the fill value, as are the others.
                        EXPECT_EQ(v, static_cast<u16>(std::min(65535, int(k) + 1000 * int(k))));
                        ++k;
                    } else {
                        // Positions outside the 5 x 4 area are padding and have to keep the fill
                        // value.
                        untouched += v == 0xBEEF;
                    }
                }
        // Each plane has 40 positions, of which 20 are image pixels, so 20 padding positions in
        // each of 3 planes make 60.
        EXPECT_EQ(untouched, static_cast<std::size_t>(3 * (planePixels - 20)));
        // On the first pass the pointer is null, and deleting a null pointer does nothing.
        delete progress;
    }
}

TEST(XeloPointOperations, InPlaceRunsEqualSeparateTargets) {
    const CSize size(17, 5, 3);
    std::vector<u16> av, bv;
    for (int i = 0; i < 17 * 15; ++i) {
        // The factors spread the values so that either source can be the larger. At i = 1 the pair
        // is 7919 and 39193 and the difference stops at 0; at i = 2 it is 15838 and 12850 and
        // gives 2988.
        av.push_back(static_cast<u16>((i * 7919) % 65536));
        bv.push_back(static_cast<u16>((i * 104729) % 65536));
    }
    auto a = MakeImage<u16>(IMAGE_GREY_16, size, av);
    auto b = MakeImage<u16>(IMAGE_GREY_16, size, bv);
    CImage fresh(IMAGE_GREY_16, size);
    Xelo::visitors::COperationSub<u16> sub;
    CPointOperations::Combine<u16, u16, u16>(fresh, *a, *b, sub);
    // The in-place runs overwrite one source each, so they work on copies, while a and b stay
    // intact as the other operand.
    auto a2 = MakeImage<u16>(IMAGE_GREY_16, size, av);
    auto b2 = MakeImage<u16>(IMAGE_GREY_16, size, bv);
    // Subtraction depends on operand order, so running it once over A and once over B also exposes
    // swapped operands, besides a source pixel overwritten before it is read.
    CPointOperations::Combine<u16, u16, u16>(*a2, *a2, *b, sub);
    CPointOperations::Combine<u16, u16, u16>(*b2, *a, *b2, sub);
    EXPECT_EQ(Pixels<u16>(*a2), Pixels<u16>(fresh));
    EXPECT_EQ(Pixels<u16>(*b2), Pixels<u16>(fresh));

    std::vector<float> fv{4.0f, -1.0f, 0.0f, NaN, Inf, 2.25f};
    auto f = MakeImage<float>(IMAGE_GREY_F, CSize(6), fv);
    Xelo::visitors::CTransformSquareRoot root;
    CPointOperations::Transform<float, float>(*f, *f, root);
    const std::vector<float> got = Pixels<float>(*f);
    EXPECT_EQ(got[0], 2.0f);
    EXPECT_EQ(got[1], 0.0f);
    EXPECT_EQ(got[2], 0.0f);
    // NaN is not equal to itself, so EXPECT_EQ could not confirm it.
    EXPECT_TRUE(std::isnan(got[3]));
    EXPECT_EQ(got[4], Inf);
    EXPECT_EQ(got[5], 1.5f);
}

TEST(XeloPointOperations, CompareStopsAtTheFirstFailure) {
    // A type local to this function cannot have an instance compiled elsewhere, so the definition
    // of Compare has to be visible here.
    struct CCounting {
        // The count is kept outside the visitor, which lets operator() be const and still counts
        // if the visitor is copied.
        int* calls;
        bool operator()(u8 a, u8 b) const {
            ++*calls;
            return a >= b;
        }
    };
    auto a = MakeImage<u8>(IMAGE_GREY_8, CSize(4, 4), {1});
    auto b = MakeImage<u8>(IMAGE_GREY_8, CSize(4, 4), {2});
    int calls = 0;
    CCounting counting{&calls};
    EXPECT_FALSE(CPointOperations::Compare<u8>(*a, *b, counting));
    // The first pair, 1 >= 2, already fails, so the other 15 pixels must not be visited. With the
    // images swapped all 16 pairs hold, and all have to be looked at.
    EXPECT_EQ(calls, 1);
    calls = 0;
    EXPECT_TRUE(CPointOperations::Compare<u8>(*b, *a, counting));
    EXPECT_EQ(calls, 16);

    // Both images hold NaN at the same place. It is neither greater than or equal to nor less than
    // or equal to itself, so both comparisons fail although the images are alike.
    auto fa = MakeImage<float>(IMAGE_GREY_F, CSize(3), {1.0f, NaN, 2.0f});
    auto fb = MakeImage<float>(IMAGE_GREY_F, CSize(3), {1.0f, NaN, 2.0f});
    auto fc = MakeImage<float>(IMAGE_GREY_F, CSize(3), {1.0f, 5.0f, 2.0f});
    Xelo::visitors::CCompareGreaterEqual<float> ge;
    Xelo::visitors::CCompareLessEqual<float> le;
    EXPECT_FALSE(CPointOperations::Compare<float>(*fa, *fb, ge));
    EXPECT_FALSE(CPointOperations::Compare<float>(*fa, *fb, le));
    EXPECT_TRUE(CPointOperations::Compare<float>(*fc, *fc, ge));
    EXPECT_TRUE(CPointOperations::Compare<float>(*fc, *fc, le));
    // Read as signed, 4294967295 would be -1 and lose against 1.
    auto ua = MakeImage<u32>(IMAGE_GREY_32, CSize(2), {4294967295u, 0});
    auto ub = MakeImage<u32>(IMAGE_GREY_32, CSize(2), {1, 0});
    Xelo::visitors::CCompareGreaterEqual<u32> uge;
    EXPECT_TRUE(CPointOperations::Compare<u32>(*ua, *ub, uge));
    // No pixels: true.
    auto e1 = std::make_unique<CImage>(IMAGE_GREY_8, CSize(0, 3));
    auto e2 = std::make_unique<CImage>(IMAGE_GREY_8, CSize(0, 3));
    calls = 0;
    EXPECT_TRUE(CPointOperations::Compare<u8>(*e1, *e2, counting));
    EXPECT_EQ(calls, 0);
}

TEST(XeloPointOperations, MinimumAndMaximum) {
    // The same visitor serves several runs below without being reset here, so each Analyse has to
    // begin a new range of its own.
    Xelo::visitors::CAnalyzerMinMax<float> mf;
    CPointOperations::Analyse<float>(*MakeImage<float>(IMAGE_GREY_F, CSize(3), {2.5f, NaN, -1.0f}), mf);
    EXPECT_EQ(mf.m_min, -1.0f);
    EXPECT_EQ(mf.m_max, 2.5f);
    // Lines longer than the four-pixel steps, with a remainder, over a strided volume.
    std::vector<float> many;
    // The 42 values reach their extremes once each: i = 0 gives 0 - 50 = -50, and i = 30 gives
    // 1110 % 101 = 100, so 50. The positions replaced further down, 1, 12, 40 and 41, spare both,
    // which is why the range has to stay the same.
    for (int i = 0; i < 7 * 3 * 2; ++i) many.push_back(static_cast<float>((i * 37) % 101) - 50.0f);
    auto vol = MakeImage<float>(IMAGE_GREY_F, CSize(7, 3, 2), many, CSize(4 * 2 * 3, 4 * 2, 4));
    CPointOperations::Analyse<float>(*vol, mf);
    EXPECT_EQ(mf.m_min, -50.0f);
    EXPECT_EQ(mf.m_max, 50.0f);
    // The range is that of the finite values: NaN and the infinities, in the
    // four-pixel steps and in a line's remainder, leave it as it was.
    for (const int at : {1, 12, 40, 41}) {
        SCOPED_TRACE(at);
        for (const float odd : {NaN, Inf, -Inf}) {
            std::vector<float> with = many;
            with[at] = odd;
            CPointOperations::Analyse<float>(
                *MakeImage<float>(IMAGE_GREY_F, CSize(7, 3, 2), with, CSize(4 * 2 * 3, 4 * 2, 4)), mf);
            EXPECT_EQ(mf.m_min, -50.0f);
            EXPECT_EQ(mf.m_max, 50.0f);
        }
    }
    CPointOperations::Analyse<float>(*MakeImage<float>(IMAGE_GREY_F, CSize(3), {NaN, Inf, -Inf}), mf);
    // With no finite pixel the starting range remains. Its minimum lies above its maximum, which
    // is how a caller can recognise that nothing was found.
    EXPECT_EQ(mf.m_min, FMAX);
    EXPECT_EQ(mf.m_max, -FMAX);
    // The ends of the finite range count as values, so the filter has to drop Inf without dropping
    // FMAX.
    CPointOperations::Analyse<float>(*MakeImage<float>(IMAGE_GREY_F, CSize(3), {Inf, -FMAX, FMAX}), mf);
    EXPECT_EQ(mf.m_min, -FMAX);
    EXPECT_EQ(mf.m_max, FMAX);

    Xelo::visitors::CAnalyzerMinMaxComplex mc;
    using C = std::complex<float>;
    CPointOperations::Analyse<C>(*MakeImage<C>(IMAGE_COMPLEX_F, CSize(2), {C(1, 5), C(3, -2)}), mc);
    // Real and imaginary parts are ranged separately: the smallest are 1 and -2, taken from
    // different pixels, so the resulting minimum is not itself a pixel of the image.
    EXPECT_EQ(mc.m_min, C(1, -2));
    EXPECT_EQ(mc.m_max, C(3, 5));

    Xelo::visitors::CAnalyzerMinMax<u32> mu;
    CPointOperations::Analyse<u32>(*MakeImage<u32>(IMAGE_GREY_32, CSize(2, 1), {0, 4294967295u}), mu);
    EXPECT_EQ(mu.m_min, 0u);
    EXPECT_EQ(mu.m_max, 4294967295u);
    CImage empty(IMAGE_GREY_32, CSize(4, 0, 2));
    CPointOperations::Analyse<u32>(empty, mu);
    // An image without pixels also leaves the starting range, here the type's maximum and 0. As mu
    // held the reverse from the run before, this shows the reset.
    EXPECT_EQ(mu.m_min, 4294967295u);
    EXPECT_EQ(mu.m_max, 0u);
}

// The float range of packed lines, taken four lanes at a time, is the one
// the per-pixel step gives walking the pixels in order: the same values,
// bit for bit (of equal extremes the first, so also the sign of a zero),
// NaN and the infinities left out; so is the largest finite magnitude of a
// line. Lines of 1 to 70 pixels of values drawn
// from the ends of the type and of zeros of both signs, 400 draws.
TEST(XeloPointOperations, FiniteRangeOfPackedLinesIsThatOfThePixelWalk) {
    const float pool[] = {0.0f, -0.0f, 1.5f, -1.5f, 3.0f, -7.25f, FMAX, -FMAX, NaN, Inf, -Inf,
                          std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min()};
    // A fixed start value gives the same draws on each run, so a failing draw number can be
    // repeated.
    std::uint32_t state = 12345;
    auto next = [&] {
        // The unsigned product wraps modulo 2^32, which the language defines. The low bits of such
        // a generator repeat after short periods, so the top 24 bits are returned.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    // Copies the bytes into an integer, because comparing floats with == would accept a zero of
    // the wrong sign.
    auto bits = [](float v) {
        std::uint32_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    for (int draw = 0; draw < 400; ++draw) {
        const std::int64_t nx = 1 + static_cast<std::int64_t>(next() % 70);
        // Three draws in four are zeros of both signs with only positive,
        // only negative or no other finite values, so that the extremes are
        // zeros of both signs in different lanes.
        const int kind = draw % 4;
        // The vector holds three rows of nx values.
        std::vector<float> v(static_cast<std::size_t>(nx * 3));
        for (float& x : v) {
            x = pool[next() % 13];
            const bool other = kind == 1 ? x > 0 || !std::isfinite(x) : kind == 2 ? x < 0 || !std::isfinite(x) : false;
            // Kind 0 keeps the pool values. In the others a value survives only if the kind admits
            // it and a one-in-three draw succeeds, and otherwise becomes a zero of random sign.
            // Kind 1 admits positive and non-finite values, kind 2 negative and non-finite ones,
            // and kind 3 none.
            if (kind != 0 && (next() % 3 != 0 || !other)) x = next() % 2 ? 0.0f : -0.0f;
        }
        Xelo::visitors::CAnalyzerMinMax<float> walk;
        // The reference applies the visitor pixel by pixel without the engine. Nothing resets it
        // here, so it relies on the range a newly built visitor starts with.
        for (const float x : v) walk(x);
        Xelo::visitors::CAnalyzerMinMax<float> mf;
        CPointOperations::Analyse<float>(*MakeImage<float>(IMAGE_GREY_F, CSize(nx, 3), v), mf);
        SCOPED_TRACE("draw " + std::to_string(draw) + " of " + std::to_string(nx) + " x 3");
        EXPECT_EQ(bits(mf.m_min), bits(walk.m_min)) << mf.m_min << " " << walk.m_min;
        EXPECT_EQ(bits(mf.m_max), bits(walk.m_max)) << mf.m_max << " " << walk.m_max;
        // The largest finite magnitude of the same values as one line.
        float largest = 0.5f;
        for (const float x : v)
            if (std::fabs(x) <= FMAX && std::fabs(x) > largest) largest = std::fabs(x);
        // The three rows lie one after the other in v, so the function sees a single line of up to
        // 210 values.
        EXPECT_EQ(Xelo::Impl::FiniteMagnitudeLine(v.data(), static_cast<std::int64_t>(v.size()), 0.5f), largest);
    }
}

TEST(XeloPointOperations, InitializeWritesEveryPixelOfEveryLayout) {
    // The strides make z the fastest axis: 2 bytes in z, 4 in y and 12 in x. Pixels that a walk
    // assuming x fastest would miss therefore show in the check.
    auto vol = MakeImage<u16>(IMAGE_GREY_16, CSize(5, 3, 2), {0}, CSize(2 * 2 * 3, 2 * 2, 2));
    CPointOperations::Initialize<u16>(*vol, 4242);
    EXPECT_EQ(Pixels<u16>(*vol), std::vector<u16>(30, 4242));
    using C = std::complex<float>;
    CImage c(IMAGE_COMPLEX_F, CSize(3, 3));
    CPointOperations::Initialize<C>(c, C(1, -1));
    EXPECT_EQ(Pixels<C>(c), std::vector<C>(9, C(1, -1)));
}

TEST(XeloPointOperations, ProgressStepsAndCancel) {
    const CSize size(8, 4, 6);
    auto a = MakeImage<u8>(IMAGE_GREY_8, size, {3});
    auto b = MakeImage<u8>(IMAGE_GREY_8, size, {4});
    CImage t(IMAGE_GREY_8, size);
    Xelo::visitors::COperationAdd<u8> add;
    telvtest::RecordingProgress rec;
    CPointOperations::Combine<u8, u8, u8>(t, *a, *b, add, &rec);
    EXPECT_EQ(rec.Count("Start"), 1);
    // A volume reports one step for each z plane, so 6 and not the 24 rows.
    EXPECT_EQ(rec.Total(), 6);
    EXPECT_EQ(rec.Count("Step"), 6);
    EXPECT_EQ(rec.Count("Finish"), 1);
    EXPECT_EQ(Pixels<u8>(t), std::vector<u8>(8 * 4 * 6, 7));

    // Cancelled after two planes: the walk stops there.
    CImage t2(IMAGE_GREY_8, size);
    // The target is cleared so that the number of sevens later tells how many pixels the cancelled
    // run wrote.
    CPointOperations::Initialize<u8>(t2, 0);
    telvtest::RecordingProgress cancel;
    cancel.CancelAfter(1);
    // The inner parentheses keep the commas of the template arguments from splitting the macro's
    // argument.
    EXPECT_THROW((CPointOperations::Combine<u8, u8, u8>(t2, *a, *b, add, &cancel)), Xelo::CExCanceled);
    const auto px = Pixels<u8>(t2);
    // A plane is written before its step is reported. The second step ends the run, so 2 planes of
    // 32 pixels hold 3 + 4 = 7, and they are not rolled back.
    EXPECT_EQ(std::count(px.begin(), px.end(), 7), 2 * 8 * 4);
    EXPECT_EQ(cancel.Count("Step"), 2);

    // 2-D images report rows.
    auto row = MakeImage<float>(IMAGE_GREY_F, CSize(5, 9), {1.0f});
    Xelo::visitors::CAnalyzerMinMax<float> mm;
    telvtest::RecordingProgress rows;
    CPointOperations::Analyse<float>(*row, mm, &rows);
    // For the 5 x 9 image the total is its 9 rows, each counted as a step.
    EXPECT_EQ(rows.Total(), 9);
    EXPECT_EQ(rows.Count("Step"), 9);
}

}  // namespace

}  // namespace pointoperationstest
