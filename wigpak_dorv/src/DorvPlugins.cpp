/*
 * Connects the surface widget to the plugin framework through a view, a factory and a tool plugin.
 * The view takes a document map, checks that its content is an image pointer, hands the image to
 * CDORVDisplayWidget and composes the description text. The factory and the tool only decide which
 * content they accept. The view can exist without a widget, so m_pWidget is tested before each
 * use.
 */
#include "wigpak_dorv/DorvPlugins.h"

#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <iostream>
#include <memory>

#include "DORV/GLObject.h"
#include "DORV/GLObjectListForNeighborhood.h"
#include "DORV/GLWrap.h"
#include "DORV/Neighborhood.h"
#include "korlib2core/PluginSdk/PluginTable.h"
#include "korlib2core/PluginSdk/ViewTitles.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2image/Image/CImage.h"
#include "wigpak_dorv/CDORVDisplayWidget.h"
#include "wigpak_dorv/DorvIcon.h"

namespace TELV::Dorv {

namespace {

constexpr const char* c_version = "version devel";

// The image of a document map's "content"; null when there is none or it is
// no image pointer value.
const CImage* ContentImage(const CValueMap& document) {
    const CValue* content = document.Entry(CValue_Key("content"), false);
    if (content == nullptr || content->Type() != typeid(CValuePointer<CImage>)) return nullptr;
    return UnwrapPointer<CImage>(content);
}

// Wider than IsBinaryImage: a 32-bit grey image with an OBJECTS attribute is drawn when it is
// handed over, although TestParameters and both AcceptsContent methods turn it down.
bool CanRender(const CImage& image) {
    if (IsBinaryImage(image)) return true;
    return image.Type() == IMAGE_GREY_32 && image.Attributes().HasEntry(CValue_Key("OBJECTS"));
}

}  // namespace

bool IsBinaryImage(const CImage& image) {
    return image.Type() == IMAGE_BINARY_FG || image.Type() == IMAGE_BOOL;
}

const QPixmap& DorvIcon() {
    // Built on the first call and not at library load, because a QPixmap needs the running Qt
    // application.
    static const QPixmap icon(c_dorvIconXpm);
    return icon;
}

// ---------------------------------------------------------------------------
// CDORVViewPlugin

CDORVViewPlugin::CDORVViewPlugin() : TViewPlugin(c_version, "DORV3DImageViewer") {}

// The widget belongs to its Qt parent, or to DeleteData.
CDORVViewPlugin::~CDORVViewPlugin() = default;

// Every exception ends here, so the plugin remains usable without a widget and later updates still
// set its description.
void CDORVViewPlugin::Init(const void* data, const CValueMap& params) {
    try {
        TViewPlugin::Init(data, params);
    } catch (...) {
        // A view without a widget: its set-up names none.
    }
}

CDORVDisplayWidget* CDORVViewPlugin::MakeWidget(QWidget* parent, const CValueMap& params) {
    const std::string name = NameParameter(params).value_or(std::string());
    auto* widget = new CDORVDisplayWidget(parent, name.c_str());
    widget->setWindowIcon(QIcon(DorvIcon()));
    return widget;
}

// The pointer leads to the one shared icon, so a caller must neither change nor delete it.
QPixmap* CDORVViewPlugin::Icon() const { return const_cast<QPixmap*>(&DorvIcon()); }

bool CDORVViewPlugin::TestParameters(const CValueMap& document) {
    try {
        const CImage* image = ContentImage(document);
        return image != nullptr && IsBinaryImage(*image);
    } catch (...) {
        return false;
    }
}

// A CException, such as the one RenderImage throws for a null image, is printed and goes no
// further; other exceptions pass to the caller.
void CDORVViewPlugin::UpdateParameters(const CValueMap& params) {
    try {
        ShowDocument(params);
    } catch (const CException& e) {
        std::cout << e.what() << std::endl;
    }
}

void CDORVViewPlugin::ShowDocument(const CValueMap& params) {
    // Shared by both early exits, so that a wrong document also removes the surface of the one
    // before.
    const auto notAnImage = [this] {
        if (m_pWidget) m_pWidget->ClearLists();
        m_bContentShown = false;
        m_description = "*** Not an image! ***";
    };
    if (!params.HasEntry(CValue_Key("document"))) {
        notAnImage();
        return;
    }
    CValueMap* document = UnwrapPointer<CValueMap>(params.Entry(CValue_Key("document"), true));
    // The type is compared before the content is unwrapped as an image further down; a pointer of
    // the right type may still be null, which is handled separately.
    if (document == nullptr || !document->HasEntry(CValue_Key("content")) ||
        document->Entry(CValue_Key("content"), true)->Type() != typeid(CValuePointer<CImage>)) {
        notAnImage();
        return;
    }
    TakeDocument(*document, "SurfacerenderingCount", "Surfacerendering");
    const CImage* image = UnwrapPointer<CImage>(document->Entry(CValue_Key("content"), true));
    SetCaption(*document, true);

    if (image == nullptr) {
        // Nothing to describe: the null image is refused where it is drawn.
        if (m_pWidget) {
            GLObjectList none;
            // This call throws, so the return below is reached only when there is no widget.
            m_pWidget->RenderImage(nullptr, none);
        }
        return;
    }
    const CSize& size = image->Size();
    m_description = std::to_string(size.x) + "x" + std::to_string(size.y) + "x" + std::to_string(size.z) + " ";
    if (CanRender(*image)) {
        GLObjectList list;
        GLObjectListForNeighborhood(Neighborhood::N14I, list);
        if (m_pWidget) {
            // The costly search and compilation run only when the content has to be taken.
            // ContentShown comes after RenderImage, so it is skipped if that throws.
            if (ContentToTake(*document)) {
                m_pWidget->RenderImage(image, list);
                ContentShown();
            }
            // The count is that of the fine list, also when the coarse one is on screen. Without a
            // widget the description ends after the size.
            m_description += std::to_string(m_pWidget->FineInfo().triangles()) + " trgls";
        }
    } else {
        if (m_pWidget) m_pWidget->ShowExtentOnly(*image);
        m_bContentShown = false;
        m_description += "can not render this";
    }
}

// ---------------------------------------------------------------------------
// CDORVFactoryPlugin

void CDORVFactoryPlugin::GetPluginSetup(CValueMap& setup) {
    setup.SetEntry(CValue_Key("Version"), new CValueString(c_version));
}

bool CDORVFactoryPlugin::AcceptsContent(const CValue& content) {
    if (content.Type() != typeid(CValuePointer<CImage>)) return false;
    const CImage* image = UnwrapPointer<CImage>(&content);
    // Only three-dimensional binary images pass. The null test must stay first, as the other two
    // read the image.
    return image != nullptr && IsBinaryImage(*image) && image->Size().Dim() == 3;
}

// ---------------------------------------------------------------------------
// CDORVToolPlugin

CDORVToolPlugin::CDORVToolPlugin() : TViewTool(c_version) {}

// The same test as the factory's without the condition on dimensions, so a flat binary image is
// accepted here but not there.
bool CDORVToolPlugin::AcceptsContent(const CValue& content) {
    if (content.Type() != typeid(CValuePointer<CImage>)) return false;
    const CImage* image = UnwrapPointer<CImage>(&content);
    return image != nullptr && IsBinaryImage(*image);
}

}  // namespace TELV::Dorv

namespace {
constexpr TELV::StCreateOptions c_createOptions{.emptyNameIsDefault = true};  // "" also gives a view
}  // namespace

TELV_PLUGIN_ENTRIES("View", TELV_PLUGIN("View", TELV::Dorv::CDORVViewPlugin),
                    TELV_PLUGIN("Factory", TELV::Dorv::CDORVFactoryPlugin),
                    TELV_PLUGIN("Tool", TELV::Dorv::CDORVToolPlugin))
TELV_PLUGIN_EXPORT_CREATE_EX_WITH(c_createOptions)
TELV_PLUGIN_EXPORT_CREATE()
TELV_PLUGIN_EXPORT_GET_PLUGIN_LIST()
TELV_PLUGIN_EXPORT_LIST_PLUGINS()
