/*
 * Runs the application's main window as a plug-in: Init builds the window from a parameter tree,
 * loads the child plug-ins into it and creates the menus, and UpdateParameters then handles the
 * messages that arrive. Menu entries from the tree and Ctrl shortcuts do not act directly; they
 * post an ON_ACTION message with the action's name, and the window itself reacts only to the name
 * "quit". A wish to quit passes through AskQuit unless the application is already ending, and Quit
 * marks that state so that the close event asks nothing more. DeleteData takes everything down,
 * children before the window.
 */
#include "wigpak_shell/CMainWindow.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>

#include "korgui/CDialogHook.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "wigpak_shell/CAboutDialog.h"
#include "wigpak_workbench/CToolboxPlugin.h"
#include "wigpak_workbench/WorkbenchCommon.h"
#include "wigpak_workbench/WorkbenchMessages.h"

#if TELV_SHELL_XCB
#include <xcb/xcb.h>
#endif

namespace WB = TELV::Workbench;

// --- the window manager's close request -------------------------------------------

// Qt hands a window's close request (WM_DELETE_WINDOW) to the window only when
// no modal dialog blocks it. While a tool runs, its activity dialog is modal,
// so the close button of the main window would do nothing at all: here that
// request is turned into the quit action, which asks whether to cancel the
// run and quit. Other modal dialogs keep Qt's behaviour (the request is
// dropped), and an unblocked window gets its close event as always.
class TELV::Shell::Impl::CCloseRequests : public QAbstractNativeEventFilter {
public:
    CCloseRequests(CMainWindowImpl* window, TELV::Shell::CMainWindow* owner) : m_pWindow(window), m_pOwner(owner) {}

    // Qt calls this for native events of the whole application, so the cheap tests come first.
    // True consumes the event and false leaves it to Qt.
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
#if TELV_SHELL_XCB
        if (eventType != "xcb_generic_event_t" || !message) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit of response_type marks an event sent by another client, as the window
        // manager's request is. Masking it off turns 161 into 33, the value of XCB_CLIENT_MESSAGE;
        // without the mask the request would not be recognised.
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
        const auto* client = static_cast<const xcb_client_message_event_t*>(message);
        // internalWinId only reads the id, where winId would create a native window. It is 0 as
        // long as there is none, and then no event can match.
        const WId own = m_pWindow->internalWinId();
        if (client->format != 32 || own == 0 || client->window != static_cast<xcb_window_t>(own)) return false;
        if (!Atoms()) return false;
        if (client->type != m_protocols || client->data.data32[0] != m_deleteWindow) return false;
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == m_pWindow || !modal->isVisible() ||
            !modal->inherits("TELV::Workbench::CActivityDialog"))
            return false;
        if (m_pOwner) m_pOwner->PostQuit();
        return true;
#else
        (void)eventType;
        (void)message;
        return false;
#endif
    }

private:
#if TELV_SHELL_XCB
    // WM_PROTOCOLS and WM_DELETE_WINDOW of the application's display, asked
    // for once; false when the display is not an X display.
    bool Atoms() {
        if (m_protocols != 0 && m_deleteWindow != 0) return true;
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
        if (!connection) return false;
        m_protocols = Intern(connection, "WM_PROTOCOLS");
        m_deleteWindow = Intern(connection, "WM_DELETE_WINDOW");
        return m_protocols != 0 && m_deleteWindow != 0;
    }
    static xcb_atom_t Intern(xcb_connection_t* connection, const char* name) {
        // The 1 asks only for an atom that already exists; the server answers 0 otherwise, which
        // Atoms takes as not found. The length is passed because the protocol does not use the
        // terminating null.
        const auto cookie = xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
        if (!reply) return 0;
        const xcb_atom_t atom = reply->atom;
        std::free(reply);
        return atom;
    }
    xcb_atom_t m_protocols = 0;
    xcb_atom_t m_deleteWindow = 0;
#endif
    CMainWindowImpl* m_pWindow;
    TELV::Shell::CMainWindow* m_pOwner;
};

// --- the main window widget -------------------------------------------------------

CMainWindowImpl::CMainWindowImpl(const QString& name, TELV::Shell::CMainWindow* owner)
    : QMainWindow(nullptr), m_pOwner(owner) {
    setObjectName(name);
    m_pOwnFilter = new TELV::Shell::Impl::CShortcuts(owner);
    m_pAppFilter = new TELV::Shell::Impl::CShortcuts(owner);
    // One filter watches this window, the other every object of the application, which also covers
    // child widgets and dialogs. Qt runs application filters first, and a shortcut taken there
    // goes no further, so it is not posted twice.
    installEventFilter(m_pOwnFilter);
    qApp->installEventFilter(m_pAppFilter);
    m_pCloseRequests = new TELV::Shell::Impl::CCloseRequests(this, owner);
    qApp->installNativeEventFilter(m_pCloseRequests);
}

CMainWindowImpl::~CMainWindowImpl() {
    removeEventFilter(m_pOwnFilter);
    qApp->removeEventFilter(m_pAppFilter);
    qApp->removeNativeEventFilter(m_pCloseRequests);
    delete m_pCloseRequests;
    delete m_pOwnFilter;
    delete m_pAppFilter;
}

// AskQuit stands last in the condition because it opens a dialog and, on Yes, cancels the running
// tools; the earlier tests must be able to skip it.
void CMainWindowImpl::closeEvent(QCloseEvent* event) {
    // Once the application is ending (SHUTDOWN or a confirmed quit) nothing is asked again.
    if (!m_pOwner || m_pOwner->Quitting() || QCoreApplication::closingDown() || m_pOwner->AskQuit())
        event->accept();
    else
        event->ignore();
}

namespace TELV::Shell {

// --- shortcuts ----------------------------------------------------------------------

Impl::CShortcuts::~CShortcuts() = default;

// Returns true for a key press it has posted, which stops the event, and false for everything
// else. Qt key codes of letters are the uppercase ASCII values, so Ctrl+Q arrives as 81 and fits
// the keys of m_shortcuts; codes from 128 up, such as arrows and function keys, cannot be bound.
bool Impl::CShortcuts::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = dynamic_cast<QKeyEvent*>(event);
    if (!key || !(key->modifiers() & Qt::ControlModifier) || key->key() >= 128) return false;
    // Inside the main window and outside every dialog; only the quit
    // shortcut also from the activity dialog of a running tool, which holds
    // the keyboard (and blocks the main window) while the tool runs.
    if (m_pOwner->IsQuitShortcut(key->key()))
        for (QObject* o = watched; o; o = o->parent())
            if (o->inherits("TELV::Workbench::CActivityDialog")) return m_pOwner->PostShortcut(key->key());
    bool inside = false;
    // The walk goes from the watched object upwards, so a dialog whose parent is the main window
    // is met before the window and ends the search. className() includes the namespace, so moving
    // CMainWindowImpl into one would make the comparison fail.
    for (QObject* o = watched; o; o = o->parent()) {
        if (qobject_cast<QDialog*>(o)) return false;
        if (std::string(o->metaObject()->className()) == "CMainWindowImpl") {
            inside = true;
            break;
        }
    }
    if (!inside) return false;
    return m_pOwner->PostShortcut(key->key());
}

// Uses the same folding to uppercase as BindShortcut, so 'q' (113) becomes 'Q' (81) before the
// lookup. The key counts as the quit shortcut only if the parameter tree bound it to the action
// "quit"; no letter is fixed in the code.
bool CMainWindow::IsQuitShortcut(int key) const {
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
    const auto it = m_shortcuts.find(key);
    return it != m_shortcuts.end() && it->second == "quit";
}

void CMainWindow::PostQuit() { Post(m_pThread, m_pIds, WB::ON_ACTION, new CValueString("quit")); }

bool CMainWindow::PostShortcut(int key) {
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
    auto it = m_shortcuts.find(key);
    if (it == m_shortcuts.end()) return false;
    Post(m_pThread, m_pIds, WB::ON_ACTION, new CValueString(it->second.c_str()));
    return true;
}

// --- texts ------------------------------------------------------------------------------

const std::string& CMainWindow::ApplicationName() {
    // The registry is read once, at the first call, in the constructor at the latest; changes to
    // the entry after that are not seen. An absent entry or one that is not a CValueString gives
    // the built-in name.
    static const std::string name = [] {
        CRegistry& registry = CRegistry::Obj();
        const CValue_Path key("main/application");
        if (registry.HasEntry(key)) {
            const CValue* v = registry.Entry(key, false);
            if (v && v->Type() == typeid(CValueString)) return std::string(v->String().Str());
        }
        return std::string("ZARN");
    }();
    return name;
}

QString CMainWindow::QuitQuestion() {
    return QString::fromStdString("Are you sure you want to quit " + ApplicationName() + "?");
}

// Returns true only for a Yes; No is the default button. On Yes it has already told the running
// tools to cancel, so call it only where a true result leads to the end of the program.
bool CMainWindow::AskQuit() {
    // The open documents that were never saved are named, so that quitting
    // loses no result without the user knowing; so are the tools that run,
    // which a Yes cancels (the program ends once they have stopped).
    std::vector<std::string> running = WB::CToolThread::RunningNames();
    std::sort(running.begin(), running.end());
    std::string note;
    if (!running.empty()) {
        note = running.size() == 1 ? "\n\nA tool is still running: " : "\n\nTools are still running: ";
        for (std::size_t i = 0; i < running.size(); ++i) note += (i ? ", " : "") + running[i];
        note += ". Yes cancels the run and quits; No lets it run on.";
    }
    const QString text =
        QuitQuestion() + QString::fromStdString(note + WB::UnsavedDocumentsNote(UnsavedDocuments()));
    const auto answer = CDialogHook::Message(m_pWindow, QMessageBox::Question, QStringLiteral("Really Quit?"), text,
                                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return false;
    if (!running.empty()) WB::CToolThread::CancelAll();
    return true;
}

std::vector<std::string> CMainWindow::UnsavedDocuments() const {
    return WB::UnsavedDocumentLabels(m_documents);
}

// --- life cycle -------------------------------------------------------------------------

CMainWindow::CMainWindow() { (void)ApplicationName(); }

CMainWindow::~CMainWindow() {
    DeleteData();
    m_actionById.clear();
    m_idByAction.clear();
    m_shortcuts.clear();
    m_children.clear();
}

QMainWindow* CMainWindow::Window() const { return m_pWindow; }

void CMainWindow::GetPluginSetup(CValueMap& setup) {
    setup.SetEntry(CValue_Key("WidgetPtr"), new CValuePointer<QWidget>(m_pWindow));
    setup.SetEntry(CValue_Key("PluginType"), new CValueString("QtWidget"));
    setup.SetEntry(CValue_Key("PluginSubType"), new CValueString("MainWindow"));
    setup.SetEntry(CValue_Key("PluginName"), new CValueString(m_name.c_str()));
}

// The plug-in goes into m_children before its Init runs, so it is owned and later freed even if
// Init throws. Init in turn must precede GetPluginSetup, since a plug-in such as CButtons has no
// widget before. The new child stays the last element of m_children, which the dock loop in Init
// relies on.
QWidget* CMainWindow::CreateChild(CValueMap& entry, QWidget* parent) {
    const std::string name = RequiredText(entry, "plugin");
    m_children.emplace_back(GetNewPluginInstance(name.c_str()));
    CPluginBase* child = m_children.back().get();
    entry.SetEntry(CValue_Key("parent"), new CValuePointer<QWidget>(parent));
    entry.SetEntry(CValue_Key("name"), new CValueString(name.c_str()));
    child->Init(nullptr, entry);
    CValueMap setup;
    child->GetPluginSetup(setup);
    return UnwrapPointer<QWidget>(setup.Entry(CValue_Key("WidgetPtr"), true));
}

namespace {

// Both flags are written on every call. "top" gives the top area with both false; "minimized"
// gives the left area and a dock to hide; an unknown text such as "centre" gives the left area and
// a floating dock.
Qt::DockWidgetArea AreaOf(const std::string& edge, bool& floating, bool& minimized) {
    floating = minimized = false;
    if (edge == "top") return Qt::TopDockWidgetArea;
    if (edge == "bottom") return Qt::BottomDockWidgetArea;
    if (edge == "left") return Qt::LeftDockWidgetArea;
    if (edge == "right") return Qt::RightDockWidgetArea;
    if (edge == "minimized") {
        minimized = true;
        return Qt::LeftDockWidgetArea;
    }
    floating = true;  // "floating" and every other text
    return Qt::LeftDockWidgetArea;
}

}  // namespace

void CMainWindow::Init(const void*, const CValueMap& paramsIn) {
    // The child entries receive "parent" and "name" in the caller's tree.
    CValueMap& params = const_cast<CValueMap&>(paramsIn);
    m_name = Text(params, "plugin", "CMainWindow");
    m_pThread = TakeCommThread();
    m_pIds = TakeMessageIdFactory();
    m_pLogger = TakeLogger();

    m_pWindow = new CMainWindowImpl(QString::fromStdString(m_name), this);
    if (params.HasEntry(CValue_Key("title")))
        m_pWindow->setWindowTitle(QString::fromStdString(RequiredText(params, "title")));
    m_pWindow->statusBar()->setObjectName(QString::fromStdString(m_name));
    m_pWindow->setObjectName(QString::fromStdString(m_name));
    const QSize hint = m_pWindow->minimumSizeHint();
    m_pWindow->resize(std::max(hint.width(), 609), std::max(hint.height(), 563));

    if (CValueMap* central = WB::AsMap(params.Entry(CValue_Key("central widget"), false))) {
        QWidget* widget = CreateChild(*central, m_pWindow);
        m_pWindow->setCentralWidget(widget);
        widget->show();
        Log(m_pLogger, "Central widget " + RequiredText(*central, "plugin") + " loaded.");
    }
    if (CValueVector* docks = WB::AsVector(params.Entry(CValue_Key("dock windows"), false))) {
        for (std::size_t i = 0; i < docks->Size(); ++i) {
            CValueMap* entry = WB::AsMap(docks->Entry(static_cast<int>(i)));
            if (!entry) continue;
            const std::string name = RequiredText(*entry, "plugin");
            auto* dock = new QDockWidget(m_pWindow);
            dock->setObjectName(QString::fromStdString(name));
            QWidget* widget = CreateChild(*entry, dock);
            dock->setWidget(widget);
            dock->setWindowTitle(QString::fromStdString(Text(*entry, "caption", name)));
            widget->setMinimumSize(static_cast<int>(Number(*entry, "minimum width", 0)),
                                   static_cast<int>(Number(*entry, "minimum height", 0)));
            QDockWidget::DockWidgetFeatures features = QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetFloatable;
            if (Flag(*entry, "moving enabled", true)) features |= QDockWidget::DockWidgetMovable;
            dock->setFeatures(features);
            dock->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
            CValueMap setup;
            m_children.back()->GetPluginSetup(setup);
            // The plug-in has to announce reorientation and its widget has to offer the slot with
            // exactly this signature; the slot is called by name, so nothing is checked at compile
            // time. CButtons with its GroupBoxReorientable meets both conditions.
            if (Flag(setup, "supports reorientation on re-docking", false) &&
                widget->metaObject()->indexOfSlot("setOrientation(Qt::Orientation)") >= 0) {
                QPointer<QWidget> target(widget);
                // The connection is made before addDockWidget so that the first placement already
                // turns the widget. With widget as context it ends when the widget is destroyed.
                connect(dock, &QDockWidget::dockLocationChanged, widget, [target](Qt::DockWidgetArea area) {
                    if (!target) return;
                    const Qt::Orientation o = area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea
                                                  ? Qt::Vertical
                                                  : Qt::Horizontal;
                    QMetaObject::invokeMethod(target, "setOrientation", Q_ARG(Qt::Orientation, o));
                });
            }
            bool floating = false, minimized = false;
            // AreaOf fills the two flags while the arguments are evaluated, so they are valid from
            // the next line on. The dock joins the window's layout first and is floated or hidden
            // after that.
            m_pWindow->addDockWidget(AreaOf(Text(*entry, "docking edge", "floating"), floating, minimized), dock);
            if (floating) dock->setFloating(true);
            if (minimized) dock->hide();
            Log(m_pLogger, "Dockwindow " + name + " loaded.");
        }
    }
    if (CValueVector* items = WB::AsVector(params.Entry(CValue_Key("statusbar"), false))) {
        for (std::size_t i = 0; i < items->Size(); ++i) {
            CValueMap* entry = WB::AsMap(items->Entry(static_cast<int>(i)));
            if (!entry) continue;
            QWidget* widget = CreateChild(*entry, m_pWindow->statusBar());
            m_pWindow->statusBar()->addPermanentWidget(widget, 0);
            Log(m_pLogger, "Statusbar widget " + RequiredText(*entry, "plugin") + " loaded.");
        }
    }

    CValueMap initiallyOn;
    BuildMenuBar(params, initiallyOn);
    m_pAbout = new CAboutDialog(nullptr, "aboutdialog", true);
    if (Flag(params, "useMenuBar", true) || Flag(params, "hideMenuButHelp", true)) CompleteHelpMenu();

    m_helpProgram = QString::fromStdString(Text(params, "HelpAssistantPath", ""));
    m_helpProfile = QDir(QDir::currentPath()).absoluteFilePath(QString::fromStdString(Text(params, "HelpAssistantProfile", "")));
    if (Text(params, "HelpAssistantProfile", "").empty()) {
        // Without a profile of its own the viewer gets the user guide that is
        // built and installed with the program (share/telv/help beside bin/).
        const QString shipped =
            QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../share/telv/help/telv.qhc");
        // For a program in /opt/app/bin the shipped path becomes /opt/app/share/telv/help/telv.qhc
        // once cleanPath has removed the "..". If no such file exists the profile stays empty, and
        // the viewer is started without a collection argument.
        m_helpProfile = QFileInfo::exists(shipped) ? QDir::cleanPath(shipped) : QString();
    }
    m_pHelp = new QProcess();

    // initiallyOn ends with this function, so the message gets a clone. The menu entries were
    // already enabled in BuildPopup; the message tells other receivers, such as a CButtons panel,
    // which actions start enabled.
    if (initiallyOn.Size() > 0) Post(m_pThread, m_pIds, WB::UPDATE_CONTROLS, initiallyOn.Clone());
    auto* dummy = new CValueMap();
    dummy->SetEntry(CValue_Key("dummy"), new CValueString("dummy"));
    // Posted last, when the children and the about dialog exist, so that a DELIVER_SETUPS message
    // finds m_pAbout to take the page.
    Post(m_pThread, m_pIds, WB::REQUEST_SETUPS, dummy);
}

// --- menus ----------------------------------------------------------------------------------

void CMainWindow::BuildMenuBar(const CValueMap& params, CValueMap& initiallyOn) {
    const bool useMenuBar = Flag(params, "useMenuBar", true);
    QMenuBar* bar = m_pWindow->menuBar();
    CValueVector* items = WB::AsVector(params.Entry(CValue_Key("menubar"), false));
    if (!items) return;
    for (std::size_t i = 0; i < items->Size(); ++i) {
        CValue* element = items->Entry(static_cast<int>(i));
        if (!element) continue;
        if (element->Type() == typeid(CValueString)) {
            if (std::string(element->String().Str()) == "-" && useMenuBar) bar->addSeparator();
            continue;
        }
        CValueMap* menu = WB::AsMap(element);
        if (!menu) continue;
        CValueVector* sub = WB::AsVector(menu->Entry(CValue_Key("menu"), false));
        if (!sub) continue;
        const std::string text = Text(*menu, "text", "<no text>");
        // Without a menu bar only the menu titled exactly "&Help" is built. The others are skipped
        // before BuildPopup, so their entries get no id, no shortcut and no initial state either.
        if (!useMenuBar && text != "&Help") continue;
        QMenu* popup = BuildPopup(*sub, bar, initiallyOn);
        popup->setTitle(QString::fromStdString(text));
        bar->addMenu(popup);
        if (text == "&Help") m_pHelpMenu = popup;
    }
}

// Builds one menu and calls itself for nested ones. Ids, shortcuts and initial states go into the
// members and the one initiallyOn map that all levels share, so an id is unique across the whole
// menu bar. Entries that are neither a separator, a submenu nor a map with an action text are left
// out.
QMenu* CMainWindow::BuildPopup(const CValueVector& items, QWidget* parent, CValueMap& initiallyOn) {
    auto* popup = new QMenu(parent);
    for (std::size_t i = 0; i < items.Size(); ++i) {
        const CValue* element = items.Entry(static_cast<int>(i));
        if (!element) continue;
        if (element->Type() == typeid(CValueString)) {
            if (std::string(element->String().Str()) == "-") popup->addSeparator();
            continue;
        }
        const CValueMap* map = WB::AsMap(element);
        if (!map) continue;
        const std::string text = Text(*map, "text", "<no text>");
        if (CValueVector* sub = WB::AsVector(map->Entry(CValue_Key("menu"), false))) {
            QMenu* child = BuildPopup(*sub, popup, initiallyOn);
            child->setTitle(QString::fromStdString(text));
            popup->addMenu(child);
            continue;
        }
        const CValue* actionValue = map->Entry(CValue_Key("action"), false);
        if (!actionValue || actionValue->Type() != typeid(CValueString)) continue;
        const std::string action = actionValue->String().Str();
        const int id = m_nextId;
        QAction* item = popup->addAction(QString::fromStdString(text));
        item->setData(id);
        item->setObjectName(QString::fromStdString(action));
        // The id links the QAction's data to the action name for OnControl. If two entries share
        // an action both can post it, but m_idByAction keeps the later id, so state messages reach
        // the later entry.
        m_actionById[id] = action;
        m_idByAction[action] = id;
        m_itemById[id] = item;
        // What the entry does and when it is offered: the tooltip over the
        // entry (also over a greyed one) and the status bar's text.
        if (const std::string tip = Text(*map, "tooltip", ""); !tip.empty()) {
            item->setToolTip(QString::fromStdString(tip));
            item->setStatusTip(QString::fromStdString(tip));
            popup->setToolTipsVisible(true);
        }
        const std::string pixmap = Text(*map, "pixmap", "");
        if (map->HasEntry(CValue_Key("pixmap"))) item->setIcon(QPixmap(QString::fromStdString(pixmap)));
        const CValue* shortcut = map->Entry(CValue_Key("shortcut"), false);
        if (shortcut && shortcut->Type() == typeid(CValueString)) {
            const std::string keyText = shortcut->String().Str();
            BindShortcut(keyText, action);
            // Show the bound key beside the text (the filter, not Qt, handles it).
            if (!keyText.empty() && static_cast<unsigned char>(keyText[0]) < 128) {
                char c = keyText[0];
                if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
                auto it = m_shortcuts.find(c);
                // The key is shown only if this action owns it. When "s" was bound to "save"
                // first, a later entry asking for "S" keeps its plain text. The tab character puts
                // the rest into the menu's shortcut column.
                if (it != m_shortcuts.end() && it->second == action)
                    item->setText(item->text() + "\tCtrl+" + QChar(c));
            }
        }
        const bool on = Flag(*map, "initially_on", false);
        item->setEnabled(on);
        if (on) initiallyOn.SetEntry(CValue_Key(action.c_str()), new CValueBool(true));
        ++m_nextId;
    }
    return popup;
}

void CMainWindow::BindShortcut(const std::string& text, const std::string& action) {
    // Only the first character counts, and the first action to claim a key keeps it. The text
    // "quit" would bind Ctrl+Q: 'q' is 113, minus 32 gives 81. An empty text, a byte from 128 up
    // or a taken key is logged and changes nothing. Reading the byte as unsigned keeps high bytes
    // from turning negative and passing the test below.
    const unsigned char first = text.empty() ? 0 : static_cast<unsigned char>(text[0]);
    int key = first;
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
    if (!text.empty() && first < 128 && m_shortcuts.find(key) == m_shortcuts.end()) {
        m_shortcuts[key] = action;
        Log(m_pLogger, "Shortcut for \"" + action + "\" will be set to CTRL+" + text + ".");
    } else {
        Log(m_pLogger, "Unable to set shortcut for " + action);
    }
}

void CMainWindow::CompleteHelpMenu() {
    QMenuBar* bar = m_pWindow->menuBar();
    if (!m_pHelpMenu) {
        m_pHelpMenu = new QMenu(QStringLiteral("&Help"), bar);
        bar->addMenu(m_pHelpMenu);
    } else if (!m_pHelpMenu->actions().isEmpty()) {
        m_pHelpMenu->addSeparator();
    }
    QAction* assistant = m_pHelpMenu->addAction(QStringLiteral("Help Assistant"));
    assistant->setObjectName("help assistant");
    connect(assistant, &QAction::triggered, this, &CMainWindow::OnHelpAssistantSlot);
    QAction* about = m_pHelpMenu->addAction(QStringLiteral("About"));
    about->setObjectName("about");
    connect(about, &QAction::triggered, m_pAbout, [this] { CDialogHook::Exec(*m_pAbout); });
    // QMenuBar emits triggered for entries of its submenus too, so this one connection serves
    // every menu built by BuildPopup. It is made only when Init calls this method.
    connect(bar, &QMenuBar::triggered, this, [this](QAction* action) {
        if (action && action->data().isValid()) OnControl(action->data().toInt());
    });
}

// Returns null for an unknown action, and for every action after DeleteData, which empties
// m_itemById.
QAction* CMainWindow::ActionItem(const std::string& action) const {
    auto it = m_idByAction.find(action);
    if (it == m_idByAction.end()) return nullptr;
    auto item = m_itemById.find(it->second);
    return item == m_itemById.end() ? nullptr : item->second;
}

void CMainWindow::OnControl(int id) {
    auto it = m_actionById.find(id);
    if (it == m_actionById.end()) return;
    Post(m_pThread, m_pIds, WB::ON_ACTION, new CValueString(it->second.c_str()));
}

// With check the states set the check marks and leave the enabling as it is; without it they only
// enable or disable. Unknown actions and null values are skipped, and entries not named keep their
// state.
void CMainWindow::SetControls(const CValueMap& states, bool check) {
    for (auto it = states.begin(); it != states.end(); ++it) {
        QAction* item = ActionItem(it.Key().ToString());
        if (!item || !it->second) continue;
        const bool on = it->second->Bool();
        if (check) {
            item->setCheckable(true);
            item->setChecked(on);
        } else {
            item->setEnabled(on);
        }
    }
}

// --- help -------------------------------------------------------------------------------------

void CMainWindow::OnHelpAssistantSlot() {
    // An empty setting makes the code look in the Qt directory and then on PATH under another
    // name. A configured name that is not an executable file, such as a bare "assistant", is
    // searched on PATH; if that fails the message appears and the defaults are not tried.
    QString program = m_helpProgram;
    if (program.isEmpty()) {
        program = QStandardPaths::findExecutable("assistant", {"/usr/lib/qt6/bin"});
        if (program.isEmpty()) program = QStandardPaths::findExecutable("assistant-qt6");
    } else if (!QFileInfo(program).isExecutable()) {
        const QString found = QStandardPaths::findExecutable(program);
        program = found;
    }
    if (program.isEmpty()) {
        CDialogHook::Message(m_pWindow, QMessageBox::Information, QStringLiteral("Help Assistant"),
                             QStringLiteral("The help viewer (Qt Assistant) is not installed.\n"
                                            "Install the package qt6-assistant, or name the program under "
                                            "\"HelpAssistantPath\" in the parameter file."),
                             QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    if (m_pHelp->state() != QProcess::NotRunning) return;  // already up
    QStringList arguments;
    if (!m_helpProfile.isEmpty()) {
        if (!QFileInfo::exists(m_helpProfile)) {
            CDialogHook::Message(m_pWindow, QMessageBox::Information, QStringLiteral("Help Assistant"),
                                 QStringLiteral("The help collection \"%1\" does not exist.").arg(m_helpProfile),
                                 QMessageBox::Ok, QMessageBox::Ok);
            return;
        }
        arguments << "-collectionFile" << m_helpProfile;
    }
    m_pHelp->start(program, arguments);
}

// --- messages ---------------------------------------------------------------------------------

void CMainWindow::Quit() {
    // The flag has to be set first: quit() in Qt 6 sends close events to the windows, and
    // closeEvent would ask again without it. The second quit runs from the event loop 50 ms later,
    // and so also works when no loop was running at the first call.
    m_quitting = true;
    QCoreApplication::quit();
    QTimer::singleShot(50, qApp, &QCoreApplication::quit);
}

void CMainWindow::UpdateParameters(const CValueMap& params) {
    for (const auto& owned : m_children) {
        CPluginBase* child = owned.get();
        ServeChild("CMainWindow::UpdateParameters", m_name, child, [&] { child->UpdateParameters(params); });
    }
    ServeChild("CMainWindow::UpdateParameters", m_name, nullptr, [&] {
        if (!params.HasEntry(CValue_Key("id")) || !m_pIds) return;
        const std::int32_t id = WB::EnvelopeId(params);
        const bool hasData = params.HasEntry(CValue_Key("data"));
        // SHUTDOWN needs no data and asks nothing, so it stands before the test for data; the
        // action "quit" below goes through AskQuit.
        if (id == m_pIds->GetId(WB::SHUTDOWN)) {
            Quit();
            return;
        }
        if (!hasData) return;
        const CValue* data = params.Entry(CValue_Key("data"), true);
        if (id == m_pIds->GetId(WB::UPDATE_CONTROLS)) {
            if (const CValueMap* map = WB::AsMap(data)) SetControls(*map, false);
        } else if (id == m_pIds->GetId(WB::TOGGLE_CONTROLS)) {
            if (const CValueMap* map = WB::AsMap(data)) SetControls(*map, true);
        } else if (id == m_pIds->GetId(WB::ON_ACTION)) {
            if (data->Type() == typeid(CValueString) && std::string(data->String().Str()) == "quit" && AskQuit())
                Quit();
        } else if (id == m_pIds->GetId(WB::NEW_DOCUMENT)) {
            // The list borrows the documents and does not delete them. AskQuit reads them through
            // UnsavedDocuments, so a document that ends must be announced with INVALID_DOCUMENT,
            // or a dead pointer would be read.
            if (data->Type() == typeid(CValuePointer<CValueMap>))
                if (const CValueMap* document = UnwrapPointer<CValueMap>(data)) m_documents.push_back(document);
        } else if (id == m_pIds->GetId(WB::INVALID_DOCUMENT)) {
            if (data->Type() == typeid(CValuePointer<CValueMap>)) {
                const CValueMap* document = UnwrapPointer<CValueMap>(data);
                m_documents.erase(std::remove(m_documents.begin(), m_documents.end(), document), m_documents.end());
            }
        } else if (id == m_pIds->GetId(WB::DELIVER_SETUPS)) {
            if (m_pAbout) m_pAbout->AddPluginPage(WB::AsMap(data));
        }
    });
}

void CMainWindow::DeleteData() {
    // The children go before the window because CButtons, for one, deletes its own widget. If the
    // window went first, Qt would already have destroyed that widget as its child, and the plug-in
    // would delete it a second time.
    for (auto& child : m_children) {
        child->DeleteData();
        child.reset();
    }
    m_children.clear();
    if (m_pHelp && m_pHelp->state() != QProcess::NotRunning) {
        // The viewer is asked to end and gets up to 2000 ms; a process still running then is
        // killed when the QProcess is deleted.
        m_pHelp->terminate();
        m_pHelp->waitForFinished(2000);
    }
    delete m_pWindow;
    delete m_pAbout;
    delete m_pHelp;
    m_pWindow = nullptr;
    m_pAbout = nullptr;
    m_pHelp = nullptr;
    m_pHelpMenu = nullptr;
    m_itemById.clear();
}

}  // namespace TELV::Shell
