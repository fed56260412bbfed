#include "wigpak_sections/SectionsPlugins.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QOpenGLContext>
#include <QtGui/QPixmap>
#include <QtWidgets/QToolBox>
#include <QtWidgets/QWidget>

#include <cstdio>
#include <memory>

#include "korlib2core/PluginSdk/PluginTable.h"
#include "korlib2core/PluginSdk/ViewTitles.h"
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

}  // namespace

// ---------------------------------------------------------------------------
// Library resources

const QPixmap& SectionsIcon() {
    static const QPixmap icon(c_sectionsIconXpm);
    return icon;
}

bool SystemOffersOpenGL() {
    // Without an application there is no platform to ask; that answer is not kept.
    if (QGuiApplication::instance() == nullptr) return false;
    static const bool offered = [] {
        QOpenGLContext context;
        return context.create();
    }();
    return offered;
}

const char* TypeWord(const CImage& image) { return PixelTypeWord(image.Type()); }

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

CVodovOzeridPlugin::CVodovOzeridPlugin() = default;

// The widget belongs to its Qt parent (or to itself after DeleteData).
CVodovOzeridPlugin::~CVodovOzeridPlugin() = default;

void CVodovOzeridPlugin::GetPluginSetup(CValueMap& setup) {
    DescribeWidgetView<QWidget>(setup, "version 1.0.0", "Pexa3DImageViewer", m_pWidget.data());
    setup.SetEntry(CValue_Path("widgets/control"),
                   new CValuePointer<QWidget>(m_pWidget ? static_cast<QWidget*>(m_pWidget->GetControlBox()) : nullptr));
    setup.SetEntry(CValue_Path("widgets/toolbar"),
                   new CValuePointer<QWidget>(m_pWidget ? m_pWidget->GetToolBar() : nullptr));
}

void CVodovOzeridPlugin::Init(const void*, const CValueMap& params) {
    QWidget* parent = ParentWidget<QWidget>(params);
    std::string name;
    if (params.HasEntry(CValue_Key("name"))) name = params.EntryString(CValue_Key("name")).Str();
    m_pWidget = new SectionKit::CVodovOzeridWidget(parent, name.c_str());
    m_pWidget->setWindowTitle(QStringLiteral("<unssigned view>"));
}

void CVodovOzeridPlugin::DeleteData() {
    if (m_pWidget) m_pWidget->close(true);
    m_pWidget = nullptr;
}

void CVodovOzeridPlugin::GetData(CValueMap& out) {
    const QString caption = m_pWidget ? m_pWidget->windowTitle() : QString();
    AnswerView(out, m_pDocument, caption.toUtf8().constData(), m_title, m_description,
               const_cast<QPixmap*>(&SectionsIcon()));
}

void CVodovOzeridPlugin::UpdateParameters(const CValueMap& params) {
    if (!params.HasEntry(CValue_Key("document"))) return;
    CValueMap* document = UnwrapPointer<CValueMap>(params.Entry(CValue_Key("document"), true));
    if (document == nullptr || !document->HasEntry(CValue_Key("content"))) return;

    if (document != m_pDocument) {
        m_pDocument = document;
        m_title = NextViewTitle(*document, "SliceviewCount", "Sliceview");
    }

    const std::string label = CaptionLabel(*document);
    const bool saved = document->HasEntry(CValue_Path("is_saved/image"))
                           ? document->Entry(CValue_Path("is_saved/image"), true)->Bool()
                           : false;
    const QString caption = QString(saved ? "%1 - %2" : "%1 - %2*")
                                .arg(QString::fromUtf8(label.c_str()), QString::fromUtf8(m_title.c_str()));
    if (m_pWidget) m_pWidget->setWindowTitle(caption);

    const bool updateContent = document->HasEntry(CValue_Path("update/content"))
                                   ? document->Entry(CValue_Path("update/content"), true)->Bool()
                                   : true;
    if (!updateContent) return;
    CImage* image = UnwrapPointer<CImage>(document->Entry(CValue_Key("content"), true));
    if (image == nullptr) return;
    if (m_pWidget) m_pWidget->setWindowIcon(QIcon(SectionsIcon()));
    m_description = DescribeImage(*image);
    if (m_pWidget) {
        m_pWidget->DrawImage(image);
        m_pWidget->update();
    }
}

// ---------------------------------------------------------------------------
// CVodovOzeridFactory

void CVodovOzeridFactory::GetPluginSetup(CValueMap&) {}

void CVodovOzeridFactory::Init(const void*, const CValueMap& params) { m_params = params; }

bool CVodovOzeridFactory::TestParameters(const CValueMap& params) {
    try {
        if (!params.HasEntry(CValue_Key("document"))) return false;
        const CValueMap* document = UnwrapPointer<CValueMap>(params.Entry(CValue_Key("document"), true));
        if (document == nullptr || !document->HasEntry(CValue_Key("content"))) return false;
        const CValue* content = document->Entry(CValue_Key("content"), true);
        if (content->Type() != typeid(CValuePointer<CImage>)) return false;
        const CImage* image = UnwrapPointer<CImage>(content);
        if (image == nullptr) return false;
        const auto dim = image->Size().Dim();
        if (dim != 2 && dim != 3) return false;
        const IImage::CType& t = image->Type();
        return t == IMAGE_BINARY_FG || t == IMAGE_BOOL || t == IMAGE_GREY_8 || t == IMAGE_GREY_16 ||
               t == IMAGE_GREY_32 || t == IMAGE_GREY_F || t == IMAGE_COMPLEX_F;
    } catch (...) {
        return false;
    }
}

void CVodovOzeridFactory::GetData(CValueMap& out) {
    auto view = std::make_unique<CVodovOzeridPlugin>();
    view->Init(nullptr, m_params);
    out.SetEntry(CValue_Key("view plugin"), new CValuePointer<CPluginBase>(view.get()));
    view.release();
}

// ---------------------------------------------------------------------------
// Creation by name

IPluginObject* CreateByName(const char* name, bool openGl) {
    if (!openGl) throw CException("VodovOzerid", c_noOpenGl, "");
    const std::string n = name ? name : "";
    if (n == "View" || n.empty()) return new CVodovOzeridPlugin();
    if (n == "Factory") return new CVodovOzeridFactory();
    return nullptr;
}

}  // namespace TELV::Sections

// The exports: the names are tested only when the system offers OpenGL.
TELV_PLUGIN_ENTRIES("View", TELV_PLUGIN("View", TELV::Sections::CVodovOzeridPlugin),
                    TELV_PLUGIN("Factory", TELV::Sections::CVodovOzeridFactory))
TELV_PLUGIN_EXPORT_CREATE()
TELV_PLUGIN_EXPORT_GET_PLUGIN_LIST()
TELV_PLUGIN_EXPORT_LIST_PLUGINS()

extern "C" __attribute__((visibility("default"))) TELV::IPluginObject* CreatePluginInstanceEx(const char* name) {
    return TELV::Sections::CreateByName(name, TELV::Sections::SystemOffersOpenGL());
}
