// The navigator, the view stack and the workspace: what each shows for the
// view messages, and that only a choice of the user's is posted back.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPointer>

#include "WorkbenchBus.h"
#include "wigpak_workbench/CViewContainers.h"

using namespace WorkbenchTests;
using namespace TELV::Workbench;

namespace {

// A view with an optional widget, caption and description.
class CFakeView : public CPluginBase {
public:
    explicit CFakeView(bool withWidget = true, const char* caption = "cap", const char* description = "desc") {
        if (withWidget) widget = new QLabel(caption);
        if (caption) m_caption = caption;
        if (description) m_description = description;
        m_hasInfo = caption != nullptr;
    }
    ~CFakeView() override { delete widget; }
    void GetPluginSetup(CValueMap& setup) override {
        if (widget) setup.SetEntry(CValue_Path(path.c_str()), new CValuePointer<QWidget>(widget));
        if (!maximized) setup.SetEntry(CValue_Key("showmaximized"), new CValueBool(false));
    }
    void GetData(CValueMap& data) override {
        if (!m_hasInfo) return;
        data.SetEntry(CValue_Key("caption"), new CValueString(m_caption.c_str()));
        data.SetEntry(CValue_Key("description"), new CValueString(m_description.c_str()));
    }
    void Rename(const char* caption) { m_caption = caption; }
    QPointer<QWidget> widget;
    std::string path = "WidgetPtr";
    bool maximized = true;

private:
    std::string m_caption, m_description;
    bool m_hasInfo = true;
};

CValueMap Envelope(const char* name, CValue* payload) {
    CValueMap envelope;
    envelope.SetEntry(CValue_Key("id"), new CValueLong(WB::MessageId(name)));
    if (payload) envelope.SetEntry(CValue_Key("data"), payload);
    return envelope;
}

void Tell(CPluginBase& plugin, const char* name, CPluginBase* view) {
    plugin.UpdateParameters(Envelope(name, new CValuePointer<CPluginBase>(view)));
}

CValueMap NamedParams(const char* name) {
    CValueMap params;
    params.SetEntry(CValue_Key("name"), new CValueString(name));
    return params;
}

}  // namespace

TEST(Navigator, ListsViewsFollowsTheActiveViewAndPostsOnlyTheUsersChoice) {
    Bus bus;
    CNavigatorPlugin nav;
    nav.Init(nullptr, NamedParams("nav"));
    CValueMap setup;
    nav.GetPluginSetup(setup);
    EXPECT_EQ(std::string(setup.Entry(CValue_Key("PluginSubType"), true)->String().Str()), "NavigatorPlugin");
    EXPECT_EQ(UnwrapPointer<QWidget>(setup.Entry(CValue_Key("WidgetPtr"), true)), nav.ListBox());
    EXPECT_EQ(nav.ListBox()->objectName(), "nav");

    CFakeView a(true, "alpha", "first"), b(true, "beta", "second"), bare(true, nullptr, nullptr);
    Tell(nav, WB::NEW_VIEW, &a);
    Tell(nav, WB::NEW_VIEW, &b);
    Tell(nav, WB::NEW_VIEW, &bare);
    ASSERT_EQ(nav.ListBox()->count(), 3);
    const StViewEntry bareEntry = CNavigatorPlugin::EntryOf(nav.ListBox()->item(2));
    EXPECT_EQ(bareEntry.caption, "** oops **");
    EXPECT_EQ(bareEntry.description, "** oops **");
    EXPECT_EQ(bareEntry.icon.size(), QSize(32, 32));
    EXPECT_TRUE(bareEntry.captionFont.bold());
    // Size hint: the wider text plus icon plus 30; the taller of text and icon plus 10.
    const QSize hint = bareEntry.SizeHint();
    EXPECT_GE(hint.width(), 32 + 30);
    EXPECT_GE(hint.height(), 32 + 10);

    // A null view is refused with a line on the standard output.
    testing::internal::CaptureStdout();
    Tell(nav, WB::NEW_VIEW, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "CNavigatorPlugin::AddNewView: Invalid Entry.\n");
    EXPECT_EQ(nav.ListBox()->count(), 3);

    // The repository's choice is shown and not echoed.
    Tell(nav, WB::ACTIVE_VIEW, &b);
    EXPECT_EQ(nav.ListBox()->currentRow(), 1);
    EXPECT_EQ(nav.ActiveView(), &b);
    // Renaming keeps the place and the selection.
    b.Rename("beta2");
    Tell(nav, WB::VIEW_CHANGED, &b);
    EXPECT_EQ(nav.ListBox()->item(1)->text(), "beta2");
    EXPECT_EQ(nav.ListBox()->currentRow(), 1);
    EXPECT_TRUE(bus.Pump().empty());

    // The user picks another entry: FOCUS_VIEW for it; picking it again posts nothing.
    CRecorder recorder;
    bus.Add(&recorder);
    nav.ListBox()->setCurrentRow(0);
    EXPECT_EQ(bus.Pump(), std::vector<std::string>{"FOCUS_VIEW"});
    EXPECT_EQ(recorder.seen.back(), "FOCUS_VIEW alpha");
    nav.ListBox()->setCurrentRow(0);
    EXPECT_TRUE(bus.Pump().empty());

    // An unknown active view clears the current entry; a payload of another type is ignored.
    CFakeView stranger;
    Tell(nav, WB::ACTIVE_VIEW, &stranger);
    EXPECT_EQ(nav.ListBox()->currentRow(), -1);
    EXPECT_EQ(nav.ActiveView(), nullptr);
    nav.UpdateParameters(Envelope(WB::ACTIVE_VIEW, new CValueString("x")));
    Tell(nav, WB::INVALID_VIEW, &stranger);
    EXPECT_EQ(nav.ListBox()->count(), 3);
    Tell(nav, WB::INVALID_VIEW, &a);
    ASSERT_EQ(nav.ListBox()->count(), 2);
    EXPECT_EQ(nav.ListBox()->item(0)->text(), "beta2");
    EXPECT_TRUE(bus.Pump().empty());

    // A view payload of another type is the core's type error, wrapped.
    try {
        nav.UpdateParameters(Envelope(WB::NEW_VIEW, new CValueString("x")));
        ADD_FAILURE() << "no exception";
    } catch (const CException& e) {
        EXPECT_EQ(std::string(e.Entry("Function")->String().Str()).rfind("CNavigatorPlugin::UpdateParameters - ", 0), 0u);
    }
}

TEST(ViewStack, ShowsTheActiveViewOrTheEmptyPage) {
    Bus bus;
    CRecorder recorder;
    bus.Add(&recorder);
    CViewStackPlugin stack;
    CValueMap params = NamedParams("stack");
    params.SetEntry(CValue_Key("widgetpath"), new CValueString("gui/widget"));
    stack.Init(nullptr, params);
    EXPECT_EQ(stack.Stack()->currentWidget(), stack.EmptyPage());
    EXPECT_EQ(stack.EmptyPage()->objectName(), "empty");

    CFakeView a, b, blank(false);
    a.path = b.path = "gui/widget";
    Tell(stack, WB::NEW_VIEW, &a);
    Tell(stack, WB::NEW_VIEW, &b);
    Tell(stack, WB::NEW_VIEW, &blank);
    EXPECT_EQ(stack.Stack()->currentWidget(), stack.EmptyPage()) << "a new view does not come to the front";
    EXPECT_EQ(stack.WidgetOf(&a), a.widget.data());
    ASSERT_NE(stack.WidgetOf(&blank), nullptr);
    EXPECT_EQ(stack.WidgetOf(&blank)->objectName(), "dummy widget");

    Tell(stack, WB::ACTIVE_VIEW, &b);
    EXPECT_EQ(stack.Stack()->currentWidget(), b.widget.data());
    EXPECT_TRUE(bus.Pump().empty()) << "activation by message posts nothing";
    Tell(stack, WB::INVALID_VIEW, &a);  // not in front: the front stays
    EXPECT_EQ(stack.Stack()->currentWidget(), b.widget.data());
    Tell(stack, WB::INVALID_VIEW, &b);
    EXPECT_EQ(stack.Stack()->currentWidget(), stack.EmptyPage());
    CFakeView stranger;
    Tell(stack, WB::ACTIVE_VIEW, &stranger);
    EXPECT_EQ(stack.Stack()->currentWidget(), stack.EmptyPage());
    EXPECT_TRUE(bus.Pump().empty());

    // Bringing a view's page to the front otherwise asks to focus the view.
    stack.Stack()->setCurrentWidget(stack.WidgetOf(&blank));
    EXPECT_EQ(bus.Pump(), std::vector<std::string>{"FOCUS_VIEW"});
}

TEST(Workspace, ShowsViewWindowsAndTurnsAClosedWindowIntoRemoveView) {
    Bus bus;
    CRecorder recorder;
    bus.Add(&recorder);
    CWorkspacePlugin ws;
    ws.Init(nullptr, NamedParams("ws"));
    ws.Workspace()->resize(600, 400);
    ws.Workspace()->show();
    CValueMap setup;
    ws.GetPluginSetup(setup);
    EXPECT_EQ(std::string(setup.Entry(CValue_Key("PluginSubType"), true)->String().Str()), "Workspace");
    EXPECT_EQ(std::string(setup.Entry(CValue_Key("PluginName"), true)->String().Str()), "ws");

    auto* a = new CFakeView(true, "a");
    CFakeView b(true, "b"), hidden(false);
    b.maximized = false;
    Tell(ws, WB::NEW_VIEW, &b);
    ASSERT_EQ(ws.Workspace()->subWindowList().size(), 1);
    EXPECT_FALSE(ws.Workspace()->subWindowList()[0]->isMaximized());
    Tell(ws, WB::NEW_VIEW, a);
    Tell(ws, WB::NEW_VIEW, &hidden);
    ASSERT_EQ(ws.Workspace()->subWindowList().size(), 2);
    EXPECT_TRUE(ws.Workspace()->subWindowList()[1]->isMaximized());
    EXPECT_EQ(ws.WidgetOf(&hidden), nullptr);
    EXPECT_TRUE(bus.Pump().empty()) << "showing a window is no choice of the user's";

    Tell(ws, WB::ACTIVE_VIEW, a);
    Tell(ws, WB::ACTIVE_VIEW, &hidden);
    EXPECT_TRUE(bus.Pump().empty());
    ws.Workspace()->setActiveSubWindow(ws.Workspace()->subWindowList()[0]);
    EXPECT_EQ(bus.Pump(), std::vector<std::string>{"FOCUS_VIEW"});
    EXPECT_EQ(recorder.seen.back(), "FOCUS_VIEW b");

    // Closing the window asks for the view's removal; the window stays.
    QMdiSubWindow* first = ws.Workspace()->subWindowList()[1];
    EXPECT_FALSE(first->close());
    EXPECT_EQ(bus.Pump(), std::vector<std::string>{"REMOVE_VIEW"});
    EXPECT_EQ(recorder.seen.back(), "REMOVE_VIEW a");
    EXPECT_EQ(ws.Workspace()->subWindowList().size(), 2);
    // The repository forgets the view, its owner deletes it with its widget: the window goes.
    Tell(ws, WB::INVALID_VIEW, a);
    delete a;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ws.Workspace()->subWindowList().size(), 1);
}
