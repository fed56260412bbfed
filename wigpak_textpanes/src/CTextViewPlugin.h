// The text view: a document whose "content" is a string, shown as read-only
// plain text in a fixed-pitch font; and its factory.
#pragma once

#include <string>

#include <QPointer>
#include <QTextEdit>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/PluginSdk/TViewFactory.h"
#include "korlib2core/Value/CValueMap.h"

namespace TELV::TextPanes {

class CTextViewPlugin : public CPluginBase {
public:
    void GetPluginSetup(CValueMap& setup) override;
    using CPluginBase::Init;
    // "parent" (a widget pointer value) and "name" (a string), both optional.
    void Init(const void* data, const CValueMap& params) override;
    void DeleteData() override;
    void GetData(CValueMap& out) override;
    // Shows "document": counts "TextviewCount" once per document and
    // "TextCount" per update, and sets the caption and the text.
    void UpdateParameters(const CValueMap& in) override;

    QTextEdit* Widget() const { return m_pText.data(); }

private:
    QPointer<QTextEdit> m_pText;
    CValueMap* m_pDocument = nullptr;
    std::string m_title;
};

class CTextViewFactory : public TViewFactory<CTextViewFactory, CTextViewPlugin> {
public:
    // A string value.
    static bool AcceptsContent(const CValue& content);
};

// The library's icon (34 x 34), made on first use.
QPixmap* TextViewIcon();

}  // namespace TELV::TextPanes
