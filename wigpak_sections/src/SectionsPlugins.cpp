/*
 * Implements the slice viewer's view and factory and exports both under the names "View" and
 * "Factory". An image document first meets AcceptsContent, which looks at value type, dimensions
 * and pixel type. UpdateParameters then numbers and captions the view, and after that describes
 * and draws the image, so titles follow the document even when nothing is drawn. The viewer
 * pointer is null after closing, and the methods here test it before use. The icon and a real
 * OpenGL answer are function-local statics shared by the whole process.
 */
#include "wigpak_sections/SectionsPlugins.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QOpenGLContext>
#include <QtGui/QPixmap>
#include <QtWidgets/QToolBox>
#include <QtWidgets/QWidget>

#include <cstdio>

#include "korlib2core/PluginSdk/PluginTable.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/PixelTypeWord.h"
#include "sectionkit/CVodovOzeridWidget.h"
#include "wigpak_sections/SectionsIcon.h"

namespace TELV::Sections {

namespace {

constexpr const char* c_noOpenGl =
    "Your system is missing OpenGL support, which is essentially needed!\n"
    "Try to enable OpenGL on your system by installing an appropriate \n"
    "driver or library.";

[[noreturn]] void ThrowMissingOpenGl() { throw CException("VodovOzerid", c_noOpenGl, ""); }

}  // namespace

// ---------------------------------------------------------------------------
// Library resources

const QPixmap& SectionsIcon() {
    // Built on the first call and not at load time, because a QPixmap needs the GUI application to
    // exist already.
    static const QPixmap icon(c_sectionsIconXpm);
    return icon;
}

bool SystemOffersOpenGL() {
    // Without an application there is no platform to ask; that answer is not kept.
    if (QGuiApplication::instance() == nullptr) return false;
    // The lambda runs once and its answer, true or false, stays for the process; the test context
    // is destroyed as the lambda returns.
    static const bool offered = [] {
        QOpenGLContext context;
        return context.create();
    }();
    return offered;
}

void RequireOpenGl() {
    if (!SystemOffersOpenGL()) ThrowMissingOpenGl();
}

const char* TypeWord(const CImage& image) { return PixelTypeWord(image.Type()); }

// Joins extents, type word, bits and the first letter of the colour model. Bits are whole storage
// bytes times 8, so a bool image stored in one byte reads "8bpp". An empty model leaves the text
// ending in a space.
std::string DescribeImage(const CImage& image) {
    const CSize& size = image.Size();
    std::string text = std::to_string(size.x) + "x" + std::to_string(size.y);
    if (size.Dim() >= 3) text += "x" + std::to_string(size.z);
    text += " ";
    text += TypeWord(image);
    text += " " + std::to_string(image.Type().BytesPerPixel() * 8) + "bpp";
    const std::string& model = image.Type().ColorModel();
    text += " ";
    if (!model.empty()) text += model[0];
    return text;
}

// ---------------------------------------------------------------------------
// CVodovOzeridPlugin

CVodovOzeridPlugin::CVodovOzeridPlugin() : TViewPlugin("version 1.0.0", "Pexa3DImageViewer") {}

// The widget belongs to its Qt parent (or to itself after DeleteData).
CVodovOzeridPlugin::~CVodovOzeridPlugin() = default;

void CVodovOzeridPlugin::GetPluginSetup(CValueMap& setup) {
    TViewPlugin::GetPluginSetup(setup);
    // Without a viewer both entries are still set, holding null pointers, so a reader finds the
    // same keys before and after closing.
    setup.SetEntry(CValue_Path("widgets/control"),
                   new CValuePointer<QWidget>(m_pWidget ? static_cast<QWidget*>(m_pWidget->GetControlBox()) : nullptr));
    setup.SetEntry(CValue_Path("widgets/toolbar"),
                   new CValuePointer<QWidget>(m_pWidget ? m_pWidget->GetToolBar() : nullptr));
}

SectionKit::CVodovOzeridWidget* CVodovOzeridPlugin::MakeWidget(QWidget* parent, const CValueMap& params) {
    const std::string name = NameParameter(params).value_or(std::string());
    auto* widget = new SectionKit::CVodovOzeridWidget(parent, name.c_str());
    widget->setWindowTitle(QStringLiteral("<unssigned view>"));
    return widget;
}

// The cast only fits the base's signature: the pixmap is the shared static, so a caller must
// neither change nor delete it.
QPixmap* CVodovOzeridPlugin::Icon() const { return const_cast<QPixmap*>(&SectionsIcon()); }

void CVodovOzeridPlugin::CloseWidget() {
    if (m_pWidget) m_pWidget->close(true);
    m_pWidget = nullptr;
}

void CVodovOzeridPlugin::UpdateParameters(const CValueMap& params) {
    CValueMap* document = DocumentParameter(params);
    if (document == nullptr) return;
    // Numbering and caption come before the content checks, so a null image or content not to be
    // taken still updates both.
    TakeDocument(*document, "SliceviewCount", "Sliceview");
    SetCaption(*document, true);

    if (!ContentToTake(*document)) return;
    CImage* image = UnwrapPointer<CImage>(document->Entry(CValue_Key("content"), true));
    if (image == nullptr) return;
    if (m_pWidget) m_pWidget->setWindowIcon(QIcon(SectionsIcon()));
    // The description is stored even when the viewer is closed; only the drawing needs the widget.
    m_description = DescribeImage(*image);
    if (m_pWidget) {
        m_pWidget->DrawImage(image);
        m_pWidget->update();
        ContentShown();
    }
}

// ---------------------------------------------------------------------------
// CVodovOzeridFactory

bool CVodovOzeridFactory::AcceptsContent(const CValue& content) {
    // Comparing the type first turns a string or a pointer to another class into a plain refusal
    // before any unwrapping.
    if (content.Type() != typeid(CValuePointer<CImage>)) return false;
    const CImage* image = UnwrapPointer<CImage>(&content);
    if (image == nullptr) return false;
    const auto dim = image->Size().Dim();
    if (dim != 2 && dim != 3) return false;
    const IImage::CType& t = image->Type();
    return t == IMAGE_BINARY_FG || t == IMAGE_BOOL || t == IMAGE_GREY_8 || t == IMAGE_GREY_16 ||
           t == IMAGE_GREY_32 || t == IMAGE_GREY_F || t == IMAGE_COMPLEX_F;
}

}  // namespace TELV::Sections

// The exports: before any name, CreatePluginInstanceEx asks whether the
// system offers OpenGL (CreatePluginInstance does not).
namespace {
constexpr TELV::StCreateOptions c_createOptions{.emptyNameIsDefault = true,
                                                .require = &TELV::Sections::RequireOpenGl};
}  // namespace

TELV_PLUGIN_ENTRIES("View", TELV_PLUGIN("View", TELV::Sections::CVodovOzeridPlugin),
                    TELV_PLUGIN("Factory", TELV::Sections::CVodovOzeridFactory))
TELV_PLUGIN_EXPORT_CREATE_EX_WITH(c_createOptions)
TELV_PLUGIN_EXPORT_CREATE()
TELV_PLUGIN_EXPORT_GET_PLUGIN_LIST()
TELV_PLUGIN_EXPORT_LIST_PLUGINS()

namespace TELV::Sections {

// Takes the OpenGL answer from the caller instead of asking the system, so both outcomes can be
// had on one machine. The check precedes the name lookup, hence even an unknown name throws when
// openGl is false.
IPluginObject* CreateByName(const char* name, bool openGl) {
    if (!openGl) ThrowMissingOpenGl();
    // A null name counts as the empty one here.
    return PluginTable::CreateNamed(c_telvPluginTable, name ? name : "", c_telvDefaultPlugin,
                                    {.emptyNameIsDefault = true});
}

}  // namespace TELV::Sections
