#include "wigpak_textpanes/CTextViewPlugin.h"

#include <memory>

#include <QFont>
#include <QPixmap>

#include "korlib2core/PluginSdk/PluginTable.h"
#include "korlib2core/PluginSdk/ViewTitles.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "wigpak_textpanes/TextPageIconXpm.h"

namespace TELV::TextPanes {

QPixmap* TextViewIcon() {
    // Never destroyed: a pixmap must not outlive the application object.
    static QPixmap* icon = new QPixmap(kTextPageIconXpm);
    return icon;
}

// ---------------------------------------------------------------------------
// CTextViewFactory

bool CTextViewFactory::AcceptsContent(const CValue& content) { return content.Type() == typeid(CValueString); }

// ---------------------------------------------------------------------------
// CTextViewPlugin

void CTextViewPlugin::GetPluginSetup(CValueMap& setup) {
    DescribeWidgetView<QWidget>(setup, "version 1.0.0", "TextView", m_pText.data());
}

void CTextViewPlugin::Init(const void*, const CValueMap& params) {
    QWidget* parent = ParentWidget<QWidget>(params);
    QString name;
    if (params.HasEntry(CValue_Key("name"))) name = QString::fromLocal8Bit(params.EntryString(CValue_Key("name")).Str());
    auto* text = new QTextEdit(parent);
    if (!name.isNull()) text->setObjectName(name);
    text->setReadOnly(true);
    QFont font(QStringLiteral("Courier"));
    font.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
    text->setFont(font);
    text->setWindowIcon(*TextViewIcon());
    m_pText = text;
}

void CTextViewPlugin::DeleteData() {
    if (m_pText) {
        m_pText->setAttribute(Qt::WA_DeleteOnClose);
        m_pText->close();
    }
    m_pText = nullptr;
}

void CTextViewPlugin::GetData(CValueMap& out) {
    const std::string caption = m_pText ? m_pText->windowTitle().toLocal8Bit().toStdString() : std::string();
    AnswerView(out, m_pDocument, caption, m_title, "(Text View)", TextViewIcon());
}

void CTextViewPlugin::UpdateParameters(const CValueMap& in) {
    if (!in.HasEntry(CValue_Key("document"))) return;
    CValueMap* document = const_cast<CValueMap*>(UnwrapPointer<CValueMap>(in.Entry(CValue_Key("document"), true)));
    if (!document || !document->HasEntry(CValue_Key("content"))) return;
    if (document != m_pDocument) {
        m_pDocument = document;
        const std::int32_t views = document->EntryLong(CValue_Key("TextviewCount"), 1);
        document->SetEntry(CValue_Key("TextviewCount"), new CValueLong(views + 1));
    }
    const std::string label = CaptionLabel(*document);
    m_title = NextViewTitle(*document, "TextCount", "Text");
    if (!m_pText) return;
    m_pText->setWindowTitle(QString::fromLocal8Bit((label + " - " + m_title).c_str()));
    // Plain text always: markup in a document is shown, never interpreted.
    const CString& content = document->EntryString(CValue_Key("content"));
    m_pText->setPlainText(QString::fromLocal8Bit(content.Str(), static_cast<qsizetype>(content.Length())));
    if (document->HasEntry(CValue_Key("label")))
        m_pText->setWindowTitle(QString::fromLocal8Bit(document->EntryString(CValue_Key("label")).Str()));
}

}  // namespace TELV::TextPanes

using namespace TELV::TextPanes;

TELV_PLUGIN_TABLE("",
    TELV_PLUGIN("TextView", CTextViewPlugin),
    TELV_PLUGIN("TextViewFactory", CTextViewFactory))
