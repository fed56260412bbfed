// The image writer and the column writers.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Io/CsvOstream.h"
#include "Xelo/Utils/CException.h"
#include "XeloTestUtil.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

namespace csvimagetest {

namespace {

using namespace xelotest;
using Xelo::CCsvOStreamImage;

// The tests compare the exact text of the image writer and the column writers. Fill and
// FillComplex place known values in pixel memory by way of the strides, and Write runs a new
// writer with chosen flags over the image. An image gives an attribute line if it has a creator or
// spacing to show, then all its pixels on a single line, x fastest and z slowest. The float tests
// build their expected text independently, with std::to_chars or with Python. The last tests turn
// maps and bound vectors into tables with a title line.
constexpr char v = Xelo::CCsvOStream::s_cValueDelimiter;
constexpr char s = Xelo::CCsvOStream::s_cStringDelimiter;

// Takes the values with x running fastest, then y, then z. T must have the size of one pixel,
// since sizeof(T) bytes are copied without a look at the image type. Too few values make at()
// throw; surplus ones are ignored.
template <class T>
void Fill(TELV::CImage& image, const std::vector<T>& values) {
    std::size_t i = 0;
    const TELV::CSize& n = image.Size();
    // Strides are in bytes, so padded rows and slices are stepped over and keep their content.
    const TELV::CSize& st = image.Stride();
    for (std::int64_t z = 0; z < n.z; ++z)
        for (std::int64_t y = 0; y < n.y; ++y)
            for (std::int64_t x = 0; x < n.x; ++x)
                std::memcpy(image.Access().Ptr() + x * st.x + y * st.y + z * st.z, &values.at(i++), sizeof(T));
}

// Complex pixels: the real part, then the imaginary part.
void FillComplex(TELV::CImage& image, const std::vector<float>& parts) {
    // Steps by the x stride alone, so it suits images of a single row, such as the 1 by 1 and 2 by
    // 1 images used here.
    for (std::size_t i = 0; i < parts.size() / 2; ++i) {
        unsigned char* p = image.Access().Ptr() + static_cast<std::int64_t>(i) * image.Stride().x;
        std::memcpy(p, &parts[2 * i], 4);
        std::memcpy(p + 4, &parts[2 * i + 1], 4);
    }
}

// The codes are applied in the given order before the image is written, and a later one can undo
// an earlier one. The writer is new in each call, so no flag carries over to the next check. A
// code outside 0 to 3 does nothing.
std::string Write(const TELV::CImage& image, std::initializer_list<int> flags = {}, char delimiter = v) {
    std::ostringstream out;
    CCsvOStreamImage writer(out, delimiter, s);
    for (int f : flags) {
        switch (f) {
            case 0: writer << CCsvOStreamImage::NoBackgroundVoxel(); break;
            case 1: writer << CCsvOStreamImage::NoImageAttributes(); break;
            case 2: writer << CCsvOStreamImage::NoImageData(); break;
            case 3: writer << CCsvOStreamImage::All(); break;
        }
    }
    writer << image;
    return out.str();
}

TEST(XeloCsvImage, PixelLinesAndFlags) {
    TELV::CImage image(TELV::IMAGE_GREY_8, TELV::CSize(2, 2));
    Fill<std::uint8_t>(image, {0, 5, 0, 7});
    // Rows don't end the line: the 2 by 2 image is one line of four cells.
    EXPECT_EQ(Write(image), "0;5;0;7\n");
    EXPECT_EQ(Write(image, {0}), "5;7\n");
    EXPECT_EQ(Write(image, {1, 2}), "");
    // All comes last and cancels the three restrictions before it, so the zeros return.
    EXPECT_EQ(Write(image, {0, 1, 2, 3}), "0;5;0;7\n");
    Fill<std::uint8_t>(image, {0, 0, 0, 0});
    // With every pixel skipped the data line is still ended, which leaves an empty line. Without
    // image data, as above, there is no line at all.
    EXPECT_EQ(Write(image, {0}), "\n");

    TELV::CZarnHeaderTools::SetCreator(image, "me");
    TELV::CZarnHeaderTools::SetSpacing(image, 0.5, 0.25, 1.0);
    image.Attributes().SetEntry("other", new TELV::CValueString("not written"));
    // The line holds the creator and the x and y spacing. The z spacing of 1.0 isn't written for
    // this flat image, nor is the entry "other".
    EXPECT_EQ(Write(image), "\"me\";0.5;0.25\n0;0;0;0\n");
    EXPECT_EQ(Write(image, {2}), "\"me\";0.5;0.25\n");
    EXPECT_EQ(Write(image, {1}), "0;0;0;0\n");
}

TEST(XeloCsvImage, PixelTypes) {
    TELV::CImage binary(TELV::IMAGE_BINARY_FG, TELV::CSize(3));
    Fill<std::uint8_t>(binary, {1, 0, 255});
    // Foreground means not zero, and the stored value is written unchanged: 255 stays 255 and
    // isn't reduced to 1.
    EXPECT_EQ(Write(binary, {0}), "1;255\n");

    TELV::CImage grey16(TELV::IMAGE_GREY_16, TELV::CSize(2, 1, 2));
    Fill<std::uint16_t>(grey16, {65535, 1, 0, 300});
    // Slices follow each other on the same line, and the values are read as unsigned: 65535, not
    // -1.
    EXPECT_EQ(Write(grey16), "65535;1;0;300\n");

    TELV::CImage grey32(TELV::IMAGE_GREY_32, TELV::CSize(2, 1));
    Fill<std::uint32_t>(grey32, {4294967295u, 0});
    EXPECT_EQ(Write(grey32), "4294967295;0\n");

    TELV::CImage floats(TELV::IMAGE_GREY_F, TELV::CSize(5, 1));
    Fill<float>(floats, {0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f / 3.0f, 1e7f});
    EXPECT_EQ(Write(floats, {0}), "nan;0.333333;1e+07\n");  // zeros (of either sign) skipped, NaN kept

    TELV::CImage complex(TELV::IMAGE_COMPLEX_F, TELV::CSize(1, 1));
    FillComplex(complex, {1.5f, 2.0f});
    // Each complex cell is followed by the delimiter, the last one too, unlike the cells of the
    // other pixel types.
    EXPECT_EQ(Write(complex, {0}), "(1.5,2);\n");
    // When the delimiter is itself a comma, the two parts are separated by a semicolon, so that a
    // pair can't be taken for two cells.
    EXPECT_EQ(Write(complex, {}, ','), "(1.5;2),\n");
    TELV::CImage twoComplex(TELV::IMAGE_COMPLEX_F, TELV::CSize(2, 1));
    FillComplex(twoComplex, {0.0f, 0.0f, -1.0f, 0.25f});
    // The background flag has no effect on complex pixels: (0,0) is written although the flag is
    // set.
    EXPECT_EQ(Write(twoComplex, {0}), "(0,0);(-1,0.25);\n");
}

TEST(XeloCsvImage, StridesAndTheOrderOfTheAxes) {
    // A 3 x 2 x 2 16-bit image in caller memory with padded rows and slices.
    std::vector<std::uint16_t> memory(64, 9999);
    // In bytes: a row holds 3 * 2 = 6 of its 10, and a slice 2 * 10 = 20 of its 30. The gaps keep
    // 9999, which would show up in the text if the writer read them.
    const TELV::CSize stride(2, 10, 30);
    TELV::CImage image(TELV::IMAGE_GREY_16, TELV::CSize(3, 2, 2), memory.data(), nullptr, nullptr, stride);
    ASSERT_EQ(image.Stride().y, 10);
    int value = 1;
    // The byte offset is halved to index 16-bit elements. Pixel (1, 1, 1) lies at 2 + 10 + 30 = 42
    // bytes, element 21, and receives the value 11.
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) memory[static_cast<std::size_t>((x * 2 + y * 10 + z * 30) / 2)] = value++;
    EXPECT_EQ(Write(image), "1;2;3;4;5;6;7;8;9;10;11;12\n");
}

TEST(XeloCsvImage, FloatLinesAcrossBlocksStridesAndOpenLines) {
    // A strided float volume of more values than one formatting block holds,
    // with zeros of both signs, NaN, infinities, subnormals and halfway
    // values; each line checked against std::to_chars value by value, with
    // and without the background, and after a cell already on the line.
    const TELV::CSize size(301, 3, 2);
    // Pixels are 8 bytes apart, so every second float is a gap. A row has room for 310 pixels and
    // uses 301; a slice has room for 4 rows and uses 3.
    const TELV::CSize stride(8, 8 * 310, 8 * 310 * 4);
    // Two slices of 4 rows with 310 pixels of two floats each. The filler 12345 would expose a
    // read from a gap.
    std::vector<float> memory(310 * 4 * 2 * 2, 12345.0f);
    TELV::CImage image(TELV::IMAGE_GREY_F, size, memory.data(), nullptr, nullptr, stride);
    // The fixed seed makes the standard generator give the same bit patterns in each run.
    std::mt19937 random(30);
    // 123456.5 and 999999.5 are exact in a float and lie midway between two six-digit numbers, so
    // they test the rounding of ties. Rounding 999999.5 up also moves it to exponent form.
    const float specials[] = {0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::denorm_min(),
                              1234565.0f, 0.000125f, 999999.5f, 1e-5f, 123456.5f};
    std::vector<float> values;
    // Every seventh value is a special one, for example i = 14 gives specials[2], the NaN. The
    // rest are random bits read as floats, which covers the whole range of exponents.
    for (std::size_t i = 0; i < static_cast<std::size_t>(size.x * size.y * size.z); ++i)
        values.push_back(i % 7 == 0 ? specials[(i / 7) % 10] : std::bit_cast<float>(static_cast<std::uint32_t>(random())));
    Fill(image, values);
    // Widening to double is exact, so this gives the six-digit general form of the float itself.
    auto text = [](float f) {
        char buffer[64];
        return std::string(buffer, std::to_chars(buffer, buffer + 64, static_cast<double>(f),
                                                 std::chars_format::general, 6).ptr);
    };
    std::string all, foreground;
    for (float f : values) {
        all += (all.empty() ? "" : ";") + text(f);
        // Both zeros compare equal to 0.0f and drop out. NaN compares unequal to everything and
        // stays, as in the writer.
        if (f != 0.0f) foreground += (foreground.empty() ? "" : ";") + text(f);
    }
    EXPECT_EQ(Write(image), all + "\n");
    EXPECT_EQ(Write(image, {0}), foreground + "\n");
    std::ostringstream out;
    CCsvOStreamImage writer(out, v, s);
    // Leaves the line open, so the first pixel has to be preceded by a delimiter. The image writer
    // and its cell stream share the state of the line.
    writer.CsvStream() << "first";
    writer << image;
    EXPECT_EQ(out.str(), "\"first\";" + all + "\n");

    // The same values in a contiguous image (whole rows formatted in place).
    TELV::CImage dense(TELV::IMAGE_GREY_F, size);
    ASSERT_EQ(dense.Stride().x, 4);
    Fill(dense, values);
    EXPECT_EQ(Write(dense), all + "\n");
    EXPECT_EQ(Write(dense, {0}), foreground + "\n");
    std::ostringstream denseOut;
    CCsvOStreamImage denseWriter(denseOut, v, s);
    denseWriter.CsvStream() << "first";
    denseWriter << dense;
    EXPECT_EQ(denseOut.str(), "\"first\";" + all + "\n");
}

TEST(XeloCsvImage, StreamFormatIsKeptOnTheSlowPath) {
    TELV::CImage floats(TELV::IMAGE_GREY_F, TELV::CSize(3, 1));
    Fill<float>(floats, {1.23456f, 0.0f, 100.0f});
    std::ostringstream out;
    // A precision other than the default must be honoured: 1.23456 becomes 1.23, and 100 gains no
    // decimals.
    out << std::setprecision(3);
    CCsvOStreamImage writer(out, v, s);
    writer << CCsvOStreamImage::NoBackgroundVoxel() << floats;
    EXPECT_EQ(out.str(), "1.23;100\n");
    TELV::CImage complex(TELV::IMAGE_COMPLEX_F, TELV::CSize(1, 1));
    FillComplex(complex, {1.23456f, 2.0f});
    // The same writer goes on: the flag set above is still active, and complex parts follow the
    // stream's precision too.
    writer << complex;
    EXPECT_EQ(out.str(), "1.23;100\n(1.23,2);\n");
}

TEST(XeloCsvImage, UnsupportedTypesFailAfterTheAttributeLine) {
    TELV::CImage rgb(TELV::IMAGE_RGB_8, TELV::CSize(2, 2));
    TELV::CZarnHeaderTools::SetCreator(rgb, "x");
    std::ostringstream out;
    CCsvOStreamImage writer(out, v, s);
    try {
        writer << rgb;
        FAIL() << "no exception";
    } catch (const Xelo::CException& e) {
        // The entire message is compared, including the place it reports for the throw, so moving
        // that code changes the expected text.
        EXPECT_STREQ(e.what(),
                     "Function 'Xelo::`anonymous-namespace'::StreamImageData'\n"
                     " in File 'libXelo/src/Io/CsvOstream.cpp'\n at Line 615:\n"
                     "image type 'IMAGE_RGB_8' not supported.");
    }
    // The type is examined after the attribute line has gone out, so a caller that catches the
    // exception is left with that line in the stream.
    EXPECT_EQ(out.str(), "\"x\"\n");
}

TEST(XeloCsvImage, LargeVolumeAgreesWithNumpy) {
    TELV_REQUIRE_PYTHON("numpy");
    telvtest::TempDir dir;
    TELV::CImage image(TELV::IMAGE_GREY_F, TELV::CSize(40, 30, 20));
    std::vector<float> values(40 * 30 * 20);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    for (float& f : values) f = value(random);
    Fill(image, values);
    {
        // The block closes the file, which flushes it before Python opens it.
        std::ofstream file(dir.File("volume.csv"));
        CCsvOStreamImage writer(file, v, s);
        writer << image;
    }
    {
        std::ofstream raw(dir.File("volume.raw"), std::ios::binary);
        raw.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
    }
    // The script prints ok after all its asserts have passed. It wants one line with 24000 cells,
    // an error within the rounding to six digits, and the same text as "%g" for each value.
    const auto result = telvtest::RunPython(R"(
import sys, numpy as np
text = open(sys.argv[1]).read()
assert text.endswith("\n") and text.count("\n") == 1
cells = np.array([float(c) for c in text.strip().split(";")])
raw = np.fromfile(sys.argv[2], dtype=np.float32).astype(np.float64)
assert cells.shape == raw.shape, (cells.shape, raw.shape)
# six significant digits: relative error below 5e-6
err = np.max(np.abs(cells - raw) / np.maximum(np.abs(raw), 1e-30))
assert err < 5e-6, err
expected = ";".join("%g" % v for v in raw)
assert text.strip() == expected
print("ok")
)",
                                            {dir.File("volume.csv"), dir.File("volume.raw")});
    EXPECT_EQ(result.output, "ok\n");
}

// ---- column tables ---------------------------------------------------------------------------

TEST(XeloCsvColumns, KeyValueTables) {
    Tree map(M({{"10", L(1)}, {"9", L(2)}, {"0.5", L(3)}, {"t", M({{"a", D(0.5)}, {"b", S("x")}})}}));
    struct Case {
        bool numeric, sorted;
        std::string expected;
    };
    // Unsorted rows follow the map's order: integer keys by value, then the others by length.
    // Numeric keys lose their quotes, and the text key t becomes 0. Sorting goes by that number,
    // hence t, 0.5, 9, 10, and writes numeric keys even when they weren't asked for. The nested
    // map puts both its leaves on one row.
    const Case cases[] = {
        {false, false, "\"key\";\"value\"\n\"9\";2\n\"10\";1\n\"t\";0.5;\"x\"\n\"0.5\";3\n"},
        {true, false, "\"key\";\"value\"\n9;2\n10;1\n0;0.5;\"x\"\n0.5;3\n"},
        {false, true, "\"key\";\"value\"\n0;0.5;\"x\"\n0.5;3\n9;2\n10;1\n"},
        {true, true, "\"key\";\"value\"\n0;0.5;\"x\"\n0.5;3\n9;2\n10;1\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        Xelo::CCsvOStreamColumnTable table(out, v, s);
        Xelo::CCsvOStreamColumnTable::BindValueMap bind;
        // A plain pointer, so the map has to live until the table has been written.
        bind.m_pMap = &*map;
        bind.m_sKeyTitle = "key";
        bind.m_sValueTitle = "value";
        bind.m_bNumericKeys = c.numeric;
        bind.m_bSorted = c.sorted;
        table << bind;
        EXPECT_EQ(out.str(), c.expected) << c.numeric << c.sorted;
    }
    std::ostringstream none;
    Xelo::CCsvOStreamColumnTable table(none, v, s);
    // Without a map nothing is written, not even the titles.
    table << Xelo::CCsvOStreamColumnTable::BindValueMap();
    EXPECT_EQ(none.str(), "");
}

TEST(XeloCsvColumns, BoundColumns) {
    Xelo::CCsvOStreamColumnTable::CCsvBindColumns columns;
    columns.AddColumn(std::vector<int>{1, -2, 3}, "bin");
    columns.AddColumn(std::vector<double>{0.5, 0.25}, "fraction");
    columns.AddColumn(std::vector<bool>{true, false, true}, "set");
    columns.AddColumn(std::vector<unsigned char>{200, 7}, "byte");
    EXPECT_EQ(columns.ColumnCount(), 4);
    // The columns hold 3, 2, 3 and 2 entries. Two rows are written, and the third entry of the
    // longer columns doesn't appear.
    EXPECT_EQ(columns.RowCount(), 2);
    std::ostringstream out;
    Xelo::CCsvOStreamColumnTable table(out, v, s);
    table << columns;
    // Bytes and truth values are written as numbers: 200 isn't turned into a character, and true
    // gives 1.
    EXPECT_EQ(out.str(), "\"bin\";\"fraction\";\"set\";\"byte\"\n1;0.5;1;200\n-2;0.25;0;7\n");

    Xelo::CCsvOStreamColumnTable::CCsvBindColumns growing;
    growing.AddColumn(std::vector<float>{1.5f, 2.5f}, "a");
    growing.AddColumn(std::vector<unsigned short>{1, 2, 3}, "b");
    std::ostringstream partial;
    Xelo::CCsvOStreamColumnTable failing(partial, v, s);
    // Here the longer column is added last, and the writer goes on to a third row. Column a has no
    // entry with the zero-based index 2, so it throws.
    EXPECT_TELV_THROW(failing << growing, NoData, "Entry '2' is missing or NULL.");
    // The titles and the two complete rows stay in the stream; the failed row leaves no trace.
    EXPECT_EQ(partial.str(), "\"a\";\"b\"\n1.5;1\n2.5;2\n");
}

}  // namespace

}  // namespace csvimagetest
