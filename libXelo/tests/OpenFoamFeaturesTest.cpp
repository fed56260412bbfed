// Open-foam features: the worked examples of both routes in 3-D and 2-D,
// the agreement of the two 2-D routes on the same foam, the warnings, the
// enumerations, the checks and the maps of an image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "korlib2core/Value/CValueDouble.h"
#include "telvtest/PixelImages.h"
#include "Xelo/Algorithm/Measurement/FieldFeatures.h"
#include "Xelo/Algorithm/Measurement/OpenFoamFeatures.h"
#include "XeloMessage.h"

namespace openfoamfeaturestest {

namespace {

using namespace Xelo;
using xelotest::XeloWhat;
using TELV::CImage;
using TELV::CSize;
using u8 = std::uint8_t;

// The 3-D strut route divides its third argument, the mean curvature density, by pi to get the
// edge length per unit volume. The tests therefore multiply a wanted edge length by this constant.
constexpr double c_dPi = 3.141592653589793;

// Inputs are chosen so that the result is one cell per unit volume, which lets the per-cell
// constants of a model be read straight from the fields.
TEST(XeloOpenFoam, WorkedExamples3d) {
    StOpenFoamFeaturesData3d euler;
    euler.nFoamId = 0;
    // With model 0 an Euler density of -6.7675 means 6.7675 nodes and one cell. The mean chord
    // then follows from the cell surface as 4 / 5.821, the cells per length are its reciprocal,
    // and porosity is 1 - 0.1 = 0.9.
    euler.CalcOpenFoamEulerNumberDensity(0.1, 2.0, -6.7675);
    EXPECT_NEAR(euler.cells, 1, 1e-12);
    EXPECT_NEAR(euler.cellVolume, 1, 1e-12);
    EXPECT_NEAR(euler.cellSurface, 5.821, 1e-12);
    EXPECT_NEAR(euler.cellChord, 4 / 5.821, 1e-12);
    EXPECT_NEAR(euler.cellsPerLength, 5.821 / 4, 1e-12);
    EXPECT_NEAR(euler.nodes, 6.7675, 1e-12);
    EXPECT_NEAR(euler.porosity, 0.9, 1e-15);
    EXPECT_FALSE(static_cast<TELV::CValueMap>(euler).HasEntry(TELV::CValue_Key("warning")));

    StOpenFoamFeaturesData3d strut;
    strut.nFoamId = 1;
    // 5.726 * pi goes in as curvature density and comes back as edge length 5.726, which for model
    // 1 is again one cell per unit volume.
    strut.CalcOpenFoamLengthDensity(0, 3.0, 5.726 * c_dPi);
    EXPECT_NEAR(strut.edgeLength, 5.726, 1e-12);
    EXPECT_NEAR(strut.cells, 1, 1e-12);
    EXPECT_NEAR(strut.edges, 12.5, 1e-12);
    EXPECT_NEAR(strut.cellDiameter, 1.4404565846353, 1e-12);
    // The closed forms of the models 0 and 2 give the tabled constants.
    for (auto [id, L, S] : {std::tuple{0, 5.8318600548061, 5.8208725950526}, std::tuple{2, 5.0722207241794, 5.3116139970691}}) {
        StOpenFoamFeaturesData3d r;
        r.nFoamId = id;
        // L is the edge length at which the model has one cell per unit volume, so cells must come
        // out as 1 and cellSurface as the model's own constant S.
        r.CalcOpenFoamLengthDensity(0, 1.0, L * c_dPi);
        EXPECT_NEAR(r.cells, 1, 1e-12) << id;
        EXPECT_NEAR(r.cellSurface, S, 1e-12) << id;
    }

    // Positive Euler density: nothing is finite, the map warns.
    StOpenFoamFeaturesData3d positive;
    positive.nFoamId = 3;
    positive.CalcOpenFoamEulerNumberDensity(0.2, 1.0, 0.5);
    // The calculation does not throw on an unsuitable Euler density. It leaves NaN in the fields,
    // and the problem is reported only when the struct is converted to a map.
    EXPECT_TRUE(std::isnan(positive.cells));
    const TELV::CValueMap map = positive;
    // The whole text is compared, so any change of wording or spelling in the library has to be
    // made here too.
    EXPECT_EQ(map.Entry("warning", true)->String(),
              "one ore more features are not finite numbers -- model assumptions on image do not match!");
    EXPECT_EQ(map.Entry("geometric model", true)->String(), "Weaire Phelan");
    // Only the foam id was set above and the calculation does not fill in the route, so the type
    // is written with the undefined name.
    EXPECT_EQ(map.Entry("type", true)->String(), "undefined open foam feature type id");
    EXPECT_TRUE(map.HasEntry(TELV::CValue_Path("Cells/ppi-value (pores per inch)")));
    EXPECT_FALSE(map.HasEntry(TELV::CValue_Key("porosity")));
}

TEST(XeloOpenFoam, WorkedExamples2dAndTheRoutesAgree) {
    StOpenFoamFeaturesData2d strut;
    strut.nFoamId = 0;
    // A boundary density of 4 gives an edge length of 4 / 2 = 2, since a strut has two sides. The
    // counts satisfy the planar relation nodes - edges + cells = 2 - 3 + 1 = 0, and three edges
    // meet at a node: 3 * 2 / 2 = 3 edges.
    strut.CalcOpenFoamLengthDensity(0.25, 4.0, -1.0);
    EXPECT_EQ(strut.cells, 1);
    EXPECT_EQ(strut.cellArea, 1);
    EXPECT_EQ(strut.nodes, 2);
    EXPECT_EQ(strut.edges, 3);
    EXPECT_EQ(strut.edgeLength, 2);
    EXPECT_EQ(strut.porosity, 0.75);
    // The Euler route on the same foam (one hole per cell: chiA = -1).
    StOpenFoamFeaturesData2d euler;
    euler.nFoamId = 0;
    // This route gets no boundary density, so the edge length must be derived from the cell count,
    // here -chiA = 1. That makes the comparison of edgeLength below a real check of the model.
    euler.CalcOpenFoamEulerNumberDensity(0.25, -1.0);
    for (auto [a, b] : {std::pair{euler.cells, strut.cells}, std::pair{euler.cellArea, strut.cellArea},
                        std::pair{euler.cellDiameter, strut.cellDiameter}, std::pair{euler.nodes, strut.nodes},
                        std::pair{euler.edges, strut.edges}, std::pair{euler.edgeLength, strut.edgeLength}})
        EXPECT_DOUBLE_EQ(a, b);
    EXPECT_FALSE(static_cast<TELV::CValueMap>(euler).HasEntry(TELV::CValue_Key("warning")));
    // No holes, or a positive Euler density, is no foam: warned.
    for (double chi : {0.0, 0.5}) {
        StOpenFoamFeaturesData2d r;
        r.nFoamId = 0;
        r.CalcOpenFoamEulerNumberDensity(0.25, chi);
        EXPECT_TRUE(static_cast<TELV::CValueMap>(r).HasEntry(TELV::CValue_Key("warning"))) << chi;
        // The Euler density is stored as passed in, even when the features derived from it are
        // unusable.
        EXPECT_EQ(r.euler, chi);
    }
    // Other models on the strut route keep their zeros but set porosity and Euler density.
    StOpenFoamFeaturesData2d wp;
    wp.nFoamId = 3;
    wp.CalcOpenFoamLengthDensity(0.5, 4.0, -2.0);
    // One sum covers the six fields: a single NaN among them would make the sum NaN and fail the
    // comparison.
    EXPECT_EQ(wp.cells + wp.cellArea + wp.cellDiameter + wp.edges + wp.edgeLength + wp.nodes, 0);
    EXPECT_EQ(wp.porosity, 0.5);
    EXPECT_EQ(wp.euler, -2.0);
}

TEST(XeloOpenFoam, RouteFailures) {
    struct Case {
        std::function<void()> call;
        std::string message;
    };
    // A fresh object is built for every call, so no case sees fields left by an earlier one.
    auto r3 = [](int foam) {
        auto r = std::make_shared<StOpenFoamFeaturesData3d>();
        r->nFoamId = foam;
        return r;
    };
    auto r2 = [](int foam) {
        auto r = std::make_shared<StOpenFoamFeaturesData2d>();
        r->nFoamId = foam;
        return r;
    };
    // The order of the checks matters. Model 2 with density 1.0 reports the division by zero,
    // while the same model with 0.1 reports the unsupported type, so density is tested before
    // model support. The density test is for 1.0 itself: 0.9999 passes.
    const Case cases[] = {
        {[&] { r3(6)->CalcOpenFoamEulerNumberDensity(0.1, 1, -1); }, "invalid open foam id"},
        {[&] { r3(-1)->CalcOpenFoamLengthDensity(0.1, 1, 1); }, "invalid open foam id"},
        {[&] { r3(2)->CalcOpenFoamEulerNumberDensity(1.0, 1, -1); }, "calculated volume density is 1.0 (divide by zero error)"},
        {[&] { r3(2)->CalcOpenFoamEulerNumberDensity(0.1, 1, -1); },
         "open foam type 'ePentagonalDodecahedra' not supported by Euler number based 3d open foam features."},
        {[&] { r3(0)->CalcOpenFoamLengthDensity(1.0, 1, 1); }, "calculated volume density is 1.0 (divide by zero error)"},
        {[&] { r3(0)->CalcOpenFoamLengthDensity(0.9999, 1, 1); }, "<nothing thrown>"},
        {[&] { r2(0)->CalcOpenFoamLengthDensity(1.0, 1, 1); }, "calculated area density is 1.0 (divide by zero error)"},
        {[&] { r2(4)->CalcOpenFoamEulerNumberDensity(0.5, -1); },
         "open foam type 'Laguerre Force Biased CV = 0.2' not supported by Euler number based 2d open foam features."},
        {[&] { r2(7)->CalcOpenFoamEulerNumberDensity(0.5, -1); }, "invalid open foam id"},
    };
    // XeloWhat runs the call and returns the exception text, or "<nothing thrown>" when the call
    // completes.
    for (const Case& c : cases) EXPECT_EQ(XeloWhat(c.call), c.message);
}

TEST(XeloOpenFoam, Enumerations) {
    EXPECT_EQ(EOpenFoam::StringToId("Weaire Phelan"), 3);
    // Lookup is case-sensitive, and an unknown name gives -1 instead of an exception.
    EXPECT_EQ(EOpenFoam::StringToId("weaire phelan"), -1);
    EXPECT_EQ(EOpenFoam::StringToId(""), -1);
    EXPECT_EQ(EOpenFoam::StringToId(nullptr), -1);
    // The undefined name has an id of its own, 6, which IsValidId rejects. A result other than -1
    // is therefore no proof of a usable model.
    EXPECT_EQ(EOpenFoam::StringToId("undefined open foam id"), 6);
    EXPECT_FALSE(EOpenFoam::IsValidId(6));
    EXPECT_FALSE(EOpenFoam::IsValidId(-1));
    EXPECT_STREQ(EOpenFoam::IdToString(6), "undefined open foam id");
    // Out-of-range ids share the undefined name, so the round trip is not exact: -1 becomes that
    // text, and the text becomes 6.
    EXPECT_STREQ(EOpenFoam::IdToString(-1), "undefined open foam id");
    EXPECT_STREQ(EOpenFoam::IdToString(5), "Laguerre Force Biased CV = 2.0");
    EXPECT_EQ(EOpenFoamFeaturesType::StringToId("strut length density based"), 1);
    EXPECT_EQ(EOpenFoamFeaturesType::StringToId("undefined open foam feature type id"), 2);
    EXPECT_STREQ(EOpenFoamFeaturesType::IdToString(0), "Euler number density based");
    EXPECT_EQ(COpenFoamFeaturesCalculator::s_nStdOpenFoamId, 3);
    EXPECT_EQ(COpenFoamFeatures::c_sTagFeaturesInImageAttributes, "Features/Open Foam Features");
}

// A 3-D strut foam: the background of a lattice of balls, cut by the volume.
std::unique_ptr<CImage> Foam3d() {
    // The edge of 30 voxels holds three periods of 10 along each axis, which makes 27 balls.
    const int n = 30, p = 10;
    // The cast comes first so that the whole product is computed in size_t.
    std::vector<u8> v(static_cast<std::size_t>(n) * n * n);
    std::size_t k = 0;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x, ++k) {
                // The centre 4.5 lies between voxels 4 and 5, so offsets run symmetrically from
                // -4.5 to 4.5 within a period.
                const double dx = x % p - 4.5, dy = y % p - 4.5, dz = z % p - 4.5;
                // Radius 6 exceeds the half period, so neighbouring balls overlap and open windows
                // between cells: at a face centre 20.25 + 0.25 + 0.25 = 20.75 is background. On a
                // cell edge 20.25 + 20.25 + 0.25 = 40.75 stays foreground as a strut, and at a
                // corner 60.75 forms a node.
                v[k] = dx * dx + dy * dy + dz * dz > 36;
            }
    return telvtest::MakeImage<u8>(TELV::IMAGE_BINARY_FG, CSize(n, n, n), v);
}

TEST(XeloOpenFoam, CalculatorOnImages) {
    auto foam = Foam3d();
    // The second argument is the foam model and the third the route, here model 0 on the strut
    // length route.
    COpenFoamFeaturesCalculator calculator(*foam, 0, 1, 3);
    TELV::CValueMap map;
    calculator.Calculate(map);
    StFieldFeaturesData3d field;
    // The expected values are built by hand from separately computed field features, passed to the
    // same strut route. Both paths do the same arithmetic on the same densities, hence the exact
    // comparisons below.
    CFieldFeaturesCalculator(*foam, 3).Calculate(field);
    StOpenFoamFeaturesData3d want;
    want.nFoamId = 0;
    want.nRouteId = 1;
    want.CalcOpenFoamLengthDensity(field.dVolumeDensity, field.dSurfaceDensity, field.dMeanCurvatureDensity);
    EXPECT_EQ(calculator.LengthDensityOfEdges(), want.edgeLength);
    EXPECT_EQ(calculator.DensityOfNodes(), want.nodes);
    EXPECT_EQ(calculator.Porosity(), 1 - field.dVolumeDensity);
    EXPECT_EQ(map.Entry(TELV::CValue_Path("Open Foam Features/Edges/length density of the edges"), true)->Double(),
              want.edgeLength);
    // The calculator writes the underlying field features beside the foam features, in a branch of
    // their own.
    EXPECT_EQ(map.Entry(TELV::CValue_Path("Field Features/Volume/volume density"), true)->Double(), field.dVolumeDensity);
    EXPECT_EQ(map.Entry(TELV::CValue_Path("Open Foam Features/type"), true)->String(), "strut length density based");

    // Into the image's attributes; a "Features" of another kind is replaced.
    foam->Attributes().SetEntry(TELV::CValue_Key("Features"), new TELV::CValueDouble(1));
    COpenFoamFeatures::Calculate(*foam, 3, 0, 3);
    EXPECT_TRUE(foam->Attributes().HasEntry(TELV::CValue_Path("Features/Open Foam Features/Cells")));
    EXPECT_TRUE(foam->Attributes().HasEntry(TELV::CValue_Path("Features/Field Features/Volume")));

    // 2-D: the accessors have no 2-D values.
    auto plane = telvtest::MakeImage<u8>(TELV::IMAGE_BINARY_FG, CSize(12, 12), {1, 0, 1});
    COpenFoamFeaturesCalculator flat(*plane, 0, 0, 3);
    EXPECT_TRUE(std::isnan(flat.DensityOfCells()));
    TELV::CValueMap two;
    flat.Calculate(two);
    EXPECT_TRUE(two.HasEntry(TELV::CValue_Path("Open Foam Features/Cells/mean number of cells per unit area")));

    auto line = telvtest::MakeImage<u8>(TELV::IMAGE_BINARY_FG, CSize(12), {1});
    // The lambda only constructs the calculator, so the dimension and the foam id are already
    // checked in the constructor.
    EXPECT_EQ(XeloWhat([&] { COpenFoamFeaturesCalculator c(*line, 0, 0, 3); }),
              "Open foam features only work for 2d and 3d images.");
    EXPECT_EQ(XeloWhat([&] { COpenFoamFeaturesCalculator c(*foam, 6, 0, 3); }), "invalid open foam id '6'");
    // The id is printed as an unsigned 32-bit number, so -1 appears as 2^32 - 1 = 4294967295.
    EXPECT_EQ(XeloWhat([&] { COpenFoamFeaturesCalculator c(*plane, -1, 0, 3); }), "invalid open foam id '4294967295'");
}

}  // namespace

}  // namespace openfoamfeaturestest
