// The movie dialog's form and file choice (no OpenGL involved).
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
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
    EXPECT_EQ(filter, "Image Sequence Basename (*.png *.bmp)");
    EXPECT_EQ(dlg.m_pFileNameLineEdit->text(), path);
    EXPECT_TRUE(dlg.buttonOk->isEnabled());
    dlg.m_pFileNameLineEdit->setText("");
    EXPECT_FALSE(dlg.buttonOk->isEnabled());
}
