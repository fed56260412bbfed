// Open-foam features (the Poisson-Voronoi case, the model constants against
// scipy's gamma function, the refusals and the warning) and geometric
// tortuosity (a straight channel, distances against scipy's Dijkstra on the
// voxel graph, 2-D images, no connection).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../Filter/NumpyPeer.h"
#include "MeasurementTestUtil.h"
#include "ZarnMeasurement/FieldFeatures.h"
#include "ZarnMeasurement/GeometricTortuosity.h"
#include "ZarnMeasurement/OpenFoamFeatures.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/StreamCapture.h"

using namespace TELV;
using zarnmeasure::Binary;
using zarnmeasure::Message;

namespace {

// Sets just the four densities the foam model is fed with; the other fields of the record keep
// their defaults. The order is volume, surface, mean curvature, Euler number.
StFieldFeaturesData3d Field(double vv, double sv, double mv, double chi) {
    StFieldFeaturesData3d f;
    f.m_dVolumeDensity = vv;
    f.m_dSurfaceDensity = sv;
    f.m_dMeanCurvatureDensity = mv;
    f.m_dEulerDensity = chi;
    return f;
}

}  // namespace

TEST(OpenFoamFeatures, PoissonVoronoiByTheEulerDensity) {
    COpenFoamFeatures foam;
    StOpenFoamFeaturesData3d o;
    // Foam type 0 is Poisson Voronoi and method 0 works from the Euler density. The value -6.7675
    // is chosen so that the result is exactly one cell per unit volume.
    foam.Calculate(Field(0.1, 2, 0, -6.7675), 0, 0, o);
    const struct {
        // The expected values hang together for one cell: nodes minus edges, 6.7675 - 13.535, give
        // the Euler density; the chord is 4 / 5.821; the strut cross section is the volume density
        // over the edge length, 0.1 / 5.832, and the circumference 2 / 5.832. A change to one
        // formula should keep these relations.
        double got, want;
    } values[] = {{o.dCellDensity, 1},
                  {o.dCellVolume, 1},
                  {o.dCellSurface, 5.821},
                  {o.dCellDiameter, 1.458},
                  {o.dCellChord, 0.6871671534100671},
                  {o.dCellsPerLength, 1.45525},
                  {o.dFaceDensity, 7.7675},
                  {o.dFaceArea, 0.3747022851625362},
                  {o.dFaceDiameter, 0.7169809808396012},
                  {o.dEdgeDensity, 13.535},
                  {o.dEdgeLengthDensity, 5.832},
                  {o.dEdgeCrossSection, 0.017146776406035666},
                  {o.dEdgeCircumference, 0.3429355281207133},
                  {o.dEdgeDiameter, 0.1091597689244824},
                  {o.dNodeDensity, 6.7675},
                  {o.dEulerDensity, -6.7675},
                  {o.dPorosity, 0.9}};
    for (const auto& v : values) EXPECT_NEAR(v.got, v.want, 1e-12);
    EXPECT_TRUE(o.ValidFeatures());
    CValueMap m = o;
    // Cells per length times an inch in metres: 1.45525 * 0.0254 = 0.03696335.
    EXPECT_NEAR(m.Entry(CValue_Key("Cells/ppi-value (pores per inch)"), true)->Double(), 0.03696335, 1e-12);
    EXPECT_EQ(std::string(m.Entry(CValue_Key("geometric model"), true)->String().c_str()), "Poisson Voronoi");
    EXPECT_FALSE(m.HasEntry(CValue_Key("warning")));
    // A non-negative Euler density breaks the model: no error, a warning.
    foam.Calculate(Field(0.1, 2, 0, 0.5), 0, 0, o);
    EXPECT_FALSE(o.ValidFeatures());
    EXPECT_FALSE(std::isfinite(o.dCellDensity));
    EXPECT_FALSE(std::isfinite(o.dEdgeDiameter));
    m = o;
    EXPECT_EQ(std::string(m.Entry(CValue_Key("warning"), true)->String().c_str()),
              "one ore more features are not valid -- model assumptions do not match!");
}

TEST(OpenFoamFeatures, ModelConstantsAgainstScipyGamma) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    const auto want = zarntest::Numpy(
        "from scipy.special import gamma\n"
        "k = (3/4)**(1/3); q = (np.pi/6)**(1/3)\n"
        "out = [1.0666666666666667*k*np.pi**(5/3)*gamma(4/3), 8*q*gamma(5/3), 0.26666666666666666*k*np.pi**(5/3)*gamma(4/3),\n"
        "       0.5149510414068867*q*gamma(5/3), 0.4119608331255094*k*np.pi**(5/3)*gamma(4/3), gamma(4/3), gamma(5/3), gamma(7.5)]",
        {{0}}, {1});
    ASSERT_EQ(want.size(), 8u);
    // The first three values are constants of the model, and the five closed forms that the script
    // computes follow from index 3 on.
    double c[8];
    // Type 0 is the case whose constants contain gamma values.
    COpenFoamFeatures::StrutLengthConstants(0, c);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(c[3 + i], want[std::size_t(i)], 1e-9) << i;
    // Compared through exp, because scipy returns gamma itself. Near 4/3 and 5/3 gamma is about
    // 0.9, so an absolute bound is enough; gamma(7.5) is about 1871 and needs a relative one.
    EXPECT_NEAR(std::exp(COpenFoamFeatures::LogGamma(4.0 / 3)), want[5], 1e-10);
    EXPECT_NEAR(std::exp(COpenFoamFeatures::LogGamma(5.0 / 3)), want[6], 1e-10);
    EXPECT_NEAR(std::exp(COpenFoamFeatures::LogGamma(7.5)), want[7], 1e-10 * want[7]);
    // The tabulated results of the closed forms.
    EXPECT_NEAR(c[0], 13.53545746435112, 1e-12);
    EXPECT_NEAR(c[3], 5.831860054806135, 1e-9);
    EXPECT_NEAR(c[4], 5.820872595052563, 1e-9);
    // Type 2, the pentagonal dodecahedra, is compared with fixed numbers. The first of them,
    // 5.0722, is the edge length constant that the next test uses.
    COpenFoamFeatures::StrutLengthConstants(2, c);
    const double dodecahedron[5] = {5.072220724179388, 5.311613997069084, 1.3406502585703497, 0.44263449975575697,
                                    2.536110362089694};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(c[3 + i], dodecahedron[i], 1e-12) << i;
}

TEST(OpenFoamFeatures, MethodsTypesAndRefusals) {
    COpenFoamFeatures foam;
    StOpenFoamFeaturesData3d o;
    const StFieldFeaturesData3d f = Field(0.2, 1.5, 3.0, -4);
    // The type is valid and so is the method, but not together: this foam type is refused by
    // method 0 and accepted by method 1 below.
    EXPECT_EQ(Message([&] { foam.Calculate(f, 2, 0, o); }),
              "open foam type 'ePentagonalDodecahedra' not supported by Euler number based 3d open foam features.");
    foam.Calculate(f, 2, 1, o);
    EXPECT_TRUE(o.ValidFeatures());
    // Method 1 gets the edge length from the mean curvature: the density 3.0 over pi times the
    // porosity 1 - 0.2 gives about 1.194.
    const double l = 3.0 / (0.8 * M_PI);
    EXPECT_NEAR(o.dEdgeLengthDensity, l, 1e-12);
    // The edge length density grows with the power 2/3 of the cell density, so the way back takes
    // the power 3/2: (1.194 / 5.0722)^1.5 is about 0.114 cells.
    EXPECT_NEAR(o.dCellDensity, std::pow(l / 5.072220724179388, 1.5), 1e-9);
    // The Euler density is derived from the model, 5 nodes minus 10 edges for each cell, or about
    // -0.571. The -4 in the field features does not enter into it.
    EXPECT_NEAR(o.dEulerDensity, (5 - 10) * o.dCellDensity, 1e-12);
    EXPECT_EQ(Message([&] { foam.Calculate(f, 0, 2, o); }), "invalid open foam type id '2'");
    EXPECT_EQ(Message([&] { foam.Calculate(f, 7, 0, o); }), "invalid open foam id '7'");
    // A volume density of 1 leaves a porosity of 0, which method 1 would divide by. It is refused
    // with an error, unlike the broken model in the first test, which gives a warning.
    EXPECT_EQ(Message([&] { foam.Calculate(Field(1.0, 1, 1, -1), 0, 1, o); }),
              "field features calculated VolumeDensity is 1.0 (divide by zero error).");
    // Names must match exactly, case included, and a name that is not listed gives -1. The text
    // for an undefined id is itself a listed name with an id of its own, so it does not give -1.
    EXPECT_EQ(EOpenFoamType::StringToId("Weaire Phelan"), 3);
    EXPECT_EQ(EOpenFoamType::StringToId(""), -1);
    EXPECT_EQ(EOpenFoamType::StringToId("weaire phelan"), -1);
    EXPECT_EQ(EOpenFoamType::StringToId("undefined open foam id"), 6);
    EXPECT_EQ(EOpenFoamFeaturesType::StringToId("undefined open foam feature type id"), 2);
    // An id outside the list gets the text for undefined, so the caller has a printable name in
    // any case.
    EXPECT_STREQ(EOpenFoamType::IdToString(9), "undefined open foam id");
    StOpenFoamFeaturesData3d a(0, 0), b(5, 1);
    b.m_dVolume = 3;
    // Foam type, method and volume differ here and the records are still equal: the comparison
    // looks at the computed features, and one of them off by 0.001 is enough to make it false.
    EXPECT_TRUE(a == b);
    b.dFaceArea = 1e-3;
    EXPECT_FALSE(a == b);
    EXPECT_EQ(COpenFoamFeatures::s_szTagFeaturesInImageAttributes, "Features/Open Foam Features");
}

TEST(OpenFoamFeatures, ImageIntoTheAttributes) {
    // Takes what is written to std::cout for the length of this test.
    telvtest::StreamCapture quiet(std::cout);
    // Struts: the lines of a cubic grid.
    auto img = Binary(CSize(20, 20, 20), [](auto x, auto y, auto z) {
        // Counts the axes on which the voxel lies in one of the 2-wide bands that repeat every 10
        // voxels. Two or more give bars along the third axis; a limit of 1 would give plates, not
        // struts.
        const int a = (x % 10 < 2) + (y % 10 < 2) + (z % 10 < 2);
        return a >= 2;
    });
    COpenFoamFeatures foam;
    // Passing NullValueMap sends the results to the attributes of the image. The object is shared
    // by all callers, so it has to be empty afterwards.
    foam.Calculate(*img, 3, 1, COpenFoamFeatures::NullValueMap);
    EXPECT_EQ(COpenFoamFeatures::NullValueMap.Size(), 0u);
    const CValueMap& a = img->Attributes();
    EXPECT_TRUE(a.HasEntry(CValue_Key("Features/Field Features/Volume")));
    EXPECT_TRUE(a.HasEntry(CValue_Key("Features/Open Foam Features/Cells")));
    StOpenFoamFeaturesData3d o;
    // The cast to const picks the overload that fills a record and cannot write to the image's
    // attributes.
    foam.Calculate(static_cast<const IImage&>(*img), 3, 1, o);
    EXPECT_GT(o.dEdgeLengthDensity, 0);
    EXPECT_EQ(Message([&] { foam.Calculate(static_cast<const IImage&>(*img), 3, 5, o); }), "invalid open foam type id '5'");
}

TEST(GeometricTortuosity, StraightChannelAndNoConnection) {
    // A channel one voxel thick along x, with y = 2 and z = 3, joins the two x faces and no
    // others.
    auto img = Binary(CSize(9, 5, 6), [](auto, auto y, auto z) { return y == 2 && z == 3; });
    CGeometricTortuosity t;
    CValueMap m;
    // The three weights are the costs of a step across a face, an edge and a corner.
    t.GetTortuosityData(*img, CTriple<long long>(3, 4, 5), m);
    const CValueMap& x = *m.Entry(CValue_Key("x-Direction"), true)->Map();
    // The path takes 8 face steps of cost 3, so the distance is 24 and the tortuosity (24 / 3 + 1)
    // / 9 = 1. The 1 is added because 9 voxels are joined by 8 steps.
    EXPECT_EQ(x.Entry(CValue_Key("average geometric tortuosity"), true)->Double(), 1);
    EXPECT_EQ(x.Entry(CValue_Key("minimal geometric tortuosity"), true)->Double(), 1);
    EXPECT_EQ(x.Entry(CValue_Key("maximal geometric tortuosity"), true)->Double(), 1);
    // There is a single path value, so no deviation is written.
    EXPECT_FALSE(x.HasEntry(CValue_Key("standard deviation")));
    // One of the 5 * 6 = 30 pixels of the far face is reached.
    EXPECT_DOUBLE_EQ(x.Entry(CValue_Key("relativ occurence of path pixels"), true)->Double(), 1.0 / 30);
    EXPECT_EQ(x.Entry(CValue_Key("absolute occurence of path pixels"), true)->Long(), 1);
    // Without a connection the key holds a text in place of a map, so a reader has to tell the two
    // apart before asking for values.
    EXPECT_EQ(std::string(m.Entry(CValue_Key("y-Direction"), true)->String().c_str()), "no connection in y-Direction");
    EXPECT_EQ(std::string(m.Entry(CValue_Key("z-Direction"), true)->String().c_str()), "no connection in z-Direction");
    CImage distances(IMAGE_GREY_32, img->Size());
    // InitBoundaries works from this member, so it must be set before the call when
    // GetTortuosityData is not the one to do it.
    t.sizeImage = img->Size();
    double area = 0, length = 0;
    // Direction 0 is x: the face area 5 * 6 = 30 and the length 9 come back through the last two
    // arguments. The call has to come before MeasureGeodetic, which starts from the face chosen
    // here.
    t.InitBoundaries(0, true, area, length);
    EXPECT_EQ(area, 30);
    EXPECT_EQ(length, 9);
    t.MeasureGeodetic(distances, *img, CTriple<long long>(3, 4, 5));
    EXPECT_EQ(telvtest::At<std::uint32_t>(distances, 8, 2, 3), 24u);
    // Voxels that no path reaches keep the largest 32-bit value, so a reader must leave them out
    // before computing with distances.
    EXPECT_EQ(telvtest::At<std::uint32_t>(distances, 0, 0, 0), 4294967295u);

    auto empty = Binary(CSize(5, 4), [](auto, auto, auto) { return false; });
    CValueMap e;
    t.GetTortuosityData(*empty, CTriple<long long>(1, 1, 1), e);
    // A 2-D image gives entries for x and y alone, even when it has no foreground at all.
    EXPECT_EQ(e.Size(), 2u);
    EXPECT_EQ(std::string(e.Entry(CValue_Key("x-Direction"), true)->String().c_str()), "no connection in x-Direction");

    CImage grey(IMAGE_GREY_8, CSize(4, 4));
    EXPECT_EQ(Message([&] { t.GetTortuosityData(grey, CTriple<long long>(1, 1, 1), e); }),
              "image type does not match: MONO_BINARY needed");
    EXPECT_EQ(Message([&] { t.InitBoundaries(3, true, area, length); }), "unknown direction");
    EXPECT_EQ(Message([&] { t.MeasureGeodetic(grey, *img, CTriple<long long>(3, 4, 5)); }),
              "output image type does not match. IMAGE_GREY_32 needed");
    EXPECT_EQ(Message([&] { t.MeasureGeodetic(distances, grey, CTriple<long long>(3, 4, 5)); }),
              "image type does not match. IMAGE_MONO_BINARY needed");
    // The type is right this time, so the sizes are what gets refused.
    CImage small(IMAGE_GREY_32, CSize(3, 3, 3));
    EXPECT_EQ(Message([&] { t.MeasureGeodetic(small, *img, CTriple<long long>(3, 4, 5)); }), "image sizes are not equal");
    // Distances are divided by the face weight, so 0 cannot be accepted.
    EXPECT_EQ(Message([&] { t.GetTortuosityData(*img, CTriple<long long>(0, 4, 5), e); }),
              "chamfer weights must be positive (face 0, edge 4, corner 5)");
}

TEST(GeometricTortuosity, DistancesAndStatisticsAgreeWithScipyDijkstra) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    zarntest::CLcg rng(11);
    const CSize size(10, 8, 7);
    // Both images draw from the same generator, so the second depends on how many voxels the first
    // has. Changing the first size or the order of the two lines gives other test data.
    auto img = Binary(size, [&](auto, auto, auto) { return rng.Next() < 0.62; });
    auto flat = Binary(CSize(14, 9), [&](auto, auto, auto) { return rng.Next() < 0.6; });
    CGeometricTortuosity t;
    CValueMap m, m2;
    t.GetTortuosityData(*img, CTriple<long long>(3, 4, 5), m);
    t.GetTortuosityData(*flat, CTriple<long long>(2, 3, 4), m2);
    // The oracle: Dijkstra from both faces per axis, tau^2 values of the far
    // face merged per value by min/max of the two passes' counts.
    const std::string script =
        "from scipy.sparse import coo_matrix\n"
        "from scipy.sparse.csgraph import dijkstra\n"
        "def run(a, w):\n"
        "    fg = a > 0\n"
        "    idx = -np.ones(a.shape, int); idx[fg] = np.arange(fg.sum())\n"
        "    rows, cols, vals = [], [], []\n"
        "    pts = np.argwhere(fg)\n"
        "    offs = [o for o in np.ndindex(*(3,) * a.ndim) if any(c != 1 for c in o)]\n"
        "    for o in offs:\n"
        "        d = np.array(o) - 1\n"
        "        q = pts + d\n"
        "        ok = np.all((q >= 0) & (q < a.shape), axis=1)\n"
        "        q2 = q[ok]; p2 = pts[ok]\n"
        "        good = fg[tuple(q2.T)]\n"
        "        rows += list(idx[tuple(p2[good].T)]); cols += list(idx[tuple(q2[good].T)])\n"
        "        vals += [w[int(np.count_nonzero(d)) - 1]] * int(good.sum())\n"
        "    g = coo_matrix((vals, (rows, cols)), shape=(fg.sum(), fg.sum())).tocsr()\n"
        "    res = []\n"
        "    for ax in range(a.ndim):\n"
        "        n = a.shape[ax]\n"
        "        per = []\n"
        "        for s in (0, n - 1):\n"
        "            src = idx.take(s, axis=ax); src = src[src >= 0]\n"
        "            dst = idx.take(n - 1 - s, axis=ax); dst = dst[dst >= 0]\n"
        "            if len(src) == 0: per.append([]); continue\n"
        "            dist = dijkstra(g, indices=src, min_only=True)[dst]\n"
        "            dist = dist[np.isfinite(dist)]\n"
        "            per.append(list(((dist / w[0] + 1) / n) ** 2))\n"
        "        occ = max(len(per[0]), len(per[1]))\n"
        "        keys = sorted(set(per[0]) | set(per[1]))\n"
        "        W = [min(per[0].count(k), per[1].count(k)) if (per[0].count(k) and per[1].count(k)) else max(per[0].count(k), per[1].count(k)) for k in keys]\n"
        "        if occ == 0: res += [0, 0, 0, 0]; continue\n"
        "        W = np.array(W, float); K = np.array(keys)\n"
        "        res += [occ, (W * K).sum() / W.sum(), K.min(), K.max()]\n"
        "    return res\n";
    const std::string a0 = std::to_string(7) + "," + std::to_string(8) + "," + std::to_string(10);
    zarntest::CNumpyBatch batch;
    // The script converts a distance to ((d / face weight + 1) / n)^2, so its values are squared
    // ratios. The shape is given as z, y, x, the reverse of the image size 10, 8, 7.
    const std::size_t id3 = batch.Add(script + "out = run(a0, [3, 4, 5])", {zarnmeasure::AsDouble(*img)}, {7, 8, 10});
    const std::size_t id2 = batch.Add(script + "out = run(a0, [2, 3, 4])", {zarnmeasure::AsDouble(*flat)}, {9, 14});
    batch.Run();
    // Each axis has four numbers: the count of reached pixels, then mean, minimum and maximum. The
    // ASSERT needs a function without a return value and leaves only this lambda when it fails.
    auto check = [](const CValueMap& m, const std::vector<double>& r, int axes) {
        static const char* const keys[3] = {"x-Direction", "y-Direction", "z-Direction"};
        ASSERT_EQ(r.size(), std::size_t(4 * axes));
        for (int a = 0; a < axes; ++a) {
            // numpy's axes run z, y, x.
            const double* v = &r[std::size_t(4 * (axes - 1 - a))];
            // A count of 0 is the script's sign for no path, and the map then has to hold the
            // text.
            if (v[0] == 0) {
                EXPECT_EQ(std::string(m.Entry(CValue_Key(keys[a]), true)->String().c_str()),
                          std::string("no connection in ") + keys[a]);
                continue;
            }
            const CValueMap& e = *m.Entry(CValue_Key(keys[a]), true)->Map();
            // The count is compared exactly; the three ratios get a small bound because the script
            // adds them up in another way.
            EXPECT_EQ(e.Entry(CValue_Key("absolute occurence of path pixels"), true)->Long(), v[0]) << a;
            EXPECT_NEAR(e.Entry(CValue_Key("average geometric tortuosity"), true)->Double(), v[1], 1e-12) << a;
            EXPECT_NEAR(e.Entry(CValue_Key("minimal geometric tortuosity"), true)->Double(), v[2], 1e-12) << a;
            EXPECT_NEAR(e.Entry(CValue_Key("maximal geometric tortuosity"), true)->Double(), v[3], 1e-12) << a;
        }
    };
    ASSERT_NE(m.Entry(CValue_Key("x-Direction"), true)->Map(), nullptr);  // the case has paths
    check(m, batch.Result(id3), 3);
    check(m2, batch.Result(id2), 2);
    // Two axes were checked above; a third must not appear for a flat image.
    EXPECT_FALSE(m2.HasEntry(CValue_Key("z-Direction")));
}
