// Helpers of the dialog tests: a started core with its registry in a
// temporary folder, a dialog handler that answers from a script (a function
// per dialog), descriptions read from the XML value files of tests/data,
// images and documents, and screenshots.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QtCore/QDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>

#include "korgui/CDialogHook.h"
#include "korlib2core/System/KorInit.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CXmlSerializer2.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/TestUtil.h"

namespace zarntest {

class CoreFixture : public ::testing::Test {
protected:
    void SetUp() override { TELV::KorInit(3); }
    void TearDown() override {
        TELV::CDialogHook::ClearHandler();
        TELV::KorExit();
    }
    telvtest::TempDir m_dir;
    telvtest::ScopedEnv m_xdg{"XDG_DATA_HOME", m_dir.Path() + "/xdg"};
};

// One dialog seen by the handler.
struct StSeen {
    QString className, title, text;
};

// Answers each modal dialog with the next function of its script (which may
// fill fields and press buttons, and returns what exec() would return) and
// records what it saw. A dialog beyond the script is rejected and counted.
class CScript {
public:
    using Step = std::function<int(QDialog&)>;
    explicit CScript(std::deque<Step> steps = {}) : m_steps(std::move(steps)) {
        TELV::CDialogHook::SetHandler([this](QDialog& dlg) { return Answer(dlg); });
    }
    ~CScript() { TELV::CDialogHook::ClearHandler(); }
    void Push(Step step) { m_steps.push_back(std::move(step)); }
    std::vector<StSeen> seen;
    int unexpected = 0;

private:
    int Answer(QDialog& dlg) {
        StSeen s{QString::fromLatin1(dlg.metaObject()->className()), dlg.windowTitle(), QString()};
        if (auto* box = qobject_cast<QMessageBox*>(&dlg)) s.text = box->text();
        seen.push_back(s);
        if (m_steps.empty()) {
            ++unexpected;
            return QDialog::Rejected;
        }
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        return step(dlg);
    }
    std::deque<Step> m_steps;
};

// A step that presses the button with this text (accelerators ignored).
inline CScript::Step Press(const QString& text, std::function<void(QDialog&)> before = {}) {
    return [text, before](QDialog& dlg) {
        if (before) before(dlg);
        EXPECT_TRUE(TELV::CDialogHook::PressButton(dlg, text)) << text.toStdString();
        return dlg.result();
    };
}

// The map of an XML value file of tests/data.
inline std::unique_ptr<TELV::CValueMap> ReadData(const std::string& name) {
    return std::unique_ptr<TELV::CValueMap>(
        TELV::CXmlSerializer2::DeserializeFile((std::string(TELV_TEST_SOURCE_DIR) + "/data/" + name).c_str()));
}

// A document {"label", "content", "index"} over an image it does not own.
inline TELV::CValueMap* Document(const char* label, TELV::CImage* image, int index = 1) {
    auto* doc = new TELV::CValueMap();
    doc->SetEntry(TELV::CValue_Key("label"), new TELV::CValueString(label));
    if (image) doc->SetEntry(TELV::CValue_Key("content"), new TELV::CValuePointer<TELV::CImage>(image));
    if (index != 1) doc->SetEntry(TELV::CValue_Key("index"), new TELV::CValueLong(index));
    return doc;
}

// A context {"input": {"documents": {"focused": -> focused, "available": [-> each]}}}.
inline TELV::CValueMap Context(TELV::CValueMap* focused, const std::vector<TELV::CValueMap*>& available = {}) {
    TELV::CValueMap context;
    if (focused) context.SetEntry(TELV::CValue_Path("input/documents/focused"), new TELV::CValuePointer<TELV::CValueMap>(focused));
    if (!available.empty()) {
        auto* list = new TELV::CValueVector();
        for (TELV::CValueMap* d : available) list->PushBack(new TELV::CValuePointer<TELV::CValueMap>(d));
        context.SetEntry(TELV::CValue_Path("input/documents/available"), list);
    }
    return context;
}

// Saves a picture of the widget as <build>/wigpak_zarnparams/screenshots/<name>.png.
inline QString SaveScreenshot(QWidget& widget, const QString& name) {
    const QString dir = QStringLiteral(TELV_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/%1.png").arg(name);
    const QPixmap picture = widget.grab();
    EXPECT_TRUE(picture.save(path, "PNG")) << path.toStdString() << " " << picture.width() << "x" << picture.height();
    return path;
}

// The top-level widgets that are dialogs of this library still alive.
inline int LiveDialogs() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog*>(w) && !qobject_cast<QMessageBox*>(w)) ++n;
    return n;
}

}  // namespace zarntest
