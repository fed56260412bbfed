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

#include <QtCore/QPointer>

#include <string>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/Value/CValueMap.h"

class QPixmap;

namespace TELV {
class CImage;
}

namespace TELV::Dorv {

class CDORVDisplayWidget;

class CDORVViewPlugin : public CPluginBase {
public:
    CDORVViewPlugin();
    ~CDORVViewPlugin() override;

    void GetPluginSetup(CValueMap& setup) override;
    using CPluginBase::Init;
    void Init(const void* data, const CValueMap& params) override;
    void DeleteData() override;
    void GetData(CValueMap& out) override;
    // The document map itself: does it hold a binary image?
    bool TestParameters(const CValueMap& document) override;
    void UpdateParameters(const CValueMap& params) override;

    CDORVDisplayWidget* Widget() const { return m_pWidget.data(); }
    const std::string& Label() const { return m_label; }
    const std::string& Description() const { return m_description; }

private:
    void TakeDocument(const CValueMap& params);

    std::string m_description;
    std::string m_label;
    QPointer<CDORVDisplayWidget> m_pWidget;
    CValueMap* m_pDocument = nullptr;
};

class CDORVFactoryPlugin : public CPluginBase {
public:
    void GetPluginSetup(CValueMap& setup) override;
    using CPluginBase::Init;
    void Init(const void* data, const CValueMap& params) override;
    void DeleteData() override {}
    void GetData(CValueMap& out) override;
    bool TestParameters(const CValueMap& params) override;
    void UpdateParameters(const CValueMap&) override {}

private:
    CValueMap m_params;
};

class CDORVToolPlugin : public CPluginBase {
public:
    void GetPluginSetup(CValueMap& setup) override;
    using CPluginBase::Init;
    void Init(const void* data, const CValueMap& params) override;
    void DeleteData() override {}
    void GetData(CValueMap& out) override;
    bool TestParameters(const CValueMap& params) override;
    void UpdateParameters(const CValueMap& params) override;

private:
    CValueMap* m_pDocument = nullptr;
    CValueMap m_params;
};

// Whether the image is a binary image (IMAGE_BINARY_FG or IMAGE_BOOL).
bool IsBinaryImage(const CImage& image);
// The library's icon (32x32).
const QPixmap& DorvIcon();

}  // namespace TELV::Dorv
