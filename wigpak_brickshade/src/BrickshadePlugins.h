// The plug-in objects of the volume view:
//
//   "View" (or "")  CBrickshadePlugin   the view; UpdateParameters {"document"} shows its image
//   "Factory"       CBrickshadeFactory  accepts 3-D 8-bit grey, bool and binary volumes, makes views
//   "Tool"          CBrickshadeTool     opens a volume view of the focused document
//
// A view's label counts the views of its document ("Volumerendering",
// "Volumerendering 2", ...) in the document's "VolumerenderingCount"; its
// caption is "<document> - <label>" with a "*" while the document is
// unsaved; its description is "<w>x<h>x<d> <type> <bits>bpp <colour letter>".
#pragma once

#include <QPixmap>
#include <QPointer>

#include <ostream>
#include <string>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/PluginSdk/TViewFactory.h"
#include "korlib2core/PluginSdk/TViewTool.h"
#include "korgui/TViewPlugin.h"
#include "wigpak_brickshade/CBrickshade.h"
#include "korlib2core/Value/CValueMap.h"
#include "wigpak_brickshade/CRenderEngineUtilities.h"

namespace TELV {
class CImage;
}

class CBrickshadePlugin : public TELV::TViewPlugin<Kalo::CBrickshade> {
public:
    CBrickshadePlugin();
    ~CBrickshadePlugin() override;

    // The frame's set-up, with "PluginSubtype" and the view's tool box and
    // toolbar as "widgets/control" and "widgets/toolbar".
    void GetPluginSetup(TELV::CValueMap& setup) override;
    void UpdateParameters(const TELV::CValueMap& params) override;

    Kalo::CBrickshade* View() const;
    const std::string& Label() const { return Title(); }
    const QPixmap& IconPixmap() const { return m_Icon; }

protected:
    // The view widget: "parent", "name", "RenderEngine" (a name the OpenGL
    // probe lists; none fails with "Unknown render engine"), "Classification"
    // (without it CLASSIFICATION_POST until the image comes, then the
    // factory's choice for the image, so that the tool's view of a
    // two-valued volume shows it as the factory's does); shown at once.
    Kalo::CBrickshade* MakeWidget(QWidget* parent, const TELV::CValueMap& params) override;
    QPixmap* Icon() const override { return const_cast<QPixmap*>(&m_Icon); }

private:
    QPixmap m_Icon;
    bool m_bClassificationGiven = false;
};

// The factory on the view-factory frame: its hooks probe OpenGL, test the
// volume (and derive its classification) and choose the render engine.
class CBrickshadeFactory : public TELV::TViewFactory<CBrickshadeFactory, CBrickshadePlugin> {
public:
    // The OpenGL report, once per process after a probe that finds an engine;
    // then whether the probe found a render engine.
    bool CanMakeViews();
    // A pointer value over a 3-D 8-bit grey, bool or binary image with every
    // extent above 3; sets the classification from the image.
    bool AcceptsContent(const TELV::CValue& content);
    // "bShowDlg" (bool) of the entry's "parameters" true: the engine-selection
    // dialog chooses (false when it is cancelled), else the automatic choice;
    // writes "RenderEngine" and "Classification" into params.
    bool ChooseEngine(TELV::CValueMap& params);

    Kalo::EnClassification Classification() const { return m_eClassification; }

private:
    Kalo::EnClassification m_eClassification = Kalo::CLASSIFICATION_POST;
};

// The tool on the view-tool frame.
class CBrickshadeTool : public TELV::TViewTool<CBrickshadeTool, CBrickshadePlugin> {
public:
    // A pointer value over a 3-D 8-bit grey or binary image (not bool) with
    // every extent above 3.
    static bool AcceptsContent(const TELV::CValue& content);
};

namespace Kalo {
// The OpenGL strings of the current context (or of a temporary one) as the
// factory reports them once per process.
void PrintOpenGLInfo(std::ostream& out);
// Forgets that the report was printed (tests).
void ResetOpenGLReportForTest();
// The view's description of an image.
std::string DescribeVolume(const TELV::CImage& image);
// How a volume is classified: a two-valued one pre-classified as mono, one
// with a number of labels as labels, any other through the transfer function.
EnClassification ClassificationOf(const TELV::CImage& image);
}  // namespace Kalo
