// The movie dialog's form and file choice (no OpenGL involved).
#include <gtest/gtest.h>

#include <vector>

#include <QtCore/QDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

#include "korgui/CDialogHook.h"
#include "korgui/CFileDialog.h"
#include "korlib2core/System/KorInit.h"
#include "sectionkit/CDlgSliceMovie.h"
#include "telvtest/QtApp.h"

namespace {

void EnsureApp() { telvtest::OffscreenApp("sectionkit_tests"); }

}  // namespace

TEST(SliceMovieDialog, FormTextsAndFileChoice) {
    EnsureApp();
    TELV::KorInit(3);  // the file dialog keeps its folders in the registry
    SectionKit::CDlgSliceMovie_impl dlg(nullptr, nullptr, true);
    EXPECT_EQ(dlg.objectName(), "CDlgSliceMovie_skel");
    EXPECT_EQ(dlg.windowTitle(), "Record slice movie ...");
    EXPECT_EQ(dlg.layout()->objectName(), "CDlgSliceMovie_skelLayout");
    EXPECT_EQ(dlg.textLabel4->text(), "Filename");
    EXPECT_EQ(dlg.m_pCompressionButton->text(), "Configure Compression");
    EXPECT_FALSE(dlg.m_pCompressionButton->isEnabled());
    EXPECT_EQ(dlg.m_pCompressionLabel->text(), "<uncompressed>");
    EXPECT_EQ(dlg.textLabel2->text(), "Frameduration");
    EXPECT_EQ(dlg.m_pFrameDurationSpinBox->value(), 4);
    EXPECT_EQ(dlg.m_pFrameDurationSpinBox->suffix(), "ms");
    EXPECT_FALSE(dlg.m_pFrameDurationSpinBox->isEnabled());
    EXPECT_EQ(dlg.m_pDrawAxisCheckBox->text(), "Draw Axes");
    EXPECT_EQ(dlg.m_pDrawGridCheckBox->text(), "Draw Grid");
    EXPECT_EQ(dlg.buttonOk->text(), "Start");
    EXPECT_EQ(dlg.buttonCancel->text(), "&Cancel");
    EXPECT_TRUE(dlg.m_pFileNameLineEdit->isReadOnly());
    EXPECT_FALSE(dlg.buttonOk->isEnabled());

    QString filter;
    const QString path = QDir::temp().filePath("sectionkit-movie-test/a.png");
    TELV::CFileDialog::SetChooser([&](const TELV::CFileDialog::StRequest& r) {
        filter = r.filter;
        return QStringList{path};
    });
    // Any question of the file dialog is answered and counted.
    int boxes = 0;
    TELV::CDialogHook::SetHandler([&](QDialog&) {
        ++boxes;
        return static_cast<int>(QMessageBox::Yes);
    });
    QDir::temp().mkpath("sectionkit-movie-test");
    dlg.m_pFileNameButton->click();
    TELV::CFileDialog::ClearChooser();
    TELV::CDialogHook::ClearHandler();
    QDir(QDir::temp().filePath("sectionkit-movie-test")).removeRecursively();
    EXPECT_EQ(boxes, 0);
    EXPECT_EQ(filter, "Image Sequence Basename (*.png *.bmp);;AVI Video (*.avi)");
    EXPECT_EQ(dlg.m_pFileNameLineEdit->text(), path);
    EXPECT_TRUE(dlg.buttonOk->isEnabled());
    dlg.m_pFileNameLineEdit->setText("");
    EXPECT_FALSE(dlg.buttonOk->isEnabled());
}

// A typed name as the file dialog hands it back: a video or picture name is
// kept as typed (before, "slices.avi" was asked "Append extension '.png'?"
// and Yes made an AVI named "slices.avi.png"); a name of no type is asked,
// Yes appends ".png", No asks for a name again, Cancel keeps the old text.
TEST(SliceMovieDialog, TypedNamesKeepAVideoOrPictureExtension) {
    EnsureApp();
    TELV::KorInit(3);
    const QString folder = QDir::temp().filePath("sectionkit-movie-names");
    QDir::temp().mkpath("sectionkit-movie-names");
    struct StCase {
        const char* typed;
        std::vector<QMessageBox::StandardButton> answers;  // to the questions, in order
        const char* text;                                  // the line edit's text afterwards, in the folder
        int choices;                                       // times the file chooser opened
    } cases[] = {
        {"slices.avi", {}, "slices.avi", 1},
        {"m.avi", {}, "m.avi", 1},
        {"slices.png", {}, "slices.png", 1},
        {"slices.bmp", {}, "slices.bmp", 1},
        {"slices.avi.png", {}, "slices.avi.png", 1},
        {"slices", {QMessageBox::Yes}, "slices.png", 1},
        {"slices.mp4", {QMessageBox::Yes}, "slices.mp4.png", 1},
        {"slices", {QMessageBox::No, QMessageBox::Yes}, "slices.png", 2},
        {"slices", {QMessageBox::Cancel}, "old.avi", 1},
    };
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.typed);
        SectionKit::CDlgSliceMovie_impl dlg(nullptr, nullptr, true);
        dlg.m_pFileNameLineEdit->setText(folder + "/old.avi");
        int choices = 0;
        TELV::CFileDialog::SetChooser([&](const TELV::CFileDialog::StRequest&) {
            ++choices;
            return QStringList{folder + "/" + c.typed};
        });
        std::size_t asked = 0;
        QStringList questions;
        TELV::CDialogHook::SetHandler([&](QDialog& d) {
            auto* box = qobject_cast<QMessageBox*>(&d);
            questions << (box ? box->text() : d.windowTitle());
            return static_cast<int>(asked < c.answers.size() ? c.answers[asked++] : QMessageBox::Cancel);
        });
        dlg.m_pFileNameButton->click();
        TELV::CFileDialog::ClearChooser();
        TELV::CDialogHook::ClearHandler();
        EXPECT_EQ(dlg.m_pFileNameLineEdit->text(), folder + "/" + c.text);
        EXPECT_EQ(choices, c.choices);
        EXPECT_EQ(static_cast<std::size_t>(questions.size()), c.answers.size());
        for (const QString& q : questions) EXPECT_EQ(q, "Append extension '.png'?");
    }
    QDir(folder).removeRecursively();
}
