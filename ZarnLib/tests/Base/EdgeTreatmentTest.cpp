/*
 * Pins the ids, names and abbreviations of edge treatments and discrete directions, and the
 * formulas that map a row beyond an image border to a row inside the image. The tests share no
 * state, so they can run in any order. The index formulas are checked in three steps: small worked
 * examples, then inputs that must raise an exception, then a sweep against numpy's padding.
 * CalcSliceIndex serves the border before the image, while CalcExtSliceIndex and
 * CalcExtraSliceIndex serve the one behind it, by coordinate and by offset.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ZarnBase/EDiscreteDirection.h"
#include "ZarnBase/EEdgeTreatment.h"
#include "ZarnBase/StEdgeTreatmentBuffer.h"
#include "korlib2core/Value/CValueDouble.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace TELV;

TEST(EdgeTreatmentIds, NamesAbbreviationsAndLookups) {
    // The position in both arrays is the id, so inserting or reordering a treatment shifts the
    // expected ids of all that follow.
    const char* names[] = {"no edge treatment", "adaptive filter mask", "embedded", "periodic",
                           "plus sampling", "reflective", "reflective double edge"};
    const char* abbrs[] = {"NET", "AFM", "EMB", "PER", "PSM", "REFL", "RDE"};
    for (int id = 0; id < 7; ++id) {
        EXPECT_TRUE(EEdgeTreatment::IsValidId(id));
        EXPECT_STREQ(EEdgeTreatment::IdToString(id), names[id]);
        EXPECT_STREQ(EEdgeTreatment::IdToAbbr(id), abbrs[id]);
        EXPECT_EQ(EEdgeTreatment::StringToId(names[id]), id);
        EXPECT_EQ(EEdgeTreatment::AbbrToId(abbrs[id]), id);
        EXPECT_STREQ(EEdgeTreatment::s_szStrings[id], names[id]);
    }
    // A null entry follows the last valid id 6, so code walking the tables can stop there without
    // knowing the count.
    EXPECT_EQ(EEdgeTreatment::s_szStrings[7], nullptr);
    EXPECT_EQ(EEdgeTreatment::s_szAbbrs[7], nullptr);
    EXPECT_EQ(EEdgeTreatment::StringToId("periodic"), EEdgeTreatment::Periodic);
    // Lookups compare case and whole text: a capital letter is enough to miss, and "REF" below is
    // not accepted as a prefix of "REFL".
    EXPECT_EQ(EEdgeTreatment::StringToId("Periodic"), -1);
    EXPECT_EQ(EEdgeTreatment::StringToId(""), -1);
    EXPECT_EQ(EEdgeTreatment::StringToId(nullptr), -1);
    EXPECT_EQ(EEdgeTreatment::AbbrToId("REFL"), 5);
    EXPECT_EQ(EEdgeTreatment::AbbrToId("REF"), -1);
    // An id out of range yields null here, not a placeholder text, so callers have to check before
    // using the result as a string.
    EXPECT_EQ(EEdgeTreatment::IdToString(7), nullptr);
    EXPECT_EQ(EEdgeTreatment::IdToString(-1), nullptr);
    EXPECT_EQ(EEdgeTreatment::IdToAbbr(7), nullptr);
    EXPECT_FALSE(EEdgeTreatment::IsValidId(7));
    EXPECT_FALSE(EEdgeTreatment::IsValidId(-1));
}

TEST(DiscreteDirections, ValidityNamesAndLookups) {
    struct V {
        int id, dim;
        bool valid;
    };
    // Valid ids run from 0 to 3 in the plane and from 0 to 12 in space. Other dimensions have no
    // valid id, not even 0.
    for (const V& v : std::vector<V>{{3, 2, true}, {4, 2, false}, {12, 3, true}, {13, 3, false},
                                     {0, 1, false}, {0, 4, false}, {-1, 3, false}})
        EXPECT_EQ(EDiscreteDirection::IsValidId(v.id, v.dim), v.valid) << v.id << "/" << v.dim;

    EXPECT_STREQ(EDiscreteDirection::IdToString(8, 3), "direction 08 ( 0.000,-0.707, 0.707)");
    EXPECT_STREQ(EDiscreteDirection::IdToString(12, 3), "direction 12 (-0.577,-0.577, 0.577)");
    EXPECT_STREQ(EDiscreteDirection::IdToString(3, 2), "direction 03 (-0.707, 0.707)");
    // An invalid pair of id and dimension gives a non-null text, and looking a text like that up
    // again gives -1.
    EXPECT_STREQ(EDiscreteDirection::IdToString(4, 2), "Unkown 3D direction");
    EXPECT_STREQ(EDiscreteDirection::IdToString(0, 1), "Unkown 3D direction");
    EXPECT_EQ(EDiscreteDirection::StringToId("direction 03 (-0.707, 0.707)", 2), 3);
    // The number 03 exists in both dimensions with different components. The whole text must match
    // within the given dimension, so the planar name is not found among the spatial ones.
    EXPECT_EQ(EDiscreteDirection::StringToId("direction 03 (-0.707, 0.707)", 3), -1);
    EXPECT_EQ(EDiscreteDirection::StringToId("direction 03 ( 0.707, 0.707, 0.000)", 3), 3);
    EXPECT_EQ(EDiscreteDirection::StringToId("Unknown 2D direction", 2), -1);
    EXPECT_EQ(EDiscreteDirection::StringToId("Unkown 3D direction", 3), -1);
    EXPECT_EQ(EDiscreteDirection::StringToId(nullptr, 3), -1);
    EXPECT_EQ(EDiscreteDirection::StringToId("", 2), -1);
    EXPECT_EQ(EDiscreteDirection::StringToId("direction 00 ( 1.000, 0.000)", 4), -1);
}

TEST(DiscreteDirections, VectorsAreUnitVectorsMatchingTheirNames) {
    // The components 1/sqrt(2) and 1/sqrt(3) are compared exactly below, so the vectors must carry
    // full double precision and not the three decimals that the names show.
    const double c2 = 0.7071067811865476;
    const double c3 = 0.5773502691896257;
    CValueVector v9 = EDiscreteDirection::IdToVector(9, 3);
    ASSERT_EQ(v9.Size(), 3u);
    for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(static_cast<const CValue*>(v9.Entry(i))->Double(), c3);
    CValueVector v8 = EDiscreteDirection::StringToVector("direction 08 ( 0.000,-0.707, 0.707)", 3);
    ASSERT_EQ(v8.Size(), 3u);
    EXPECT_EQ(v8.EntryDouble(0), 0.0);
    EXPECT_EQ(v8.EntryDouble(1), -c2);
    EXPECT_EQ(v8.EntryDouble(2), c2);
    // Failure is reported by an empty vector, so the size has to be checked before an entry is
    // read.
    EXPECT_EQ(EDiscreteDirection::IdToVector(13, 3).Size(), 0u);
    EXPECT_EQ(EDiscreteDirection::IdToVector(0, 4).Size(), 0u);
    EXPECT_EQ(EDiscreteDirection::StringToVector("nothing", 3).Size(), 0u);

    // Every vector has length 1 and the components its name shows to three
    // decimals; within one dimension no two directions are equal or opposite.
    for (int dim = 2; dim <= 3; ++dim) {
        std::vector<std::vector<double>> seen;
        // The loop ends at the first invalid id and therefore relies on ids without gaps. The
        // count after it catches a range that ends too early.
        for (int id = 0; EDiscreteDirection::IsValidId(id, dim); ++id) {
            SCOPED_TRACE(std::to_string(dim) + "/" + std::to_string(id));
            CValueVector v = EDiscreteDirection::IdToVector(id, dim);
            ASSERT_EQ(v.Size(), static_cast<unsigned>(dim));
            std::vector<double> c;
            double len = 0;
            for (int i = 0; i < dim; ++i) {
                c.push_back(v.EntryDouble(i));
                len += c.back() * c.back();
            }
            // This is the squared length. No root is needed, because it is 1 exactly when the
            // length is 1.
            EXPECT_NEAR(len, 1.0, 1e-15);
            std::ostringstream name;
            name.setf(std::ios::fixed);
            name.precision(3);
            name << "direction " << (id < 10 ? "0" : "") << id << " (";
            for (int i = 0; i < dim; ++i) {
                // Rebuilds the name from the components: -0.7071 is rounded to -0.707 and brings
                // its own sign, while other values get a blank in the sign's place. A rounded zero
                // is replaced by 0.0, as a negative zero would print as "-0.000".
                const double r = std::round(c[i] * 1000) / 1000;
                name << (i ? "," : "") << (r < 0 ? "" : " ") << (r == 0 ? 0.0 : r);
            }
            name << ")";
            EXPECT_EQ(EDiscreteDirection::IdToString(id, dim), name.str());
            EXPECT_EQ(EDiscreteDirection::StringToId(name.str().c_str(), dim), id);
            for (const auto& s : seen) {
                // Both flags start true and are cleared by the first component that disagrees.
                // Zero components fit both cases, since 0.0 equals -0.0, so the non-zero ones
                // decide.
                bool same = true, opposite = true;
                for (int i = 0; i < dim; ++i) {
                    same = same && s[i] == c[i];
                    opposite = opposite && s[i] == -c[i];
                }
                EXPECT_FALSE(same || opposite);
            }
            seen.push_back(c);
        }
        // A grid point has 8 neighbours in the plane and 26 in space. Keeping one of each opposite
        // pair leaves 4 and 13.
        EXPECT_EQ(seen.size(), dim == 2 ? 4u : 13u);
    }
}

TEST(EdgeTreatmentBuffer, SupportedTreatmentsAndWorkedExamples) {
    using B = StEdgeTreatmentBuffer;
    // The range goes one past the valid ids on both sides. Id 4, plus sampling, is a valid id and
    // yet unsupported.
    for (int id = -1; id <= 7; ++id)
        EXPECT_EQ(B::IsEdgeTreatmentSupported(id), id >= 0 && id <= 6 && id != 4) << id;

    // For "Slice", a is the row counted from the outer edge of a border of width b. For "Ext" it
    // is a coordinate from the image start, for "Extra" an offset behind the last row, and b is
    // unused in both.
    struct Case {
        const char* fn;
        std::int64_t a, b, n;
        int et;
        std::int64_t expected;
    };
    // With n = 10 and b = 2, row 0 lies 2 before the image: periodic gives 10 - 2 = 8, reflective
    // gives 2, and double edge gives 1 because it repeats the edge row. Behind the image,
    // coordinate 10 gives 0, 8 and 9 in the same order.
    const std::vector<Case> cases = {
        {"Slice", 0, 2, 10, 3, 8}, {"Slice", 1, 2, 10, 3, 9}, {"Slice", 0, 2, 10, 5, 2},
        {"Slice", 1, 2, 10, 5, 1}, {"Slice", 0, 2, 10, 6, 1}, {"Slice", 1, 2, 10, 6, 0},
        {"Ext", 10, 0, 10, 3, 0},  {"Ext", 11, 0, 10, 3, 1},  {"Ext", 10, 0, 10, 5, 8},
        {"Ext", 11, 0, 10, 5, 7},  {"Ext", 10, 0, 10, 6, 9},  {"Ext", 11, 0, 10, 6, 8},
        {"Extra", 0, 0, 10, 3, 0}, {"Extra", 0, 0, 10, 5, 8}, {"Extra", 0, 0, 10, 6, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fn) + " " + std::to_string(c.a) + " et " + std::to_string(c.et));
        // No case expects -1, so a result that was not set cannot pass.
        std::int64_t r = -1;
        if (std::string(c.fn) == "Slice")
            r = B::CalcSliceIndex(c.a, c.b, c.n, c.et);
        else if (std::string(c.fn) == "Ext")
            r = B::CalcExtSliceIndex(c.a, c.n, c.et);
        else
            r = B::CalcExtraSliceIndex(c.a, c.n, c.et);
        EXPECT_EQ(r, c.expected);
    }
}

TEST(EdgeTreatmentBuffer, RefusesResultsOutsideTheImage) {
    using B = StEdgeTreatmentBuffer;
    using telvtest::ExKind;
    const telvtest::ExpectEx slice{ExKind::Generic, "Invalid slice index ",
                                   "TELV::StEdgeTreatmentBuffer::CalcSliceIndex"};
    const telvtest::ExpectEx ext{ExKind::Generic, "Invalid slice index ",
                                 "TELV::StEdgeTreatmentBuffer::CalcExtSliceIndex"};
    const telvtest::ExpectEx extra{ExKind::Generic, "Invalid slice index ",
                                   "TELV::StEdgeTreatmentBuffer::CalcExtraSliceIndex"};
    // A treatment with a simple formula reaches n rows, reflective just n - 1 because it skips the
    // edge row. With n = 10, distance 10 is thus too far for treatment 5 and distance 11 for 3 and
    // 6. Offsets behind the image start at 0, so offset 9 is already distance 10.
    telvtest::ExpectExceptionTable({
        // A reflective border as wide as the image is refused.
        {"reflective border of the image's width", [] { B::CalcSliceIndex(0, 10, 10, 5); }, slice},
        {"periodic border wider than the image", [] { B::CalcSliceIndex(0, 11, 10, 3); }, slice},
        {"other treatment, empty image", [] { B::CalcSliceIndex(0, 2, 0, 2); }, slice},
        {"other treatment, negative extent", [] { B::CalcExtSliceIndex(3, -1, 0); }, ext},
        {"periodic, negative coordinate", [] { B::CalcExtSliceIndex(-3, 10, 3); }, ext},
        {"reflective, negative coordinate", [] { B::CalcExtSliceIndex(-1, 10, 5); }, ext},
        {"reflective, empty image", [] { B::CalcExtSliceIndex(3, 0, 5); }, ext},
        {"periodic offset beyond a period", [] { B::CalcExtraSliceIndex(10, 10, 3); }, extra},
        {"reflective offset too far", [] { B::CalcExtraSliceIndex(9, 10, 5); }, extra},
        {"double edge offset too far", [] { B::CalcExtraSliceIndex(10, 10, 6); }, extra},
        {"plus sampling, empty image", [] { B::CalcExtraSliceIndex(0, 0, 4); }, extra},
    });
    // Every other treatment reads row 0 for any extent of at least 1.
    for (int et : {-3, 0, 1, 2, 4, 7})
        for (std::int64_t n : {1, 2, 9}) {
            // The treatments tried include the invalid ids -3 and 7 and the unsupported 4: these
            // functions do not reject an id, they fall back to row 0.
            EXPECT_EQ(B::CalcSliceIndex(0, 3, n, et), 0);
            EXPECT_EQ(B::CalcExtSliceIndex(n + 4, n, et), 0);
            EXPECT_EQ(B::CalcExtraSliceIndex(5, n, et), 0);
        }
}

// The index maps equal numpy's padding of np.arange(n): periodic is "wrap",
// reflective is "reflect", reflective double edge is "symmetric", and every
// other treatment reads row 0, which is "constant" padding with 0.
TEST(EdgeTreatmentBuffer, IndexMapsMatchNumpyPadding) {
    TELV_REQUIRE_PYTHON("numpy");
    // The padded array holds row numbers, so each printed value is directly the expected index.
    // Widths up to 2n + 3 go past the reach of the simple formulas. The fill value is passed in
    // constant mode only, as numpy rejects that keyword for the other modes.
    const char* script = R"(
import numpy as np
for mode in ("wrap", "reflect", "symmetric", "constant"):
    for n in (1, 2, 3, 4, 5, 7, 10):
        for b in range(0, 2 * n + 4):
            kw = {"constant_values": 0} if mode == "constant" else {}
            p = np.pad(np.arange(n), (b, b), mode=mode, **kw)
            print(mode, n, b, *p.tolist())
)";
    auto r = telvtest::RunPython(script);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::map<std::string, std::vector<int>> treatments = {
        {"wrap", {3}}, {"reflect", {5}}, {"symmetric", {6}}, {"constant", {0, 1, 2, 4}}};
    std::istringstream in(r.output);
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string mode;
        std::int64_t n, b;
        ls >> mode >> n >> b;
        std::vector<std::int64_t> padded;
        std::int64_t v;
        while (ls >> v) padded.push_back(v);
        // A line holds n values and b more on each side. Stopping here keeps the indexing below
        // inside the vector.
        ASSERT_EQ(static_cast<std::int64_t>(padded.size()), n + 2 * b) << line;
        ++rows;
        for (int et : treatments.at(mode)) {
            SCOPED_TRACE(line + " et " + std::to_string(et));
            // How far beyond the border the simple formulas hold.
            const std::int64_t reach = et == 5 ? n - 1 : n;
            // Rows before the image, outermost first. For n = 3, b = 5 and reflective, numpy gives
            // 1, 0, 1, 2, 1 and the reach is 2, so p = 3 and 4 must return 2 and 1 while p = 0 to
            // 2 must throw.
            for (std::int64_t p = 0; p < b; ++p) {
                const std::int64_t distance = b - p;  // 1 for the row next to the image
                if (distance <= reach || (et != 3 && et != 5 && et != 6))
                    EXPECT_EQ(StEdgeTreatmentBuffer::CalcSliceIndex(p, b, n, et), padded[p]) << "p=" << p;
                else
                    EXPECT_THROW(StEdgeTreatmentBuffer::CalcSliceIndex(p, b, n, et), CException) << "p=" << p;
            }
            // Rows behind the image start at padded[b + n]. In the same example k = 2 expects row
            // 1: the coordinate form returns it for coordinate 5, while the offset form must throw
            // because distance 3 exceeds the reach. With n = 1 the reflective reach is 0, so the
            // offset form throws for every k.
            for (std::int64_t k = 0; k < b; ++k) {
                const std::int64_t expected = padded[b + n + k];
                // The coordinate form follows the padding at any distance.
                EXPECT_EQ(StEdgeTreatmentBuffer::CalcExtSliceIndex(n + k, n, et), expected) << "k=" << k;
                if (k + 1 <= reach || (et != 3 && et != 5 && et != 6))
                    EXPECT_EQ(StEdgeTreatmentBuffer::CalcExtraSliceIndex(k, n, et), expected) << "k=" << k;
                else
                    EXPECT_THROW(StEdgeTreatmentBuffer::CalcExtraSliceIndex(k, n, et), CException) << "k=" << k;
            }
        }
    }
    // The extents add up to 32, so each mode prints 2 * 32 + 7 * 4 = 92 lines. The count guards
    // against output that is cut short, which the loop would accept silently.
    EXPECT_EQ(rows, 368);  // 4 modes, 2n + 4 border widths for each of the 7 extents
}
