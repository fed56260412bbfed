// Voronoi, Johnson-Mehl and Laguerre label images: the refusals, the pixel
// frame of both edge treatments, the tie, NaN and repeat rules, the 16-bit
// label limit, and cross-checks against scipy's cKDTree and numpy argmin.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "PointFieldPeers.h"
#include "Xelo/Algorithm/Modelling/MarkedPointField.h"
#include "Xelo/Algorithm/Modelling/RandomGenerator.h"
#include "Xelo/Algorithm/Modelling/RandomPointFields.h"
#include "Xelo/Algorithm/Modelling/Tessellations.h"
#include "XeloMessage.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

using Xelo::CMarkedPoint;
using Xelo::CMarkedPointField;
using Xelo::CTessellations;
using xelotest::XeloWhat;
using FieldPtr = std::unique_ptr<CMarkedPointField>;
using ImagePtr = std::unique_ptr<TELV::CImage>;

namespace {

constexpr double c_dNaN = std::numeric_limits<double>::quiet_NaN();

// A field in the window [0, W]^d; points carry double marks where given.
FieldPtr Field(const std::vector<std::vector<double>>& points, const std::vector<double>& W,
               const std::vector<double>& marks = {}, bool simple = false) {
    // The third constructor argument decides what becomes of points at one place. With false, the
    // default here, the tests below expect them merged into one entry; with true they stay
    // separate entries. The window is set before the first point goes in.
    auto f = std::make_unique<CMarkedPointField>(W.size(), 1, simple);
    f->SetWindow(Xelo::CObservationWindow(W.size(), W));
    for (std::size_t i = 0; i < points.size(); ++i) {
        auto* p = new CMarkedPoint(points[i]);
        // A marks list shorter than the points leaves the later points unmarked. Refusals relies
        // on this: {1.0} for two points marks the first alone, and the second then gets a long.
        if (i < marks.size()) p->SetMark(new TELV::CValueDouble(marks[i]));
        // Labels are positions in the field, so the insertion order fixes the numbers a test
        // expects. Merging shifts them: three points at (4, 4) followed by one at (15, 15) give
        // labels 0 and 1, not 0 and 3.
        f->InsertPoint(p);
    }
    return f;
}

std::uint16_t Label(const TELV::CImage& im, std::int64_t x, std::int64_t y, std::int64_t z = 0) {
    const TELV::CSize& s = im.Stride();
    // The strides are added before the cast, so they count in the units of Ptr() and not in 16-bit
    // labels. With z left at 0 the z stride of a 2-D image has no effect. Indices are not checked
    // against the size; callers must stay inside the image.
    return *reinterpret_cast<const std::uint16_t*>(im.Buffer().Ptr() + x * s.x + y * s.y + z * s.z);
}

// Labels in C order of (z, y, x).
std::vector<std::uint16_t> Labels(const TELV::CImage& im) {
    std::vector<std::uint16_t> v;
    // A 2-D size has no z extent to loop over, so it is treated as one slice.
    const std::int64_t Z = im.Size().Dim() == 3 ? im.Size().z : 1;
    for (std::int64_t z = 0; z < Z; ++z)
        for (std::int64_t y = 0; y < im.Size().y; ++y)
            for (std::int64_t x = 0; x < im.Size().x; ++x) v.push_back(Label(im, x, y, z));
    // x runs fastest, so the peer script can reshape the flat list with the reversed size: 97 x 64
    // pixels become an array of 64 rows by 97 columns.
    return v;
}

}  // namespace

// The order of the checks matters as much as their texts, because several rows break more than one
// rule and expect the message of the first. An empty field has no marks, yet Laguerre reports the
// missing points; the 1-D field is unmarked too, yet Johnson-Mehl reports the dimension. A new
// check placed before an old one can therefore change the expected message of a row.
TEST(XeloTessellations, Refusals) {
    const std::vector<double> W{10, 10};
    FieldPtr empty = Field({}, W);
    FieldPtr plain = Field({{1, 1}, {5, 5}}, W);
    FieldPtr marked = Field({{1, 1}, {5, 5}}, W, {1.0, 2.0});
    FieldPtr line = Field({{1}, {5}}, {10});
    // The window has no extent in x, so 0 divided by 8 pixels gives spacing 0. The points carry
    // valid marks, so that Johnson-Mehl and Laguerre get past the mark check and reach the spacing
    // check.
    FieldPtr flat = Field({{0, 1}, {0, 5}}, {0, 10}, {1.0, 2.0});
    auto longMark = Field({{1, 1}, {5, 5}}, W, {1.0});
    // The first point keeps its double mark, so a check that looked at the first point alone would
    // accept this field. A long is refused although it is a number.
    longMark->PointAt(1)->SetMark(new TELV::CValueLong(2));
    const TELV::CSize s2(8, 8), s3(8, 8, 8);
    using Op = TELV::CImage* (*)(const CMarkedPointField&, const TELV::CSize&, Xelo::enEdgeTreatment);
    // One function pointer type covers the three tessellations, so a row is just data. The field
    // pointers are borrowed from the FieldPtr variables above, which have to outlive the loop.
    struct Case {
        Op op;
        const CMarkedPointField* field;
        TELV::CSize size;
        Xelo::enEdgeTreatment edge;
        const char* message;
    };
    const auto plus = Xelo::PlusSampling, periodic = Xelo::Periodic, none = Xelo::NoEdgeTreatment;
    // The static_cast row passes 3, which is neither plus sampling (1) nor periodic (2), so a
    // value outside the accepted ones meets the same refusal as NoEdgeTreatment.
    const Case cases[] = {
        {CTessellations::Voronoi, empty.get(), s2, plus, " CTessellation::Voronoi No points in field!"},
        {CTessellations::JohnsonMehl, empty.get(), s2, plus, " CTessellation::JohnsonMehl No points in field!"},
        {CTessellations::Laguerre, empty.get(), s2, plus, " CTessellation::Laguerre No points in field!"},
        {CTessellations::Voronoi, plain.get(), s3, plus, " CTessellation::Voronoi Point field and size of different dimension!"},
        {CTessellations::JohnsonMehl, marked.get(), s3, plus,
         " CTessellation::JohnsonMehl Point field and size of different dimension!"},
        {CTessellations::Laguerre, marked.get(), s3, plus, " CTessellation::Laguerre Point field and size of different dimension!"},
        {CTessellations::Voronoi, line.get(), TELV::CSize(8), plus,
         " CTessellation::Voronoi Function only implemented for dimension 2 and 3!"},
        {CTessellations::JohnsonMehl, line.get(), TELV::CSize(8), plus,
         " CTessellation::JohnsonMehl Function only implemented for dimension 2 and 3!"},
        {CTessellations::Laguerre, line.get(), TELV::CSize(8), plus,
         " CTessellation::Laguerre Function only implemented for dimension 2 and 3!"},
        // Marks are tested before the edge treatment.
        {CTessellations::JohnsonMehl, plain.get(), s2, none, " CTessellation::JohnsonMehl Points have to be marked by double values!"},
        {CTessellations::Laguerre, longMark.get(), s2, plus, " CTessellation::Laguerre Points have to be marked by double values!"},
        {CTessellations::Voronoi, plain.get(), s2, none, " CTessellations::Voronoi No valid edge treatment!"},
        {CTessellations::JohnsonMehl, marked.get(), s2, static_cast<Xelo::enEdgeTreatment>(3),
         " CTessellations::JohnsonMehl No valid edge treatment!"},
        {CTessellations::Laguerre, marked.get(), s2, none, " CTessellations::Laguerre No valid edge treatment!"},
        {CTessellations::Voronoi, flat.get(), s2, plus, " CTessellation::Voronoi Spacing =0!"},
        {CTessellations::Voronoi, flat.get(), s2, periodic, " CTessellation::Voronoi Spacing =0!"},
        {CTessellations::JohnsonMehl, flat.get(), s2, plus, " CTessellation::JohnsonMehlSpacing =0!"},
        {CTessellations::JohnsonMehl, flat.get(), s2, periodic, " CTessellation::JohnsonMehl Spacing =0!"},
        {CTessellations::Laguerre, flat.get(), s2, periodic, " CTessellation::Laguerre Spacing =0!"},
    };
    // ImagePtr takes the returned image, so nothing leaks if a call unexpectedly succeeds.
    // Messages are compared as whole strings, down to the leading blank, so rewording one in the
    // library means changing its row here.
    for (const Case& c : cases) EXPECT_EQ(XeloWhat([&] { ImagePtr(c.op(*c.field, c.size, c.edge)); }), c.message);

    // All rows draw from this one generator, so adding or reordering rows can change the random
    // fields that later rows see. Their messages do not depend on the exact points.
    Xelo::CRandomGenerator g(1);
    struct Poisson {
        std::uint32_t nDim;
        TELV::CSize size;
        double intensity;
        Xelo::enEdgeTreatment edge;
        const char* message;
    };
    // In the last row the density is positive but tiny. The window is 4/3 of the pixel count per
    // axis, so 8 pixels give about 10.67 x 10.67 = 114 area units and about 1e-7 expected points:
    // the field is practically certain to be empty, and the refusal comes from Voronoi rather than
    // from PoissonVoronoi itself.
    const Poisson poisson[] = {
        {1, s2, 1.0, plus, " CTessellation::PoissonVoronoi Function only implemented for dimension 2 or 3!"},
        {3, s2, 1.0, plus, " CTessellation::PoissonVoronoi Dimension of size smaller than nDim!"},
        {2, s2, 0.0, plus, " CTessellation::PoissonVoronoi No positive density!"},
        // Passing its own tests, a 2-D field meets a 3-D size in Voronoi.
        {2, s3, 1.0, plus, " CTessellation::Voronoi Point field and size of different dimension!"},
        {2, s2, 1e-9, plus, " CTessellation::Voronoi No points in field!"},
    };
    for (const Poisson& p : poisson)
        EXPECT_EQ(XeloWhat([&] { ImagePtr(CTessellations::PoissonVoronoi(p.nDim, p.size, p.intensity, &g, p.edge)); }),
                  p.message);
    // A negative pixel count makes the working window invalid.
    EXPECT_THROW(ImagePtr(CTessellations::Voronoi(*plain, TELV::CSize(-4, 8), plus)), Xelo::CException);
}

TEST(XeloTessellations, LabelLimit) {
    // 65536 points fill the 16-bit labels; one more is refused.
    std::vector<std::vector<double>> points;
    // Each unit square of the window holds one point at its centre, so label = row * 256 + column.
    // The last one, i = 65535, sits at (255.5, 255.5) and has the largest label that 16 bits can
    // hold.
    for (int i = 0; i < 65536; ++i) points.push_back({(i % 256) + 0.5, (i / 256) + 0.5});
    FieldPtr full = Field(points, {256, 256}, {}, true);
    // The spacing is 256 / 16 = 16, so the 256 pixels touch few of the 65536 cells. The limit
    // concerns the number of points, not the labels that really appear in the image.
    ImagePtr im(CTessellations::Voronoi(*full, TELV::CSize(16, 16), Xelo::Periodic));
    // Pixel (1, 1) lies at (16, 16), exactly as far from the four points
    // around it: the lowest of their labels, 15 * 256 + 15, wins.
    EXPECT_EQ(Label(*im, 1, 1), 3855);
    // (3, 3) is not one of the half-integer centres, so this is a new place and would need label
    // 65536.
    full->InsertPoint(new CMarkedPoint(3.0, 3.0));
    EXPECT_EQ(XeloWhat([&] { ImagePtr(CTessellations::Voronoi(*full, TELV::CSize(16, 16), Xelo::Periodic)); }),
              " CTessellation::Voronoi Too many cells for GREY_16!");
}

TEST(XeloTessellations, FrameTiesAndMarks) {
    // Periodic in [0, 20]^2 with 20 pixels: pixel units are window units.
    const std::vector<double> W{20, 20};
    const TELV::CSize size(20, 20);
    // The temporary field lives until the end of the full expression, which is long enough for the
    // call; afterwards only the image is read.
    ImagePtr one(CTessellations::Voronoi(*Field({{7, 3}}, W), size, Xelo::Periodic));
    for (std::uint16_t v : Labels(*one)) ASSERT_EQ(v, 0);
    // (A 2-D image keeps two spacings.)
    double s[3];
    ASSERT_TRUE(TELV::CZarnHeaderTools::GetSpacing(*one, s[0], s[1], s[2]));
    EXPECT_EQ(s[0], 1.0);
    EXPECT_EQ(s[1], 1.0);

    // Points 3 and 7 equally far from pixel (10, 10): 3 wins.
    std::vector<std::vector<double>> points{{1, 1}, {1, 19}, {19, 1}, {8, 10}, {19, 19}, {5, 15}, {15, 5}, {12, 10}};
    ImagePtr tie(CTessellations::Voronoi(*Field(points, W), size, Xelo::Periodic));
    // Both points are 2 pixels away, and the nearest others, (5, 15) and (15, 5), are at sqrt(50),
    // about 7.07. Only the tie rule decides here.
    EXPECT_EQ(Label(*tie, 10, 10), 3);
    // Two points at one place in a simple field: the lower label takes the cell.
    ImagePtr twins(CTessellations::Voronoi(*Field({{4, 4}, {15, 15}, {4, 4}}, W, {}, true), size, Xelo::Periodic));
    for (std::uint16_t v : Labels(*twins)) ASSERT_NE(v, 2);
    // A point of multiplicity 3 is one cell; the next label is its position plus one.
    FieldPtr merged = Field({{4, 4}, {4, 4}, {4, 4}, {15, 15}}, W);
    // This guards the premise: if the three points were not merged, the label expected at (15, 15)
    // below would be 3 and not 1.
    ASSERT_EQ(merged->Entries(), 2u);
    ImagePtr cells(CTessellations::Voronoi(*merged, size, Xelo::Periodic));
    EXPECT_EQ(Label(*cells, 4, 4), 0);
    EXPECT_EQ(Label(*cells, 15, 15), 1);

    // Johnson-Mehl with marks 0 is Voronoi; a Laguerre mark -2 acts as 2.
    FieldPtr zero = Field(points, W, std::vector<double>(points.size(), 0.0));
    // The Johnson-Mehl value is distance minus mark, so marks of 0 leave the plain distance.
    // Comparing every pixel also holds Johnson-Mehl to the Voronoi tie rule, since pixel (10, 10)
    // is a tie in this field.
    EXPECT_EQ(Labels(*ImagePtr(CTessellations::JohnsonMehl(*zero, size, Xelo::Periodic))), Labels(*tie));
    FieldPtr minus = Field(points, W, {1, -2, 3, 0, 1, 2, 1, 0});
    FieldPtr plus = Field(points, W, {1, 2, 3, 0, 1, 2, 1, 0});
    // Laguerre subtracts the square of the mark from the squared distance, so the sign is lost: -2
    // and 2 both subtract 4.
    EXPECT_EQ(Labels(*ImagePtr(CTessellations::Laguerre(*minus, size, Xelo::Periodic))),
              Labels(*ImagePtr(CTessellations::Laguerre(*plus, size, Xelo::Periodic))));

    // The documented two-point values, plus sampling in [0, 40] x [0, 40] with 30
    // pixels (guard 5, spacing 1): window x 5 is pixel 0.
    const std::vector<double> big{40, 40};
    FieldPtr jm = Field({{5, 5}, {15, 5}}, big, {0, 2});
    ImagePtr j(CTessellations::JohnsonMehl(*jm, TELV::CSize(30, 30), Xelo::PlusSampling));
    // Pixel 4 is window x 9, and row 0 is window y 5, the height of both points. Point 0 is 4
    // away; point 1 is 6 away, less its mark 2, which is also 4. The tie goes to the lower label.
    EXPECT_EQ(Label(*j, 4, 0), 0);  // 4 and 4
    // One pixel on, at window x 10, both points are 5 away and the mark brings point 1 down to 3.
    EXPECT_EQ(Label(*j, 5, 0), 1);  // 5 and 3
    FieldPtr lg = Field({{5, 5}, {15, 5}}, big, {0, 4});
    ImagePtr l(CTessellations::Laguerre(*lg, TELV::CSize(30, 30), Xelo::PlusSampling));
    // Squared distances less squared marks: 4 * 4 - 0 = 16 against 6 * 6 - 4 * 4 = 20.
    EXPECT_EQ(Label(*l, 4, 0), 0);  // 16 and 20
    EXPECT_EQ(Label(*l, 5, 0), 1);  // 25 and 9
    ASSERT_TRUE(TELV::CZarnHeaderTools::GetSpacing(*l, s[0], s[1], s[2]));
    EXPECT_EQ(s[0], 1.0);

    // A NaN mark never wins; where no value is below 1e99 the label of the
    // pixel before repeats (0 at the first pixel).
    FieldPtr nan = Field({{2, 2}, {15, 15}}, W, {c_dNaN, 0.0});
    // Distance minus NaN is NaN, and a NaN compares as less than nothing, so point 1 wins even at
    // (2, 2), the place of point 0 itself.
    for (std::uint16_t v : Labels(*ImagePtr(CTessellations::JohnsonMehl(*nan, size, Xelo::Periodic)))) ASSERT_EQ(v, 1);
    FieldPtr none = Field({{2, 2}, {15, 15}}, W, {c_dNaN, c_dNaN});
    for (std::uint16_t v : Labels(*ImagePtr(CTessellations::Laguerre(*none, size, Xelo::Periodic)))) ASSERT_EQ(v, 0);
    // A mark of minus infinity puts its point at +infinity: it never wins.
    FieldPtr far = Field({{2, 10}, {15, 10}}, W, {-std::numeric_limits<double>::infinity(), 0.0});
    for (std::uint16_t v : Labels(*ImagePtr(CTessellations::JohnsonMehl(*far, size, Xelo::Periodic)))) ASSERT_EQ(v, 1);
    // One of plus infinity takes every pixel.
    FieldPtr ahead = Field({{2, 10}, {15, 10}, {5, 5}}, W, {0.0, std::numeric_limits<double>::infinity(), 1.0});
    // Distance minus infinity is minus infinity, below the finite values of the other two points.
    // The winner stands in the middle of the list, so neither "first wins" nor "last wins" would
    // give the same image.
    for (std::uint16_t v : Labels(*ImagePtr(CTessellations::JohnsonMehl(*ahead, size, Xelo::Periodic)))) ASSERT_EQ(v, 1);

    // Periodic: a point at x = 1 claims pixels at the right border.
    FieldPtr wrap = Field({{1, 10}, {12, 10}}, {80, 20});
    ImagePtr w(CTessellations::Voronoi(*wrap, TELV::CSize(60, 20), Xelo::Periodic));
    // The spacing in x is 80 / 60 = 4/3, so pixel 59 lies at window x 78.67. Round the border it
    // is 2.33 from the point at x = 1 and 13.33 from the one at x = 12. Without wrapping, the
    // distances would be 77.67 and 66.67, and label 1 would win.
    EXPECT_EQ(Label(*w, 59, 10), 0);
    // Plus sampling: points in the guard band shape the border cells.
    FieldPtr band = Field({{2, 40}, {40, 40}}, {80, 80});
    ImagePtr b(CTessellations::Voronoi(*band, TELV::CSize(60, 60), Xelo::PlusSampling));
    // The guard is 80 / 8 = 10 on each side, which leaves 60 pixels of spacing 1 over window 10 to
    // 70. Point 0 at x = 2 lies outside that range and still owns border pixels.
    EXPECT_EQ(Label(*b, 0, 30), 0);   // window x 10: 8 from point 0, 30 from point 1
    EXPECT_EQ(Label(*b, 20, 30), 1);  // window x 30

    // PoissonVoronoi: spacing 1 with plus sampling, 4/3 periodic.
    Xelo::CRandomGenerator g(9);
    // The field is made in a window of 60 * 4/3 = 80 per axis. Plus sampling cuts 10 off each
    // side, leaving 60 units for 60 pixels. At density 0.01 about 64 points are expected, so the
    // refusal of an empty field is no concern.
    ImagePtr pv(CTessellations::PoissonVoronoi(2, TELV::CSize(60, 60), 0.01, &g, Xelo::PlusSampling));
    ASSERT_TRUE(TELV::CZarnHeaderTools::GetSpacing(*pv, s[0], s[1], s[2]));
    EXPECT_EQ(s[0], 1.0);
    EXPECT_EQ(s[1], 1.0);
    ImagePtr pp(CTessellations::PoissonVoronoi(3, TELV::CSize(12, 12, 12), 0.01, &g, Xelo::Periodic));
    ASSERT_TRUE(TELV::CZarnHeaderTools::GetSpacing(*pp, s[0], s[1], s[2]));
    // Periodic treatment keeps the whole window: 12 pixels cover 16 units.
    EXPECT_DOUBLE_EQ(s[2], 4.0 / 3.0);
}

// Seeded random points against cKDTree (Voronoi, both edge treatments, 2-D
// and 3-D) and numpy argmin (Johnson-Mehl, Laguerre).
TEST(XeloTessellations, AgreesWithScipy) {
    XELO_REQUIRE_PEER("numpy, scipy.spatial");
    telvtest::TempDir dir;
    // kind both picks the library call and travels to the script as text, so a new kind has to be
    // handled in both places. d must equal the length of W and the dimension of size.
    struct Run {
        const char* kind;
        unsigned long d;
        Xelo::enEdgeTreatment edge;
        std::vector<double> W;
        TELV::CSize size;
        double lambda;
    };
    // Extents and pixel counts are chosen unequal, so the spacing differs between axes: 50 / 97
    // against 40 / 64. Distances are measured in pixel units, where the nearest point can differ
    // from the nearest one in window units, and a swap of axes would show as well.
    const Run runs[] = {
        {"voronoi", 2, Xelo::PlusSampling, {50, 40}, TELV::CSize(97, 64), 0.08},
        {"voronoi", 2, Xelo::Periodic, {50, 40}, TELV::CSize(97, 64), 0.08},
        {"voronoi", 3, Xelo::PlusSampling, {20, 16, 12}, TELV::CSize(40, 33, 21), 0.1},
        {"voronoi", 3, Xelo::Periodic, {20, 16, 12}, TELV::CSize(40, 33, 21), 0.1},
        {"johnsonmehl", 2, Xelo::Periodic, {50, 40}, TELV::CSize(80, 64), 0.05},
        {"laguerre", 2, Xelo::PlusSampling, {50, 40}, TELV::CSize(80, 64), 0.05},
        {"johnsonmehl", 3, Xelo::PlusSampling, {20, 16, 12}, TELV::CSize(30, 24, 18), 0.1},
        {"laguerre", 3, Xelo::Periodic, {20, 16, 12}, TELV::CSize(30, 24, 18), 0.1},
    };
    std::vector<std::string> args;
    Xelo::CRandomGenerator g(21);
    int id = 0;
    for (const Run& run : runs) {
        FieldPtr f(Xelo::CRandomPointFields::PoissonPointField(run.d, TELV::CNumericVector<double>(run.W.begin(), run.W.end()),
                                                               run.lambda, &g));
        // The smallest expected count is 50 * 40 * 0.05 = 100 points. A nearly empty field would
        // make the comparison say little.
        ASSERT_GT(f->Entries(), 20u);
        std::vector<std::vector<double>> rows;
        for (std::uint32_t k = 0; k < f->Entries(); ++k) {
            CMarkedPoint* p = f->PointAt(k);
            // Voronoi runs get marks too. The script reads the mark from column d in every run,
            // and Voronoi must give the same labels whether marks are present or not.
            const double mark = 3.0 * g.RandomUniform();
            p->SetMark(new TELV::CValueDouble(mark));
            // Row k describes the point at position k, so the row number the script finds is
            // directly the label.
            rows.emplace_back(p->begin(), p->end());
            rows.back().push_back(mark);
        }
        // Marks are set by now, as Johnson-Mehl and Laguerre need them. Any kind but the first two
        // falls through to Laguerre, just as in the script.
        ImagePtr im(std::string(run.kind) == "voronoi"       ? CTessellations::Voronoi(*f, run.size, run.edge)
                    : std::string(run.kind) == "johnsonmehl" ? CTessellations::JohnsonMehl(*f, run.size, run.edge)
                                                             : CTessellations::Laguerre(*f, run.size, run.edge));
        const std::string base = dir.File("run" + std::to_string(id++));
        telvtest::WriteFile(base + ".txt", xelotest::Rows(rows));
        const std::vector<std::uint16_t> labels = Labels(*im);
        // The labels go out as raw 16-bit values in native byte order, which np.uint16 reads back.
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before Python starts.
        std::ofstream(base + ".raw", std::ios::binary)
            .write(reinterpret_cast<const char*>(labels.data()), static_cast<std::streamsize>(labels.size() * 2));
        // The argument has five fields split by semicolons, for example
        // base;voronoi;1;50,40,;97,64. The edge treatment goes as its number, which the script
        // compares with "1" and "2".
        std::string arg = base + ";" + run.kind + ";" + std::to_string(run.edge) + ";";
        char text[64];
        for (double w : run.W) {
            // 17 significant digits bring a double back unchanged. The comma after the last extent
            // leaves an empty piece, which the script skips; the pixel counts below must not end
            // in one, as int() would fail on it.
            std::snprintf(text, sizeof text, "%.17g,", w);
            arg += text;
        }
        arg += ";" + std::to_string(run.size.x) + "," + std::to_string(run.size.y) +
               (run.d == 3 ? "," + std::to_string(run.size.z) : std::string());
        args.push_back(arg);
    }
    // The script derives guard and spacing from W and n on its own, then works in pixel units;
    // marks are used there unscaled. Axes are reversed twice, because the labels are stored z, y,
    // x while the coordinates are x, y, z. cKDTree needs coordinates below boxsize, so points at
    // or beyond n are folded back. argmin returns the first minimum, which agrees with the lowest
    // label winning a tie.
    const auto result = telvtest::RunPython(R"(
import sys, numpy as np
from scipy.spatial import cKDTree
bad = 0
for arg in sys.argv[1:]:
    base, kind, edge, W, n = arg.split(";")
    W = np.array([float(w) for w in W.split(",") if w]); n = np.array([int(v) for v in n.split(",")])
    d = len(n)
    data = np.loadtxt(base + ".txt", ndmin=2)
    pts, marks = data[:, :d], data[:, d]
    if edge == "1":
        g = W * 0.125; r = (W - 2 * g) / n; px = (pts - g) / r
    else:
        r = W / n; px = pts / r
    labels = np.fromfile(base + ".raw", np.uint16).reshape(tuple(n[::-1]))
    grid = np.stack(np.meshgrid(*[np.arange(k) for k in n[::-1]], indexing="ij")[::-1], -1).reshape(-1, d).astype(float)
    if kind == "voronoi":
        if edge == "2":
            q = np.where(px >= n, px - n, px)
            _, want = cKDTree(q, boxsize=n).query(grid)
        else:
            _, want = cKDTree(px).query(grid)
    else:
        diff = grid[:, None, :] - px[None, :, :]
        if edge == "2":
            diff = np.abs(diff); diff = np.minimum(diff, n - diff)
        s = np.sum(diff * diff, axis=2)
        v = np.sqrt(s) - marks if kind == "johnsonmehl" else s - marks * marks
        want = np.argmin(v, axis=1)
    got = labels.reshape(-1)
    wrong = int(np.sum(got != want))
    if wrong:
        print(base, kind, edge, "wrong", wrong); bad += 1
print("runs with mismatches", bad)
)",
                                            args);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // The script exits with 0 even when labels differ, so this line is what catches a mismatch;
    // the exit code covers a script that breaks down. The output is appended to show which run was
    // wrong and by how many pixels.
    EXPECT_NE(result.output.find("runs with mismatches 0"), std::string::npos) << result.output;
}
