/*
 * Checks the feature writers of CFeaturesToCsv, which turn a nested value map into one or more CSV
 * tables on a stream. Builders in the unnamed namespace make the input maps, and Write runs a
 * writer, compares the map before and after, and returns the text for comparison with a literal or
 * a golden file. Failure cases call the writers directly, so that the exception and the text
 * already in the stream can be examined. The last test puts a header block in front of two outputs
 * and reads the files back with pandas.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "CsvTestUtil.h"
#include "ZarnIo/CCsvHeader.h"
#include "ZarnIo/CFeaturesToCsv.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"
#include "telvtest/StreamCapture.h"

using namespace TELV;
using telvtest::ExKind;
using zarntest::D;
using zarntest::L;
using zarntest::S;

namespace {

// Golden files are read from the source tree and compared as a whole, so a change in line breaks
// alone already fails a test.
std::string Golden(const std::string& name) {
    return telvtest::ReadFile(std::string(TELV_TEST_SOURCE_DIR) + "/golden/" + name);
}

// Runs the writer and checks that it left the caller's map as it was.
template <typename F>
std::string Write(const CValueMap& map, F&& writer) {
    // The clone is taken before the writer runs, as it is the only record of the original state. A
    // difference is a non-fatal failure, so the text is still returned and compared by the caller.
    std::unique_ptr<CValue> before(map.Clone());
    std::ostringstream out;
    writer(out, map);
    EXPECT_TRUE(before->Equal(map)) << "the caller's map was changed";
    return out.str();
}

// The '/' in a key creates a nested map, so the three coordinates end up under one entry "center".
CValueMap* Object(std::int32_t label, double volume, double x, double y, double z) {
    auto* m = new CValueMap();
    m->SetEntry("object", L(label));
    m->SetEntry("volume", D(volume));
    m->SetEntry("center/x", D(x));
    m->SetEntry("center/y", D(y));
    m->SetEntry("center/z", D(z));
    return m;
}

// Four objects (object 3 lacks its volume, object 10 has a feature the first
// object lacks), a statistics map and an object count.
std::unique_ptr<CValueMap> ObjectFeatures() {
    // The entries are added out of order on purpose of the key rule: "object 10" has nine
    // characters and sorts behind "object 1", "object 2" and "object 3" with eight.
    auto m = std::make_unique<CValueMap>();
    m->SetEntry("object 10", Object(10, 8.5, 1, 2, 3));
    // The columns follow the first object in key order, "object 1", so this extra feature gets no
    // column.
    m->Entry("object 10")->Map()->SetEntry("surface", D(99));
    m->SetEntry("object 2", Object(2, 12.25, 4.5, 5.5, 6.5));
    m->SetEntry("object 1", Object(1, 100, 0.5, 0.25, 0.125));
    m->SetEntry("object 3", Object(3, 0, 7, 8, 9));
    // The volume is the last column, so the row of object 3 is just one cell shorter and its other
    // values keep their places.
    m->Entry("object 3")->Map()->RemoveEntry("volume");
    m->SetEntry("statistics volume/mean values/volume", D(40.25));
    m->SetEntry("statistics volume/mean values/center/x", D(3.25));
    m->SetEntry("statistics volume/std deviations/volume", D(41.5));
    m->SetEntry("statistics volume/std deviations/center/x", D(2.75));
    m->SetEntry("number of objects", L(4));
    return m;
}

// Profiles of 3, 5 and 4 entries.
std::unique_ptr<CValueMap> AxisProfiles() {
    auto m = std::make_unique<CValueMap>();
    const double xs[] = {0.5, 0.25, 0.125};
    // The positions are part of the keys: x runs over 0, 1, 2, y over 0, 2, 4, 6, 8 and z over 8
    // to 11. The different lengths make the shorter columns run out before y does.
    for (int i = 0; i < 3; ++i) m->SetEntry(CValue_Key("x-Direction/slice " + std::to_string(i)), D(xs[i]));
    for (int i = 0; i < 5; ++i) m->SetEntry(CValue_Key("y-Direction/slice " + std::to_string(2 * i)), L(i + 1));
    for (int i = 0; i < 4; ++i) m->SetEntry(CValue_Key("z-Direction/slice " + std::to_string(i + 8)), D(0.75));
    return m;
}

}  // namespace

TEST(FeaturesToCsv, ImageFeaturesAreOneHeaderAndOneValueLine) {
    auto m = zarntest::ExampleMap();
    EXPECT_EQ(Write(*m, CFeaturesToCsv::SaveImageFeatures), Golden("image_features.csv"));
}

TEST(FeaturesToCsv, TortuosityGivesOneRowPerDirection) {
    CValueMap m;
    const char* dirs[] = {"x-Direction", "y-Direction", "z-Direction"};
    for (int d = 0; d < 3; ++d) {
        const std::string p = std::string(dirs[d]) + "/";
        // Adding d makes the rows differ, so values assigned to the wrong direction would show:
        // the averages are 1.25, 2.25 and 3.25.
        m.SetEntry(CValue_Key(p + "average geometric tortuosity"), D(1.25 + d));
        m.SetEntry(CValue_Key(p + "maximal geometric tortuosity"), D(2.5 + d));
        m.SetEntry(CValue_Key(p + "minimal geometric tortuosity"), D(1 + d));
    }
    // A scalar beside the direction maps gets neither a row nor a column.
    m.SetEntry("voxels", L(1000));
    EXPECT_EQ(Write(m, CFeaturesToCsv::SaveTortuosityFeatures),
              "\"Direction\";\"average geometric tortuosity\";\"maximal geometric tortuosity\";"
              "\"minimal geometric tortuosity\"\n"
              "\"x-Direction\";1.25;2.5;1\n"
              "\"y-Direction\";2.25;3.5;2\n"
              "\"z-Direction\";3.25;4.5;3\n"
              "\n\n\n");

    // Only one direction: one row. A map that is no direction map gives a row
    // without the direction cell.
    CValueMap y;
    y.SetEntry("y-Direction/mean", D(1.5));
    // "extra" is shorter than "y-Direction" and therefore comes first, so its row 7 stands above
    // the direction row.
    y.SetEntry("extra/mean", D(7));
    y.SetEntry("scalar", D(3));
    EXPECT_EQ(Write(y, CFeaturesToCsv::SaveTortuosityFeatures),
              "\"Direction\";\"mean\"\n7\n\"y-Direction\";1.5\n\n\n\n");

    CValueMap none;
    // The direction is present but holds a text instead of a map, so it does not count as data.
    // The exception comes before any output.
    none.SetEntry("x-Direction", S("no connection in x-Direction"));
    std::ostringstream out;
    EXPECT_TRUE(telvtest::Raises([&] { CFeaturesToCsv::SaveTortuosityFeatures(out, none); },
                                 {ExKind::Generic, "no data found in geometric tortuosity features value map!",
                                  "TELV::CFeaturesToCsv::SaveTortuosityFeatures"}));
    EXPECT_EQ(out.str(), "");
}

TEST(FeaturesToCsv, AxisProfilesSideBySide) {
    auto m = AxisProfiles();
    // The lambda supplies the third argument, since Write passes only the stream and the map. The
    // name becomes the stem of the value titles, as in "area_fraction_x".
    const std::string text = Write(*m, [](std::ostream& os, const CValueMap& map) {
        CFeaturesToCsv::SaveAxisProfiles(os, map, "area_fraction");
    });
    EXPECT_EQ(text, Golden("axis_profiles.csv"));
}

TEST(FeaturesToCsv, AxisProfileFailures) {
    auto m = AxisProfiles();
    m->RemoveEntry("z-Direction");
    std::ostringstream out;
    // All three directions are needed, and a missing one is noticed before the titles are written.
    EXPECT_TELV_THROW(CFeaturesToCsv::SaveAxisProfiles(out, *m, "p"), NoData,
                      "No entry found for key 'z-Direction'.");
    EXPECT_EQ(out.str(), "");

    m = AxisProfiles();
    m->SetEntry("z-Direction", S("none"));
    EXPECT_THROW(CFeaturesToCsv::SaveAxisProfiles(out, *m, "p"), CExBadType);

    // A value that is no number: the rows before it stay written.
    m = AxisProfiles();
    m->SetEntry(CValue_Key("y-Direction/slice 4"), S("n/a"));
    std::ostringstream partial;
    EXPECT_THROW(CFeaturesToCsv::SaveAxisProfiles(partial, *m, "p"), CExBadType);
    // The third row breaks off after the x cells. The position 4 is missing as well, so the y
    // value is converted before its position is written.
    EXPECT_EQ(partial.str(), "\"x\";\"p_x\";\"y\";\"p_y\";\"z\";\"p_z\"\n0;0.5;0;1;8;0.75\n1;0.25;2;2;9;0.75\n2;0.125;");

    // Keys shorter than six characters cannot hold a position; a key of six
    // gives the position 0.
    m = AxisProfiles();
    m->SetEntry(CValue_Key("x-Direction/abc"), D(1));
    EXPECT_THROW(CFeaturesToCsv::SaveAxisProfiles(out, *m, "p"), std::out_of_range);
    CValueMap six;
    six.SetEntry(CValue_Key("x-Direction/slice "), D(1));
    // The number is read from the seventh character on and ends where the digits do, so "slice
    // 2.5mm" gives 2.5. The first six characters are not compared with "slice ": "plane x" is
    // accepted and gives 0, as "x" is no number.
    six.SetEntry(CValue_Key("y-Direction/slice 2.5mm"), D(2));
    six.SetEntry(CValue_Key("z-Direction/plane x"), D(3));
    std::ostringstream ok;
    CFeaturesToCsv::SaveAxisProfiles(ok, six, "p");
    EXPECT_EQ(ok.str(), "\"x\";\"p_x\";\"y\";\"p_y\";\"z\";\"p_z\"\n0;1;2.5;2;0;3\n\n");
}

TEST(FeaturesToCsv, ObjectFeatures) {
    auto m = ObjectFeatures();
    std::string text;
    // The capture encloses the whole call because the warning is raised while the tables are being
    // written. It appears once, as the object table finds its key "object".
    const std::string err = telvtest::CaptureStderr([&] { text = Write(*m, CFeaturesToCsv::SaveObjectFeatures); });
    EXPECT_EQ(text, Golden("object_features.csv"));
    // The lineariser of the statistics has no primary key.
    EXPECT_EQ(err, "warning: could not find primary key in reference object!\n");

    // "object" without a blank is no object record; "statistics" without a
    // blank is no statistics record and stays with the other entries.
    CValueMap odd;
    // This entry is flattened into the last table with its key as prefix, which gives titles such
    // as "object/volume".
    odd.SetEntry("object", Object(1, 1, 1, 1, 1));
    odd.SetEntry("object 7", Object(7, 2, 0, 0, 0));
    odd.SetEntry("statistics/mean values/volume", D(5));
    EXPECT_EQ(Write(odd, CFeaturesToCsv::SaveObjectFeatures),
              "\"object\";\"center/x\";\"center/y\";\"center/z\";\"volume\"\n"
              "7;0;0;0;2\n"
              "\n"
              "\"object/center/x\";\"object/center/y\";\"object/center/z\";\"object/object\";\"object/volume\";"
              "\"statistics/mean values/volume\"\n"
              "1;1;1;1;1;5\n");

    CValueMap none;
    none.SetEntry("object", Object(1, 1, 1, 1, 1));
    // The key has the right form, but the value is a number and not a map, so it does not count as
    // an object either.
    none.SetEntry("object 1", L(5));
    std::ostringstream out;
    EXPECT_TRUE(telvtest::Raises([&] { CFeaturesToCsv::SaveObjectFeatures(out, none); },
                                 {ExKind::Generic, "CRITICAL: no objects found in object features value map!",
                                  "TELV::CFeaturesToCsv::SaveObjectFeatures"}));
    EXPECT_EQ(out.str(), "");

    // A statistics map without standard deviations: the value model's refusal.
    auto broken = ObjectFeatures();
    broken->RemoveEntry(CValue_Key("statistics volume/std deviations"));
    std::ostringstream partial;
    // The warning about the primary key may appear before the exception; capturing keeps it out of
    // the test output, and the text is dropped.
    testing::internal::CaptureStderr();
    EXPECT_TELV_THROW(CFeaturesToCsv::SaveObjectFeatures(partial, *broken), NoData,
                      "No entry found for key 'std deviations'.");
    testing::internal::GetCapturedStderr();
}

TEST(FeaturesToCsv, FieldFeatures) {
    CValueMap example;
    example.SetEntry("porosity", D(0.3));
    // A nested map becomes a section of its own with its key as a title line, followed by its
    // header and value lines.
    example.SetEntry("Volume/volume density", D(0.7));
    EXPECT_EQ(Write(example, CFeaturesToCsv::SaveFieldFeatures),
              "\"Volume\"\n\"volume density\"\n0.7\n\n\n\"porosity\"\n0.3\n\n");

    CValueMap mixed;
    mixed.SetEntry("n", L(3));
    // Sections come before the scalars whatever the key order: "n" sorts before "counts", yet it
    // is written in the last table. A vector section lists index and value with a step of 1.
    mixed.SetEntry("counts", new CValueVector(L(5), L(6)));
    mixed.SetEntry("euler", D(-2));
    EXPECT_EQ(Write(mixed, CFeaturesToCsv::SaveFieldFeatures),
              "\"counts\"\n0;5\n1;6\n\n\n\"n\";\"euler\"\n3;-2\n\n");

    // With no sections the line break that separates them from the scalar table remains, so the
    // text starts with an empty line.
    CValueMap scalars;
    scalars.SetEntry("a", L(1));
    scalars.SetEntry("b", S("t"));
    EXPECT_EQ(Write(scalars, CFeaturesToCsv::SaveFieldFeatures), "\n\"a\";\"b\"\n1;\"t\"\n\n");
}

TEST(FeaturesToCsv, SubfieldFeatures) {
    // A new map for each case lets the failure cases remove or replace an entry without affecting
    // one another.
    auto subfields = [] {
        auto m = std::make_unique<CValueMap>();
        m->SetEntry(CValue_Key("(1,2,3)/a"), D(1));
        m->SetEntry(CValue_Key("(1,2,3)/b"), D(2));
        m->SetEntry(CValue_Key("(4,5,6)/a"), D(3));
        m->SetEntry(CValue_Key("(4,5,6)/b"), D(4));
        m->SetEntry(CValue_Key("statistics/mean values/a"), D(2));
        m->SetEntry(CValue_Key("statistics/mean values/b"), D(3));
        m->SetEntry(CValue_Key("statistics/std deviations/a"), D(1));
        m->SetEntry(CValue_Key("statistics/std deviations/b"), D(1));
        // Size and step describe the whole run, so they go into the comment line at the top
        // instead of a table.
        m->SetEntry("Subfield size", D(10));
        m->SetEntry("Subfield step", D(5));
        return m;
    };
    auto m = subfields();
    std::string text;
    // The statistics are rows of the same table, labelled with their path, as in "statistics/mean
    // values", and lined up under the same feature columns.
    const std::string err = telvtest::CaptureStderr([&] { text = Write(*m, CFeaturesToCsv::SaveSubfieldFeatures); });
    EXPECT_EQ(text,
              "# Subfield size: 10, Subfield step: 5\n"
              "\"subfield\";\"a\";\"b\"\n"
              "\"(1,2,3)\";1;2\n"
              "\"(4,5,6)\";3;4\n"
              "\"statistics/mean values\";2;3\n"
              "\"statistics/std deviations\";1;1\n"
              "\n");
    EXPECT_EQ(err, "warning: could not find primary key in reference object!\n");

    std::ostringstream out;
    auto missing = subfields();
    missing->RemoveEntry("Subfield step");
    EXPECT_TELV_THROW(CFeaturesToCsv::SaveSubfieldFeatures(out, *missing), NoData,
                      "No entry found for key 'Subfield step'.");
    auto integer = subfields();
    // The size has to be a floating-point value: an integer 10 is refused and not converted. Both
    // failures happen before the comment line is written.
    integer->SetEntry("Subfield size", L(10));
    EXPECT_THROW(CFeaturesToCsv::SaveSubfieldFeatures(out, *integer), CExBadType);
    EXPECT_EQ(out.str(), "");

    CValueMap none;
    // The step is missing here too, but the exception is about the objects, so the search for
    // subfields comes before the step is read.
    none.SetEntry("Subfield size", D(1));
    EXPECT_TRUE(telvtest::Raises([&] { CFeaturesToCsv::SaveSubfieldFeatures(out, none); },
                                 {ExKind::Generic, "CRITICAL: no objects found in object features value map!",
                                  "TELV::CFeaturesToCsv::SaveSubfieldFeatures"}));
}

TEST(FeaturesToCsv, OpenFoamFeatures) {
    // In contrast to SaveFieldFeatures, the scalar table comes first. The sections follow in key
    // order, "hist" before "Volume", each closed by an empty line.
    CValueMap m;
    m.SetEntry("porosity", D(0.3));
    m.SetEntry("n", L(5));
    m.SetEntry("Volume/a", L(1));
    m.SetEntry("hist", new CValueVector(L(1), L(2)));
    EXPECT_EQ(Write(m, CFeaturesToCsv::SaveOpenFoamFeatures),
              "\"n\";\"porosity\"\n5;0.3\n\n"
              "\"hist\"\n0;1\n1;2\n\n"
              "\"Volume\"\n\"a\"\n1\n\n"
              "\n");
}

// Feature files with their header block, read back by pandas.
TEST(FeaturesToCsv, PandasReadsObjectTablesAndProfiles) {
    TELV_REQUIRE_PYTHON("pandas");
    telvtest::TempDir dir;
    auto withHeader = [&](const std::string& name, const std::function<void(std::ostream&)>& body) {
        // The file is local to the lambda, so it is flushed and closed on return, before the
        // script opens it.
        std::ofstream file(dir.File(name));
        CCsvHeader header(file, ';', '"');
        header.AddVersionInformation();
        header.AddHeaderLine("Features", name);
        // The header has to be finished before the body is written to the same file, as the script
        // takes the table to start right after the header lines.
        header.Finish();
        body(file);
    };
    auto objects = ObjectFeatures();
    testing::internal::CaptureStderr();
    withHeader("objects.csv", [&](std::ostream& os) { CFeaturesToCsv::SaveObjectFeatures(os, *objects); });
    testing::internal::GetCapturedStderr();
    auto profiles = AxisProfiles();
    withHeader("profiles.csv",
               [&](std::ostream& os) { CFeaturesToCsv::SaveAxisProfiles(os, *profiles, "area_fraction"); });

    // The script takes the number of header lines from the first line of each file and skips that
    // many. For the objects it reads just four rows, because the statistics and the remaining
    // features follow in the same file with other columns.
    const char* script = R"(
import sys, re, math, pandas as pd
d = sys.argv[1]
def skip(path):
    return int(re.match(r"# ZARN-CSV (\d+) lines", open(path).readline()).group(1))
def cell(v):
    return "nan" if isinstance(v, float) and math.isnan(v) else repr(v)
objects = d + "/objects.csv"
df = pd.read_csv(objects, sep=";", quotechar='"', skiprows=skip(objects), nrows=4)
print("|".join(df.columns))
for row in df.itertuples(index=False):
    print("|".join(cell(v) for v in row))
profiles = d + "/profiles.csv"
df = pd.read_csv(profiles, sep=";", quotechar='"', skiprows=skip(profiles))
print("|".join(df.columns))
for row in df.itertuples(index=False):
    print("|".join(cell(v) for v in row))
)";
    auto r = telvtest::RunPython(script, {dir.Path()});
    // A failed script ends the test here and shows its output, since comparing the tables would
    // say nothing more.
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // A column with gaps is read as floating point, which is why x shows 0.0 while the complete y
    // column shows 0. The x profile ends after three rows and z after four, and their empty cells
    // come back as nan.
    EXPECT_EQ(r.output,
              "object|center/x|center/y|center/z|volume\n"
              "1|0.5|0.25|0.125|100.0\n"
              "2|4.5|5.5|6.5|12.25\n"
              "3|7.0|8.0|9.0|nan\n"
              "10|1.0|2.0|3.0|8.5\n"
              "x|area_fraction_x|y|area_fraction_y|z|area_fraction_z\n"
              "0.0|0.5|0|1|8.0|0.75\n"
              "1.0|0.25|2|2|9.0|0.75\n"
              "2.0|0.125|4|3|10.0|0.75\n"
              "nan|nan|6|4|11.0|0.75\n"
              "nan|nan|8|5|nan|nan\n");
}
