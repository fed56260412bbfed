// Feature tables, axis profiles and feature images as CSV: golden files of
// worked examples, edge cases, and pandas reading what the writers write.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Io/CsvOstream.h"
#include "Xelo/Io/FeaturesToCsv.h"
#include "Xelo/Utils/CException.h"
#include "Xelo/Utils/ValueHelper.h"
#include "XeloTestUtil.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

namespace {

using namespace xelotest;
using Xelo::CFeaturesToCsv;

// Reads the expected text from the golden folder below TELV_TEST_SOURCE_DIR. The tests compare it
// as one string with what a writer produced, so separators, blank rows and the final line end
// count as much as the numbers.
std::string Golden(const char* name) {
    return telvtest::ReadFile(std::string(TELV_TEST_SOURCE_DIR) + "/golden/" + name);
}

// Two objects beside three entries that are not objects. The means belong to the rows: (10 + 3) /
// 2 = 6.5 for the volume and (4.5 + 0.25) / 2 = 2.375 for the surface.
// PandasReadsTheTablesBehindTheHeaderBlock uses the same map, so a changed value here must be
// changed in the golden file and in the expected Python output too.
TELV::CValueMap* ObjectFeatures() {
    return M({{"maximum label", L(2)},
              {"no. of objects", L(2)},
              {"object 1", M({{"object", S("1")}, {"volume", L(10)}, {"surface", D(4.5)}, {"status", S("ok")}})},
              {"object 2", M({{"object", S("2")}, {"volume", L(3)}, {"surface", D(0.25)}, {"status", S("border")}})},
              {"statistics all", M({{"mean values", M({{"volume", D(6.5)}, {"surface", D(2.375)}})},
                                    {"std deviations", M({{"volume", D(4.5)}, {"surface", D(3.0)}})}})}});
}

// One map holds scalars, a nested map and a vector, the three shapes a field table must tell
// apart. The pandas test reads just the scalar part, "Euler" and "Volume density".
TELV::CValueMap* FieldFeatures() {
    return M({{"Volume density", D(0.25)}, {"Euler", L(-3)}, {"dirs", M({{"x", D(1.0)}, {"y", D(2.0)}})},
              {"hist", V({L(5), L(6)})}});
}

// The keys of the subfields begin with "(", which sets them apart from size, step and statistics.
// Each inner map also has its own "subfield" text, so the written table has that column twice:
// once from the key, once from the map.
TELV::CValueMap* SubfieldFeatures() {
    return M({{"Subfield size", D(10.0)},
              {"Subfield step", D(5.0)},
              {"(0,0,0)", M({{"subfield", S("(0,0,0)")}, {"VV", D(0.5)}, {"SV", D(0.125)}})},
              {"(5,0,0)", M({{"subfield", S("(5,0,0)")}, {"VV", D(0.25)}, {"SV", D(0.5)}})},
              {"statistics", M({{"mean values", M({{"subfield", S("mean")}, {"VV", D(0.375)}, {"SV", D(0.3125)}})},
                                {"std deviations", M({{"subfield", S("std")}, {"VV", D(0.125)}, {"SV", D(0.25)}})}})}});
}

// There is no y-Direction here, so the writer has to get along with two of the three axes. The
// text "note" is not a map and gives no row.
TELV::CValueMap* TortuosityFeatures() {
    return M({{"x-Direction", M({{"tortuosity", D(1.25)}, {"paths", L(12)}})},
              {"z-Direction", M({{"tortuosity", D(1.5)}, {"paths", L(7)}})},
              {"note", S("ignored")}});
}

// The axes have three, two and one slices, so the shorter columns run out before the longest one.
// The position is the number behind "slice ": "slice 010" means 10 and "slice 0012.50" means 12.5,
// leading zeros being dropped.
TELV::CValueMap* Profiles() {
    return M({{"x-Direction", M({{"slice 000", D(0.5)}, {"slice 001", D(0.25)}, {"slice 002", D(0.125)}})},
              {"y-Direction", M({{"slice 000", D(1.0)}, {"slice 010", D(0.75)}})},
              {"z-Direction", M({{"slice 0012.50", D(0.3)}})}});
}

TELV::CValueMap* OpenFoamFeatures() {
    return M({{"cells", L(8)}, {"density", D(0.5)}, {"faces", M({{"pentagons", L(12)}, {"hexagons", L(2)}})},
              {"sizes", V({D(1.5), D(2.5)})}});
}

// A feature image of 3 objects: "size" and the label feature "colour".
void MakeFeatureImage(TELV::CImage& image) {
    // Each row is one feature and each column one object. The second row holds indices into the
    // colour lookup, not colours: 1, 0, 1 stand for blue, red, blue. The target image must be 3 x
    // 2 floats, as nothing here checks it.
    const float pixels[2][3] = {{1.5f, 2.0f, 30.0f}, {1.0f, 0.0f, 1.0f}};
    // Every value is placed by the image's own strides, so the copy does not depend on rows lying
    // directly behind one another.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            std::memcpy(image.Access().Ptr() + x * image.Stride().x + y * image.Stride().y, &pixels[y][x], 4);
    TELV::CValueMap& a = image.Attributes();
    a.SetEntry(TELV::CValue_Key("Image/ContentType"), S("FeatureImage"));
    // Keys and types run in parallel, one entry for each image row: row 0 is the numeric "size",
    // row 1 the label "colour". Adding a feature means extending both vectors, the pixel rows and
    // the image height together.
    a.SetEntry(TELV::CValue_Key("Image/y-keys"), V({S("size"), S("colour")}));
    a.SetEntry(TELV::CValue_Key("Image/y-types"), V({S("numeric"), S("label")}));
    // The lookup is found by feature name and needs an entry for label features alone; "size" is
    // numeric and has none.
    a.SetEntry(TELV::CValue_Key("Image/label-lookup"), M({{"colour", V({S("red"), S("blue")})}}));
}

// Runs a writer on a fresh stream and returns its text. If the call throws, the partial text is
// lost with the stream, which is why the tests that look at output after an error keep a stream of
// their own.
template <class Call>
std::string Written(Call call) {
    std::ostringstream out;
    call(out);
    return out.str();
}

TEST(XeloFeaturesToCsv, WorkedExamplesMatchTheGoldenFiles) {
    Tree object(ObjectFeatures()), field(FieldFeatures()), subfield(SubfieldFeatures()),
        tortuosity(TortuosityFeatures()), profiles(Profiles()), foam(OpenFoamFeatures());
    EXPECT_EQ(Written([&](std::ostream& o) { CFeaturesToCsv::SaveObjectFeatures(o, *object); }),
              Golden("object_features.csv"));
    EXPECT_EQ(Written([&](std::ostream& o) { CFeaturesToCsv::SaveFieldFeatures(o, *field); }),
              Golden("field_features.csv"));
    EXPECT_EQ(Written([&](std::ostream& o) { CFeaturesToCsv::SaveSubfieldFeatures(o, *subfield); }),
              Golden("subfield_features.csv"));
    EXPECT_EQ(Written([&](std::ostream& o) { CFeaturesToCsv::SaveTortuosityFeatures(o, *tortuosity); }),
              Golden("tortuosity_features.csv"));
    EXPECT_EQ(Written([&](std::ostream& o) { CFeaturesToCsv::SaveAxisProfiles(o, *profiles, "area_fraction"); }),
              Golden("axis_profiles.csv"));
    EXPECT_EQ(Written([&](std::ostream& o) { CFeaturesToCsv::SaveOpenFoamFeatures(o, *foam); }),
              Golden("open_foam_features.csv"));
    // The extents must be those MakeFeatureImage fills: three objects along x, two features along
    // y.
    TELV::CImage image(TELV::IMAGE_GREY_F, TELV::CSize(3, 2));
    MakeFeatureImage(image);
    EXPECT_EQ(Written([&](std::ostream& o) { CFeaturesToCsv::SaveFeatureImage(o, image); }),
              Golden("feature_image.csv"));
}

TEST(XeloFeaturesToCsv, ObjectTablesWithoutObjectColumnOrStatistics) {
    Tree map(M({{"no. of objects", L(2)},
                {"object 1", M({{"a", L(1)}, {"b", D(0.5)}})},
                {"object 2", M({{"a", L(2)}, {"b", D(1.5)}})},
                {"objects", M({{"a", L(9)}})}}));
    // "objects" lacks the blank after "object" and so is no object row. It ends up with the
    // remaining entries, which are flattened into one row of values: 9 from "objects/a", then 2
    // from "no. of objects".
    EXPECT_EQ(Written([&](std::ostream& o) { CFeaturesToCsv::SaveObjectFeatures(o, *map); }),
              "\"a\";\"b\"\n1;0.5\n2;1.5\n\n9;2\n");
    // An image row has values but no titles, and nested maps are flattened in key order: a = 2.5,
    // b/c = 1, t = "x". The "# " written first shows that the writer carries on where the stream
    // stands.
    Tree image(M({{"b", M({{"c", L(1)}})}, {"a", D(2.5)}, {"t", S("x")}}));
    EXPECT_EQ(Written([&](std::ostream& o) {
                  o << "# ";
                  CFeaturesToCsv::SaveImageFeatures(o, *image);
              }),
              "# 2.5;1;\"x\"\n");
}

TEST(XeloFeaturesToCsv, TortuosityEdgeCases) {
    // A single direction is enough for a table, and the scalar "count" leaves no trace in it.
    Tree onlyY(M({{"y-Direction", M({{"t", D(1.1)}})}, {"count", L(3)}}));
    EXPECT_EQ(Written([&](std::ostream& o) { CFeaturesToCsv::SaveTortuosityFeatures(o, *onlyY); }),
              "\"Direction\";\"t\"\n\"y-Direction\";1.1\n\n\n");
    // Other maps give rows too, without the leading name.
    Tree other(M({{"x-Direction", M({{"t", D(1.0)}})}, {"extra", M({{"t", D(2.0)}})}}));
    // The row of "extra" holds the value 2 alone, one field fewer than the titles. It precedes
    // "x-Direction" because the expected texts follow an order in which shorter keys come first.
    EXPECT_EQ(Written([&](std::ostream& o) { CFeaturesToCsv::SaveTortuosityFeatures(o, *other); }),
              "\"Direction\";\"t\"\n2\n\"x-Direction\";1\n\n\n");
    // The caller's map keeps its shape.
    EXPECT_FALSE(onlyY->Entry("y-Direction")->Map()->HasEntry("Direction"));
}

TEST(XeloFeaturesToCsv, FieldAndFoamTablesOfScalarsOnly) {
    Tree scalars(M({{"b", D(0.5)}, {"a", L(1)}}));
    // The scalars come behind the part for nested entries. With nothing nested, just a line end
    // remains of that part, hence the empty first row.
    EXPECT_EQ(Written([&](std::ostream& o) { CFeaturesToCsv::SaveFieldFeatures(o, *scalars); }),
              "\n\"a\";\"b\"\n1;0.5\n\n");
    EXPECT_EQ(Written([&](std::ostream& o) { CFeaturesToCsv::SaveOpenFoamFeatures(o, *scalars); }),
              "1;0.5\n\n\n");
}

TEST(XeloFeaturesToCsv, RefusalsCarryTheirLines) {
    // Neither entry counts as an object: "objects" has no blank after "object", and "object 1" is
    // a number instead of a map.
    Tree noObjects(M({{"objects", M({{"a", L(1)}})}, {"object 1", L(3)}}));
    // Size and step are both given, so that the refusal comes from the key "[0]", which does not
    // begin with "(", and not from an absent entry.
    Tree noSubfields(M({{"Subfield size", D(1.0)}, {"Subfield step", D(1.0)}, {"[0]", M({{"a", L(1)}})}}));
    // Direction names are case-sensitive and must lead to maps. "x-direction" is a map under
    // another name, and "y-Direction" has the right name but holds a number.
    Tree noDirections(M({{"x-direction", M({{"a", L(1)}})}, {"y-Direction", L(1)}}));
    TELV::CImage image(TELV::IMAGE_GREY_F, TELV::CSize(3, 2));
    MakeFeatureImage(image);
    // Keys, types and lookup stay valid; a content type that is present but different is enough
    // for the refusal. An image without any content type is accepted, as FeatureImagesRoundTrip
    // shows.
    image.Attributes().SetEntry(TELV::CValue_Key("Image/ContentType"), S("Labeled"));
    struct Case {
        std::function<void(std::ostream&)> call;
        std::string text;
    };
    // The part shared by the four messages, from the closing quote of the function name onwards.
    // The whole text of what() is compared, so moving a throw statement in FeaturesToCsv.cpp
    // changes the expected text below.
    const std::string file = "'\n in File 'libXelo/src/Io/FeaturesToCsv.cpp'\n at Line ";
    const Case cases[] = {
        {[&](std::ostream& o) { CFeaturesToCsv::SaveObjectFeatures(o, *noObjects); },
         "Function 'Xelo::CFeaturesToCsv::SaveObjectFeatures" + file +
             "105:\nCRITICAL: no objects found in object features value map!"},
        {[&](std::ostream& o) { CFeaturesToCsv::SaveSubfieldFeatures(o, *noSubfields); },
         "Function 'Xelo::CFeaturesToCsv::SaveSubfieldFeatures" + file +
             "250:\nCRITICAL: no objects found in object features value map!"},
        {[&](std::ostream& o) { CFeaturesToCsv::SaveTortuosityFeatures(o, *noDirections); },
         "Function 'Xelo::CFeaturesToCsv::SaveTortuosityFeatures" + file +
             "430:\nno data found in geometric tortuosity features value map!"},
        {[&](std::ostream& o) { CFeaturesToCsv::SaveFeatureImage(o, image); },
         "Function 'Xelo::CFeaturesToCsv::SaveFeatureImage" + file +
             "577:\nNot a feature image, flag 'Image/ContentType' not set."},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        try {
            c.call(out);
            // Reached only when the call returns normally; without it a refusal that no longer
            // happens would pass unnoticed.
            ADD_FAILURE() << "no exception for " << c.text;
        } catch (const Xelo::CException& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
        EXPECT_EQ(out.str(), "");  // nothing written before the refusal
    }
}

TEST(XeloFeaturesToCsv, MissingEntriesFailWithTheValueModelsErrors) {
    Tree noStep(M({{"Subfield size", D(1.0)}, {"(0)", M({{"a", L(1)}})}}));
    std::ostringstream nothing;
    EXPECT_TELV_THROW(CFeaturesToCsv::SaveSubfieldFeatures(nothing, *noStep), NoData,
                      "No entry found for key 'Subfield step'.");
    EXPECT_EQ(nothing.str(), "");
    // The object row is complete, but the statistics map lacks "mean values". The writer notices
    // this after the object rows, so their text is already in the stream when the error comes.
    Tree noMeans(M({{"object 1", M({{"a", L(1)}})}, {"statistics x", M({{"std deviations", M({})}})}}));
    std::ostringstream out;
    EXPECT_TELV_THROW(CFeaturesToCsv::SaveObjectFeatures(out, *noMeans), NoData,
                      "No entry found for key 'statistics x/mean values'.");
    EXPECT_EQ(out.str(), "\"a\"\n1\n\n");  // what was written stays
    // Two axes are present and the third is not. The stream still holds the text of the case
    // before, which is no longer compared.
    Tree noZ(M({{"x-Direction", M({})}, {"y-Direction", M({})}}));
    EXPECT_TELV_THROW(CFeaturesToCsv::SaveAxisProfiles(out, *noZ, "p"), NoData,
                      "No entry found for key 'z-Direction'.");
}

TEST(XeloFeaturesToCsv, AxisProfileEdgeCases) {
    Tree empty(M({{"x-Direction", M({})}, {"y-Direction", M({})}, {"z-Direction", M({})}}));
    // Axes without slices still give the six titles, built from the axis name and the value name
    // passed in, and an empty row.
    EXPECT_EQ(Written([&](std::ostream& o) { CFeaturesToCsv::SaveAxisProfiles(o, *empty, "mean_grayvalue"); }),
              "\"x\";\"mean_grayvalue_x\";\"y\";\"mean_grayvalue_y\";\"z\";\"mean_grayvalue_z\"\n\n");
    // Positions read as atof reads them; values may be long integers.
    Tree odd(M({{"x-Direction", M({{"slice x", L(2)}, {"slice -1e2", D(0.5)}})},
                {"y-Direction", M({{"slice ", D(1.0)}, {"slice  7.5abc", D(2.0)}})},
                {"z-Direction", M({{"slice 3", D(3.0)}, {"slice +4", D(4.0)}})}}));
    EXPECT_EQ(Written([&](std::ostream& o) { CFeaturesToCsv::SaveAxisProfiles(o, *odd, "p"); }),
              "\"x\";\"p_x\";\"y\";\"p_y\";\"z\";\"p_z\"\n0;2;0;1;3;3\n-100;0.5;7.5;2;4;4\n\n");
    // A key shorter than "slice ": the standard out-of-range error, after the
    // rows before it.
    Tree shortKey(M({{"x-Direction", M({{"slice 1", D(1.0)}, {"s", D(2.0)}})},
                     {"y-Direction", M({})},
                     {"z-Direction", M({})}}));
    std::ostringstream out;
    EXPECT_THROW(CFeaturesToCsv::SaveAxisProfiles(out, *shortKey, "p"), std::out_of_range);
    EXPECT_EQ(out.str(), "\"x\";\"p_x\";\"y\";\"p_y\";\"z\";\"p_z\"\n");
}

TEST(XeloFeaturesToCsv, FeatureImagesRoundTrip) {
    // Label 2 is absent although the maximum label is 3. The table must still have rows 0 to 3,
    // with 0 and "" where no object exists, so that the row number equals the label.
    Tree features(M({{"maximum label", L(3)},
                     {"no. of objects", L(2)},
                     {"object 1", M({{"object", S("1")}, {"volume", L(10)}, {"kind", S("pore")}})},
                     {"object 3", M({{"object", S("3")}, {"volume", L(4)}, {"kind", S("grain")}})}}));
    // The 1 x 1 image is only a start: the conversion gives it the extents needed for three
    // features and four labels.
    TELV::CImage image(TELV::IMAGE_GREY_F, TELV::CSize(1, 1));
    Xelo::ConvertObjectBasedFeaturesIntoFeatureImage("Object Features", *features, "object", image, {});
    EXPECT_EQ(Written([&](std::ostream& o) { CFeaturesToCsv::SaveFeatureImage(o, image); }),
              "\"object\";\"kind\";\"volume\"\n\n0;\"\";0\n1;\"pore\";10\n2;\"\";0\n3;\"grain\";4\n");

    // Without a content type the image is written all the same; label
    // values outside the lookup become empty texts.
    TELV::CImage plain(TELV::IMAGE_GREY_F, TELV::CSize(3, 2));
    MakeFeatureImage(plain);
    plain.Attributes().RemoveEntry(TELV::CValue_Key("Image/ContentType"));
    const float outside = 5.0f;
    // Overwrites the colour index of the third object (x = 2, y = 1) with 5. The lookup has the
    // indices 0 and 1, so the text becomes empty while the size 30 is kept.
    std::memcpy(plain.Access().Ptr() + 2 * plain.Stride().x + plain.Stride().y, &outside, 4);
    EXPECT_EQ(Written([&](std::ostream& o) { CFeaturesToCsv::SaveFeatureImage(o, plain); }),
              "\"size\";\"colour\"\n\n1.5;\"blue\"\n2;\"red\"\n30;\"\"\n");

    TELV::CImage bytes(TELV::IMAGE_GREY_8, TELV::CSize(3, 2));
    std::ostringstream out;
    EXPECT_THROW(CFeaturesToCsv::SaveFeatureImage(out, bytes), Xelo::CException);
    EXPECT_EQ(out.str(), "");
}

// ---- pandas ----------------------------------------------------------------------------------

TEST(XeloFeaturesToCsv, PandasReadsTheTablesBehindTheHeaderBlock) {
    TELV_REQUIRE_PYTHON("pandas");
    telvtest::TempDir dir;
    Tree object(ObjectFeatures()), field(FieldFeatures()), subfield(SubfieldFeatures()),
        tortuosity(TortuosityFeatures()), profiles(Profiles());
    TELV::CImage image(TELV::IMAGE_GREY_8, TELV::CSize(4, 3, 2));
    TELV::CZarnHeaderTools::SetSpacing(image, 2e-6, 2e-6, 4e-6);
    // Separator and quote character inside a header value: they must disturb neither the header
    // block nor the table behind it.
    TELV::CZarnHeaderTools::SetDescription(image, "sample; with \"quotes\"");
    // Writes the header block, finishes it, and only then lets the table follow, since the reader
    // skips the block by the count in its first row. The file is closed when the lambda returns,
    // so Python finds the complete text.
    auto write = [&](const char* name, const std::function<void(std::ostream&)>& table) {
        std::ofstream file(dir.File(name));
        Xelo::CCsvHeader header(file, ';', '"');
        header.AddVersionInformation();
        header.AddImageAttributes(image);
        header.AddMap("parameters", *Tree(M({{"threshold", D(0.5)}, {"mode", S("fast")}})));
        header.Finish();
        table(file);
    };
    write("object.csv", [&](std::ostream& o) { CFeaturesToCsv::SaveObjectFeatures(o, *object); });
    write("tortuosity.csv", [&](std::ostream& o) { CFeaturesToCsv::SaveTortuosityFeatures(o, *tortuosity); });
    write("subfield.csv", [&](std::ostream& o) { CFeaturesToCsv::SaveSubfieldFeatures(o, *subfield); });
    write("profile.csv", [&](std::ostream& o) { CFeaturesToCsv::SaveAxisProfiles(o, *profiles, "area_fraction"); });
    write("field.csv", [&](std::ostream& o) { CFeaturesToCsv::SaveFieldFeatures(o, *field); });

    // The count in the first row covers the whole block, so skipping that many rows leads to the
    // table. "extra" skips what a writer puts before its titles, and "nrows" stops before later
    // sections, whose columns differ. Empty fields are printed as None.
    const auto result = telvtest::RunPython(R"(
import re, sys, pandas as pd
folder = sys.argv[1]
def header_lines(name):
    first = open(folder + "/" + name).readline()
    m = re.fullmatch(r"# ZARN-CSV (\d+) lines\n", first)
    assert m, first
    return int(m.group(1))
def table(name, extra=0, nrows=None):
    n = header_lines(name)
    return pd.read_csv(folder + "/" + name, sep=";", quotechar='"', skiprows=n + extra, nrows=nrows)
def show(df):
    print(list(df.columns))
    for row in df.itertuples(index=False):
        print([None if pd.isna(v) else v for v in row])
show(table("object.csv", nrows=2))
show(table("tortuosity.csv", nrows=2))
show(table("subfield.csv", extra=1, nrows=4))
show(table("profile.csv", nrows=3))
show(table("field.csv", extra=8, nrows=1))
)",
                                            {dir.Path()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // Some results come from pandas itself. It renames the second "subfield" column to
    // "subfield.1", reads the quoted object names as the numbers 1 and 2, and turns the y
    // positions into 0.0 and 10.0 because a column with a gap is held as floating point.
    EXPECT_EQ(result.output,
              "['object', 'status', 'volume', 'surface']\n"
              "[1, 'ok', 10, 4.5]\n"
              "[2, 'border', 3, 0.25]\n"
              "['Direction', 'paths', 'tortuosity']\n"
              "['x-Direction', 12, 1.25]\n"
              "['z-Direction', 7, 1.5]\n"
              "['subfield', 'subfield.1', 'SV', 'VV']\n"
              "['(0,0,0)', '(0,0,0)', 0.125, 0.5]\n"
              "['(5,0,0)', '(5,0,0)', 0.5, 0.25]\n"
              "['statistics/mean values', 'mean', 0.3125, 0.375]\n"
              "['statistics/std deviations', 'std', 0.25, 0.125]\n"
              "['x', 'area_fraction_x', 'y', 'area_fraction_y', 'z', 'area_fraction_z']\n"
              "[0, 0.5, 0.0, 1.0, 12.5, 0.3]\n"
              "[1, 0.25, 10.0, 0.75, None, None]\n"
              "[2, 0.125, None, None, None, None]\n"
              "['Euler', 'Volume density']\n"
              "[-3, 0.25]\n");
}

}  // namespace
