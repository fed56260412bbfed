/*
 * Exercises CCsvHeader by comparing what it writes to a stream with exact expected text. Lines
 * collected through the Add calls stay in the header until Finish, which writes a first line
 * announcing the number of lines, itself included, then the collected lines, and leaves the header
 * empty for reuse. Most tests write to a string stream; the last one writes a real file with a
 * table behind the header and has pandas read it back. Some tests change process-wide state,
 * namely registry entries, the global locale and the static delimiter setting, so those changes
 * must not outlive the test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "CsvTestUtil.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "ZarnIo/CCsvHeader.h"
#include "ZarnIo/CCsvOStreamAsTable.h"
#include "korlib2core/System/CDate.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/System/KorInit.h"
#include "telvtest/Regex.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using zarntest::D;
using zarntest::L;
using zarntest::S;

namespace {

// A final line end adds no empty element: "a\nb\n" gives two entries and an empty text gives none.
// The size can therefore be compared directly with the announced count.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Sets "main/application" and "main/version" of the registry for the
// lifetime of the object (null leaves an entry out).
class RegistryVersion {
public:
    // Clearing first ensures that an entry passed as null is really absent, whatever was
    // registered before.
    RegistryVersion(CValue* application, CValue* version) {
        KorInit(-1);
        Clear();
        if (application) CRegistry::Obj().SetEntry("main/application", application);
        if (version) CRegistry::Obj().SetEntry("main/version", version);
    }
    // Removes both entries rather than restoring earlier values, so two of these objects must not
    // overlap in lifetime: the first one destroyed would take the other's entries with it.
    ~RegistryVersion() { Clear(); }

private:
    static void Clear() {
        CRegistry::Obj().RemoveEntry("main/application");
        CRegistry::Obj().RemoveEntry("main/version");
    }
};

// The day is padded with a blank, not a zero: "Mar  7 2021:09:05:00" matches, "Mar 07
// 2021:09:05:00" does not.
const char* const c_szBuildPattern = "# Build: [A-Z][a-z]{2} [ 123][0-9] [0-9]{4}:[0-9]{2}:[0-9]{2}:[0-9]{2}";
const char* const c_szDatePattern = "# Date/Time: [0-9]{4}\\.[0-9]{2}\\.[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}";

}  // namespace

TEST(CsvHeader, CountsItsOwnFirstLineAndEmptiesOnFinish) {
    std::ostringstream out;
    CCsvHeader header(out, ';', '"');
    header.Finish();
    EXPECT_EQ(out.str(), "# ZARN-CSV 1 lines\n");

    header.AddHeaderLine("a", std::string("x"));
    // An empty value still produces a line and is counted, so the announced number is 1 + 2 = 3.
    header.AddHeaderLine("b", std::string(""));
    header.Finish();
    // The second call in a row shows that the first one emptied the header: only the count line
    // appears, with 1 again.
    header.Finish();
    EXPECT_EQ(out.str(),
              "# ZARN-CSV 1 lines\n"
              "# ZARN-CSV 3 lines\n# a: x\n# b: \n"
              "# ZARN-CSV 1 lines\n");

    // Nothing is written before Finish, and a destroyed header writes nothing.
    std::ostringstream discarded;
    {
        CCsvHeader h(discarded, ';', '"');
        h.AddHeaderLine("lost", 1);
    }
    EXPECT_EQ(discarded.str(), "");
}

TEST(CsvHeader, NumbersAreFormattedWithSixDigitsAndAPoint) {
    // Global locale, stream locale and stream precision are all set against the expected format.
    // If any of them leaked through, 1/3 would not come out as 0.333333.
    zarntest::GlobalLocale global(zarntest::CommaLocale());
    std::ostringstream out;
    out.imbue(zarntest::CommaLocale());
    out.precision(2);
    CCsvHeader header(out, ';', '"');
    header.AddHeaderLine("third", 1.0 / 3.0);
    header.AddHeaderLine("small", 1e-7);
    header.AddHeaderLine("big", 1234567.0);
    header.AddHeaderLine("whole", 2.0);
    // Integers are not subject to the six digits: 1234567 stays complete here, while the same
    // number as a double becomes 1.23457e+06.
    header.AddHeaderLine("int", 1234567);
    header.AddHeaderLine("negative", -42);
    CValueMap parameters;
    parameters.SetEntry("sigma", D(1234.5));
    parameters.SetEntry("n", L(100000));
    header.AddMap("p", parameters);
    header.Finish();
    EXPECT_EQ(out.str(),
              "# ZARN-CSV 8 lines\n"
              "# third: 0.333333\n# small: 1e-07\n# big: 1.23457e+06\n# whole: 2\n"
              "# int: 1234567\n# negative: -42\n# p: \"n\"=100000;\"sigma\"=1234.5;\n");
}

TEST(CsvHeader, MapsGiveTheirTopLevelScalarsInKeyOrder) {
    struct Case {
        const char* name;
        std::function<void(CValueMap&)> fill;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"example", [](CValueMap& m) { m.SetEntry("sigma", D(1.5)); m.SetEntry("mode", S("fast")); },
         "# parameters: \"mode\"=\"fast\";\"sigma\"=1.5;"},
        {"kinds", [](CValueMap& m) {
             // The order is the map's own, neither that of insertion nor alphabetical: on, off, n
             // go in, and n, on, off come out. Booleans become 1 and 0; the nested entry and the
             // vector are left out.
             m.SetEntry("on", new CValueBool(true));
             m.SetEntry("off", new CValueBool(false));
             m.SetEntry("n", L(-3));
             m.SetEntry("sub/deep", L(1));
             m.SetEntry("vec", new CValueVector(L(1)));
         },
         "# parameters: \"n\"=-3;\"on\"=1;\"off\"=0;"},
        {"only nested", [](CValueMap& m) { m.SetEntry("a/b", L(1)); }, "# parameters: "},
        {"empty", [](CValueMap&) {}, "# parameters: "},
    };
    for (const Case& c : cases) {
        CValueMap m;
        c.fill(m);
        std::ostringstream out;
        CCsvHeader header(out, ';', '"');
        header.AddMap("parameters", m);
        header.Finish();
        // Comparing the whole vector also catches surplus lines. A map without top-level scalars
        // keeps its line, with nothing after the name, so the count is 2 in every case.
        EXPECT_EQ(Lines(out.str()), (std::vector<std::string>{"# ZARN-CSV 2 lines", c.line})) << c.name;
    }
    // The header's own delimiters are used.
    CValueMap m;
    m.SetEntry("t", S("x"));
    std::ostringstream out;
    CCsvHeader header(out, ',', '\'');
    header.AddMap("p", m);
    header.Finish();
    EXPECT_EQ(out.str(), "# ZARN-CSV 2 lines\n# p: 't'='x',\n");
}

TEST(CsvHeader, VersionBuildAndDateLines) {
    {
        RegistryVersion registry(S("Workbench"), S("2.1"));
        std::ostringstream out;
        CCsvHeader header(out, ';', '"');
        header.AddVersionInformation();
        header.Finish();
        auto lines = Lines(out.str());
        // Must be an ASSERT, because the checks below index up to lines[3].
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0], "# ZARN-CSV 4 lines");
        EXPECT_EQ(lines[1], "# Version: Workbench 2.1");
        EXPECT_TRUE(telvtest::RegexMatch(lines[2], c_szBuildPattern)) << lines[2];
        EXPECT_TRUE(telvtest::RegexMatch(lines[3], c_szDatePattern)) << lines[3];
        // The prefix "# Date/Time: " is 13 characters long, so the ten characters from there are
        // the date, as in 2021.03.07.
        EXPECT_EQ(lines[3].substr(13, 10), std::string(CDate(true).ToString('.').c_str()));
    }
    {
        // A version that is no text counts as empty; an application that is no
        // text as absent.
        RegistryVersion registry(S("Workbench"), L(3));
        std::ostringstream out;
        CCsvHeader header(out, ';', '"');
        header.AddVersionInformation();
        header.Finish();
        EXPECT_EQ(Lines(out.str())[1], "# Version: Workbench ");
    }
    // In both cases the version line is dropped although a version is registered, so the build
    // line moves up to index 1 and the count falls from 4 to 3. The casts give the list a single
    // element type.
    for (CValue* application : {static_cast<CValue*>(nullptr), static_cast<CValue*>(L(1))}) {
        RegistryVersion registry(application, S("2.1"));
        std::ostringstream out;
        CCsvHeader header(out, ';', '"');
        header.AddVersionInformation();
        header.Finish();
        auto lines = Lines(out.str());
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "# ZARN-CSV 3 lines");
        EXPECT_TRUE(telvtest::RegexMatch(lines[1], c_szBuildPattern)) << lines[1];
    }
}

TEST(CsvHeader, ImageAttributes) {
    CImage volume(IMAGE_GREY_8, CSize(256, 256, 100));
    CZarnHeaderTools::SetSpacing(volume, 0.5, 0.5, 1.0);
    std::ostringstream out;
    CCsvHeader header(out, ';', '"');
    header.AddImageAttributes(volume);
    header.Finish();
    EXPECT_EQ(out.str(), "# ZARN-CSV 3 lines\n# Spacing: 0.5, 0.5, 1\n# Size: 256, 256, 100\n");

    CImage labels(IMAGE_GREY_16, CSize(40, 30));
    CZarnHeaderTools::SetCreator(labels, "scanner");
    // Unlike an empty value in AddHeaderLine, an empty description yields no line at all. No
    // spacing was set either, so that line is missing too, and the two-dimensional size is written
    // with a depth of 1.
    CZarnHeaderTools::SetDescription(labels, "");
    CZarnHeaderTools::AddToHistory(labels, "Threshold(3)");
    CZarnHeaderTools::AddToHistory(labels, "Label");
    CZarnHeaderTools::SetNumberOfLabels(labels, 17);
    std::ostringstream out2;
    CCsvHeader header2(out2, ';', '"');
    header2.AddImageAttributes(labels);
    header2.Finish();
    EXPECT_EQ(out2.str(),
              "# ZARN-CSV 6 lines\n# Creator: scanner\n# Content Type: Labeled\n# History: Threshold(3) Label\n"
              "# Size: 40, 30, 1\n# No. Of Labels: 17\n");
}

TEST(CsvHeader, LineEndsOfFinishIgnoreTheDelimiterSettingAndLineBreaksBecomeBlanks) {
    // The setting is static and affects every CSV stream in the process. It is put back before the
    // first check, and Finish must still end its lines without a delimiter while it is active.
    CCsvOStream::s_bDelimiterAtNewLine = CCsvOStream::eDelimiterAtNewLine;
    std::ostringstream out;
    CCsvHeader header(out, ';', '"');
    header.AddHeaderLine("two", std::string("first\nsecond"));
    header.Finish();
    header << std::endl;
    CCsvOStream::s_bDelimiterAtNewLine = CCsvOStream::eNoDelimiterAtNewLine;
    // A line break inside a header line would break the announced count: it
    // is written as a blank. The manipulator line end follows the setting.
    EXPECT_EQ(out.str(), "# ZARN-CSV 2 lines\n# two: first second\n;\n");
    // The header works on the caller's stream itself, hence the comparison of addresses.
    EXPECT_EQ(&header.CsvStream().Stream(), &out);
}

// The example header (version, build, date, image attributes, parameters)
// followed by the example map as a table, read back by pandas with the
// announced number of lines skipped.
TEST(CsvHeader, PandasSkipsTheAnnouncedLinesAndReadsTheTable) {
    TELV_REQUIRE_PYTHON("pandas");
    RegistryVersion registry(S("Workbench"), S("2.1"));
    telvtest::TempDir dir;
    const std::string path = dir.File("features.csv");
    {
        std::ofstream file(path);
        CCsvHeader header(file, ';', '"');
        header.AddVersionInformation();
        CImage volume(IMAGE_GREY_8, CSize(256, 256, 100));
        CZarnHeaderTools::SetSpacing(volume, 0.5, 0.5, 1.0);
        header.AddImageAttributes(volume);
        CValueMap parameters;
        parameters.SetEntry("sigma", D(1.5));
        parameters.SetEntry("mode", S("fast"));
        header.AddMap("parameters", parameters);
        // Has to precede the table, since the header lines reach the file only here and must stand
        // at its top.
        header.Finish();
        CCsvOStreamAsTable table(file, ';', '"', 1.0f);
        table << *zarntest::ExampleMap();
    }
    auto lines = Lines(telvtest::ReadFile(path));
    // Seven header lines (count, version, build, date, spacing, size, parameters) plus the column
    // names and one data row.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "# ZARN-CSV 7 lines");
    EXPECT_EQ(lines[1], "# Version: Workbench 2.1");
    EXPECT_EQ(lines[4], "# Spacing: 0.5, 0.5, 1");
    EXPECT_EQ(lines[5], "# Size: 256, 256, 100");
    EXPECT_EQ(lines[6], "# parameters: \"mode\"=\"fast\";\"sigma\"=1.5;");

    // The script takes n from the first line and skips n lines from the top of the file. This
    // works only because the count includes its own line: with 6 instead of 7, the parameters line
    // would be read as column names.
    const char* script = R"(
import sys, re, pandas as pd
path = sys.argv[1]
first = open(path).readline()
n = int(re.match(r"# ZARN-CSV (\d+) lines", first).group(1))
df = pd.read_csv(path, sep=";", quotechar='"', skiprows=n)
print(n)
print("|".join(df.columns))
print("|".join(repr(v) for v in df.iloc[0].tolist()))
print(len(df))
)";
    auto r = telvtest::RunPython(script, {path});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output,
              "7\n"
              "area|hist/0|hist/1|name|label|center/x|center/y\n"
              "12.5|4|5|'pore'|3|1.5|2\n"
              "1\n");
}
