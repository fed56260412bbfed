// svif headers and files, the svif plug-ins, and ESRF volumes written by an
// independent script.
#include <zlib.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>

#include "FilesTestUtil.h"
#include "wigpak_files/Formats/EsrfInfo.h"
#include "wigpak_files/Formats/Svif.h"
#include "wigpak_files/Common/FileFrame.h"
#include "wigpak_files/Common/FloatRange.h"

using namespace filestest;
using namespace TELV;

namespace {
// The header as the text its stream operator writes, so that the tests can compare elements,
// values and their order in one go.
std::string Printed(const vio::header& h) {
    std::ostringstream out;
    out << h;
    return out.str();
}
// Runs the Python script that writes the test volumes; the first argument is the kind of file, the
// second the path to write. A failed run is reported with its command line and output but does not
// stop the calling test, which then goes on without the file.
void Fixture(const std::vector<std::string>& args) {
    std::vector<std::string> argv{telvtest::Python(), std::string(TELV_TEST_SOURCE_DIR) + "/volume_fixtures.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    const telvtest::CommandResult r = telvtest::RunProgram(argv);
    EXPECT_EQ(r.exitCode, 0) << telvtest::ShellLine(argv) << "\n" << r.output;
}
}  // namespace

TEST(SvifHeader, PathsOrderGettersAndPrinting) {
    vio::header h("svif");
    // A dot in the path goes one element deeper, and elements that do not exist yet are created on
    // the way.
    h.set("extent.x", std::uint64_t(256));
    EXPECT_EQ(Printed(h), "<svif><extent><x>256</x></extent></svif>");
    h.set("extent.y", std::uint64_t(256));
    h.set("extent.z", std::uint64_t(100));
    // Setting a value that exists already moves it to the end of its parent: x was first and is
    // now printed after y and z.
    h.set("extent.x", std::uint64_t(3));
    EXPECT_EQ(Printed(h), "<svif><extent><y>256</y><z>100</z><x>3</x></extent></svif>");
    h.set("bpp", std::string("12abc"));
    // A number is read from the start of the text and what follows the digits is ignored, so
    // "12abc" gives 12. A text with no digits at its start throws instead, and the exception
    // carries that text.
    EXPECT_EQ(h.get("bpp", std::uint64_t(0)), 12u);
    h.set("bpp", std::string("abc"));
    try {
        h.get("bpp", std::uint64_t(0));
        ADD_FAILURE() << "no bad_conversation";
    } catch (const vio::bad_conversation& e) {
        EXPECT_STREQ(e.what(), "abc");
    }
    h.set("bpp", std::string(""));
    // An empty text counts like a missing element: the default is returned and nothing is thrown.
    EXPECT_EQ(h.get("bpp", std::uint64_t(7)), 7u);
    EXPECT_EQ(h.get("missing.path", "dflt"), "dflt");
    // The text holds characters that have a meaning in the markup; they must be escaped when
    // printed and restored when read, or the header could not be read back.
    h.set("attributes.history", std::string("a & <b> \"c\""));
    h.set_xyz("attributes.spacing", 1e-6f, 0.5f, 1234567.f);
    // Printed and read back: same elements, texts and order.
    std::istringstream in(Printed(h) + "VOXELS");
    vio::header back("svif");
    in >> back;
    EXPECT_EQ(Printed(back), Printed(h));
    EXPECT_EQ(back.get("attributes.history", ""), "a & <b> \"c\"");
    EXPECT_EQ(back.get("attributes.spacing.x", ""), "1e-06");
    EXPECT_EQ(back.get("attributes.spacing.z", ""), "1234567");
    std::string rest;
    in >> rest;
    // Reading stops right behind the closing root tag. In a file the voxels begin at that byte, so
    // a reader that took more would shift the whole volume.
    EXPECT_EQ(rest, "VOXELS");
    // A header that never closes is a bare root.
    std::istringstream open("<svif><extent><x>1</x></extent>");
    vio::header bare("svif");
    open >> bare;
    // The extent that was read before the end of the text is dropped as well, so no half-read
    // header remains.
    EXPECT_EQ(Printed(bare), "<svif/>");
    EXPECT_FALSE(bare.is_valid());
}

// Saves and loads one volume through the plug-ins, once plain and once compressed. The ending of
// the name decides which, and its case does not matter, as "vol.SVIF.Gz" shows.
TEST(Svif, RoundTripsPlainAndCompressedWithAttributes) {
    telvtest::TempDir dir;
    for (const char* name : {"vol.svif", "vol.SVIF.Gz"}) {
        Doc doc(Volume<std::uint16_t>(IMAGE_GREY_16, 7, 6, 5, [](auto x, auto y, auto z) { return std::uint16_t(x * y + z); }),
                "vol");
        CZarnHeaderTools::SetSpacing(doc.Image(), 1e-6, 2e-6, 3e-6);
        CZarnHeaderTools::SetCreator(doc.Image(), "me");
        CZarnHeaderTools::ReplaceHistory(doc.Image(), "step one");
        const std::string path = dir.File(name);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(RunSaver("SvifSaver", doc, path));
        Loaded loaded = RunLoader("SvifLoader", path);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("SVIF Saver Plugin: Saving '" + path + "' ... ok"), std::string::npos);
        EXPECT_NE(out.find("SVIF Loader Plugin: Loading '" + path + "' ... ok"), std::string::npos);
        EXPECT_EQ(IsGzip(path), std::string(name).find(".Gz") != std::string::npos) << name;
        ASSERT_TRUE(loaded) << name;
        EXPECT_TRUE(SameBytes(*loaded.image, doc.Image()));
        // The loader puts the file name in front of the history that was stored, so the old steps
        // stay behind it.
        EXPECT_EQ(History(*loaded.image), std::string("Svif File Name: ") + name + " step one");
        std::string creator;
        CZarnHeaderTools::GetCreator(*loaded.image, creator);
        EXPECT_EQ(creator, "me");
        double s[3];
        CZarnHeaderTools::GetSpacing(*loaded.image, s[0], s[1], s[2]);
        // The decimal number of the header's float.
        EXPECT_EQ(s[2], 3e-6);
    }
    // The svif byte stream itself: header then voxels.
    const std::string bytes = telvtest::ReadFile(dir.File("vol.svif"));
    // The 46 characters end just before the '>' of the closing extent tag. The order x, y, z is
    // that in which the saver sets the values.
    EXPECT_EQ(bytes.substr(0, 46), "<svif><extent><x>7</x><y>6</y><z>5</z></extent");
    // The value bpp counts bytes, not bits: 2 for a 16 bit voxel.
    EXPECT_NE(bytes.find("<bpp>2</bpp><type>uint16</type>"), std::string::npos);
    // The 7 is the length of "</svif>". Behind it there are 7 * 6 * 5 = 210 voxels of 2 bytes, 420
    // bytes, with no padding or line end between.
    EXPECT_EQ(bytes.size() - (bytes.find("</svif>") + 7), 7u * 6 * 5 * 2);
}

TEST(Svif, ReadsAFileOfAnIndependentWriter) {
    telvtest::TempDir dir;
    Fixture({"svif", dir.File("py.svif.gz")});
    testing::internal::CaptureStdout();
    Loaded loaded = RunLoader("SvifLoader", dir.File("py.svif.gz"));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded.image->Type() == IMAGE_GREY_F);
    // The expected value at (4, 3, 2) is 1 + 3 - 4 = 0.
    EXPECT_FLOAT_EQ(At<float>(*loaded.image, 4, 3, 2), 4 * 0.25f + 3 - 4.0f);
    std::string creator;
    CZarnHeaderTools::GetCreator(*loaded.image, creator);
    // The '&' here and the angle brackets in the history below must come back as plain characters,
    // from a header our own saver did not write.
    EXPECT_EQ(creator, "numpy & friends");
    EXPECT_EQ(History(*loaded.image), "Svif File Name: py.svif.gz made <here>");
}

TEST(Svif, RefusalsAndHostileHeaders) {
    telvtest::TempDir dir;
    // Writes the file and returns its path, so that a row of the table can create its own input;
    // the files exist once the table is built.
    auto file = [&](const char* name, const std::string& bytes) {
        telvtest::WriteFile(dir.File(name), bytes);
        return dir.File(name);
    };
    // Eight voxels, the extent shared by the small cases.
    const std::string ext = "<extent><x>2</x><y>2</y><z>2</z></extent>";
    // Every refusal reaches the caller as the loader's message with its cause.
    struct Case {
        // `cause` is only the part in brackets; the loop puts the loader's sentence around it.
        std::string path, cause;
    } cases[] = {
        {file("int16.svif", "<svif>" + ext + "<bpp>2</bpp><type>int16</type></svif>" + std::string(16, 'x')),
         "Svif format mode 'int16' not supported."},
        {file("bpp.svif", "<svif>" + ext + "<bpp>8</bpp><type>uint8</type></svif>" + std::string(64, 'x')),
         "Svif bpp 8 does not fit the type 'uint8'."},
        {file("huge.svif", "<svif><extent><x>99999999999</x><y>99999999</y><z>9999999</z></extent><bpp>1</bpp><type>uint8</type></svif>"),
         "Svif extent too large."},
        {file("big.svif", "<svif><extent><x>1000</x><y>1000</y><z>1000</z></extent><bpp>1</bpp><type>uint8</type></svif>"),
         "Data file size too small, should be at least 1000000093 bytes, but is 93 bytes long."},
        {file("open.svif", "<svif>" + ext), "Svif format mode '' not supported."},
        {dir.File("none.svif"), "Can't open file!"},
        // A header text that is no number is refused as well, not thrown as
        // the bare text.
        {file("two.svif", "<svif>" + ext + "<bpp>two</bpp><type>uint8</type></svif>"),
         "Svif header value bpp = 'two' is not a whole number of 64 bits."},
        // A short voxel block, by one byte.
        {file("cut.svif", "<svif>" + ext + "<bpp>1</bpp><type>uint8</type></svif>abcdefg"),
         "Data file size too small, should be at least 92 bytes, but is 91 bytes long."},
    };
    // The cases differ from a good file in one point where they can: int16.svif has the 16 bytes
    // its 8 voxels need, so only the type is refused. The extents of huge.svif multiply to about
    // 1e26, more than 64 bits hold, and must be refused before a size is computed from them. In
    // cut.svif the header takes 84 bytes, so 8 voxels need 92 and the file has 91. The header of
    // open.svif never closes, reads as a bare root and so names no type.
    for (const Case& c : cases) {
        // The output is taken back after each case, also after a throw, which Catch has turned
        // into a value by then; googletest allows only one capture of a stream at a time.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const Raised r = Catch([&] { RunLoader("SvifLoader", c.path); });
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string text = "Could not load image '" + c.path + "' (" + c.cause + ").";
        EXPECT_EQ(r.function, "SVIF Load Error") << c.path;
        EXPECT_EQ(r.what, text) << c.path;
        EXPECT_NE(err.find("SVIF Loader Plugin: " + text), std::string::npos) << err;
    }
    // A file without spacing loads with the spacing 0.
    testing::internal::CaptureStdout();
    Loaded whole = RunLoader("SvifLoader", file("whole.svif", "<svif>" + ext + "<bpp>1</bpp><type>uint8</type></svif>abcdefgh"));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(whole);
    // x runs fastest, then y, then z: (1, 1, 1) is voxel 1 + 2 + 4 = 7, the last of "abcdefgh".
    EXPECT_EQ(At<std::uint8_t>(*whole.image, 1, 1, 1), 'h');
    // Starting from 1 shows that the 0 was really written by the call.
    double sx = 1, sy = 1, sz = 1;
    CZarnHeaderTools::GetSpacing(*whole.image, sx, sy, sz);
    EXPECT_EQ(sx, 0.0);

    Doc flat(new CImage(IMAGE_GREY_8, CSize(3, 3)), "f");
    // A flat image is turned down twice: the saver does not accept it, and when run all the same
    // it throws and leaves no file behind.
    EXPECT_FALSE(Accepts("SvifSaver", flat));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const Raised r = Catch([&] { RunSaver("SvifSaver", flat, dir.File("flat.svif"), true); });
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.function, "SVIF Save Error");
    EXPECT_EQ(r.what, "Could not save image '" + dir.File("flat.svif") + "' (Only 3d images supported (for now).).");
    EXPECT_FALSE(std::filesystem::exists(dir.File("flat.svif")));
    // A file that cannot be created is reported, not marked saved.
    Doc vol(new CImage(IMAGE_GREY_8, CSize(2, 2, 2)), "v");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The folder "no" does not exist, so the file cannot be opened for writing.
    EXPECT_EQ(Catch([&] { RunSaver("SvifSaver", vol, dir.File("no/dir.svif")); }).function, "SVIF Save Error");
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(vol.map.HasEntry(CValue_Key("update")));
}

TEST(Esrf, InfoFileRules) {
    // Reading throws nothing for a bad text; the caller has to ask Invalid(), which gives the
    // reason, or an empty text when the values can be used.
    auto parse = [](const std::string& text) {
        std::istringstream in(text);
        EsrfVolInfo info;
        info.Read(in);
        return info;
    };
    const std::string magic = "! PyHST_SLAVE VOLUME INFO FILE\n";
    // The blanks around '=' may be missing. A negative voxel size is read as it stands and refused
    // only by Invalid().
    EsrfVolInfo a = parse(magic + "NUM_X = 2048\nNUM_Y=12\nNUM_Z = 3\nvoxelSize = -0.5\nBYTEORDER = HIGHBYTEFIRST\n");
    EXPECT_EQ(a.numX, 2048);
    EXPECT_EQ(a.numY, 12);
    EXPECT_EQ(a.voxelSize, -0.5);
    EXPECT_EQ(a.byteorder, "HIGHBYTEFIRST");
    EXPECT_EQ(a.Invalid(), "voxelSize must be positive");
    // The first line must match to the last character: one blank at its end and the file is not
    // recognised.
    EXPECT_EQ(parse("! PyHST_SLAVE VOLUME INFO FILE \nNUM_X = 4\nNUM_Y = 4\n").Invalid(),
              "pyHST/ESRF file ID not found, not a proper INFO file?");
    // Neither text has a NUM_Z, yet the reason names x or y: these are checked before z.
    EXPECT_EQ(parse(magic + "NUM_X = 1\nNUM_Y = 4\n").Invalid(), "numX too small");
    EXPECT_EQ(parse(magic + "NUM_X = 4\nNUM_Y = 1\n").Invalid(), "numY too small");
    // The second spelling of the first line is accepted too. One slice is enough in z, whereas 1
    // is too small in x and y, and a voxel size of 0 passes where a negative one does not.
    EXPECT_EQ(parse("! HST_SLAVE VOLUME INFO FILE\nNUM_X = 4\nNUM_Y = 4\nNUM_Z = 1\nvoxelSize = 0\n").Invalid(), "");
    std::string many = magic;
    for (int i = 0; i < 20; ++i) many += "comment\n";
    EXPECT_EQ(parse(many + "NUM_Z = 7\n").numZ, 0) << "only 19 lines are read";
    // Values are read whole; the first line that holds none is the reason
    // (after the magic), a value text that cannot begin a number still
    // reads as 0 for the voxel size.
    const std::string sizes = "NUM_X = 4\nNUM_Y = 4\nNUM_Z = 4\n";
    struct Malformed {
        std::string lines, reason;
    } malformed[] = {
        {"NUM_X = none\n", "the line 'NUM_X = none' holds no whole number"},
        {"NUM_X = nan\n", "the line 'NUM_X = nan' holds no whole number"},
        {"NUM_Y = 12abc\n", "the line 'NUM_Y = 12abc' holds no whole number"},
        {"NUM_Z = 1e30\n", "the line 'NUM_Z = 1e30' holds no whole number"},
        {"NUM_Z = 99999999999999999999\n", "the line 'NUM_Z = 99999999999999999999' holds no whole number"},
        {"NUM_X =\n", "the line 'NUM_X =' holds no whole number"},
        {"voxelSize = nan\n", "the line 'voxelSize = nan' holds no number"},
        {"voxelSize =\n", "the line 'voxelSize =' holds no number"},
        {"voxelSize = 1.5abc\n", "the line 'voxelSize = 1.5abc' holds no decimal number"},
        {"BYTEORDER = \n", "the line 'BYTEORDER = ' holds no byte order"},
        {"NUM_Z = 0\n", "numZ too small"},
        {"NUM_Z = -3\n", "numZ too small"},
    };
    // Whole numbers are stricter than the voxel size: 1e30 is refused for NUM_Z but read for
    // voxelSize below. The twenty digits of the other NUM_Z do not fit 64 bits and are refused,
    // not cut.
    for (const Malformed& m : malformed) EXPECT_EQ(parse(magic + sizes + m.lines).Invalid(), m.reason) << m.lines;
    // "a5" cannot begin a number and reads as 0, which is allowed, while "1.5abc" begins one and
    // is refused for what follows it.
    EXPECT_EQ(parse(magic + sizes + "voxelSize = a5\n").voxelSize, 0.0);
    EXPECT_EQ(parse(magic + sizes + "voxelSize = a5\n").Invalid(), "");
    EXPECT_EQ(parse(magic + sizes + "voxelSize = 1e30\n").voxelSize, 1e30);
    // Without the first line the malformed line is not mentioned, as the missing file ID is
    // reported first.
    EXPECT_EQ(parse("NUM_X = nan\n").Invalid(), "pyHST/ESRF file ID not found, not a proper INFO file?");
}

TEST(Esrf, LoadsVolumesOfAnIndependentWriter) {
    telvtest::TempDir dir;
    // Writes the plain volume and a compressed one side by side, so that the loader has to choose;
    // the two below have one data file each.
    Fixture({"esrf", dir.File("scan.vol.info"), "f4", "both"});
    Fixture({"esrf", dir.File("z.vol.info"), "u2", "gz"});
    Fixture({"esrf", dir.File("flat.vol.info"), "u1", "plain", "6", "4", "1", "2"});
    struct Case {
        std::string info, type, compressed;
    } cases[] = {
        {dir.File("scan.vol.info"), "float32", "compressed: 0"},
        {dir.File("z.vol.info"), "uint16", "compressed: 1"},
        {dir.File("flat.vol.info"), "uint8", "compressed: 0"},
    };
    for (const Case& c : cases) {
        CValueMap params = Params(c.info);
        // The voxel type is passed as a parameter here, so it must be the one the fixture was
        // written with.
        params.SetEntry(CValue_Path("parameters/pixeltype"), new CValueString(c.type));
        testing::internal::CaptureStdout();
        Loaded loaded = RunLoader("EsrfLoader", params);
        const std::string out = testing::internal::GetCapturedStdout();
        // The loader prints which kind of data file it took, 0 for the plain one; for scan this
        // shows that the plain file won.
        EXPECT_NE(out.find(c.compressed), std::string::npos) << out;
        EXPECT_NE(out.find("EsrfVolLoader: Loading '" + c.info + "' ... ok"), std::string::npos) << out;
        ASSERT_TRUE(loaded) << c.info;
        // The label and the history carry the name of the info file that was chosen, not that of
        // the data file beside it.
        EXPECT_EQ(loaded.label, Files::FileNameOf(c.info));
        EXPECT_EQ(History(*loaded.image), "PyHST volume file name: " + Files::FileNameOf(c.info));
    }
    // scan: float, plain volume preferred over the (different) .gz beside it.
    testing::internal::CaptureStdout();
    CValueMap p = Params(dir.File("scan.vol.info"));
    p.SetEntry(CValue_Path("parameters/pixeltype"), new CValueString("float32"));
    Loaded scan = RunLoader("EsrfLoader", p);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(scan);
    // The voxel holds (6 + 12 + 22) * 0.5 - 3 = 17. The same number is expected as the upper end
    // of the range below, and -3, where the sum is 0, as the lower end.
    EXPECT_FLOAT_EQ(At<float>(*scan.image, 6, 4, 2), (6 + 12 + 22) * 0.5f - 3.0f);
    CValueVector range;
    ASSERT_TRUE(CZarnHeaderTools::GetMetaInfo(*scan.image, "MINMAX", range));
    EXPECT_DOUBLE_EQ(range.Entry(CValue_Key(0), true)->Double(), -3.0);
    EXPECT_DOUBLE_EQ(range.Entry(CValue_Key(1), true)->Double(), (6 + 12 + 22) * 0.5 - 3.0);
    double sx, sy, sz;
    CZarnHeaderTools::GetSpacing(*scan.image, sx, sy, sz);
    EXPECT_DOUBLE_EQ(sx, 0.75e-6);
    EXPECT_DOUBLE_EQ(sz, 0.75e-6);
    // NUM_Z = 1: a 2-D image.
    testing::internal::CaptureStdout();
    CValueMap f = Params(dir.File("flat.vol.info"));
    f.SetEntry(CValue_Path("parameters/pixeltype"), new CValueString("uint8"));
    Loaded flat = RunLoader("EsrfLoader", f);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(flat);
    // The third dimension is dropped, not kept with size 1, so code that asks for the dimension
    // sees a plane.
    EXPECT_EQ(flat.image->Size().Dim(), 2u);
    EXPECT_EQ(At<std::uint8_t>(*flat.image, 5, 3, 0), 5 + 9);
}

// The range a float volume is loaded with is that of its finite voxels, with
// no stored range and with one that holds NaN or an infinity at an end; a
// finite stored range is kept.
TEST(FloatVolumes, LoadedRangeIsThatOfTheFiniteVoxels) {
    const double inf = HUGE_VAL, nan = std::nan("");
    const float finf = std::numeric_limits<float>::infinity(), fnan = std::numeric_limits<float>::quiet_NaN();
    struct {
        const char* name;
        std::vector<double> stored;  // empty: none
        double lo, hi;
    } cases[] = {
        {"no stored range", {}, -1.5, 4.0},
        {"its own range", {-1.5, 4.0}, -1.5, 4.0},
        {"a finite one is kept", {-10.0, 10.0}, -10.0, 10.0},
        {"stored [-inf, inf]", {-inf, inf}, -1.5, 4.0},
        {"stored [0, inf]", {0.0, inf}, -1.5, 4.0},
        {"stored [nan, 1]", {nan, 1.0}, -1.5, 4.0},
    };
    // One end that is not finite discards the whole stored range: for [0, inf] the lower end
    // becomes -1.5 as well, not the stored 0. The range [-10, 10] stays although it is wider than
    // the voxels.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CImage image(IMAGE_GREY_F, CSize(3, 2));
        // The NaN comes first on purpose for the check: comparisons with NaN are false, so a
        // search that started from the first voxel would never leave it. The finite voxels are
        // -1.5, 4 and 0. The count must stay equal to the 3 * 2 voxels of the image, as all six
        // are copied into its buffer.
        const float values[] = {fnan, finf, -1.5f, -finf, 4.0f, 0.0f};
        std::memcpy(image.Buffer().Ptr(), values, sizeof values);
        // Without a stored range the entry is not set at all, which is a different case from an
        // entry with unusable ends.
        if (!c.stored.empty()) {
            CValueVector v(new CValueDouble(c.stored[0]), new CValueDouble(c.stored[1]));
            CZarnHeaderTools::SetMetaInfo(image, "MINMAX", v);
        }
        Files::AddFloatRangeIfMissing(image);
        CValueVector range;
        ASSERT_TRUE(CZarnHeaderTools::GetMetaInfo(image, "MINMAX", range));
        // The expected ends are numbers a float holds exactly, so they can be compared without a
        // tolerance.
        EXPECT_EQ(range.Entry(CValue_Key(0), true)->Double(), c.lo);
        EXPECT_EQ(range.Entry(CValue_Key(1), true)->Double(), c.hi);
    }
}

TEST(Esrf, Refusals) {
    telvtest::TempDir dir;
    Fixture({"esrf", dir.File("a.vol.info"), "u2", "plain", "100", "100", "10"});
    // Must follow the fixture, whose volume it replaces: 100 * 100 * 10 voxels of 2 bytes need
    // 200000 bytes, and this is one short.
    telvtest::WriteFile(dir.File("a.vol"), std::string(199999, 'x'));
    // The same text as a.vol.info, so b.inf is refused for its name alone; c.vol.info has a good
    // name but no data file beside it.
    telvtest::WriteFile(dir.File("b.inf"), telvtest::ReadFile(dir.File("a.vol.info")));
    telvtest::WriteFile(dir.File("c.vol.info"), telvtest::ReadFile(dir.File("a.vol.info")));
    // Nine bytes of a gzip stream: not even its header is whole.
    telvtest::WriteFile(dir.File("n.vol.info"),
                        "! PyHST_SLAVE VOLUME INFO FILE\nNUM_X = 6\nNUM_Y = 5\nNUM_Z = 4\nvoxelSize = 1\n");
    // The length is given because the bytes hold zeros, at the first of which a plain C string
    // would end. A gzip header has 10 bytes, so nothing can be unpacked: 0 bytes instead of 6 * 5
    // * 4 * 2 = 240.
    telvtest::WriteFile(dir.File("n.vol.gz"), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00", 9));
    std::string hi = telvtest::ReadFile(dir.File("a.vol.info"));
    // The 12 is the length of "LOWBYTEFIRST". There is no h.vol either, so the expected message
    // also shows that the byte order is checked before the data file is looked for.
    hi.replace(hi.find("LOWBYTEFIRST"), 12, "HIGHBYTEFIRST");
    telvtest::WriteFile(dir.File("h.vol.info"), hi);
    struct Case {
        std::string info, type, what;
    } cases[] = {
        {dir.File("a.vol.info"), "uint16",
         "Data file size too small, should be at least 200000 bytes, but is 199999 bytes long."},
        {dir.File("b.inf"), "uint16",
         "Error while loading INFO file '" + dir.File("b.inf") + "'.\nMust end with '.info' for finding VOL file."},
        {dir.File("c.vol.info"), "uint16",
         "Error while loading INFO file '" + dir.File("c.vol.info") + "'.\nReason: File does not exists:\n neither '" +
             dir.File("c.vol") + "'\n nor '" + dir.File("c.vol.gz") + "'."},
        {dir.File("h.vol.info"), "uint16",
         "Error while loading INFO file '" + dir.File("h.vol.info") +
             "'.\nFor now, only byte order 'LOWBYTEFIRST' is supported, but 'HIGHBYTEFIRST' detected."},
        {dir.File("n.vol.info"), "uint16",
         "Compressed data file too small, should hold at least 240 bytes, but holds 0 bytes."},
        {dir.File("gone.info"), "uint16",
         "Error while loading INFO file '" + dir.File("gone.info") +
             "'.\nReason: pyHST/ESRF file ID not found, not a proper INFO file?."},
    };
    // An info file that is not there, gone.info, gives the same reason as one without the file ID.
    // Its message ends in "?." because the reason brings its own question mark and the loader adds
    // the full stop.
    for (const Case& c : cases) {
        CValueMap params = Params(c.info);
        params.SetEntry(CValue_Path("parameters/pixeltype"), new CValueString(c.type));
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const Raised r = Catch([&] { RunLoader("EsrfLoader", params); });
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.what, c.what) << c.info;
        // The errors carry the name EsrfVolLoader, while the plug-in is created as EsrfLoader.
        EXPECT_EQ(r.function, "EsrfVolLoader") << c.info;
        EXPECT_NE(err.find("Exception: EsrfVolLoader: "), std::string::npos);
    }
}
