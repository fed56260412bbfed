// The repository driven through the synchronous bus: document numbering,
// the pinned message orders, retiring and freeing, view factories, focus and
// the enabling of view actions.
#include <gtest/gtest.h>

#include <algorithm>

#include <QLabel>

#include "WorkbenchBus.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/ExceptionMatchers.h"
#include "wigpak_workbench/CRepositoryPlugin.h"
#include "wigpak_workbench_testplugins/WorkbenchTestPlugins.h"

using namespace WorkbenchTests;
using TELV::Workbench::CRepositoryPlugin;
namespace WT = TELV::WorkbenchTest;

namespace {

// The repository takes a document over once it has accepted ADD_DOCUMENT; one that is not handed
// over needs its own owner. Without a label the repository names it "Unnamed".
CValueMap* NewDocument(const char* label = nullptr, bool withImage = true) {
    auto* document = new CValueMap();
    if (label) document->SetEntry(CValue_Key("label"), new CValueString(label));
    if (withImage) document->SetEntry(CValue_Key("content"), new CValueOwnedPointer<CImage>(new CImage(IMAGE_GREY_8, CSize(2, 2, 1))));
    return document;
}

// One entry for the "views" setting. autocreate opens a view as soon as a document is added,
// action is the text an ON_ACTION message must carry, and type is what CREATE_VIEW asks for. name
// comes back in the journal as "view(name) ...", which tells the entries apart, as they share one
// factory plug-in.
CValueMap* Factory(const char* name, bool autocreate, const char* action = nullptr, const char* type = nullptr) {
    auto* entry = new CValueMap();
    entry->SetEntry(CValue_Key("factory"), new CValueString("wigpak_workbench_testplugins::TestViewFactory"));
    entry->SetEntry(CValue_Key("name"), new CValueString(name));
    entry->SetEntry(CValue_Key("autocreate"), new CValueBool(autocreate));
    if (action) entry->SetEntry(CValue_Key("action"), new CValueString(action));
    if (type) entry->SetEntry(CValue_Key("type"), new CValueString(type));
    return entry;
}

// Members are built in this order and destroyed in reverse, so the bus outlives the recorder and
// the repository registered with it.
struct Repo {
    Bus bus;
    CRecorder probe;
    CRepositoryPlugin repository;
    explicit Repo(std::vector<CValueMap*> factories = {}, bool autoremove = true) {
        bus.Add(&probe);
        bus.Add(&repository);
        CValueMap params;
        params.SetEntry(CValue_Key("autoremove doc"), new CValueBool(autoremove));
        if (!factories.empty()) {
            auto* views = new CValueVector();
            for (CValueMap* f : factories) views->PushBack(f);
            params.SetEntry(CValue_Key("views"), views);
        }
        repository.Init(nullptr, params);
        // Delivers what Init has queued, then the record and the journal are emptied so that a
        // test sees its own messages alone. The logger's lines are kept; the factory loading test
        // reads them.
        bus.Pump();
        probe.seen.clear();
        WT::ClearJournal();
    }
    // Runs before the members are destroyed, so the repository can free its views and documents
    // while the bus is still there.
    ~Repo() { repository.DeleteData(); }
    // Looks the view up in the document's own "view_list": i = 1 gives "view_list/1". The document
    // must still be alive, and the pointer is good until the view is deleted.
    CPluginBase* ViewOf(CValueMap* document, int i = 0) {
        return const_cast<CPluginBase*>(
            UnwrapPointer<CPluginBase>(document->Entry(CValue_Path(("view_list/" + std::to_string(i)).c_str()), true)));
    }
};

}  // namespace

// a and b become Unnamed 1 and 2. After b is gone, the next "Unnamed" gets 3, not the free 2, and
// a label given as "Unnamed" shares the count of the documents without one. "scan" starts its own
// count at 1.
TEST(Repository, NumbersDocumentsPerLabelAndNeverReusesANumber) {
    Repo r;
    CValueMap* a = NewDocument();
    CValueMap* b = NewDocument();
    r.bus.Send(WB::ADD_DOCUMENT, WB::DocumentPayload(a));
    r.bus.Send(WB::ADD_DOCUMENT, WB::DocumentPayload(b));
    r.bus.Pump();
    r.bus.Send(WB::REMOVE_DOCUMENT, WB::DocumentPayload(b));
    r.bus.Pump();
    r.bus.Send(WB::ADD_DOCUMENT, WB::DocumentPayload(NewDocument("Unnamed")));
    r.bus.Send(WB::ADD_DOCUMENT, WB::DocumentPayload(NewDocument("scan")));
    r.bus.Pump();
    EXPECT_EQ(Named(r.probe.seen, "NEW_DOCUMENT"),
              (std::vector<std::string>{"Unnamed 1", "Unnamed 2", "Unnamed 3", "scan 1"}));
    // No factory: a warning per document, nothing else fails.
    EXPECT_EQ(std::count(r.bus.logger.lines.begin(), r.bus.logger.lines.end(),
                         "WARNING: CRepositoryPlugin::CreateStandardView - No view factory for scan found."),
              1);
    EXPECT_TRUE(r.bus.failures.empty());
}

// An exception thrown while a message is handled ends in bus.failures, in order, and the messages
// behind it are still delivered. The refused second ADD_DOCUMENT must leave a with the repository,
// which still holds one document.
TEST(Repository, RefusesNullAndDuplicateDocuments) {
    Repo r;
    CValueMap* a = NewDocument("a");
    r.bus.Send(WB::ADD_DOCUMENT, WB::DocumentPayload(a));
    r.bus.Send(WB::ADD_DOCUMENT, WB::DocumentPayload(a));
    r.bus.Send(WB::ADD_DOCUMENT, WB::DocumentPayload(nullptr));
    r.bus.Pump();
    ASSERT_EQ(r.bus.failures.size(), 2u);
    EXPECT_NE(r.bus.failures[0].find("Document already in repository."), std::string::npos);
    EXPECT_NE(r.bus.failures[0].find("CRepositoryPlugin::AddDocument"), std::string::npos);
    EXPECT_NE(r.bus.failures[1].find("Invalid document pointer!"), std::string::npos);
    EXPECT_EQ(r.repository.Documents().size(), 1u);
    EXPECT_EQ(Named(r.probe.seen, "NEW_DOCUMENT").size(), 1u);
}

TEST(Repository, RemovingADocumentAnnouncesActiveViewThenEachViewThenTheDocumentAndFreesLast) {
    // f gives both documents a view on arrival; g adds one on request to the focused document, the
    // one added last. That makes 1 + 1 + 1 = 3 views, two of them on doc.
    Repo r({Factory("f", true), Factory("g", false, "second view")});
    CValueMap* other = NewDocument("other");
    CValueMap* doc = NewDocument("doc");
    r.bus.Send(WB::ADD_DOCUMENT, WB::DocumentPayload(other));
    r.bus.Send(WB::ADD_DOCUMENT, WB::DocumentPayload(doc));
    r.bus.Pump();
    r.bus.Send(WB::ON_ACTION, new CValueString("second view"));  // a second view of "doc"
    r.bus.Pump();
    ASSERT_EQ(r.repository.Views().size(), 3u);
    // Fetched now because the list goes away with the document. After the pump docView1 and doc
    // are dangling and serve as addresses to look up, nothing more.
    CPluginBase* docView1 = r.ViewOf(doc, 0);
    r.probe.seen.clear();
    r.bus.broadcast.clear();

    r.bus.Send(WB::REMOVE_DOCUMENT, WB::DocumentPayload(doc));
    r.bus.Pump();
    // Every handler sees the removal before the janitor frees anything.
    EXPECT_EQ(r.probe.seen, (std::vector<std::string>{"REMOVE_DOCUMENT doc 1", "ACTIVE_VIEW other 1", "INVALID_VIEW doc 1",
                                                      "INVALID_VIEW doc 1", "INVALID_DOCUMENT doc 1"}));
    // The most recently active view of the other document became active.
    EXPECT_EQ(r.repository.FocusedDocument(), other);
    EXPECT_EQ(r.repository.Documents().size(), 1u);
    // Retired objects are remembered until they are freed, so both answers are false again once
    // the INVALID messages have been handled.
    EXPECT_FALSE(r.repository.IsRetired(docView1));
    EXPECT_FALSE(r.repository.IsRetired(doc));
    const auto journal = WT::JournalLines();
    // One DeleteData per view: removing the document must neither skip a view nor free it twice.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "view(f) DeleteData"), 1);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "view(g) DeleteData"), 1);
}

// INVALID_DOCUMENT and INVALID_VIEW free an object only if the repository has retired it before,
// so a stray message must not delete a live one.
TEST(Repository, InvalidMessagesForObjectsItDoesNotHoldChangeNothing) {
    Repo r({Factory("f", true)});
    CValueMap* doc = NewDocument("doc");
    r.bus.Send(WB::ADD_DOCUMENT, WB::DocumentPayload(doc));
    r.bus.Pump();
    CPluginBase* view = r.ViewOf(doc);
    // Never retired: both stay.
    r.bus.Send(WB::INVALID_DOCUMENT, WB::DocumentPayload(doc));
    r.bus.Send(WB::INVALID_VIEW, WB::ViewPayload(view));
    r.bus.Pump();
    EXPECT_EQ(r.repository.Documents().size(), 1u);
    EXPECT_EQ(r.repository.Views().size(), 1u);
    EXPECT_EQ(Named(r.probe.seen, "NEW_VIEW"), (std::vector<std::string>{"doc 1"}));
}

TEST(Repository, UpdateViewOfAKilledViewDoesNotTouchIt) {
    // A view that was removed and deleted may still be named by an
    // UPDATE_VIEW that was queued meanwhile.
    Repo r({Factory("f", true)}, false);
    // The second Repo argument turns autoremove off; with it on, removing the one view would take
    // the document along.
    CValueMap* doc = NewDocument("doc");
    r.bus.Send(WB::ADD_DOCUMENT, WB::DocumentPayload(doc));
    r.bus.Pump();
    CPluginBase* view = r.ViewOf(doc);
    r.bus.Send(WB::REMOVE_VIEW, WB::ViewPayload(view));
    r.bus.Pump();  // retired and, on its INVALID_VIEW, deleted
    ASSERT_TRUE(r.repository.Views().empty());
    r.probe.seen.clear();
    // Set before the message is sent, because the recorder otherwise reads the view to find its
    // label.
    r.probe.shallow = true;
    r.bus.Send(WB::UPDATE_VIEW, WB::ViewPayload(view));
    // The pointer is dangling: the recorder must not look at it.
    r.bus.Pump();
    EXPECT_TRUE(r.bus.failures.empty());
    // With "autoremove doc" off the document stays, without views.
    EXPECT_EQ(r.repository.Documents().size(), 1u);
}

TEST(Repository, UpdateViewOnlyTouchesViewsItHoldsOrHasRetired) {
    Repo r;
    CValueMap* doc = NewDocument("doc");
    r.bus.Send(WB::ADD_DOCUMENT, WB::DocumentPayload(doc));
    r.bus.Pump();
    // A live view that the repository never adopted (or has already deleted)
    // is neither asked nor announced.
    WT::CTestView stranger("stranger");
    CValueMap given;
    given.SetEntry(CValue_Key("document"), WB::DocumentPayload(doc));
    // The stranger gets a valid document, so it could answer if it were asked. This call itself
    // writes to the journal, hence the ClearJournal after it.
    stranger.UpdateParameters(given);
    WT::ClearJournal();
    r.probe.seen.clear();
    r.bus.Send(WB::UPDATE_VIEW, WB::ViewPayload(&stranger));
    r.bus.Pump();
    EXPECT_TRUE(WT::JournalLines().empty());
    EXPECT_TRUE(Named(r.probe.seen, "VIEW_CHANGED").empty());
}

TEST(Repository, RemovingTheLastViewRemovesTheDocumentWhenAutoremoveIsOn) {
    Repo r({Factory("f", true)});
    CValueMap* doc = NewDocument("doc");
    r.bus.Send(WB::ADD_DOCUMENT, WB::DocumentPayload(doc));
    r.bus.Pump();
    r.probe.seen.clear();
    // The document was never saved: closing its last view asks first, and
    // No keeps view and document.
    r.bus.dialogAnswer = QMessageBox::No;
    r.bus.Send(WB::REMOVE_VIEW, WB::ViewPayload(r.ViewOf(doc)));
    r.bus.Pump();
    ASSERT_EQ(r.bus.dialogs.size(), 1u);
    EXPECT_EQ(r.bus.dialogs[0].title, "Close Unsaved Document?");
    EXPECT_EQ(r.bus.dialogs[0].text, "The document \"doc\" has not been saved.\nClose it and lose its contents?");
    EXPECT_TRUE(Named(r.probe.seen, "INVALID_DOCUMENT").empty());
    EXPECT_TRUE(Named(r.probe.seen, "INVALID_VIEW").empty());
    EXPECT_EQ(r.repository.Documents().size(), 1u);
    r.bus.dialogAnswer = QMessageBox::Yes;
    // After No the view is the same live object, so it can be looked up and removed again.
    r.bus.Send(WB::REMOVE_VIEW, WB::ViewPayload(r.ViewOf(doc)));
    r.bus.Pump();
    EXPECT_EQ(r.bus.dialogs.size(), 2u);
    EXPECT_EQ(Named(r.probe.seen, "INVALID_DOCUMENT"), (std::vector<std::string>{"doc 1"}));
    EXPECT_TRUE(r.repository.Documents().empty());
    EXPECT_EQ(r.repository.ActiveView(), nullptr);

    // A saved document goes with its last view without a question.
    CValueMap* saved = NewDocument("saved");
    // The question depends on this flag; with it set the number of dialogs stays at 2 below.
    saved->SetEntry(CValue_Path("is_saved/image"), new CValueBool(true));
    r.bus.Send(WB::ADD_DOCUMENT, WB::DocumentPayload(saved));
    r.bus.Pump();
    r.bus.Send(WB::REMOVE_VIEW, WB::ViewPayload(r.ViewOf(saved)));
    r.bus.Pump();
    EXPECT_EQ(r.bus.dialogs.size(), 2u);
    EXPECT_TRUE(r.repository.Documents().empty());
}

TEST(Repository, ViewCreationFailuresCarryTheirTexts) {
    struct Case {
        std::vector<CValueMap*> factories;
        const char* message;   // message of the failure, or null for none
        const char* stdoutLine;
        bool focused;
    };
    // "accept" = false makes the test factory turn the document down, which counts as a failure;
    // "no view" in the next helper lets it deliver nothing, which is taken as a cancelled creation
    // and merely printed.
    auto refusing = [] {
        CValueMap* f = Factory("r", false, "view it");
        f->SetEntry(CValue_Key("accept"), new CValueBool(false));
        return f;
    };
    auto noView = [] {
        CValueMap* f = Factory("n", false, "view it");
        f->SetEntry(CValue_Key("no view"), new CValueBool(true));
        return f;
    };
    for (int i = 0; i < 3; ++i) {
        // Each round needs a Repo of its own, as the factories are handed over in Init.
        std::vector<CValueMap*> factories;
        if (i == 0) factories = {refusing()};
        if (i == 1) factories = {noView()};
        if (i == 2) factories = {Factory("f", false, "view it")};
        Repo r(factories);
        // The third round adds no document, so its factory is fine and the action fails for want
        // of a focused one.
        if (i != 2) {
            r.bus.Send(WB::ADD_DOCUMENT, WB::DocumentPayload(NewDocument("doc")));
            r.bus.Pump();
        }
        testing::internal::CaptureStdout();
        r.bus.Send(WB::ON_ACTION, new CValueString("view it"));
        r.bus.Pump();
        const std::string out = testing::internal::GetCapturedStdout();
        if (i == 0) {
            ASSERT_EQ(r.bus.failures.size(), 1u);
            EXPECT_NE(r.bus.failures[0].find("Factory plugin can not handle document doc."), std::string::npos);
        } else if (i == 1) {
            EXPECT_TRUE(r.bus.failures.empty());
            EXPECT_NE(out.find("CRepositoryPlugin::CreateView - View plugin not created, user aborted?"), std::string::npos);
            EXPECT_TRUE(r.repository.Views().empty());
        } else {
            ASSERT_EQ(r.bus.failures.size(), 1u);  // no focused document
            EXPECT_NE(r.bus.failures[0].find("Invalid Documnet!"), std::string::npos);
        }
    }
}

TEST(Repository, CreateViewOnAnUnregisteredTypeNamesTypeAndDocument) {
    // This factory neither opens views by itself nor has an action, so the test reaches it through
    // CREATE_VIEW with its type.
    Repo r({Factory("f", false, nullptr, "slice")});
    CValueMap* doc = NewDocument("doc");
    r.bus.Send(WB::ADD_DOCUMENT, WB::DocumentPayload(doc));
    r.bus.Pump();
    auto request = [&](const char* type) {
        auto* payload = new CValueMap();
        payload->SetEntry(CValue_Key("type"), new CValueString(type));
        payload->SetEntry(CValue_Key("document"), WB::DocumentPayload(doc));
        r.bus.Send(WB::CREATE_VIEW, payload);
        r.bus.Pump();
    };
    request("volume");
    ASSERT_EQ(r.bus.failures.size(), 1u);
    EXPECT_NE(r.bus.failures[0].find("Viewplugin factory for type volume document doc not loaded."), std::string::npos);
    // The refusal of "volume" has left nothing behind: the registered type works, and the failure
    // count stays at 1.
    request("slice");
    EXPECT_EQ(r.bus.failures.size(), 1u);
    EXPECT_EQ(r.repository.Views().size(), 1u);
}

TEST(Repository, AFactoryThatMakesANullViewFailsWithBothPlaceholdersFilled) {
    // The factory answers a "view plugin" that holds nothing.
    class CNullFactory : public CPluginBase {
    public:
        bool TestParameters(const CValueMap&) override { return true; }
        void UpdateParameters(const CValueMap&) override {}
        // The entry is there but its pointer is null. Unlike the "no view" answer above, which
        // passes without a failure, this one has to throw.
        void GetData(CValueMap& data) override { data.SetEntry(CValue_Key("view plugin"), new CValuePointer<CPluginBase>(nullptr)); }
    } factory;
    Repo r;
    CValueMap* doc = NewDocument("doc");
    r.bus.Send(WB::ADD_DOCUMENT, WB::DocumentPayload(doc));
    r.bus.Pump();
    try {
        // Called directly and not through the bus, so the exception arrives here instead of in
        // bus.failures. The two filled places are the label "doc" and the index 1.
        r.repository.CreateView(doc, &factory);
        FAIL() << "no exception";
    } catch (const CException& e) {
        EXPECT_STREQ(e.what(), "View plugin for doc document 1 not loaded.");
    }
}

TEST(Repository, FocusingAViewWithoutDocumentThrowsAndFocusingTheActiveViewSendsNothing) {
    Repo r({Factory("f", true)});
    CValueMap* doc = NewDocument("doc");
    r.bus.Send(WB::ADD_DOCUMENT, WB::DocumentPayload(doc));
    r.bus.Pump();
    CPluginBase* view = r.ViewOf(doc);
    r.probe.seen.clear();
    // The autocreated view is active already, so focusing it again must not announce anything.
    r.bus.Send(WB::FOCUS_VIEW, WB::ViewPayload(view));
    r.bus.Pump();
    EXPECT_TRUE(Named(r.probe.seen, "ACTIVE_VIEW").empty());

    class CLostView : public CPluginBase {
    public:
        void GetPluginSetup(CValueMap&) override {}
        void UpdateParameters(const CValueMap&) override {}
        // Delivers its type and caption but no "document" entry. PluginType and PluginSubType are
        // the two halves of "QtWidget::Lost" in the expected text.
        void GetData(CValueMap& data) override {
            data.SetEntry(CValue_Key("caption"), new CValueString("lost"));
            data.SetEntry(CValue_Key("PluginType"), new CValueString("QtWidget"));
            data.SetEntry(CValue_Key("PluginSubType"), new CValueString("Lost"));
        }
    };
    try {
        // AddView takes the view in and makes it the active one before it needs the document, so
        // neither is undone when the exception leaves.
        r.repository.AddView(doc, new CLostView(), nullptr);  // adopted; focusing it fails
        FAIL() << "no exception";
    } catch (const CException& e) {
        EXPECT_STREQ(e.what(), "View [QtWidget::Lost] does not provide document pointer!");
        EXPECT_STREQ(e.Entry("Function")->String().Str(), "CRepositoryPlugin::FocousView");
    }
    // The active view has changed all the same.
    EXPECT_NE(r.repository.ActiveView(), view);
}

TEST(Repository, DocumentUpdatesRefreshLabelIndexAndSavedFlags) {
    Repo r({Factory("f", true)});
    CValueMap* doc = NewDocument("doc");
    doc->SetEntry(CValue_Path("is_saved/image"), new CValueBool(true));
    r.bus.Send(WB::ADD_DOCUMENT, WB::DocumentPayload(doc));
    r.bus.Pump();
    r.probe.seen.clear();
    // Empty "update": new index, "is_saved/image" dropped, DOCUMENT_CHANGED and VIEW_CHANGED.
    doc->SetEntry(CValue_Key("update"), new CValueMap());
    // The label and content flags count as true when missing, so an empty map means a full change:
    // the index goes from 1 to 2 and the saved flag no longer holds.
    r.bus.Send(WB::UPDATE_DOCUMENT, WB::DocumentPayload(doc));
    r.bus.Pump();
    EXPECT_EQ(doc->GetLong(CValue_Key("index"), 0), 2);
    EXPECT_FALSE(doc->HasEntry(CValue_Path("is_saved/image")));
    EXPECT_EQ(Named(r.probe.seen, "DOCUMENT_CHANGED"), (std::vector<std::string>{"doc 2"}));
    EXPECT_EQ(Named(r.probe.seen, "VIEW_CHANGED"), (std::vector<std::string>{"doc 2"}));
    // A saver's update: label and content stay, the saved flag is set.
    doc->SetEntry(CValue_Path("update/label"), new CValueBool(false));
    // The two false flags say that label and content are as before, so the index stays 2; the flag
    // under "update/is_saved" is carried over into the document.
    doc->SetEntry(CValue_Path("update/content"), new CValueBool(false));
    doc->SetEntry(CValue_Path("update/is_saved/image"), new CValueBool(true));
    r.bus.Send(WB::UPDATE_DOCUMENT, WB::DocumentPayload(doc));
    r.bus.Pump();
    EXPECT_EQ(doc->GetLong(CValue_Key("index"), 0), 2);
    ASSERT_TRUE(doc->HasEntry(CValue_Path("is_saved/image")));
    EXPECT_TRUE(doc->Entry(CValue_Path("is_saved/image"), true)->Bool());
    // CHANGED_DOCUMENT drops an "update" map.
    doc->SetEntry(CValue_Path("update/content"), new CValueBool(false));
    r.bus.Send(WB::CHANGED_DOCUMENT, WB::DocumentPayload(doc));
    r.bus.Pump();
    EXPECT_FALSE(doc->HasEntry(CValue_Key("update")));
}

// The flags of an update speak for that update only: once the views open
// then have had it, the "update" map is gone, so a later update that writes
// no flags (a tool that changes the document in place) counts as a change of
// label and content, and a view added later finds no flag at all.
TEST(Repository, AnUpdatesFlagsAreGoneOnceItsViewsHaveHadThem) {
    Repo r({Factory("f", true)});
    CValueMap* doc = NewDocument("doc");
    r.bus.Send(WB::ADD_DOCUMENT, WB::DocumentPayload(doc));
    r.bus.Pump();
    // A saver's answer.
    doc->SetEntry(CValue_Path("update/label"), new CValueBool(false));
    doc->SetEntry(CValue_Path("update/content"), new CValueBool(false));
    doc->SetEntry(CValue_Path("update/is_saved/image"), new CValueBool(true));
    // Handled in one pump: the saved flag moves into the document, the index stays 1, and the map
    // is dropped after the views have been told.
    r.bus.Send(WB::UPDATE_DOCUMENT, WB::DocumentPayload(doc));
    r.bus.Pump();
    EXPECT_FALSE(doc->HasEntry(CValue_Key("update")));
    ASSERT_TRUE(doc->HasEntry(CValue_Path("is_saved/image")));
    EXPECT_TRUE(doc->Entry(CValue_Path("is_saved/image"), true)->Bool());
    EXPECT_EQ(doc->GetLong(CValue_Key("index"), 0), 1);
    // An in-place change announced without flags: new index, no longer saved.
    r.probe.seen.clear();
    // No "update" map is present now. If the saver's false flags had survived, this change would
    // leave the index at 1 and the document marked as saved.
    r.bus.Send(WB::UPDATE_DOCUMENT, WB::DocumentPayload(doc));
    r.bus.Pump();
    EXPECT_EQ(doc->GetLong(CValue_Key("index"), 0), 2);
    EXPECT_FALSE(doc->HasEntry(CValue_Path("is_saved/image")));
    EXPECT_EQ(Named(r.probe.seen, "VIEW_CHANGED"), (std::vector<std::string>{"doc 2"}));
    // A document the repository does not hold keeps its map.
    std::unique_ptr<CValueMap> stranger(NewDocument("stranger"));
    stranger->SetEntry(CValue_Path("update/content"), new CValueBool(false));
    // The repository does not adopt this document, so the unique_ptr stays its owner and the raw
    // pointer in the message is a loan.
    r.bus.Send(WB::UPDATE_DOCUMENT, WB::DocumentPayload(stranger.get()));
    r.bus.Pump();
    EXPECT_TRUE(stranger->HasEntry(CValue_Key("update")));
}

TEST(Repository, ViewActionsAreReportedOnlyWhenTheirStateChanges) {
    // Listed as b before a, so the expected "{a view=1,b view=1}" shows sorting by action text and
    // not the order of the settings.
    Repo r({Factory("b", false, "b view"), Factory("a", false, "a view")});
    EXPECT_TRUE(Named(r.probe.seen, "UPDATE_CONTROLS").empty());  // never enabled, never reported
    CValueMap* doc = NewDocument("doc");
    r.bus.Send(WB::ADD_DOCUMENT, WB::DocumentPayload(doc));
    r.bus.Pump();
    // Focusing the document enables both, reported once in byte order.
    EXPECT_EQ(Named(r.probe.seen, "UPDATE_CONTROLS"), (std::vector<std::string>{"{a view=1,b view=1}"}));
    r.probe.seen.clear();
    // With its one document gone the repository has nothing in focus, so both actions change from
    // 1 to 0 and are reported together.
    r.bus.Send(WB::REMOVE_DOCUMENT, WB::DocumentPayload(doc));
    r.bus.Pump();
    EXPECT_EQ(Named(r.probe.seen, "UPDATE_CONTROLS"), (std::vector<std::string>{"{a view=0,b view=0}"}));
}

TEST(Repository, FactoryLoadingReportsEachEntryAndGivesTheOrphanageAsParent) {
    auto* bad = new CValueMap();
    bad->SetEntry(CValue_Key("factory"), new CValueString("wigpak_workbench_testplugins::NoSuchFactory"));
    // The entry that cannot be loaded comes first: its error is logged, and Init goes on to the
    // next one instead of giving up.
    Repo r({bad, Factory("f", true, "act", "slice")});
    const auto& lines = r.bus.logger.lines;
    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("ERROR: Error while loading view factory plugin wigpak_workbench_testplugins::NoSuchFactory!"));
    EXPECT_TRUE(has("INIT: CRepositoryPlugin::Init Viewfactory plugin wigpak_workbench_testplugins::TestViewFactory loaded."));
    EXPECT_TRUE(has("INIT:   autocreate = on"));
    EXPECT_TRUE(has("INIT:   action = act"));
    EXPECT_TRUE(has("INIT:   type = slice"));
    EXPECT_TRUE(has("INIT:   autoremove document = on"));
    CValueMap setup;
    r.repository.GetPluginSetup(setup);
    EXPECT_STREQ(setup.EntryString(CValue_Key("PluginType")).Str(), "janitor");
    EXPECT_STREQ(setup.EntryString(CValue_Key("PluginSubType")).Str(), "workbench repository");
    EXPECT_STREQ(setup.EntryString(CValue_Key("PluginName")).Str(), "CRepositoryPlugin");
}

TEST(Repository, TheFirstFactoryInViewsOrderServesAutocreateAndActions) {
    // Both factories match in both roles, so nothing but their position in "views" can decide.
    Repo r({Factory("first", true, "act"), Factory("second", true, "act")});
    CValueMap* doc = NewDocument("doc");
    r.bus.Send(WB::ADD_DOCUMENT, WB::DocumentPayload(doc));
    r.bus.Pump();
    r.bus.Send(WB::ON_ACTION, new CValueString("act"));
    r.bus.Pump();
    const auto journal = WT::JournalLines();
    // One view comes from autocreate and one from the action, both by first, which makes 2. The
    // count matches whole lines; with inherited settings the second line would end in " settings"
    // and be missed.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "view(first) UpdateParameters"), 2);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "view(second) UpdateParameters"), 0);
    EXPECT_EQ(r.repository.Views().size(), 2u);
}

TEST(Repository, ANewViewInheritsTheActiveViewsSettingsOnlyWhenTheSettingSaysSo) {
    for (bool inherit : {false, true}) {
        // The registry is one object for the whole test program, so the entry is removed at the
        // end of each round; left in place it could change the journal lines of other tests.
        CRegistry::Obj().SetEntry(CValue_Path("main/globalsettings/repository/inheritateSettings"), new CValueBool(inherit));
        {
            // Lives in an inner scope so that the repository is gone before the setting is
            // removed.
            Repo r({Factory("f", true, "again")});
            r.bus.Send(WB::ADD_DOCUMENT, WB::DocumentPayload(NewDocument("doc")));
            r.bus.Pump();
            // Drops the lines of the autocreated view, which has no active view to inherit from.
            // What remains is the one line of the view the action opens.
            WT::ClearJournal();
            r.bus.Send(WB::ON_ACTION, new CValueString("again"));
            r.bus.Pump();
            EXPECT_EQ(WT::JournalLines(),
                      (std::vector<std::string>{inherit ? "view(f) UpdateParameters settings" : "view(f) UpdateParameters"}));
        }
        CRegistry::Obj().RemoveEntry(CValue_Path("main/globalsettings/repository/inheritateSettings"));
    }
}
