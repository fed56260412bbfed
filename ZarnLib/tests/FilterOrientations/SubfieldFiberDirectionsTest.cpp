// Subfield fibre directions: the whole run on a volume of cylinders, the
// switches and checks of the run as a table, the fibre-direction maps,
// their keys and angles, the averaged profiles and the view request.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Geometry/CBox.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "ZarnFilterOrientations/SubfieldFiberDirections.h"

using namespace TELV;
using telvtest::At;
using telvtest::ExKind;

namespace TELV {
// Runs CSubfieldFiberDirections on synthetic grey images and on hand-made result maps and checks
// the value maps it returns. Cylinders() makes an image whose fibre direction is known, Compute()
// turns it into a nested map, and Get, D, S and L read that map by paths with slashes. The struct
// declared here passes calls on to gen_fieldid, add_subfield_limits and CreateAveragedProfile, so
// keys, box limits and profiles are also tested without a run of Compute. GetDirections comes
// after Compute and hands its images over: a second call throws.
struct CSubfieldFiberDirectionsTestAccess {
    static std::string Id(const CSubfieldFiberDirections& s, std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t d,
                          int w) {
        return s.gen_fieldid(x, y, z, d, w);
    }
    static void Limits(const CSubfieldFiberDirections& s, CValueMap* m, const CBox& b, int d) { s.add_subfield_limits(m, b, d); }
    static CValueMap* Profile(const CSubfieldFiberDirections& s, const CValueMap& r, const double* sp, int d) {
        return s.CreateAveragedProfile(r, sp, d);
    }
};
}  // namespace TELV

namespace subfieldfiberdirectionstest {

namespace {

using Access = CSubfieldFiberDirectionsTestAccess;

// Bright cylinders of radius r along (1, 1, 0) on a grid 10 voxels apart
// (2-D: lines along (1, 1)), with a soft edge.
std::unique_ptr<CImage> Cylinders(const CSize& size, double r) {
    auto img = std::make_unique<CImage>(IMAGE_GREY_8, size);
    const int nz = size.Dim() == 3 ? int(size[2]) : 1;
    // The factor 1 / sqrt(2) makes (x - y) * s a distance in voxels across the diagonal, so the
    // period of 10 is a true distance. The 1000 added below keeps the argument of fmod positive
    // where x < y, since fmod keeps the sign of its first argument and a negative remainder would
    // break the grid. For x = y the result is u = 0 - 5 = -5, halfway between two axes.
    const double s = std::sqrt(0.5);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < size[1]; ++y)
            for (int x = 0; x < size[0]; ++x) {
                // Across the cylinders: along (1, -1, 0) and z, period 10.
                const double u = std::fmod((x - y) * s + 1000.0, 10.0) - 5.0;
                // In 2-D v stays 0, so dist is |u| and the pattern is one of stripes. In 3-D the
                // axes lie in the slices z = 5, 15, 25 and so on.
                const double v = size.Dim() == 3 ? std::fmod(z + 1000.0, 10.0) - 5.0 : 0.0;
                const double dist = std::sqrt(u * u + v * v);
                // A logistic edge: at dist = r the value is 20 + 200 / 2 = 120, far outside it
                // nears 20, and it stays below 220, so the rounded number fits in a byte. For r =
                // 2.4 the axis gets 20 + 200 / (1 + exp(-4.8)), about 218.
                const double value = 20.0 + 200.0 / (1.0 + std::exp((dist - r) * 2.0));
                At<std::uint8_t>(*img, x, y, z) = std::uint8_t(std::lround(value));
            }
    return img;
}

// A path that is not in the map gives null, on which D, S and L rely and which some tests check
// for directly. A slash goes one level down, into a map or, with a number, into a vector.
const CValue* Get(const CValueMap& m, const std::string& path) { return m.Entry(CValue_Key(path.c_str()), false); }
// A path that is not found is recorded as a failure under its name and the test goes on with NaN.
// NaN also fails a later EXPECT_EQ, EXPECT_LT or EXPECT_NEAR, so a failed lookup cannot pass for a
// number.
double D(const CValueMap& m, const std::string& path) {
    const CValue* v = Get(m, path);
    EXPECT_NE(v, nullptr) << path;
    return v ? v->Double() : NAN;
}
std::string S(const CValueMap& m, const std::string& path) {
    const CValue* v = Get(m, path);
    EXPECT_NE(v, nullptr) << path;
    return v ? std::string(v->String().c_str()) : "";
}
// The -999 after a failed lookup is a number that no test here expects, so the comparison fails as
// well.
long L(const CValueMap& m, const std::string& path) {
    const CValue* v = Get(m, path);
    EXPECT_NE(v, nullptr) << path;
    return v ? v->Long() : -999;
}
// Returns the keys in the iteration order of the map, so the tests compare order as well as names.
// The expected lists have shorter keys first and equal lengths in character order: "Status" (6
// characters) comes before "Anisotropy value" (16), and "(62,62,62)" (10) before "Subfield size"
// (13).
std::vector<std::string> Keys(const CValueMap& m) {
    std::vector<std::string> k;
    for (const auto& e : m) k.push_back(e.first.ToString());
    return k;
}

}  // namespace

TEST(SubfieldFiberDirections, CylindersAlongTheDiagonal) {
    auto img = Cylinders(CSize(100, 100, 100), 2.4);
    // Radius 2.4 gives a border of 2, so the evaluated area runs from 2 to 98 on each axis.
    // Subfields of 30 start at 2, 32 and 62; one at 92 would pass the end at 98 and is not
    // reported, which leaves 3 x 3 x 3 = 27.
    CSubfieldFiberDirections s(2.4, 1.25, 30, 30, 30);
    std::string history = "FiberDirections(";
    std::unique_ptr<CValueMap> r(s.Compute(*img, history, nullptr, false));
    // Compute appends to the text it is given: the caller's opening words stay in front, and the
    // text ends in a comma with the bracket still open.
    EXPECT_EQ(history, "FiberDirections(otsufactor=1.25,fiberradius=2.4,subfieldsize=30,");
    EXPECT_EQ(L(*r, "Border"), 2);
    EXPECT_EQ(D(*r, "Otsu factor"), 1.25);
    EXPECT_EQ(D(*r, "Fiber radius"), 2.4);
    const double x = D(*r, "Field/Mean fiber direction/x"), y = D(*r, "Field/Mean fiber direction/y"),
                 z = D(*r, "Field/Mean fiber direction/z");
    // An axis has no sign, hence the absolute value. The cap at 1 matters because rounding can
    // lift the dot product just above 1, where acos gives NaN. A tilt towards z needs no term of
    // its own: it shortens the x and y parts of the unit vector and so raises the angle.
    EXPECT_LT(std::acos(std::min(1.0, std::abs(x * M_SQRT1_2 + y * M_SQRT1_2))) * 180 / M_PI, 3.0) << x << " " << y << " " << z;
    EXPECT_EQ(S(*r, "Field/Status"), "ok");
    EXPECT_GT(D(*r, "Field/Anisotropy value"), 0.8);
    // The direction of the whole field is the global direction, so the field has no difference to
    // itself; subfields and profile slices do have one.
    EXPECT_EQ(Get(*r, "Field/Difference to global direction"), nullptr);
    for (const auto& [key, value] : std::vector<std::pair<std::string, long>>{
             {"x0", 2}, {"y0", 2}, {"z0", 2}, {"x1", 98}, {"y1", 98}, {"z1", 98}})
        EXPECT_EQ(L(*r, "Field/Evaluated area/" + key), value) << key;
    double trace = 0;
    // The tensor is a mean of products of unit vectors, so its trace is their mean squared length,
    // 1.
    for (const char* k : {"xx", "yy", "zz"}) trace += D(*r, std::string("Field/Orientation tensor/") + k);
    EXPECT_NEAR(trace, 1.0, 1e-6);

    const CValueMap* sub = Get(*r, "Subfields")->Map();
    std::vector<std::string> expected;
    for (const char* a : {"02", "32", "62"})
        for (const char* b : {"02", "32", "62"})
            for (const char* c : {"02", "32", "62"}) expected.push_back(std::string("(") + a + "," + b + "," + c + ")");
    std::vector<std::string> keys = Keys(*sub);
    // The 27 subfields share their map with the entry "Subfield size", which is taken off before
    // the keys are compared. This has to be an ASSERT, since back() and pop_back() on an empty
    // vector are undefined.
    ASSERT_EQ(keys.size(), 28u);
    EXPECT_EQ(keys.back(), "Subfield size");
    keys.pop_back();
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(D(*sub, "Subfield size"), 30.0);
    // A key holds the start corner as x, y, z: (32,62,02) starts at x = 32, ends at x1 = 32 + 30 =
    // 62 and has z0 = 2.
    EXPECT_EQ(L(*sub, "(32,62,02)/Evaluated area/x1"), 62);
    EXPECT_EQ(L(*sub, "(32,62,02)/Evaluated area/z0"), 2);
    EXPECT_LT(D(*sub, "(32,32,32)/Difference to global direction"), 3 * M_PI / 180);
    EXPECT_EQ(S(*sub, "(02,02,02)/Status"), "ok");

    const CValueMap* profile = Get(*r, "Averaged Profile")->Map();
    for (const char* axis : {"x-Direction", "y-Direction", "z-Direction"}) {
        const CValueMap* a = Get(*profile, axis)->Map();
        EXPECT_EQ(Keys(*a), (std::vector<std::string>{"slice 02", "slice 32", "slice 62"})) << axis;
        // A slice averages the subfields that share one start coordinate on its axis, here 3 x 3 =
        // 9.
        EXPECT_EQ(L(*a, "slice 32/Number of subfields"), 9);
        EXPECT_EQ(D(*a, "slice 62/slice position"), 62.0);
        EXPECT_EQ(S(*a, "slice 02/Status"), "ok");
        EXPECT_LT(D(*a, "slice 02/Difference to global direction"), 3 * M_PI / 180);
    }
    EXPECT_EQ(D(*profile, "parameters/Otsu factor"), 1.25);
    EXPECT_EQ(D(*profile, "parameters/Subfield size"), 30.0);
    EXPECT_EQ(L(*profile, "parameters/Border"), 2);

    const IImage *t = nullptr, *p = nullptr;
    s.GetDirections(t, p);
    // The images now belong to the caller, so the raw pointers are wrapped at once. The call that
    // throws below leaves owned1 and owned2 as they are, and they free the one pair that was
    // handed out.
    std::unique_ptr<const IImage> owned1(t), owned2(p);
    EXPECT_EQ(t->Size(), img->Size());
    EXPECT_THROW(s.GetDirections(t, p), CException);
}

// The switches and checks of a run on small images, one row per case.
TEST(SubfieldFiberDirections, RunCases) {
    // One run of Compute and its outcome. In a row with an error the fields history,
    // keysOfSubfields and border are not used, because the loop moves on after the message and the
    // empty history are checked.
    struct Case {
        std::string name;
        CSize size;
        double spacing[3];
        double radius;
        std::int64_t sub[3];
        bool mask, fourth;
        std::string error;  // empty: the run succeeds
        std::string history;
        std::vector<std::string> keysOfSubfields;  // empty: no subfields
        long border;
    };
    // Rows without a mask share this start of the history; with a mask the factor is given as n/a.
    // The part "subfieldsize=" appears in the runs that have subfields.
    const std::string tail = "otsufactor=1.25,";
    // Radii are physical lengths, subfield sizes are voxels: at spacing 0.5 a radius of 1.0 is 2
    // voxels, and 18 voxels are reported as subfieldsize=9. The border is the radius rounded to
    // whole voxels: 2.4 gives 2, 2.5 gives 3 and 0.4 gives 0. One size of -1 is enough to turn the
    // subfields off in 3-D, while in 2-D a z size of -1 does no such thing.
    const std::vector<Case> cases = {
        {"no subfields", CSize(40, 40, 40), {1, 1, 1}, 2.4, {-1, -1, -1}, false, false, "", tail + "fiberradius=2.4,", {}, 2},
        {"z missing", CSize(40, 40, 40), {1, 1, 1}, 2.4, {20, 20, -1}, false, false, "", tail + "fiberradius=2.4,", {}, 2},
        {"half spacing", CSize(40, 40, 40), {0.5, 0.5, 0.5}, 1.0, {18, 18, 18}, false, false, "",
         tail + "fiberradius=1,subfieldsize=9,", {"(02,02,02)", "(02,02,20)", "(02,20,02)", "(02,20,20)", "(20,02,02)",
                                                  "(20,02,20)", "(20,20,02)", "(20,20,20)", "Subfield size"}, 2},
        {"negative spacing", CSize(40, 40, 40), {-1, -1, -1}, 2.5, {34, 34, 34}, false, false, "",
         tail + "fiberradius=2.5,subfieldsize=34,", {"(3,3,3)", "Subfield size"}, 3},
        {"radius below half a voxel", CSize(30, 30), {1, 1, 1}, 0.4, {30, 30, 1}, false, false, "",
         tail + "fiberradius=0.4,subfieldsize=30,", {"(0,0)", "Subfield size"}, 0},
        {"2-D with mask", CSize(40, 36), {1, 1, 1}, 2.0, {16, 16, -1}, true, true, "",
         "otsufactor=n/a,fiberradius=2,subfieldsize=16,", {"(02,02)", "(02,18)", "(18,02)", "(18,18)", "Subfield size"}, 2},
        {"unequal spacing", CSize(40, 40, 40), {0.5, 0.5, 1}, 1.0, {-1, -1, -1}, false, false,
         "Need equal pixel spacing in all axis directions.", "", {}, 0},
        {"fibre beyond image", CSize(40, 12, 40), {1, 1, 1}, 6.5, {-1, -1, -1}, false, false,
         "Fiber diameter must not exceed image size (please check for correct units).", "", {}, 0},
        {"volume of one slice", CSize(40, 40, 1), {1, 1, 1}, 2.4, {-1, -1, -1}, false, false,
         "Fiber diameter must not exceed image size (please check for correct units). (The volume has one slice: the "
         "directions in a plane are those of a 2-D image.)", "", {}, 0},
        {"radius half the extent", CSize(40, 12, 40), {1, 1, 1}, 6.0, {-1, -1, -1}, false, false,
         "No fields available. Check size and/or Otsu settings.", "", {}, 0},
        {"subfield 5 for radius 3", CSize(40, 40, 40), {1, 1, 1}, 3.0, {5, 5, 5}, false, false,
         "Fiber diameter must not exceed subfield size (please check for correct units).", "", {}, 0},
        {"subfield 0", CSize(40, 40, 40), {1, 1, 1}, 3.0, {0, 6, 6}, false, false,
         "Fiber diameter must not exceed subfield size (please check for correct units).", "", {}, 0},
        {"subfield 6 for radius 3", CSize(24, 24, 24), {1, 1, 1}, 3.0, {6, 6, 18}, false, false, "",
         tail + "fiberradius=3,subfieldsize=6,", {"(03,03,03)", "(03,09,03)", "(03,15,03)", "(09,03,03)", "(09,09,03)",
                                                  "(09,15,03)", "(15,03,03)", "(15,09,03)", "(15,15,03)", "Subfield size"}, 3},
    };
    // The size checks allow equality. A diameter of 13 on an extent of 12 is refused; a diameter
    // of 12 passes, but a border of 6 on both sides leaves 12 - 12 = 0 voxels, hence "No fields
    // available". In the same way subfield 5 fails for a diameter of 6 and subfield 6 is accepted.
    // A subfield size of 0 is checked as a size and does not mean switched off.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto img = Cylinders(c.size, 2.0);
        // The row with a spacing of -1 expects the results of spacing 1: radius 2.5 gives a border
        // of 3, and 34 voxels are reported as 34.
        CZarnHeaderTools::SetSpacing(*img, c.spacing[0], c.spacing[1], c.spacing[2]);
        CImage mask(IMAGE_BINARY_FG, c.size);
        // Each byte is set to 1, so with the mask the whole image counts as foreground.
        std::memset(mask.Buffer().Ptr(), 1, mask.Buffer().Size());
        CSubfieldFiberDirections s(c.radius, 1.25, c.sub[0], c.sub[1], c.sub[2]);
        std::string history;
        if (!c.error.empty()) {
            // Should Compute return instead of throwing, delete frees its map. The history has to
            // stay empty, because a run that fails must not leave a half-written entry.
            const std::string what = telvtest::WhatOf([&] { delete s.Compute(*img, history, c.mask ? &mask : nullptr, c.fourth); });
            EXPECT_EQ(what, c.error);
            EXPECT_EQ(history, "");
            continue;
        }
        std::unique_ptr<CValueMap> r(s.Compute(*img, history, c.mask ? &mask : nullptr, c.fourth));
        EXPECT_EQ(history, c.history);
        EXPECT_EQ(L(*r, "Border"), c.border);
        const CValue* sub = Get(*r, "Subfields");
        if (c.keysOfSubfields.empty()) {
            EXPECT_EQ(sub, nullptr);
            EXPECT_EQ(Get(*r, "Averaged Profile"), nullptr);
            // The sizes that switched subfields off become the evaluated extents.
            EXPECT_EQ(s.SubfieldSize(2), c.size[2] - 2 * c.border);
        } else {
            ASSERT_NE(sub, nullptr);
            // The numbers in a key are padded to the digits of the largest start: (3,3,3) and
            // (0,0) need one digit, (02,02,20) needs two.
            EXPECT_EQ(Keys(*sub->Map()), c.keysOfSubfields);
            ASSERT_NE(Get(*r, "Averaged Profile"), nullptr);
            EXPECT_EQ(Get(*r, "Averaged Profile/z-Direction") != nullptr, c.size.Dim() == 3);
        }
        if (c.mask) {
            EXPECT_EQ(S(*r, "Otsu factor"), "n/a (user-specified mask image)");
            EXPECT_EQ(S(*r, "Averaged Profile/parameters/Otsu factor"), "n/a (user-specified mask image)");
        }
        const int d = int(c.size.Dim());
        // The tensor has d x d entries, the area a start and an end per axis, and the fourth order
        // tensor d to the power of 4: 9, 6 and 81 in 3-D, 4, 4 and 16 in 2-D.
        EXPECT_EQ(Get(*r, "Field/Orientation tensor")->Map()->Size(), unsigned(d * d));
        EXPECT_EQ(Get(*r, "Field/Evaluated area")->Map()->Size(), unsigned(2 * d));
        if (c.fourth) EXPECT_EQ(Get(*r, "Field/Fourth order Orientation tensor")->Map()->Size(), unsigned(d * d * d * d));
        else EXPECT_EQ(Get(*r, "Field/Fourth order Orientation tensor"), nullptr);
        if (d == 2) {
            // A 2-D run is asked for one direction image through the overload with a single
            // pointer, and the caller has to delete it.
            const IImage* a = nullptr;
            s.GetDirections(a);
            delete a;
        }
    }
    // Subfields that divide the evaluated area (36 = 3 x 12): the boxes at 38
    // are empty, 27 reported subfields, the field is their union.
    {
        auto img = Cylinders(CSize(40, 40, 40), 2.0);
        CSubfieldFiberDirections s(2.0, 1.25, 12, 12, 12);
        std::string history;
        std::unique_ptr<CValueMap> r(s.Compute(*img, history, nullptr, false));
        const CValueMap* sub = Get(*r, "Subfields")->Map();
        EXPECT_EQ(sub->Size(), 28u);
        EXPECT_NE(Get(*sub, "(26,26,26)"), nullptr);
        EXPECT_EQ(Keys(*Get(*r, "Averaged Profile/z-Direction")->Map()),
                  (std::vector<std::string>{"slice 02", "slice 14", "slice 26"}));
        EXPECT_EQ(L(*r, "Field/Evaluated area/z1"), 38);
    }

    // Without foreground: the run fails after the Hessian, whose maps stay.
    auto img = Cylinders(CSize(30, 30, 30), 2.0);
    CImage none(IMAGE_BINARY_FG, img->Size());
    std::memset(none.Buffer().Ptr(), 0, none.Buffer().Size());
    // With the subfields off, the whole field is the one candidate, and a mask of zeros leaves no
    // pixel in it to average.
    CSubfieldFiberDirections s(2.0, 1.25, -1, -1, -1);
    std::string history = "x";
    EXPECT_EQ(telvtest::WhatOf([&] { delete s.Compute(*img, history, &none, false); }),
              "No fields available. Check size and/or Otsu settings.");
    EXPECT_EQ(history, "x");
    const IImage *t = nullptr, *p = nullptr;
    // This call does not throw although the run failed; the images pass to the caller just as
    // after a good run.
    s.GetDirections(t, p);
    delete t;
    delete p;
    CImage line(IMAGE_GREY_8, CSize(30));
    EXPECT_EQ(telvtest::WhatOf([&] { delete s.Compute(line, history, nullptr, false); }), "Only 2d and 3d images supported.");
    EXPECT_EQ(telvtest::WhatOf([&] {
                  // The size is a valid 2-D one, so the pixel type alone can cause the error.
                  CImage g16(IMAGE_GREY_16, CSize(30, 30));
                  delete CSubfieldFiberDirections(2.0, 1.25, -1, -1, -1).Compute(g16, history, nullptr, false);
              }),
              "Implemented for images of type GREY_8, only.");
}

TEST(SubfieldFiberDirections, FiberDirectionMaps) {
    CSubfieldFiberDirections s(1.0, 1.25, -1, -1, -1);
    struct Id {
        std::int64_t x, y, z, d;
        int w;
        std::string key;
    };
    // The width w is a minimum: 5 at width 3 becomes 005, while 1234 at width 2 keeps its four
    // digits. Zero and negative widths give plain numbers. With d = 2 the z value is left out of
    // the key.
    for (const Id& c : {Id{2, 32, 62, 3, 2, "(02,32,62)"}, Id{5, 120, 0, 2, 3, "(005,120)"}, Id{1234, 5, 0, 2, 2, "(1234,05)"},
                        Id{7, 8, 9, 3, 0, "(7,8,9)"}, Id{7, 8, 9, 3, -3, "(7,8,9)"}})
        EXPECT_EQ(Access::Id(s, c.x, c.y, c.z, c.d, c.w), c.key);

    CMatrix<double> zero(3, 3);
    // With a count of 0 there is nothing to divide by: tensor, eigenvalues and anisotropy must
    // come out as 0 and not as NaN. The fraction of 0.0 gives the low-fraction status.
    std::unique_ptr<CValueMap> empty(CSubfieldFiberDirections::gen_FiberDirectionsValues(zero, 0, 0.0, nullptr));
    EXPECT_EQ(D(*empty, "Orientation tensor/yz"), 0.0);
    EXPECT_EQ(D(*empty, "Eigenvalues of the orientation tensor/0"), 0.0);
    EXPECT_EQ(D(*empty, "Anisotropy value"), 0.0);
    EXPECT_EQ(S(*empty, "Status"), "Low fiber volume fraction, results may be inaccurate.");
    EXPECT_EQ(Keys(*empty), (std::vector<std::string>{"Status", "Anisotropy value", "Orientation tensor",
                                                      "Mean fiber direction", "Eigenvalues of the orientation tensor"}));

    CMatrix<double> sum(3, 3);
    // Divided by the count of 2 this is the diagonal 0.7, 0.2, 0.1 with trace 1. The anisotropy is
    // 1 - smallest / largest eigenvalue = 1 - 0.1 / 0.7, about 0.857. The mean direction is the
    // eigenvector of 0.7, the x axis with either sign, hence the std::abs below.
    sum(0, 0) = 1.4, sum(1, 1) = 0.4, sum(2, 2) = 0.2;
    CTensorRank4 fourth(3, 3, 3, 3);
    // Index (2, 1, 0, 0) becomes the key zyxx. It is divided by the count like the sum, 0.5 / 2 =
    // 0.25, and zero entries are stored too, which makes 81 keys.
    fourth(2, 1, 0, 0) = 0.5;
    struct Fraction {
        double f;
        const char* status;
    };
    // A fraction of exactly 0.01 is still ok. NaN is ok as well, which fits a test for "below
    // 0.01", as comparisons with NaN are false.
    for (const Fraction& f : {Fraction{0.01, "ok"}, Fraction{0.0099, "Low fiber volume fraction, results may be inaccurate."},
                              Fraction{NAN, "ok"}}) {
        std::unique_ptr<CValueMap> m(CSubfieldFiberDirections::gen_FiberDirectionsValues(sum, 2, f.f, &fourth));
        EXPECT_EQ(S(*m, "Status"), f.status);
        EXPECT_NEAR(D(*m, "Anisotropy value"), 1 - 0.1 / 0.7, 1e-12);
        EXPECT_NEAR(D(*m, "Eigenvalues of the orientation tensor/1"), 0.2, 1e-12);
        EXPECT_EQ(std::abs(D(*m, "Mean fiber direction/x")), 1.0);
        EXPECT_EQ(D(*m, "Fourth order Orientation tensor/zyxx"), 0.25);
        EXPECT_EQ(Get(*m, "Fourth order Orientation tensor")->Map()->Size(), 81u);
    }
    // Count 1: the sum is the tensor; 2-D maps have four tensor keys, two eigenvalues.
    CMatrix<double> iso(2, 2);
    // Two equal eigenvalues give an anisotropy of 1 - 0.5 / 0.5 = 0.
    iso(0, 0) = iso(1, 1) = 0.5;
    std::unique_ptr<CValueMap> m2(CSubfieldFiberDirections::gen_FiberDirectionsValues(iso, 1, 1.0, nullptr));
    EXPECT_EQ(Keys(*Get(*m2, "Orientation tensor")->Map()), (std::vector<std::string>{"xx", "xy", "yx", "yy"}));
    EXPECT_EQ(Get(*m2, "Eigenvalues of the orientation tensor")->Map()->Size(), 2u);
    EXPECT_EQ(Get(*m2, "Mean fiber direction/z"), nullptr);
    EXPECT_EQ(D(*m2, "Anisotropy value"), 0.0);
    EXPECT_EQ(S(*m2, "Status"), "ok");

    // Angles between axes.
    struct Angle {
        std::vector<double> local, global;
        double expected;
    };
    // Directions are axes, so the angle lies between 0 and pi / 2 and opposite vectors give 0. In
    // the last row the dot product is 1.0000001, where a plain acos would return NaN, so the
    // expected 0 depends on a cap at 1.
    for (const Angle& a : {Angle{{1, 0, 0}, {0, 0, 1}, M_PI / 2}, Angle{{1, 0, 0}, {-1, 0, 0}, 0.0},
                           Angle{{1, 0, 0}, {std::cos(M_PI / 6), std::sin(M_PI / 6), 0}, M_PI / 6},
                           Angle{{1, 0, 0}, {1.0000001, 0, 0}, 0.0}}) {
        CValueMap m;
        // The local direction is read from the map itself, so these three entries have to be there
        // before the difference is added.
        m.SetEntry(CValue_Key("Mean fiber direction/x"), new CValueDouble(a.local[0]));
        m.SetEntry(CValue_Key("Mean fiber direction/y"), new CValueDouble(a.local[1]));
        m.SetEntry(CValue_Key("Mean fiber direction/z"), new CValueDouble(a.local[2]));
        CSubfieldFiberDirections::AddDifferenceToMeanDirToMap(&m, a.global);
        EXPECT_NEAR(D(m, "Difference to global direction"), a.expected, 1e-7);
    }
    CValueMap limits;
    // The box has three axes, but d = 2 writes the limits of x and y alone.
    Access::Limits(s, &limits, CBox(2, 3, 4, 10, 11, 12), 2);
    EXPECT_EQ(Keys(*Get(limits, "Evaluated area")->Map()), (std::vector<std::string>{"x0", "x1", "y0", "y1"}));
    EXPECT_EQ(L(limits, "Evaluated area/y1"), 11);
    telvtest::ExpectExceptionTable({{"null map", [&] { Access::Limits(s, nullptr, CBox(), 3); },
                                     {ExKind::Generic, "Invalid subfield map pointer.", "LocalFiberDirectionsPlugin"}}});
}

// Profiles from hand-made subfield maps: equal weights, excluded statuses,
// empty start coordinates, a run without any "ok".
TEST(SubfieldFiberDirections, AveragedProfiles) {
    CSubfieldFiberDirections s(1.0, 1.25, 10, 10, -1);
    // A count of 1 stores t as it is. At a fraction of 1.0 the map starts out as "ok", and the
    // status of the case then replaces that. The map is handed on to run(), which puts it among
    // the subfields.
    auto subfield = [](double xx, double yy, long x0, long y0, const char* status) {
        CMatrix<double> t(2, 2);
        t(0, 0) = xx, t(1, 1) = yy;
        CValueMap* m = CSubfieldFiberDirections::gen_FiberDirectionsValues(t, 1, 1.0, nullptr);
        m->SetEntry(CValue_Key("Status"), new CValueString(status));
        m->SetEntry(CValue_Key("Evaluated area/x0"), new CValueLong(x0));
        m->SetEntry(CValue_Key("Evaluated area/y0"), new CValueLong(y0));
        return m;
    };
    auto run = [&](const std::vector<CValueMap*>& subs) {
        CValueMap result;
        result.SetEntry(CValue_Key("Otsu factor"), new CValueDouble(1.25));
        result.SetEntry(CValue_Key("Fiber radius"), new CValueDouble(1.0));
        result.SetEntry(CValue_Key("Border"), new CValueLong(1));
        result.SetEntry(CValue_Key("Field/Mean fiber direction/x"), new CValueDouble(1.0));
        result.SetEntry(CValue_Key("Field/Mean fiber direction/y"), new CValueDouble(0.0));
        // The map m is entered in result first and filled afterwards, so result has to hold this
        // very object; result also frees it.
        auto* m = new CValueMap;
        result.SetEntry(CValue_Key("Subfields"), m);
        m->SetEntry(CValue_Key("Subfield size"), new CValueDouble(10.0));
        // The keys are plain counters such as (0) and (1), so the slices found below show that
        // positions come from "Evaluated area" and not from the key.
        for (std::size_t i = 0; i < subs.size(); ++i) m->SetEntry(CValue_Key(("(" + std::to_string(i) + ")").c_str()), subs[i]);
        // Slice positions are start times spacing: x0 = 1 gives 1 x 0.5 = 0.5 and y0 = 11 gives 11
        // x 2 = 22. Slice names keep the voxel number.
        const double spacing[3] = {0.5, 2.0, 1.0};
        return std::unique_ptr<CValueMap>(Access::Profile(s, result, spacing, 2));
    };
    const char* low = "Low fiber volume fraction, results may be inaccurate.";
    auto p = run({subfield(1, 0, 1, 1, "ok"), subfield(0, 1, 1, 11, "ok"), subfield(1, 0, 11, 1, low),
                  subfield(0, 0, 100, 1, "No foreground pixels in this subfield.")});
    // Padding is chosen per axis: the start 100 gives x three digits, while 11 gives y two.
    // Subfields that are not "ok" still create their slice, as 011 and 100 show.
    EXPECT_EQ(Keys(*Get(*p, "x-Direction")->Map()), (std::vector<std::string>{"slice 001", "slice 011", "slice 100"}));
    EXPECT_EQ(Keys(*Get(*p, "y-Direction")->Map()), (std::vector<std::string>{"slice 01", "slice 11"}));
    EXPECT_EQ(Get(*p, "z-Direction"), nullptr);
    // Two subfields at x0 = 1, xx = 1 and yy = 1: the mean 0.5 / 0.5, isotropic.
    EXPECT_EQ(L(*p, "x-Direction/slice 001/Number of subfields"), 2);
    EXPECT_EQ(D(*p, "x-Direction/slice 001/Orientation tensor/xx"), 0.5);
    EXPECT_EQ(D(*p, "x-Direction/slice 001/Anisotropy value"), 0.0);
    EXPECT_EQ(S(*p, "x-Direction/slice 001/Status"), "ok");
    EXPECT_EQ(D(*p, "x-Direction/slice 001/slice position"), 0.5);
    // Only the low-fraction subfield at x0 = 11: nothing enters, zeros.
    EXPECT_EQ(L(*p, "x-Direction/slice 011/Number of subfields"), 0);
    EXPECT_EQ(D(*p, "x-Direction/slice 011/Orientation tensor/xx"), 0.0);
    EXPECT_EQ(D(*p, "x-Direction/slice 011/Eigenvalues of the orientation tensor/0"), 0.0);
    EXPECT_EQ(S(*p, "x-Direction/slice 011/Status"), "no valid subfields");
    // y0 = 1: the "ok" xx = 1 alone (the others do not enter).
    EXPECT_EQ(L(*p, "y-Direction/slice 01/Number of subfields"), 1);
    EXPECT_EQ(D(*p, "y-Direction/slice 01/Difference to global direction"), 0.0);
    EXPECT_EQ(D(*p, "y-Direction/slice 11/slice position"), 22.0);
    // The slice at y0 = 11 holds the yy = 1 subfield alone, whose axis is y, at a right angle to
    // the global x axis.
    EXPECT_NEAR(D(*p, "y-Direction/slice 11/Difference to global direction"), M_PI / 2, 1e-12);
    EXPECT_EQ(D(*p, "parameters/Subfield size"), 10.0);
    EXPECT_EQ(L(*p, "parameters/Border"), 1);

    // No subfield is "ok": entries hold only the count, the status and the position.
    auto none = run({subfield(1, 0, 0, 0, low), subfield(1, 0, 99, 0, low)});
    EXPECT_EQ(Keys(*Get(*none, "x-Direction")->Map()), (std::vector<std::string>{"slice 00", "slice 99"}));
    EXPECT_EQ(Keys(*Get(*none, "x-Direction/slice 00")->Map()),
              (std::vector<std::string>{"Status", "slice position", "Number of subfields"}));
    // Both subfields start at y0 = 0, so they share one slice and one digit is enough.
    EXPECT_EQ(Keys(*Get(*none, "y-Direction")->Map()), (std::vector<std::string>{"slice 0"}));
}

TEST(SubfieldFiberDirections, ViewRequestAndKeys) {
    // The ids are parts of the result paths, as in "Field/Status". They are spelled out here so
    // that a changed constant fails this test and does not pass unnoticed.
    EXPECT_STREQ(CSubfieldFiberDirections::sFiberDirectionsId, "FiberDirections");
    EXPECT_STREQ(CSubfieldFiberDirections::sFieldFiberDirectionsId, "Field");
    EXPECT_STREQ(CSubfieldFiberDirections::sSubfieldFiberDirectionsId, "Subfields");
    EXPECT_STREQ(CSubfieldFiberDirections::sSubfieldProfiles, "Averaged Profile");
    CValueMap output, document;
    output.SetEntry(CValue_Key("output/views/create"), new CValueString("old"));
    CSubfieldFiberDirections::RepackMeasuredFeaturesForZarn(output, "n", nullptr, "l", &document);
    // The text "old" that stood at this path must have been replaced by a vector whose first
    // element is the request.
    const CValue* v = Get(output, "output/views/create");
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->GenericType(), CValue::VALTYPE_VECTOR);
    const CValueMap* request = Get(output, "output/views/create/0")->Map();
    EXPECT_EQ(S(*request, "type"), "ImageAttributesView");
    const auto* pointer = dynamic_cast<const CValuePointer<CValueMap>*>(Get(*request, "document"));
    ASSERT_NE(pointer, nullptr);
    // The document is a local variable of the caller, so the entry must not own it: otherwise
    // destroying output would delete an object on the stack.
    EXPECT_FALSE(pointer->IsOwned());
}

}  // namespace subfieldfiberdirectionstest
