// The image attribute view: the attribute entries named in the view
// parameters' "parameters/whichentries" of an image document, shown as a
// read-only tree; and its factory.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QPointer>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/PluginSdk/TViewFactory.h"
#include "korlib2core/Value/CValueMap.h"
#include "wigpak_valuepanes/CValueEditWidget.h"

namespace TELV::ValuePanes {

class CImageAttributesViewPlugin : public CPluginBase {
public:
    ~CImageAttributesViewPlugin() override;
    void GetPluginSetup(CValueMap& setup) override;
    using CPluginBase::Init;
    // Never throws: a failure is reported on the standard error stream and
    // the view keeps what it had built.
    void Init(const void* data, const CValueMap& params) override;
    void DeleteData() override;
    void GetData(CValueMap& out) override;
    // Lets no TELV::CException out: the update stops at the failing step with
    // one line on the standard error stream.
    void UpdateParameters(const CValueMap& in) override;

    CValueEditWidget* Widget() const { return m_pWidget.data(); }
    const std::vector<std::string>& EntryNames() const { return m_names; }

private:
    void CloseWidget();

    CValueMap* m_pDocument = nullptr;
    std::string m_title;
    std::string m_description;
    QPointer<CValueEditWidget> m_pWidget;
    std::unique_ptr<CValueMap> m_pShown;
    std::vector<std::string> m_names;
};

class CImageAttributesViewFactory : public TViewFactory<CImageAttributesViewFactory, CImageAttributesViewPlugin> {
public:
    // An image pointer value that holds an image.
    static bool AcceptsContent(const CValue& content);
};

}  // namespace TELV::ValuePanes
