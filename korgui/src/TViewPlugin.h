// The frame of a view plug-in of the workbench: one Qt widget that shows one
// document. It holds what every view has (the widget, the document shown,
// the view's title counted in the document, its description) and answers
// the plug-in protocol with them; a view states only how its widget is made
// and what it shows.
//
//   class CTextViewPlugin : public TViewPlugin<QTextEdit> {
//   public:
//       CTextViewPlugin() : TViewPlugin("version 1.0.0", "TextView", "(Text View)") {}
//       void UpdateParameters(const CValueMap& in) override {
//           CValueMap* document = DocumentParameter(in);      // null: nothing to show
//           if (!document) return;
//           TakeDocument(*document, "TextviewCount", "Text");  // "Text", "Text 2", ... per document
//           if (Widget()) Widget()->setPlainText(...);
//       }
//   protected:
//       QTextEdit* MakeWidget(QWidget* parent, const CValueMap& params) override;
//       QPixmap* Icon() const override;
//   };
//   class CTextViewFactory : public TViewFactory<CTextViewFactory, CTextViewPlugin> { ... };
//
// The protocol as the frame answers it:
//   GetPluginSetup  "Version", "PluginType" "QtWidget", "PluginSubType" and the
//                   widget as "WidgetPtr" and "widgets/main" (override and call
//                   the frame's to add more entries);
//   Init            the widget from MakeWidget, under params["parent"];
//   GetData         "document", "caption" (the widget's window title), "label"
//                   (the title), "description", "icon";
//   DeleteData      closes the widget (CloseWidget), which then deletes itself.
//
// The widget belongs to its Qt parent, or to itself once closed: the frame
// only watches it (a QPointer), so a widget deleted by Qt reads as none.
// Header-only, for libraries that link Qt Widgets.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/PluginSdk/ViewTitles.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"

namespace TELV {

template <class TWidget>
class TViewPlugin : public CPluginBase {
public:
    // version and subType go to the set-up; description is what GetData
    // reports until the view sets another.
    TViewPlugin(const char* version, const char* subType, std::string description = std::string())
        : m_description(std::move(description)), m_version(version), m_subType(subType) {}

    void GetPluginSetup(CValueMap& setup) override {
        DescribeWidgetView<QWidget>(setup, m_version, m_subType, m_pWidget.data());
    }
    using CPluginBase::Init;
    // "parent" (a widget pointer value) and whatever MakeWidget reads.
    void Init(const void*, const CValueMap& params) override {
        m_pWidget = MakeWidget(ParentWidget<QWidget>(params), params);
    }
    void DeleteData() override { CloseWidget(); }
    void GetData(CValueMap& out) override {
        const std::string caption = m_pWidget ? m_pWidget->windowTitle().toStdString() : std::string();
        AnswerView(out, m_pDocument, caption, m_title, m_description, Icon());
    }

    TWidget* Widget() const { return m_pWidget.data(); }
    // The view's title: "word", "word 2", ... as given by TakeDocument.
    const std::string& Title() const { return m_title; }
    const std::string& Description() const { return m_description; }

protected:
    // The view's widget under parent (null without one), made once by Init.
    virtual TWidget* MakeWidget(QWidget* parent, const CValueMap& params) = 0;
    // The view's icon, not owned.
    virtual QPixmap* Icon() const = 0;

    // The document of in["document"] when that is a map pointer holding a
    // "content"; null otherwise.
    static CValueMap* DocumentParameter(const CValueMap& in) {
        if (!in.HasEntry(CValue_Key("document"))) return nullptr;
        auto* document = const_cast<CValueMap*>(UnwrapPointer<CValueMap>(in.Entry(CValue_Key("document"), true)));
        if (!document || !document->HasEntry(CValue_Key("content"))) return nullptr;
        return document;
    }
    // The string params["name"]; none without the entry (a value of another
    // type throws, as EntryString does).
    static std::optional<std::string> NameParameter(const CValueMap& params) {
        if (!params.HasEntry(CValue_Key("name"))) return std::nullopt;
        return std::string(params.EntryString(CValue_Key("name")).Str());
    }
    // Shows document from now on: when it is not the document shown so far,
    // the view takes the next title of the document's counter (see
    // NextViewTitle). Returns whether the document changed.
    bool TakeDocument(CValueMap& document, const char* counterKey, const char* word) {
        if (&document == m_pDocument) return false;
        m_pDocument = &document;
        m_title = NextViewTitle(document, counterKey, word);
        m_bContentShown = false;
        return true;
    }
    // For views that may skip an update that leaves the image alone (the
    // slice, volume and surface views; they call ContentShown once they show
    // it): whether the view has to take the document's image now. A view that
    // does not show its document's image yet (its first update, a new
    // document, or a take that did not get through) always takes it; a view
    // that shows it takes it again when the document's "update/content"
    // says the image changed (missing means it did). So a flag left by an
    // earlier update spares only views that already show the image.
    bool ContentToTake(const CValueMap& document) const {
        if (!m_bContentShown) return true;
        if (!document.HasEntry(CValue_Path("update/content"))) return true;
        return document.Entry(CValue_Path("update/content"), true)->Bool();
    }
    // Called once the view shows the image of its document.
    void ContentShown() { m_bContentShown = true; }
    // The widget's caption: the document's label and the view's title, as
    // "label - title" (with a "*" after an unsaved image when markUnsaved).
    void SetCaption(const CValueMap& document, bool markUnsaved = false) {
        if (!m_pWidget) return;
        std::string caption = CaptionLabel(document) + " - " + m_title;
        if (markUnsaved && !SavedImage(document)) caption += "*";
        m_pWidget->setWindowTitle(QString::fromStdString(caption));
    }
    // The document's "is_saved/image" (false when absent).
    static bool SavedImage(const CValueMap& document) {
        if (!document.HasEntry(CValue_Path("is_saved/image"))) return false;
        return document.Entry(CValue_Path("is_saved/image"), true)->Bool();
    }
    // Closes the widget so that it deletes itself; the view has none after.
    // A widget with its own way to close overrides this.
    virtual void CloseWidget() {
        if (QWidget* widget = m_pWidget.data()) {
            widget->setAttribute(Qt::WA_DeleteOnClose);
            widget->close();
        }
        m_pWidget = nullptr;
    }

    QPointer<TWidget> m_pWidget;
    CValueMap* m_pDocument = nullptr;
    std::string m_title;
    std::string m_description;
    bool m_bContentShown = false;

private:
    const char* m_version;
    const char* m_subType;
};

}  // namespace TELV
