// The text view: a document whose "content" is a string, shown as read-only
// plain text in a fixed-pitch font; and its factory.
#pragma once

#include <QTextEdit>

#include "korlib2core/PluginSdk/TViewFactory.h"
#include "korgui/TViewPlugin.h"
#include "korlib2core/Value/CValueMap.h"

namespace TELV::TextPanes {

class CTextViewPlugin : public TViewPlugin<QTextEdit> {
public:
    CTextViewPlugin();
    // Shows "document": counts "TextviewCount" once per document and
    // "TextCount" per update, and sets the caption and the text.
    void UpdateParameters(const CValueMap& in) override;

protected:
    // "name" (a string), optional.
    QTextEdit* MakeWidget(QWidget* parent, const CValueMap& params) override;
    QPixmap* Icon() const override;
};

class CTextViewFactory : public TViewFactory<CTextViewFactory, CTextViewPlugin> {
public:
    // A string value.
    static bool AcceptsContent(const CValue& content);
};

// The library's icon (34 x 34), made on first use.
QPixmap* TextViewIcon();

}  // namespace TELV::TextPanes
