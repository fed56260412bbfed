/*
 * Shows chosen attributes of an image document in a tree. MakeWidget reads the wanted entry paths
 * from the view parameters, and UpdateParameters later looks them up in the image, clones what it
 * finds into a map of the view's own and gives that map to the widget. The tree therefore does not
 * depend on the image staying alive or unchanged. The widget's rows hold raw pointers into the
 * map, which fixes the order of closing.
 */
#include "wigpak_valuepanes/CImageAttributesViewPlugin.h"

#include <iostream>

#include <QFont>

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

CImageAttributesViewPlugin::CImageAttributesViewPlugin() : TViewPlugin("version 1.0.0", "Image Attributes View") {}

// Called here because m_pShown would otherwise be freed before the base class destructor runs,
// with the widget possibly still there.
CImageAttributesViewPlugin::~CImageAttributesViewPlugin() { CloseView(); }

void CImageAttributesViewPlugin::CloseView() {
    // The widget goes before the map, as its rows point at values that m_pShown owns.
    CloseWidget();
    m_pShown.reset();
}

void CImageAttributesViewPlugin::Init(const void* data, const CValueMap& params) {
    try {
        TViewPlugin::Init(data, params);
    } catch (...) {
        std::cerr << "EXCEPTRION catched" << std::endl;
    }
}

CValueEditWidget* CImageAttributesViewPlugin::MakeWidget(QWidget* parent, const CValueMap& params) {
    std::string name;
    bool named = false;
    if (const CValue* n = params.Entry(CValue_Key("name"), false); n && n->Type() == typeid(CValueString)) {
        name = n->String().Str();
        named = true;
    }
    auto* widget = new CValueEditWidget(parent, named ? name.c_str() : nullptr, Qt::WindowFlags());
    // The widget is the view's from here on, even when reading the entry names fails.
    m_pWidget = widget;
    QFont font(QStringLiteral("Courier"));
    font.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
    widget->setFont(font);
    widget->setWindowIcon(*Icon());
    // A second call must not append to the names of the first.
    m_names.clear();
    const CValue* p = params.Entry(CValue_Key("parameters"), false);
    if (p && p->GenericType() == CValue::VALTYPE_MAP) {
        const CValue* w = p->Map()->Entry(CValue_Key("whichentries"), false);
        if (w && w->GenericType() == CValue::VALTYPE_VECTOR) {
            const CValueVector* list = w->Vector();
            for (unsigned i = 0; i < list->Size(); ++i) {
                // The try sits inside the loop, so a bad entry costs that one name and the later
                // ones are still read.
                try {
                    const std::string text = list->EntryString(CValue_Key(i)).Str();
                    if (!text.empty()) m_names.push_back(text);
                } catch (const CException&) {
                    // a missing entry or one that is no string
                }
            }
        }
    }
    return widget;
}

QPixmap* CImageAttributesViewPlugin::Icon() const { return ViewIcon(1); }

void CImageAttributesViewPlugin::DeleteData() { CloseView(); }

void CImageAttributesViewPlugin::UpdateParameters(const CValueMap& in) {
    try {
        CValueMap* document = DocumentParameter(in);
        if (!document) return;
        TakeDocument(*document, "AttributeviewCount", "Attributeview");
        const CImage* image = UnwrapPointer<CImage>(document->Entry(CValue_Key("content"), true));
        // A pointer holding no image: the earlier tree stays.
        if (!image) return;
        // The new map is built aside: if a clone or an insertion throws, the earlier map and tree
        // stay as they were.
        auto shown = std::make_unique<CValueMap>();
        const CValueMap& attributes = image->Attributes();
        for (const std::string& name : m_names) {
            const CValue_Path path(name.c_str());
            const CValue* value = attributes.Entry(path, false);
            if (!value) continue;
            // The copy has an owner until SetEntry has returned; the release afterwards leaves it
            // to the map. Setting it under the same path rebuilds the nesting, so "Image/Creator"
            // becomes the entry Creator inside a map Image.
            std::unique_ptr<CValue> copy(value->Clone(CValue::TF_NONE));
            shown->SetEntry(path, copy.get());
            copy.release();
        }
        m_pShown = std::move(shown);
        m_description = ImageDescription(*image);
        if (m_pWidget) m_pWidget->SetValueMap(m_pShown.get(), false);
        SetCaption(*document);
    } catch (const CException& e) {
        std::cerr << "CImageAttributesViewPlugin - " << e.what() << std::endl;
    }
}

}  // namespace TELV::ValuePanes
