// The value view: a document whose "content" holds a value map, shown as a
// read-only tree; and its factory.
#pragma once

#include <string>

#include <QPointer>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/PluginSdk/TViewFactory.h"
#include "korlib2core/Value/CValueMap.h"
#include "wigpak_valuepanes/CValueEditWidget.h"

namespace TELV::ValuePanes {

class CValueViewPlugin : public CPluginBase {
public:
    void GetPluginSetup(CValueMap& setup) override;
    using CPluginBase::Init;
    // "parent" (a widget pointer value) and "name" (a string), both optional.
    void Init(const void* data, const CValueMap& params) override;
    void DeleteData() override;
    void GetData(CValueMap& out) override;
    // Takes "document": titles the view once per document and refills the tree.
    void UpdateParameters(const CValueMap& in) override;

    CValueEditWidget* Widget() const { return m_pWidget.data(); }

private:
    QPointer<CValueEditWidget> m_pWidget;
    CValueMap* m_pDocument = nullptr;
    std::string m_title;
};

class CValueViewFactory : public TViewFactory<CValueViewFactory, CValueViewPlugin> {
public:
    // A map pointer value.
    static bool AcceptsContent(const CValue& content);
};

}  // namespace TELV::ValuePanes
