// The tool box driven through the synchronous bus: loading, the input
// context, the refresh, runs in the GUI thread and in tool threads, the
// output protocol, error boxes and reloads, cancellation, and the rule that
// a tool object is not called from the GUI thread while its thread runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "WorkbenchBus.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueNull.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "wigpak_workbench/CRepositoryPlugin.h"
#include "wigpak_workbench/CToolboxPlugin.h"
#include "wigpak_workbench_testplugins/WorkbenchTestPlugins.h"

using namespace WorkbenchTests;
using TELV::Workbench::CRepositoryPlugin;
using TELV::Workbench::CToolboxPlugin;
using TELV::Workbench::CToolThread;
namespace WT = TELV::WorkbenchTest;

namespace {

// Plugin names have the form "library::class", so each class name handed to Tool gets this prefix.
constexpr const char* kLib = "wigpak_workbench_testplugins::";

// Builds one entry for the "tool plugins" vector. The action serves twice: as "callaction", which
// ON_ACTION and ToolEntry look up, and as "name", which starts the tool's journal lines, as in
// "run GetData action". The map is allocated here and not freed here; it goes on into the vector.
CValueMap* Tool(const std::string& action, const std::string& plugin = "ScriptTool") {
    auto* entry = new CValueMap();
    entry->SetEntry(CValue_Key("plugin"), new CValueString((kLib + plugin).c_str()));
    entry->SetEntry(CValue_Key("callaction"), new CValueString(action.c_str()));
    entry->SetEntry(CValue_Key("name"), new CValueString(action.c_str()));
    return entry;
}

// Sets one more entry and returns the same pointer, so calls can be nested around Tool(). The
// entry is changed in place, so a caller may also ignore the result. Setting "name" this way
// replaces the one Tool() put in, which tells two tools with the same action apart in the journal.
CValueMap* With(CValueMap* entry, const char* key, CValue* value) {
    entry->SetEntry(CValue_Key(key), value);
    return entry;
}

// Compares whole lines, not parts of them: "run GetData" would not match "run GetData action".
bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Works on its own copy of the list, so the bus's record stays as it was. It takes out every
// occurrence of the name, which lets a test pin the order of the other messages wherever the
// dropped one falls.
std::vector<std::string> Without(std::vector<std::string> names, const std::string& drop) {
    names.erase(std::remove(names.begin(), names.end(), drop), names.end());
    return names;
}

// The fixture of most tests: a bus with a recorder, a tool box and a repository, initialised and
// with the start-up messages already delivered. The bus is declared first and so destroyed last,
// after the plugins that were added to it.
struct Box {
    Bus bus;
    CRecorder probe;
    CToolboxPlugin toolbox;
    CRepositoryPlugin repository;
    std::string initErr;
    // Takes the entries from Tool() and puts them into the parameters in the given order, which is
    // also the order in which the tools are refreshed. With the factory, a document that a run
    // answers gets a view by itself; without it the repository has no views configured.
    explicit Box(std::vector<CValueMap*> tools, bool withFactory = false) {
        WT::ClearJournal();
        bus.Add(&probe);
        bus.Add(&toolbox);
        // The janitor adopts the documents that runs answer (and frees them).
        bus.Add(&repository);
        CValueMap params;
        auto* vector = new CValueVector();
        for (CValueMap* t : tools) vector->PushBack(t);
        params.SetEntry(CValue_Key("tool plugins"), vector);
        // The loading messages go to stderr; they are caught in initErr so that they don't mix
        // with the test output.
        testing::internal::CaptureStderr();
        toolbox.Init(nullptr, params);
        initErr = testing::internal::GetCapturedStderr();
        {
            CValueMap repo;
            if (withFactory) {
                auto* f = new CValueMap();
                f->SetEntry(CValue_Key("factory"), new CValueString("wigpak_workbench_testplugins::TestViewFactory"));
                f->SetEntry(CValue_Key("autocreate"), new CValueBool(true));
                auto* views = new CValueVector();
                views->PushBack(f);
                repo.SetEntry(CValue_Key("views"), views);
            }
            repository.Init(nullptr, repo);
        }
        // Delivers what the two Init calls sent and then forgets it, so a test can compare the
        // whole broadcast list with its own messages. The journal is not cleared here: it still
        // holds lines such as "run Init", and a test that would be misled by them calls
        // ClearJournal itself.
        bus.Pump();
        probe.seen.clear();
        bus.broadcast.clear();
    }
    // DeleteData runs while the bus and both plugins still exist; the members are destroyed after
    // this body. The tool box goes first, then the repository.
    ~Box() {
        toolbox.DeleteData();
        repository.DeleteData();
    }
    // Sends the action and delivers what is queued. This is enough for a run in the GUI thread,
    // which is over when the pump returns. A run in a tool thread ends later, so those tests use
    // PumpUntil instead.
    void Action(const char* action) {
        bus.Send(WB::ON_ACTION, new CValueString(action));
        bus.Pump();
    }
};

}  // namespace

// The vector holds five entries: one that is no map, one without an action, one whose class does
// not exist, and two that load and share the action "run". None of the first three may keep the
// later ones from loading.
TEST(Toolbox, LoadsToolsSkippingBrokenEntriesAndBindsTheLaterOfTwoEqualActions) {
    auto* notAMap = new CValueString("not a map");
    auto* noAction = new CValueMap();
    noAction->SetEntry(CValue_Key("plugin"), new CValueString("wigpak_workbench_testplugins::ScriptTool"));
    auto* missing = Tool("missing", "NoSuchTool");
    auto* first = With(Tool("run"), "name", new CValueString("first"));
    auto* second = With(Tool("run"), "name", new CValueString("second"));
    Bus bus;
    CToolboxPlugin toolbox;
    CRepositoryPlugin repository;
    bus.Add(&toolbox);
    bus.Add(&repository);
    repository.Init(nullptr, CValueMap());
    CValueMap params;
    auto* vector = new CValueVector();
    vector->PushBack(notAMap);
    vector->PushBack(noAction);
    vector->PushBack(missing);
    vector->PushBack(first);
    vector->PushBack(second);
    params.SetEntry(CValue_Key("tool plugins"), vector);
    WT::ClearJournal();
    testing::internal::CaptureStderr();
    toolbox.Init(nullptr, params);
    const std::string err = testing::internal::GetCapturedStderr();
    // The message for the missing class contains a line break itself, so it takes up two lines of
    // the log. With one line for each of the two ScriptTool entries that makes the four counted
    // below, which leaves no room for output about the other two entries.
    EXPECT_NE(err.find("Tool plugin wigpak_workbench_testplugins::NoSuchTool not loaded... '\n\t"), std::string::npos) << err;
    EXPECT_NE(err.find("Tool plugin wigpak_workbench_testplugins::ScriptTool loaded."), std::string::npos);
    // The entry without "callaction" loads nothing and logs nothing.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 4) << err;
    // The earlier tool was unloaded when the later one took the action.
    const auto journal = WT::JournalLines();
    // Both tools have the action "run", so it is the "name" entry that shows which one was
    // unloaded.
    EXPECT_TRUE(Has(journal, "first DeleteData"));
    ASSERT_NE(toolbox.ToolEntry("run"), nullptr);
    bus.Pump();
    // Cleared after the start-up messages are delivered, so the line looked for below stems from
    // this action.
    WT::ClearJournal();
    bus.Send(WB::ON_ACTION, new CValueString("run"));
    bus.Pump();
    EXPECT_TRUE(Has(WT::JournalLines(), "second GetData action"));
    CValueMap setup;
    toolbox.GetPluginSetup(setup);
    // The setup name is spelled with a capital B, unlike the class CToolboxPlugin, and the
    // comparison is case-sensitive.
    EXPECT_STREQ(setup.EntryString(CValue_Key("PluginName")).Str(), "CToolBoxPlugin");
    toolbox.DeleteData();
    repository.DeleteData();
}

TEST(Toolbox, RefreshReportsChangedActionsWithConfigurationActionsAndHidesTheContextFromRefusingTools) {
    auto* needsFocus = With(Tool("needs"), "accept", new CValueString("needs focus"));
    auto* configured = With(With(Tool("conf"), "configplugin", new CValueString("wigpak_workbench_testplugins::Config")),
                            "configaction", new CValueString("conf setup"));
    Box box({needsFocus, configured});
    // At Init the configured tool turned on; "needs" stayed off and was not reported.
    // A document with a view that becomes active focuses the document.
    Bus& bus = box.bus;
    // The test keeps this document and deletes it at the end. NEW_DOCUMENT announces it by
    // pointer, in contrast to the documents that runs answer, which reach the repository through
    // ADD_DOCUMENT.
    auto* document = new CValueMap();
    document->SetEntry(CValue_Key("label"), new CValueString("d"));
    WT::CTestView view("v");
    CValueMap given;
    given.SetEntry(CValue_Key("document"), WB::DocumentPayload(document));
    // Document and view must know each other before they are announced: the view gets its document
    // here, and the document names the view as its "active_view" below. ACTIVE_VIEW carries just
    // the view, and the focused document is found from there.
    view.UpdateParameters(given);
    document->SetEntry(CValue_Key("active_view"), WB::ViewPayload(&view));
    WT::ClearJournal();
    bus.Send(WB::NEW_DOCUMENT, WB::DocumentPayload(document));
    bus.Send(WB::NEW_VIEW, WB::ViewPayload(&view));
    bus.Pump();
    // A document and a view are available now, but nothing has the focus. The tool "needs"
    // therefore still refuses, is not handed the input context, and since no action changed its
    // state no UPDATE_CONTROLS goes out.
    EXPECT_FALSE(Has(WT::JournalLines(), "needs UpdateParameters input"));
    EXPECT_TRUE(Named(box.probe.seen, "UPDATE_CONTROLS").empty());
    bus.Send(WB::ACTIVE_VIEW, WB::ViewPayload(&view));
    bus.Pump();
    EXPECT_TRUE(Has(WT::JournalLines(), "needs UpdateParameters input"));
    // One message carries the change: "needs" went from off to on. The configuration action "conf
    // setup" is reported along with it, while "conf" itself, on since Init, is not listed.
    EXPECT_EQ(Named(box.probe.seen, "UPDATE_CONTROLS"), (std::vector<std::string>{"{needs=1,conf setup=1}"}));
    // The context as the tools see it.
    const CValueMap& context = box.toolbox.InputContext();
    // The context is held by reference, so the checks further down see each later change without
    // fetching it again.
    EXPECT_EQ(UnwrapPointer<CValueMap>(FindPathIn(context, "documents/focused")), document);
    // ACTIVE_VIEW naming no view drops "views/active" and keeps the focused document.
    bus.Send(WB::ACTIVE_VIEW, WB::ViewPayload(nullptr));
    bus.Pump();
    EXPECT_FALSE(context.HasEntry(CValue_Path("views/active")));
    EXPECT_TRUE(context.HasEntry(CValue_Path("documents/focused")));
    bus.Send(WB::INVALID_VIEW, WB::ViewPayload(&view));
    bus.Send(WB::INVALID_DOCUMENT, WB::DocumentPayload(document));
    bus.Pump();
    // When the last document and the last view are gone the entries themselves are removed; no
    // empty vectors stay behind under "available".
    EXPECT_FALSE(context.HasEntry(CValue_Path("documents/focused")));
    EXPECT_FALSE(context.HasEntry(CValue_Path("documents/available")));
    EXPECT_FALSE(context.HasEntry(CValue_Path("views/available")));
    // Possible only now: until INVALID_DOCUMENT was delivered the context still pointed to this
    // map.
    delete document;
}

// The tool "a" throws from TestParameters. The exception leaves the tool box and is recorded by
// the bus as one failure, whose text holds both the chain of functions and the chain of plugins it
// passed through.
TEST(Toolbox, AToolFailingInTheRefreshEndsTheBroadcastWithBothOrigins) {
    Box box({With(Tool("a"), "fail", new CValueString("test")), Tool("b")});
    // The journal is emptied so that a line of "b" could come only from the refresh that
    // NEW_DOCUMENT causes.
    WT::ClearJournal();
    CValueMap document;
    box.bus.Send(WB::NEW_DOCUMENT, WB::DocumentPayload(&document));
    box.bus.Pump();
    ASSERT_EQ(box.bus.failures.size(), 1u);
    EXPECT_NE(box.bus.failures[0].find("CToolboxPlugin::UpdatePlugins -> CScriptTool::TestParameters"), std::string::npos)
        << box.bus.failures[0];
    EXPECT_NE(box.bus.failures[0].find("GUICommunicationThread -> a"), std::string::npos) << box.bus.failures[0];
    EXPECT_NE(box.bus.failures[0].find("test failed"), std::string::npos);
    // The tools after the failing one were not refreshed.
    EXPECT_FALSE(Has(WT::JournalLines(), "b TestParameters true"));
}

TEST(Toolbox, AvailableDocumentsFollowTheAnnouncements) {
    Box box({});
    CValueMap a, b, c;
    // Three announcements and one removal are queued before the pump. Taking out the middle one
    // shows that the rest keep their order: a, b, c becomes a, c, with c moving up to index 1.
    for (CValueMap* d : {&a, &b, &c}) box.bus.Send(WB::NEW_DOCUMENT, WB::DocumentPayload(d));
    box.bus.Send(WB::INVALID_DOCUMENT, WB::DocumentPayload(&b));
    box.bus.Pump();
    const CValueMap& context = box.toolbox.InputContext();
    const CValueVector* available = FindPathIn(context, "documents/available")->Vector();
    ASSERT_EQ(available->Size(), 2u);
    EXPECT_EQ(UnwrapPointer<CValueMap>(available->Entry(CValue_Key(0), true)), &a);
    EXPECT_EQ(UnwrapPointer<CValueMap>(available->Entry(CValue_Key(1), true)), &c);
}

TEST(Toolbox, UpdateContextIsStoredForTheTools) {
    // The context's "context" map exists from Init on, so the message works.
    Box box({});
    auto* payload = new CValueMap();
    payload->SetEntry(CValue_Key("unit"), new CValueString("mm"));
    box.bus.Send(WB::UPDATE_CONTEXT, payload);
    box.bus.Pump();
    EXPECT_TRUE(box.bus.failures.empty());
    // The first "context" of the path is the entry in the input context, the second the map inside
    // it into which the payload's entries go; so {unit: "mm"} is found at context/context/unit.
    const CValue* unit = FindPathIn(box.toolbox.InputContext(), "context/context/unit");
    ASSERT_NE(unit, nullptr);
    EXPECT_STREQ(unit->String().Str(), "mm");
}

TEST(Toolbox, AGuiThreadRunGivesTheDocumentItsViewInThePinnedOrder) {
    Box box({Tool("make")}, true);
    box.Action("make");
    // UPDATE_CONTROLS depends on what the refreshes change and is left out of the comparison. In
    // the rest, ACTIVITY_STOP comes before the document is added, and there is no ACTIVITY_START,
    // which belongs to runs in a tool thread.
    const auto names = Without(box.bus.broadcast, WB::UPDATE_CONTROLS);
    EXPECT_EQ(names, (std::vector<std::string>{"ON_ACTION", "ACTIVITY_STOP", "ADD_DOCUMENT", "NEW_DOCUMENT", "NEW_VIEW",
                                               "ACTIVE_VIEW"}));
    EXPECT_EQ(box.repository.Documents().size(), 1u);
    EXPECT_TRUE(box.bus.dialogs.empty());
}

// Each value of "fail" makes the tool leave GetData in another way, and each way has its own text.
// The origin appears just for "throw"; a standard exception gives its message alone, and the last
// two have a fixed text.
TEST(Toolbox, RunFailuresShowTheirBoxAndReloadTheTool) {
    struct Case {
        const char* fail;
        std::string text;
    } cases[] = {
        {"throw",
         "An error occurred while running the plugin.\nThe error message was:\n\"scripted failure\".\nThe exception "
         "origin is:\nCScriptTool::GetData"},
        {"std", "An internal error occurred while running the plugin.\nThe error message was:\n\"scripted std failure\"."},
        {"unknown", "An fatal error occurred while running the plugin."},
        {"bad alloc", "Out of memory."},
    };
    // A new Box for each case starts with an empty journal and an empty dialog list, so one box
    // per case can be demanded.
    for (const Case& c : cases) {
        Box box({With(Tool("run"), "fail", new CValueString(c.fail))});
        box.Action("run");
        ASSERT_EQ(box.bus.dialogs.size(), 1u) << c.fail;
        EXPECT_EQ(box.bus.dialogs[0].title, "Plugin Error");
        EXPECT_EQ(box.bus.dialogs[0].text, c.text);
        // ACTIVITY_STOP went out all the same, and the tool was reloaded.
        EXPECT_TRUE(Has(box.bus.broadcast, "ACTIVITY_STOP"));
        const auto journal = WT::JournalLines();
        // The search for the reload starts at the run, not at the beginning of the journal:
        // loading the tool in the Box already wrote a "run Init", which would otherwise pass for
        // the reload.
        const auto getData = std::find(journal.begin(), journal.end(), "run GetData action");
        ASSERT_NE(getData, journal.end());
        EXPECT_NE(std::find(getData, journal.end(), "run DeleteData"), journal.end());
        EXPECT_NE(std::find(getData, journal.end(), "run Init"), journal.end());
        EXPECT_NE(box.toolbox.ToolEntry("run"), nullptr);
    }
}

// Here the tool does not throw but answers an error as its output, which is why the title differs
// from that of a failed run. The "exit" flag decides whether SHUTDOWN follows the box; without it
// the program goes on.
TEST(Toolbox, AnErrorOutputShowsItsMessageAndMayShutDown) {
    for (bool exit : {false, true}) {
        auto* tool = With(Tool("run"), "fail", new CValueString("error"));
        if (exit) With(tool, "exit", new CValueBool(true));
        Box box({tool});
        box.Action("run");
        ASSERT_EQ(box.bus.dialogs.size(), 1u);
        EXPECT_EQ(box.bus.dialogs[0].title, "Error while running plugin");
        EXPECT_EQ(box.bus.dialogs[0].text, "scripted error");
        EXPECT_EQ(Has(box.bus.broadcast, "SHUTDOWN"), exit);
    }
}

TEST(Toolbox, OutputVectorsBecomeMessagesAndTheDeprecatedAddPrintsItsBanner) {
    class COutputTool : public CPluginBase {
    public:
        void UpdateParameters(const CValueMap&) override {}
        // Fills in three output vectors, two of them empty. The empty "views/add" is enough to
        // bring the warning, and the single request in "views/create" should become a single
        // message.
        void GetData(CValueMap& data) override {
            data.SetEntry(CValue_Path("output/views/add"), new CValueVector());
            auto* create = new CValueVector();
            auto* request = new CValueMap();
            request->SetEntry(CValue_Key("type"), new CValueString("slice"));
            create->PushBack(request);
            data.SetEntry(CValue_Path("output/views/create"), create);
            data.SetEntry(CValue_Path("output/documents/remove"), new CValueVector());
        }
    };
    Box box({});
    COutputTool tool;
    CValueMap data;
    tool.GetData(data);
    CValueMap envelope;
    // ProcessOutput expects the tool's data one level down, under "data". The clone gives the
    // envelope its own copy, so it and the local map do not share one object.
    envelope.SetEntry(CValue_Key("data"), data.Clone());
    testing::internal::CaptureStderr();
    box.toolbox.ProcessOutput(envelope);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("* WARNING ! Native view creation by tools is deprecated and will be removed soon ! *"), std::string::npos);
    EXPECT_NE(err.find(std::string(84, '*')), std::string::npos);
    box.bus.Pump();
    // One CREATE_VIEW for the one request and nothing else: neither the empty "views/add" nor the
    // empty "documents/remove" sends a message.
    EXPECT_EQ(box.bus.broadcast, (std::vector<std::string>{"CREATE_VIEW"}));
}

TEST(Toolbox, ConfigurationStepsAskTheUserOrNotAndCancelQuietly) {
    // Cancelled: nothing runs, no activity messages, no refresh.
    {
        auto* tool = With(With(Tool("run"), "configplugin", new CValueString("wigpak_workbench_testplugins::Config")),
                          "cancel", new CValueBool(true));
        Box box({tool});
        WT::ClearJournal();
        box.Action("run");
        EXPECT_EQ(box.bus.broadcast, (std::vector<std::string>{"ON_ACTION"}));
        // The whole journal is compared, so this also rules out a refresh or a reload of the tool
        // after the cancel. ON_ACTION asks with the user, hence user=true.
        EXPECT_EQ(WT::JournalLines(), (std::vector<std::string>{"config GetData user=true"}));
    }
    // ON_CONFIGURE asks without the user; the tool receives the parameters.
    {
        auto* tool = With(Tool("run"), "configplugin", new CValueString("wigpak_workbench_testplugins::Config"));
        Box box({tool});
        WT::ClearJournal();
        box.bus.Send(WB::ON_CONFIGURE, new CValueString("run"));
        box.bus.Pump();
        const auto journal = WT::JournalLines();
        EXPECT_TRUE(Has(journal, "config GetData user=false"));
        EXPECT_TRUE(Has(journal, "run UpdateParameters parameters value=1"));
        // ON_CONFIGURE stops after handing over the parameters; a run takes ON_ACTION.
        EXPECT_FALSE(Has(journal, "run GetData action"));
    }
    // A failing configuration: its box, a reload, nothing runs.
    {
        // The key "config fail" makes the configuration plugin throw, whereas "fail" would make
        // the tool itself fail. The origin in the box names CConfigPlugin::GetData accordingly.
        auto* tool = With(With(Tool("run"), "configplugin", new CValueString("wigpak_workbench_testplugins::Config")),
                          "config fail", new CValueString("throw"));
        Box box({tool});
        WT::ClearJournal();
        box.Action("run");
        ASSERT_EQ(box.bus.dialogs.size(), 1u);
        EXPECT_EQ(box.bus.dialogs[0].title, "Error During Configuration");
        EXPECT_EQ(box.bus.dialogs[0].text,
                  "An error occurred during plugin configuration.\nThe error message was:\n\"config failure\".\nThe "
                  "exception origin is:\nCConfigPlugin::GetData");
        EXPECT_FALSE(Has(WT::JournalLines(), "run GetData action"));
        // The journal was cleared after the Box was built, so this Init is the reload.
        EXPECT_TRUE(Has(WT::JournalLines(), "run Init"));
    }
}

TEST(Toolbox, MessagesWithoutDataAreRefused) {
    Box box({Tool("run")});
    // A null value rather than a text: the message names nothing to run.
    CValueMap nullData;
    // The message is put together by hand and given straight to the tool box. Through the bus the
    // exception would end up in the list of failures; here it reaches the test, which can look at
    // its entries.
    nullData.SetEntry(CValue_Key("id"), new CValueLong(WB::MessageId(WB::ON_ACTION)));
    nullData.SetEntry(CValue_Key("data"), new TELV::Impl::CValueNull());
    try {
        box.toolbox.UpdateParameters(nullData);
        FAIL() << "no exception";
    } catch (const CException& e) {
        EXPECT_STREQ(e.what(), "Invalid message data!");
        // The "Function" entry holds the name of the message that was refused.
        EXPECT_STREQ(e.Entry("Function")->String().Str(), "ON_ACTION");
    }
}

// The same run as in the GUI thread, but the list now has an ACTIVITY_START right after ON_ACTION.
// The steps after ACTIVITY_STOP are the same in both.
TEST(Toolbox, AThreadedRunAnnouncesItselfAndCleansItsThreadUp) {
    Box box({With(Tool("run"), "threaded", new CValueBool(true))}, true);
    box.bus.Send(WB::ON_ACTION, new CValueString("run"));
    testing::internal::CaptureStderr();
    // The pump goes on until ACTIVE_VIEW, the last message of the sequence; stopping at
    // ACTIVITY_STOP would leave the document and its view still to come.
    ASSERT_TRUE(box.bus.PumpUntil(WB::ACTIVE_VIEW));
    const std::string log = testing::internal::GetCapturedStderr();
    const auto names = Without(box.bus.broadcast, WB::UPDATE_CONTROLS);
    EXPECT_EQ(names, (std::vector<std::string>{"ON_ACTION", "ACTIVITY_START", "ACTIVITY_STOP", "ADD_DOCUMENT",
                                               "NEW_DOCUMENT", "NEW_VIEW", "ACTIVE_VIEW"}));
    EXPECT_EQ(Named(box.probe.seen, "ACTIVITY_START"), (std::vector<std::string>{"{action}"}));
    // The recorder shows the keys of the payload: the end of a threaded run brings the output
    // together with the thread that is to be cleaned up.
    EXPECT_EQ(Named(box.probe.seen, "ACTIVITY_STOP"), (std::vector<std::string>{"{output,toolthread}"}));
    EXPECT_NE(log.find("Calling Wait() to clean up toolbox thread ..."), std::string::npos);
    EXPECT_NE(log.find("Deleting toolbox thread ..."), std::string::npos);
    // The journal tells the two kinds of run apart: "toolthread" here, "action" for a run in the
    // GUI thread.
    EXPECT_TRUE(Has(WT::JournalLines(), "run GetData toolthread"));
    EXPECT_EQ(CToolThread::LiveCount(), 0);
}

TEST(Toolbox, AFailedThreadedRunShowsItsBoxWithoutReload) {
    Box box({With(With(Tool("run"), "threaded", new CValueBool(true)), "fail", new CValueString("throw"))});
    box.bus.Send(WB::ON_ACTION, new CValueString("run"));
    ASSERT_TRUE(box.bus.PumpUntil(WB::ACTIVITY_STOP));
    ASSERT_EQ(box.bus.dialogs.size(), 1u);
    EXPECT_EQ(box.bus.dialogs[0].title, "Plugin Error");
    EXPECT_NE(box.bus.dialogs[0].text.find("\"scripted failure\"."), std::string::npos);
    // In the GUI thread the same failure unloads and reloads the tool. Here no DeleteData may
    // appear; the one from the end of the Box comes after this check.
    EXPECT_FALSE(Has(WT::JournalLines(), "run DeleteData"));
    EXPECT_EQ(CToolThread::LiveCount(), 0);
}

TEST(Toolbox, ARunningToolIsNeitherRefreshedNorStartedAgainFromTheGuiThread) {
    // The state of the blocking tools is shared between tests, so it is reset before a tool can
    // start.
    WT::ResetBlockingTools();
    Box box({With(Tool("block", "BlockingTool"), "threaded", new CValueBool(true))});
    box.bus.Send(WB::ON_ACTION, new CValueString("block"));
    box.bus.Pump();
    // ON_ACTION has started the thread, but it may not have reached the tool yet. The loop waits
    // up to 200 times 5 ms, about one second, and the check after it keeps the test from going on
    // without a running tool.
    for (int i = 0; i < 200 && !WT::BlockingToolRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(WT::BlockingToolRunning());
    // Context changes and a second start while the tool runs in its thread.
    CValueMap a, b;
    box.bus.Send(WB::NEW_DOCUMENT, WB::DocumentPayload(&a));
    box.bus.Send(WB::CHANGED_DOCUMENT, WB::DocumentPayload(&a));
    box.bus.Send(WB::ON_ACTION, new CValueString("block"));
    box.bus.Send(WB::NEW_DOCUMENT, WB::DocumentPayload(&b));
    // The tool is still held when these messages are delivered, so a refresh or a second start
    // that touched it would overlap with its GetData and be counted. It must be released after
    // this pump, not before.
    box.bus.Pump();
    WT::ReleaseBlockingTools();
    ASSERT_TRUE(box.bus.PumpUntil(WB::ACTIVITY_STOP));
    box.bus.Pump();
    EXPECT_EQ(WT::OverlappingCalls(), 0);
    const auto journal = WT::JournalLines();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "blocking GetData"), 1);
    // The second ON_ACTION is dropped and not kept for later: one GetData and one ACTIVITY_START,
    // even after the first run has ended.
    EXPECT_EQ(std::count(box.bus.broadcast.begin(), box.bus.broadcast.end(), "ACTIVITY_START"), 1);
    // After its run the tool is refreshed again and can be started again.
    box.bus.Send(WB::ON_ACTION, new CValueString("block"));
    ASSERT_TRUE(box.bus.PumpUntil(WB::ACTIVITY_STOP));
    // The broadcast list is not cleared in between, so 2 means one more start. This run ends
    // without another release.
    EXPECT_EQ(std::count(box.bus.broadcast.begin(), box.bus.broadcast.end(), "ACTIVITY_START"), 2);
    box.bus.Pump();
}

TEST(Toolbox, ACancelledRunAddsNoDocumentAndLeaksNothing) {
    // Taken before the Box exists and compared while it is still alive, so an object the run made
    // and left anywhere, even in the repository, would show as a difference.
    const int before = WT::StCounted::live.load();
    Box box({With(Tool("long", "LongTool"), "threaded", new CValueBool(true))});
    box.bus.Send(WB::ON_ACTION, new CValueString("long"));
    // The first ACTIVITY_UPDATE proves that the tool is at work in its thread; a cancel sent
    // earlier might not meet a running algorithm.
    ASSERT_TRUE(box.bus.PumpUntil(WB::ACTIVITY_UPDATE));
    CToolThread::CancelAll();
    ASSERT_TRUE(box.bus.PumpUntil(WB::ACTIVITY_STOP));
    // ADD_DOCUMENT follows ACTIVITY_STOP in a normal run, so without this pump its absence would
    // prove nothing.
    box.bus.Pump();
    EXPECT_FALSE(Has(box.bus.broadcast, "ADD_DOCUMENT"));
    EXPECT_TRUE(box.repository.Documents().empty());
    EXPECT_EQ(WT::StCounted::live.load(), before);
    EXPECT_EQ(CToolThread::LiveCount(), 0);
    const auto journal = WT::JournalLines();
    // Matches the beginning of the line, so text that follows is allowed. The line shows that the
    // tool saw the cancel and did not simply finish first.
    EXPECT_TRUE(std::any_of(journal.begin(), journal.end(),
                            [](const std::string& l) { return l.rfind("long GetData cancelled", 0) == 0; }));
    EXPECT_TRUE(box.bus.dialogs.empty());
}

// A tool whose algorithm leaves with an exception when it sees the cancel
// (it stops half-way and has nothing to answer): no error box, no document.
// A failure of a run that was not cancelled still gets its box.
TEST(Toolbox, ACancelledRunThatStopsByAnExceptionIsNoFailure) {
    {
        Box box({With(With(Tool("long", "LongTool"), "threaded", new CValueBool(true)), "cancel throws",
                      new CValueBool(true))});
        box.bus.Send(WB::ON_ACTION, new CValueString("long"));
        ASSERT_TRUE(box.bus.PumpUntil(WB::ACTIVITY_UPDATE));
        CToolThread::CancelAll();
        ASSERT_TRUE(box.bus.PumpUntil(WB::ACTIVITY_STOP));
        box.bus.Pump();
        EXPECT_TRUE(box.bus.dialogs.empty());
        EXPECT_FALSE(Has(box.bus.broadcast, "ADD_DOCUMENT"));
        EXPECT_EQ(CToolThread::LiveCount(), 0);
    }
    {
        // A threaded run that fails without a cancel still gets its box.
        Box box({With(With(Tool("fails"), "fail", new CValueString("throw")), "threaded", new CValueBool(true))});
        box.bus.Send(WB::ON_ACTION, new CValueString("fails"));
        ASSERT_TRUE(box.bus.PumpUntil(WB::ACTIVITY_STOP));
        box.bus.Pump();
        ASSERT_EQ(box.bus.dialogs.size(), 1u);
        EXPECT_EQ(box.bus.dialogs[0].title, "Plugin Error");
    }
}

TEST(Toolbox, AMachineFaultInAToolIsReportedWithTheToolsContext) {
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer would catch the null write itself, before the tool box could turn it
    // into an exception.
    GTEST_SKIP() << "deliberate faults are left to the plain build";
#endif
    for (bool threaded : {false, true}) {
        Box box({With(With(Tool("crash"), "fail", new CValueString("null write")), "threaded", new CValueBool(threaded))});
        // The tool box's translator is installed by its UpdateParameters; the
        // broadcast itself runs guarded, as the communication thread does.
        testing::internal::CaptureStderr();
        box.bus.Send(WB::ON_ACTION, new CValueString("crash"));
        ASSERT_TRUE(box.bus.PumpUntil(WB::ACTIVITY_STOP));
        box.bus.Pump();
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(box.bus.dialogs.size(), 1u) << threaded;
        EXPECT_EQ(box.bus.dialogs[0].title, "Plugin Error");
        // The origin depends on the thread: a run in the GUI thread names the plugin "crash", as
        // the entry calls it, and a run in a tool thread names the class,
        // "wigpak_workbench_testplugins::ScriptTool".
        EXPECT_EQ(box.bus.dialogs[0].text,
                  std::string("An error occurred while running the plugin.\nThe error message was:\n\"Windows system "
                              "exception: EXCEPTION_ACCESS_VIOLATION\".\nThe exception origin is:\nPlugin '") +
                      (threaded ? "wigpak_workbench_testplugins::ScriptTool" : "crash") + "'")
            << threaded;
        EXPECT_EQ(CToolThread::LiveCount(), 0);
    }
}

// An answer the image tool would refuse on the focused image does not run:
// the refusal is shown ("Invalid Input"), and while a user answers the
// configuration is asked again, until the tool takes the answer, the user
// cancels, or the same answer comes back refused. Without the user the
// refusal ends the configuration.
TEST(Toolbox, AnAnswerTheToolRefusesIsAskedAgainAndNeverRuns) {
    // Dialogs are compared as "title|text" in one string.
    const std::string refused1 = "Invalid Input|The value must be 2, not 1.";
    // For each case: the answers the configuration has ready, whether the user is asked, the boxes
    // that must appear, how often the configuration is asked, and whether the tool runs in the
    // end.
    const struct {
        const char* what;
        std::vector<int> values;  // the configuration's answers in turn; -1 cancels
        bool user;
        std::vector<std::string> boxes;
        int asked;
        bool runs;
    } cases[] = {
        {"taken at once", {2}, true, {}, 1, true},
        {"taken at the second ask", {1, 2}, true, {refused1}, 2, true},
        {"two refusals, then taken", {3, 4, 2}, true,
         {"Invalid Input|The value must be 2, not 3.", "Invalid Input|The value must be 2, not 4."}, 3, true},
        {"the same answer twice", {1, 1}, true, {refused1, refused1}, 2, false},
        {"cancelled at the second ask", {1, -1}, true, {refused1}, 2, false},
        {"without the user", {1, 2}, false, {refused1}, 1, false},
    };
    // With the answers 3, 4, 2 the tool refuses 3, then 4, which differs from 3 and so leads to a
    // third ask, and takes 2: two boxes, three asks, one run. With 1, 1 the second refusal repeats
    // the first, so it ends after two boxes and two asks. Without the user the 2 in the list is
    // not reached.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* values = new CValueVector();
        for (int v : c.values) values->PushBack(new CValueLong(v));
        auto* entry = With(With(Tool("run", "RefusingImageTool"), "configplugin",
                                new CValueString("wigpak_workbench_testplugins::Config")),
                           "values", values);
        Box box({entry});
        // A focused document with an image.
        CImage image(IMAGE_GREY_8, CSize(4, 4, 2));
        auto* document = new CValueMap();
        document->SetEntry(CValue_Key("label"), new CValueString("d"));
        // The document holds a pointer to the local image, which therefore has to live until the
        // document is deleted at the end of the loop body.
        document->SetEntry(CValue_Key("content"), new CValuePointer<CImage>(&image));
        WT::CTestView view("v");
        CValueMap given;
        given.SetEntry(CValue_Key("document"), WB::DocumentPayload(document));
        view.UpdateParameters(given);
        document->SetEntry(CValue_Key("active_view"), WB::ViewPayload(&view));
        box.bus.Send(WB::NEW_DOCUMENT, WB::DocumentPayload(document));
        box.bus.Send(WB::NEW_VIEW, WB::ViewPayload(&view));
        // This gives the document the focus. The refusal is judged on the focused image, so it has
        // to be delivered before the configuration is asked.
        box.bus.Send(WB::ACTIVE_VIEW, WB::ViewPayload(&view));
        box.bus.Pump();
        WT::ClearJournal();
        // Boxes and journal lines from setting up the document must not count towards the case.
        box.bus.dialogs.clear();
        if (c.user) {
            box.Action("run");
        } else {
            box.bus.Send(WB::ON_CONFIGURE, new CValueString("run"));
            box.bus.Pump();
        }
        std::vector<std::string> boxes;
        for (const auto& d : box.bus.dialogs) boxes.push_back(d.title + "|" + d.text);
        EXPECT_EQ(boxes, c.boxes);
        const auto journal = WT::JournalLines();
        EXPECT_EQ(std::count(journal.begin(), journal.end(),
                             std::string("config GetData user=") + (c.user ? "true" : "false")),
                  c.asked);
        // One run, with the value taken, or none.
        std::vector<std::string> runs;
        for (const std::string& line : journal)
            if (line.rfind("refusing Run", 0) == 0) runs.push_back(line);
        // When the tool runs, it is with the value 2, and just once; a refused value must not show
        // up in a run line.
        EXPECT_EQ(runs, c.runs ? std::vector<std::string>{"refusing Run value=2"} : std::vector<std::string>{});
        // The view is a local declared after the Box and is gone before it, and the document is
        // deleted below. Both must be withdrawn, and the messages delivered, while the pointers in
        // the context are still valid.
        box.bus.Send(WB::INVALID_VIEW, WB::ViewPayload(&view));
        box.bus.Send(WB::INVALID_DOCUMENT, WB::DocumentPayload(document));
        box.bus.Pump();
        delete document;
    }
}
