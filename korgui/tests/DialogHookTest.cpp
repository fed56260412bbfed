/*
 * Checks that a handler can stand in for a dialog's event loop: Message and Exec pass it the
 * dialog and take the answer from it, and with no handler the dialog runs its real loop.
 * PressButton lets a handler click a button by its caption, so the dialog's own signals set the
 * result. Handler and main widget are both shared static state, so the tests that install a
 * handler hold a guard that removes it, and the widget test ends with a null pointer.
 */
#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "korgui/CDialogHook.h"
#include "korgui/CMainWidget.h"

using namespace TELV;

namespace {

// Clears the handler on every way out of a test. The handlers capture locals by reference, so one
// left installed would refer to dead variables.
struct CHookGuard {
    ~CHookGuard() { CDialogHook::ClearHandler(); }
};

} // namespace

TEST(MainWidget, SetGetAndForgetsADestroyedWidget) {
    EXPECT_EQ(CMainWidget::Get(), nullptr);
    auto* widget = new QWidget;
    CMainWidget::Set(widget);
    EXPECT_EQ(CMainWidget::Get(), widget);
    // Deleted without Set(nullptr) first: Get must then give null, not the old address.
    delete widget;
    EXPECT_EQ(CMainWidget::Get(), nullptr);
    QWidget other;
    CMainWidget::Set(&other);
    EXPECT_EQ(CMainWidget::Get(), &other);
    CMainWidget::Set(nullptr);
    EXPECT_EQ(CMainWidget::Get(), nullptr);
}

TEST(DialogHook, HandlerAnswersAMessageBoxAndSeesItsTitleAndText) {
    CHookGuard guard;
    QString title, text;
    int calls = 0;
    CDialogHook::SetHandler([&](QDialog& dlg) {
        ++calls;
        auto* box = qobject_cast<QMessageBox*>(&dlg);
        EXPECT_NE(box, nullptr);
        title = dlg.windowTitle();
        if (box) text = box->text();
        EXPECT_TRUE(CDialogHook::PressButton(dlg, "&No"));
        return dlg.result();
    });
    const auto answer = CDialogHook::Message(nullptr, QMessageBox::Question, "Overwrite", "Overwrite the file?",
                                             QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(title, "Overwrite");
    EXPECT_EQ(text, "Overwrite the file?");
    EXPECT_EQ(answer, QMessageBox::No);
}

TEST(DialogHook, HandlerMayAnswerWithAButtonValue) {
    CHookGuard guard;
    // Presses nothing, so the returned number itself has to be matched with the buttons of the
    // box.
    CDialogHook::SetHandler([](QDialog&) { return int(QMessageBox::Cancel); });
    EXPECT_EQ(CDialogHook::Message(nullptr, QMessageBox::Warning, "t", "x", QMessageBox::Ok | QMessageBox::Cancel,
                                   QMessageBox::Ok),
              QMessageBox::Cancel);
    // A value that is no button of the box is no answer.
    CDialogHook::SetHandler([](QDialog&) { return int(QMessageBox::Yes); });
    EXPECT_EQ(CDialogHook::Message(nullptr, QMessageBox::Warning, "t", "x", QMessageBox::Ok, QMessageBox::Ok),
              QMessageBox::NoButton);
}

TEST(DialogHook, PressButtonFindsButtonsByTextOnly) {
    QDialog dlg;
    auto* layout = new QVBoxLayout(&dlg);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    auto* off = new QPushButton("Dis&abled", &dlg);
    off->setEnabled(false);
    layout->addWidget(off);
    layout->addWidget(box);
    // The button box merely emits accepted and rejected; without these two connections a click
    // would not change the dialog's result.
    QObject::connect(box, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    EXPECT_FALSE(CDialogHook::PressButton(dlg, "Missing"));
    EXPECT_FALSE(CDialogHook::PressButton(dlg, "Disabled"));
    EXPECT_TRUE(CDialogHook::PressButton(dlg, "Cancel"));
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_TRUE(CDialogHook::PressButton(dlg, "OK"));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST(DialogHook, ExecRunsTheHandlerOnceAndNestedDialogsToo) {
    CHookGuard guard;
    QStringList seen;
    CDialogHook::SetHandler([&](QDialog& dlg) {
        seen << dlg.windowTitle();
        // The inner Exec comes back into this same handler while the outer call is still running.
        // The title picks the branch and so ends the recursion; 7 is no dialog code and must come
        // back unchanged.
        if (dlg.windowTitle() == "outer") {
            QDialog inner;
            inner.setWindowTitle("inner");
            EXPECT_EQ(CDialogHook::Exec(inner), 7);
            return int(QDialog::Accepted);
        }
        return 7;
    });
    QDialog outer;
    outer.setWindowTitle("outer");
    EXPECT_EQ(CDialogHook::Exec(outer), int(QDialog::Accepted));
    // The handler never called accept, so its return value must also have been stored as the
    // dialog's result.
    EXPECT_EQ(outer.result(), int(QDialog::Accepted));
    EXPECT_FALSE(outer.isVisible());
    EXPECT_EQ(seen, QStringList({"outer", "inner"}));
}

TEST(DialogHook, WithoutAHandlerTheDialogRunsItsOwnLoop) {
    CDialogHook::ClearHandler();
    QMessageBox box(QMessageBox::Information, "Real", "Runs exec()", QMessageBox::Ok | QMessageBox::Cancel);
    bool wasShown = false;
    // The box is answered from inside its own event loop, as a person would.
    QTimer::singleShot(0, &box, [&] {
        wasShown = box.isVisible();
        box.button(QMessageBox::Cancel)->click();
    });
    // Blocks until the timer's click; the timer can fire only once this loop runs.
    CDialogHook::Exec(box);
    EXPECT_TRUE(wasShown);
    EXPECT_EQ(box.clickedButton(), box.button(QMessageBox::Cancel));
    EXPECT_FALSE(box.isVisible());
}
