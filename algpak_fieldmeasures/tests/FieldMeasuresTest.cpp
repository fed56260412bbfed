// The field-measures tools: field features, subfield features with their
// averaged profile (against pandas groupby), the painting of a subfield
// feature into an image, and the library's table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "telvtest/XeloPluginRunner.h"
#include "algpak_fieldmeasures/FieldFeaturesPlugin.h"
#include "algpak_fieldmeasures/MapFeatureToImagePlugin.h"
#include "algpak_fieldmeasures/SubfieldFeaturesPlugin.h"
#include "algpak_fieldmeasures/SubfieldProfile.h"
#include "Xelo/Utils/ValueHelper.h"
#include "Xelo/Algorithm/Measurement/SubfieldFeatures.h"
#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/DirectToolRun.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"
#include "telvtest/StreamCapture.h"
#include "telvtest/TestUtil.h"

namespace {

using namespace TELV;

// A focused document over an image, driven directly (so that the view
// request stays in the data map).
struct StDirect : telvtest::StDirectRun {
    explicit StDirect(CImage* image, const char* label = "scan") : StDirectRun(image, label) {}
    bool ViewRequested() const {
        // The document entry is a pointer wrapped in a value, so it is unwrapped and compared by
        // address: a view request for some other document does not count. The null test comes
        // first, so the type entry is read only once a document entry has been found.
        const CValue* d = data.Entry("output/views/create/0/document");
        return d != nullptr && UnwrapPointer<CValueMap>(d) == &document &&
               data.Entry("output/views/create/0/type")->String() == CString("ImageAttributesView");
    }
};

// The image is a lattice of 8-voxel cells with one ball in each. The ball's centre lies at 3.5 in
// its cell and its squared radius is 9, so it covers at most the coordinates 1 to 6 (2.5 squared
// is 6.25, 3.5 squared is already 12.25). Two empty voxels therefore separate neighbouring balls,
// and no ball touches the border of its cell.
std::unique_ptr<CImage> Balls(const CSize& size) {
    std::vector<std::uint8_t> v(size.x * size.y * size.z);
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) {
                const double dx = (x % 8) - 3.5, dy = (y % 8) - 3.5, dz = (z % 8) - 3.5;
                // The buffer runs along x fastest, then y, then z. In a 16 x 16 x 16 image the
                // voxel (1, 2, 3) lands at (3 * 16 + 2) * 16 + 1 = 801.
                v[(z * size.y + y) * size.x + x] = dx * dx + dy * dy + dz * dz < 9 ? 1 : 0;
            }
    return telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, size, v);
}

// The tool must take foreground-binary images of two and three dimensions, and refuse a grey
// volume and a one-dimensional binary line. Success is read from two places: the image's
// attributes for the result and the run's data map for the view request.
TEST(FieldFeaturesTool, MeasuresBinaryImagesOnly) {
    for (const CSize& size : {CSize(16, 16), CSize(16, 16, 16)}) {
        auto image = Balls(size);
        StDirect run(image.get());
        zarn::CFieldFeaturesPlugin tool;
        ASSERT_TRUE(run.Run(tool));
        EXPECT_TRUE(image->Attributes().HasEntry(CValue_Path("Features/Field Features"))) << size.ToString();
        EXPECT_TRUE(run.ViewRequested());
        // A second run replaces the entry and asks for the view again.
        StDirect again(image.get());
        ASSERT_TRUE(again.Run(tool));
        // Both runs used the same image, so its attributes still hold the first result here. A
        // size of 1 shows that the second result took over the key instead of being stored beside
        // the first one.
        EXPECT_EQ(image->Attributes().Entry(CValue_Key("Features"))->Map()->Size(), 1u);
        EXPECT_TRUE(again.ViewRequested());
    }
    auto grey = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(8, 8, 8), {1});
    StDirect run(grey.get());
    zarn::CFieldFeaturesPlugin tool;
    EXPECT_FALSE(tool.TestParameters(run.data));
    // These two calls go on although TestParameters has just refused the image. They pin down that
    // a caller who skips the check gets an untouched data map without "output", and no exception.
    tool.UpdateParameters(run.data);
    tool.GetData(run.data);  // no result, no message
    EXPECT_FALSE(run.data.HasEntry(CValue_Key("output")));
    auto line = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(8), {1});
    // The temporary StDirect lives until the end of the full expression, so its data map is still
    // there while TestParameters reads it.
    EXPECT_FALSE(tool.TestParameters(StDirect(line.get()).data));
    // A new object without a document answers nothing.
    zarn::CFieldFeaturesPlugin fresh;
    CValueMap empty;
    fresh.UpdateParameters(empty);
    fresh.GetData(empty);
    EXPECT_EQ(empty.Size(), 0u);
}

// A subfield record as the measurement stores it (2 x 3 x 2 lattice).
CValueMap Subfields(bool withInvalid) {
    CValueMap record;
    // This number and the empty map "statistics" below sit beside the subfields in the record.
    // Neither is a map with "Evaluated area", so a reader of the record has to pass over both.
    record.SetEntry(CValue_Key("Subfield size", true, true), new CValueDouble(10.0));
    record.SetEntry(CValue_Key("statistics"), new CValueMap());
    // i numbers the twelve subfields in loop order, with z0 changing fastest: i = 3 is (0,10,10),
    // i = 4 is (0,20,0), i = 5 is (0,20,10) and i = 6 is (10,0,0).
    int i = 0;
    for (int x0 : {0, 10})
        for (int y0 : {0, 10, 20})
            for (int z0 : {0, 10}) {
                auto s = std::make_unique<CValueMap>();
                s->SetEntry(CValue_Key("volume density", true, true), new CValueDouble(0.1 * i + x0 * 0.01));
                // The value depends on y0, z0 and the running number together, so the slices of an
                // axis get different means. For i = 3 it is 10 + 0.5 * 10 + 3 = 18.
                s->SetEntry(CValue_Path("Chord Length/mean"), new CValueDouble(y0 + 0.5 * z0 + i));
                s->SetEntry(CValue_Key("Euler", true, true), new CValueLong(i - 3));
                s->SetEntry(CValue_Key("closed", true, true), new CValueBool(i % 2 == 0));
                s->SetEntry(CValue_Key("total volume", true, true), new CValueDouble(1000.0));
                // With withInvalid, subfield 3 gets no status and still counts as valid. Subfields
                // 4 and 5 get "ok" here and "empty" in the next line under the same key, and that
                // leaves them out. The slice x0 = 0 then keeps four of its six subfields and y0 =
                // 20 keeps two of four, so no slice becomes empty.
                if (!(withInvalid && i == 3)) s->SetEntry(CValue_Key("Status"), new CValueString("ok"));
                if (withInvalid && (i == 4 || i == 5)) s->SetEntry(CValue_Key("Status"), new CValueString("empty"));
                s->SetEntry(CValue_Path("Evaluated area/x0"), new CValueLong(x0));
                s->SetEntry(CValue_Path("Evaluated area/y0"), new CValueLong(y0));
                s->SetEntry(CValue_Path("Evaluated area/z0"), new CValueLong(z0));
                char key[32];
                std::snprintf(key, sizeof key, "(%02d,%02d,%02d)", x0, y0, z0);
                // release() hands the finished map over to the record, so the unique_ptr no longer
                // deletes it. The coordinates in the key have a fixed width of two digits, which
                // makes the text order of the keys the same as the order of the starts.
                record.SetEntry(CValue_Key(key, true, true), s.release());
                ++i;
            }
    return record;
}

// The profile of a large record asks for cancel before every 64 subfields:
// 300 subfields, 5 questions; cancelled at each, it ends there.
TEST(SubfieldProfile, AsksEvery64SubfieldsAndStopsAtEveryQuestion) {
    CValueMap record;
    for (int i = 0; i < 300; ++i) {
        auto s = std::make_unique<CValueMap>();
        s->SetEntry(CValue_Key("a"), new CValueDouble(i));
        // The 300 subfields form a grid of 10 starts along x and 30 along y, with the single start
        // 0 along z. Subfield 257, for example, starts at (7, 25, 0).
        s->SetEntry(CValue_Path("Evaluated area/x0"), new CValueLong(i % 10));
        s->SetEntry(CValue_Path("Evaluated area/y0"), new CValueLong(i / 10));
        s->SetEntry(CValue_Path("Evaluated area/z0"), new CValueLong(0));
        // Adding 1000 gives each key four digits, so sorting the keys as text keeps the order of
        // i.
        record.SetEntry(CValue_Key(std::to_string(1000 + i).c_str()), s.release());
    }
    telvtest::RecordingProgress whole;
    std::unique_ptr<CValueMap> profile(zarn::CalculateAveragedProfile(record, 1, 1, 1, 3, &whole));
    // The questions come before the subfields 0, 64, 128, 192 and 256. The last block holds only
    // 44 subfields but is asked about like a full one.
    EXPECT_EQ(whole.Checks(), 5);
    std::unique_ptr<CValueMap> quiet(zarn::CalculateAveragedProfile(record, 1, 1, 1, 3));
    EXPECT_EQ(profile->Entry(CValue_Key("y-Direction"))->Map()->Size(), 30u);
    EXPECT_EQ(quiet->Entry(CValue_Key("y-Direction"))->Map()->Size(), 30u);
    std::string what;
    const int cancelled = telvtest::CancelAtEveryCheck(
        [&](telvtest::RecordingProgress& sink) {
            // The text is set before the call, so a run that returns normally leaves it in place
            // and fails the search for the cancel message below. Without it, the message of the
            // previous cancelled run would still be there and hide the missing exception.
            what = "a cancelled profile was made";
            try {
                // If the call does return a profile, the caller owns it, and delete frees it at
                // once. If the call throws, there is no pointer to free.
                delete zarn::CalculateAveragedProfile(record, 1, 1, 1, 3, &sink);
            } catch (const CException& e) {
                what = e.what();
            }
        },
        [&](telvtest::RecordingProgress& sink, int n) {
            EXPECT_NE(what.find("The run was cancelled."), std::string::npos) << what;
            // The count must stop at the question that was answered with cancel. A larger count
            // would mean that the calculation went on asking after it.
            EXPECT_EQ(sink.Checks(), n);
        });
    EXPECT_EQ(cancelled, 5);
}

TEST(SubfieldProfile, AgainstPandasGroupby) {
    TELV_REQUIRE_PYTHON("pandas");
    const CValueMap record = Subfields(true);
    // Each axis gets a spacing of its own, so a slice position worked out with the wrong axis's
    // spacing shows up. The start 10 lies at 5, 10 and 20 on x, y and z.
    std::unique_ptr<CValueMap> profile(zarn::CalculateAveragedProfile(record, 0.5, 1.0, 2.0, 3));
    // One row per subfield, in the record's order.
    std::ostringstream csv;
    csv << "x0,y0,z0,valid,vd,chord,euler,closed\n";
    for (auto it = record.begin(); it != record.end(); ++it) {
        // This is the same choice the profile has to make: "Subfield size" is no map and
        // "statistics" has no "Evaluated area". The type is tested before Map() is called on the
        // value.
        if (it.Value()->Type() != typeid(CValueMap) || !it.Value()->Map()->HasEntry(CValue_Key("Evaluated area"))) continue;
        const CValueMap& s = *it.Value()->Map();
        const CValue* status = s.Entry(CValue_Key("Status"));
        const bool valid = status == nullptr || status->String() == CString("ok");
        // The stream writes doubles with its default of six significant digits. That is enough
        // here, since the values are short decimals such as 0.8 or 18. Longer fractions in
        // Subfields would be rounded in the file and miss the tolerance of 1e-12 below.
        csv << s.Entry(CValue_Path("Evaluated area/x0"))->Long() << "," << s.Entry(CValue_Path("Evaluated area/y0"))->Long()
            << "," << s.Entry(CValue_Path("Evaluated area/z0"))->Long() << "," << valid << ","
            << s.Entry(CValue_Key("volume density"))->Double() << "," << s.Entry(CValue_Path("Chord Length/mean"))->Double()
            << "," << s.Entry(CValue_Key("Euler"))->Long() << "," << s.Entry(CValue_Key("closed"))->Bool() << "\n";
    }
    telvtest::TempDir dir;
    telvtest::WriteFile(dir.File("rows.csv"), csv.str());
    // The script prints one line per slice: axis letter, start, number of valid subfields and the
    // four means. It takes the starts from all rows and the means from the valid rows only, so a
    // slice without a valid subfield would still be printed, with zeros.
    const telvtest::CommandResult r = telvtest::RunPython(R"(
import sys, pandas as pd
d = pd.read_csv(sys.argv[1] + '/rows.csv')
for axis in ('x0', 'y0', 'z0'):
    valid = d[d.valid == 1]
    g = valid.groupby(axis)[['vd', 'chord', 'euler', 'closed']].mean()
    n = valid.groupby(axis).size()
    for start in sorted(d[axis].unique()):
        if start in g.index:
            row = g.loc[start]
            print(axis[0], start, int(n[start]), repr(row.vd), repr(row.chord), repr(row.euler), repr(row.closed))
        else:
            print(axis[0], start, 0, 0.0, 0.0, 0.0, 0.0)
)", {dir.Path()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream lines(r.output);
    std::string axis;
    int start, n, rows = 0;
    double vd, chord, euler, closed;
    const double spacing[3] = {0.5, 1.0, 2.0};
    while (lines >> axis >> start >> n >> vd >> chord >> euler >> closed) {
        // The axis letter becomes an index into spacing: 'x' gives 0, 'y' gives 1 and 'z' gives 2.
        const int a = axis[0] - 'x';
        char key[32];
        // Two digits fit all three axes, because the largest starts are 10, 20 and 10. The start 0
        // is therefore looked up as "slice 00".
        std::snprintf(key, sizeof key, "slice %02d", start);
        const CValueMap* slice =
            profile->Entry(CValue_Key((axis + "-Direction").c_str()), true)->Map()->Entry(CValue_Key(key, true, true), true)->Map();
        EXPECT_EQ(slice->Entry(CValue_Key("Number of subfields", true, true))->Long(), n) << key;
        EXPECT_NEAR(slice->Entry(CValue_Key("volume density", true, true))->Double(), vd, 1e-12) << axis << key;
        EXPECT_NEAR(slice->Entry(CValue_Path("Chord Length/mean"))->Double(), chord, 1e-12) << axis << key;
        EXPECT_NEAR(slice->Entry(CValue_Key("Euler"))->Double(), euler, 1e-12) << axis << key;
        EXPECT_NEAR(slice->Entry(CValue_Key("closed"))->Double(), closed, 1e-12) << axis << key;
        EXPECT_EQ(slice->Entry(CValue_Key("slice position", true, true))->Double(), start * spacing[a]);
        EXPECT_FALSE(slice->HasEntry(CValue_Key("total volume", true, true)));
        EXPECT_FALSE(slice->HasEntry(CValue_Key("Evaluated area", true, true)));
        ++rows;
    }
    // The reading loop ends quietly at the first line it cannot parse, and it would not run at all
    // on empty output. The count makes sure that the two x, three y and two z slices were really
    // compared.
    EXPECT_EQ(rows, 2 + 3 + 2);
}

TEST(SubfieldProfile, KeysEmptySlicesAndRefusals) {
    // Keys: the width of the largest start; a lone start 0 gives one digit.
    CValueMap record;
    for (int x0 : {0, 32, 64, 96}) {
        auto s = std::make_unique<CValueMap>();
        // The subfield at 64 is the only one in its x slice, so marking it as bad leaves that
        // slice without a valid subfield. All four share y0 = 0, so the y axis has one slice,
        // which still has three valid subfields.
        s->SetEntry(CValue_Key("Status"), new CValueString(x0 == 64 ? "bad" : "ok"));
        s->SetEntry(CValue_Key("a"), new CValueDouble(x0));
        s->SetEntry(CValue_Path("Evaluated area/x0"), new CValueLong(x0));
        s->SetEntry(CValue_Path("Evaluated area/y0"), new CValueLong(0));
        s->SetEntry(CValue_Path("Evaluated area/z0"), new CValueLong(-5));  // not read in 2-D
        record.SetEntry(CValue_Key(std::to_string(1000 + x0).c_str()), s.release());
    }
    std::unique_ptr<CValueMap> profile(zarn::CalculateAveragedProfile(record, 0.5, 1.0, 1.0, 2));
    EXPECT_FALSE(profile->HasEntry(CValue_Key("z-Direction")));
    const CValueMap* x = profile->Entry(CValue_Key("x-Direction"))->Map();
    std::vector<std::string> keys;
    for (auto it = x->begin(); it != x->end(); ++it) keys.push_back(it.Key().ToString());
    EXPECT_EQ(keys, (std::vector<std::string>{"slice 00", "slice 32", "slice 64", "slice 96"}));
    // The position is the start times the x spacing: 32 * 0.5 = 16.
    EXPECT_EQ(x->Entry(CValue_Key("slice 32", true, true))->Map()->Entry(CValue_Key("slice position", true, true))->Double(), 16.0);
    const CValueMap* empty = x->Entry(CValue_Key("slice 64", true, true))->Map();
    // The bad subfield holds 64 under "a". Reading 0.0 here shows that its value did not get into
    // the slice, while the feature name is still present.
    EXPECT_EQ(empty->Entry(CValue_Key("a"))->Double(), 0.0);
    EXPECT_EQ(empty->Entry(CValue_Key("Number of subfields", true, true))->Long(), 0);
    EXPECT_EQ(empty->EntryString(CValue_Key("Status")), CString("no valid subfields"));
    EXPECT_STREQ(profile->Entry(CValue_Key("y-Direction"))->Map()->begin().Key().ToString(), "slice 0");

    // In 3-D the negative start is refused.
    EXPECT_THROW(zarn::CalculateAveragedProfile(record, 1, 1, 1, 3), CException);
    // A start that is not a long: the value model's error.
    CValueMap wrong;
    auto s = std::make_unique<CValueMap>();
    s->SetEntry(CValue_Path("Evaluated area/x0"), new CValueDouble(1.0));
    // y0 is a proper long, so the double in x0 is the only thing in this two-dimensional record
    // that can cause the error.
    s->SetEntry(CValue_Path("Evaluated area/y0"), new CValueLong(0));
    wrong.SetEntry(CValue_Key("s"), s.release());
    EXPECT_THROW(zarn::CalculateAveragedProfile(wrong, 1, 1, 1, 2), CException);
    // No subfield at all: empty axes.
    std::unique_ptr<CValueMap> none(zarn::CalculateAveragedProfile(CValueMap(), 1, 1, 1, 3));
    // The three direction maps exist even for an empty record; only their content is missing. A
    // reader can thus fetch a direction without asking first whether there were subfields.
    EXPECT_EQ(none->Size(), 3u);
    EXPECT_EQ(none->Entry(CValue_Key("z-Direction"))->Map()->Size(), 0u);
}

namespace {

// This turns a leaf into the number that goes into a sum. Booleans count as 1 or 0, so their mean
// is the share of subfields that hold true. A missing value or one of another type adds 0.
double LeafNumber(const CValue* v) {
    if (v == nullptr) return 0.0;
    if (v->Type() == typeid(CValueDouble)) return v->Double();
    if (v->Type() == typeid(CValueLong)) return static_cast<double>(v->Long());
    if (v->Type() == typeid(CValueBool)) return v->Bool() ? 1.0 : 0.0;
    return 0.0;
}

// The profile worked out the long way: per axis the valid subfields grouped
// by their start, the first of each group naming the features (its numeric
// leaves without the excluded ones), each feature looked up by its path in
// every subfield of the group, summed in the record's order and divided
// once; compared with the profile entry for entry.
void ExpectProfileOfGroups(const CValueMap& record, const CValueMap& profile, int dimensions) {
    const std::vector<std::string> excluded = {"total volume", "neighorhood", "Evaluated area"};
    const char* axes[3] = {"x", "y", "z"};
    for (int a = 0; a < dimensions; ++a) {
        SCOPED_TRACE(axes[a]);
        struct StGroup {
            std::vector<std::string> keys;
            std::vector<double> sums;
            int n = 0;
        };
        std::map<std::int32_t, StGroup> groups;
        for (auto it = record.begin(); it != record.end(); ++it) {
            if (it.Value()->Type() != typeid(CValueMap)) continue;
            const CValueMap& s = *it.Value()->Map();
            if (!s.HasEntry(CValue_Key("Evaluated area"))) continue;
            // The group is created by this lookup, before the status is examined. A start with
            // only invalid subfields thus still has a group with n = 0, and the comparison of the
            // sizes below expects a slice for it.
            StGroup& g = groups[s.Entry(CValue_Path((std::string("Evaluated area/") + axes[a] + "0").c_str()), true)->Long()];
            const CValue* status = s.Entry(CValue_Key("Status"));
            // Only a text other than "ok" shuts a subfield out. A missing status or one that is
            // not a text lets it through, as in the profile's own rule.
            if (status != nullptr && status->Type() == typeid(CValueString) && status->String() != CString("ok")) continue;
            // The old value of n is tested, so this block runs for the first valid subfield of the
            // group only. Its keys stay fixed from then on, and the sums get one zero for each key
            // before anything is added.
            if (g.n++ == 0) {
                Xelo::ExtractKeys(s, g.keys, 1, excluded);
                g.sums.assign(g.keys.size(), 0.0);
            }
            for (std::size_t k = 0; k < g.keys.size(); ++k) g.sums[k] += LeafNumber(s.Entry(CValue_Key(g.keys[k]), true));
        }
        const CValueMap& slices = *profile.Entry(CValue_Key((std::string(axes[a]) + "-Direction").c_str()), true)->Map();
        // The loop below advances both containers in step, so it may start only when they have the
        // same number of elements; otherwise the slice iterator could run past the end.
        ASSERT_EQ(slices.Size(), groups.size());
        // The groups are sorted by start as numbers, the slices by key as text. The two orders
        // agree because the starts in the keys are padded with zeros; with "slice 8" and "slice
        // 16" the pairs would be mixed up.
        auto slice = slices.begin();
        for (const auto& [start, g] : groups) {
            const CValueMap& m = *slice.Value()->Map();
            SCOPED_TRACE(slice.Key().ToString());
            EXPECT_EQ(m.Entry(CValue_Key("Number of subfields", true, true), true)->Long(), g.n);
            // A group without a valid subfield has an empty key list, so this loop does not run
            // for it and nothing is divided by n = 0.
            for (std::size_t k = 0; k < g.keys.size(); ++k) {
                const CValue* v = m.Entry(CValue_Key(g.keys[k]));
                ASSERT_NE(v, nullptr) << g.keys[k];
                EXPECT_EQ(v->Type(), typeid(CValueDouble)) << g.keys[k];
                // The comparison is exact on purpose. The profile has to add in the record's order
                // and divide once at the end; adding in another order or keeping a running mean
                // can change the last bits and fail here.
                EXPECT_EQ(v->Double(), g.sums[k] / g.n) << g.keys[k];
            }
            ++slice;
        }
    }
}

}  // namespace

// The averaged profile holds, feature by feature, the mean that the long
// way gives: on the record of a measurement (about a hundred features in
// nested maps, 3-D and 2-D), on subfields with longs, booleans, texts and
// invalid ones, and on subfields whose maps the one-walk addition cannot
// take (a key with '/' in a subfield, a vector of numbers, a feature that
// only later subfields have, a subfield lacking one: the value model's
// error).
TEST(SubfieldProfile, MeansEqualTheGroupedSums) {
    {
        std::unique_ptr<CImage> image = Balls(CSize(40, 24, 16));
        const double spacing[3] = {1, 1, 1};
        Xelo::CSubfieldFeatures(8.0, 8.0, spacing).Calculate(*image, 3);
        // The record is a reference into the image's attributes, where Calculate has just stored
        // it. Calculate must come first, and the image has to outlive the comparison.
        const CValueMap& record = *image->Attributes().Entry(CValue_Path("Features/Subfield Features"), true)->Map();
        std::unique_ptr<CValueMap> profile(zarn::CalculateAveragedProfile(record, 1, 1, 1, 3));
        ExpectProfileOfGroups(record, *profile, 3);
        const CValueMap* slice = profile->Entry(CValue_Key("x-Direction"))->Map()->begin().Value()->Map();
        EXPECT_TRUE(slice->HasEntry(CValue_Path("Surface/surface density")));
    }
    {
        std::vector<std::uint8_t> v(30 * 20);
        // This gives a fixed pattern without random numbers. i / 30 is the row and shifts the
        // pattern from row to row. Of five neighbouring pixels in a row exactly two are set, which
        // makes 12 of 30: in the first row i = 0 and 3 are set, while 1, 2 and 4 are not.
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = (i * 7 + i / 30) % 5 < 2;
        auto flat = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(30, 20), v);
        Xelo::CSubfieldFeatures(std::int64_t(5), std::int64_t(5)).Calculate(*flat, 3);
        const CValueMap& record = *flat->Attributes().Entry(CValue_Path("Features/Subfield Features"), true)->Map();
        std::unique_ptr<CValueMap> profile(zarn::CalculateAveragedProfile(record, 1, 1, 1, 2));
        ExpectProfileOfGroups(record, *profile, 2);
    }
    {
        const CValueMap record = Subfields(true);
        std::unique_ptr<CValueMap> profile(zarn::CalculateAveragedProfile(record, 1, 1, 1, 3));
        ExpectProfileOfGroups(record, *profile, 3);
    }
    {
        CValueMap record = Subfields(false);
        int i = 0;
        for (auto it = record.begin(); it != record.end(); ++it, ++i) {
            if (it.Value()->Type() != typeid(CValueMap)) continue;
            // The iterator gives out const values, so the cast is needed to change a subfield in
            // place. The record itself is not const, which makes writing through the cast legal.
            CValueMap& s = *const_cast<CValue*>(it.Value())->Map();
            auto* numbers = new CValueVector();
            numbers->PushBack(new CValueDouble(0.25 * i));
            numbers->PushBack(new CValueLong(i));
            s.SetEntry(CValue_Key("numbers"), numbers);
            // i counts the record's entries, including those that are no subfields. The subfields
            // at the front of the record stay without "late", so the slices they open do not list
            // it, although later subfields of the same slices hold it.
            if (i > 4) s.SetEntry(CValue_Key("late", true, true), new CValueDouble(i));
            if (i == 7) s.SetEntry(CValue_Key("a/b", true, true), new CValueDouble(3.0));
        }
        std::unique_ptr<CValueMap> profile(zarn::CalculateAveragedProfile(record, 1, 1, 1, 3));
        ExpectProfileOfGroups(record, *profile, 3);
        // The first subfield of a slice names the features: "late" is in none.
        EXPECT_FALSE(profile->Entry(CValue_Key("x-Direction"))->Map()->begin().Value()->Map()->HasEntry(CValue_Key("late")));

        CValueMap lacking = Subfields(false);
        // This subfield comes last in the record and opens none of its three slices. Their feature
        // lists therefore come from subfields that still have the chord length, and the lookup in
        // this one has to fail. Only the inner map is changed, so the loop over the outer one can
        // go on.
        for (auto it = lacking.begin(); it != lacking.end(); ++it)
            if (it.Value()->Type() == typeid(CValueMap) && it.Key() == CValue_Key("(10,20,10)", true, true))
                const_cast<CValue*>(it.Value())->Map()->RemoveEntry(CValue_Path("Chord Length/mean"));
        try {
            delete zarn::CalculateAveragedProfile(lacking, 1, 1, 1, 3);
            ADD_FAILURE() << "a subfield without a feature of its slice was averaged";
        } catch (const CException& e) {
            EXPECT_NE(std::string(e.what()).find("No entry found for key '"), std::string::npos) << e.what();
        }
    }
}

// The sizes an image takes: two voxels along its coarsest axis to its extent
// along its shortest, as the subfields count voxels (a spacing that is not
// positive counts as 1; one that is no number takes no size).
TEST(SubfieldFeaturesTool, SizeRangeFollowsTheSpacingAndTheExtents) {
    const double inf = std::numeric_limits<double>::infinity();
    // The expected values follow from the numbers in each row. For "anisotropic" the coarsest
    // spacing is 2.0, so the minimum is 4; the extents are 10, 10 and 20, so the maximum is 10.
    // For the third row the extents are 30, 20 and 20, which gives 6 to 20, although x has the
    // fewest voxels. In the last two rows the minimum exceeds the maximum, so no size fits.
    const struct {
        const char* what;
        CSize size;
        double sx, sy, sz;  // sx < 0: no spacing in the header
        double min, max;
    } cases[] = {
        {"no spacing", CSize(20, 30, 10), -1, 0, 0, 2, 10},
        {"anisotropic", CSize(20, 20, 10), 0.5, 0.5, 2.0, 4, 10},
        {"shortest physical extent, not voxels", CSize(10, 40, 40), 3.0, 0.5, 0.5, 6, 20},
        {"zero spacing counts as 1", CSize(8, 8, 8), 0.0, 0.0, 0.0, 2, 8},
        {"2-D: z is not asked", CSize(12, 6), 1.0, 2.0, 0.0, 4, 12},
        {"one slice: no size", CSize(8, 8, 1), -1, 0, 0, 2, 1},
        {"infinite spacing: none", CSize(8, 8, 8), inf, 1.0, 1.0, inf, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CImage image(IMAGE_BINARY_FG, c.size);
        // A negative sx leaves the header without a spacing. Zero is still written, because a
        // stored spacing of zero is a case of its own.
        if (c.sx >= 0) CZarnHeaderTools::SetSpacing(image, c.sx, c.sy, c.sz);
        const zarn::StSubfieldSizeRange range = zarn::SubfieldSizeRange(image);
        EXPECT_EQ(range.min, c.min);
        EXPECT_EQ(range.max, c.max);
        if (range.min <= range.max) {
            EXPECT_EQ(zarn::SubfieldSizeRefusal(image, "x", &c.min), "");
            EXPECT_EQ(zarn::SubfieldSizeRefusal(image, "x", &c.max), "");
        }
        // The added 0.001 keeps the value above the maximum even when that is 0, where the factor
        // alone would change nothing. For a maximum of 10 the tested size is 10.011.
        const double above = c.max * 1.001 + 0.001;
        EXPECT_NE(zarn::SubfieldSizeRefusal(image, "x", &above), "");
        EXPECT_NE(zarn::SubfieldSizeRefusal(image, "abc", nullptr), "");
    }
}

TEST(SubfieldFeaturesTool, SizesAndRuns) {
    // The range of a 16-voxel cube without spacing: 2 to 16. Each size
    // outside it is refused by the run with the message that names the
    // range (no source file in it), and by the host's check before the run.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // The list covers both signs of zero, the values that are not finite and sizes just outside
    // both ends. The second column is the number as the message must print it, so -0.0 has to keep
    // its sign.
    const struct {
        double size;
        const char* shown;
    } refusals[] = {{0.0, "0"},  {-0.0, "-0"}, {-2.0, "-2"}, {-inf, "-inf"}, {nan, "nan"},
                    {inf, "inf"}, {0.4, "0.4"}, {1.0, "1"}, {1.999, "1.999"}, {16.001, "16.001"}, {1000.0, "1000"}};
    auto image = Balls(CSize(16, 16, 16));
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.shown);
        const std::string message = std::string("Subfield size has invalid value ") + c.shown +
                                    ".\nLower boundary is 2 (two voxels).\nUpper boundary is 16 (the image's extent).";
        StDirect run(image.get());
        run.Parameters().SetEntry(CValue_Key("subfield_size"), new CValueDouble(c.size));
        zarn::CSubfieldFeaturesPlugin tool;
        EXPECT_EQ(static_cast<TELV::CImageToolPlugin&>(tool).ParametersRefusal(*run.Parameters().Map(), *image), message);
        try {
            // The capture belongs to the try block, so it is destroyed before the handler runs,
            // and the checks there write to the normal error stream again.
            telvtest::StreamCapture err(std::cerr);
            run.Run(tool);
            ADD_FAILURE() << c.shown;
        } catch (const CException& e) {
            // The message is searched for within what(), so additional text around it is allowed.
            // The next check rules out one such addition, the name of a source file.
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find(".cpp"), std::string::npos) << e.what();
            EXPECT_STREQ(e.Entry(CValue_Key("Function"))->String().c_str(), "CSubfieldFeaturesPlugin");
        }
        EXPECT_FALSE(run.ViewRequested());
    }
    // Both ends run (two voxels, one subfield of the whole cube); the host's
    // check takes them, and an answer without the size.
    for (double size : {2.0, 16.0}) {
        StDirect run(image.get());
        run.Parameters().SetEntry(CValue_Key("subfield_size"), new CValueDouble(size));
        zarn::CSubfieldFeaturesPlugin tool;
        EXPECT_EQ(static_cast<TELV::CImageToolPlugin&>(tool).ParametersRefusal(*run.Parameters().Map(), *image), "");
        EXPECT_TRUE(run.Run(tool)) << size;
    }
    {
        zarn::CSubfieldFeaturesPlugin tool;
        EXPECT_EQ(static_cast<TELV::CImageToolPlugin&>(tool).ParametersRefusal(CValueMap(), *image), "");
    }
    // A long size is refused by UpdateParameters.
    {
        StDirect run(image.get());
        run.Parameters().SetEntry(CValue_Key("subfield_size"), new CValueLong(8));
        zarn::CSubfieldFeaturesPlugin tool;
        // The size has to be a double. A long 8 is not converted, although 8 lies within the range
        // for this image.
        EXPECT_THROW(tool.UpdateParameters(run.data), CExBadType);
    }
    // A run: subfields of 8 voxels give 2 x 2 x 2 subfields; the profile has
    // two slices of four subfields per axis.
    StDirect run(image.get());
    run.Parameters().SetEntry(CValue_Key("subfield_size"), new CValueDouble(8.0));
    zarn::CSubfieldFeaturesPlugin tool;
    ASSERT_TRUE(run.Run(tool));
    EXPECT_TRUE(run.ViewRequested());
    const CValueMap* profile =
        image->Attributes().Entry(CValue_Path("Features/Subfield Features Averaged Profile"), true)->Map();
    const CValueMap* z = profile->Entry(CValue_Key("z-Direction"))->Map();
    ASSERT_EQ(z->Size(), 2u);
    // The starts along z are 0 and 8, so one digit is enough for the keys. Each of the two slices
    // holds 2 x 2 = 4 of the eight subfields.
    EXPECT_EQ(z->Entry(CValue_Key("slice 8", true, true))->Map()->Entry(CValue_Key("Number of subfields", true, true))->Long(), 4);
    // A 2-D image run directly: x and y only; a grey image: nothing.
    auto flat = Balls(CSize(16, 16));
    StDirect run2(flat.get());
    run2.Parameters().SetEntry(CValue_Key("subfield_size"), new CValueDouble(8.0));
    // The check turns the flat image down, yet the direct calls that follow still measure it. The
    // two answers are separate, and a change to one should not be expected to alter the other.
    EXPECT_FALSE(tool.TestParameters(run2.data));
    tool.UpdateParameters(run2.data);
    tool.GetData(run2.data);
    EXPECT_EQ(flat->Attributes().Entry(CValue_Path("Features/Subfield Features Averaged Profile"))->Map()->Size(), 2u);
    auto grey = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(16, 16, 16), {1});
    StDirect run3(grey.get());
    // The same tool object has just measured the flat image. UpdateParameters must not leave that
    // image in use, or GetData would put an output into run3's data map.
    tool.UpdateParameters(run3.data);
    tool.GetData(run3.data);
    EXPECT_FALSE(run3.data.HasEntry(CValue_Key("output")));
}

// A subfield map painted by hand: boxes of 10 x 10 pixels.
void AddPaintableSubfields(CImage& image, const char* path) {
    auto record = std::make_unique<CValueMap>();
    record->SetEntry(CValue_Key("Subfield size", true, true), new CValueDouble(10.0));
    record->SetEntry(CValue_Key("Subfield step", true, true), new CValueDouble(10.0));
    // Only whole boxes are recorded. An image of 105 x 32 pixels gets the starts 0 to 90 along x
    // and 0 to 20 along y, so 5 columns and 2 rows belong to no box.
    for (int x0 = 0; x0 + 10 <= image.Size().x; x0 += 10)
        for (int y0 = 0; y0 + 10 <= image.Size().y; y0 += 10) {
            auto s = std::make_unique<CValueMap>();
            // Each box gets a value of its own within a row: the box at (0, 0) holds -3 and the
            // one at (90, 20) holds 90 + 10 - 3 = 97. Negative values are included so that the
            // minimum differs from the 0 of uncovered pixels.
            s->SetEntry(CValue_Key("value"), new CValueDouble(x0 + 0.5 * y0 - 3));
            char key[32];
            std::snprintf(key, sizeof key, "(%03d,%03d)", x0, y0);
            record->SetEntry(CValue_Key(key, true, true), s.release());
        }
    image.Attributes().SetEntry(CValue_Path(path), record.release());
}

TEST(MapFeatureToImageTool, InitTypes) {
    // Three outcomes are told apart: types that are accepted, types that are known but not
    // supported by this tool, and names that are not recognised. The comparison is exact, so
    // "SubfieldFeatures" with capitals falls into the last group.
    const struct {
        const char* type;  // null: no entry
        const char* message;
    } cases[] = {
        {"subfieldfeatures", nullptr},
        {"fiberdirections", nullptr},
        {"objectfeatures", "Invalid plugin parametrization: subfield features and fiber directions only."},
        {"subfieldopenfoamfeatures", "Invalid plugin parametrization: subfield features and fiber directions only."},
        {"grayvaluefeatures", "Invalid plugin parametrization: subfield features and fiber directions only."},
        {"convexhullfeatures", "Invalid plugin parametrization: invalid feature type"},
        {"SubfieldFeatures", "Invalid plugin parametrization: invalid feature type"},
        {"", "Invalid plugin parametrization: invalid feature type"},
        {nullptr, "Invalid plugin parametrization: invalid feature type"},
    };
    for (const auto& c : cases) {
        zarn::CMapFeatureToImagePlugin tool;
        CValueMap params;
        if (c.type) params.SetEntry(CValue_Key("featuretype"), new CValueString(c.type));
        if (c.message == nullptr) {
            EXPECT_NO_THROW(tool.Init(nullptr, params)) << c.type;
            continue;
        }
        try {
            tool.Init(nullptr, params);
            ADD_FAILURE() << (c.type ? c.type : "(none)");
        } catch (const CException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // A refused Init leaves the type at -1, and DeleteData must still be callable on such an
        // object.
        EXPECT_EQ(tool.FeatureType(), -1);
        EXPECT_NO_THROW(tool.DeleteData());
    }
    CValueMap numeric;
    numeric.SetEntry(CValue_Key("featuretype"), new CValueLong(1));
    zarn::CMapFeatureToImagePlugin tool;
    EXPECT_THROW(tool.Init(nullptr, numeric), CException);
    // The value -1 has a name of its own in the table. That agrees with the list above, where this
    // very name is refused as an invalid feature type.
    EXPECT_STREQ(zarn::EFeatureType::ToName(-1), "convexhullfeatures");
}

TEST(MapFeatureToImageTool, PaintsCropsAndAnswers) {
    // Neither side is a multiple of the box size 10, so cropping has something to cut off: 105 x
    // 32 becomes 100 x 30.
    auto image = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(105, 32), {0});
    AddPaintableSubfields(*image, "Features/Subfield Features");
    CZarnHeaderTools::AddToHistory(*image, "made");
    zarn::CMapFeatureToImagePlugin tool;
    // No type yet: refused.
    EXPECT_FALSE(tool.TestParameters(StDirect(image.get()).data));
    CValueMap entry;
    entry.SetEntry(CValue_Key("featuretype"), new CValueString("subfieldfeatures"));
    tool.Init(nullptr, entry);
    for (bool crop : {false, true}) {
        StDirect run(image.get(), "scan");
        run.Parameters().SetEntry(CValue_Key("feature"), new CValueString("value"));
        run.Parameters().SetEntry(CValue_Key("crop"), new CValueBool(crop));
        // The entry is planted to show that a run replaces the whole "output" map instead of
        // adding to what an earlier step left there.
        run.data.SetEntry(CValue_Path("output/old"), new CValueLong(1));
        ASSERT_TRUE(run.Run(tool));
        EXPECT_FALSE(run.data.HasEntry(CValue_Path("output/old")));
        // The data map holds only a wrapped pointer to the new document, so the test takes over
        // ownership here and frees the document at the end of each pass.
        std::unique_ptr<CValueMap> doc(UnwrapPointer<CValueMap>(run.data.Entry("output/documents/add/0")));
        EXPECT_EQ(doc->EntryString(CValue_Key("label")), CString("scan"));
        CImage* out = UnwrapPointer<CImage>(doc->Entry(CValue_Key("content")));
        ASSERT_EQ(out->Type(), IMAGE_GREY_F);
        EXPECT_EQ(out->Size().x, crop ? 100 : 105);
        EXPECT_EQ(out->Size().y, crop ? 30 : 32);
        // Each block holds its subfield's value; pixels of no block 0.
        for (std::int64_t y = 0; y < out->Size().y; ++y)
            for (std::int64_t x = 0; x < out->Size().x; ++x) {
                const bool covered = x < 100 && y < 30;
                // The integer division finds the start of the box a pixel lies in. The pixel (57,
                // 23) belongs to the box at (50, 20) and expects 50 + 10 - 3 = 57. The values are
                // multiples of 0.5, which float holds exactly, so the comparison needs no
                // tolerance.
                const float expect = covered ? float((x / 10) * 10 + 0.5 * ((y / 10) * 10) - 3) : 0.0f;
                ASSERT_EQ(telvtest::At<float>(*out, x, y), expect) << x << "," << y;
            }
        CValueVector minmax;
        ASSERT_TRUE(CZarnHeaderTools::GetMetaInfo(*out, "MINMAX", minmax));
        EXPECT_EQ(minmax.Entry(0)->Double(), -3.0);
        // The extremes are the same with and without cropping, because the 0 of the uncovered
        // pixels lies between -3 and 97.
        EXPECT_EQ(minmax.Entry(1)->Double(), 90 + 10 - 3.0);
        std::string history;
        CZarnHeaderTools::GetHistory(*out, history);
        const std::string line = std::string("MapFeatureToImage(\"subfieldfeatures/value\",crop=") + (crop ? "yes" : "no") + ")";
        // Only the end of the history is compared, so the new line has to be the last one,
        // whatever stands before it. The check after it shows that the source image's own history
        // was carried over.
        EXPECT_EQ(history.substr(history.size() - line.size()), line) << history;
        EXPECT_NE(history.find("made"), std::string::npos);
        EXPECT_FALSE(out->Attributes().HasEntry(CValue_Key("Features")));
    }
    // "crop" without "feature" is ignored.
    StDirect run(image.get());
    run.Parameters().SetEntry(CValue_Key("crop"), new CValueBool(false));
    tool.UpdateParameters(run.data);
    // The tool still has crop set to true from the second pass of the loop. Had the false given
    // without a feature been taken over, this would now be false.
    EXPECT_TRUE(tool.Crop());
}

TEST(MapFeatureToImageTool, FibreDirectionsAndBorder) {
    auto image = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(40, 40), {0});
    AddPaintableSubfields(*image, "Features/FiberDirections/Subfields");
    zarn::CMapFeatureToImagePlugin subfields, fibres;
    CValueMap e1, e2;
    e1.SetEntry(CValue_Key("featuretype"), new CValueString("subfieldfeatures"));
    e2.SetEntry(CValue_Key("featuretype"), new CValueString("fiberdirections"));
    subfields.Init(nullptr, e1);
    fibres.Init(nullptr, e2);
    // The same image is refused by one tool and accepted by the other. The type given to Init
    // decides which path is searched, and here only the fibre path holds subfields.
    EXPECT_FALSE(subfields.TestParameters(StDirect(image.get()).data));
    EXPECT_TRUE(fibres.TestParameters(StDirect(image.get()).data));
    const struct {
        CValue* border;
        bool fails;
    } borders[] = {{new CValueLong(-1), true}, {new CValueLong(40), true}, {new CValueDouble(5.0), false},
                   {new CValueLong(5), false}};
    for (const auto& b : borders) {
        // The attributes take over the value and replace the border of the previous pass. The
        // pointer b.border stays usable until the next pass stores its own border, which is why it
        // can still be read further down.
        image->Attributes().SetEntry(CValue_Path("Features/FiberDirections/Border"), b.border);
        StDirect run(image.get());
        run.Parameters().SetEntry(CValue_Key("feature"), new CValueString("value"));
        if (b.fails) {
            telvtest::StreamCapture err(std::cerr);
            EXPECT_THROW(run.Run(fibres), CException);
            continue;
        }
        ASSERT_TRUE(run.Run(fibres));
        std::unique_ptr<CValueMap> doc(UnwrapPointer<CValueMap>(run.data.Entry("output/documents/add/0")));
        CImage* out = UnwrapPointer<CImage>(doc->Entry(CValue_Key("content")));
        // A border that is a long counts: 5 on each side leaves 40 - 2 * 5 = 30. The double 5.0 is
        // neither used nor refused, so the width stays 40.
        const std::int64_t expected = b.border->GenericType() == CValue::VALTYPE_LONG ? 30 : 40;
        EXPECT_EQ(out->Size().x, expected);
    }
    // A feature no subfield holds.
    StDirect run(image.get());
    // The last border stored is the valid long 5, so the missing feature is the only reason for
    // this run to fail.
    run.Parameters().SetEntry(CValue_Key("feature"), new CValueString("nothing"));
    telvtest::StreamCapture err(std::cerr);
    try {
        run.Run(fibres);
        ADD_FAILURE();
    } catch (const CException& e) {
        EXPECT_NE(std::string(e.what()).find("did not contain the requested feature"), std::string::npos) << e.what();
        EXPECT_STREQ(e.Entry(CValue_Key("Function"))->String().c_str(), "MapFeatureToImage");
    }
}

// Names are matched character by character: another case, a trailing blank or an empty name after
// the library's prefix must not find a tool.
TEST(FieldMeasuresTable, NamesByExactText) {
    for (const char* name : {"FieldFeatures", "SubfieldFeatures", "MapFeatureToImage"})
        EXPECT_NO_THROW(xelotest::CPluginRunner::ByName(std::string("algpak_fieldmeasures::") + name)) << name;
    for (const char* name : {"fieldfeatures", "FieldFeatures ", ""})
        EXPECT_THROW(xelotest::CPluginRunner::ByName(std::string("algpak_fieldmeasures::") + name), CException) << name;
}

}  // namespace
