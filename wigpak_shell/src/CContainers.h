// Widget plug-ins that gather other widget plug-ins: the tab container
// (QTabWidget pages), the tool box container (QToolBox pages) and the button
// panel whose buttons post actions.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <QGroupBox>
#include <QObject>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "wigpak_shell/ShellCommon.h"

class QBoxLayout;
class QPushButton;
class QTabWidget;
class QToolBox;

namespace TELV::Shell {

// Shared part of the two page containers.
class CPageContainer : public QObject, public CPluginBase {
    Q_OBJECT
public:
    ~CPageContainer() override;
    void GetPluginSetup(CValueMap& setup) override;
    using CPluginBase::Init;
    void Init(const void* data, const CValueMap& params) override;
    // Frees the page plug-ins (each DeleteData, then delete); the destructor
    // does it too.
    void DeleteData() override;
    void GetData(CValueMap&) override {}
    void UpdateParameters(const CValueMap& params) override;
    QWidget* PageWidget() const { return m_pPages; }
    std::size_t PageCount() const { return m_children.size(); }

protected:
    explicit CPageContainer(const char* function) : m_function(function) {}
    virtual QWidget* CreatePageWidget(QWidget* parent) = 0;
    virtual void AddPage(QWidget* widget, const QString& label) = 0;

    CLogger* m_pLogger = nullptr;
    std::string m_name;
    QWidget* m_pPages = nullptr;
    // The page plug-ins (owned) with their widgets, by plug-in.
    struct StPage {
        std::unique_ptr<CPluginBase> plugin;
        QWidget* widget = nullptr;
    };
    std::map<const CPluginBase*, StPage> m_children;
    const char* m_function;
};

class CTabContainer : public CPageContainer {
    Q_OBJECT
public:
    CTabContainer() : CPageContainer("CTabContainer::UpdateParameters") {}
    ~CTabContainer() override;

protected:
    QWidget* CreatePageWidget(QWidget* parent) override;
    void AddPage(QWidget* widget, const QString& label) override;
};

class CToolBox : public CPageContainer {
    Q_OBJECT
public:
    CToolBox() : CPageContainer("CToolBox::UpdateParameters") {}
    ~CToolBox() override;

protected:
    QWidget* CreatePageWidget(QWidget* parent) override;
    void AddPage(QWidget* widget, const QString& label) override;
};

// A group box whose buttons run in a row or a column.
class GroupBoxReorientable : public QGroupBox {
    Q_OBJECT
public:
    explicit GroupBoxReorientable(QWidget* parent);
    ~GroupBoxReorientable() override;
    Qt::Orientation Orientation() const { return m_orientation; }
    void AddButton(QWidget* button);

public slots:
    void setOrientation(Qt::Orientation orientation);

private:
    QBoxLayout* m_pLayout;
    Qt::Orientation m_orientation = Qt::Horizontal;
};

class CButtons : public QObject, public CPluginBase {
    Q_OBJECT
public:
    CButtons();
    ~CButtons() override;
    void GetPluginSetup(CValueMap& setup) override;
    using CPluginBase::Init;
    void Init(const void* data, const CValueMap& params) override;
    void DeleteData() override;
    void GetData(CValueMap&) override {}
    void UpdateParameters(const CValueMap& params) override;
    QPushButton* Button(const std::string& action) const;
    GroupBoxReorientable* Box() const { return m_pBox; }

public slots:
    void OnAction(const QString& action);

private:
    CMessageIdFactory* m_pIds = nullptr;
    CMessageThread* m_pThread = nullptr;
    CLogger* m_pLogger = nullptr;
    std::string m_name;
    std::map<std::string, QPushButton*> m_buttons;
    GroupBoxReorientable* m_pBox = nullptr;
};

}  // namespace TELV::Shell
