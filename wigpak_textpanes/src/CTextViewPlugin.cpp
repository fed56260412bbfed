/*
 * Shows the string "content" of a document in a read-only QTextEdit and exports the view and its
 * factory by name. MakeWidget builds the widget that later updates fill through m_pWidget. Each
 * update first takes the document and advances its counters, and only then touches the widget, so
 * the counts move even when there is no widget.
 */
#include "wigpak_textpanes/CTextViewPlugin.h"

#include <QFont>
#include <QPixmap>

#include "korlib2core/PluginSdk/PluginTable.h"
#include "korlib2core/Value/CValueString.h"
#include "wigpak_textpanes/TextPageIconXpm.h"

namespace TELV::TextPanes {

// All views share this one pixmap. The first call needs a running application object, as QPixmap
// does.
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

CTextViewPlugin::CTextViewPlugin() : TViewPlugin("version 1.0.0", "TextView", "(Text View)") {}

QTextEdit* CTextViewPlugin::MakeWidget(QWidget* parent, const CValueMap& params) {
    const std::optional<std::string> name = NameParameter(params);
    auto* text = new QTextEdit(parent);
    if (name) text->setObjectName(QString::fromStdString(*name));
    text->setReadOnly(true);
    QFont font(QStringLiteral("Courier"));
    font.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
    text->setFont(font);
    text->setWindowIcon(*TextViewIcon());
    return text;
}

QPixmap* CTextViewPlugin::Icon() const { return TextViewIcon(); }

void CTextViewPlugin::UpdateParameters(const CValueMap& in) {
    CValueMap* document = DocumentParameter(in);
    // Nothing is counted or shown without a usable document.
    if (!document) return;
    // The per-document count is kept for the documents' readers; the title
    // itself counts updates.
    TakeDocument(*document, "TextviewCount", "Textview");
    // The first update of a document gives "Text", the next "Text 2".
    m_title = NextViewTitle(*document, "TextCount", "Text");
    if (!m_pWidget) return;
    SetCaption(*document);
    // Plain text always: markup in a document is shown, never interpreted.
    const CString& content = document->EntryString(CValue_Key("content"));
    // The length is passed along, so the text isn't cut at an embedded zero byte.
    m_pWidget->setPlainText(QString::fromLocal8Bit(content.Str(), static_cast<qsizetype>(content.Length())));
    if (document->HasEntry(CValue_Key("label")))
        m_pWidget->setWindowTitle(QString::fromLocal8Bit(document->EntryString(CValue_Key("label")).Str()));
}

}  // namespace TELV::TextPanes

using namespace TELV::TextPanes;

TELV_PLUGIN_TABLE("",
    TELV_PLUGIN("TextView", CTextViewPlugin),
    TELV_PLUGIN("TextViewFactory", CTextViewFactory))
