// The raw import dialog "Import Raw Image" driven through the loader plug-in:
// its first guess, the preview, the user's corrections, the memory check,
// cancel and "&Open". Its preview and navigator are OpenGL views, so the
// tests run on the X display of xvfb-run (skipped without one).
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>

#include <GL/freeglut.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>

#include "korgui/CDialogHook.h"
#include "korgui/CFileDialog.h"
#include "korgui/CHeaderFieldsWidget.h"
#include "korgui/CNoNewLinesTextEdit.h"
#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/KorInit.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "sectionkit/CFilterOperation.h"
#include "sectionkit/CSliceDrawerWidget.h"
#include "telvtest/QtApp.h"
#include "telvtest/RequireDisplay.h"
#include "telvtest/TestUtil.h"
#include "wigpak_files/Plugins/RawForm.h"
#include "wigpak_files/Plugins/RawImageLoader.h"

extern "C" TELV::IPluginObject* CreatePluginInstanceEx(const char* name);

using namespace TELV;

namespace {

QApplication* App() {
    return telvtest::GlApp(
        "wigpak_files_gl_tests",
        [] {
            static telvtest::TempDir home;
            setenv("XDG_DATA_HOME", home.File("xdg").c_str(), 1);
            KorInit(3);
        },
        glutInit);
}

#define REQUIRE_DISPLAY() TELV_REQUIRE_DISPLAY(App() != nullptr)

void Pump(int ms) { telvtest::PumpEvents(ms); }

std::string ShotPath(const std::string& file) { return std::string(TELV_TEST_BINARY_DIR) + "/" + file; }

void Shot(QDialog& form, const std::string& file) {
    form.resize(900, 640);
    form.show();
    Pump(400);
    form.grab().save(QString::fromStdString(ShotPath(file)));
}

// One import: the file chooser answers `path`, the handler plays the user in
// the open dialog and answers it.
struct StRun {
    CValueMap result;
    std::string error, function, out;
    std::unique_ptr<CValueMap> document;
    CImage* image = nullptr;
    int dialogs = 0;
};

using Handler = std::function<int(CRawForm&, CRawImageLoader&)>;

void RunImport(StRun& run, CRawImageLoader& loader, const std::string& path, const Handler& handler) {
    CFileDialog::SetChooser([&](const CFileDialog::StRequest&) { return QStringList{QString::fromStdString(path)}; });
    CDialogHook::SetHandler([&](QDialog& dlg) {
        ++run.dialogs;
        auto* form = dynamic_cast<CRawForm*>(&dlg);
        if (form == nullptr) return static_cast<int>(QDialog::Rejected);
        EXPECT_EQ(form->Loader(), &loader);
        EXPECT_EQ(loader.Form(), form);
        return handler(*form, loader);
    });
    testing::internal::CaptureStdout();
    try {
        loader.GetData(run.result);
    } catch (CException& e) {
        run.error = e.what();
        run.function = e.Entry(CValue_Key("Function"))->String().Str();
    }
    run.out = testing::internal::GetCapturedStdout();
    // A check that failed inside the dialog wrote its message into the capture.
    if (testing::Test::HasFailure()) std::cout << run.out << std::flush;
    CDialogHook::ClearHandler();
    CFileDialog::ClearChooser();
    const CValue_Path added("output/documents/add/0");
    if (run.result.HasEntry(added)) {
        run.document.reset(UnwrapPointer<CValueMap>(run.result.Entry(added)));
        run.image = UnwrapPointer<CImage>(run.document->Entry(CValue_Key("content")));
    }
}

std::unique_ptr<CRawImageLoader> NewLoader() {
    IPluginObject* object = CreatePluginInstanceEx("RawImageLoader");
    auto* loader = dynamic_cast<CRawImageLoader*>(object);
    EXPECT_NE(loader, nullptr);
    return std::unique_ptr<CRawImageLoader>(loader);
}

int Press(QDialog& dlg, const char* button) {
    EXPECT_TRUE(CDialogHook::PressButton(dlg, button)) << button;
    return dlg.result();
}

// A 256^3 8-bit volume: a bright ball, cut by the first slice, in a gradient.
std::string Cube(telvtest::TempDir& dir) {
    std::string bytes(16777216, '\0');
    for (int z = 0; z < 256; ++z)
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                const int dx = x - 128, dy = y - 100, dz = z - 20;
                const bool ball = dx * dx + dy * dy + dz * dz < 60 * 60;
                bytes[(static_cast<std::size_t>(z) * 256 + y) * 256 + x] =
                    static_cast<char>(ball ? 230 : (x / 2 + z / 4) & 0xff);
            }
    const std::string path = dir.File("cube.raw");
    telvtest::WriteFile(path, bytes);
    return path;
}

}  // namespace

TEST(RawForm, SixteenMiBFileOpensAsGray8CubeWithPreview) {
    REQUIRE_DISPLAY();
    telvtest::TempDir dir;
    const std::string path = Cube(dir);
    auto loader = NewLoader();
    StRun run;
    RunImport(run, *loader, path, [&](CRawForm& f, CRawImageLoader& l) {
        EXPECT_EQ(f.windowTitle().toStdString(), path);
        EXPECT_EQ(f.widthFld->text(), "256");
        EXPECT_EQ(f.heightFld->text(), "256");
        EXPECT_EQ(f.depthFld->text(), "256");
        EXPECT_EQ(f.colorMenu->currentText(), "Gray (8-Bit)");
        EXPECT_EQ(f.headerFld->text(), "0");
        EXPECT_EQ(f.dataFld->text(), "16777216");
        EXPECT_EQ(f.localMenu->currentText(), "DHW");
        EXPECT_EQ(f.orientMenu->currentText(), "XYZ");
        EXPECT_FALSE(f.asciiCheck->isChecked());
        EXPECT_TRUE(f.btnOpen->isEnabled());
        EXPECT_FALSE(f.btnPrev->isEnabled());
        EXPECT_FALSE(f.widthFld->isEnabled());
        for (QLabel* m : {f.invWidth, f.invHeight, f.invDepth, f.invOffset, f.invType}) EXPECT_TRUE(m->isHidden());
        EXPECT_EQ(f.lblInstructions->text().toStdString(),
                  "Fill in known parameters, step by step, until the desired image can be seen in \"Preview\".");
        EXPECT_EQ(f.headerFieldsWidget->historyText->toPlainText(), "Raw Data File Name: cube.raw");
        EXPECT_EQ(f.xCropSlider->value(), 256);
        EXPECT_EQ(f.zOffsetSlider->maximum(), 255);
        EXPECT_EQ(f.memReqLabel->text(), "Image will require 16MB of Memory");
        EXPECT_TRUE(f.freeMemLabel->text().startsWith("Free Mem: "));
        // The preview holds the file's first slice.
        EXPECT_NE(l.PreviewIterator(), nullptr);
        EXPECT_TRUE(f.PreviewSlice->RenderingEnabled());
        CImage* preview = l.PreviewImage();
        if (preview != nullptr) {
            EXPECT_EQ(preview->Size().ToString(), "(256,256,1)");
            EXPECT_EQ(preview->Buffer().Ptr()[5 + 256 * 7], static_cast<unsigned char>(5 / 2));
        } else {
            ADD_FAILURE() << "no preview";
        }
        f.resize(900, 640);
        f.show();
        Pump(300);
        f.PreviewSlice->SlotShowEntireSlice();
        Shot(f, "raw_form.png");
        // The pages: instructions and buttons follow.
        f.btnNext->click();
        EXPECT_EQ(f.mainTab->currentIndex(), 1);
        EXPECT_TRUE(f.btnPrev->isEnabled());
        EXPECT_EQ(f.lblInstructions->text(), "If needed, change the locality of the original data.");
        f.orientMenu->setCurrentIndex(3);
        emit f.orientMenu->activated(3);
        std::int32_t locality = -1;
        RawParams::Long(l.Parameters(), "ImageLocality", locality);
        EXPECT_EQ(locality, 3);
        Shot(f, "raw_form_orientation.png");
        f.orientMenu->setCurrentIndex(0);
        emit f.orientMenu->activated(0);
        f.btnNext->click();
        Shot(f, "raw_form_crop.png");
        f.btnNext->click();
        EXPECT_FALSE(f.btnNext->isEnabled());
        f.btnPrev->click();
        EXPECT_EQ(f.mainTab->currentIndex(), 2);
        return Press(f, "&Open");
    });
    EXPECT_EQ(run.error, "");
    ASSERT_NE(run.image, nullptr);
    EXPECT_TRUE(run.image->Type() == IMAGE_GREY_8);
    EXPECT_EQ(run.image->Size().ToString(), "(256,256,256)");
    const std::string bytes = telvtest::ReadFile(path);
    ASSERT_EQ(run.image->Buffer().Size(), bytes.size());
    EXPECT_EQ(std::memcmp(run.image->Buffer().Ptr(), bytes.data(), bytes.size()), 0);
    EXPECT_EQ(run.document->Entry(CValue_Key("label"))->String().Str(), std::string("cube.raw"));
    EXPECT_TRUE(run.document->Entry(CValue_Path("is_saved/image"))->Bool());
    EXPECT_EQ(run.image->Attributes().Entry(CValue_Key("FILENAME"))->String().Str(), std::string("cube.raw"));
    std::string history;
    CZarnHeaderTools::GetHistory(*run.image, history);
    EXPECT_NE(history.find("Raw Data File Name: cube.raw"), std::string::npos) << history;
    EXPECT_NE(run.out.find("RawImageLoader: Loading '" + path + "' ... ok"), std::string::npos) << run.out;
    // The form and the preview slice are gone with the dialog.
    EXPECT_EQ(loader->Form(), nullptr);
    EXPECT_EQ(loader->PreviewImage(), nullptr);
    EXPECT_EQ(loader->PreviewIterator(), nullptr);
}

TEST(RawForm, KnownExtentsMarkersOffsetsMemoryAndCancel) {
    REQUIRE_DISPLAY();
    telvtest::TempDir dir;
    const std::string path = dir.File("zero.raw");
    {
        std::ofstream(path, std::ios::binary);
    }
    std::filesystem::resize_file(path, 16777216);
    auto loader = NewLoader();
    StRun run;
    RunImport(run, *loader, path, [&](CRawForm& f, CRawImageLoader& l) {
        // Three extents of 300 do not fit: markers, a negative header, no "&Open".
        f.E1->setChecked(true);
        f.E3->setChecked(true);
        f.E2->setChecked(true);
        EXPECT_TRUE(f.widthFld->isEnabled());
        f.widthFld->setText("300");
        f.heightFld->setText("300");
        f.depthFld->setText("300");
        EXPECT_EQ(l.BytesPerPixel(), 1);
        EXPECT_EQ(f.dataFld->text(), "27000000");
        EXPECT_EQ(f.headerFld->text(), "-10222784");
        EXPECT_FALSE(f.invWidth->isHidden());
        EXPECT_FALSE(f.invHeight->isHidden());
        EXPECT_FALSE(f.invDepth->isHidden());
        EXPECT_TRUE(f.invType->isHidden());  // its entry is not ticked
        EXPECT_FALSE(f.btnOpen->isEnabled());
        Shot(f, "raw_form_inconsistent.png");
        // Back to 256: consistent again.
        for (QLineEdit* e : {f.widthFld, f.heightFld, f.depthFld}) e->setText("256");
        EXPECT_TRUE(f.invWidth->isHidden());
        EXPECT_TRUE(f.btnOpen->isEnabled());
        // An offset of 10 leaves a crop of at most 246.
        f.xOffsetSlider->setValue(10);
        EXPECT_EQ(f.xCropSlider->maximum(), 246);
        EXPECT_EQ(f.xCropSpin->maximum(), 246);
        EXPECT_EQ(f.xOffsetSpin->value(), 10);
        // A width of 6000 makes no preview.
        CImage* before = l.PreviewImage();
        f.widthFld->setText("6000");
        EXPECT_EQ(l.PreviewImage(), before);
        f.widthFld->setText("256");
        // 20000 MiB against a budget of 16000 MiB.
        l.SetMemoryMB(16000);
        l.UpdateMemoryRequirements(20000, 1024, 1024);
        EXPECT_EQ(f.memReqLabel->text(), "Image will require 20000MB of Memory");
        EXPECT_EQ(f.freeMemLabel->text(), "Free Mem: 16000MB \nMemory Left After Load: 0MB");
        EXPECT_EQ(f.memoryBar->maximum(), 16000);
        EXPECT_EQ(f.memoryBar->value(), 16000);
        EXPECT_FALSE(f.btnOpen->isEnabled());
        EXPECT_EQ(l.State() & CRawVolumeReader::c_nOutOfMemory, 0);
        l.UpdateMemoryRequirements(256, 256, 256);
        EXPECT_EQ(f.freeMemLabel->text(), "Free Mem: 16000MB \nMemory Left After Load: 15984MB");
        EXPECT_TRUE(f.btnOpen->isEnabled());
        // Extents whose data overflow 64 bits: refused, nothing read.
        f.E6->setChecked(true);
        f.colorMenu->setCurrentIndex(4);
        emit f.colorMenu->activated(4);
        for (QLineEdit* e : {f.widthFld, f.heightFld, f.depthFld}) e->setText("2147483647");
        EXPECT_FALSE(f.btnOpen->isEnabled());
        EXPECT_FALSE(f.invType->isHidden());
        EXPECT_NE(l.PreviewImage(), nullptr);
        return Press(f, "&Cancel");
    });
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.image, nullptr);
    EXPECT_FALSE(run.result.HasEntry(CValue_Key("output")));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(loader->PreviewImage(), nullptr);
    EXPECT_EQ(loader->PreviewIterator(), nullptr);
    EXPECT_EQ(loader->Form(), nullptr);
}

// "WHD": the form shows the file's axes reversed; the import exchanges x and z
// of crop and offset and turns the orientation around.
TEST(RawForm, ReversedAxisOrderAndCrop) {
    REQUIRE_DISPLAY();
    telvtest::TempDir dir;
    // File axes: W = 16 (fastest), H = 32, D = 64; value = a hash of the index.
    std::string bytes(16 * 32 * 64, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + i / 16 * 3) & 0xff);
    const std::string path = dir.File("whd.raw");
    telvtest::WriteFile(path, bytes);
    auto loader = NewLoader();
    StRun run;
    RunImport(run, *loader, path, [&](CRawForm& f, CRawImageLoader&) {
        f.E1->setChecked(true);
        f.E3->setChecked(true);
        f.E2->setChecked(true);
        f.localCheck->setChecked(true);
        f.widthFld->setText("64");
        f.heightFld->setText("32");
        f.depthFld->setText("16");
        f.localMenu->setCurrentIndex(0);
        emit f.localMenu->activated(0);
        EXPECT_EQ(f.localMenu->currentText(), "WHD");
        // X shows the file's depth, Z its width.
        EXPECT_EQ(f.widthFld->text(), "64");
        EXPECT_EQ(f.depthFld->text(), "16");
        EXPECT_EQ(f.xOffsetSlider->maximum(), 63);
        EXPECT_EQ(f.zOffsetSlider->maximum(), 15);
        EXPECT_TRUE(f.btnOpen->isEnabled());
        // Crop x (the file's z) to [8, 8 + 20) and z (the file's x) to [2, 2 + 5).
        f.xOffsetSlider->setValue(8);
        f.xCropSlider->setValue(20);
        f.zOffsetSlider->setValue(2);
        f.zCropSlider->setValue(5);
        return Press(f, "&Open");
    });
    ASSERT_EQ(run.error, "");
    ASSERT_NE(run.image, nullptr);
    EXPECT_EQ(run.image->Size().ToString(), "(20,32,5)");
    for (int z = 0; z < 5; ++z)
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 20; ++x) {
                const std::size_t i = (static_cast<std::size_t>(x + 8) * 32 + y) * 16 + (z + 2);
                const unsigned char got = run.image->Buffer().Ptr()[(z * 32 + y) * 20 + x];
                ASSERT_EQ(got, static_cast<unsigned char>(bytes[i])) << x << "," << y << "," << z;
            }
}

// A header that pushes the data past the file's end: refused with the reason,
// nothing answered.
TEST(RawForm, RegionBeyondTheFileIsRefused) {
    REQUIRE_DISPLAY();
    telvtest::TempDir dir;
    const std::string path = Cube(dir);
    auto loader = NewLoader();
    StRun run;
    RunImport(run, *loader, path, [&](CRawForm& f, CRawImageLoader&) {
        f.E4->setChecked(true);
        f.headerFld->setText("100");
        f.E1->setChecked(true);
        f.E3->setChecked(true);
        f.E2->setChecked(true);
        for (QLineEdit* e : {f.widthFld, f.heightFld, f.depthFld}) e->setText("256");
        EXPECT_EQ(f.headerFld->text(), "100");
        return Press(f, "&Open");
    });
    EXPECT_EQ(run.image, nullptr);
    EXPECT_EQ(run.function, "RawImage Load Error");
    EXPECT_EQ(run.error, "Could not load image '" + path +
                             "'\nWhy: The selected region needs 16777316 bytes, but the file holds only 16777216.");
    EXPECT_NE(run.out.find("RawImageLoader: Loading '" + path + "' ... failed"), std::string::npos) << run.out;
    EXPECT_EQ(loader->Form(), nullptr);
}

// A text file: detected as ASCII; a box of more numbers than the file holds
// is refused, one that fits loads the numbers.
TEST(RawForm, AsciiFileGuessedAndShortTextRefused) {
    REQUIRE_DISPLAY();
    telvtest::TempDir dir;
    const std::string path = dir.File("numbers.txt");
    telvtest::WriteFile(path, "1 2 3 4\n5 6 7 800\n");
    for (const char* extent : {"3", "2"}) {
        SCOPED_TRACE(extent);
        auto loader = NewLoader();
        StRun run;
        RunImport(run, *loader, path, [&](CRawForm& f, CRawImageLoader&) {
            EXPECT_TRUE(f.asciiCheck->isChecked());
            EXPECT_EQ(f.colorMenu->currentText(), "Gray (16-Bit)");
            EXPECT_EQ(f.dataFld->text(), "16");
            f.E1->setChecked(true);
            f.E3->setChecked(true);
            f.E2->setChecked(true);
            for (QLineEdit* e : {f.widthFld, f.heightFld, f.depthFld}) e->setText(extent);
            EXPECT_TRUE(f.btnOpen->isEnabled());
            return Press(f, "&Open");
        });
        if (std::string(extent) == "3") {
            EXPECT_EQ(run.image, nullptr);
            EXPECT_EQ(run.error, "Could not load image '" + path +
                                     "'\nWhy: The selected region needs 27 numbers, but the file holds only 8.");
        } else {
            ASSERT_EQ(run.error, "");
            ASSERT_NE(run.image, nullptr);
            EXPECT_TRUE(run.image->Type() == IMAGE_GREY_16);
            std::uint16_t v[8];
            std::memcpy(v, run.image->Buffer().Ptr(), 16);
            EXPECT_EQ(v[0], 1);
            EXPECT_EQ(v[6], 7);
            EXPECT_EQ(v[7], 800);
        }
    }
}

// The display filter of the preview follows the pixel type: a window over the
// slice's value range for float, the binarization for "Mono"; a "Mono" import
// holds 0 and 1 only.
TEST(RawForm, PreviewFiltersFloatAndMono) {
    REQUIRE_DISPLAY();
    telvtest::TempDir dir;
    std::string bytes;
    for (int i = 0; i < 32 * 32 * 32; ++i) {
        const float v = i < 32 * 32 ? -2.5f + static_cast<float>(i % 32) : 0.25f * static_cast<float>(i % 7);
        bytes.append(reinterpret_cast<const char*>(&v), 4);
    }
    const std::string path = dir.File("f.vol");
    telvtest::WriteFile(path, bytes);
    auto loader = NewLoader();
    StRun run;
    RunImport(run, *loader, path, [&](CRawForm& f, CRawImageLoader& l) {
        EXPECT_EQ(f.colorMenu->currentText(), "Gray (32-Bit)");
        EXPECT_EQ(f.widthFld->text(), "32");
        f.E6->setChecked(true);
        f.colorMenu->setCurrentIndex(4);
        emit f.colorMenu->activated(4);
        EXPECT_EQ(f.widthFld->text(), "32");
        auto* window = dynamic_cast<SectionKit::CFloatImageFilter*>(l.PreviewFilter());
        EXPECT_NE(window, nullptr);
        if (window != nullptr) {
            EXPECT_FLOAT_EQ(window->GetMinimum(), -2.5f);
            EXPECT_FLOAT_EQ(window->GetRange(), 31.0f);
        }
        EXPECT_TRUE(f.PreviewSlice->IsFilterActive());
        Shot(f, "raw_form_float.png");
        f.colorMenu->setCurrentIndex(0);
        emit f.colorMenu->activated(0);
        EXPECT_NE(dynamic_cast<SectionKit::CBinarizationFilter*>(l.PreviewFilter()), nullptr);
        EXPECT_TRUE(f.btnOpen->isEnabled());
        return Press(f, "&Open");
    });
    ASSERT_EQ(run.error, "");
    ASSERT_NE(run.image, nullptr);
    EXPECT_TRUE(run.image->Type() == IMAGE_BINARY_FG);
    const unsigned char* p = run.image->Buffer().Ptr();
    std::size_t ones = 0;
    for (std::size_t i = 0; i < run.image->Buffer().Size(); ++i) {
        ASSERT_LE(p[i], 1) << i;
        ones += p[i];
    }
    EXPECT_GT(ones, 0u);
}

namespace {

// A 32^3 8-bit file whose bytes tell their index apart.
std::string SmallCube(telvtest::TempDir& dir, std::string& bytes) {
    bytes.assign(32 * 32 * 32, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + i / 32 * 3 + i / 1024) % 251);
    const std::string path = dir.File("small.raw");
    telvtest::WriteFile(path, bytes);
    return path;
}

// Replaces a field's text by `text` key by key, as a user would.
void TypeInto(QWidget* field, const QString& text) {
    if (auto* spin = qobject_cast<QSpinBox*>(field)) spin->selectAll();
    else qobject_cast<QLineEdit*>(field)->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    if (!text.isEmpty()) QTest::keyClicks(field, text);
}

// What was typed (a spin box's text without its suffix) and what is shown.
QString TextOf(const QWidget* field) {
    if (const auto* spin = qobject_cast<const QSpinBox*>(field)) return spin->cleanText();
    return qobject_cast<const QLineEdit*>(field)->text();
}
QString Shown(const QWidget* field) {
    if (const auto* spin = qobject_cast<const QSpinBox*>(field)) return spin->text();
    return qobject_cast<const QLineEdit*>(field)->text();
}

// The dimensions and the header known: 32 x 32 x 32 behind no header.
void KnowEverything(CRawForm& f) {
    for (QCheckBox* c : {f.E1, f.E3, f.E2, f.E4}) c->setChecked(true);
    for (QLineEdit* e : {f.widthFld, f.heightFld, f.depthFld}) e->setText("32");
    f.headerFld->setText("0");
}

}  // namespace

// Every numeric field of the form takes a table of texts key by key: a text
// the field cannot hold stays as typed, "&Open" refuses it naming the range on
// the field's page, the form stays open, and nothing is imported; a text it
// can hold ("0" in the header and the offsets) is imported exactly.
TEST(RawForm, TypedTextsAreKeptAndRefusedOnOpen) {
    REQUIRE_DISPLAY();
    telvtest::TempDir dir;
    std::string bytes;
    const std::string path = SmallCube(dir, bytes);
    struct StField {
        const char* name;
        const char* caption;
        long long lower, upper;
        int page;
    };
    const StField fields[] = {{"widthFld", "X", 1, 2147483647, 0},       {"heightFld", "Y", 1, 2147483647, 0},
                              {"depthFld", "Z", 1, 2147483647, 0},       {"headerFld", "Header Length", 0, 32767, 0},
                              {"zoomSpinBox", "Zoom", 1, 9999, 0},        {"xCropSpin", "Size X", 1, 32, 2},
                              {"yCropSpin", "Size Y", 1, 32, 2},         {"zCropSpin", "Size Z", 1, 32, 2},
                              {"xOffsetSpin", "Offset X", 0, 31, 2},     {"yOffsetSpin", "Offset Y", 0, 31, 2},
                              {"zOffsetSpin", "Offset Z", 0, 31, 2}};
    auto texts = [](const StField& field) {
        return QStringList{"12.5", "-5", "0", "", "abc", "99999999999", QString::number(field.upper + 1)};
    };
    auto holds = [](const StField& field, const QString& text) {
        bool ok = false;
        const long long v = text.toLongLong(&ok);
        return ok && v >= field.lower && v <= field.upper;
    };

    // The refusals, all in one form that stays open.
    auto loader = NewLoader();
    StRun run;
    QStringList boxes;
    int refusals = 0;
    CFileDialog::SetChooser([&](const CFileDialog::StRequest&) { return QStringList{QString::fromStdString(path)}; });
    CDialogHook::SetHandler([&](QDialog& dlg) {
        if (auto* box = qobject_cast<QMessageBox*>(&dlg)) {
            boxes << box->windowTitle() + "|" + box->text();
            return static_cast<int>(QDialog::Accepted);
        }
        auto* form = dynamic_cast<CRawForm*>(&dlg);
        if (form == nullptr) return static_cast<int>(QDialog::Rejected);
        CRawForm& f = *form;
        KnowEverything(f);
        EXPECT_TRUE(f.btnOpen->isEnabled());
        for (const StField& field : fields) {
            auto* w = f.findChild<QWidget*>(field.name);
            if (w == nullptr) {
                ADD_FAILURE() << field.name;
                continue;
            }
            const QString before = TextOf(w);
            auto* spin = qobject_cast<QSpinBox*>(w);
            const int value = spin != nullptr ? spin->value() : 0;
            for (const QString& text : texts(field)) {
                if (holds(field, text)) continue;
                SCOPED_TRACE(std::string(field.name) + " <" + text.toStdString() + ">");
                f.mainTab->setCurrentIndex(field.page == 0 ? 2 : 0);  // typed from out of sight of Open
                TypeInto(w, text);
                EXPECT_EQ(TextOf(w), text);
                boxes.clear();
                f.setResult(-1);
                EXPECT_TRUE(f.btnOpen->isEnabled());
                f.btnOpen->click();
                ++refusals;
                EXPECT_NE(f.result(), QDialog::Accepted);
                EXPECT_EQ(TextOf(w), text);
                EXPECT_EQ(f.mainTab->currentIndex(), field.page);
                EXPECT_EQ(boxes.size(), 1);
                if (boxes.size() != 1) continue;
                EXPECT_EQ(boxes[0].toStdString(),
                          QStringLiteral("Invalid Input|Parameter \"%1\" has invalid value %2.\nLower boundary is "
                                         "%3.\nUpper boundary is %4.")
                              .arg(field.caption, Shown(w))
                              .arg(field.lower)
                              .arg(field.upper)
                              .toStdString());
                if (spin != nullptr) spin->setValue(value);
                else qobject_cast<QLineEdit*>(w)->setText(before);
                EXPECT_EQ(TextOf(w), before);
            }
        }
        // The header page's spacing: a negative one, 0 and an empty field
        // are refused there too.
        for (const char* text : {"-0.5", "0", ""}) {
            SCOPED_TRACE(std::string("xSpacingLine <") + text + ">");
            f.mainTab->setCurrentIndex(0);
            TypeInto(f.headerFieldsWidget->xSpacingLine, text);
            boxes.clear();
            f.btnOpen->click();
            EXPECT_NE(f.result(), QDialog::Accepted);
            EXPECT_EQ(f.mainTab->currentIndex(), 3);
            EXPECT_EQ(f.headerFieldsWidget->xSpacingLine->text(), text);
            EXPECT_EQ(boxes, QStringList{QStringLiteral("Invalid Input|Parameter \"Spacing x\" has invalid value "
                                                        "%1.\nLower boundary is 0 (not included).")
                                             .arg(text)});
        }
        return Press(f, "&Cancel");
    });
    loader->GetData(run.result);
    CDialogHook::ClearHandler();
    CFileDialog::ClearChooser();
    EXPECT_EQ(refusals, 11 * 7 - 4);
    EXPECT_FALSE(run.result.HasEntry(CValue_Key("output")));

    // The texts a field holds are imported as typed: "0" in the header after
    // 7, in an offset after 3; a width typed with a leading zero stays so
    // while the form guesses from it. The first voxel is then the file's
    // first byte.
    struct StTaken {
        const char* name;
        const char* text;
        const char* size;  // the image's, where the text decides it
    };
    const StTaken taken[] = {{"headerFld", "0", "(32,32,32)"},
                             {"xOffsetSpin", "0", nullptr},
                             {"yOffsetSpin", "0", nullptr},
                             {"zOffsetSpin", "0", nullptr},
                             {"widthFld", "032", "(32,32,32)"}};
    for (const StTaken& t : taken) {
        SCOPED_TRACE(std::string(t.name) + " <" + t.text + ">");
        auto fresh = NewLoader();
        StRun ok;
        RunImport(ok, *fresh, path, [&](CRawForm& f, CRawImageLoader&) {
            KnowEverything(f);
            auto* w = f.findChild<QWidget*>(t.name);
            if (auto* spin = qobject_cast<QSpinBox*>(w)) spin->setValue(3);
            else TypeInto(w, "7");
            TypeInto(w, t.text);
            EXPECT_EQ(TextOf(w).toStdString(), t.text);
            return Press(f, "&Open");
        });
        ASSERT_EQ(ok.error, "");
        ASSERT_NE(ok.image, nullptr);
        if (t.size) {
            EXPECT_EQ(ok.image->Size().ToString(), t.size);
        }
        EXPECT_EQ(ok.image->Buffer().Ptr()[0], static_cast<unsigned char>(bytes[0]));
    }
}
