#include "wigpak_valuepanes/CImageAttributesViewPlugin.h"

#include <iostream>

#include <QFont>

#include "korlib2core/PluginSdk/ViewTitles.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "wigpak_valuepanes/ViewCommon.h"

namespace TELV::ValuePanes {

// ---------------------------------------------------------------------------
// CImageAttributesViewFactory

bool CImageAttributesViewFactory::AcceptsContent(const CValue& content) {
    if (content.Type() != typeid(CValuePointer<CImage>)) return false;
    return UnwrapPointer<CImage>(&content) != nullptr;
}

// ---------------------------------------------------------------------------
// CImageAttributesViewPlugin

CImageAttributesViewPlugin::~CImageAttributesViewPlugin() { CloseWidget(); }

void CImageAttributesViewPlugin::CloseWidget() {
    if (m_pWidget) {
        m_pWidget->setAttribute(Qt::WA_DeleteOnClose);
        m_pWidget->close();
    }
    m_pWidget = nullptr;
    m_pShown.reset();
}

void CImageAttributesViewPlugin::GetPluginSetup(CValueMap& setup) {
    DescribeWidgetView<QWidget>(setup, "version 1.0.0", "Image Attributes View", m_pWidget.data());
}

void CImageAttributesViewPlugin::Init(const void*, const CValueMap& params) {
    try {
        QWidget* parent = ParentWidget<QWidget>(params);
        std::string name;
        bool named = false;
        if (const CValue* n = params.Entry(CValue_Key("name"), false); n && n->Type() == typeid(CValueString)) {
            name = n->String().Str();
            named = true;
        }
        m_pWidget = new CValueEditWidget(parent, named ? name.c_str() : nullptr, Qt::WindowFlags());
        QFont font(QStringLiteral("Courier"));
        font.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
        m_pWidget->setFont(font);
        m_pWidget->setWindowIcon(*ViewIcon(1));
        m_names.clear();
        const CValue* p = params.Entry(CValue_Key("parameters"), false);
        if (p && p->GenericType() == CValue::VALTYPE_MAP) {
            const CValue* w = p->Map()->Entry(CValue_Key("whichentries"), false);
            if (w && w->GenericType() == CValue::VALTYPE_VECTOR) {
                const CValueVector* list = w->Vector();
                for (unsigned i = 0; i < list->Size(); ++i) {
                    try {
                        const std::string text = list->EntryString(CValue_Key(i)).Str();
                        if (!text.empty()) m_names.push_back(text);
                    } catch (const CException&) {
                        // a missing entry or one that is no string
                    }
                }
            }
        }
    } catch (...) {
        std::cerr << "EXCEPTRION catched" << std::endl;
    }
}

void CImageAttributesViewPlugin::DeleteData() { CloseWidget(); }

void CImageAttributesViewPlugin::GetData(CValueMap& out) {
    const std::string caption = m_pWidget ? m_pWidget->windowTitle().toStdString() : std::string();
    AnswerView(out, m_pDocument, caption, m_title, m_description, ViewIcon(1));
}

void CImageAttributesViewPlugin::UpdateParameters(const CValueMap& in) {
    try {
        if (!in.HasEntry(CValue_Key("document"))) return;
        CValueMap* document =
            const_cast<CValueMap*>(UnwrapPointer<CValueMap>(in.Entry(CValue_Key("document"), true)));
        if (!document || !document->HasEntry(CValue_Key("content"))) return;
        if (document != m_pDocument) {
            m_pDocument = document;
            m_title = NextViewTitle(*document, "AttributeviewCount", "Attributeview");
        }
        const CImage* image = UnwrapPointer<CImage>(document->Entry(CValue_Key("content"), true));
        // A pointer holding no image: the earlier tree stays.
        if (!image) return;
        auto shown = std::make_unique<CValueMap>();
        const CValueMap& attributes = image->Attributes();
        for (const std::string& name : m_names) {
            const CValue_Path path(name.c_str());
            const CValue* value = attributes.Entry(path, false);
            if (!value) continue;
            std::unique_ptr<CValue> copy(value->Clone(CValue::TF_NONE));
            shown->SetEntry(path, copy.get());
            copy.release();
        }
        m_pShown = std::move(shown);
        m_description = ImageDescription(*image);
        if (m_pWidget) m_pWidget->SetValueMap(m_pShown.get(), false);
        const std::string label = CaptionLabel(*document);
        if (m_pWidget) m_pWidget->setWindowTitle(QString::fromLocal8Bit((label + " - " + m_title).c_str()));
    } catch (const CException& e) {
        std::cerr << "CImageAttributesViewPlugin - " << e.what() << std::endl;
    }
}

}  // namespace TELV::ValuePanes
