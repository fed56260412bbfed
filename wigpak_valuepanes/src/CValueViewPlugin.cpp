/*
 * Shows the value map of a document as a read-only tree. MakeWidget builds the widget, and
 * UpdateParameters titles the view and hands the widget the document's own map, without a copy. An
 * exception raised on the way is not caught here and goes to the caller.
 */
#include "wigpak_valuepanes/CValueViewPlugin.h"

#include <QFont>

#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "wigpak_valuepanes/ViewCommon.h"

namespace TELV::ValuePanes {

// ---------------------------------------------------------------------------
// CValueViewFactory

bool CValueViewFactory::AcceptsContent(const CValue& content) {
    // The type alone decides. A pointer that holds no map is accepted as well, and
    // UpdateParameters then shows an empty tree.
    return content.Type() == typeid(CValuePointer<CValueMap>);
}

// ---------------------------------------------------------------------------
// CValueViewPlugin

CValueViewPlugin::CValueViewPlugin() : TViewPlugin("version 1.0.0", "ValueView", "(Data View)") {}

void CValueViewPlugin::GetPluginSetup(CValueMap& setup) {
    TViewPlugin::GetPluginSetup(setup);
    // Set after the base class call, so this name stands whatever the base has entered.
    setup.SetEntry(CValue_Key("PluginName"), new CValueString("ValueView"));
}

CValueEditWidget* CValueViewPlugin::MakeWidget(QWidget* parent, const CValueMap& params) {
    const std::optional<std::string> name = NameParameter(params);
    auto* widget = new CValueEditWidget(parent, name ? name->c_str() : nullptr, Qt::WindowFlags());
    QFont font(QStringLiteral("Courier"));
    font.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
    widget->setFont(font);
    widget->setWindowIcon(*Icon());
    return widget;
}

QPixmap* CValueViewPlugin::Icon() const { return ViewIcon(0); }

void CValueViewPlugin::UpdateParameters(const CValueMap& in) {
    CValueMap* document = DocumentParameter(in);
    if (!document) return;
    TakeDocument(*document, "ValueviewCount", "Valueview");
    // SetValueMap takes a non-const map, hence the cast; filling the rows only reads it.
    CValueMap* content = const_cast<CValueMap*>(UnwrapPointer<CValueMap>(document->Entry(CValue_Key("content"), true)));
    // The document has been taken by now even when there is no widget to fill.
    if (!m_pWidget) return;
    SetCaption(*document);
    // A map pointer holding nothing shows an empty tree.
    m_pWidget->SetValueMap(content, false);
}

}  // namespace TELV::ValuePanes
