// What the workbench writes it reads: the numbers of text headers (every
// form a C or C++ program prints reads as a number, what is written reads
// back as the same value) and every volume saver of the Save dialogs and of
// the session, saved at spacings from 1 pm to 1 m and loaded back with its
// loader: voxels equal, spacing exact where the format holds a double, to
// single precision where it holds a float.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>

#include "FilesTestUtil.h"
#include "korlib2core/Value/CValueVector.h"
#include "wigpak_files/Common/VolumeIo.h"
#include "wigpak_files/Formats/AvsField.h"

using namespace filestest;
using namespace TELV;

namespace readback {

TEST(ReadBack, HeaderNumbersInEveryFormAProgramPrints) {
    struct Row {
        const char* text;
        std::optional<double> value;
    } rows[] = {
        // What printf("%g"), a stream and std::to_chars write.
        {"1e+06", 1e6},
        {"2.5e-06", 2.5e-6},
        {"1E6", 1e6},
        {"1E+06", 1e6},
        {"-0.5", -0.5},
        {".5", 0.5},
        {"5.", 5.0},
        {"+1e+06", 1e6},
        {"-1.5e-300", -1.5e-300},
        {"12.3456789", 12.3456789},
        {"1000000", 1e6},
        // What stays refused.
        {"12abc", {}},
        {"nan", {}},
        {"inf", {}},
        {"-inf", {}},
        {"", {}},
        {"1e", {}},
        {"1e+", {}},
        {"1e-", {}},
        {"1e++6", {}},
        {"1e+-6", {}},
        {"1+e6", {}},
        {"+", {}},
        {"-", {}},
        {"1+2", {}},
        {"+-1", {}},
        {"++1", {}},
        {"0x1p3", {}},
        {"1e+999", {}},
        {".", {}},
        {"e+06", {}},
    };
    for (const Row& r : rows) EXPECT_EQ(Files::DecimalNumber(r.text), r.value) << "'" << r.text << "'";
    // Whole numbers take no exponent, signed or not.
    EXPECT_EQ(Files::WholeNumber("1e+06"), std::nullopt);
}

// Every reader of decimal header numbers (the AVS header, the Gravik
// footer, the svif header, the ESRF info file, the VGI file) takes an
// exponent with '+': a file of each loads with its spacing.
TEST(ReadBack, ExponentsWithAPlusSignLoadInEveryTextHeader) {
    telvtest::TempDir dir;
    const std::string bytes(8, '\x07'), words(16, '\x07');
    telvtest::WriteFile(dir.File("a.fld"), "ndim=3\ndim1=2\ndim2=2\ndim3=2\ndata=byte\n#ResXY=1e+06\n#ResZ=2.5E+1\n"
                                           "variable 1 file=a.rec filetype=binary\n");
    telvtest::WriteFile(dir.File("a.rec"), bytes);
    // Gravik: extents, the offset of the footer, a pair (2 voxels of 7) per line.
    std::string gvk = std::string("gvk1") + std::string("\x1c\0\0\0", 4);
    for (int i = 0; i < 3; ++i) gvk += std::string("\x02\0\0\0", 4);
    for (int i = 0; i < 4; ++i) gvk += std::string("\x02\x07", 2);
    telvtest::WriteFile(dir.File("g.gvk"), gvk + "VoxelLength 1.5e+00\n");
    telvtest::WriteFile(dir.File("s.svif"), "<svif><extent><x>2</x><y>2</y><z>2</z></extent><attributes><spacing><x>1e+00</x>"
                                            "<y>1E+0</y><z>2.5e+01</z></spacing></attributes><bpp>1</bpp><type>uint8</type>"
                                            "</svif>" + bytes);
    telvtest::WriteFile(dir.File("e.vol.info"), "! PyHST_SLAVE VOLUME INFO FILE\nNUM_X = 2\nNUM_Y = 2\nNUM_Z = 2\n"
                                                "voxelSize = 7.5e+00\nBYTEORDER = LOWBYTEFIRST\n");
    telvtest::WriteFile(dir.File("e.vol"), words);
    telvtest::WriteFile(dir.File("v.vgi"), "{volume1}\n[file1]\nfileformat = raw\nname = v.raw\nsize = 2 2 2\n"
                                           "datatype = unsigned integer\nbitsperelement = 16\n{volumeprimitive1}\n"
                                           "[geometry]\nunit = mm\nresolution = 5e-02 5E-2 2.5e+01\n");
    telvtest::WriteFile(dir.File("v.raw"), words);
    struct Case {
        const char* loader;
        std::string path;
        double x, z;
    } cases[] = {
        {"AVSLoader", dir.File("a.fld"), 1.0, 2.5e-5}, {"GVKLoader", dir.File("g.gvk"), 1.5, 1.5},
        {"SvifLoader", dir.File("s.svif"), 1.0, 25.0}, {"EsrfLoader", dir.File("e.vol.info"), 7.5e-6, 7.5e-6},
        {"VgiLoader", dir.File("v.vgi"), 5e-5, 0.025},
    };
    for (const Case& c : cases) {
        CValueMap params = Params(c.path);
        params.SetEntry(CValue_Path("parameters/pixeltype"), new CValueString(std::string("uint16")));
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        Loaded loaded;
        const Raised raised = Catch([&] { loaded = RunLoader(c.loader, params); });
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(loaded) << c.loader << ": " << raised.what << err;
        double sx = 0, sy = 0, sz = 0;
        ASSERT_TRUE(CZarnHeaderTools::GetSpacing(*loaded.image, sx, sy, sz));
        EXPECT_DOUBLE_EQ(sx, c.x) << c.loader;
        EXPECT_DOUBLE_EQ(sz, c.z) << c.loader;
        EXPECT_EQ(At<std::uint8_t>(*loaded.image, 1, 1, 1), 7u) << c.loader;
    }
    // What stays refused is refused with the header's text.
    telvtest::WriteFile(dir.File("b.fld"), "ndim=2\ndim1=2\ndim2=2\n#ResXY=1e+\nvariable 1 file=a.rec\n");
    EXPECT_EQ(LoadCapturing("AVSLoader", dir.File("b.fld")).raised.what,
              "Malformed AVS header: #ResXY is '1e+', not a finite decimal number.");
}

// The number of a text with the decimal point moved `power` places to the
// left.
std::optional<double> MovedBack(const std::string& text, int power) {
    const std::size_t e = text.find('e');
    const int exponent = (e == std::string::npos ? 0 : std::stoi(text.substr(e + 1))) - power;
    return Files::DecimalNumber(text.substr(0, e) + "e" + std::to_string(exponent));
}

// The texts written: the fewest digits that read back as the same number,
// with the decimal point moved for another unit.
TEST(ReadBack, NumbersAreWrittenWithTheDigitsThatReadBackTheSame) {
    struct Row {
        double value;
        int power;
        const char* text;
    } rows[] = {
        {1.0, 6, "1000000"},          {1e-6, 6, "1"},           {12.3456789e-6, 6, "12.3456789"},
        {2.5e-12, 6, "2.5e-06"},      {0.5, 6, "500000"},       {1e-12, 6, "1e-06"},
        {0.1, 0, "0.1"},              {1.0 / 3.0, 0, "0.3333333333333333"},
        {-2.5e-5, 0, "-2.5e-05"}, {-2.5e-4, 0, "-0.00025"},    {1.23456789e-5, 0, "1.23456789e-05"},
        {0.0, 6, "0"},                {1e21, 0, "1e+21"},       {123456789012.0, 0, "123456789012"},
        {5e-324, 0, "5e-324"},        {1.7976931348623157e308, 0, "1.7976931348623157e+308"},
    };
    for (const Row& r : rows) EXPECT_EQ(Files::DecimalText(r.value, r.power), r.text) << r.value << " power " << r.power;
    EXPECT_EQ(Files::DecimalText(12.3456789e-6f), "1.2345679e-05");
    EXPECT_EQ(Files::DecimalText(std::nan("")), "nan");

    // Every double reads back as itself, also with its unit moved (the
    // text then reads back as the same double once the point is moved
    // back); every float likewise.
    std::mt19937_64 random(127);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(-300, 300);
    int differ = 0;
    for (int i = 0; i < 20000; ++i) {
        const double v = (i % 2 ? -1 : 1) * mantissa(random) * std::pow(10.0, exponent(random));
        if (Files::DecimalNumber(Files::DecimalText(v)) != v) ++differ;
        if (std::fabs(v) < 1e290 && std::fabs(v) > 1e-290 && MovedBack(Files::DecimalText(v, 6), 6) != v) ++differ;
        const float f = static_cast<float>(mantissa(random) * std::pow(10.0, exponent(random) % 37));
        const std::optional<double> back = Files::DecimalNumber(Files::DecimalText(f));
        if (!back || static_cast<float>(*back) != f) ++differ;
        // The float's decimal number is nearest to that float.
        if (static_cast<float>(Files::DecimalOfFloat(f)) != f) ++differ;
    }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(Files::DecimalOfFloat(2.5e-6f, -6), 2.5e-12);
    EXPECT_EQ(Files::DecimalOfFloat(12.3456789f, -6), 12.345679e-6);
    EXPECT_EQ(Files::DecimalOfFloat(-0.5f), -0.5);
}

// ---------------------------------------------------------------------------
// The sweep over savers, pixel types and spacings.

enum class EnKept {
    Double,  // the spacing comes back as the same double
    Float,   // as the decimal number of its float (of the format's unit)
};

struct StSaver {
    const char* name;      // the row's name
    const char* saver;     // the saver plug-in ("" for the session)
    const char* file;      // the file the dialog answers
    const char* loader;    // the loader plug-in
    const char* loadFile;  // the file the loader is given
    std::vector<const IImage::CType*> types;
    bool anisotropic;  // whether z may differ from x and y
    EnKept kept;
    int dims = 3;
};

const std::vector<StSaver>& Savers() {
    static const std::vector<StSaver> savers = {
        {"pexa", "PexaSaver", "v.pexa", "PexaLoader", "v.pexa", {&IMAGE_GREY_8, &IMAGE_GREY_16, &IMAGE_GREY_32, &IMAGE_GREY_F}, true, EnKept::Double},
        {"pexa.gz", "PexaSaver", "v.pexa.gz", "PexaLoader", "v.pexa.gz", {&IMAGE_GREY_8, &IMAGE_GREY_16, &IMAGE_GREY_32, &IMAGE_GREY_F}, true, EnKept::Double},
        {"TIFF", "PexaSaver", "v.tif", "PexaLoader", "v.tif", {&IMAGE_GREY_8, &IMAGE_GREY_16, &IMAGE_GREY_32, &IMAGE_GREY_F}, true, EnKept::Double},
        {"AVS field", "RawImageSaver", "v.rec", "AVSLoader", "v.fld", {&IMAGE_GREY_8, &IMAGE_GREY_16, &IMAGE_GREY_32, &IMAGE_GREY_F}, true, EnKept::Float},
        {"Gravik", "GVKSaver", "v.gvk", "GVKLoader", "v.gvk", {&IMAGE_GREY_8}, false, EnKept::Double},
        {"REK", "RekSaver", "v.rek", "RekLoader", "v.rek", {&IMAGE_GREY_8, &IMAGE_GREY_16, &IMAGE_GREY_32}, true, EnKept::Float},
        {"REK.gz", "RekSaver", "v.rek.gz", "RekLoader", "v.rek.gz", {&IMAGE_GREY_8, &IMAGE_GREY_16, &IMAGE_GREY_32}, true, EnKept::Float},
        {"svif", "SvifSaver", "v.svif", "SvifLoader", "v.svif", {&IMAGE_GREY_8, &IMAGE_GREY_16, &IMAGE_GREY_32, &IMAGE_GREY_F}, true, EnKept::Float},
        {"svif.gz", "SvifSaver", "v.svif.gz", "SvifLoader", "v.svif.gz", {&IMAGE_GREY_8, &IMAGE_GREY_16, &IMAGE_GREY_32, &IMAGE_GREY_F}, true, EnKept::Float},
        // A session puts back the attributes it stored beside each image:
        // the spacing of an svif file too comes back whole.
        {"session (pexa.gz)", "", ".pexa.gz", "SessionLoader", "", {&IMAGE_GREY_8, &IMAGE_GREY_16, &IMAGE_GREY_32, &IMAGE_GREY_F}, true, EnKept::Double},
        {"session (svif)", "", ".svif", "SessionLoader", "", {&IMAGE_GREY_8, &IMAGE_GREY_16, &IMAGE_GREY_32, &IMAGE_GREY_F}, true, EnKept::Double},
        {"session (2-D, TIFF)", "", ".pexa.gz", "SessionLoader", "", {&IMAGE_GREY_8, &IMAGE_GREY_16, &IMAGE_GREY_32, &IMAGE_GREY_F}, true, EnKept::Double, 2},
        {"TIFF (2-D)", "PexaSaver", "v.tif", "PexaLoader", "v.tif", {&IMAGE_GREY_8, &IMAGE_GREY_16, &IMAGE_GREY_32, &IMAGE_GREY_F}, true, EnKept::Double, 2},
    };
    return savers;
}

// The spacings in metres (z: twice that where the format takes it), and
// what a float of micrometres (AVS, REK) or of metres (svif) gives back:
// the decimal number of the float nearest, for x and for z.
struct StSpacing {
    double metres;
    double fromMicrometreFloat[2];
    double fromMetreFloat[2];
};
const StSpacing c_spacings[] = {
    {1.0, {1.0, 2.0}, {1.0, 2.0}},
    {1e-6, {1e-6, 2e-6}, {1e-6, 2e-6}},
    {12.3456789e-6, {12.345679e-6, 24.691359e-6}, {1.2345679e-05, 2.4691359e-05}},
    {2.5e-12, {2.5e-12, 5e-12}, {2.5e-12, 5e-12}},
    {0.5, {0.5, 1.0}, {0.5, 1.0}},
    {1e-12, {1e-12, 2e-12}, {1e-12, 2e-12}},
};

// Voxels that use the type's range: high bytes set, fractions for floats.
CImage* VolumeOf(const IImage::CType& type, int dims = 3) {
    const std::int64_t nx = 5, ny = 4, nz = dims == 3 ? 3 : 0;
    if (type == IMAGE_GREY_8)
        return Volume<std::uint8_t>(type, nx, ny, nz, [](auto x, auto y, auto z) { return static_cast<std::uint8_t>(255 - x - 7 * y - 31 * z); });
    if (type == IMAGE_GREY_16)
        return Volume<std::uint16_t>(type, nx, ny, nz, [](auto x, auto y, auto z) { return static_cast<std::uint16_t>(65535 - x - 300 * y - 9000 * z); });
    if (type == IMAGE_GREY_32)
        return Volume<std::uint32_t>(type, nx, ny, nz, [](auto x, auto y, auto z) { return static_cast<std::uint32_t>(4000000000u - x - 70000 * y - 50000000 * z); });
    return Volume<float>(type, nx, ny, nz, [](auto x, auto y, auto z) { return -1.5e-3f * x + 0.1f * y + 3.25e7f * z; });
}

const char* TypeName(const IImage::CType& type) {
    return type == IMAGE_GREY_8 ? "8-bit" : type == IMAGE_GREY_16 ? "16-bit" : type == IMAGE_GREY_32 ? "32-bit" : "float";
}

// Saves the document with the saver of the row into dir, loads it back.
StLoad SaveAndLoad(const StSaver& s, Doc& doc, telvtest::TempDir& dir) {
    StLoad r;
    if (*s.saver != '\0') {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        bool saved = false;
        r.raised = Catch([&] { saved = RunSaver(s.saver, doc, dir.File(s.file)); });
        r.out = testing::internal::GetCapturedStdout();
        r.err = testing::internal::GetCapturedStderr();
        if (!saved) {
            r.raised.what = "not saved: " + r.raised.what;
            return r;
        }
        return LoadCapturing(s.loader, dir.File(s.loadFile));
    }
    // The session: every available document, here one.
    CValueVector available;
    available.PushBack(new CValuePointer<CValueMap>(&doc.map));
    std::unique_ptr<CPluginBase> saver = Create("SessionSaver");
    saver->Init(nullptr, CValueMap());
    CValueMap context;
    context.SetEntry(CValue_Path("input/documents/available"), available.Clone(CValue::TF_NONE));
    saver->UpdateParameters(context);
    CValueMap parameters;
    parameters.SetEntry(CValue_Path("parameters/filename"), new CValueString(dir.File("s.xml")));
    parameters.SetEntry(CValue_Path("parameters/extension"), new CValueString(s.file));
    parameters.SetEntry(CValue_Path("parameters/overwrite existing"), new CValueBool(true));
    saver->UpdateParameters(parameters);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    CValueMap data;
    r.raised = Catch([&] { saver->GetData(data); });
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    if (!r.raised.what.empty()) return r;
    std::unique_ptr<CPluginBase> loader = Create("SessionLoader");
    loader->Init(nullptr, CValueMap());
    loader->UpdateParameters(Params(dir.File("s.xml"), "filename"));
    CValueMap loaded;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.raised = Catch([&] { loader->GetData(loaded); });
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    if (loaded.HasEntry(CValue_Path("output/documents/add/0"))) {
        r.loaded.document.reset(UnwrapPointer<CValueMap>(loaded.Entry(CValue_Path("output/documents/add/0"))));
        r.loaded.image = UnwrapPointer<CImage>(r.loaded.document->Entry(CValue_Key("content")));
    }
    return r;
}

std::string Digits(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

TEST(ReadBack, EverySaverGivesBackItsVoxelsAndSpacing) {
    CBoxes boxes;
    std::size_t rows = 0;
    for (const StSaver& s : Savers())
        for (const IImage::CType* type : s.types)
            for (const StSpacing& spacing : c_spacings) {
                const double x = spacing.metres, z = s.anisotropic ? 2 * x : x;
                const std::string row = std::string(s.name) + ", " + TypeName(*type) + ", spacing " + Digits(x);
                SCOPED_TRACE(row);
                telvtest::TempDir dir;
                Doc doc(VolumeOf(*type, s.dims), "probe");
                CZarnHeaderTools::SetSpacing(doc.Image(), x, x, z);
                const StLoad r = SaveAndLoad(s, doc, dir);
                ASSERT_TRUE(r.loaded) << r.raised.what << "\n" << r.err;
                ++rows;
                EXPECT_TRUE(SameBytes(*r.loaded.image, doc.Image()));
                double bx = 0, by = 0, bz = 0;
                ASSERT_TRUE(CZarnHeaderTools::GetSpacing(*r.loaded.image, bx, by, bz));
                double ex = x, ez = z;
                if (s.kept == EnKept::Float) {
                    const bool micrometres = std::string(s.saver) != "SvifSaver";
                    const double* kept = micrometres ? spacing.fromMicrometreFloat : spacing.fromMetreFloat;
                    ex = kept[0];
                    ez = s.anisotropic ? kept[1] : ex;
                    // Single precision: within a float's step of what was saved.
                    EXPECT_LE(std::fabs(bx - x), x * FLT_EPSILON);
                }
                EXPECT_EQ(Digits(bx), Digits(ex));
                EXPECT_EQ(Digits(by), Digits(ex));
                if (s.dims == 3) {
                    EXPECT_EQ(Digits(bz), Digits(ez));
                }
                // The AVS header carries every digit of the spacing, in micrometres.
                if (std::string(s.saver) == "RawImageSaver") {
                    const std::string header = telvtest::ReadFile(dir.File("v.fld"));
                    EXPECT_NE(header.find("\n#ResXY=" + Files::DecimalText(x, 6) + "\n#ResZ=" + Files::DecimalText(z, 6) + "\n"),
                              std::string::npos)
                        << header;
                    // Its text, with the point moved back, is the spacing in metres.
                    const std::size_t at = header.find("#ResXY=") + 7;
                    EXPECT_EQ(MovedBack(header.substr(at, header.find('\n', at) - at), 6), x) << "#ResXY";
                }
            }
    EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front();
    EXPECT_EQ(rows, 6u * (4 + 4 + 4 + 4 + 1 + 3 + 3 + 4 + 4 + 4 + 4 + 4 + 4));
}

// The raw saver's AVS header, written out: the spacing of each row at its
// full digits, in micrometres.
TEST(ReadBack, AvsHeadersOfTheRawSaverCarryTheSpacingInFull) {
    struct Row {
        double metres;
        const char* xy;
        const char* z;
    } rows[] = {
        {1.0, "1000000", "2000000"},         {1e-6, "1", "2"},        {12.3456789e-6, "12.3456789", "24.6913578"},
        {2.5e-12, "2.5e-06", "5e-06"},       {0.5, "500000", "1000000"}, {1e-12, "1e-06", "2e-06"},
    };
    for (const IImage::CType* type : {&IMAGE_GREY_8, &IMAGE_GREY_16})
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(TypeName(*type)) + " " + r.xy);
            telvtest::TempDir dir;
            Doc doc(VolumeOf(*type), "probe");
            CZarnHeaderTools::SetSpacing(doc.Image(), r.metres, r.metres, 2 * r.metres);
            testing::internal::CaptureStdout();
            ASSERT_TRUE(RunSaver("RawImageSaver", doc, dir.File("v.rec")));
            testing::internal::GetCapturedStdout();
            const std::string header = telvtest::ReadFile(dir.File("v.fld"));
            EXPECT_NE(header.find(std::string("\n#ResXY=") + r.xy + "\n#ResZ=" + r.z + "\n"), std::string::npos) << header;
            CAVSLoader loader;
            EXPECT_EQ(loader.LoadAVSHeader(dir.File("v.fld")), "v.rec");
            EXPECT_EQ(loader.spacingXY, static_cast<float>(r.metres * 1e6));
        }
}

// Files of earlier saves: six digits, "1e+06" for 1 m.
TEST(ReadBack, AvsFieldsOfEarlierSavesLoadWithTheirSpacing) {
    struct Row {
        const char* xy;
        const char* z;
        double x, zm;
    } rows[] = {{"1e+06", "1e+06", 1.0, 1.0}, {"12.3457", "0.0025", 12.3457e-6, 2.5e-9}, {"500000", "1", 0.5, 1e-6}};
    for (const Row& r : rows) {
        telvtest::TempDir dir;
        telvtest::WriteFile(dir.File("v.fld"), std::string("#\n# AVS field file (generated by ZARN, Ostrand TELV)\n#\nndim=3\n"
                                                           "dim1=2\ndim2=1\ndim3=1\nnspace=3\nveclen=1\ndata=byte\n"
                                                           "field=uniform\n#\n# file containing the data is specified\n#\n"
                                                           "#ResXY=") +
                                                   r.xy + "\n#ResZ=" + r.z + "\nvariable 1 file=v.rec filetype=binary\n");
        telvtest::WriteFile(dir.File("v.rec"), "\x01\x02");
        StLoad l = LoadCapturing("AVSLoader", dir.File("v.fld"));
        ASSERT_TRUE(l.loaded) << r.xy << ": " << l.raised.what;
        double sx = 0, sy = 0, sz = 0;
        ASSERT_TRUE(CZarnHeaderTools::GetSpacing(*l.loaded.image, sx, sy, sz));
        EXPECT_EQ(sx, r.x) << r.xy;
        EXPECT_EQ(sy, r.x) << r.xy;
        EXPECT_EQ(sz, r.zm) << r.z;
    }
}

// The stack saver writes one TIFF per slice, each with the spacing of x and
// y; the stack loader takes the voxels of the slices and the spacing the
// user types (none here: 1).
TEST(ReadBack, TheStackSaversSlicesGiveBackVoxelsAndSpacing) {
    for (const IImage::CType* type : {&IMAGE_GREY_8, &IMAGE_GREY_16, &IMAGE_GREY_32, &IMAGE_GREY_F})
        for (const StSpacing& spacing : c_spacings) {
            const double x = spacing.metres;
            SCOPED_TRACE(std::string(TypeName(*type)) + ", spacing " + Digits(x));
            telvtest::TempDir dir;
            Doc doc(VolumeOf(*type), "vol");
            CZarnHeaderTools::SetSpacing(doc.Image(), x, x, 2 * x);
            std::unique_ptr<CPluginBase> saver = Create("StackSaver");
            CValueMap entry;
            entry.SetEntry(CValue_Path("parameters/filename"), new CValueString(dir.File("s.tif")));
            entry.SetEntry(CValue_Path("parameters/axis"), new CValueString("Z"));
            entry.SetEntry(CValue_Path("parameters/save_spacing"), new CValueBool(true));
            saver->Init(nullptr, entry);
            saver->UpdateParameters(entry);
            CValueMap context = Context(&doc.map);
            ASSERT_TRUE(saver->TestParameters(context));
            saver->UpdateParameters(context);
            CValueMap result;
            testing::internal::CaptureStdout();
            const Raised saved = Catch([&] { saver->GetData(result); });
            testing::internal::GetCapturedStdout();
            ASSERT_EQ(saved.what, "");
            CValueMap params;
            auto* paths = new CValueVector();
            for (int i = 0; i < 3; ++i) paths->SetEntry(CValue_Key(i), new CValueString(dir.File("s" + std::to_string(i) + ".tif")));
            params.SetEntry(CValue_Path("parameters/filepaths"), paths);
            testing::internal::CaptureStdout();
            Loaded stack = RunLoader("StackLoader", params);
            Loaded slice = RunLoader("PexaLoader", dir.File("s1.tif"));
            testing::internal::GetCapturedStdout();
            ASSERT_TRUE(stack);
            EXPECT_TRUE(SameBytes(*stack.image, doc.Image()));
            ASSERT_TRUE(slice);
            double sx = 0, sy = 0, sz = 0;
            ASSERT_TRUE(CZarnHeaderTools::GetSpacing(*slice.image, sx, sy, sz));
            EXPECT_EQ(Digits(sx), Digits(x));
            EXPECT_EQ(Digits(sy), Digits(x));
        }
}

// Exported attributes imported again: every spacing the same double.
TEST(ReadBack, ExportedAttributesImportWithTheSameSpacing) {
    for (const StSpacing& spacing : c_spacings) {
        const double x = spacing.metres;
        SCOPED_TRACE(Digits(x));
        telvtest::TempDir dir;
        Doc doc(VolumeOf(IMAGE_GREY_8), "probe");
        CZarnHeaderTools::SetSpacing(doc.Image(), x, x / 3, 2 * x);
        CChooser chooser({{QString::fromStdString(dir.File("a.xml"))}});
        std::unique_ptr<CPluginBase> exporter = Create("ExportImageAttributes");
        CValueMap context = Context(&doc.map);
        ASSERT_TRUE(exporter->TestParameters(context));
        exporter->UpdateParameters(context);
        CValueMap result;
        testing::internal::CaptureStdout();
        exporter->GetData(result);
        Doc other(VolumeOf(IMAGE_GREY_8), "other");
        std::unique_ptr<CPluginBase> importer = Create("ImportImageAttributes");
        CValueMap params = Context(&other.map);
        params.SetEntry(CValue_Path("parameters/filename"), new CValueString(dir.File("a.xml")));
        params.SetEntry(CValue_Path("parameters/method"), new CValueString("replace"));
        importer->UpdateParameters(params);
        CValueMap out;
        importer->GetData(out);
        testing::internal::GetCapturedStdout();
        double sx = 0, sy = 0, sz = 0;
        ASSERT_TRUE(CZarnHeaderTools::GetSpacing(other.Image(), sx, sy, sz));
        EXPECT_EQ(Digits(sx), Digits(x));
        EXPECT_EQ(Digits(sy), Digits(x / 3));
        EXPECT_EQ(Digits(sz), Digits(2 * x));
    }
}

}  // namespace readback
