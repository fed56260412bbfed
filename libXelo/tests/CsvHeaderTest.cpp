// The "# ZARN-CSV" header block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <locale>
#include <sstream>
#include <string>

#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Io/CsvOstream.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/System/KorInit.h"
#include "XeloTestUtil.h"
#include "telvtest/Regex.h"
#include "telvtest/TestUtil.h"

namespace csvheadertest {

namespace {

using namespace xelotest;
using Xelo::CCsvHeader;

// Each test writes into a string stream through CCsvHeader and compares the text that comes out.
// The Add calls collect lines in memory, and Finish writes a count line followed by what was
// collected. The version lines depend on the process-wide registry, so one test requires that
// there is none and another starts the library, fills the registry and shuts it down again. The
// locale test likewise replaces global state and puts it back.
constexpr char v = Xelo::CCsvOStream::s_cValueDelimiter;
constexpr char s = Xelo::CCsvOStream::s_cStringDelimiter;

TEST(XeloCsvHeader, CountLineAndCollectedLines) {
    std::ostringstream out;
    CCsvHeader header(out, v, s);
    header.Finish();
    // The count includes the count line itself: no collected line gives 1, and three collected
    // lines below give 4.
    EXPECT_EQ(out.str(), "# ZARN-CSV 1 lines\n");

    std::ostringstream three;
    CCsvHeader h(three, v, s);
    h.AddHeaderLine("a", std::string("x y"));
    h.AddHeaderLine("b", 0.1);
    h.AddHeaderLine("c", 123.456789);
    EXPECT_EQ(three.str(), "");  // nothing before Finish
    h.Finish();
    // Doubles are cut to six significant digits, so 123.456789 becomes 123.457.
    EXPECT_EQ(three.str(), "# ZARN-CSV 4 lines\n# a: x y\n# b: 0.1\n# c: 123.457\n");
    h.Finish();
    // Finish also empties the collection. A second call therefore appends a new block that
    // announces 1 line and doesn't repeat a, b and c.
    EXPECT_EQ(three.str(), "# ZARN-CSV 4 lines\n# a: x y\n# b: 0.1\n# c: 123.457\n# ZARN-CSV 1 lines\n");

    std::ostringstream numbers;
    CCsvHeader n(numbers, v, s);
    n.AddHeaderLine("int", -3);
    n.AddHeaderLine("size", std::size_t{5000000000});
    n.AddHeaderLine("big", 1e20);
    // The count follows the added entries, not the line breaks inside them. These four entries
    // give 5, although the break in this text makes the block six physical lines long.
    n.AddHeaderLine("text", "two\nlines");
    n.Finish();
    EXPECT_EQ(numbers.str(), "# ZARN-CSV 5 lines\n# int: -3\n# size: 5000000000\n# big: 1e+20\n# text: two\nlines\n");

    // Destroyed before Finish: nothing is written.
    std::ostringstream lost;
    {
        // The inner block destroys the header before the check, which shows that the destructor
        // doesn't write the pending line.
        CCsvHeader gone(lost, v, s);
        gone.AddHeaderLine("a", 1);
    }
    EXPECT_EQ(lost.str(), "");
}

TEST(XeloCsvHeader, MapLines) {
    Tree map(M({{"size", L(3)}, {"name", S("abc")}, {"on", B(true)}, {"f", D(0.25)}, {"sub", M({{"x", L(1)}})},
                {"v", V({L(1)})}}));
    Tree onlyNested(M({{"m", M({{"x", L(1)}})}}));
    std::ostringstream out;
    CCsvHeader header(out, v, s);
    header.AddMap("parameters", *map);
    // A map without a plain value still takes up a line and counts; what follows its title is
    // empty.
    header.AddMap("nested", *onlyNested);
    header.Finish();
    // Keys come out by length and then alphabetically: f, on, name, size. The nested map sub and
    // the vector v are left out, and each pair is followed by the delimiter, the last one too.
    EXPECT_EQ(out.str(),
              "# ZARN-CSV 3 lines\n"
              "# parameters: \"f\"=0.25;\"on\"=1;\"name\"=\"abc\";\"size\"=3;\n"
              "# nested: \n");
    std::ostringstream other;
    CCsvHeader commas(other, ',', '\'');
    commas.AddMap("p", *Tree(M({{"size", L(3)}, {"name", S("abc")}})));
    commas.Finish();
    EXPECT_EQ(other.str(), "# ZARN-CSV 2 lines\n# p: 'name'='abc','size'=3,\n");
}

TEST(XeloCsvHeader, VersionLinesWithoutARegistry) {
    // With a registry present a Version line could appear and the count would change, so the test
    // stops here if one exists.
    ASSERT_FALSE(TELV::CRegistry::Exists());
    std::ostringstream out;
    CCsvHeader header(out, v, s);
    header.AddVersionInformation();
    header.Finish();
    // Build and clock times vary, so the text is matched as a pattern. The day is two characters
    // wide with a space as padding, which is why [ 1-3] accepts the 5th as " 5".
    const std::string expected = "# ZARN-CSV 3 lines\n"
        "# Build: (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] [0-9]{4}:[0-9]{2}:[0-9]{2}:[0-9]{2}\n"
        "# Date/Time: [0-9]{4}\\.[0-9]{2}\\.[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}\n";
    EXPECT_TRUE(telvtest::RegexMatch(out.str(), expected)) << out.str();
}

TEST(XeloCsvHeader, VersionLineFromTheRegistry) {
    telvtest::TempDir dir;
    // Has to be in place before KorInit, so that user data looked up through this variable falls
    // into the temporary directory.
    telvtest::ScopedEnv xdg("XDG_DATA_HOME", dir.Path());
    TELV::KorInit(3);
    ASSERT_TRUE(TELV::CRegistry::Exists());
    TELV::CRegistry& registry = TELV::CRegistry::Obj();
    registry.SetEntry(TELV::CValue_Key("main/application"), new TELV::CValueString("Korviewer"));
    // With an application name but no version entry, the Version line is still written and keeps
    // the space after the name.
    std::ostringstream noVersion;
    {
        CCsvHeader header(noVersion, v, s);
        header.AddVersionInformation();
        header.Finish();
    }
    registry.SetEntry(TELV::CValue_Key("main/version"), new TELV::CValueString("3.1 beta"));
    std::ostringstream withVersion;
    {
        CCsvHeader header(withVersion, v, s);
        header.AddVersionInformation();
        header.Finish();
    }
    // Both texts are already in their streams, so the checks below no longer need the registry.
    TELV::KorExit();
    // rfind with position 0 returns 0 just when the text begins with the given prefix. The build
    // and time values after it are left unchecked because they change.
    EXPECT_EQ(noVersion.str().rfind("# ZARN-CSV 4 lines\n# Version: Korviewer \n# Build: ", 0), 0u) << noVersion.str();
    EXPECT_EQ(withVersion.str().rfind("# ZARN-CSV 4 lines\n# Version: Korviewer 3.1 beta\n# Build: ", 0), 0u)
        << withVersion.str();
}

TEST(XeloCsvHeader, ImageAttributeLines) {
    TELV::CImage image(TELV::IMAGE_GREY_8, TELV::CSize(100, 120, 50));
    TELV::CZarnHeaderTools::SetSpacing(image, 1.5, 1.5, 1.5);
    std::ostringstream plain;
    {
        CCsvHeader header(plain, v, s);
        header.AddImageAttributes(image);
        header.Finish();
    }
    EXPECT_EQ(plain.str(), "# ZARN-CSV 3 lines\n# Spacing: 1.5, 1.5, 1.5\n# Size: 100, 120, 50\n");

    TELV::CZarnHeaderTools::SetCreator(image, "");
    TELV::CZarnHeaderTools::SetDescription(image, "grains");
    TELV::CZarnHeaderTools::SetContentType(image, "Labeled");
    TELV::CZarnHeaderTools::ReplaceHistory(image, "Load(a.pexa) EDT");
    TELV::CZarnHeaderTools::SetNumberOfLabels(image, 17);
    TELV::CZarnHeaderTools::SetSpacing(image, 1e-6, 2.5e-7, 0.001);
    std::ostringstream full;
    {
        CCsvHeader header(full, v, s);
        header.AddImageAttributes(image);
        header.Finish();
    }
    // The writer fixes the order of the lines, not the calls above: the number of labels was set
    // before the spacing but comes last. Six attribute lines and the count line give 7.
    EXPECT_EQ(full.str(),
              "# ZARN-CSV 7 lines\n# Description: grains\n# Content Type: Labeled\n# History: Load(a.pexa) EDT\n"
              "# Spacing: 1e-06, 2.5e-07, 0.001\n# Size: 100, 120, 50\n# No. Of Labels: 17\n");
}

struct CCommaNumbers : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

TEST(XeloCsvHeader, NumbersIgnoreTheGlobalLocale) {
    // The locale owns the facet and deletes it. The string stream must be created after this call,
    // because a new stream copies the global locale.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CCommaNumbers));
    std::ostringstream out;
    CCsvHeader header(out, v, s);
    header.AddHeaderLine("d", 0.5);
    header.AddMap("m", *Tree(M({{"x", D(1.25)}})));
    header.Finish();
    // Restored before the check so that the comma doesn't reach later tests.
    std::locale::global(previous);
    EXPECT_EQ(out.str(), "# ZARN-CSV 3 lines\n# d: 0.5\n# m: \"x\"=1.25;\n");
}

}  // namespace

}  // namespace csvheadertest
