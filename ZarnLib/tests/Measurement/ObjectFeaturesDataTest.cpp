// Object feature records: the zero records' value maps, rescaling, the 3-D
// assignment that keeps three fields, and the status boundary; the tables
// of all objects with their value map.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../Filter/NumpyPeer.h"
#include "MeasurementTestUtil.h"
#include "ZarnMeasurement/FieldFeaturesImpl.h"
#include "ZarnMeasurement/LabelingData.h"
#include "ZarnMeasurement/ObjectFeaturesData.h"
#include "ZarnMeasurement/ObjectFeaturesStatistics.h"
#include "ZarnMeasurement/ObjectFeaturesTables.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2core/Value/CValueMap.h"

using namespace TELV;

namespace {
// Returns a copy of the text, so the result stays valid when the map was a temporary, as in the
// calls that pass a record and let it convert to a map on the way in. EXPECT_EQ then compares
// contents, not pointers.
std::string Text(const CValueMap& m, const char* key) { return m.Entry(CValue_Key(key), true)->String().c_str(); }
}  // namespace

TEST(ObjectFeaturesData, ZeroRecordsConvert) {
    // A default record has volume 0, which is too small for the status "ok", so even an untouched
    // record converts and carries the message instead of an error.
    const StObjectFeaturesData3d a;
    CValueMap m = a;
    EXPECT_EQ(Text(m, "status"), "Near machine precision, result may be insignificant");
    EXPECT_EQ(m.Entry(CValue_Key("volume"), true)->Double(), 0);
    // All 13 directions are zero here and would print the same text. The running number in front
    // ("direction 00") keeps the keys apart; without it the 13 diameters would fall into one
    // entry.
    EXPECT_EQ(m.Entry(CValue_Key("diameters"), true)->Map()->Size(), 13u);
    EXPECT_TRUE(m.HasEntry(CValue_Key("diameters/direction 00  ( 0.000, 0.000, 0.000) ")));
    EXPECT_TRUE(m.HasEntry(CValue_Key("center/z")));
    EXPECT_TRUE(m.HasEntry(CValue_Key("weight Miles-Lantuejoul")));
    const StObjectFeaturesData2d b;
    m = b;
    // The 2-D keys hold the angle alone, so records whose angles are all 0 share the single key
    // "0.000000 rad" and one entry is left.
    EXPECT_EQ(m.Entry(CValue_Key("diameters"), true)->Map()->Size(), 1u);
    EXPECT_TRUE(m.HasEntry(CValue_Key("diameters/0.000000 rad")));
    EXPECT_FALSE(m.HasEntry(CValue_Key("center/z")));
    StObjectFeaturesData2d c;
    // The angle is printed with six decimals, so pi / 2 is found under "1.570796 rad". A lookup
    // has to use that rounded text.
    c.vAngles[2] = M_PI / 2;
    c.vDiameters[2] = 7;
    m = c;
    EXPECT_EQ(m.Entry(CValue_Key("diameters/1.570796 rad"), true)->Double(), 7);
    StObjectFeaturesData3d d;
    // Direction components are printed with three decimals, and the blank after the closing
    // bracket belongs to the key.
    d.vDirections[0][0] = 1;
    d.vDiameters[0] = 3;
    m = d;
    EXPECT_EQ(m.Entry(CValue_Key("diameters/direction 00  ( 1.000, 0.000, 0.000) "), true)->Double(), 3);
}

TEST(ObjectFeaturesData, RescaleAssignAndStatus) {
    StObjectFeaturesData3d a;
    a.dVolume = 1;
    a.dSurfaceArea = 2;
    a.dIntegralOfMeanCurvature = 3;
    a.dEulerNumber = 1;
    a.dShapeFactor1 = 0.5;
    // Even k from 0 to 12 give seven diameters of 2, odd k give six of 1: the sum is 14 + 6 = 20
    // and the mean 20 / 13.
    for (int k = 0; k < 13; ++k) a.vDiameters[k] = k % 2 ? 1 : 2;
    a.vCenter[1] = 4;
    StObjectFeaturesData3d same = a;
    // Factor 1 leaves the sizes alone but still fills the diameter statistics, which the test did
    // not set itself. That makes this copy the reference for the rescaled record below.
    same.Rescale(1);
    EXPECT_EQ(same.dVolume, 1);
    EXPECT_NEAR(same.sDiameters.mean, 20.0 / 13, 1e-15);
    const CStatistics before = same.sDiameters;
    // Each feature scales with the power of its dimension: volume 1 * 2^3 = 8, surface 2 * 2^2 =
    // 8, curvature integral 3 * 2 = 6, centre 4 * 2 = 8. The Euler number and the shape factor
    // have no dimension and stay.
    a.Rescale(2);
    EXPECT_EQ(a.dVolume, 8);
    EXPECT_EQ(a.dSurfaceArea, 8);
    EXPECT_EQ(a.dIntegralOfMeanCurvature, 6);
    EXPECT_EQ(a.vCenter[1], 8);
    EXPECT_EQ(a.dEulerNumber, 1);
    EXPECT_EQ(a.dShapeFactor1, 0.5);
    EXPECT_NEAR(a.sDiameters.mean, 2 * before.mean, 1e-14);
    EXPECT_NEAR(a.sDiameters.stddev, 2 * before.stddev, 1e-14);

    StObjectFeaturesData3d target;
    // These three fields get values that differ from those in the source, so that the assignment
    // shows whether it overwrites them. The convex hull configuration is 11 here and untouched in
    // the source.
    target.dWeightMilesLantuejoul = 0.25;
    target.vConfigurations[5] = 9;
    target.vConfigurationsConvexHull[7] = 11;
    a.dWeightMilesLantuejoul = 0.75;
    a.vConfigurations[5] = 1;
    // Assignment takes the features over but leaves the weight and both configuration tables of
    // the target as they were. Code that needs these fields too must copy-construct.
    target = a;
    EXPECT_EQ(target.dVolume, 8);
    EXPECT_EQ(target.dWeightMilesLantuejoul, 0.25);
    EXPECT_EQ(target.vConfigurations[5], 9u);
    EXPECT_EQ(target.vConfigurationsConvexHull[7], 11u);
    // The copy constructor, unlike the assignment, does take the weight along.
    const StObjectFeaturesData3d copied(a);
    EXPECT_EQ(copied.dWeightMilesLantuejoul, 0.75);

    StObjectFeaturesData2d f;
    f.dArea = 3;
    f.dBoundaryLength = 2;
    f.vDiameters[0] = 1;
    // In 2-D the area grows with the square, 3 * 3^2 = 27, and lengths grow linearly, 2 * 3 = 6
    // and 1 * 3 = 3.
    f.Rescale(3);
    EXPECT_EQ(f.dArea, 27);
    EXPECT_EQ(f.dBoundaryLength, 6);
    EXPECT_EQ(f.vDiameters[0], 3);

    StObjectFeaturesData3d tiny;
    // This is the smallest normal double. The limit itself still gives the message, and the next
    // representable value above it is the first to give "ok", so the comparison is strict.
    tiny.dVolume = 2.2250738585072014e-308;
    EXPECT_EQ(Text(tiny, "status"), "Near machine precision, result may be insignificant");
    tiny.dVolume = std::nextafter(2.2250738585072014e-308, 1.0);
    EXPECT_EQ(Text(tiny, "status"), "ok");
}

TEST(ObjectFeatureTables, SizesCopiesAndValueMap) {
    // Given 5, the table reports 6 for both the number of labels and the largest label and holds 7
    // slots, so that the largest label is itself a valid index.
    StAllObjectFeaturesData3d one(5);
    EXPECT_EQ(one.vObjects.size(), 7u);
    EXPECT_EQ(one.nMaxLabel, 6u);
    EXPECT_EQ(one.nNoOfLabels, 6u);
    // A largest label of 2^32 - 1 would need 2^32 slots. The refusal comes before the table is
    // touched, which is why the size is still 7 afterwards.
    EXPECT_EQ(zarnmeasure::Message([&] { one.Resize(3, 4294967295ull); }),
              "no. of labels exceeds 32bit! (no=3, maxlabel=4294967295).");
    EXPECT_EQ(one.vObjects.size(), 7u);

    // Labels 0, 1, 3 occur (2 has no pixels); records for 1 and 3.
    auto img = std::make_unique<CImage>(IMAGE_GREY_8, CSize(6, 5, 4));
    // Columns x = 0, 1 become label 1, x = 2, 3 the background and x = 4, 5 label 3. Each pair of
    // columns has 2 * 5 * 4 = 40 voxels.
    for (std::int64_t z = 0; z < 4; ++z)
        for (std::int64_t y = 0; y < 5; ++y)
            for (std::int64_t x = 0; x < 6; ++x)
                telvtest::At<std::uint8_t>(*img, x, y, z) = x < 2 ? 1 : x > 3 ? 3 : 0;
    // The number of labels is the largest label plus one, so it counts label 2 although no voxel
    // carries it.
    CZarnHeaderTools::SetNumberOfLabels(*img, 4);
    StAllObjectFeaturesData3d t(4, 3);
    // The labeling data has to be in the table before it is converted, because the conversion adds
    // each record's features to the labeling entry of the same object.
    CExtractorLabelData::Extract(*img, t.sLabelingData);
    // The totals are set by hand and agree with the image: 6 * 5 * 4 = 120 voxels of volume 1, and
    // two records.
    t.nNoOfObjects = 2;
    t.dTotalVolume = 120;
    t.nTotalVoxel = 120;
    t.dUnitVolume = 1;
    // Slots 0 and 2 stay empty. An empty slot is allowed and simply adds no features.
    for (int l : {1, 3}) {
        t.vObjects[std::size_t(l)] = std::make_unique<StObjectFeaturesData3d>();
        t.vObjects[std::size_t(l)]->dVolume = 40;
        t.vObjects[std::size_t(l)]->nLabel = std::uint64_t(l);
    }
    CValueMap m = t;
    // The object entries move up to the top level as "object n", and the "Objects" level of the
    // labeling data is gone.
    EXPECT_FALSE(m.HasEntry(CValue_Key("Objects")));
    EXPECT_EQ(m.Entry(CValue_Key("object 1/volume"), true)->Double(), 40);
    // The record holds no voxel count, so this number shows that the labeling data has been merged
    // in beside the features.
    EXPECT_EQ(m.Entry(CValue_Key("object 1/no. of voxels"), true)->Long(), 40);
    EXPECT_EQ(Text(*m.Entry(CValue_Key("object 3"), true)->Map(), "status"), "ok");
    // Only the volume is asked for, since label 0 has voxels and can have labeling data without a
    // record. Label 2 has neither, so its whole entry is missing.
    EXPECT_FALSE(m.HasEntry(CValue_Key("object 0/volume")));
    EXPECT_FALSE(m.HasEntry(CValue_Key("object 2")));
    EXPECT_EQ(m.Entry(CValue_Key("total voxel"), true)->Long(), 120);
    EXPECT_EQ(m.Entry(CValue_Key("no. of objects"), true)->Long(), 2);
    EXPECT_TRUE(m.HasEntry(CValue_Key("maximum label")));
    EXPECT_FALSE(m.HasEntry(CValue_Key("statistics all objects")));
    // The flag alone decides whether the statistics sections are written; the mean and deviation
    // records behind them are still defaults here.
    t.bHasStatistics = true;
    m = t;
    for (const char* s : {"statistics all objects/mean values", "statistics all objects/std deviations",
                          "statistics without background object/mean values",
                          "statistics without background object/std deviations"}) {
        const CValueMap& section = *m.Entry(CValue_Key(s), true)->Map();
        // Centre, status and weight describe a single object, so the statistics sections leave
        // them out, while the diameters stay.
        EXPECT_FALSE(section.HasEntry(CValue_Key("center"))) << s;
        EXPECT_FALSE(section.HasEntry(CValue_Key("status"))) << s;
        EXPECT_FALSE(section.HasEntry(CValue_Key("weight Miles-Lantuejoul"))) << s;
        EXPECT_TRUE(section.HasEntry(CValue_Key("diameters"))) << s;
    }
    // A record for a label without pixels ends the conversion.
    t.vObjects[2] = std::make_unique<StObjectFeaturesData3d>();
    EXPECT_EQ(zarnmeasure::Message([&] { CValueMap bad = t; }), "No entry found for key 'object 2'.");
    // Emptying the slot makes the table convertible again before it is copied.
    t.vObjects[2].reset();
    // Copies own their records.
    auto copy = std::make_unique<StAllObjectFeaturesData3d>(t);
    copy->vObjects[1]->dVolume = 7;
    EXPECT_EQ(t.vObjects[1]->dVolume, 40);
    StAllObjectFeaturesData3d assigned(1);
    assigned = *copy;
    // The source is destroyed before the assigned table is read, so a record that was shared
    // instead of copied would be gone by now.
    copy.reset();
    EXPECT_EQ(assigned.vObjects[1]->dVolume, 7);
    // No labeling data was extracted into this table, so the conversion ends at the missing
    // "Objects" key before it looks at a record.
    StAllObjectFeaturesData2d flat(2, 2);
    EXPECT_EQ(zarnmeasure::Message([&] { CValueMap m2 = flat; }), "no key 'Objects' found in labeling data.");
}

TEST(ObjectFeatureStatistics, MeansAndDeviationsOverObjects) {
    CObjectFeatureStatistics<StObjectFeaturesData3d> s;
    StObjectFeaturesData3d r[3];
    for (int i = 0; i < 3; ++i) {
        // Volumes 1, 2 and 3 have mean 2 and the sample deviation sqrt((1 + 0 + 1) / 2) = 1;
        // dividing by n instead of n - 1 would give about 0.816.
        r[i].dVolume = i + 1;
        r[i].vDiameters[12] = 2;
        r[i].vDirections[4][1] = 0.5;
        r[i].vCenter[0] = 9;
        s.Add(r[i]);
    }
    StObjectFeaturesData3d mean, deviation;
    s.Finish(mean, deviation, r[0]);
    EXPECT_EQ(mean.dVolume, 2);
    EXPECT_EQ(deviation.dVolume, 1);
    EXPECT_EQ(mean.vDiameters[12], 2);
    EXPECT_EQ(deviation.vDiameters[12], 0);
    EXPECT_EQ(mean.dSurfaceArea, 0);
    EXPECT_EQ(mean.vDirections[4][1], 0.5);
    // Directions are handed over, not averaged: the deviation record has 0.5 as well, where the
    // deviation of three equal values would be 0. The keys of the diameters are built from them.
    EXPECT_EQ(deviation.vDirections[4][1], 0.5);
    EXPECT_EQ(mean.vCenter[0], 0);  // not collected
    // The background joins the sums kept so far.
    StObjectFeaturesData3d background;
    background.dVolume = 10;
    // Finish does not clear the sums, so more records can follow: (1 + 2 + 3 + 10) / 4 = 4. This
    // lets one collector give the statistics without and then with the background.
    s.Add(background);
    s.Finish(mean, deviation, r[0]);
    EXPECT_EQ(mean.dVolume, 4);
    // One value gives itself and 0; a tiny deviation becomes 0.
    CObjectFeatureStatistics<StObjectFeaturesData2d> t;
    StObjectFeaturesData2d a;
    a.dArea = 5;
    a.vAngles[1] = 0.25;
    // With one value the divisor n - 1 is 0, so the deviation has to be set to 0 instead of being
    // computed.
    t.Add(a);
    StObjectFeaturesData2d m2, d2;
    t.Finish(m2, d2, a);
    EXPECT_EQ(m2.dArea, 5);
    EXPECT_EQ(d2.dArea, 0);
    EXPECT_EQ(m2.vAngles[1], 0.25);
    CObjectFeatureStatistics<StObjectFeaturesData2d> u;
    StObjectFeaturesData2d b, c;
    b.dBoundaryLength = 1;
    c.dBoundaryLength = 1 + 1e-300;
    u.Add(b);
    u.Add(c);
    u.Finish(m2, d2, a);
    EXPECT_EQ(d2.dBoundaryLength, 0);
    const CValueMap m = m2;
    // The records added last have only zero angles, so the 0.25 rad in this key does not come from
    // the collected values.
    EXPECT_TRUE(m.HasEntry(CValue_Key("diameters/0.250000 rad")));
}

// Features far from 0 with a small spread (volumes of 10^6 + [0, 1), surface
// areas of 2^32 - 1 - [0, 1000]) and ordinary ones, over the objects and
// through the field features' mean and deviation of a run, against numpy's
// mean and sample deviation.
TEST(ObjectFeatureStatistics, FeaturesFarFromZeroAgreeWithNumpy) {
    TELV_REQUIRE_PYTHON("numpy");
    // The fixed seed gives the same 40 records in each run.
    zarntest::CLcg rng(11);
    CObjectFeatureStatistics<StObjectFeaturesData3d> s;
    std::vector<double> columns[3];
    for (int i = 0; i < 40; ++i) {
        StObjectFeaturesData3d r;
        r.dVolume = 1e6 + rng.Next();
        // Squares near 1.8e19 add up to about 7e20, where neighbouring doubles lie 131072 apart,
        // while the squared deviations add up to only some 3e6. A formula that subtracts the
        // squared mean from the sum of squares would lose most digits here.
        r.dSurfaceArea = 4294967295.0 - std::floor(rng.Next() * 1001);
        r.dEulerNumber = std::floor(rng.Next() * 7) - 3;
        s.Add(r);
        columns[0].push_back(r.dVolume);
        columns[1].push_back(r.dSurfaceArea);
        columns[2].push_back(r.dEulerNumber);
    }
    StObjectFeaturesData3d mean, deviation;
    s.Finish(mean, deviation, StObjectFeaturesData3d());
    // Add only queues a script and returns its id. Run executes the queue, and Result may be asked
    // for after that.
    zarntest::CNumpyBatch batch;
    std::size_t ids[3];
    for (int c = 0; c < 3; ++c)
        ids[c] = batch.Add("out = [a0.mean(), a0.std(ddof=1)]", {columns[c]}, {int(columns[c].size())});
    batch.Run();
    const double got[3][2] = {{mean.dVolume, deviation.dVolume},
                              {mean.dSurfaceArea, deviation.dSurfaceArea},
                              {mean.dEulerNumber, deviation.dEulerNumber}};
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        const std::vector<double> want = batch.Result(ids[c]);
        ASSERT_EQ(want.size(), 2u);
        // Both bounds are relative. The deviation gets the wider one because it depends on small
        // differences between large values.
        EXPECT_NEAR(got[c][0], want[0], 1e-12 * std::fabs(want[0]));
        EXPECT_NEAR(got[c][1], want[1], 1e-9 * want[1]);
        CStatistics run;
        // The run is given as begin and end pointers. This second implementation must meet the
        // same numpy values within the same bounds.
        FieldFeatureKernels::MeanAndDeviation(columns[c].data(), columns[c].data() + columns[c].size(), &run);
        EXPECT_NEAR(run.mean, want[0], 1e-12 * std::fabs(want[0]));
        EXPECT_NEAR(run.stddev, want[1], 1e-9 * want[1]);
    }
}
