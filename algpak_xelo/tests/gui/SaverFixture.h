// A started core with its registry in a temporary folder, a scripted file
// chooser and a dialog handler that the test programs per dialog.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <QtWidgets/QDialog>
#include <QtWidgets/QMessageBox>

#include "korgui/CDialogHook.h"
#include "korgui/CFileDialog.h"
#include "korlib2core/System/KorInit.h"
#include "telvtest/TestUtil.h"

namespace xelogui {

class SaverFixture : public ::testing::Test {
protected:
    void SetUp() override {
        TELV::KorInit(3);
        ASSERT_TRUE(TELV::KorState() & TELV::KOR_REGISTRY);
        TELV::CFileDialog::ResetFirstUseForTest();
        TELV::CFileDialog::SetChooser([this](const TELV::CFileDialog::StRequest& request) {
            requests.push_back(request.start.toStdString());
            if (chosen.empty()) return QStringList();
            const std::string path = chosen.front();
            chosen.erase(chosen.begin());
            return QStringList{QString::fromStdString(path)};
        });
        TELV::CDialogHook::SetHandler([this](QDialog& dlg) {
            seen.push_back(dlg.windowTitle().toStdString());
            if (auto* box = qobject_cast<QMessageBox*>(&dlg)) texts.push_back(box->text().toStdString());
            if (answers.empty()) return int(QDialog::Rejected);
            auto answer = answers.front();
            answers.erase(answers.begin());
            return answer(dlg);
        });
    }
    void TearDown() override {
        TELV::CDialogHook::ClearHandler();
        TELV::CFileDialog::ClearChooser();
        TELV::KorExit();
    }

    // Answers the next dialog by pressing the button with the text.
    void Press(const char* button) {
        answers.push_back([button](QDialog& dlg) {
            EXPECT_TRUE(TELV::CDialogHook::PressButton(dlg, QString::fromLatin1(button))) << button;
            return dlg.result();
        });
    }

    std::string Path(const std::string& name) const { return m_dir.Path() + "/" + name; }

    telvtest::TempDir m_dir;
    telvtest::ScopedEnv m_xdg{"XDG_DATA_HOME", m_dir.Path() + "/xdg"};
    std::vector<std::string> chosen;                     // the chooser's next answers
    std::vector<std::string> requests;                   // the paths it was offered
    std::vector<std::function<int(QDialog&)>> answers;   // the next dialogs' answers
    std::vector<std::string> seen;                       // titles of the dialogs shown
    std::vector<std::string> texts;                      // texts of the message boxes shown
};

}  // namespace xelogui
