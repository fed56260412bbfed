// The value view: a document whose "content" holds a value map, shown as a
// read-only tree; and its factory.
#pragma once

#include "korlib2core/PluginSdk/TViewFactory.h"
#include "korgui/TViewPlugin.h"
#include "korlib2core/Value/CValueMap.h"
#include "wigpak_valuepanes/CValueEditWidget.h"

namespace TELV::ValuePanes {

class CValueViewPlugin : public TViewPlugin<CValueEditWidget> {
public:
    CValueViewPlugin();
    void GetPluginSetup(CValueMap& setup) override;
    // Takes "document": titles the view once per document and refills the tree.
    void UpdateParameters(const CValueMap& in) override;

protected:
    // "name" (a string), optional.
    CValueEditWidget* MakeWidget(QWidget* parent, const CValueMap& params) override;
    QPixmap* Icon() const override;
};

class CValueViewFactory : public TViewFactory<CValueViewFactory, CValueViewPlugin> {
public:
    // A map pointer value.
    static bool AcceptsContent(const CValue& content);
};

}  // namespace TELV::ValuePanes
