// The activity dialog, the view-factory daemon, the removers and the
// library's plug-in table.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>
#include <dlfcn.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "WorkbenchBus.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "wigpak_workbench/CActivityDialogPlugin.h"
#include "wigpak_workbench/CRemovers.h"
#include "wigpak_workbench/CToolboxPlugin.h"
#include "wigpak_workbench/CViewFactoryPlugin.h"
#include "wigpak_workbench/WorkbenchCommon.h"
#include "wigpak_workbench_testplugins/WorkbenchTestPlugins.h"

using namespace WorkbenchTests;
using namespace TELV::Workbench;
namespace WT = TELV::WorkbenchTest;

// Drives one plug-in through a whole cycle: Init builds the dialog hidden, a start shows it, an
// update fills it, a stop hides and resets it, and GetData gives it up. Some messages go straight
// to UpdateParameters, others through the bus, so both routes are covered.
TEST(ActivityDialog, ShowsOnStartHidesOnStopAndTakesUpdates) {
    Bus bus;
    CActivityDialogPlugin plugin;
    bus.Add(&plugin);
    CValueMap params;
    params.SetEntry(CValue_Key("message"), new CValueString("Crunching"));
    plugin.Init(nullptr, params);
    CActivityDialog* dialog = plugin.Dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Working...");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(dialog->isModal());

    // "id" alone is enough for the start.
    CValueMap start;
    start.SetEntry(CValue_Key("id"), new CValueLong(WB::MessageId(WB::ACTIVITY_START)));
    plugin.UpdateParameters(start);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->MessageLabel()->text(), "Crunching");
    // The dialog itself is visible here, so the bar must be hidden on its own account. It appears
    // only once an update carries "progress".
    EXPECT_FALSE(dialog->ProgressBar()->isVisible());

    auto* update = new CValueMap();
    update->SetEntry(CValue_Key("message"), new CValueString("Half way"));
    update->SetEntry(CValue_Key("progress"), new CValueLong(50));
    // Capturing starts before the message is sent, because handling the update prints a line. The
    // comparison below is exact, so any further output during delivery would fail the test.
    testing::internal::CaptureStdout();
    bus.Send(WB::ACTIVITY_UPDATE, update);
    bus.Pump();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "receiving message: Half way\n");
    EXPECT_EQ(dialog->MessageLabel()->text(), "Half way");
    // Qt reports a child widget as visible only while its parents are shown too, so this also
    // needs the dialog to have stayed open.
    EXPECT_TRUE(dialog->ProgressBar()->isVisible());
    EXPECT_EQ(dialog->ProgressBar()->value(), 50);
    // Lets Qt handle pending events before the widget is grabbed. The picture lands in the working
    // directory and no expectation depends on it.
    QCoreApplication::processEvents();
    dialog->grab().save(QStringLiteral("activity_dialog.png"), "PNG");

    // The user cannot close it.
    dialog->close();
    EXPECT_TRUE(dialog->isVisible());

    bus.Send(WB::ACTIVITY_STOP, new CValueMap());
    bus.Pump();
    EXPECT_FALSE(dialog->isVisible());
    // The stop puts the label back while the dialog is hidden, so the text of one run can't show
    // up at the start of the next.
    EXPECT_EQ(dialog->MessageLabel()->text(), "Please wait");
    // The next start shows "Please wait", not the configured text.
    plugin.UpdateParameters(start);
    EXPECT_EQ(dialog->MessageLabel()->text(), "Please wait");
    // The dialog is still up from the start above. Without this stop the visibility check below
    // would hold even if the "popup_activity" action did nothing.
    bus.Send(WB::ACTIVITY_STOP, new CValueMap());
    bus.Send(WB::ON_ACTION, new CValueString("popup_activity"));
    bus.Pump();
    EXPECT_TRUE(dialog->isVisible());
    CValueMap setup;
    plugin.GetPluginSetup(setup);
    EXPECT_STREQ(setup.EntryString(CValue_Key("PluginType")).Str(), "DaemonPlugin");
    EXPECT_STREQ(setup.EntryString(CValue_Key("PluginSubType")).Str(), "ActivityDialog");
    CValueMap none;
    plugin.GetData(none);  // releases the dialog
    EXPECT_EQ(plugin.Dialog(), nullptr);
    // Nothing is expected of this call except that it returns: Dialog() is null by now, so a start
    // that still used it would crash here.
    plugin.UpdateParameters(start);  // and leaves it alone from then on
}

// Runs the dialog and the toolbox together on one bus. The toolbox runs the long tool in a thread,
// its progress arrives as ACTIVITY_UPDATE, the click asks the run to stop, and ACTIVITY_STOP marks
// its end.
TEST(ActivityDialog, CancelAsksTheRunningToolToStop) {
    Bus bus;
    CActivityDialogPlugin dialogPlugin;
    CToolboxPlugin toolbox;
    bus.Add(&dialogPlugin);
    bus.Add(&toolbox);
    dialogPlugin.Init(nullptr, CValueMap());
    CValueMap params;
    auto* tools = new CValueVector();
    auto* entry = new CValueMap();
    entry->SetEntry(CValue_Key("plugin"), new CValueString("wigpak_workbench_testplugins::LongTool"));
    entry->SetEntry(CValue_Key("callaction"), new CValueString("long"));
    // The run has to leave this thread free: the test must pump messages and click the button
    // while the tool is still working.
    entry->SetEntry(CValue_Key("threaded"), new CValueBool(true));
    tools->PushBack(entry);
    params.SetEntry(CValue_Key("tool plugins"), tools);
    testing::internal::CaptureStderr();
    toolbox.Init(nullptr, params);
    testing::internal::GetCapturedStderr();
    // The count is compared with this value rather than with zero, so objects that were alive
    // before the run don't matter.
    const int before = WT::StCounted::live.load();
    bus.Send(WB::ON_ACTION, new CValueString("long"));
    testing::internal::CaptureStdout();
    // Waiting for the first update makes sure that the tool is already inside its steps when the
    // button is pressed. A click before that would test a different case.
    ASSERT_TRUE(bus.PumpUntil(WB::ACTIVITY_UPDATE));
    CActivityDialog* dialog = dialogPlugin.Dialog();
    ASSERT_TRUE(dialog->isVisible());
    dialog->CancelButton()->click();
    // click() runs its handlers before it returns, so the new text must be there without any
    // pumping.
    EXPECT_EQ(dialog->MessageLabel()->text(), "Cancelling...");
    ASSERT_TRUE(bus.PumpUntil(WB::ACTIVITY_STOP));
    testing::internal::GetCapturedStdout();
    // Delivers whatever is still queued after the stop, so that a late ADD_DOCUMENT would be in
    // the broadcast list when it is counted below.
    bus.Pump();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(std::count(bus.broadcast.begin(), bus.broadcast.end(), "ADD_DOCUMENT"));
    // A cancelled long tool still answers a document carrying a StCounted, as "cancel throws" is
    // not set. The count returns to its old value only if that discarded document was freed.
    EXPECT_EQ(WT::StCounted::live.load(), before);
    EXPECT_TRUE(dialog->CancelButton()->isEnabled());
    toolbox.DeleteData();
}

// Escape and closing the dialog by its window stop the run exactly as the
// cancel button does: the run ends within a moment as cancelled (logged, no
// document), and the dialog stays up, saying so, until it has ended. The
// long tool would run for ten seconds.
TEST(ActivityDialog, EscapeAndClosingCancelTheRunAsTheButtonDoes) {
    // One way for the user to end the run. "press" is called on the visible dialog while the tool
    // is working, and "name" labels failures.
    struct StWay {
        const char* name;
        std::function<void(CActivityDialog&)> press;
    };
    const std::vector<StWay> ways = {
        {"Escape", [](CActivityDialog& d) {
             // sendEvent delivers the key at once and straight to the dialog, so the window needs
             // no keyboard focus and the checks after the press need no pumping.
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&d, &escape);
         }},
        {"close", [](CActivityDialog& d) { d.close(); }},
        {"reject", [](CActivityDialog& d) { d.reject(); }},
        {"Cancel button", [](CActivityDialog& d) { d.CancelButton()->click(); }},
    };
    for (const StWay& way : ways) {
        SCOPED_TRACE(way.name);
        // Each way gets its own bus and plug-ins. Otherwise a stop or a disabled button left by
        // the previous way could decide the result of this one.
        Bus bus;
        CActivityDialogPlugin dialogPlugin;
        CToolboxPlugin toolbox;
        bus.Add(&dialogPlugin);
        bus.Add(&toolbox);
        dialogPlugin.Init(nullptr, CValueMap());
        CValueMap params;
        auto* tools = new CValueVector();
        auto* entry = new CValueMap();
        entry->SetEntry(CValue_Key("plugin"), new CValueString("wigpak_workbench_testplugins::LongTool"));
        entry->SetEntry(CValue_Key("callaction"), new CValueString("long"));
        entry->SetEntry(CValue_Key("threaded"), new CValueBool(true));
        // 1000 steps of 10 ms take about 10 s, far beyond the 2000 ms allowed below. The default
        // of 200 steps would end by itself after about 2 s and could pass for a cancelled run.
        entry->SetEntry(CValue_Key("steps"), new CValueLong(1000));
        tools->PushBack(entry);
        params.SetEntry(CValue_Key("tool plugins"), tools);
        // Unlike in the test before, this capture stays open for the whole run, because the
        // cancellation message is looked for in it at the end.
        testing::internal::CaptureStderr();
        toolbox.Init(nullptr, params);
        bus.Send(WB::ON_ACTION, new CValueString("long"));
        testing::internal::CaptureStdout();
        ASSERT_TRUE(bus.PumpUntil(WB::ACTIVITY_UPDATE));
        CActivityDialog* dialog = dialogPlugin.Dialog();
        ASSERT_TRUE(dialog->isVisible());
        const auto pressed = std::chrono::steady_clock::now();
        way.press(*dialog);
        // These three checks come before any pumping, so they see what the press itself did: the
        // dialog stays, changes its text and locks the button against a second press.
        EXPECT_TRUE(dialog->isVisible()) << "the dialog went before the run";
        EXPECT_EQ(dialog->MessageLabel()->text(), "Cancelling...");
        EXPECT_FALSE(dialog->CancelButton()->isEnabled());
        const bool stopped = bus.PumpUntil(WB::ACTIVITY_STOP, 2000);
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pressed).count();
        testing::internal::GetCapturedStdout();
        // If the run missed the limit, wait for its end anyway, so that the toolbox isn't torn
        // down under a working tool. The failure is still reported, since "stopped" keeps its
        // value.
        if (!stopped) bus.PumpUntil(WB::ACTIVITY_STOP);
        bus.Pump();
        // Read only after the last pump, so that the log holds everything written up to the end of
        // the run.
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(stopped) << "the run went on after " << waited << " ms";
        EXPECT_LT(waited, 2000);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_FALSE(std::count(bus.broadcast.begin(), bus.broadcast.end(), "ADD_DOCUMENT"));
        EXPECT_NE(log.find("Tool run long was cancelled; its output is discarded."), std::string::npos) << log;
        toolbox.DeleteData();
    }
}

TEST(ViewFactoryDaemon, GivesNewDocumentsAViewThroughAddView) {
    // Adopts (here: frees) the views that ADD_VIEW hands over.
    class CViewSink : public CPluginBase {
    public:
        void UpdateParameters(const CValueMap& params) override {
            // The sink sits on the bus with the others and also receives messages such as
            // NEW_DOCUMENT, which have no "view" to unwrap.
            if (!WB::IsMessageWithData(params, WB::ADD_VIEW)) return;
            const CValueMap* payload = params.Entry(CValue_Key("data"), true)->Map();
            // The view travels as a wrapped pointer, and whoever takes the message becomes its
            // owner. In this test that is the sink alone.
            delete UnwrapPointer<CPluginBase>(payload->Entry(CValue_Key("view"), true));
        }
    } sink;
    Bus bus;
    CRecorder probe;
    CViewFactoryPlugin daemon;
    bus.Add(&daemon);
    bus.Add(&probe);
    bus.Add(&sink);
    CValueMap params;
    // Three entries cover three outcomes: a class that doesn't exist, a factory that loads but
    // refuses documents, and one that accepts them. The broken one comes first to show that the
    // daemon goes on with the rest.
    auto* views = new CValueVector();
    auto* broken = new CValueMap();
    broken->SetEntry(CValue_Key("factory"), new CValueString("wigpak_workbench_testplugins::Nothing"));
    views->PushBack(broken);
    auto* refusing = new CValueMap();
    refusing->SetEntry(CValue_Key("factory"), new CValueString("wigpak_workbench_testplugins::TestViewFactory"));
    refusing->SetEntry(CValue_Key("name"), new CValueString("refusing"));
    refusing->SetEntry(CValue_Key("accept"), new CValueBool(false));
    views->PushBack(refusing);
    auto* good = new CValueMap();
    good->SetEntry(CValue_Key("factory"), new CValueString("wigpak_workbench_testplugins::TestViewFactory"));
    good->SetEntry(CValue_Key("name"), new CValueString("good"));
    views->PushBack(good);
    params.SetEntry(CValue_Key("views"), views);
    params.SetEntry(CValue_Key("parent"), new CValueBool(false));  // any value
    // The journal is shared by the whole process, and the comparison below is exact, so lines from
    // earlier tests have to go first.
    WT::ClearJournal();
    testing::internal::CaptureStdout();
    daemon.Init(nullptr, params);
    const std::string initOut = testing::internal::GetCapturedStdout();
    EXPECT_NE(initOut.find("CViewFactoryPlugin::Init: Caught TELV exception!("), std::string::npos) << initOut;
    EXPECT_NE(initOut.find("CViewFactoryPlugin::Init: Viewfactory plugin wigpak_workbench_testplugins::TestViewFactory loaded."),
              std::string::npos);
    // The refusing factory counts as loaded: whether it accepts is asked for each document, not at
    // Init. Only the missing class is left out, so 3 entries give 2 factories.
    EXPECT_EQ(daemon.FactoryCount(), 2u);
    EXPECT_EQ(WT::JournalLines(), (std::vector<std::string>{"refusing Init parent", "good Init parent"}));

    CValueMap document;
    document.SetEntry(CValue_Key("label"), new CValueString("doc"));
    testing::internal::CaptureStdout();
    bus.Send(WB::NEW_DOCUMENT, WB::DocumentPayload(&document));
    bus.Pump();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("CViewFactoryPlugin::AddCreateView - View plugin loaded."),
              std::string::npos);
    // One document gives exactly one ADD_VIEW although two factories are loaded, because the
    // refusing one contributes no view.
    ASSERT_EQ(Named(probe.seen, "ADD_VIEW"), (std::vector<std::string>{"{view,document}"}));
    daemon.DeleteData();
}

TEST(Removers, AnswerTheFocusedDocumentAllDocumentsOrTheActiveView) {
    Bus bus;
    CValueMap a, b;
    CValueMap context;
    // With no focused document in the context there is nothing to close, so the remover declines
    // to run.
    EXPECT_FALSE(CDocumentRemover().TestParameters(context));
    context.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(&a));
    auto* available = new CValueVector();
    available->PushBack(new CValuePointer<CValueMap>(&a));
    available->PushBack(new CValuePointer<CValueMap>(&b));
    context.SetEntry(CValue_Path("input/documents/available"), available);

    // A saved document closes without a question.
    a.SetEntry(CValue_Path("is_saved/image"), new CValueBool(true));
    CDocumentRemover one;
    one.Init(nullptr, CValueMap());
    ASSERT_TRUE(one.TestParameters(context));
    one.UpdateParameters(context);
    // GetData must not use up what UpdateParameters stored: the second run has no new context and
    // still has to name the same document.
    for (int run = 0; run < 2; ++run) {  // the same answer twice
        CValueMap result;
        one.GetData(result);
        const CValueVector* removed = AsVectorIn(result, "output/documents/remove");
        ASSERT_NE(removed, nullptr);
        ASSERT_EQ(removed->Size(), 1u);
        // Compares addresses, not contents: the answer must point to the very document that was
        // focused.
        EXPECT_EQ(UnwrapPointer<CValueMap>(removed->Entry(CValue_Key(0), true)), &a);
    }
    EXPECT_TRUE(bus.dialogs.empty());

    CDocumentRemover all;
    CValueMap removeAll;
    removeAll.SetEntry(CValue_Key("RemoveAll"), new CValueBool(true));
    all.Init(nullptr, removeAll);
    all.UpdateParameters(context);
    bus.dialogAnswer = QMessageBox::No;
    CValueMap declined;
    all.GetData(declined);
    // Declining leaves the answer completely empty, without even an empty "remove" list.
    EXPECT_EQ(declined.Size(), 0u);
    ASSERT_EQ(bus.dialogs.size(), 1u);
    EXPECT_EQ(bus.dialogs[0].title, "Really Close All Documents?");
    // b was never saved: the question names it.
    EXPECT_EQ(bus.dialogs[0].text,
              "Are you sure you want to close all documents?\n\nThis document has not been saved:\n    Unnamed");
    bus.dialogAnswer = QMessageBox::Yes;
    CValueMap accepted;
    all.GetData(accepted);
    ASSERT_NE(AsVectorIn(accepted, "output/documents/remove"), nullptr);
    // Agreeing closes both documents, the saved a as well as the unsaved b.
    EXPECT_EQ(AsVectorIn(accepted, "output/documents/remove")->Size(), 2u);
    // With everything saved the question is the plain one.
    b.SetEntry(CValue_Path("is_saved/image"), new CValueBool(true));
    // The list already holds the two earlier questions. It is emptied so that entry 0 is the one
    // asked next.
    bus.dialogs.clear();
    CValueMap allSaved;
    all.GetData(allSaved);
    // Closing all documents asks even when everything is saved, whereas closing a single saved
    // document doesn't.
    ASSERT_EQ(bus.dialogs.size(), 1u);
    EXPECT_EQ(bus.dialogs[0].text, "Are you sure you want to close all documents?");

    CViewRemover views;
    CValueMap noView;
    EXPECT_FALSE(views.TestParameters(noView));
    // TestParameters has just refused this context, but the calls that follow must still be
    // harmless: no active view means an empty answer.
    views.UpdateParameters(noView);
    CValueMap nothing;
    views.GetData(nothing);
    EXPECT_EQ(nothing.Size(), 0u);
    // The view lives on the stack, so the remover may only name it in its answer and must not
    // delete it.
    WT::CTestView view("v");
    CValueMap withView;
    withView.SetEntry(CValue_Path("input/views/active"), new CValuePointer<CPluginBase>(&view));
    ASSERT_TRUE(views.TestParameters(withView));
    views.UpdateParameters(withView);
    CValueMap answer;
    views.GetData(answer);
    ASSERT_NE(AsVectorIn(answer, "output/views/remove"), nullptr);
    EXPECT_EQ(AsVectorIn(answer, "output/views/remove")->Size(), 1u);
}

TEST(Removers, AskBeforeClosingAnUnsavedDocumentAndNameIt) {
    Bus bus;
    CValueMap computed;
    // Label and index together make the name in the question, "blobs 3". There is no "is_saved"
    // entry, which counts as unsaved.
    computed.SetEntry(CValue_Key("label"), new CValueString("blobs"));
    computed.SetEntry(CValue_Key("index"), new CValueLong(3));
    CValueMap context;
    context.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(&computed));
    CDocumentRemover one;
    one.Init(nullptr, CValueMap());
    one.UpdateParameters(context);
    struct StCase {
        int answer;
        bool removed;
    };
    // The same remover gets both answers in turn, so a "No" must leave it able to ask again.
    for (const StCase& c : {StCase{QMessageBox::No, false}, StCase{QMessageBox::Yes, true}}) {
        bus.dialogs.clear();
        bus.dialogAnswer = c.answer;
        CValueMap result;
        one.GetData(result);
        ASSERT_EQ(bus.dialogs.size(), 1u);
        EXPECT_EQ(bus.dialogs[0].title, "Close Unsaved Document?");
        EXPECT_EQ(bus.dialogs[0].text, "The document \"blobs 3\" has not been saved.\nClose it and lose its contents?");
        EXPECT_EQ(AsVectorIn(result, "output/documents/remove") != nullptr, c.removed);
    }
    // An "is_saved/image" of false counts as unsaved; true closes silently.
    for (bool saved : {false, true}) {
        // The document changes after UpdateParameters was called, so the remover has to look at
        // the saved state when GetData runs rather than remember it from before.
        computed.SetEntry(CValue_Path("is_saved/image"), new CValueBool(saved));
        bus.dialogs.clear();
        // The answer stays "No" in both rounds. The saved document is removed all the same, which
        // shows that its removal doesn't depend on a question.
        bus.dialogAnswer = QMessageBox::No;
        CValueMap result;
        one.GetData(result);
        EXPECT_EQ(bus.dialogs.size(), saved ? 0u : 1u);
        EXPECT_EQ(AsVectorIn(result, "output/documents/remove") != nullptr, saved);
    }
}

TEST(Removers, TheUnsavedNoteNamesAtMostTenDocuments) {
    EXPECT_EQ(WB::UnsavedDocumentsNote({}), "");
    EXPECT_EQ(WB::UnsavedDocumentsNote({"a", "b 2"}), "\n\nThese documents have not been saved:\n    a\n    b 2");
    std::vector<std::string> ten, twelve;
    // Puts d1 to d10 into "ten" and only d11 and d12 into "twelve". The next line inserts the
    // first ten in front, which makes it d1 to d12.
    for (int i = 1; i <= 12; ++i) (i <= 10 ? ten : twelve).push_back("d" + std::to_string(i));
    twelve.insert(twelve.begin(), ten.begin(), ten.end());
    const std::string all = WB::UnsavedDocumentsNote(ten);
    // Two line breaks precede the heading and one precedes each entry: 2 + 10 = 12.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 12);
    EXPECT_NE(all.find("    d10"), std::string::npos);
    const std::string cut = WB::UnsavedDocumentsNote(twelve);
    // Twelve names give the same height, as the tenth line is used for the rest: 9 names plus "...
    // and 3 more", since 12 - 9 = 3.
    EXPECT_EQ(std::count(cut.begin(), cut.end(), '\n'), 12);
    EXPECT_NE(cut.find("    d9\n    ... and 3 more"), std::string::npos);
    EXPECT_EQ(cut.find("d10"), std::string::npos);
}

TEST(WorkbenchLibrary, CreatesItsClassesByExactName) {
    for (const char* name : {"Repository", "Toolbox", "ActivityDialog", "ViewFactory", "ImageProcess", "DocumentRemover",
                             "ViewRemover"}) {
        // The name is made of library and class, joined by "::". The caller owns the new instance,
        // so the unique_ptr frees it after each round.
        std::unique_ptr<CPluginBase> plugin(GetNewPluginInstance((std::string("wigpak_workbench::") + name).c_str()));
        EXPECT_NE(plugin, nullptr) << name;
    }
    // A different case or a trailing blank must not match, and an unknown name ends in a
    // CException rather than a null pointer.
    for (const char* name : {"repository", "Repository "})
        EXPECT_THROW(GetNewPluginInstance((std::string("wigpak_workbench::") + name).c_str()), CException) << name;
}
