// The surface view of the workbench: a binary volume shown as a lit surface
// that the user turns with the mouse.
//
//   "View" (or "")  CDORVViewPlugin     the view; UpdateParameters {"document"} builds the surface
//   "Factory"       CDORVFactoryPlugin  accepts documents of 3-D binary images, makes views
//   "Tool"          CDORVToolPlugin     opens a surface view of the focused document
//
// A view's title counts the views of its document ("Surfacerendering",
// "Surfacerendering 2", ...) in the document's "SurfacerenderingCount"; its
// description is "<w>x<h>x<d> <n> trgls" for a surface of n triangles.
#pragma once

#include <string>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/PluginSdk/TViewFactory.h"
#include "korlib2core/PluginSdk/TViewTool.h"
#include "korgui/TViewPlugin.h"
#include "korlib2core/Value/CValueMap.h"

namespace TELV {
class CImage;
}

namespace TELV::Dorv {

class CDORVDisplayWidget;

class CDORVViewPlugin : public TViewPlugin<CDORVDisplayWidget> {
public:
    CDORVViewPlugin();
    ~CDORVViewPlugin() override;

    // Never throws: a view without a widget names none in its set-up.
    void Init(const void* data, const CValueMap& params) override;
    using TViewPlugin::Init;
    // The document map itself: does it hold a binary image?
    bool TestParameters(const CValueMap& document) override;
    void UpdateParameters(const CValueMap& params) override;

    const std::string& Label() const { return Title(); }

protected:
    // "name" (a string), optional.
    CDORVDisplayWidget* MakeWidget(QWidget* parent, const CValueMap& params) override;
    QPixmap* Icon() const override;

private:
    void ShowDocument(const CValueMap& params);
};

class CDORVFactoryPlugin : public TViewFactory<CDORVFactoryPlugin, CDORVViewPlugin> {
public:
    void GetPluginSetup(CValueMap& setup) override;
    // An image pointer value holding a 3-D binary image.
    static bool AcceptsContent(const CValue& content);
};

class CDORVToolPlugin : public TViewTool<CDORVToolPlugin, CDORVViewPlugin> {
public:
    CDORVToolPlugin();
    // An image pointer value holding a binary image (of any dimension).
    static bool AcceptsContent(const CValue& content);
};

// Whether the image is a binary image (IMAGE_BINARY_FG or IMAGE_BOOL).
bool IsBinaryImage(const CImage& image);
// The library's icon (32x32).
const QPixmap& DorvIcon();

}  // namespace TELV::Dorv
