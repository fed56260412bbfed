#include "wigpak_valuepanes/CValueViewPlugin.h"

#include <memory>

#include <QFont>

#include "korlib2core/PluginSdk/ViewTitles.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "wigpak_valuepanes/ViewCommon.h"

namespace TELV::ValuePanes {

// ---------------------------------------------------------------------------
// CValueViewFactory

bool CValueViewFactory::AcceptsContent(const CValue& content) {
    return content.Type() == typeid(CValuePointer<CValueMap>);
}

// ---------------------------------------------------------------------------
// CValueViewPlugin

void CValueViewPlugin::GetPluginSetup(CValueMap& setup) {
    DescribeWidgetView<QWidget>(setup, "version 1.0.0", "ValueView", m_pWidget.data());
    setup.SetEntry(CValue_Key("PluginName"), new CValueString("ValueView"));
}

void CValueViewPlugin::Init(const void*, const CValueMap& params) {
    QWidget* parent = ParentWidget<QWidget>(params);
    std::string name;
    bool named = false;
    if (params.HasEntry(CValue_Key("name"))) {
        name = params.EntryString(CValue_Key("name")).Str();
        named = true;
    }
    m_pWidget = new CValueEditWidget(parent, named ? name.c_str() : nullptr, Qt::WindowFlags());
    QFont font(QStringLiteral("Courier"));
    font.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
    m_pWidget->setFont(font);
    m_pWidget->setWindowIcon(*ViewIcon(0));
}

void CValueViewPlugin::DeleteData() {
    if (m_pWidget) {
        m_pWidget->setAttribute(Qt::WA_DeleteOnClose);
        m_pWidget->close();
    }
    m_pWidget = nullptr;
}

void CValueViewPlugin::GetData(CValueMap& out) {
    const std::string caption = m_pWidget ? m_pWidget->windowTitle().toStdString() : std::string();
    AnswerView(out, m_pDocument, caption, m_title, "(Data View)", ViewIcon(0));
}

void CValueViewPlugin::UpdateParameters(const CValueMap& in) {
    if (!in.HasEntry(CValue_Key("document"))) return;
    CValueMap* document = const_cast<CValueMap*>(UnwrapPointer<CValueMap>(in.Entry(CValue_Key("document"), true)));
    if (!document || !document->HasEntry(CValue_Key("content"))) return;
    if (document != m_pDocument) {
        m_pDocument = document;
        m_title = NextViewTitle(*document, "ValueviewCount", "Valueview");
    }
    CValueMap* content = const_cast<CValueMap*>(UnwrapPointer<CValueMap>(document->Entry(CValue_Key("content"), true)));
    const std::string label = CaptionLabel(*document);
    if (!m_pWidget) return;
    m_pWidget->setWindowTitle(QString::fromLocal8Bit((label + " - " + m_title).c_str()));
    // A map pointer holding nothing shows an empty tree.
    m_pWidget->SetValueMap(content, false);
}

}  // namespace TELV::ValuePanes
