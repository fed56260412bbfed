/*
 * Offers volume rendering to the workbench through a factory, a view and a tool. The factory
 * checks OpenGL, accepts an image and remembers its classification, then writes the chosen engine
 * and classification as strings into the parameters. MakeWidget reads those strings back to build
 * the widget, and UpdateParameters later hands it the document's image. A view made without a
 * classification derives it from the image with the same function the factory uses. The OpenGL
 * report is guarded by one flag for the whole process.
 */
#include <GL/glew.h>

#include "wigpak_brickshade/BrickshadePlugins.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>

#include <iostream>
#include <memory>

#include "korlib2core/PluginSdk/PluginTable.h"
#include "korlib2core/PluginSdk/ViewTitles.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelTypeWord.h"
#include "wigpak_brickshade/CBrickshade.h"
#include "wigpak_brickshade/CRenderWidget.h"
#include "wigpak_brickshade/Editors/CRenderEngineSelectionDialog.h"
#include "wigpak_brickshade/GlContext.h"
#include "wigpak_brickshade/GlExtHelper.h"

using namespace TELV;

namespace Kalo {

namespace {

// Returned by reference so that CanMakeViews can set the flag and the test hook can clear it.
bool& ReportPrinted() {
    static bool printed = false;
    return printed;
}

// Shows the wait cursor while it lives.
struct StWaitCursor {
    // The cast gives null when there is no application or one without widgets; the cursor is then
    // left alone and m_bSet stays false.
    StWaitCursor() {
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            m_bSet = true;
        }
    }
    ~StWaitCursor() {
        // Qt keeps override cursors on a stack, so each one set needs exactly one restore, and a
        // restore without a set could remove somebody else's cursor.
        if (m_bSet) QApplication::restoreOverrideCursor();
    }
    // A copy would carry m_bSet along and restore the cursor twice.
    StWaitCursor(const StWaitCursor&) = delete;
    StWaitCursor& operator=(const StWaitCursor&) = delete;
    bool m_bSet = false;
};

// Expects a current context. A string the context doesn't give, such as GL_EXTENSIONS in a core
// profile, comes back null and its line is left out.
void PrintCurrentStrings(std::ostream& out) {
    const struct {
        const char* label;
        GLenum name;
    } lines[] = {{"Open Gl Vendor:     ", GL_VENDOR},
                 {"Open Gl Version:    ", GL_VERSION},
                 {"Open Gl Extensions: ", GL_EXTENSIONS},
                 {"Open Gl Renderer:   ", GL_RENDERER},
                 {"Open Gl Shading Language: ", GL_SHADING_LANGUAGE_VERSION}};
    for (const auto& line : lines)
        if (const GLubyte* text = glGetString(line.name))
            out << line.label << reinterpret_cast<const char*>(text) << "\n";
    out << "\n";
}

// A 32x32 dark-red gem, lit from the upper left.
QPixmap GemIcon() {
    // A QPixmap needs a GUI application. Without one the icon is a null pixmap, so the plugin
    // object can still be constructed.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return QPixmap();
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF top(16, 3), left(3, 12), right(29, 12), bottom(16, 29), midLeft(10, 12), midRight(22, 12);
    // The radius of 26 around the light point reaches past the farthest corner, bottom, which is
    // about 22 away, so the whole gem lies within the gradient.
    QRadialGradient light(QPointF(9, 8), 26);
    light.setColorAt(0, QColor(230, 90, 90));
    light.setColorAt(0.5, QColor(150, 20, 30));
    light.setColorAt(1, QColor(70, 5, 10));
    p.setPen(QPen(QColor(60, 0, 5), 1));
    p.setBrush(light);
    QPainterPath gem;
    gem.moveTo(top);
    gem.lineTo(right);
    gem.lineTo(bottom);
    gem.lineTo(left);
    gem.closeSubpath();
    p.drawPath(gem);
    p.setPen(QPen(QColor(255, 190, 190, 160), 1));
    // The facet lines come after the filled outline, which would otherwise paint over them.
    p.drawLine(left, right);
    p.drawLine(midLeft, bottom);
    p.drawLine(midRight, bottom);
    p.drawLine(top, midLeft);
    p.drawLine(top, midRight);
    return pixmap;
}

// Each of the three sides needs at least 4 voxels: 4x4x4 passes, while 64x64x3 and a plain 2D
// image are refused. The factory and the tool share this test.
bool VolumeShape(const CImage& image) {
    const CSize& size = image.Size();
    return size.Dim() == 3 && size.x > 3 && size.y > 3 && size.z > 3;
}

}  // namespace

// Uses the current context if there is one and leaves it in place. If no temporary context can be
// made either, only the closing blank line is written.
void PrintOpenGLInfo(std::ostream& out) {
    if (HasCurrentContext()) {
        PrintCurrentStrings(out);
        return;
    }
    // No context is current here (the workbench asks outside any paint): a
    // temporary one on the same implementation.
    if (!WithTemporaryContext([&out] { PrintCurrentStrings(out); })) out << "\n";
}

// Makes the next CanMakeViews probe and print again, as on the first call in a process.
void ResetOpenGLReportForTest() { ReportPrinted() = false; }

// A 64x64x64 8-bit grey volume gives "64x64x64 int 8bpp G". The third size appears only for 3D
// images, and just the first letter of the colour model is used; with an empty model the text ends
// in a blank.
std::string DescribeVolume(const CImage& image) {
    const CSize& size = image.Size();
    std::string text = std::to_string(size.x) + "x" + std::to_string(size.y);
    if (size.Dim() == 3) text += "x" + std::to_string(size.z);
    text += " ";
    text += PixelTypeWord(image.Type());
    text += " " + std::to_string(image.Type().BytesPerPixel() * 8) + "bpp ";
    const std::string& model = image.Type().ColorModel();
    if (!model.empty()) text += model[0];
    return text;
}

// The two-valued test comes first, so such an image is PRE_MONO whatever its header says about
// labels. The label count itself is thrown away; only whether the header yields one matters.
EnClassification ClassificationOf(const CImage& image) {
    std::uint64_t labels = 0;
    if (image.Type() == IMAGE_BINARY_FG) return CLASSIFICATION_PRE_MONO;
    if (CZarnHeaderTools::GetNumberOfLabels(image, labels)) return CLASSIFICATION_PRE_LABEL;
    return CLASSIFICATION_POST;
}

}  // namespace Kalo

// ---------------------------------------------------------------------------
// CBrickshadeFactory

bool CBrickshadeFactory::CanMakeViews() {
    // Probing and printing are repeated on each call until they succeed once; after that a call
    // only asks HasRenderEngines.
    if (!Kalo::ReportPrinted()) {
        if (!Kalo::ProbeOpenGL()) return false;
        Kalo::PrintOpenGLInfo(std::cout);
        const std::list<Kalo::EnRenderEngine> engines = Kalo::GetSupportedEngines();
        if (engines.empty()) {
            std::cout << "No render engine supported at all." << std::endl;
            return false;
        }
        std::cout << "FBO: " << (Kalo::HasFramebufferObjects() ? "yes" : "no") << std::endl;
        std::cout << "SUPPORTED ENGINES: ";
        for (Kalo::EnRenderEngine e : engines) {
            std::cout << Kalo::CRenderEngineUtilities::MapEngineEnumToString(e);
            // No comma follows the auto-select entry.
            if (e != Kalo::RENDER_ENGINE_AUTO_SELECT) std::cout << ", ";
        }
        std::cout << '\b' << std::endl;
        // Set only after both early returns, so a failed probe or an empty engine list is tried
        // afresh on the next call.
        Kalo::ReportPrinted() = true;
    }
    return Kalo::HasRenderEngines();
}

bool CBrickshadeFactory::AcceptsContent(const CValue& content) {
    // Compares the exact wrapper type, so content of another type is refused before it is
    // unwrapped as an image.
    if (content.Type() != typeid(CValuePointer<CImage>)) return false;
    const CImage* image = UnwrapPointer<CImage>(&content);
    if (image == nullptr) return false;
    const IImage::CType& type = image->Type();
    if (!(type == IMAGE_GREY_8 || type == IMAGE_BOOL || type == IMAGE_BINARY_FG)) return false;
    if (!Kalo::VolumeShape(*image)) return false;
    // Kept for ChooseEngine, which therefore has to run after this call. Refused content leaves
    // the earlier classification unchanged.
    m_eClassification = Kalo::ClassificationOf(*image);
    return true;
}

// Returns false only when the user cancels the dialog. Otherwise params gains both entries that
// MakeWidget reads.
bool CBrickshadeFactory::ChooseEngine(CValueMap& params) {
    Kalo::EnRenderEngine engine;
    const CValue* parameters = params.Entry(CValue_Key("parameters"), false);
    const CValue* showDialog = nullptr;
    // The const_cast is there to call Map() on a const value; the map is only read. If
    // "parameters" is absent or not a map, showDialog stays null and the engine is selected
    // automatically.
    if (parameters && parameters->GenericType() == CValue::VALTYPE_MAP)
        showDialog = const_cast<CValue*>(parameters)->Map()->Entry(CValue_Key("bShowDlg"), false);
    // The type is checked before Bool() is called, so an entry of another type counts as no
    // dialog.
    if (showDialog && showDialog->Type() == typeid(CValueBool) && showDialog->Bool()) {
        const Kalo::StEngineSelection choice = Kalo::CRenderEngineSelectionDialog::SelectRenderEngine(m_eClassification);
        // This has to precede the casts below, since 7 marks a cancel and not an engine. Neither
        // params nor m_eClassification has been touched at this point.
        if (choice.nEngine == 7) return false;  // cancelled
        engine = static_cast<Kalo::EnRenderEngine>(choice.nEngine);
        m_eClassification = static_cast<Kalo::EnClassification>(choice.nClassification);
    } else {
        engine = Kalo::CRenderEngineUtilities::AutoSelectEngine();
    }
    // Engine and classification travel as names; MakeWidget turns them back into enums, so both
    // directions of the mapping must agree.
    params.SetEntry(CValue_Key("RenderEngine"),
                    new CValueString(Kalo::CRenderEngineUtilities::MapEngineEnumToString(engine).c_str()));
    params.SetEntry(CValue_Key("Classification"),
                    new CValueString(Kalo::CRenderEngineUtilities::MapClassificationEnumToString(m_eClassification).c_str()));
    return true;
}

// ---------------------------------------------------------------------------
// CBrickshadePlugin

CBrickshadePlugin::CBrickshadePlugin()
    : TViewPlugin("version 1.0.0", "Brickshade visualisation"), m_Icon(Kalo::GemIcon()) {}

Kalo::CBrickshade* CBrickshadePlugin::View() const { return Widget(); }

// The view widget belongs to its Qt parent, or to DeleteData.
CBrickshadePlugin::~CBrickshadePlugin() = default;

// May be called without a widget. Both widget entries are then still written, holding null
// pointers, so a reader has to test the pointer and not just the key.
void CBrickshadePlugin::GetPluginSetup(CValueMap& setup) {
    TViewPlugin::GetPluginSetup(setup);
    Kalo::CBrickshade* view = Widget();
    setup.SetEntry(CValue_Key("PluginSubtype"), new CValueString("Brickshade visualisation"));
    setup.SetEntry(CValue_Path("widgets/control"), new CValuePointer<QWidget>(view ? view->ControlToolBox() : nullptr));
    setup.SetEntry(CValue_Path("widgets/toolbar"), new CValuePointer<QWidget>(view ? view->ToolBar() : nullptr));
}

// Missing entries fall back to automatic engine selection and CLASSIFICATION_POST. The wait cursor
// stays up until the widget has been built and shown.
Kalo::CBrickshade* CBrickshadePlugin::MakeWidget(QWidget* parent, const CValueMap& params) {
    Kalo::StWaitCursor wait;
    const std::optional<std::string> name = NameParameter(params);
    Kalo::EnRenderEngine engine = Kalo::RENDER_ENGINE_AUTO_SELECT;
    if (params.HasEntry(CValue_Key("RenderEngine")))
        engine = Kalo::CRenderEngineUtilities::MapStringToEnum(params.EntryString(CValue_Key("RenderEngine")).Str());
    Kalo::EnClassification classification = Kalo::CLASSIFICATION_POST;
    // Remembered for UpdateParameters: a classification given here, perhaps picked in the dialog,
    // must not be replaced by one derived from the image.
    m_bClassificationGiven = params.HasEntry(CValue_Key("Classification"));
    if (m_bClassificationGiven)
        classification = Kalo::CRenderEngineUtilities::MapStringToEnum(
            params.EntryString(CValue_Key("Classification")).Str(), Kalo::CLASSIFICATION_POST);
    auto* view = new Kalo::CBrickshade(engine, classification, parent, name ? name->c_str() : nullptr);
    view->setWindowIcon(QIcon(m_Icon));
    view->show();
    return view;
}

// Each missing piece ends the update early: no document, no content to take, or a null image. The
// steps before that point stay in effect.
void CBrickshadePlugin::UpdateParameters(const CValueMap& params) {
    Kalo::StWaitCursor wait;
    CValueMap* document = DocumentParameter(params);
    if (!document) return;
    TakeDocument(*document, "VolumerenderingCount", "Volumerendering");
    // Comes before the content test, so the caption is set even when no content is taken.
    SetCaption(*document, true);
    if (!ContentToTake(*document)) return;
    CImage* image = UnwrapPointer<CImage>(document->Entry(CValue_Key("content"), true));
    if (image == nullptr) return;
    // The description is refreshed even if there is no widget yet.
    m_description = Kalo::DescribeVolume(*image);
    if (Widget()) {
        // A view made without a classification (the tool's) classifies its
        // image as the factory does: a two-valued volume through the grey
        // ramp would be all but transparent (its 1 is 1/255).
        if (!m_bClassificationGiven) Widget()->RenderWidget()->SetClassification(Kalo::ClassificationOf(*image));
        // The classification, where it is derived, is set before the image is handed over.
        // ContentShown follows only once the widget has the image; without a widget neither call
        // is made.
        Widget()->SetImage(image);
        ContentShown();
    }
}

// ---------------------------------------------------------------------------
// CBrickshadeTool

bool CBrickshadeTool::AcceptsContent(const CValue& content) {
    // Accepts fewer types than the factory, leaving out IMAGE_BOOL, and stores no classification;
    // the view works it out when the image arrives.
    if (content.Type() != typeid(CValuePointer<CImage>)) return false;
    const CImage* image = UnwrapPointer<CImage>(&content);
    if (image == nullptr) return false;
    if (!(image->Type() == IMAGE_GREY_8 || image->Type() == IMAGE_BINARY_FG)) return false;
    return Kalo::VolumeShape(*image);
}

constexpr TELV::StCreateOptions c_createOptions{.emptyNameIsDefault = true};  // "" also gives a view

// The table lists the three classes with their kinds for the export macros below. The create
// options are passed to the EX entry alone.
TELV_PLUGIN_ENTRIES("View", TELV_PLUGIN("View", CBrickshadePlugin),
                    TELV_PLUGIN("Factory", CBrickshadeFactory), TELV_PLUGIN("Tool", CBrickshadeTool))
TELV_PLUGIN_EXPORT_CREATE_EX_WITH(c_createOptions)
TELV_PLUGIN_EXPORT_CREATE()
TELV_PLUGIN_EXPORT_GET_PLUGIN_LIST()
TELV_PLUGIN_EXPORT_LIST_PLUGINS()
