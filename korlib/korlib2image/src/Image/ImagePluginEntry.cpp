// The image library as a plug-in library: the exports that the plug-in
// framework looks up by name. Names, compared exactly:
//
//   "LoadImage"        the load/save node in load mode
//   "SaveImage"        the load/save node in save mode
//   "CreateTestImage"  the test-image node
//   "ImageValidator"   the image validator
//
// The library has no default plug-in and publishes no setup map.
#include <cstring>

#include "korlib2image/Image/CImageValidator.h"
#include "korlib2image/Image/CTestImageNode.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "korlib2core/PluginSdk/IPluginObject.h"

namespace TELV {
class CValueMap;
}

extern "C" {

__attribute__((visibility("default"))) TELV::IPluginObject* CreatePluginInstanceEx(const char* className) {
    if (className == nullptr) return nullptr;
    if (std::strcmp(className, "LoadImage") == 0) return new TELV::CImageIO(true);
    if (std::strcmp(className, "SaveImage") == 0) return new TELV::CImageIO(false);
    if (std::strcmp(className, "CreateTestImage") == 0) return new TELV::CTestImageNode();
    if (std::strcmp(className, "ImageValidator") == 0) return new TELV::CImageValidator();
    return nullptr;
}

__attribute__((visibility("default"))) TELV::IPluginObject* CreatePluginInstance() {
    return nullptr;
}

__attribute__((visibility("default"))) TELV::CValueMap* GetLibrarySetup() {
    return nullptr;
}

}  // extern "C"
