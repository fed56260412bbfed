// Point fields as value maps, XML files, coordinate text and binary images.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "PointFieldPeers.h"
#include "Xelo/Algorithm/Modelling/MarkedPointField.h"
#include "Xelo/Algorithm/Modelling/RandomGenerator.h"
#include "Xelo/Algorithm/Modelling/RandomPointFields.h"
#include "Xelo/Io/MarkedPointFieldIO.h"
#include "XeloMessage.h"
#include "korlib2core/FileIo/CInputFile.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/FileRaces.h"
#include "telvtest/FullDisk.h"
#include "telvtest/KillMidWrite.h"
#include "telvtest/PeakMemory.h"
#include "telvtest/TestUtil.h"

using Xelo::CMarkedPoint;
using Xelo::CMarkedPointField;
using Xelo::CMarkedPointFieldIO;
using Xelo::CObservationWindow;
using xelotest::XeloWhat;
using FieldPtr = std::unique_ptr<CMarkedPointField>;
using Vec = std::vector<double>;

namespace {

// The value a double has after the XML text's six significant digits.
double Printed(double x) {
    // The longest "%.6g" text is sign, digit, point, five digits and an exponent such as e-308, 13
    // characters and the NUL, so 40 bytes cannot be cut short. 1.2345678 becomes "1.23457" and
    // comes back as the double nearest to that.
    char text[40];
    std::snprintf(text, sizeof text, "%.6g", x);
    return std::strtod(text, nullptr);
}

// The seed is fixed, so the tests that call this work on a repeatable field. The generator is a
// local that ends with the call, while the returned pointer owns the field.
FieldPtr ClusterField() {
    Xelo::CRandomGenerator g(31);
    return FieldPtr(Xelo::CRandomPointFields::MaternClusterPointField(2, TELV::CNumericVector<double>{6.0, 4.0}, 3.0, 5.0,
                                                                      0.4, Xelo::Periodic, &g));
}

// Reads the map through PointFieldFromMap; the message of a refusal, else "ok".
std::string FromMap(const TELV::CValueMap& map) {
    try {
        // Holding the result in a unique_ptr frees a field that was read successfully; only the
        // outcome text leaves the function.
        std::unique_ptr<CMarkedPointField> f(CMarkedPointFieldIO::PointFieldFromMap(map));
        return "ok";
    } catch (const Xelo::CException& e) {
        return xelotest::Message(e);
    } catch (const TELV::CException& e) {
        // The "value: " prefix separates an error raised by the value model, such as a missing
        // key, from a refusal worded by the point field code, so a case also pins down which layer
        // stopped the read.
        return std::string("value: ") + e.what();
    }
}

}  // namespace

// The loaded field cannot be compared with the original directly, because the text has rounded its
// coordinates. A third field is built from the rounded values instead and serves as the
// expectation.
TEST(XeloPointFieldFiles, SavedAndLoadedClusterFieldIsEqual) {
    telvtest::TempDir dir;
    FieldPtr f = ClusterField();
    // A nearly empty draw would make the comparisons below prove little.
    ASSERT_GT(f->Entries(), 20u);
    const std::string file = dir.File("cluster.xml");
    CMarkedPointFieldIO::Save(file.c_str(), *f);
    FieldPtr back(CMarkedPointFieldIO::Load(file.c_str()));
    // The XML text keeps six significant digits of every coordinate.
    CMarkedPointField printed(2, 1, true);
    // The window is taken over unrounded because bounds such as 6 and 4 survive six digits
    // exactly. Rounding cannot carry a coordinate past such a bound either: 5.9999997 becomes 6,
    // never more.
    printed.SetWindow(f->Window());
    for (unsigned long i = 0; i < f->Entries(); ++i)
        printed.InsertPoint(new CMarkedPoint(Printed((*f->PointAt(i))[0]), Printed((*f->PointAt(i))[1])));
    EXPECT_TRUE(back->Equal(printed));
    EXPECT_STREQ(back->Description(), "Matern cluster point field");
    EXPECT_EQ(back->Window().Max(0), 6.0);
    EXPECT_EQ(back->PartsPerDirection(), 1);
    EXPECT_TRUE(back->SurelySimple());
    // Saving what was loaded writes the same bytes.
    CMarkedPointFieldIO::Save(dir.File("again.xml").c_str(), *back);
    // Byte equality holds because the rounding is idempotent: a value already reduced to six
    // digits prints as the same six digits again. The entries must also come back in the same
    // order.
    EXPECT_EQ(telvtest::ReadFile(dir.File("again.xml")), telvtest::ReadFile(file));
}

TEST(XeloPointFieldFiles, MarksMultiplicitiesAndEmptyFields) {
    telvtest::TempDir dir;
    // The arguments are the dimension, the parts per direction and whether the field is simple. It
    // must be false here, since a point is about to be inserted three times.
    CMarkedPointField f(2, 2, false);
    f.SetWindow(CObservationWindow(2, Vec{-1.0, 0.0}, Vec{1.0, 2.0}));
    f.SetDescription("two marks, one copy");
    auto* marked = new CMarkedPoint(0.5, 1.5);
    marked->SetMark(new TELV::CValueDouble(2.5));
    f.InsertPoint(marked);
    // Equal coordinates are merged into one entry with a higher multiplicity. One marked point and
    // three copies therefore give Entries 2 but NumberPoints 1 + 3 = 4, and the field is no longer
    // simple.
    for (int i = 0; i < 3; ++i) f.InsertPoint(new CMarkedPoint(-0.25, 0.75));
    CMarkedPointFieldIO::Save(dir.File("f.xml").c_str(), f);
    FieldPtr back(CMarkedPointFieldIO::Load(dir.File("f.xml").c_str()));
    EXPECT_TRUE(back->Equal(f));  // the copies are counted again
    EXPECT_EQ(back->NumberPoints(), 4u);
    EXPECT_EQ(back->PartsPerDirection(), 2);
    EXPECT_FALSE(back->Simple());
    // Looking the point up by its coordinates keeps the check independent of the index it has
    // after loading. Both coordinates are exact in six digits, so the search for 0.5 and 1.5 can
    // match exactly.
    const CMarkedPoint* p = back->PointAt(static_cast<unsigned long>(back->FindCoordinates({0.5, 1.5})));
    ASSERT_NE(p->Mark(), nullptr);
    EXPECT_EQ(p->Mark()->Double(), 2.5);
    EXPECT_STREQ(back->Description(), "two marks, one copy");
    std::unique_ptr<TELV::CValueMap> map(CMarkedPointFieldIO::PointField2Map(f));
    EXPECT_EQ(map->EntryLong("NumberPoints"), 4);
    EXPECT_EQ(map->EntryLong("Entries"), 2);
    EXPECT_FALSE(map->EntryBool("Simple"));

    // An empty field still writes a "Points" map, with size 0, and the reader insists on that key:
    // zero entries do not excuse its absence. Window and simplicity have to survive without a
    // single point.
    CMarkedPointField empty(3, 1, true);
    empty.SetWindow(CObservationWindow(3, 2.0));
    std::unique_ptr<TELV::CValueMap> emptyMap(CMarkedPointFieldIO::PointField2Map(empty));
    EXPECT_EQ(emptyMap->EntryLong("Entries"), 0);
    EXPECT_EQ(emptyMap->Entry("Points", true)->Map()->Size(), 0u);
    FieldPtr emptyBack(CMarkedPointFieldIO::PointFieldFromMap(*emptyMap));
    EXPECT_EQ(emptyBack->Entries(), 0u);
    EXPECT_EQ(emptyBack->Window().Max(2), 2.0);
    EXPECT_TRUE(emptyBack->SurelySimple());
    // The entry is removed only after the good read, as the same map serves both checks. The
    // refusal comes from the map's own lookup, hence the "value: " prefix.
    emptyMap->RemoveEntry("Points");
    EXPECT_EQ(FromMap(*emptyMap), "value: No entry found for key 'Points'.");
}

// The index is padded to the number of digits in the entry count, not in the largest index. Ten
// entries end at index 9 but already use two digits, "point 09", and 1000 entries use four, "point
// 0999". Zero entries still give one digit. Equal widths make the text order of the keys the same
// as the order of the indices.
TEST(XeloPointFieldFiles, PointKeyWidths) {
    const std::tuple<unsigned long, unsigned long, const char*> cases[] = {
        {0, 0, "point 0"},      {8, 9, "point 8"},       {0, 10, "point 00"},       {9, 10, "point 09"},
        {7, 150, "point 007"},  {149, 150, "point 149"}, {0, 1000, "point 0000"},   {999, 1000, "point 0999"},
        {1000, 1001, "point 1000"},
    };
    for (const auto& [index, entries, key] : cases) EXPECT_EQ(CMarkedPointFieldIO::PointKey(index, entries), key);
}

TEST(XeloPointFieldFiles, XmlTextHoldsTheKeys) {
    TELV_REQUIRE_PYTHON("xml.etree.ElementTree");
    telvtest::TempDir dir;
    CMarkedPointField f(2, 1, true);
    f.SetWindow(CObservationWindow(2, Vec{3.0, 2.0}));
    f.SetDescription("twelve and one");
    // Multiples of 0.25 print exactly in six digits, and the last x, 2.75, stays inside the
    // window's 3. Index 7 gives 0.25 * 7 = 1.75, the value the script prints for "point 07".
    for (int i = 0; i < 12; ++i) f.InsertPoint(new CMarkedPoint(0.25 * i, 1.5));
    // A mark is stored under the key "Tag" with its value type as the element name, so the long 7
    // appears as a long element. Point 7 has no mark, and its keys show that "Tag" is then left
    // out. Its coordinates differ from those of the twelve others, so it forms entry 13.
    auto* tagged = new CMarkedPoint(1.0, 1.0);
    tagged->SetMark(new TELV::CValueLong(7));
    f.InsertPoint(tagged);
    CMarkedPointFieldIO::Save(dir.File("f.xml").c_str(), f);
    const auto result = telvtest::RunPython(R"(
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
top = {e.get("id"): e for e in root}
print(sorted(top))
w = {e.get("id"): e.text for e in top["Window"]}
print(w["Dimension"], w["Min 0"], w["Max 0"], w["Min 1"], w["Max 1"])
points = [e.get("id") for e in top["Points"]]
print(points[0], points[7], points[12], len(points))
p7 = {e.get("id"): e for e in top["Points"][7]}
print(sorted(p7), [c.text for c in p7["Coordinates"]], p7["Multiplicity"].text)
tagged = {e.get("id"): e for e in top["Points"][12]}
print(tagged["Tag"].tag, tagged["Tag"].text)
print(top["Entries"].text, top["NumberPoints"].text, top["Simple"].text, top["Description"].text)
)",
                                            {dir.File("f.xml")});
    // The exit code is tested first, so a script that fails ends the test with its own error text
    // and not with a long difference of outputs.
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output,
              "['Description', 'Dimension', 'Entries', 'NumberPoints', 'PartsPerDirection', 'Points', 'Simple', "
              "'Window']\n"
              "2 0 3 0 2\n"
              "point 00 point 07 point 12 13\n"
              "['Coordinates', 'Multiplicity'] ['1.75', '1.5'] 1\n"
              "long 7\n"
              "13 13 true twelve and one\n")
        << result.output;
}

TEST(XeloPointFieldFiles, CoordinateText) {
    telvtest::TempDir dir;
    CMarkedPointField one(2, 1, true);
    one.SetWindow(CObservationWindow(2, 3.0));
    one.InsertPoint(new CMarkedPoint(1.0, 2.5));
    CMarkedPointFieldIO::SaveCoordinates(dir.File("one.txt").c_str(), one);
    // A blank follows each coordinate, the last one included, so the line ends in a blank and a
    // newline. Dropping that blank would change the file format.
    EXPECT_EQ(telvtest::ReadFile(dir.File("one.txt")), "1.000000 2.500000 \n");

    // Rounding (ties to even included), signs, tiny and large values as the
    // C library prints them.
    CMarkedPointField many(3, 1, true);
    // The window has to hold the largest values below. Random coordinates stay within 2^45, about
    // 3.5e13, and the listed ones go down to -3e13, so 1e14 leaves room on both sides.
    many.SetWindow(CObservationWindow(3, Vec{-1e14, -1e14, -1e14}, Vec{1e14, 1e14, 1e14}));
    // Odd multiples of 1/128 have exactly seven decimals ending in 5, which are true ties at the
    // sixth: 0.0078125 goes down to 0.007812, while 0.0234375 goes up to 0.023438. Negative zero
    // and -1e-300 must both keep their sign and print as -0.000000.
    std::vector<Vec> points = {{0.0000005, -0.0000005, 2.0000004999},
                               {123456789012.3456, -999999.9999995, 1e-7},
                               {0.1, 0.2, 0.3},
                               {1.0 / 128, 3.0 / 128, -5.0 / 128},
                               {-0.0, -1e-300, 5e-324},
                               {1099511627776.0, 1099511627775.9999, -3e13}};
    // The draws may differ between standard libraries, and the order in which the two arguments of
    // ldexp are evaluated is open too. Neither matters, because the expected text is made from the
    // very same points.
    std::mt19937_64 rng(9);
    for (int i = 0; i < 3000; ++i) {
        Vec p(3);
        for (double& x : p) {
            x = std::ldexp(std::uniform_real_distribution<double>(-1.0, 1.0)(rng),
                           std::uniform_int_distribution<int>(-40, 45)(rng));
            // Scaling by 2^20, rounding and scaling back leaves a multiple of 2^-20. Magnitudes
            // below 2^-21 turn into zero but keep their sign, so negative zeros occur here as
            // well.
            if (i % 7 == 0) x = std::ldexp(std::round(std::ldexp(x, 20)), -20);  // short binary fractions: ties
        }
        points.push_back(p);
    }
    std::string expected;
    for (const Vec& p : points) {
        many.InsertPoint(new CMarkedPoint(p));
        char line[400];
        // The C library itself supplies the reference. With magnitudes up to 1e14 a number takes
        // at most 23 characters, so three of them fit the 400 bytes easily. The lines are added in
        // insertion order, which the saved file must therefore follow.
        std::snprintf(line, sizeof line, "%lf %lf %lf \n", p[0], p[1], p[2]);
        expected += line;
    }
    CMarkedPointFieldIO::SaveCoordinates(dir.File("many.txt").c_str(), many);
    EXPECT_EQ(telvtest::ReadFile(dir.File("many.txt")), expected);
}

TEST(XeloPointFieldFiles, CoordinateTextReadsWithNumpy) {
    TELV_REQUIRE_PYTHON("numpy");
    telvtest::TempDir dir;
    FieldPtr f = ClusterField();
    CMarkedPointFieldIO::SaveCoordinates(dir.File("c.txt").c_str(), *f);
    // The second file holds the coordinates as they are in memory, so the script can measure what
    // the text format loses.
    std::vector<std::vector<double>> rows;
    for (unsigned long i = 0; i < f->Entries(); ++i) rows.emplace_back(f->PointAt(i)->begin(), f->PointAt(i)->end());
    telvtest::WriteFile(dir.File("exact.txt"), xelotest::Rows(rows));
    const auto result = telvtest::RunPython(R"(
import sys, numpy as np
a = np.loadtxt(sys.argv[1]); b = np.loadtxt(sys.argv[2])
assert a.shape == b.shape, (a.shape, b.shape)
print("max", np.abs(a - b).max() <= 5e-7, a.shape[0])
)",
                                            {dir.File("c.txt"), dir.File("exact.txt")});
    // Six decimals allow an error of half a unit in the sixth, which is the 5e-7 in the script.
    // The number of rows is part of the expected output, so a lost or doubled line fails as well
    // as an inexact one.
    EXPECT_EQ(result.output, "max True " + std::to_string(f->Entries()) + "\n");
}

TEST(XeloPointFieldFiles, ImagesEqualANumpyRasterisation) {
    TELV_REQUIRE_PYTHON("numpy");
    telvtest::TempDir dir;
    struct Case {
        unsigned long d;
        Vec size;
        // For two dimensions the z extent is 0, which the code below has to treat as a single
        // slice.
        TELV::CSize pixels;
    };
    const Case cases[] = {
        {2, {6.0, 4.0}, TELV::CSize(37, 23, 0)},
        {3, {3.0, 2.0, 5.0}, TELV::CSize(13, 9, 17)},
    };
    for (const Case& c : cases) {
        Xelo::CRandomGenerator g(55);
        FieldPtr f(Xelo::CRandomPointFields::PoissonPointField(c.d, TELV::CNumericVector<double>(c.size.begin(), c.size.end()), 30.0, &g));
        // Points on the upper faces and in the far corner.
        Vec corner(c.size);
        // A point on the upper bound divides to about the pixel count, for example 6 / (6/37) =
        // 37, one past the last index 36. It must be pulled back into the last pixel. Random
        // points would hardly ever land exactly on the bound, so two are placed there.
        f->InsertPoint(new CMarkedPoint(corner));
        corner[0] = 0.0;
        f->InsertPoint(new CMarkedPoint(corner));
        std::unique_ptr<TELV::CImage> image(CMarkedPointFieldIO::PointField2Image(*f, c.pixels));
        EXPECT_EQ(image->Type(), TELV::IMAGE_BINARY_FG);
        double sx = 0, sy = 0, sz = 0;
        ASSERT_TRUE(TELV::CZarnHeaderTools::GetSpacing(*image, sx, sy, sz));
        // The image keeps its spacing in single precision, so the expectation goes through float
        // as well: 6/37 as a double would not compare equal. The script uses float32 steps for the
        // same reason, since the rounded step can decide which pixel a point near a border falls
        // into.
        EXPECT_EQ(sx, static_cast<double>(static_cast<float>(c.size[0] / c.pixels.x)));
        EXPECT_EQ(sy, static_cast<double>(static_cast<float>(c.size[1] / c.pixels.y)));
        if (c.d == 3) {
            EXPECT_EQ(sz, static_cast<double>(static_cast<float>(c.size[2] / c.pixels.z)));
        }
        // pixels.z is 0 in the planar case; without the 1 the loops would not visit a single
        // pixel.
        const std::int64_t nz = c.d == 3 ? c.pixels.z : 1;
        std::vector<double> ones;
        for (std::int64_t z = 0; z < nz; ++z)
            for (std::int64_t y = 0; y < c.pixels.y; ++y)
                for (std::int64_t x = 0; x < c.pixels.x; ++x) {
                    // Addresses are formed from the strides, so the test does not assume that rows
                    // or slices lie next to each other without gaps.
                    const auto* p = image->Buffer().Ptr() + x * image->Stride().x + y * image->Stride().y +
                                    z * image->Stride().z;
                    // Three numbers are stored per set pixel even in two dimensions, with z = 0,
                    // so the script can split the flat list into triples in both cases.
                    if (*p) ones.insert(ones.end(), {double(x), double(y), double(z)});
                    ASSERT_TRUE(*p == 0 || *p == 1);
                }
        std::vector<std::vector<double>> rows;
        for (unsigned long i = 0; i < f->Entries(); ++i) rows.emplace_back(f->PointAt(i)->begin(), f->PointAt(i)->end());
        telvtest::WriteFile(dir.File("p.txt"), xelotest::Rows(rows));
        telvtest::WriteFile(dir.File("ones.txt"), xelotest::Rows({ones}));
        // The script repeats the rasterisation independently: divide by the step, truncate, and
        // limit the index to n - 1. Its arrays are indexed slowest axis first, so x, y, z turn
        // into [z, y, x], or [y, x] in the plane, and the sizes are reversed in the same way.
        const auto result = telvtest::RunPython(R"(
import sys, numpy as np
p = np.loadtxt(sys.argv[1], ndmin=2)
size = [float(v) for v in sys.argv[3].split(",")]
n = [int(v) for v in sys.argv[4].split(",")]
step = np.array([np.float32(s / k) for s, k in zip(size, n)], dtype=np.float64)
pos = np.minimum(np.trunc(p / step).astype(int), np.array(n) - 1)
img = np.zeros(n[::-1] if len(n) == 3 else (n[1], n[0]), dtype=np.uint8)
for q in pos:
    img[tuple(q[::-1])] = 1
ones = np.loadtxt(sys.argv[2]).reshape(-1, 3).astype(int)
mine = np.zeros_like(img)
for x, y, z in ones:
    mine[(z, y, x) if len(n) == 3 else (y, x)] = 1
print("equal", bool((img == mine).all()), int(img.sum()))
)",
                                                {dir.File("p.txt"), dir.File("ones.txt"),
                                                 std::to_string(c.size[0]) + "," + std::to_string(c.size[1]) +
                                                     (c.d == 3 ? "," + std::to_string(c.size[2]) : ""),
                                                 std::to_string(c.pixels.x) + "," + std::to_string(c.pixels.y) +
                                                     (c.d == 3 ? "," + std::to_string(c.pixels.z) : "")});
        // Only the equality is tested. The number of set pixels stands in the output as a help
        // when the test fails.
        EXPECT_NE(result.output.find("equal True"), std::string::npos) << result.output;
    }
}

TEST(XeloPointFieldFiles, ImagesNeverReachOutside) {
    // A translated window puts points before pixel 0 or past the last pixel:
    // those are left out; nothing is written outside the image.
    CMarkedPointField f(2, 1, true);
    // The step is 10 / 10 = 1 on both axes, and pixels are counted from coordinate 0, not from the
    // window's lower bound. The points thus fall on x = -4, on row 19 and on row 10, all outside 0
    // to 9. Row 10 is not pulled back to 9, because 10.0 is here the window's lower bound, not its
    // upper one.
    f.SetWindow(CObservationWindow(2, Vec{-5.0, 10.0}, Vec{5.0, 20.0}));
    f.InsertPoint(new CMarkedPoint(-4.0, 15.0));
    f.InsertPoint(new CMarkedPoint(1.5, 19.99));
    f.InsertPoint(new CMarkedPoint(2.5, 10.0));
    std::unique_ptr<TELV::CImage> image(CMarkedPointFieldIO::PointField2Image(f, TELV::CSize(10, 10)));
    int set = 0;
    // The sum runs over the whole buffer, not just over the pixels, so a stray write into padding
    // would show too.
    for (std::size_t i = 0; i < image->Buffer().Size(); ++i) set += image->Buffer().Ptr()[i];
    EXPECT_EQ(set, 0);

    CMarkedPointField g(2, 1, true);
    g.SetWindow(CObservationWindow(2, 10.0));
    g.InsertPoint(new CMarkedPoint(10.0, 10.0));
    std::unique_ptr<TELV::CImage> edge(CMarkedPointFieldIO::PointField2Image(g, TELV::CSize(10, 10)));
    // Here 10.0 is the upper bound on both axes, so the point belongs to the last pixel, 9 and 9,
    // instead of being left out.
    EXPECT_EQ(edge->Buffer().Ptr()[9 * edge->Stride().y + 9 * edge->Stride().x], 1);

    // More points than 16 bits count, one per pixel centre: every pixel is set.
    CMarkedPointField dense(2, 1, true);
    // 280 * 250 is 70000, above 65535. The step is 1, so the centre x + 0.5 truncates to pixel x
    // and no two points share a pixel; the count of ones must equal the count of points.
    dense.SetWindow(CObservationWindow(2, Vec{280.0, 250.0}));
    for (int y = 0; y < 250; ++y)
        for (int x = 0; x < 280; ++x) dense.InsertPoint(new CMarkedPoint(x + 0.5, y + 0.5));
    std::unique_ptr<TELV::CImage> full(CMarkedPointFieldIO::PointField2Image(dense, TELV::CSize(280, 250)));
    std::size_t ones = 0;
    for (std::int64_t y = 0; y < 250; ++y)
        for (std::int64_t x = 0; x < 280; ++x) ones += full->Buffer().Ptr()[x * full->Stride().x + y * full->Stride().y];
    EXPECT_EQ(ones, 70000u);

    struct Case {
        unsigned long d;
        TELV::CSize size;
        const char* message;
    };
    // A zero extent is refused only on an axis the dimension uses: z = 0 is an error in three
    // dimensions and is ignored in two. The last case shows that a field without points gives an
    // image without complaint.
    const Case cases[] = {
        {1, TELV::CSize(4, 4), "CMarkedPointField::PointField2Image Only implemented for dimension 2 and 3!"},
        {2, TELV::CSize(0, 4), "CMarkedPointField::PointField2Image No positive size!"},
        {2, TELV::CSize(4, 0), "CMarkedPointField::PointField2Image No positive size!"},
        {3, TELV::CSize(4, 4, 0), "CMarkedPointField::PointField2Image No positive size!"},
        {2, TELV::CSize(4, 4, 0), "<nothing thrown>"},
    };
    for (const Case& c : cases) {
        CMarkedPointField h(c.d, 1, true);
        EXPECT_EQ(XeloWhat([&] { std::unique_ptr<TELV::CImage>(CMarkedPointFieldIO::PointField2Image(h, c.size)); }),
                  c.message);
    }
}

TEST(XeloPointFieldFiles, ReadingChecksCountsBeforeMakingAnything) {
    telvtest::TempDir dir;
    EXPECT_EQ(XeloWhat([&] { CMarkedPointFieldIO::Load(dir.File("missing.xml").c_str()); }),
              "CMarkedPointField::Load File open error!");

    // This small valid field is the starting point for the cases. With two entries the keys have
    // one digit, "point 0" and "point 1", which the edits rely on.
    CMarkedPointField f(2, 2, false);
    f.SetWindow(CObservationWindow(2, 4.0));
    f.InsertPoint(new CMarkedPoint(1.0, 1.0));
    f.InsertPoint(new CMarkedPoint(3.0, 2.0));
    using Edit = std::function<void(TELV::CValueMap&)>;
    // Returns a reference into the caller's map, so an edit through it changes the map that is
    // read afterwards.
    auto point = [](TELV::CValueMap& m, const char* key) -> TELV::CValueMap& {
        return *m.Entry("Points", true)->Map()->Entry(key, true)->Map();
    };
    struct Case {
        Edit edit;
        std::string expected;
    };
    const Case cases[] = {
        {[](TELV::CValueMap&) {}, "ok"},
        {[](TELV::CValueMap& m) { m.SetEntry("Dimension", new TELV::CValueLong(3)); },
         "CMarkedPointField::PointFieldFromMap Dimension does not match the window!"},
        {[](TELV::CValueMap& m) { m.SetEntry("Dimension", new TELV::CValueLong(-1)); },
         "CMarkedPointField::PointFieldFromMap Dimension does not match the window!"},
        {[](TELV::CValueMap& m) {
             // Both dimensions are raised together so that they still agree; otherwise the
             // mismatch check would answer first. The count of bounds in the window must then stop
             // the read before anything is sized by two thousand million axes.
             m.SetEntry("Dimension", new TELV::CValueLong(2000000000));
             m.Entry("Window", true)->Map()->SetEntry("Dimension", new TELV::CValueLong(2000000000));
         },
         "CMarkedPointField::WindowFromMap Dimension of window does not match its bounds!"},
        // 300^2 cells would wrap the 16-bit cell numbers; 65537 would narrow to 1.
        {[](TELV::CValueMap& m) { m.SetEntry("PartsPerDirection", new TELV::CValueLong(300)); },
         "CMarkedPointField::CMarkedPointField Number of cells not between 1 and 65535!"},
        {[](TELV::CValueMap& m) { m.SetEntry("PartsPerDirection", new TELV::CValueLong(65537)); },
         "CMarkedPointField::PointFieldFromMap Number of parts per direction not between 1 and 65535!"},
        {[](TELV::CValueMap& m) { m.SetEntry("PartsPerDirection", new TELV::CValueLong(0)); },
         "CMarkedPointField::PointFieldFromMap Number of parts per direction not between 1 and 65535!"},
        {[](TELV::CValueMap& m) { m.SetEntry("Entries", new TELV::CValueLong(2000000000)); },
         "CMarkedPointField::PointFieldFromMap More entries than points in the map!"},
        {[](TELV::CValueMap& m) { m.SetEntry("Entries", new TELV::CValueLong(-3)); },
         "CMarkedPointField::PointFieldFromMap More entries than points in the map!"},
        {[](TELV::CValueMap& m) { m.SetEntry("Entries", new TELV::CValueLong(1)); }, "ok"},
        {[&](TELV::CValueMap& m) {
             // Three coordinates for a field of dimension 2: the point's own length is checked,
             // not just the dimension the map states.
             point(m, "point 1")
                 .SetEntry("Coordinates", new TELV::CValueVector(new TELV::CValueDouble(1), new TELV::CValueDouble(1),
                                                                 new TELV::CValueDouble(1)));
         },
         "CMarkedPointField::PointFieldFromMap Dimension of point not equal to dimension of field!"},
        {[&](TELV::CValueMap& m) {
             auto* v = new TELV::CValueVector();
             v->SetEntry(0, new TELV::CValueDouble(9.0));
             v->SetEntry(1, new TELV::CValueDouble(1.0));
             point(m, "point 0").SetEntry("Coordinates", v);
         },
         "CMarkedPointField::InsertPoint Point not in window!"},
        // Below the window's first bound, and past the last on the second axis.
        {[&](TELV::CValueMap& m) {
             point(m, "point 0")
                 .SetEntry("Coordinates", new TELV::CValueVector(new TELV::CValueDouble(-0.5), new TELV::CValueDouble(1)));
         },
         "CMarkedPointField::InsertPoint Point not in window!"},
        {[&](TELV::CValueMap& m) {
             point(m, "point 0")
                 .SetEntry("Coordinates", new TELV::CValueVector(new TELV::CValueDouble(1), new TELV::CValueDouble(4.5)));
         },
         "CMarkedPointField::InsertPoint Point not in window!"},
        {[&](TELV::CValueMap& m) { point(m, "point 0").SetEntry("Multiplicity", new TELV::CValueLong(0)); },
         "CMarkedPointField::PointFieldFromMap Multiplicity not positive!"},
        {[&](TELV::CValueMap& m) {
             // The two largest signed 32-bit values add up to 4294967294, which no longer fits a
             // signed 32-bit total but still fits an unsigned one. "Simple" is set to false to go
             // with multiplicities above 1.
             point(m, "point 0").SetEntry("Multiplicity", new TELV::CValueLong(2147483647));
             point(m, "point 1").SetEntry("Multiplicity", new TELV::CValueLong(2147483647));
             m.SetEntry("Simple", new TELV::CValueBool(false));
         },
         "ok"},
        {[](TELV::CValueMap& m) { m.Entry("Points", true)->Map()->RemoveEntry("point 1"); },
         "CMarkedPointField::PointFieldFromMap More entries than points in the map!"},
        {[](TELV::CValueMap& m) { m.Entry("Window", true)->Map()->RemoveEntry("Max 1"); },
         "CMarkedPointField::WindowFromMap Dimension of window does not match its bounds!"},
        {[](TELV::CValueMap& m) {
             // Exchanging one key for another keeps the number of entries in the window, so the
             // count check passes and only the lookup of "Max 1" fails. That is why this message
             // comes from the value model, unlike the case that merely removes the key.
             TELV::CValueMap& w = *m.Entry("Window", true)->Map();
             w.RemoveEntry("Max 1");
             w.SetEntry("Max 7", new TELV::CValueDouble(1.0));
         },
         "value: No entry found for key 'Max 1'."},
        // Not a number compares false with everything: such a point would
        // pass the window test, such a window would hold nothing.
        {[](TELV::CValueMap& m) { m.Entry("Window", true)->Map()->SetEntry("Min 1", new TELV::CValueDouble(NAN)); },
         "CMarkedPointField::WindowFromMap Bound of axis 1 is not a number!"},
        {[](TELV::CValueMap& m) { m.Entry("Window", true)->Map()->SetEntry("Max 0", new TELV::CValueDouble(-NAN)); },
         "CMarkedPointField::WindowFromMap Bound of axis 0 is not a number!"},
        {[&](TELV::CValueMap& m) {
             point(m, "point 1")
                 .SetEntry("Coordinates", new TELV::CValueVector(new TELV::CValueDouble(1), new TELV::CValueDouble(NAN)));
         },
         "CMarkedPointField::PointFieldFromMap Coordinate 1 of point 1 is not a number!"},
    };
    for (const Case& c : cases) {
        // The map is made anew for each case, so no edit carries over into the next one.
        std::unique_ptr<TELV::CValueMap> map(CMarkedPointFieldIO::PointField2Map(f));
        c.edit(*map);
        EXPECT_EQ(FromMap(*map), c.expected);
    }

    // The root element is never closed, so the failure arises in the XML layer and has the value
    // model's exception type, not the point field's.
    telvtest::WriteFile(dir.File("bad.xml"), "<config><long id=\"Dimension\">2</long>");
    EXPECT_THROW(CMarkedPointFieldIO::Load(dir.File("bad.xml").c_str()), TELV::CException);

    // Not a number in the file's own spelling.
    CMarkedPointFieldIO::Save(dir.File("nan.xml").c_str(), f);
    std::string text = telvtest::ReadFile(dir.File("nan.xml"));
    const std::size_t at = text.find("<double id=\"Max 0\">");
    ASSERT_NE(at, std::string::npos);
    // The replaced stretch ends just before the closing tag, so the element stays well formed and
    // only its number changes. "1.#QNAN" is how older Microsoft C runtimes print a quiet NaN; it
    // has to be recognised as one and not read as the 1 at its start.
    text.replace(at, text.find("</double>", at) - at, "<double id=\"Max 0\">1.#QNAN");
    telvtest::WriteFile(dir.File("nan.xml"), text);
    EXPECT_EQ(XeloWhat([&] { CMarkedPointFieldIO::Load(dir.File("nan.xml").c_str()); }),
              "CMarkedPointField::WindowFromMap Bound of axis 0 is not a number!");
}

// A FIFO would block the open for ever, a folder reports a length of 2^63 - 1
// and a device reads without end: none is opened.
TEST(XeloPointFieldFiles, NamesOfWhatIsNoRegularFileAreRefused) {
    telvtest::TempDir dir;
    const std::string fifo = dir.File("fifo.xml");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir.File("folder.xml"));
    // The link has an ordinary name but leads to the FIFO, so the file type must be judged by the
    // link's target.
    std::filesystem::create_symlink(fifo, dir.File("link.xml"));
    for (const std::string& path : {fifo, dir.File("folder.xml"), dir.File("link.xml"), std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        // The path is captured by value, so a load that outlasts the time limit does not refer to
        // the loop's variable.
        const auto read = telvtest::WithinTime(
            [path] { return XeloWhat([&] { delete CMarkedPointFieldIO::Load(path.c_str()); }); });
        ASSERT_TRUE(read.has_value()) << "hangs";
        EXPECT_EQ(*read, "CMarkedPointField::Load File open error!");
    }
    // Nor is any of them written.
    CMarkedPointField f(2, 1, true);
    f.SetWindow(CObservationWindow(2, 1.0));
    f.InsertPoint(new CMarkedPoint(0.5, 0.5));
    for (const std::string& path : {fifo, dir.File("folder.xml")}) {
        SCOPED_TRACE(path);
        const auto written = telvtest::WithinTime([path, &f] {
            // Both savers run under one time limit, and their messages are joined so that a single
            // comparison covers the two.
            return XeloWhat([&] { CMarkedPointFieldIO::Save(path.c_str(), f); }) + " | " +
                   XeloWhat([&] { CMarkedPointFieldIO::SaveCoordinates(path.c_str(), f); });
        });
        ASSERT_TRUE(written.has_value()) << "hangs";
        EXPECT_EQ(*written,
                  "CMarkedPointField::Save File open error! | CMarkedPointField::SaveCoordinates File open error!");
    }
}

namespace {

// What loading the file gives: "read", the loader's message, or the value
// model's or another exception's text.
std::string LoadOutcome(const std::string& path) {
    try {
        // The field is deleted at once, since only the outcome of the load counts.
        delete CMarkedPointFieldIO::Load(path.c_str());
        return "read";
    } catch (const Xelo::CException& e) {
        return xelotest::Message(e);
    } catch (const TELV::CException& e) {
        return std::string("value: ") + e.what();
    } catch (const std::exception& e) {
        // Handlers are tried in order, so the general one has to stand last. A failed allocation
        // ends here as "other: ", which matches none of the outcomes the tests accept.
        return std::string("other: ") + e.what();
    }
}

}  // namespace

// Files larger than the memory (sparse: no room on the disk) are refused
// before anything is taken for them, saying so, 3 GiB of zeros by their
// first bytes as a short file of zeros is; neither is read.
TEST(XeloPointFieldFiles, FilesBeyondTheMemoryAndFilesOfZerosAreRefusedUnread) {
    // The memory the reader finds available: 1 GiB.
    struct CAvailable {
        // The setter returns the former value, which the destructor puts back, also when an
        // assertion leaves the test early. The unit is KiB: 2^20 of them are the 1073741824 bytes
        // named in the message below.
        std::uint64_t before = TELV::CInputFile::SetAvailableKiBForTest(std::uint64_t(1) << 20);
        ~CAvailable() { TELV::CInputFile::SetAvailableKiBForTest(before); }
    } available;
    telvtest::TempDir dir;
    const std::string path = dir.File("huge.xml");
    telvtest::MakeSparseFile(path, 64);
    const std::string zeros = LoadOutcome(path);
    // The search with start position 0 tests for a prefix. The 64 zeros must already be refused by
    // the value model, as their message is the expected text for the large file of zeros.
    EXPECT_EQ(zeros.rfind("value: ", 0), 0u) << zeros;
    // The 3 GiB file is larger than the 1 GiB limit too, yet it has to give the message of the
    // short file of zeros. The first bytes must therefore be looked at before the size is judged.
    const struct {
        std::uint64_t size;
        const char* head;
        std::string expected;
    } cases[] = {
        {telvtest::SizeBeyondMemory(), "<config>",
         "CMarkedPointField::Load File read error! (the file is larger than the memory available: 1073741824 bytes)"},
        {std::uint64_t(3) << 30, "", zeros},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        telvtest::MakeSparseFile(path, c.size, c.head);
        const std::uint64_t before = telvtest::BytesReadByProcess();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(LoadOutcome(path), c.expected);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
        // Less than 1 MiB read for files of gigabytes shows that the refusal did not come after
        // reading them; the time limit alone would not prove it on a fast disk.
        EXPECT_LT(telvtest::BytesReadByProcess() - before, std::uint64_t(1) << 20);
    }
}

// A FIFO renamed over the name while the loader opens it used to block the
// loader for ever; now each load gets the field or the open error.
TEST(XeloPointFieldFiles, AFifoSwappedInWhileTheFileIsOpenedNeverBlocksTheLoader) {
    telvtest::TempDir dir;
    CMarkedPointField f(2, 1, true);
    f.SetWindow(CObservationWindow(2, 1.0));
    f.InsertPoint(new CMarkedPoint(0.5, 0.5));
    CMarkedPointFieldIO::Save(dir.File("saved.xml").c_str(), f);
    const std::string path = dir.File("swapped.xml");
    const telvtest::StFifoSwapRun run = telvtest::ReadWhileFifoSwapped(
        path, telvtest::ReadFile(dir.File("saved.xml")), [&] { return LoadOutcome(path); });
    EXPECT_FALSE(run.blocked) << "a load blocked on the FIFO";
    EXPECT_EQ(run.reads, 300);
    // At least one swap per read keeps the race real; loads without an exchange beside them would
    // pass trivially.
    EXPECT_GE(run.swaps, run.reads);
    // Which outcome a load gets depends on timing, so both are accepted. Any other text, such as a
    // parse error from half a file, fails.
    for (const std::string& outcome : run.outcomes)
        EXPECT_TRUE(outcome == "read" || outcome == "CMarkedPointField::Load File open error!") << outcome;
}

namespace {

// A field whose files take a few MB.
FieldPtr LargeField(unsigned seed) {
    Xelo::CRandomGenerator g(seed);
    auto field = std::make_unique<CMarkedPointField>(3, 4, true);
    field->SetWindow(CObservationWindow(3, 100.0));
    std::uniform_real_distribution<double> u(0.0, 100.0);
    std::mt19937 rng(seed);
    // The field is declared simple, and its 30000 points make a file far larger than the limit of
    // 100000 bytes used below.
    for (int i = 0; i < 30000; ++i) field->InsertPoint(new CMarkedPoint(u(rng), u(rng), u(rng)));
    return field;
}

}  // namespace

// Both savers replace their file in one step: killed half way or stopped by
// a full disk, they leave the old file as it was.
TEST(XeloPointFieldFiles, SavesKilledHalfWayOrOnAFullDiskLeaveTheOldFile) {
    const FieldPtr large = LargeField(5);
    CMarkedPointField small(3, 1, true);
    small.SetWindow(CObservationWindow(3, 100.0));
    small.InsertPoint(new CMarkedPoint(1.0, 2.0, 3.0));
    using Saver = std::function<void(const char*, const CMarkedPointField&)>;
    // Both savers have the same signature, so one body can test them; each brings the start of its
    // own write error.
    const struct {
        const char* name;
        Saver save;
        const char* writeError;
    } savers[] = {
        {"Save", &CMarkedPointFieldIO::Save, "CMarkedPointField::Save File write error! "},
        {"SaveCoordinates", &CMarkedPointFieldIO::SaveCoordinates, "CMarkedPointField::SaveCoordinates File write error! "},
    };
    for (const auto& saver : savers) {
        SCOPED_TRACE(saver.name);
        telvtest::TempDir dir;
        const std::string target = dir.File("field.xml");
        saver.save(target.c_str(), small);
        telvtest::ExpectKilledSavesKeepTheOldFile(target, [&] {
            const std::string what = XeloWhat([&] { saver.save(target.c_str(), *large); });
            // The helper expects an empty string for a save that succeeded, so the marker for "no
            // exception" is translated.
            return what == "<nothing thrown>" ? std::string() : what;
        });

        // The small field is saved again so that the old content is known, whatever the runs
        // before have left under the name.
        saver.save(target.c_str(), small);
        const std::string old = telvtest::ReadFile(target);
        {
            // The limit lasts only for this block and is lifted before the file is read back. The
            // large save passes 100000 bytes and fails part way, with the system's "File too
            // large" in the message.
            telvtest::ScopedFileSizeLimit limit(100000);
            EXPECT_EQ(XeloWhat([&] { saver.save(target.c_str(), *large); }),
                      saver.writeError + ("(Error writing file '" + target + "' (File too large)!)"));
        }
        EXPECT_TRUE(telvtest::ReadFile(target) == old);
        // The name must stand alone in the folder: a failed save may not leave a half-written
        // temporary file beside it.
        EXPECT_EQ(telvtest::NamesIn(dir.Path()), std::vector<std::string>{"field.xml"});

        telvtest::SmallDisk disk;
        if (!disk.Mounted()) {
            std::cout << "[ SKIPPED  ] full tmpfs: " << disk.Reason() << std::endl;
            // Only the disk part is passed over for this saver; the loop goes on, so the next
            // saver still gets its checks that need no mount.
            continue;
        }
        const std::string onDisk = disk.File("field.xml");
        saver.save(onDisk.c_str(), small);
        disk.Fill(8192);
        EXPECT_EQ(XeloWhat([&] { saver.save(onDisk.c_str(), *large); }),
                  saver.writeError + ("(Error writing file '" + onDisk + "' (No space left on device)!)"));
        disk.Unfill();
        // The old text came from another folder, but the same saver wrote the same small field
        // there, so the bytes must agree here too.
        EXPECT_TRUE(telvtest::ReadFile(onDisk) == old);
        EXPECT_EQ(telvtest::NamesIn(disk.Path()), std::vector<std::string>{"field.xml"});
    }
}

// The text is parsed where it was read, with the NUL byte the reader puts
// after it: a large file takes its own size once at the peak of the load,
// not a second time for a copy. (The file is mostly blanks between the
// elements, which the parse keeps nothing of.)
TEST(XeloPointFieldFiles, ALargeFileIsParsedWithoutACopyOfItsText) {
    telvtest::TempDir dir;
    FieldPtr field = std::make_unique<CMarkedPointField>(3, 1, true);
    field->SetWindow(CObservationWindow(3, 100.0));
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> u(0.0, 100.0);
    for (int i = 0; i < 1000; ++i) field->InsertPoint(new CMarkedPoint(u(rng), u(rng), u(rng)));
    const std::string plain = dir.File("plain.xml"), padded = dir.File("padded.xml");
    CMarkedPointFieldIO::Save(plain.c_str(), *field);
    std::string text = telvtest::ReadFile(plain);
    const std::size_t blanks = std::size_t(64) << 20;
    // The last "</" begins the root's closing tag, so the blanks land inside the root, after its
    // last child, and the document stays well formed.
    const std::size_t last = text.rfind("</");
    ASSERT_NE(last, std::string::npos);
    text.insert(last, blanks, ' ');
    telvtest::WriteFile(padded, text);
    text = std::string();
    FieldPtr back;
    // The plain load gives the base line: it holds the cost of the parsed elements and the 1000
    // points, which both files share.
    const double plainPeak = telvtest::AddedPeakBytes([&] { back.reset(CMarkedPointFieldIO::Load(plain.c_str())); });
    ASSERT_EQ(back->Entries(), field->Entries());
    // The first field is released before the second measurement, so both loads start from the same
    // state.
    back.reset();
    const double paddedPeak = telvtest::AddedPeakBytes([&] { back.reset(CMarkedPointFieldIO::Load(padded.c_str())); });
    ASSERT_EQ(back->Entries(), field->Entries());
    RecordProperty("plain_peak_bytes", std::to_string(plainPeak));
    RecordProperty("padded_peak_bytes", std::to_string(paddedPeak));
    // One text in memory adds about 64 MiB to the base line and a second copy would make it 128
    // MiB. The limit of 1.5 * 64 = 96 MiB lies between the two, with room for noise on either
    // side.
    EXPECT_LT(paddedPeak, plainPeak + 1.5 * double(blanks)) << "the load of the file without blanks: " << plainPeak;
}
