// The point-operation walks run their dense lines on the widest vector unit
// of the CPU. Under every unit the machine has, each rule must give the bytes
// of its own per-pixel rule applied one pixel at a time: lines of odd
// lengths (vector remainders), 2-D and 3-D images, padded and z-fastest
// layouts, in place, and the special float values (NaN, infinities, signed
// zeros, denormals, the largest floats whose sums overflow).
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "korlib2core/Simd/VectorUnits.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/PixelImages.h"
#include "Xelo/Utils/PointOperationOperators.h"
#include "Xelo/Utils/PointOperationTransformers.h"
#include "Xelo/Utils/PointOperations.h"
#include "Xelo/Utils/PointOperationsImpl.h"

namespace pointoperationvectorunitstest {

namespace {

using namespace TELV;
using Xelo::CPointOperations;
using telvtest::MakeImage;
using telvtest::Pixels;
using telvtest::PixelTypeOf;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
namespace V = Xelo::visitors;

constexpr float FMAX = std::numeric_limits<float>::max();

// Test values of a pixel type: specials first in a cycle, pseudo-random
// values between them (seeded, so both sources differ).
template <class T>
std::vector<T> Values(std::size_t n, std::uint32_t seed) {
    if constexpr (std::is_same_v<T, std::complex<float>>) {
        // Pairs of float test values, signed zeros and NaN among them.
        const std::vector<float> re = Values<float>(n, seed), im = Values<float>(n, seed + 7);
        std::vector<T> v(n);
        for (std::size_t i = 0; i < n; ++i) v[i] = T(re[i], im[i]);
        return v;
    }
    std::vector<T> v(n);
    std::uint32_t h = seed * 2654435761u + 12345u;
    for (std::size_t i = 0; i < n; ++i) {
        h = h * 1664525u + 1013904223u;
        if constexpr (std::is_same_v<T, float>) {
            static const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                                             std::numeric_limits<float>::infinity(),
                                             -std::numeric_limits<float>::infinity(),
                                             0.0f,
                                             -0.0f,
                                             std::numeric_limits<float>::denorm_min(),
                                             -std::numeric_limits<float>::min(),
                                             FMAX,
                                             -FMAX,
                                             0.75f * FMAX,
                                             -0.75f * FMAX,
                                             0.5f,
                                             255.0f,
                                             65535.5f,
                                             4294967040.0f};
            constexpr std::size_t ns = sizeof(specials) / sizeof(specials[0]);
            // Specials at a stride that does not divide the vector lengths.
            if ((i + seed) % 5 == 0)
                v[i] = specials[(i / 5 + seed) % ns];
            else
                v[i] = static_cast<float>(static_cast<std::int32_t>(h)) / 1048576.0f * ((h & 1) ? 1.0f : 0.001f);
        } else {
            const T m = std::numeric_limits<T>::max();
            v[i] = (i + seed) % 7 == 0 ? m : (i + seed) % 11 == 0 ? T(0) : static_cast<T>(h >> (h & 7));
        }
    }
    return v;
}

// The layouts: extents and byte strides (x = 0: the automatic ones) as a
// function of the element size, and whether the target is source A.
// Images of a layout with a target offset begin that many bytes after a
// 64-byte boundary, their sources sourceOffset bytes after one.
struct StLayout {
    const char* name;
    CSize size;
    CSize (*stride)(std::int64_t element, const CSize& size);
    bool inPlace;
    std::size_t targetOffset = 0;
    std::size_t sourceOffset = 0;
};

CSize Automatic(std::int64_t, const CSize&) { return CSize(0, 0, 0); }
CSize PaddedRows(std::int64_t e, const CSize& s) { return CSize(e, e * (s.x + 3), e * (s.x + 3) * s.y); }
CSize EverySecond(std::int64_t e, const CSize& s) { return CSize(2 * e, 2 * e * s.x, 2 * e * s.x * s.y); }
CSize ZFastest(std::int64_t e, const CSize& s) { return CSize(e * s.z * s.y, e * s.z, e); }

const StLayout c_layouts[] = {
    {"1", CSize(1), Automatic, false},
    {"7", CSize(7), Automatic, false},
    {"16", CSize(16), Automatic, false},
    {"31", CSize(31), Automatic, false},
    {"65", CSize(65), Automatic, false},
    {"257", CSize(257), Automatic, false},
    {"33x5", CSize(33, 5), Automatic, false},
    {"17x3x4", CSize(17, 3, 4), Automatic, false},
    {"19x4x3 padded rows", CSize(19, 4, 3), PaddedRows, false},
    {"9x4x3 every second", CSize(9, 4, 3), EverySecond, false},
    {"6x5x4 z fastest", CSize(6, 5, 4), ZFastest, false},
    {"129x3x2 in place", CSize(129, 3, 2), Automatic, true},
};

// The first 64 bytes of the layouts beyond the first twelve: lines of
// 64-byte blocks with and without a head and a rest, targets beginning off
// a 64-byte boundary (also other than their sources), padded rows (each row a
// line of its own), z fastest.
const StLayout c_blockLayouts[] = {
    {"63", CSize(63), Automatic, false},
    {"64", CSize(64), Automatic, false},
    {"200", CSize(200), Automatic, false},
    {"1000 from byte 4", CSize(1000), Automatic, false, 4, 4},
    {"1000 from byte 60, sources from 0", CSize(1000), Automatic, false, 60, 0},
    {"333 from byte 36, sources from 12", CSize(333), Automatic, false, 36, 12},
    {"70x3x2 padded rows from byte 8", CSize(70, 3, 2), PaddedRows, false, 8, 8},
    {"40x5x4 z fastest", CSize(40, 5, 4), ZFastest, false},
};

std::deque<std::vector<unsigned char>> g_memory;

template <class T>
std::unique_ptr<CImage> Image(const StLayout& l, const std::vector<T>& values, bool target) {
    const CSize stride = l.stride(static_cast<std::int64_t>(sizeof(T)), l.size);
    auto img = MakeImage<T>(PixelTypeOf<T>(), l.size, values, stride);
    const std::size_t offset = target ? l.targetOffset : l.sourceOffset;
    if (offset == 0) return img;
    // The same pixels in memory of our own, offset bytes after a 64-byte boundary.
    const std::size_t bytes = img->Buffer().Size();
    std::vector<unsigned char>& memory = g_memory.emplace_back(bytes + 128);
    const auto address = reinterpret_cast<std::uintptr_t>(memory.data());
    unsigned char* data = memory.data() + (64 - address % 64) % 64 + offset;
    std::memcpy(data, img->Buffer().Ptr(), bytes);
    return std::make_unique<CImage>(PixelTypeOf<T>(), l.size, data, nullptr, nullptr, img->Stride());
}

// Writes targets by non-temporal stores from the given size on, for its lifetime.
class CStreamingFrom {
public:
    explicit CStreamingFrom(std::uint64_t bytes) : m_previous(Xelo::Impl::StreamingFromBytes()) {
        Xelo::Impl::SetStreamingFromBytes(bytes);
    }
    ~CStreamingFrom() { Xelo::Impl::SetStreamingFromBytes(m_previous); }
    CStreamingFrom(const CStreamingFrom&) = delete;
    CStreamingFrom& operator=(const CStreamingFrom&) = delete;

private:
    std::uint64_t m_previous;
};

// The layouts a check runs over: the first twelve, or with blocks = true
// also the block layouts.
std::vector<StLayout> Layouts(bool blocks) {
    std::vector<StLayout> all(std::begin(c_layouts), std::end(c_layouts));
    if (blocks) all.insert(all.end(), std::begin(c_blockLayouts), std::end(c_blockLayouts));
    return all;
}

template <class T>
std::string Bytes(const std::vector<T>& v) {
    return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
}

std::string Where(const char* rule, const StLayout& l, Simd::EVectorUnit u) {
    return std::string(rule) + ", " + l.name + ", " + Simd::Name(u);
}

template <class TT, class TA, class TB, class Visitor>
void ExpectCombineAsPerPixel(const char* rule, const Visitor& visitor, bool blocks = false) {
    for (const StLayout& l : Layouts(blocks)) {
        if (l.inPlace && !std::is_same_v<TT, TA>) continue;
        const std::size_t n = static_cast<std::size_t>(l.size.x * l.size.y * l.size.z);
        const std::vector<TA> a = Values<TA>(n, 1);
        const std::vector<TB> b = Values<TB>(n, 2);
        std::vector<TT> expected(n);
        for (std::size_t i = 0; i < n; ++i) visitor(expected[i], a[i], b[i]);
        for (Simd::EVectorUnit u : Simd::SupportedUnits()) {
            Simd::CForcedVectorUnit forced(u);
            auto ia = Image<TA>(l, a, false);
            auto ib = Image<TB>(l, b, false);
            std::unique_ptr<CImage> it;
            CImage* target = ia.get();
            if constexpr (!std::is_same_v<TT, TA>) {
                it = Image<TT>(l, {}, true);
                target = it.get();
            } else if (!l.inPlace) {
                it = Image<TT>(l, {}, true);
                target = it.get();
            }
            Visitor v = visitor;
            CPointOperations::Combine<TT, TA, TB>(*target, *ia, *ib, v);
            EXPECT_EQ(Bytes(Pixels<TT>(*target)), Bytes(expected)) << Where(rule, l, u);
        }
    }
}

// Runs the transform under every unit; the visitor's state after the run
// (the source range of a cast) is compared by `state`.
template <class TT, class TS, class Visitor, class State>
void ExpectTransformAsPerPixel(const char* rule, const Visitor& visitor, State state, bool blocks = false) {
    for (const StLayout& l : Layouts(blocks)) {
        if (l.inPlace && !std::is_same_v<TT, TS>) continue;
        const std::size_t n = static_cast<std::size_t>(l.size.x * l.size.y * l.size.z);
        const std::vector<TS> s = Values<TS>(n, 3);
        std::vector<TT> expected(n);
        Visitor reference = visitor;
        for (std::size_t i = 0; i < n; ++i) reference(expected[i], s[i]);
        for (Simd::EVectorUnit u : Simd::SupportedUnits()) {
            Simd::CForcedVectorUnit forced(u);
            auto is = Image<TS>(l, s, false);
            std::unique_ptr<CImage> it;
            CImage* target = is.get();
            if (!l.inPlace) {
                it = Image<TT>(l, {}, true);
                target = it.get();
            }
            Visitor v = visitor;
            CPointOperations::Transform<TT, TS>(*target, *is, v);
            EXPECT_EQ(Bytes(Pixels<TT>(*target)), Bytes(expected)) << Where(rule, l, u);
            state(v, reference, Where(rule, l, u));
        }
    }
}

template <class TT, class TS, class Visitor>
void ExpectTransformAsPerPixel(const char* rule, const Visitor& visitor, bool blocks = false) {
    ExpectTransformAsPerPixel<TT, TS>(
        rule, visitor, [](const Visitor&, const Visitor&, const std::string&) {}, blocks);
}

// The source range a cast into float keeps.
template <class TS>
void ExpectCastIntoFloatAsPerPixel(const char* rule, float lower, float upper, bool blocks = false) {
    using Cast = V::CTransformCast<float, TS>;
    ExpectTransformAsPerPixel<float, TS>(
        rule, Cast(lower, upper),
        [](const Cast& got, const Cast& want, const std::string& where) {
            EXPECT_EQ(Bytes(std::vector<TS>{got.m_sourceMin, got.m_sourceMax}),
                      Bytes(std::vector<TS>{want.m_sourceMin, want.m_sourceMax}))
                << where;
        },
        blocks);
}

TEST(XeloPointOperationVectorUnits, CombineRulesGiveThePerPixelBytesOnEveryUnit) {
    ExpectCombineAsPerPixel<float, float, float>("add float", V::COperationAdd<float>());
    ExpectCombineAsPerPixel<float, float, float>("sub float", V::COperationSub<float>());
    ExpectCombineAsPerPixel<float, float, float>("diff float", V::COperationDiff<float>());
    ExpectCombineAsPerPixel<float, float, float>("min float", V::COperationMin<float>());
    ExpectCombineAsPerPixel<float, float, float>("max float", V::COperationMax<float>());
    ExpectCombineAsPerPixel<float, float, float>("mult float", V::COperationMult<float>());
    ExpectCombineAsPerPixel<float, float, float>("div float", V::COperationDiv<float>());
    ExpectCombineAsPerPixel<float, u16, u16>("mult 16-bit", V::COperationMult<u16>());
    ExpectCombineAsPerPixel<float, u32, u32>("div 32-bit", V::COperationDiv<u32>());
    ExpectCombineAsPerPixel<u8, u8, u8>("add 8-bit", V::COperationAdd<u8>());
    ExpectCombineAsPerPixel<u16, u16, u16>("sub 16-bit", V::COperationSub<u16>());
    ExpectCombineAsPerPixel<u8, u8, u8>("add binary", V::COperationAddBinary());
    ExpectCombineAsPerPixel<float, u8, float>("mask float", V::COperationMask<float>());
    ExpectCombineAsPerPixel<std::complex<float>, u8, std::complex<float>>("mask complex",
                                                                          V::COperationMask<std::complex<float>>());
    ExpectCombineAsPerPixel<u8, float, float>("equal float", V::COperationEqual<float>(7, 3));
}

TEST(XeloPointOperationVectorUnits, TransformRulesGiveThePerPixelBytesOnEveryUnit) {
    V::CTransformShiftScale<float> scale;
    scale.m_factor = 2.5;
    scale.m_lowerBound = -FMAX;
    scale.m_upperBound = FMAX;
    scale.m_highValue = FMAX;
    ExpectTransformAsPerPixel<float, float>("scale float, unbounded", scale);
    // Bounds inside the values: below gives +0, above the high value.
    scale.m_offset = -0.25;
    scale.m_factor = -3.0;
    scale.m_lowerBound = -100.0f;
    scale.m_upperBound = 300.0f;
    scale.m_highValue = 7.5f;
    ExpectTransformAsPerPixel<float, float>("scale float, bounded", scale);
    V::CTransformShiftScale<u16> scale16;
    scale16.m_factor = 1.5;
    scale16.m_upperBound = 60000;
    scale16.m_highValue = 9;
    ExpectTransformAsPerPixel<u16, u16>("scale 16-bit", scale16);

    V::CTransformThreshold<float> threshold;
    threshold.m_threshold = 0.5f;
    threshold.m_nForeground = 200;
    threshold.m_nBackground = 3;
    ExpectTransformAsPerPixel<u8, float>("threshold float", threshold);
    V::CTransformThreshold<u8> threshold8;
    threshold8.m_threshold = 128;
    ExpectTransformAsPerPixel<u8, u8>("threshold 8-bit", threshold8);
    V::CTransformTwoThresholds<float> two;
    two.m_lower = -1.0f;
    two.m_upper = 1000.0f;
    ExpectTransformAsPerPixel<u8, float>("two thresholds float", two);
    ExpectTransformAsPerPixel<float, float>("square root", V::CTransformSquareRoot());
    ExpectTransformAsPerPixel<u8, u32>("narrow 32-bit", V::CTransformNarrow<u8>());
}

TEST(XeloPointOperationVectorUnits, CastsGiveThePerPixelBytesAndSourceRangeOnEveryUnit) {
    ExpectCastIntoFloatAsPerPixel<u16>("16-bit into float, full range", -FMAX, FMAX);
    ExpectCastIntoFloatAsPerPixel<u16>("16-bit into float, clamped", 100.0f, 30000.0f);
    ExpectCastIntoFloatAsPerPixel<u8>("8-bit into float, clamped", 3.0f, 250.0f);
    ExpectCastIntoFloatAsPerPixel<u32>("32-bit into float, full range", -FMAX, FMAX);
    ExpectCastIntoFloatAsPerPixel<float>("float into float, clamped", -1000.0f, 1.0e30f);
    ExpectTransformAsPerPixel<u8, u8>("8-bit copy", V::MakeFullRangeCast<u8, u8>());
    ExpectTransformAsPerPixel<u16, u16>("16-bit into 16-bit, clamped", V::CTransformCast<u16, u16>(10, 60000));
    ExpectTransformAsPerPixel<u32, u32>("32-bit copy", V::MakeFullRangeCast<u32, u32>());
    ExpectTransformAsPerPixel<u8, u16>("16-bit into 8-bit", V::CTransformCast<u8, u16>(10, 200));
    ExpectTransformAsPerPixel<u16, float>("float into 16-bit", V::MakeFullRangeCast<u16, float>());
    ExpectTransformAsPerPixel<u8, float>("float into 8-bit", V::CTransformCast<u8, float>(2, 254));
    ExpectTransformAsPerPixel<u32, float>("float into 32-bit", V::MakeFullRangeCast<u32, float>());
}

TEST(XeloPointOperationVectorUnits, InitializeAndAnalyseAgreeOnEveryUnit) {
    for (const StLayout& l : c_layouts) {
        const std::size_t n = static_cast<std::size_t>(l.size.x * l.size.y * l.size.z);
        const std::vector<u16> values = Values<u16>(n, 4);
        u16 lo = std::numeric_limits<u16>::max(), hi = 0;
        for (u16 v : values) {
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        for (Simd::EVectorUnit u : Simd::SupportedUnits()) {
            Simd::CForcedVectorUnit forced(u);
            auto img = Image<u16>(l, values, true);
            V::CAnalyzerMinMax<u16> range;
            CPointOperations::Analyse<u16>(*img, range);
            EXPECT_EQ(range.m_min, lo) << l.name << ", " << Simd::Name(u);
            EXPECT_EQ(range.m_max, hi) << l.name << ", " << Simd::Name(u);
            CPointOperations::Initialize<u16>(*img, 4321);
            EXPECT_EQ(Pixels<u16>(*img), std::vector<u16>(n, 4321)) << l.name << ", " << Simd::Name(u);
        }
    }
}

// Every target written by non-temporal stores (from one byte on): the
// combinations, the selections into 8 bits (from 8, 16 and 32 bits and
// float) and the casts within one type that set every target element give the
// per-pixel bytes, with heads and rests around the 64-byte blocks,
// off-boundary starts and padded rows; in place and strided walks and casts
// that keep a source range keep the plain path.
TEST(XeloPointOperationVectorUnits, StreamedTargetsGiveThePerPixelBytesOnEveryUnit) {
    const CStreamingFrom everyTarget(1);
    ExpectCombineAsPerPixel<float, float, float>("add float", V::COperationAdd<float>(), true);
    ExpectCombineAsPerPixel<float, float, float>("div float", V::COperationDiv<float>(), true);
    ExpectCombineAsPerPixel<float, u16, u16>("mult 16-bit", V::COperationMult<u16>(), true);
    ExpectCombineAsPerPixel<u8, u8, u8>("add 8-bit", V::COperationAdd<u8>(), true);
    ExpectCombineAsPerPixel<u16, u16, u16>("sub 16-bit", V::COperationSub<u16>(), true);
    ExpectCombineAsPerPixel<float, u8, float>("mask float", V::COperationMask<float>(), true);
    ExpectCombineAsPerPixel<u8, float, float>("equal float", V::COperationEqual<float>(7, 3), true);
    ExpectCombineAsPerPixel<float, float, float>("min float", V::COperationMin<float>(), true);
    ExpectCombineAsPerPixel<u8, u8, u8>("diff 8-bit", V::COperationDiff<u8>(), true);
    ExpectCombineAsPerPixel<u8, u8, u8>("add binary", V::COperationAddBinary(), true);

    V::CTransformThreshold<u8> threshold8;
    threshold8.m_threshold = 128;
    threshold8.m_nForeground = 250;
    threshold8.m_nBackground = 7;
    ExpectTransformAsPerPixel<u8, u8>("threshold 8-bit", threshold8, true);
    V::CTransformTwoThresholds<u8> two8;
    two8.m_lower = 40;
    two8.m_upper = 201;
    ExpectTransformAsPerPixel<u8, u8>("two thresholds 8-bit", two8, true);
    V::CTransformSelectLabel<u8> label8;
    label8.m_label = 3;
    ExpectTransformAsPerPixel<u8, u8>("select label 8-bit", label8, true);
    V::CTransformThreshold<float> thresholdF;
    thresholdF.m_threshold = 0.5f;
    ExpectTransformAsPerPixel<u8, float>("threshold float", thresholdF, true);
    V::CTransformTwoThresholds<u16> two16;
    two16.m_lower = 300;
    two16.m_upper = 40000;
    ExpectTransformAsPerPixel<u8, u16>("two thresholds 16-bit", two16, true);
    V::CTransformSelectLabel<u32> label32;
    label32.m_label = std::numeric_limits<u32>::max();
    ExpectTransformAsPerPixel<u8, u32>("select label 32-bit", label32, true);
    ExpectTransformAsPerPixel<u8, u8>("8-bit copy", V::MakeFullRangeCast<u8, u8>(), true);
    ExpectTransformAsPerPixel<u8, u8>("8-bit into 8-bit, clamped", V::CTransformCast<u8, u8>(9, 201), true);
    ExpectTransformAsPerPixel<u16, u16>("16-bit into 16-bit, clamped", V::CTransformCast<u16, u16>(10, 60000), true);
    ExpectTransformAsPerPixel<u32, u32>("32-bit copy", V::MakeFullRangeCast<u32, u32>(), true);
    ExpectCastIntoFloatAsPerPixel<u32>("32-bit into float, clamped", 100.0f, 3.0e9f, true);
}

// A rule that reads its target element (and so does not say that it sets
// every one): t = t + 2a - b, wrapped to 8 bits.
struct CReadsTarget {
    void operator()(u8& t, u8 a, u8 b) const { t = static_cast<u8>(t + 2 * a - b); }
};

TEST(XeloPointOperationVectorUnits, TargetsAreStreamedFromTheSizeOnWhenNoSourceSharesThem) {
    const CSize size(100, 3, 2);
    auto a = MakeImage<u8>(IMAGE_GREY_8, size, Values<u8>(600, 1));
    auto b = MakeImage<u8>(IMAGE_GREY_8, size, Values<u8>(600, 2));
    auto t = MakeImage<u8>(IMAGE_GREY_8, size, Values<u8>(600, 3));
    const std::uint64_t bytes = t->Buffer().Size();
    // A target sharing the second half of a's memory.
    CImage inA(IMAGE_GREY_8, CSize(300), a->Buffer().Ptr() + 300, nullptr, nullptr, CSize(0, 0, 0));
    CImage inASameSize(IMAGE_GREY_8, size, a->Buffer().Ptr(), nullptr, nullptr, CSize(0, 0, 0));
    using Add = V::COperationAdd<u8>;
    const std::array<const CImage*, 2> sources{a.get(), b.get()};
    {
        const CStreamingFrom from(bytes);
        EXPECT_TRUE((Xelo::Impl::StreamTarget<Add, 2>(*t, sources)));
        EXPECT_TRUE((Xelo::Impl::StreamTarget<Add, 1>(*t, {b.get()})));
        EXPECT_FALSE((Xelo::Impl::StreamTarget<CReadsTarget, 2>(*t, sources))) << "a rule that reads its target";
        EXPECT_FALSE((Xelo::Impl::StreamTarget<Add, 2>(*a, sources))) << "in place";
        EXPECT_TRUE((Xelo::Impl::StreamTarget<Add, 1>(inASameSize, {b.get()}))) << "no source shares it";
    }
    {
        const CStreamingFrom from(bytes + 1);
        EXPECT_FALSE((Xelo::Impl::StreamTarget<Add, 2>(*t, sources))) << "one byte below the size";
    }
    {
        const CStreamingFrom from(1);
        EXPECT_FALSE((Xelo::Impl::StreamTarget<Add, 1>(inA, {a.get()}))) << "a target inside the source";
        EXPECT_FALSE((Xelo::Impl::StreamTarget<Add, 2>(inASameSize, sources))) << "the same memory as a";
        // The rule that reads its target still sees it, under every unit.
        const std::vector<u8> va = Pixels<u8>(*a), vb = Pixels<u8>(*b), vt = Pixels<u8>(*t);
        std::vector<u8> expected = vt;
        for (std::size_t i = 0; i < expected.size(); ++i) CReadsTarget()(expected[i], va[i], vb[i]);
        for (Simd::EVectorUnit u : Simd::SupportedUnits()) {
            Simd::CForcedVectorUnit forced(u);
            auto target = MakeImage<u8>(IMAGE_GREY_8, size, vt);
            CReadsTarget rule;
            CPointOperations::Combine<u8, u8, u8>(*target, *a, *b, rule);
            EXPECT_EQ(Pixels<u8>(*target), expected) << Simd::Name(u);
        }
    }
}

}  // namespace

}  // namespace pointoperationvectorunitstest
