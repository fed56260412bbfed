// The main window plug-in: a top-level QMainWindow built from the parameter
// map (caption, central widget, dock windows and status-bar widgets created
// by plug-in name, menus whose items post actions, Ctrl-key shortcuts, the
// help menu with the help viewer and the about dialog). It passes every
// broadcast to its children, enables menu items on UPDATE_CONTROLS, and ends
// the application on "quit" (after asking) and on SHUTDOWN.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QObject>
#include <QPointer>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueVector.h"
#include "wigpak_shell/ShellCommon.h"

class QAction;
class QMenu;
class QProcess;

namespace TELV::Shell {
class CMainWindow;
class CAboutDialog;
namespace Impl {

// Turns Ctrl+key presses inside the main window (outside dialogs) into the
// actions bound to the keys.
class CShortcuts : public QObject {
    Q_OBJECT
public:
    explicit CShortcuts(CMainWindow* owner) : m_pOwner(owner) {}
    ~CShortcuts() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CMainWindow* m_pOwner;
};

// Sees the window manager's close request of the main window, which Qt drops
// while a modal dialog blocks the window (X11 only).
class CCloseRequests;

}  // namespace Impl
}  // namespace TELV::Shell

// The main window widget. It lives in the global namespace: the shortcut
// filter recognises it by its exact class.
class CMainWindowImpl : public QMainWindow {
    Q_OBJECT
public:
    CMainWindowImpl(const QString& name, TELV::Shell::CMainWindow* owner);
    ~CMainWindowImpl() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TELV::Shell::CMainWindow* m_pOwner;
    TELV::Shell::Impl::CShortcuts* m_pOwnFilter;
    TELV::Shell::Impl::CShortcuts* m_pAppFilter;
    TELV::Shell::Impl::CCloseRequests* m_pCloseRequests;
};

namespace TELV::Shell {

class CMainWindow : public QObject, public CPluginBase {
    Q_OBJECT
public:
    CMainWindow();
    ~CMainWindow() override;

    void GetPluginSetup(CValueMap& setup) override;
    using CPluginBase::Init;
    void Init(const void* data, const CValueMap& params) override;
    void DeleteData() override;
    void GetData(CValueMap&) override {}
    void UpdateParameters(const CValueMap& params) override;

    // Process-wide texts.
    static const std::string& ApplicationName();
    static QString QuitQuestion();
    // Asks "Really Quit?" (naming the unsaved documents); true on Yes.
    bool AskQuit();
    // The caption labels of the open documents that are not saved, in the
    // order they were announced (NEW_DOCUMENT until INVALID_DOCUMENT).
    std::vector<std::string> UnsavedDocuments() const;
    bool Quitting() const { return m_quitting; }

    // Menu and shortcut state (also for tests).
    QMainWindow* Window() const;
    CAboutDialog* AboutDialog() const { return m_pAbout; }
    QAction* ActionItem(const std::string& action) const;
    const std::map<int, std::string>& ShortcutMap() const { return m_shortcuts; }
    // Whether the Ctrl-key shortcut is bound to the action "quit".
    bool IsQuitShortcut(int key) const;
    QMenu* HelpMenu() const { return m_pHelpMenu; }
    // Posts ON_ACTION for the key (Control held) when it is bound; true then.
    bool PostShortcut(int key);
    // Posts ON_ACTION "quit", as File > Quit does.
    void PostQuit();

public slots:
    void OnControl(int id);
    void OnHelpAssistantSlot();

private:
    QWidget* CreateChild(CValueMap& entry, QWidget* parent);
    void BuildMenuBar(const CValueMap& params, CValueMap& initiallyOn);
    QMenu* BuildPopup(const CValueVector& items, QWidget* parent, CValueMap& initiallyOn);
    void BindShortcut(const std::string& text, const std::string& action);
    void CompleteHelpMenu();
    void SetControls(const CValueMap& states, bool check);
    void Quit();

    CMessageThread* m_pThread = nullptr;
    CMessageIdFactory* m_pIds = nullptr;
    CLogger* m_pLogger = nullptr;
    std::string m_name = "CMainWindow";
    std::list<std::unique_ptr<CPluginBase>> m_children;
    CMainWindowImpl* m_pWindow = nullptr;
    CAboutDialog* m_pAbout = nullptr;
    QProcess* m_pHelp = nullptr;
    QString m_helpProgram, m_helpProfile;
    std::map<int, std::string> m_actionById;
    std::map<std::string, int> m_idByAction;
    std::map<int, QAction*> m_itemById;
    std::map<int, std::string> m_shortcuts;
    int m_nextId = 1;
    bool m_quitting = false;
    QMenu* m_pHelpMenu = nullptr;
    std::vector<const CValueMap*> m_documents;  // announced, not owned
};

}  // namespace TELV::Shell
