// The image attribute view: the attribute entries named in the view
// parameters' "parameters/whichentries" of an image document, shown as a
// read-only tree; and its factory.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "korlib2core/PluginSdk/TViewFactory.h"
#include "korgui/TViewPlugin.h"
#include "korlib2core/Value/CValueMap.h"
#include "wigpak_valuepanes/CValueEditWidget.h"

namespace TELV::ValuePanes {

class CImageAttributesViewPlugin : public TViewPlugin<CValueEditWidget> {
public:
    CImageAttributesViewPlugin();
    ~CImageAttributesViewPlugin() override;
    // Never throws: a failure is reported on the standard error stream and
    // the view keeps what it had built.
    void Init(const void* data, const CValueMap& params) override;
    using TViewPlugin::Init;
    void DeleteData() override;
    // Lets no TELV::CException out: the update stops at the failing step with
    // one line on the standard error stream.
    void UpdateParameters(const CValueMap& in) override;

    const std::vector<std::string>& EntryNames() const { return m_names; }

protected:
    // "name" (a string, other values are passed over) and the entry names of
    // "parameters/whichentries".
    CValueEditWidget* MakeWidget(QWidget* parent, const CValueMap& params) override;
    QPixmap* Icon() const override;

private:
    void CloseView();

    std::unique_ptr<CValueMap> m_pShown;
    std::vector<std::string> m_names;
};

class CImageAttributesViewFactory : public TViewFactory<CImageAttributesViewFactory, CImageAttributesViewPlugin> {
public:
    // An image pointer value that holds an image.
    static bool AcceptsContent(const CValue& content);
};

}  // namespace TELV::ValuePanes
