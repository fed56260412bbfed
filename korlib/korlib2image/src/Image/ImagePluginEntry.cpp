// The image library as a plug-in library. Names, compared exactly:
//
//   "LoadImage"        the load/save node in load mode
//   "SaveImage"        the load/save node in save mode
//   "CreateTestImage"  the test-image node
//   "ImageValidator"   the image validator
//   "RunTool"          the node that runs a tool plug-in of any library (CToolNode)
//
// The library has no default plug-in and publishes no setup map.
#include "korlib2core/PluginSdk/PluginTable.h"
#include "korlib2image/Image/CImageValidator.h"
#include "korlib2image/Image/CTestImageNode.h"
#include "korlib2image/Image/CToolNode.h"
#include "korlib2image/ImageIO/CImageIO.h"

namespace TELV {
class CValueMap;
}

TELV_PLUGIN_TABLE("",
    TELV_PLUGIN("LoadImage", TELV::CImageIO, true),
    TELV_PLUGIN("SaveImage", TELV::CImageIO, false),
    TELV_PLUGIN("CreateTestImage", TELV::CTestImageNode),
    TELV_PLUGIN("ImageValidator", TELV::CImageValidator),
    TELV_PLUGIN("RunTool", TELV::CToolNode))

extern "C" __attribute__((visibility("default"))) TELV::CValueMap* GetLibrarySetup() { return nullptr; }
