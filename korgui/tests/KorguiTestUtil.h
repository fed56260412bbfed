// Helpers of the widget tests: a started core with its registry in a
// temporary folder, a dialog handler that answers boxes from a script and
// records what they said, a scripted file chooser, and screenshots.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include <QtCore/QDir>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>

#include "korgui/CDialogHook.h"
#include "korgui/CFileDialog.h"
#include "korlib2core/System/KorInit.h"
#include "telvtest/TestUtil.h"

namespace korguitest {

// XDG_DATA_HOME in a temporary folder and a started core (with registry)
// for the test's lifetime.
class CoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        TELV::KorInit(3);
        ASSERT_TRUE(TELV::KorState() & TELV::KOR_REGISTRY);
        TELV::CFileDialog::ResetFirstUseForTest();
    }
    void TearDown() override {
        TELV::CDialogHook::ClearHandler();
        TELV::CFileDialog::ClearChooser();
        TELV::KorExit();
    }
    telvtest::TempDir m_dir;
    telvtest::ScopedEnv m_xdg{"XDG_DATA_HOME", m_dir.Path() + "/xdg"};
};

// One box or dialog seen by the handler.
struct StSeen {
    QString className, title, text;
};

// Answers every modal dialog with the next button text of its script
// (pressing it by text) and records title and text. A dialog that comes
// when the script is empty is rejected and counted as unexpected.
class CScriptedAnswers {
public:
    explicit CScriptedAnswers(std::deque<QString> script = {}) : m_script(std::move(script)) {
        TELV::CDialogHook::SetHandler([this](QDialog& dlg) { return Answer(dlg); });
    }
    ~CScriptedAnswers() { TELV::CDialogHook::ClearHandler(); }
    void Push(const QString& button) { m_script.push_back(button); }

    std::vector<StSeen> seen;
    int unexpected = 0;
    int unknownButton = 0;

private:
    int Answer(QDialog& dlg) {
        StSeen s{QString::fromLatin1(dlg.metaObject()->className()), dlg.windowTitle(), QString()};
        if (auto* box = qobject_cast<QMessageBox*>(&dlg)) s.text = box->text();
        seen.push_back(s);
        if (m_script.empty()) {
            ++unexpected;
            return QDialog::Rejected;
        }
        const QString button = m_script.front();
        m_script.pop_front();
        if (!TELV::CDialogHook::PressButton(dlg, button)) ++unknownButton;
        return dlg.result();
    }
    std::deque<QString> m_script;
};

// A file chooser that answers from a script of path lists and records the
// requests; an exhausted script cancels.
class CScriptedChooser {
public:
    explicit CScriptedChooser(std::deque<QStringList> answers = {}) : m_answers(std::move(answers)) {
        TELV::CFileDialog::SetChooser([this](const TELV::CFileDialog::StRequest& r) {
            requests.push_back(r);
            if (m_answers.empty()) return QStringList();
            QStringList answer = m_answers.front();
            m_answers.pop_front();
            return answer;
        });
    }
    ~CScriptedChooser() { TELV::CFileDialog::ClearChooser(); }
    void Push(const QStringList& answer) { m_answers.push_back(answer); }
    std::vector<TELV::CFileDialog::StRequest> requests;

private:
    std::deque<QStringList> m_answers;
};

// Saves a picture of the widget as <build>/korgui/screenshots/<name>.png and
// returns the path.
inline QString SaveScreenshot(QWidget& widget, const QString& name) {
    QDir().mkpath(QStringLiteral("screenshots"));
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("screenshots/%1.png").arg(name));
    widget.grab().save(path);
    return path;
}

} // namespace korguitest
