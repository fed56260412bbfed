// MRC volumes: files written by the mrcfile package load with their voxels
// and spacing; the spacing dialog; the header fields the loader refuses; FEI
// files; hostile headers.
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <QtWidgets/QLineEdit>

#include "FilesTestUtil.h"
#include "korgui/CAutoDialogPluginWrapper.h"
#include "korlib2core/Value/CValueLong.h"

using namespace filestest;
using namespace TELV;

namespace {

// One record of expect.txt. The spacing is compared directly with what GetSpacing returns, so it
// is in the same unit, metres: the test with 100 Angstrom over 100 intervals expects 1e-10.
struct StExpect {
    std::int64_t size[3];
    double spacing[3];
};

// The fixtures of mrc_fixtures.py, written once per test run.
class MrcFiles {
public:
    // A function-local static runs the constructor on the first call, so the Python script starts
    // once and its folder lives until the program ends. A test must check ok itself: the
    // constructor records a failure just in the test that happened to come first, and later tests
    // would otherwise run on without their files.
    static MrcFiles& Get() {
        static MrcFiles files;
        return files;
    }
    std::string Path(const std::string& name) const { return m_dir.File(name + ".mrc"); }
    std::string Expected(const std::string& name) const { return telvtest::ReadFile(m_dir.File(name + ".expect")); }
    // at() throws for a name that expect.txt does not list, so a misspelt fixture ends the test
    // instead of being compared with zeros.
    const StExpect& Of(const std::string& name) { return m_expect.at(name); }
    bool ok = false;

private:
    // The members are initialised before this body runs, so m_dir already exists when its path is
    // handed to the script.
    MrcFiles() {
        const telvtest::CommandResult r =
            telvtest::RunProgram({telvtest::Python(), std::string(TELV_TEST_SOURCE_DIR) + "/mrc_fixtures.py", m_dir.Path()});
        ok = r.exitCode == 0;
        if (!ok) ADD_FAILURE() << "mrc_fixtures.py failed:\n" << r.output;
        std::ifstream list(m_dir.File("expect.txt"));
        std::string name;
        StExpect e;
        // Seven fields per record, separated by white space, so fixture names must not contain
        // blanks. Reading stops at the first incomplete record, and a missing list leaves the map
        // empty.
        while (list >> name >> e.size[0] >> e.size[1] >> e.size[2] >> e.spacing[0] >> e.spacing[1] >> e.spacing[2])
            m_expect[name] = e;
    }
    telvtest::TempDir m_dir;
    std::map<std::string, StExpect> m_expect;
};

// The spacing dialog: a stand-in of the parameter dialog plug-in, answered
// here. Records the defaults it showed; types the given texts; cancels on
// request.
class CSpacingAnswers {
public:
    // Plug-in name and handler are global settings, and the handler captures this. The object must
    // therefore stay alive and in place for as long as a loader may open the dialog, which is why
    // the tests keep it as a local variable around the load.
    explicit CSpacingAnswers(std::map<std::string, QString> typed = {}, bool cancel = false)
        : m_typed(std::move(typed)) {
        CAutoDialogPluginWrapper::SetDialogPluginName("korgui_testdialog::autodlg");
        CDialogHook::SetHandler([this, cancel](QDialog& dialog) {
            title = dialog.windowTitle().toStdString();
            for (QLineEdit* edit : dialog.findChildren<QLineEdit*>()) {
                shown[edit->objectName().toStdString()] = edit->text().toDouble();
                auto typed = m_typed.find(edit->objectName().toStdString());
                if (typed != m_typed.end()) edit->setText(typed->second);
            }
            // Counted for a cancelled dialog too, so a test can tell "asked and cancelled" (1)
            // from "not asked" (0).
            ++asked;
            return cancel ? static_cast<int>(QDialog::Rejected) : static_cast<int>(QDialog::Accepted);
        });
    }
    // Puts the global settings back, so that a later test does not run into a handler whose object
    // is gone.
    ~CSpacingAnswers() {
        CDialogHook::ClearHandler();
        CAutoDialogPluginWrapper::SetDialogPluginName(CAutoDialogPluginWrapper::c_szDialogPlugin);
    }
    std::map<std::string, double> shown;
    std::string title;
    int asked = 0;

private:
    std::map<std::string, QString> m_typed;
};

StLoad Load(const std::string& path) { return LoadCapturing("MrcLoader", path); }

// Collects the voxels with x running fastest, then y, then z, the order of the .expect files.
// Going through the strides leaves out padding between rows, so the result is exactly nx * ny * nz
// * bpp bytes. A 2D image counts as one slice, and its z stride is not used.
std::string Bytes(const CImage& image) {
    const std::int64_t nz = image.Size().Dim() == 3 ? image.Size().z : 1;
    const std::size_t bpp = image.Type().BytesPerPixel();
    std::string bytes;
    for (std::int64_t z = 0; z < nz; ++z)
        for (std::int64_t y = 0; y < image.Size().y; ++y)
            for (std::int64_t x = 0; x < image.Size().x; ++x)
                bytes.append(reinterpret_cast<const char*>(image.Access().Ptr() + x * image.Stride().x +
                                                           y * image.Stride().y + (nz > 1 ? z * image.Stride().z : 0)),
                             bpp);
    return bytes;
}

// A copy of a fixture with some header bytes changed.
template <class T>
std::string Patched(const std::string& from, const std::string& to, std::initializer_list<std::pair<std::size_t, T>> fields) {
    // The whole file is in memory before the target is opened, so from and to may be the same
    // path. The caller names T explicitly, because it cannot be deduced from the nested braces.
    std::string bytes = telvtest::ReadFile(from);
    // T decides how many bytes are overwritten: an int32 at offset 12 replaces bytes 12 to 15, a
    // char at 224 a single one. The offset plus the size of T must lie within the file, as nothing
    // checks it here.
    for (const auto& [offset, value] : fields) std::memcpy(bytes.data() + offset, &value, sizeof value);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a loader opens it.
    std::ofstream(to, std::ios::binary) << bytes;
    return to;
}

}  // namespace

TEST(Mrc, FilesOfTheMrcfilePackageLoadWithTheirVoxelsAndSpacing) {
    MrcFiles& files = MrcFiles::Get();
    ASSERT_TRUE(files.ok);
    // Pairs each fixture with the pixel type it must load as. Size, spacing and voxels come from
    // what the script wrote, so a new fixture needs a line here and an entry in expect.txt.
    struct StCase {
        const char* name;
        const IImage::CType* type;
    } cases[] = {{"mode0_2d", &IMAGE_GREY_8},   {"mode1_stack", &IMAGE_GREY_16}, {"mode2_ext", &IMAGE_GREY_F},
                 {"mode2_2d", &IMAGE_GREY_F},   {"volume", &IMAGE_GREY_16},      {"volume_f32", &IMAGE_GREY_F},
                 {"volume_i8", &IMAGE_GREY_8}};
    for (const StCase& c : cases) {
        // Made anew for each file, so that shown and title cannot still hold the values of the
        // file before.
        CSpacingAnswers answers;
        const StExpect& e = files.Of(c.name);
        const std::string path = files.Path(c.name);
        StLoad r = Load(path);
        ASSERT_TRUE(r.loaded) << c.name << ": " << r.raised.what << r.err;
        const CImage& image = *r.loaded.image;
        EXPECT_TRUE(image.Type() == *c.type) << c.name;
        EXPECT_EQ(image.Size().x, e.size[0]) << c.name;
        EXPECT_EQ(image.Size().y, e.size[1]) << c.name;
        // A flat file may load as a 2D image or as a volume of one slice; both count as a z size
        // of 1.
        EXPECT_EQ(image.Size().Dim() == 3 ? image.Size().z : 1, e.size[2]) << c.name;
        EXPECT_EQ(Bytes(image), files.Expected(c.name)) << c.name;
        double s[3];
        ASSERT_TRUE(CZarnHeaderTools::GetSpacing(image, s[0], s[1], s[2]));
        for (int a = 0; a < 3; ++a) {
            EXPECT_DOUBLE_EQ(s[a], e.spacing[a]) << c.name << " axis " << a;
            // The spacing is checked twice, on the image and as the default shown in the dialog.
            // The latter has been through text, hence the comparison with a small tolerance. The
            // std::string is needed because adding a char to a literal would move the pointer
            // instead of appending "x", "y" or "z".
            EXPECT_DOUBLE_EQ(answers.shown[std::string("spacing_") + "xyz"[a]], e.spacing[a]) << c.name;
        }
        EXPECT_EQ(answers.title, "MRC import parameters");
        EXPECT_EQ(r.loaded.label, std::string(c.name) + ".mrc");
        EXPECT_EQ(Attribute(image, "FILENAME"), std::string(c.name) + ".mrc");
        EXPECT_NE(History(image).find(std::string("MRC File Name: ") + c.name + ".mrc"), std::string::npos);
        // A document fresh from a file counts as saved, so it starts without pending changes.
        EXPECT_TRUE(r.loaded.document->Entry(CValue_Path("is_saved/image"), true)->Bool());
        EXPECT_NE(r.out.find("MrcLoader: Loading '" + path + "' ... ok\n"), std::string::npos) << r.out;
    }
}

// Stored mode 1 values are signed while the image type is unsigned, so the loader subtracts the
// DMIN of the header (bytes 76 to 79). The cases patch that field or the mode word of one fixture
// and watch the same two voxels, stored as -1000 and 500.
TEST(Mrc, ModeOneIsShiftedByTheMinimumDensityAndModeFiveIsNot) {
    MrcFiles& files = MrcFiles::Get();
    ASSERT_TRUE(files.ok);
    telvtest::TempDir dir;
    CSpacingAnswers answers;
    {
        StLoad r = Load(files.Path("mode1_stack"));  // DMIN -1000: -1000 -> 0, 500 -> 1500
        ASSERT_TRUE(r.loaded) << r.raised.what;
        EXPECT_EQ(At<std::uint16_t>(*r.loaded.image, 0, 0, 0), 0);
        EXPECT_EQ(At<std::uint16_t>(*r.loaded.image, 1, 0, 0), 1500);
    }
    {
        // DMIN 0, which is not the minimum: -1000 wraps to 64536.
        StLoad r = Load(Patched<float>(files.Path("mode1_stack"), dir.File("dmin0.mrc"), {{76, 0.f}}));
        ASSERT_TRUE(r.loaded) << r.raised.what;
        // The difference is reduced modulo 65536 and not clamped: 65536 - 1000 = 64536.
        EXPECT_EQ(At<std::uint16_t>(*r.loaded.image, 0, 0, 0), 64536);
        EXPECT_EQ(At<std::uint16_t>(*r.loaded.image, 1, 0, 0), 500);
    }
    {
        // Mode 5: the values as stored.
        StLoad r = Load(Patched<std::int32_t>(files.Path("mode1_stack"), dir.File("mode5.mrc"), {{12, 5}}));
        ASSERT_TRUE(r.loaded) << r.raised.what;
        EXPECT_EQ(At<std::uint16_t>(*r.loaded.image, 0, 0, 0), static_cast<std::uint16_t>(-1000));
        // The header still holds DMIN -1000, so 500 instead of 1500 shows that mode 5 ignores it.
        EXPECT_EQ(At<std::uint16_t>(*r.loaded.image, 1, 0, 0), 500);
    }
    {
        // A DMIN far beyond 16 bits and a NaN DMIN give defined values.
        for (float dmin : {-3e30f, NAN}) {
            // Converting a floating-point value to an integer type that cannot hold it, or
            // converting a NaN, is undefined in C++. The loader has to treat both before the
            // conversion, and 0 is the agreed result.
            StLoad r = Load(Patched<float>(files.Path("mode1_stack"), dir.File("dminbig.mrc"), {{76, dmin}}));
            ASSERT_TRUE(r.loaded) << r.raised.what;
            EXPECT_EQ(At<std::uint16_t>(*r.loaded.image, 0, 0, 0), 0);
        }
    }
}

TEST(Mrc, SpacingComesFromCellAndSamplingOrFromTheFeiBlock) {
    MrcFiles& files = MrcFiles::Get();
    ASSERT_TRUE(files.ok);
    telvtest::TempDir dir;
    CSpacingAnswers answers;
    // Starts from zeros and ignores the return value, so an image without spacing gives {0, 0, 0}
    // and fails the comparison.
    const auto spacing = [](const CImage& image) {
        double s[3] = {0, 0, 0};
        CZarnHeaderTools::GetSpacing(image, s[0], s[1], s[2]);
        return std::vector<double>{s[0], s[1], s[2]};
    };
    {
        // Cell lengths 100, 100, 50 Angstrom, intervals 100, 100, 50.
        const std::string path = Patched<std::int32_t>(files.Path("mode0_2d"), dir.File("cell.mrc"), {{28, 100}, {32, 100}, {36, 50}});
        // A second pass over the same file, because one call of Patched writes values of one type:
        // the intervals are int32, the cell lengths float. The spacing is length over interval:
        // 100 / 100 and 50 / 50 both give 1 Angstrom, or 1e-10 m.
        Patched<float>(path, path, {{40, 100.f}, {44, 100.f}, {48, 50.f}});
        StLoad r = Load(path);
        ASSERT_TRUE(r.loaded) << r.raised.what;
        EXPECT_EQ(spacing(*r.loaded.image), (std::vector<double>{1e-10, 1e-10, 1e-10}));
    }
    {
        // FEI: the pixel size of the block behind the header, on every axis.
        StLoad r = Load(files.Path("fei"));
        ASSERT_TRUE(r.loaded) << r.raised.what;
        // Widening 3.5e-9f to double does not give the double 3.5e-9. The expected value takes the
        // same way through float, so the exact comparison holds.
        const double fei = static_cast<double>(3.5e-9f);
        EXPECT_EQ(spacing(*r.loaded.image), (std::vector<double>{fei, fei, fei}));
        EXPECT_NE(r.out.find("pixel_size=3.5e-09, si=42\n\n"), std::string::npos) << r.out;
        // Matching voxels also show that the data are read from behind the extended header, not
        // from byte 1024.
        EXPECT_EQ(Bytes(*r.loaded.image), files.Expected("fei"));
    }
    {
        // The marker is ignored when NLABL is 0, and when it is not at the
        // label's first character.
        const StExpect& e = files.Of("fei");
        StLoad r = Load(Patched<std::int32_t>(files.Path("fei"), dir.File("nlabl0.mrc"), {{220, 0}}));
        ASSERT_TRUE(r.loaded) << r.raised.what;
        // Without a recognised marker the loader falls back to the spacing from the cell, the
        // value listed in expect.txt.
        EXPECT_EQ(spacing(*r.loaded.image), (std::vector<double>{e.spacing[0], e.spacing[1], e.spacing[2]}));
        EXPECT_EQ(r.out.find("pixel_size="), std::string::npos);
        StLoad shifted = Load(Patched<char>(files.Path("fei"), dir.File("xfei.mrc"), {{224, 'x'}}));
        ASSERT_TRUE(shifted.loaded) << shifted.raised.what;
        EXPECT_EQ(spacing(*shifted.loaded.image), (std::vector<double>{e.spacing[0], e.spacing[1], e.spacing[2]}));
    }
    {
        // FEI with NSYMBT 0: the block is still read from byte 1024, and the
        // voxels are read from byte 1024 as well.
        const std::string path = Patched<std::int32_t>(files.Path("fei"), dir.File("fei0.mrc"), {{92, 0}});
        StLoad r = Load(path);
        ASSERT_TRUE(r.loaded) << r.raised.what;
        EXPECT_NE(r.out.find("pixel_size=3.5e-09"), std::string::npos);
        const std::string bytes = telvtest::ReadFile(path);
        // With NSYMBT 0 the first "voxel" is really the start of the FEI block, so its value is
        // taken from the file and not from the fixture's list.
        std::int16_t first;
        std::memcpy(&first, bytes.data() + 1024, 2);
        float dmin;
        std::memcpy(&dmin, bytes.data() + 76, 4);
        // Repeats the shift in the same steps: subtract as float, cut to an integer, keep the low
        // 16 bits. Subtracting in double could round differently and miss the loader's result.
        EXPECT_EQ(At<std::uint16_t>(*r.loaded.image, 0, 0, 0),
                  static_cast<std::uint16_t>(static_cast<std::int64_t>(static_cast<float>(first) - dmin) & 0xffff));
    }
}

TEST(Mrc, TheSpacingDialogChangesCancelsOrIsMissing) {
    MrcFiles& files = MrcFiles::Get();
    ASSERT_TRUE(files.ok);
    telvtest::TempDir dir;
    const std::string path = files.Path("mode2_2d");
    {
        // spacing_y is left untouched and must keep the file's value, which shows that the three
        // fields are taken over one by one.
        CSpacingAnswers answers({{"spacing_x", "2e-6"}, {"spacing_z", "5e-6"}});
        StLoad r = Load(path);
        ASSERT_TRUE(r.loaded) << r.raised.what;
        double s[3];
        CZarnHeaderTools::GetSpacing(*r.loaded.image, s[0], s[1], s[2]);
        EXPECT_EQ(s[0], 2e-6);
        EXPECT_DOUBLE_EQ(s[1], files.Of("mode2_2d").spacing[1]);
        EXPECT_EQ(s[2], 5e-6);
    }
    {
        // Cancelled: no document, no error, the status line ends "failed".
        CSpacingAnswers answers(std::map<std::string, QString>{}, true);
        StLoad r = Load(path);
        EXPECT_FALSE(r.loaded);
        // Cancelling is a decision of the user and not an error, so no exception is raised. The
        // status line alone tells that nothing was loaded.
        EXPECT_EQ(r.raised.what, "");
        EXPECT_EQ(answers.asked, 1);
        EXPECT_NE(r.out.find("MrcLoader: Loading '" + path + "' ... failed\n"), std::string::npos) << r.out;
    }
    {
        // A typed infinity, or a sampling interval of 0, ends in "Invalid
        // spacing." after the status line said "ok".
        CSpacingAnswers answers(std::map<std::string, QString>{{"spacing_y", "inf"}});
        StLoad r = Load(path);
        EXPECT_FALSE(r.loaded);
        EXPECT_EQ(r.raised.function, "MrcLoader");
        EXPECT_EQ(r.raised.what, "Invalid spacing.");
        // The spacing is checked after the reading has been reported, so "ok" on the output and an
        // exception belong together here.
        EXPECT_NE(r.out.find("... ok\n"), std::string::npos);
        EXPECT_NE(r.err.find("MrcLoader Exception: MrcLoader: Invalid spacing."), std::string::npos) << r.err;
        CSpacingAnswers defaults;
        // Bytes 28 to 31 hold the number of intervals along x. With 0 there, length over interval
        // is not finite, and the default itself is refused without anything being typed.
        StLoad zero = Load(Patched<std::int32_t>(path, dir.File("mx0.mrc"), {{28, 0}}));
        EXPECT_EQ(zero.raised.what, "Invalid spacing.");
    }
    {
        // Without the parameter dialog plug-in the file's spacing is used.
        CAutoDialogPluginWrapper::SetDialogPluginName("korgui_nosuchlibrary::autodlg");
        StLoad r = Load(path);
        // Set back by hand, since no CSpacingAnswers does it in this block, and before the ASSERT,
        // which would leave the test with the wrong name still set.
        CAutoDialogPluginWrapper::SetDialogPluginName(CAutoDialogPluginWrapper::c_szDialogPlugin);
        ASSERT_TRUE(r.loaded) << r.raised.what;
        double sx;
        CZarnHeaderTools::GetSpacing(*r.loaded.image, sx);
        EXPECT_DOUBLE_EQ(sx, files.Of("mode2_2d").spacing[0]);
        EXPECT_NE(r.err.find("MrcLoader: the spacing dialog is not available"), std::string::npos) << r.err;
    }
}

TEST(Mrc, WhatTheLoaderDoesNotReadIsRefusedWithAClearMessage) {
    MrcFiles& files = MrcFiles::Get();
    ASSERT_TRUE(files.ok);
    telvtest::TempDir dir;
    // Types nothing; it is here to count whether the dialog was opened during these loads.
    CSpacingAnswers answers;
    // Most cases change one header field of this loadable file, so the refusal can be traced to
    // that field.
    const std::string good = files.Path("mode1_stack");
    struct StCase {
        std::string path;
        const char* message;
    } cases[] = {
        {files.Path("mode6"), "Mrc format mode 6 not supported."},
        {Patched<std::int32_t>(good, dir.File("nx0.mrc"), {{0, 0}}), "Not a valid MRC file."},
        {Patched<std::int32_t>(good, dir.File("nz0.mrc"), {{8, 0}}), "Not a valid MRC file."},
        {Patched<std::uint16_t>(good, dir.File("ispg.mrc"), {{88, 401}}), "Can't open file, MRC file is not an image."},
        {Patched<std::uint16_t>(good, dir.File("ispg2.mrc"), {{88, 2}}), "Can't open file, MRC file is not an image."},
        {Patched<std::uint16_t>(good, dir.File("ispg230.mrc"), {{88, 230}}), "Can't open file, MRC file is not an image."},
        {Patched<std::uint8_t>(good, dir.File("big.mrc"), {{212, 0x11}}), "Can't open file, big endian data not supported (yet)."},
        {Patched<std::int32_t>(good, dir.File("m3.mrc"), {{12, 3}}), "Mrc format mode 3 (complex short data) not supported."},
        {Patched<std::int32_t>(good, dir.File("m4.mrc"), {{12, 4}}), "Mrc format mode 4 (complex float data) not supported."},
        {Patched<std::int32_t>(good, dir.File("m16.mrc"), {{12, 16}}), "Mrc format mode 16 (RGB data) not supported."},
        {Patched<std::int32_t>(good, dir.File("m9.mrc"), {{12, 9}}), "Mrc format mode 9 not supported."},
        {Patched<std::int32_t>(good, dir.File("nsym.mrc"), {{92, -2000}}), "Not a valid MRC file."},
        {Patched<std::int32_t>(good, dir.File("huge.mrc"), {{0, 100000}, {4, 100000}, {8, 100000}}),
         "The volume of 2000000000000000 bytes is larger than the memory available ("},
        {Patched<std::int32_t>(good, dir.File("long.mrc"), {{92, 1 << 30}}), "Data file size too small"},
        {dir.File("missing.mrc"), "Can't open file!"},
    };
    {
        // 1000 bytes are fewer than the 1024 of an MRC header, so the loader cannot even fill the
        // header.
        std::ofstream(dir.File("short.mrc"), std::ios::binary) << std::string(1000, '\1');
    }
    for (const StCase& c : cases) {
        StLoad r = Load(c.path);
        EXPECT_FALSE(r.loaded) << c.path;
        EXPECT_EQ(r.raised.function, "MrcLoader") << c.path;
        // Compares the beginning only, because some messages go on with figures that depend on the
        // machine. The "huge" case names 100000 * 100000 * 100000 voxels * 2 bytes =
        // 2000000000000000 bytes, followed by the memory available.
        EXPECT_EQ(r.raised.what.substr(0, std::strlen(c.message)), c.message) << c.path;
        EXPECT_NE(r.err.find(std::string("MrcLoader Exception: MrcLoader: ") + c.message), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("... failed\n"), std::string::npos) << c.path;
    }
    EXPECT_EQ(Load(dir.File("short.mrc")).raised.what, "Not a valid MRC file.");
    // The user was never asked about a file that is refused.
    EXPECT_EQ(answers.asked, 0);
    // A negative size is refused by the image model.
    StLoad negative = Load(Patched<std::int32_t>(good, dir.File("neg.mrc"), {{4, -3}}));
    EXPECT_FALSE(negative.loaded);
    // The text belongs to the image model and not to the loader, so the test asks just for some
    // message.
    EXPECT_FALSE(negative.raised.what.empty());
}

TEST(Mrc, TheFileDialogAndThePathParameter) {
    MrcFiles& files = MrcFiles::Get();
    ASSERT_TRUE(files.ok);
    const std::string chosen = files.Path("mode0_2d");
    // Holds one answer, the chosen file, for the first request. The second GetData below finds
    // none left and behaves as if the user had cancelled.
    CChooser chooser({QStringList{QString::fromStdString(chosen)}});
    std::unique_ptr<CPluginBase> dialog = Create("MrcLoaderDlg");
    ASSERT_TRUE(dialog);
    CValueMap result;
    dialog->GetData(result);
    ASSERT_EQ(chooser.requests.size(), 1u);
    EXPECT_EQ(chooser.requests[0].filter.toStdString(), "MRC file (*.rec *.mrc)");
    // The dialog plug-in loads nothing. It writes the chosen path where the loader plug-in looks
    // for its parameter.
    EXPECT_EQ(std::string(result.Entry(CValue_Path("parameters/filepath"), true)->String().Str()), chosen);
    CValueMap none;
    dialog->GetData(none);  // cancelled: nothing written
    EXPECT_FALSE(none.HasEntry(CValue_Key("parameters")));

    std::unique_ptr<CPluginBase> loader = Create("MrcLoader");
    CValueMap bad;
    bad.SetEntry(CValue_Path("parameters/filepath"), new CValueLong(3));
    // The type is checked when the parameter is handed over, before GetData and before a file is
    // opened.
    const Raised r = Catch([&] { loader->UpdateParameters(bad); });
    EXPECT_EQ(r.function, "CMrcLoaderPlugin::UpdateParameters");
    EXPECT_EQ(r.what, "Path must be in string format");
    CValueMap empty;
    // The path refused above was not kept, so the loader still has none and returns without an
    // error.
    loader->GetData(empty);  // no path: nothing
    EXPECT_FALSE(empty.HasEntry(CValue_Key("output")));
}
