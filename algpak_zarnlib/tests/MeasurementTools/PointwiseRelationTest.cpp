// The pointwise relation: the tallies of all 16 pixel-type pairs against
// numpy, the single-precision and NaN rules, and the report text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "MeasurementToolsTestUtil.h"
#include "algpak_zarnlib/MeasurementTools/RelationAnalysis.h"
#include "algpak_zarnlib/MeasurementTools/RelationReport.h"
#include "algpak_zarnlib/Utils/PointOperations.h"
#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"
#include "telvtest/StreamCapture.h"

using namespace TELV;

namespace {

// The name tells the oracle how to read the raw file, so it must match the element size of T. A
// type not tested for here falls through to "uint8".
template <class T>
const char* DType() {
    if constexpr (std::is_same_v<T, float>) return "float32";
    if constexpr (std::is_same_v<T, unsigned int>) return "uint32";
    if constexpr (std::is_same_v<T, unsigned short>) return "uint16";
    return "uint8";
}

// Values that make the rules visible: equal, greater and lower pairs, and
// for float NaN, both zeros, infinities and the first integer float cannot hold.
template <class T>
std::vector<T> Values(std::mt19937& rng, std::size_t n) {
    std::vector<T> v(n);
    if constexpr (std::is_same_v<T, float>) {
        const float special[] = {std::numeric_limits<float>::quiet_NaN(), -0.0f, 0.0f,
                                 std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                 16777216.0f, 4294967296.0f, 65535.5f};
        // Draws 0 to 7 pick one of the eight special values; draws 8 to 40 give 0, 0.5, 1 and so
        // on up to 16. The whole numbers among them meet the small integers of the other types as
        // equals, the halves miss them by 0.5.
        std::uniform_int_distribution<int> pick(0, 40);
        for (auto& e : v) {
            const int k = pick(rng);
            e = k < 8 ? special[k] : static_cast<float>(k - 8) * 0.5f;
        }
    } else {
        std::vector<std::uint64_t> special = {0, std::numeric_limits<T>::max()};
        // Next to a float image, 16777217 rounds to 16777216 and 4294967295 rounds to 4294967296,
        // and both results are also in the float list above. Such pairs are equal only under the
        // single-precision rule.
        if constexpr (std::is_same_v<T, unsigned int>) special = {0, 16777216u, 16777217u, 4294967295u};
        std::uniform_int_distribution<int> pick(0, 30);
        for (auto& e : v) {
            const int k = pick(rng);
            // The first draws index the special list, later ones stand for themselves: for 8 bits,
            // 0 gives 0, 1 gives 255 and 2 to 30 give 2 to 30. The narrow range makes equal pairs
            // frequent.
            e = k < static_cast<int>(special.size()) ? static_cast<T>(special[k]) : static_cast<T>(k);
        }
    }
    return v;
}

// Draws two images, lets AnalyzeRelation tally them, hands the same values to the oracle as raw
// files and compares the tallies one by one. Both images are drawn from the caller's generator, a
// before b, so the data depends on the calls made before.
template <class T1, class T2>
void CompareWithNumpy(const telvtest::TempDir& dir, std::mt19937& rng) {
    SCOPED_TRACE(std::string(DType<T1>()) + " vs " + DType<T2>());
    // 23 x 11 x 7 makes 1771 pairs. The oracle is not told the size: a pointwise tally needs only
    // that both files list the pixels in the same order.
    const CSize size(23, 11, 7);
    const std::vector<T1> va = Values<T1>(rng, size.Volume());
    const std::vector<T2> vb = Values<T2>(rng, size.Volume());
    auto a = telvtest::MakeImage<T1>(telvtest::PixelTypeOf<T1>(), size, va);
    auto b = telvtest::MakeImage<T2>(telvtest::PixelTypeOf<T2>(), size, vb);
    zarn::COperationAnalyzeRelation<T1, T2> r;
    bool complete = false;
    {
        // The analysis prints trace lines to std::cout. The capture lives in this block only,
        // while r and complete are declared outside it because the checks below need them.
        telvtest::StreamCapture trace(std::cout);
        CPointOperations ops;
        complete = zarn::AnalyzeRelation(*a, *b, r, ops.Progress());
    }
    EXPECT_TRUE(complete);
    // The same two names serve all type pairs. Opening the stream truncates the file, so a short
    // 8-bit image leaves no bytes of a longer float image behind it.
    const std::string pa = dir.File("a.raw"), pb = dir.File("b.raw");
    mtools::WriteRaw(pa, va);
    mtools::WriteRaw(pb, vb);
    const std::vector<std::string> w = mtools::Words(mtools::Oracle({"relation", DType<T1>(), DType<T2>(), pa, pb}));
    // An assertion rather than an expectation: it leaves this function before w[0] to w[9] are
    // read from a list that is too short. The caller's Row still goes on with its next pair.
    ASSERT_EQ(w.size(), 10u);
    EXPECT_EQ(r.m_nPairs, size.Volume());
    EXPECT_EQ(r.m_nEqual, std::stoull(w[0]));
    EXPECT_EQ(r.m_nGreater, std::stoull(w[1]));
    EXPECT_EQ(r.m_nLower, std::stoull(w[2]));
    EXPECT_EQ(r.m_nLowerEqual, std::stoull(w[3]));
    EXPECT_EQ(r.m_nGreaterEqual, std::stoull(w[4]));
    EXPECT_EQ(r.m_nOneNan, std::stoull(w[5]));
    EXPECT_EQ(r.m_nNanA, std::stoull(w[6]));
    EXPECT_EQ(r.m_nNanB, std::stoull(w[7]));
    EXPECT_EQ(r.m_dMinDiff, std::stod(w[8]));
    EXPECT_EQ(r.m_dMaxDiff, w[9] == "inf" ? std::numeric_limits<double>::infinity() : std::stod(w[9]));
    // Holds because random images of 1771 pairs contain both greater and lower pairs, so neither
    // <= nor >= is true throughout. Much smaller images or other value lists could break this line
    // without a change in the tallies.
    EXPECT_TRUE(r.m_bNoRelation);
}

// The comma fold runs from left to right, so the draws from rng come in a fixed order and a
// failing pair sees the same data on the next run.
template <class T1, class... T2>
void Row(const telvtest::TempDir& dir, std::mt19937& rng) {
    (CompareWithNumpy<T1, T2>(dir, rng), ...);
}

TEST(RelationAnalysis, AllSixteenTypePairsAgreeWithNumpy) {
    TELV_REQUIRE_PYTHON("numpy");
    telvtest::TempDir dir;
    // One generator runs through all sixteen pairs. Adding, removing or moving a pair changes the
    // data of those after it.
    std::mt19937 rng(1967);
    Row<float, float, unsigned int, unsigned short, unsigned char>(dir, rng);
    Row<unsigned int, float, unsigned int, unsigned short, unsigned char>(dir, rng);
    Row<unsigned short, float, unsigned int, unsigned short, unsigned char>(dir, rng);
    Row<unsigned char, float, unsigned int, unsigned short, unsigned char>(dir, rng);
}

// One pair per image of 1 x 1 x 1: the tallies and flags of a single comparison.
template <class T1, class T2>
zarn::COperationAnalyzeRelation<T1, T2> One(T1 a, T2 b) {
    auto ia = telvtest::MakeImage<T1>(telvtest::PixelTypeOf<T1>(), CSize(1, 1, 1), {a});
    auto ib = telvtest::MakeImage<T2>(telvtest::PixelTypeOf<T2>(), CSize(1, 1, 1), {b});
    zarn::COperationAnalyzeRelation<T1, T2> r;
    telvtest::StreamCapture trace(std::cout);
    CPointOperations ops;
    zarn::AnalyzeRelation(*ia, *ib, r, ops.Progress());
    return r;
}

TEST(RelationAnalysis, SinglePairRules) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    {
        // 16777217 becomes 16777216 in single precision: equal, no difference.
        auto r = One<unsigned int, float>(16777217u, 16777216.0f);
        EXPECT_EQ(r.m_nEqual, 1u);
        EXPECT_TRUE(r.m_bEqual);
        EXPECT_EQ(r.m_dMinDiff, 0.0);
        EXPECT_EQ(r.m_dMaxDiff, 0.0);
    }
    {
        // The numbers of the case above, now with integers on both sides: the difference of 1
        // survives, so this pair is not brought to single precision, where it would vanish.
        auto r = One<unsigned int, unsigned int>(16777217u, 16777216u);
        EXPECT_TRUE(r.m_bGreater);
        EXPECT_EQ(r.m_dMinDiff, 1.0);
        EXPECT_EQ(r.m_dMaxDiff, 1.0);
    }
    {
        // The two zeros differ in their sign bit but compare equal, so the pair also counts under
        // both <= and >=.
        auto r = One<float, float>(0.0f, -0.0f);
        EXPECT_TRUE(r.m_bEqual);
        EXPECT_EQ(r.m_nLowerEqual, 1u);
        EXPECT_EQ(r.m_nGreaterEqual, 1u);
    }
    {
        auto r = One<float, unsigned char>(inf, 3);
        EXPECT_TRUE(r.m_bGreater);
        EXPECT_EQ(r.m_dMaxDiff, std::numeric_limits<double>::infinity());
    }
    {
        // Both NaN: equal only, not <= or >=.
        auto r = One<float, float>(nan, nan);
        EXPECT_EQ(r.m_nEqual, 1u);
        EXPECT_EQ(r.m_nLowerEqual, 0u);
        EXPECT_EQ(r.m_nGreaterEqual, 0u);
        EXPECT_EQ(r.m_nNanA, 1u);
        EXPECT_EQ(r.m_nNanB, 1u);
        EXPECT_TRUE(r.m_bEqual);
        EXPECT_FALSE(r.m_bLowerEqual);
        // A pair of NaN counts as equal, and with all pairs equal the smallest difference is 0. It
        // does not keep the start value seen in the next case.
        EXPECT_EQ(r.m_dMinDiff, 0.0);
    }
    {
        // One NaN: no relation at all, and no difference taken.
        auto r = One<unsigned short, float>(5, nan);
        EXPECT_EQ(r.m_nOneNan, 1u);
        EXPECT_EQ(r.m_nNanB, 1u);
        EXPECT_EQ(r.m_nNanA, 0u);
        // The tallies are unsigned, so a sum of 0 means that all three are 0.
        EXPECT_EQ(r.m_nEqual + r.m_nGreater + r.m_nLower, 0u);
        EXPECT_TRUE(r.m_bNoRelation);
        // With no difference taken, the minimum keeps its start value, the largest double, and the
        // maximum keeps 0. The report prints the same two values for such images.
        EXPECT_EQ(r.m_dMinDiff, std::numeric_limits<double>::max());
        EXPECT_EQ(r.m_dMaxDiff, 0.0);
    }
}

// More than 2^32 pairs: 2^32 lower pairs (taken as already counted) and five
// greater ones. Tallies cut to 32 bits would count 5 pairs, all greater, and
// call image a greater everywhere.
TEST(RelationAnalysis, TalliesBeyondThirtyTwoBits) {
    zarn::COperationAnalyzeRelation<unsigned short, unsigned short> r;
    // The visitor is driven by hand in the order of a walk: preprocess, one call per pair,
    // postprocess. The tallies are preset after preprocess, in place of a walk over 2^32 pixels
    // that would need 8 GiB for each 16-bit image.
    r.preprocess();
    const std::uint64_t many = std::uint64_t(1) << 32;
    // A lower pair also counts as lower or equal, so both tallies are set along with the number of
    // pairs to stay consistent.
    r.m_nPairs = r.m_nLower = r.m_nLowerEqual = many;
    for (int i = 0; i < 5; ++i) r(7, 3);
    r.postprocess();
    EXPECT_EQ(r.m_nPairs, many + 5);
    EXPECT_EQ(r.m_nGreater, 5u);
    // 5 greater and 4294967296 lower pairs stand against 4294967301 in all. Neither tally reaches
    // the number of pairs, so neither flag may be set.
    EXPECT_FALSE(r.m_bGreater);
    EXPECT_FALSE(r.m_bLower);
    EXPECT_TRUE(r.m_bNoRelation);
}

TEST(RelationAnalysis, SizeRefusalLeavesTheVisitorAsItWas) {
    auto a = telvtest::MakeImage<unsigned char>(IMAGE_GREY_8, CSize(4, 4, 4), {1});
    auto b = telvtest::MakeImage<unsigned char>(IMAGE_GREY_8, CSize(4, 4, 5), {1});
    zarn::COperationAnalyzeRelation<unsigned char, unsigned char> r;
    // A marker value: had the visitor been prepared or called for a pixel before the sizes were
    // refused, 42 would not survive to the check below.
    r.m_nPairs = 42;
    telvtest::StreamCapture trace(std::cout);
    CPointOperations ops;
    try {
        zarn::AnalyzeRelation(*a, *b, r, ops.Progress());
        ADD_FAILURE() << "nothing thrown";
    } catch (const CException& e) {
        // The comma before each closing bracket belongs to the message, which writes sizes
        // differently from the report, where the same size reads (4,4,4).
        EXPECT_EQ(std::string(e.what()), "first image and second image: image sizes (4,4,4,) and (4,4,5,) do not match.");
    }
    EXPECT_EQ(r.m_nPairs, 42u);
    // Both access lines are in the trace although the call threw, so they are printed before the
    // sizes are refused.
    EXPECT_NE(trace.Text().find("DEBUG************* access0 is readonly visitor="), std::string::npos);
    EXPECT_NE(trace.Text().find("DEBUG************* access1 is readonly"), std::string::npos);
}

// ---- the report ----------------------------------------------------------------------------------

std::string Message(const CImage& a, const CImage& b) {
    // Keeps the trace of the analysis out of the test output. The message is the return value and
    // is not taken from the stream.
    telvtest::StreamCapture trace(std::cout);
    return zarn::PointwiseRelationMessage(a, b);
}

// Builds the ten tally lines in the report's order. The numbers are passed as text so that their
// formatting is checked too, such as "0.5" or "1.79769e+308".
std::string Tallies(const char* eq, const char* gt, const char* lt, const char* le, const char* ge, const char* onenan,
                    const char* nana, const char* nanb, const char* mind, const char* maxd) {
    return std::string("# a == b : ") + eq + "\n# a >  b : " + gt + "\n# a <  b : " + lt + "\n# a <= b : " + le +
           "\n# a >= b : " + ge + "\n# a nan b: " + onenan + "\n# nan(a) : " + nana + "\n# nan(b) : " + nanb +
           "\nmindiff  : " + mind + "\nmaxdiff  : " + maxd + "\n";
}

TEST(RelationReport, ByteExactMessages) {
    // MakeImage repeats a list shorter than the image, so {1, 2, 3} runs on through all 1000
    // pixels, and two images with lists of equal length pair their entries position by position.
    auto cube8 = [](std::vector<unsigned char> v, CSize size = CSize(10, 10, 10)) {
        return telvtest::MakeImage<unsigned char>(IMAGE_GREY_8, size, v);
    };
    {
        auto a = cube8({1, 2, 3}), b = cube8({1, 2, 3});
        // Equal images satisfy <= and >= as well, hence 1000 in three rows, but the headline names
        // the equality alone.
        EXPECT_EQ(Message(*a, *b), "\n - image a is pointwise equal to image b\n" +
                                       Tallies("1000", "0", "0", "1000", "1000", "0", "0", "0", "0", "0") +
                                       " - same pixel types 'IMAGE_GREY_8'\n"
                                       " - same image sizes (10,10,10)\n"
                                       " - same pixel sizes (1,1,1)\n"
                                       " - same physical extension (10,10,10) m^3\n");
    }
    {
        auto a = cube8({2, 3, 4}), b = cube8({1, 2, 3});
        const std::string m = Message(*a, *b);
        // The text before the first tally line is the headline. All pairs are also greater or
        // equal here, yet the strict relation is the one reported.
        EXPECT_EQ(m.substr(0, m.find("# a ==")), "\n - image a is pointwise greater then image b\n");
        EXPECT_NE(m.find("mindiff  : 1\nmaxdiff  : 1\n"), std::string::npos) << m;
    }
    {
        auto a = cube8({2, 3, 4}), b = cube8({1, 3, 1});
        const std::string m = Message(*a, *b);
        EXPECT_EQ(m.substr(0, m.find("# a ==")), "\n - image a is pointwise greater/equal then image b\n");
        // The pairs differ by 1, 0 and 3, and the minimum is 1: an equal pair does not enter it as
        // long as other pairs differ. It is 0 only when the images are equal throughout.
        EXPECT_NE(m.find("mindiff  : 1\nmaxdiff  : 3\n"), std::string::npos) << m;
    }
    {
        // Anisotropic spacing with equal extents: relation lines, then the
        // differing pixel sizes and extensions.
        auto a = cube8({5}, CSize(100, 100, 50)), b = cube8({5}, CSize(100, 100, 50));
        CZarnHeaderTools::SetSpacing(*a, 1, 1, 1);
        // The extension is size times spacing, so 50 slices of 2 give 100 in z against 50 for
        // image a. The spacing has no influence on the relation, which stays equal for all 500000
        // pixels.
        CZarnHeaderTools::SetSpacing(*b, 1, 1, 2);
        EXPECT_EQ(Message(*a, *b), "\n - image a is pointwise equal to image b\n" +
                                       Tallies("500000", "0", "0", "500000", "500000", "0", "0", "0", "0", "0") +
                                       " - same pixel types 'IMAGE_GREY_8'\n"
                                       " - same image sizes (100,100,50)\n"
                                       " - different pixel sizes (1,1,1) and (1,1,2)\n"
                                       " - different physical extension (100,100,50) and (100,100,100) m^3\n");
    }
    {
        auto a = cube8({5}, CSize(100, 100, 100)), b = cube8({5}, CSize(200, 200, 200));
        CZarnHeaderTools::SetSpacing(*a, 2, 2, 2);
        // Images of different sizes have no pixel pairs, so the headline, its leading blank line
        // and the tallies are all absent. 100 pixels of 2 and 200 pixels of 1 both extend over
        // 200.
        EXPECT_EQ(Message(*a, *b), " - same pixel types 'IMAGE_GREY_8'\n"
                                   " - different image sizes (100,100,100) and (200,200,200)\n"
                                   " - different pixel sizes (2,2,2) and (1,1,1)\n"
                                   " - same physical extension (200,200,200) m^3\n");
    }
    {
        auto a = telvtest::MakeImage<unsigned char>(IMAGE_GREY_8, CSize(6, 4), {1});
        auto b = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(6, 4, 1), {1.0f});
        // Both images hold 24 pixels, but a 2-D size is not the same as a 3-D size of depth 1.
        // With different dimensions, the lines on pixel size and extension are left out as well.
        EXPECT_EQ(Message(*a, *b), " - different pixel types 'IMAGE_GREY_8' and 'IMAGE_GREY_F'\n"
                                   " - different image sizes (6,4) and (6,4,1)\n");
    }
    {
        auto a = telvtest::MakeImage<unsigned char>(IMAGE_GREY_8, CSize(6, 4), {1, 2});
        auto b = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(6, 4), {1.0f, 2.5f});
        // Half of the 24 pairs are 1 against 1, the other half 2 against 2.5. That gives 12 equal,
        // 12 lower, 24 lower or equal and 12 greater or equal, with 0.5 as the only difference
        // taken. In 2-D the unit is m^2.
        EXPECT_EQ(Message(*a, *b), "\n - image a is pointwise lower/equal then image b\n" +
                                       Tallies("12", "0", "12", "24", "12", "0", "0", "0", "0.5", "0.5") +
                                       " - different pixel types 'IMAGE_GREY_8' and 'IMAGE_GREY_F'\n"
                                       " - same image sizes (6,4)\n"
                                       " - same pixel sizes (1,1)\n"
                                       " - same physical extension (6,4) m^2\n");
    }
    {
        // NaN on one side only, equal elsewhere: no relation, and no
        // difference was ever taken.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        auto a = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(2, 2, 1), {1, nan, 3, 4});
        auto b = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(2, 2, 1), {1, 2, 3, 4});
        const std::string m = Message(*a, *b);
        EXPECT_EQ(m.substr(0, m.find(" - same pixel types")),
                  "\n - images have no pointwise relation\n" +
                      Tallies("3", "0", "0", "3", "3", "1", "1", "0", "1.79769e+308", "0"));
    }
    {
        // A binary foreground image is accepted beside a grey one and compared by its pixel
        // values, so the different types do not prevent equality.
        auto a = telvtest::MakeImage<unsigned char>(IMAGE_BINARY_FG, CSize(3, 3, 3), {0, 1});
        auto b = cube8({0, 1}, CSize(3, 3, 3));
        const std::string m = Message(*a, *b);
        EXPECT_EQ(m.substr(0, m.find("# a ==")), "\n - image a is pointwise equal to image b\n");
    }
}

TEST(RelationReport, RefusedPixelTypesOnlyForEqualSizes) {
    auto grey = telvtest::MakeImage<unsigned char>(IMAGE_GREY_8, CSize(3, 3, 3), {1});
    // These images are created without pixel values, since the checks depend only on their types
    // and sizes.
    CImage complexImage(IMAGE_COMPLEX_F, CSize(3, 3, 3));
    CImage binaryBg(IMAGE_BINARY_BG, CSize(3, 3, 3));
    CImage otherSize(IMAGE_COMPLEX_F, CSize(3, 3, 4));
    auto whatOf = [](const CImage& a, const CImage& b) -> std::string {
        try {
            Message(a, b);
        } catch (const CException& e) {
            // 29 characters are exactly "GetRelationStringGrayvalues: ", the origin that the
            // formatted text starts with. What follows it there is not compared; the plain message
            // is added after the bar.
            return std::string(e.FormattedWhat()).substr(0, 29) + "|" + e.what();
        }
        // Returned as text, so a refusal that does not come shows up as a readable mismatch in the
        // comparison.
        return "(nothing thrown)";
    };
    // The unsupported type is refused as the first image here and as the second one below.
    EXPECT_EQ(whatOf(complexImage, *grey), "GetRelationStringGrayvalues: |Image type IMAGE_COMPLEX_F not supported.");
    EXPECT_EQ(whatOf(*grey, binaryBg), "GetRelationStringGrayvalues: |Image type IMAGE_BINARY_BG not supported.");
    // With different sizes no grey values are compared, so the complex type is merely described
    // and nothing is thrown.
    const std::string m = Message(otherSize, *grey);
    EXPECT_EQ(m, " - different pixel types 'IMAGE_COMPLEX_F' and 'IMAGE_GREY_8'\n"
                 " - different image sizes (3,3,4) and (3,3,3)\n"
                 " - same pixel sizes (1,1,1)\n"
                 " - different physical extension (3,3,4) and (3,3,3) m^3\n");
}

}  // namespace
