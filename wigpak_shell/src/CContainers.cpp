/*
 * Builds two kinds of Qt widget plug-in from parameter trees: containers that load other plug-ins
 * as their pages, and a panel of push buttons. Init reads the tree and creates the widget, so it
 * has to run before GetPluginSetup, which hands that widget to the host as "WidgetPtr". Messages
 * come in through UpdateParameters: a container passes them on to each page, while the button
 * panel reads them itself and enables or disables its buttons. In the other direction a click is
 * posted to the message thread as an ON_ACTION message that carries the action's name.
 */
#include "wigpak_shell/CContainers.h"

#include <QBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBox>

#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueVector.h"
#include "wigpak_workbench/WorkbenchCommon.h"
#include "wigpak_workbench/WorkbenchMessages.h"

namespace WB = TELV::Workbench;

namespace TELV::Shell {

// --- page containers ------------------------------------------------------------

CPageContainer::~CPageContainer() { DeleteData(); }

void CPageContainer::DeleteData() {
    // The map is emptied at the end, so a later call, such as the one from the destructor, finds
    // no page left to free. m_pPages is not touched here.
    for (auto& [key, page] : m_children) {
        page.plugin->DeleteData();
        page.plugin.reset();
    }
    m_children.clear();
}

void CPageContainer::GetPluginSetup(CValueMap& setup) {
    setup.SetEntry(CValue_Key("WidgetPtr"), new CValuePointer<QWidget>(m_pPages));
    setup.SetEntry(CValue_Key("PluginType"), new CValueString("QtWidget"));
    setup.SetEntry(CValue_Key("PluginSubType"), new CValueString("TabDisplay"));
    setup.SetEntry(CValue_Key("PluginName"), new CValueString(m_name.c_str()));
}

void CPageContainer::Init(const void*, const CValueMap& params) {
    m_pLogger = TakeLogger();
    QWidget* parent = ParentWidget(params);
    m_name = RequiredText(params, "name");
    m_pPages = CreatePageWidget(parent);
    m_pPages->setObjectName(QString::fromStdString(m_name));
    CValueVector* tabs = WB::AsVector(params.Entry(CValue_Key("tabs"), false));
    if (!tabs) return;
    for (std::size_t i = 0; i < tabs->Size(); ++i) {
        const CValueMap* entry = WB::AsMap(tabs->Entry(static_cast<int>(i)));
        if (!entry) continue;
        // The page's entry is cloned because params is const and the lines below write "parent"
        // and "name" into it. The same copy then receives the page's setup, so one map serves for
        // the input and for the widget that comes back.
        std::unique_ptr<CValueMap> copy(static_cast<CValueMap*>(entry->Clone()));
        const std::string name = RequiredText(*copy, "plugin");
        std::unique_ptr<CPluginBase> page(GetNewPluginInstance(name.c_str()));
        copy->SetEntry(CValue_Key("parent"), new CValuePointer<QWidget>(m_pPages));
        copy->SetEntry(CValue_Key("name"), new CValueString(name.c_str()));
        page->Init(nullptr, *copy);
        page->GetPluginSetup(*copy);
        QWidget* widget = UnwrapPointer<QWidget>(copy->Entry(CValue_Key("WidgetPtr"), true));
        AddPage(widget, QString::fromStdString(Text(*copy, "label", name)));
        // The key is read before the move, because page is null once StPage has taken it over. The
        // map is ordered by address, so UpdateParameters may visit the pages in another order than
        // the tabs show.
        const CPluginBase* key = page.get();
        m_children[key] = StPage{std::move(page), widget};
        Log(m_pLogger, "Tab " + name + " loaded.");
    }
}

void CPageContainer::UpdateParameters(const CValueMap& params) {
    for (auto& [key, page] : m_children) {
        CPluginBase* child = page.plugin.get();
        ServeChild(m_function, m_name, child, [&] { child->UpdateParameters(params); });
    }
}

CTabContainer::~CTabContainer() = default;
QWidget* CTabContainer::CreatePageWidget(QWidget* parent) { return new QTabWidget(parent); }
void CTabContainer::AddPage(QWidget* widget, const QString& label) {
    static_cast<QTabWidget*>(m_pPages)->addTab(widget, label);
}

CToolBox::~CToolBox() = default;
QWidget* CToolBox::CreatePageWidget(QWidget* parent) { return new QToolBox(parent); }
void CToolBox::AddPage(QWidget* widget, const QString& label) {
    // An index of -1 appends, so the pages keep the order of the "tabs" vector.
    static_cast<QToolBox*>(m_pPages)->insertItem(-1, widget, QIcon(), label);
}

// --- buttons ------------------------------------------------------------------------

GroupBoxReorientable::GroupBoxReorientable(QWidget* parent) : QGroupBox(parent) {
    m_pLayout = new QBoxLayout(QBoxLayout::LeftToRight, this);
}
GroupBoxReorientable::~GroupBoxReorientable() = default;

void GroupBoxReorientable::AddButton(QWidget* button) { m_pLayout->addWidget(button); }

// CMainWindow::Init looks this slot up by its signature and calls it by name when a dock moves, so
// a rename would end the turning without a compile error. A dock on the left edge passes
// Qt::Vertical, which stacks the buttons from top to bottom.
void GroupBoxReorientable::setOrientation(Qt::Orientation orientation) {
    m_orientation = orientation;
    m_pLayout->setDirection(orientation == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

CButtons::CButtons() = default;

CButtons::~CButtons() {
    DeleteData();
    m_buttons.clear();
}

void CButtons::GetPluginSetup(CValueMap& setup) {
    setup.SetEntry(CValue_Key("WidgetPtr"), new CValuePointer<QWidget>(m_pBox));
    setup.SetEntry(CValue_Key("PluginType"), new CValueString("QtWidget"));
    setup.SetEntry(CValue_Key("PluginSubType"), new CValueString("Buttons"));
    setup.SetEntry(CValue_Key("PluginName"), new CValueString(m_name.c_str()));
    setup.SetEntry(CValue_Key("supports reorientation on re-docking"), new CValueBool(true));
}

void CButtons::Init(const void*, const CValueMap& params) {
    QWidget* parent = ParentWidget(params);
    m_name = RequiredText(params, "name");
    m_pThread = TakeCommThread();
    m_pIds = TakeMessageIdFactory();
    m_pLogger = TakeLogger();
    m_pBox = new GroupBoxReorientable(parent);
    m_pBox->setObjectName(QString::fromStdString(m_name));
    QSizePolicy policy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    m_pBox->setSizePolicy(policy);
    CValueVector* buttons = WB::AsVector(params.Entry(CValue_Key("buttons"), false));
    if (!buttons) return;
    for (std::size_t i = 0; i < buttons->Size(); ++i) {
        const CValueMap* entry = WB::AsMap(buttons->Entry(static_cast<int>(i)));
        if (!entry) continue;
        const std::string text = RequiredText(*entry, "text");
        const std::string action = RequiredText(*entry, "action");
        const bool on = Flag(*entry, "initially_on", false);
        // The action is the key of m_buttons and the link from a state message to its button, so a
        // second button with the same action is refused before a widget is made for it.
        if (m_buttons.count(action))
            throw CException("CButtons::Init", ("Action " + action + " already defined.").c_str(), nullptr);
        auto* button = new QPushButton(QString::fromStdString(text), m_pBox);
        button->setObjectName(QString::fromStdString(action));
        m_pBox->AddButton(button);
        button->show();
        button->setEnabled(on);
        m_buttons[action] = button;
        const QString name = QString::fromStdString(action);
        connect(button, &QPushButton::clicked, this, [this, name] { OnAction(name); });
    }
}

QPushButton* CButtons::Button(const std::string& action) const {
    auto it = m_buttons.find(action);
    return it == m_buttons.end() ? nullptr : it->second;
}

void CButtons::OnAction(const QString& action) {
    Post(m_pThread, m_pIds, WB::ON_ACTION, new CValueString(action.toStdString().c_str()));
}

void CButtons::UpdateParameters(const CValueMap& params) {
    if (!m_pIds || !params.HasEntry(CValue_Key("id")) || !params.HasEntry(CValue_Key("data"))) return;
    if (WB::EnvelopeId(params) != m_pIds->GetId(WB::UPDATE_CONTROLS)) return;
    const CValueMap* states = WB::AsMap(params.Entry(CValue_Key("data"), true));
    if (!states) return;
    // The data maps action names to states. A map with "save" set to true enables that one button;
    // names without a button are skipped, and buttons not named keep their state.
    for (auto it = states->begin(); it != states->end(); ++it)
        if (QPushButton* button = Button(it.Key().ToString()); button && it->second)
            button->setEnabled(it->second->Bool());
}

void CButtons::DeleteData() {
    // Deleting the box also deletes the buttons, its Qt children, so the map holds dangling
    // pointers until it is cleared. With the pointer set to null a second call does nothing.
    delete m_pBox;
    m_pBox = nullptr;
    m_buttons.clear();
}

}  // namespace TELV::Shell
