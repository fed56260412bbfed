// The view containers of the workbench: the navigator (a list of every open
// view), the view stack (one view widget at a time) and the workspace (every
// view widget in a window of a multiple-document area). They follow the view
// messages, own neither views nor view widgets, and ask the repository to
// focus (or, in the workspace, to remove) a view the user picks.
#pragma once

#include <map>
#include <string>

#include <QFont>
#include <QListWidget>
#include <QMdiArea>
#include <QObject>
#include <QPixmap>
#include <QStackedWidget>
#include <QStyledItemDelegate>

#include "korlib2core/Messaging/CMessageIdFactory.h"
#include "korlib2core/Messaging/CMessageThread.h"
#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/Value/CValueMap.h"

namespace TELV::Workbench {

// Takes the communication thread and the message-id factory from the registry
// (required entries; a wrong type fails with the pointer's type error).
void TakeMessageServices(CMessageThread*& thread, CMessageIdFactory*& factory);
// Posts a message with a non-owning view payload, priority 1, asynchronously.
void PostViewMessage(CMessageThread* thread, CMessageIdFactory* factory, const char* name, CPluginBase* view);

// The list entry of a view: icon, bold caption and a smaller description.
struct StViewEntry {
    QPixmap icon;
    QString caption;
    QFont captionFont;
    QString description;
    QFont descriptionFont;
    QSize SizeHint() const;
};
inline constexpr int kViewEntryRole = Qt::UserRole + 1;

// Paints the entries as the navigator wants them.
class CViewItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class CViewListBox : public QListWidget {
    Q_OBJECT
public:
    explicit CViewListBox(QWidget* parent);
    ~CViewListBox() override;
};

class CNavigatorPlugin : public QObject, public CPluginBase {
    Q_OBJECT
public:
    CNavigatorPlugin();
    ~CNavigatorPlugin() override;

    void GetPluginSetup(CValueMap& setup) override;
    using CPluginBase::Init;
    void Init(const void* data, const CValueMap& params) override;
    void DeleteData() override {}
    void GetData(CValueMap&) override {}
    void UpdateParameters(const CValueMap& params) override;

    void AddNewView(CPluginBase* view);
    CViewListBox* ListBox() const { return m_pList; }
    CPluginBase* ActiveView() const { return m_pActive; }
    // The entry of a row (for tests and painting).
    static StViewEntry EntryOf(const QListWidgetItem* item);

public slots:
    void SlotHighlighted(int index);

private:
    void Connect(bool on);
    QListWidgetItem* MakeItem(CPluginBase* view);
    void RemoveView(CPluginBase* view);
    void RebuildView(CPluginBase* view);
    void SelectView(CPluginBase* view);

    CMessageIdFactory* m_pIds = nullptr;
    CMessageThread* m_pThread = nullptr;
    CViewListBox* m_pList = nullptr;
    std::map<QListWidgetItem*, CPluginBase*> m_itemToView;
    std::map<CPluginBase*, QListWidgetItem*> m_viewToItem;
    CPluginBase* m_pActive = nullptr;
};

class CViewStackPlugin : public QObject, public CPluginBase {
    Q_OBJECT
public:
    CViewStackPlugin();
    ~CViewStackPlugin() override;

    void GetPluginSetup(CValueMap& setup) override;
    using CPluginBase::Init;
    void Init(const void* data, const CValueMap& params) override;
    void DeleteData() override {}
    void GetData(CValueMap&) override {}
    void UpdateParameters(const CValueMap& params) override;

    QStackedWidget* Stack() const { return m_pStack; }
    QWidget* EmptyPage() const { return m_pEmpty; }
    QWidget* WidgetOf(CPluginBase* view) const;

public slots:
    void SlotWidgetActivated(QWidget* widget);

private:
    void Connect(bool on);
    void Raise(QWidget* widget);

    QStackedWidget* m_pStack = nullptr;
    QWidget* m_pEmpty = nullptr;
    QWidget* m_pCurrent = nullptr;
    std::map<CPluginBase*, QWidget*> m_viewToWidget;
    std::map<QWidget*, CPluginBase*> m_widgetToView;
    CMessageIdFactory* m_pIds = nullptr;
    CMessageThread* m_pThread = nullptr;
    std::string m_name, m_widgetPath;
    QMetaObject::Connection m_connection;
};

class CWorkspacePlugin : public QObject, public CPluginBase {
    Q_OBJECT
public:
    CWorkspacePlugin();
    ~CWorkspacePlugin() override;

    void GetPluginSetup(CValueMap& setup) override;
    using CPluginBase::Init;
    void Init(const void* data, const CValueMap& params) override;
    void DeleteData() override {}
    void GetData(CValueMap&) override {}
    void UpdateParameters(const CValueMap& params) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QMdiArea* Workspace() const { return m_pArea; }
    QWidget* WidgetOf(CPluginBase* view) const;

public slots:
    void SlotWidgetActivated(QWidget* widget);

private:
    void Connect(bool on);
    void ShowView(CPluginBase* view);
    void ForgetView(CPluginBase* view);
    void FocusView(CPluginBase* view);

    QMdiArea* m_pArea = nullptr;
    std::map<CPluginBase*, QWidget*> m_viewToWidget;
    std::map<QWidget*, CPluginBase*> m_widgetToView;
    CMessageIdFactory* m_pIds = nullptr;
    CMessageThread* m_pThread = nullptr;
    std::string m_name, m_widgetPath;
    QMetaObject::Connection m_connection;
};

}  // namespace TELV::Workbench
