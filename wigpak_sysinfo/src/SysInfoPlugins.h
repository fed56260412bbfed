// The plug-ins of wigpak_sysinfo: "MemInfo" publishes the status-bar line of
// system figures, "SystemInfoDialog" owns the system information page.
#pragma once

#include <string>

#include <QObject>
#include <QPointer>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/Value/CValueMap.h"

namespace TELV {
class CMessageIdFactory;
}

namespace TELV::SysInfo {

class CSystemInfoWidget;
class CSystemInfoDialog;

class CSystemInfoPlugin : public QObject, public CPluginBase {
    Q_OBJECT
public:
    CSystemInfoPlugin();
    // A widget without a Qt parent has no other owner and goes with the plug-in.
    ~CSystemInfoPlugin() override;
    void GetPluginSetup(CValueMap& setup) override;
    using CPluginBase::Init;
    // "parent" (optional widget) and "name" (required); the registry must
    // hold "tmp/messageidfactory". Creates the widget.
    void Init(const void* data, const CValueMap& params) override;
    void DeleteData() override;
    void GetData(CValueMap& data) override;
    void UpdateParameters(const CValueMap& params) override;

    CSystemInfoWidget* Widget() const;
    const std::string& InstanceName() const { return m_name; }

private:
    CMessageIdFactory* m_pIds = nullptr;
    std::string m_name;
    QPointer<QWidget> m_pWidget;
};

class CSystemInfoDialogPlugin : public CPluginBase {
public:
    // A dialog without a Qt parent has no other owner and goes with the plug-in.
    ~CSystemInfoDialogPlugin() override;
    void GetPluginSetup(CValueMap& setup) override;
    using CPluginBase::Init;
    // As the status plug-in's; creates the dialog hidden.
    void Init(const void* data, const CValueMap& params) override;
    void DeleteData() override;
    // Shows the dialog; writes nothing.
    void GetData(CValueMap& data) override;
    bool TestParameters(const CValueMap& params) override;
    void UpdateParameters(const CValueMap& params) override;

    CSystemInfoDialog* Dialog() const;

private:
    CMessageIdFactory* m_pIds = nullptr;
    std::string m_name;
    QPointer<QWidget> m_pDialog;
};

}  // namespace TELV::SysInfo
