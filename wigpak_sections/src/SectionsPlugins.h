// The slice viewer as a view of the workbench: the factory, which accepts
// image documents of 2 or 3 dimensions in the scalar pixel types the viewer
// shows, and the view, which hosts one SectionKit::CVodovOzeridWidget.
//
//   factory.Init(nullptr, settings);          // settings are handed to every view
//   factory.TestParameters({"document": doc}) -> may it show the document?
//   factory.GetData(out);                     // out["view plugin"]: a new view (caller owns it)
//   view->UpdateParameters({"document": doc});
//   view->GetData(info);                      // "document", "caption", "label", "description", "icon"
//   view->DeleteData();                       // closes the viewer, which deletes itself
#pragma once

#include <string>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/PluginSdk/TViewFactory.h"
#include "korgui/TViewPlugin.h"
#include "korlib2core/Value/CValueMap.h"

namespace SectionKit {
class CVodovOzeridWidget;
}
namespace TELV {
class CImage;
class IPluginObject;
}

namespace TELV::Sections {

// The view: one slice viewer over the document's image.
class CVodovOzeridPlugin : public TViewPlugin<SectionKit::CVodovOzeridWidget> {
public:
    CVodovOzeridPlugin();
    ~CVodovOzeridPlugin() override;

    // The frame's entries and the viewer's "widgets/control" and "widgets/toolbar".
    void GetPluginSetup(CValueMap& setup) override;
    void UpdateParameters(const CValueMap& params) override;

protected:
    // "name" (a string), optional.
    SectionKit::CVodovOzeridWidget* MakeWidget(QWidget* parent, const CValueMap& params) override;
    QPixmap* Icon() const override;
    // Closes the viewer, which deletes itself.
    void CloseWidget() override;
};

// The factory: the acceptance test and the creation of views.
class CVodovOzeridFactory : public TViewFactory<CVodovOzeridFactory, CVodovOzeridPlugin> {
public:
    // An image pointer value holding an image of 2 or 3 dimensions in a pixel
    // type the viewer shows.
    static bool AcceptsContent(const CValue& content);
};

// The image description of the views: "<w>x<h>[x<d>] <type word> <bits>bpp <colour letter>",
// for example "256x256x128 int 8bpp G".
std::string DescribeImage(const CImage& image);
// The type word of a pixel type: "int", "float", "complex", "rgb", "bool" or "unknown".
const char* TypeWord(const CImage& image);

// The library's icon (32x32), built when the library is used first.
const QPixmap& SectionsIcon();

// Whether the system offers OpenGL: a context of the application's platform
// can be created. Asked once per process.
bool SystemOffersOpenGL();

// Throws the library's "missing OpenGL support" exception unless
// SystemOffersOpenGL; every CreatePluginInstanceEx asks it first.
void RequireOpenGl();

// The library's creation by name, with the OpenGL answer given: without
// OpenGL every name throws; "View" or "" gives a view, "Factory" a factory,
// any other name null.
IPluginObject* CreateByName(const char* name, bool openGl);

}  // namespace TELV::Sections
