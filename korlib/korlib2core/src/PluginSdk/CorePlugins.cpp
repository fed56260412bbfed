/*
 * Supplies the core library's plug-in table and the map that describes an image file format. The
 * macros at the end build the exported creation and listing functions from one list of entries.
 * GetLibrarySetup goes through CoreLibrarySetup to a single global map, which is built on first
 * use and stays allocated until DestroyCoreLibrarySetup deletes it.
 */
#include "korlib2core/PluginSdk/CorePlugins.h"

#include "korlib2core/Messaging/CMessageIdFactory.h"
#include "korlib2core/PluginSdk/CBasicResultCollector.h"
#include "korlib2core/PluginSdk/CMoveElement.h"
#include "korlib2core/PluginSdk/CPGraph.h"
#include "korlib2core/PluginSdk/CPRemoveStackEntries.h"
#include "korlib2core/PluginSdk/CSimpleIncrement.h"
#include "korlib2core/PluginSdk/PluginTable.h"
#include "korlib2core/System/CDoubleValidator.h"
#include "korlib2core/System/CLongValidator.h"
#include "korlib2core/System/CStringValidator.h"
#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CXmlSerializer2.h"

namespace TELV::Impl {

namespace {

// Null before the first CoreLibrarySetup call and again after DestroyCoreLibrarySetup.
CValueMap* g_pLibrarySetup = nullptr;

// The adjacent literals join into one XML text, so a piece added between them needs its own quotes
// and no comma.
const char* const kLibrarySetupXml =
    "<config optData='true'>  <string id='Type'>Image</string>  <string id='SubType'>2D</string>  "
    "<vector id='Extensions'>pbm, pgm, ppm</vector>  <bool id='CanLoad'>true</bool>  "
    "<bool id='CanPreview'>true</bool>  <bool id='CanSave'>true</bool>  <map id='FileInfo'>    "
    "<string id='Type'/>    <vector id='Size' vecType='CSize'/>    <binary id='Preview' type='pointer:IImage'/>  "
    "</map>  <map id='Load'>  </map>  <map id='Save'>  </map></config>";

}  // namespace

// Deleting null does nothing, so this may run before a map exists or twice in a row. Resetting the
// pointer lets a later CoreLibrarySetup build a new map; pointers handed out earlier are invalid
// from here on.
void DestroyCoreLibrarySetup() {
    delete g_pLibrarySetup;
    g_pLibrarySetup = nullptr;
}

// Creation and filling are tested separately: a map that a caller emptied is refilled in place and
// keeps its address, while a map with even one entry left is returned as it is, callers' changes
// included.
CValueMap* CoreLibrarySetup() {
    if (!g_pLibrarySetup) g_pLibrarySetup = new CValueMap();
    if (g_pLibrarySetup->IsEmpty()) DeserializeString(new CXmlSerializer2(false, false, nullptr), kLibrarySetupXml, g_pLibrarySetup);
    return g_pLibrarySetup;
}

}  // namespace TELV::Impl

// The core library's plug-ins: listed in this order, each also created under
// its class name; MoveElement is created but not listed. The core library has
// no default plug-in and exports no CreatePluginInstance.
TELV_PLUGIN_ENTRIES("",
    TELV_PLUGIN_ALIAS("BasicResultCollector", "CBasicResultCollector", TELV::CBasicResultCollector),
    TELV_PLUGIN_ALIAS("RemoveStackEntries", "CRemoveStackEntries", TELV::CPRemoveStackEntries),
    TELV_PLUGIN_ALIAS("Graph", "CPGraph", TELV::CPGraph, 0),
    TELV_PLUGIN_ALIAS("ValueMap", "CValueMap", TELV::CValueMap),
    TELV_PLUGIN_ALIAS("MessageIdFactory", "CMessageIdFactory", TELV::CMessageIdFactory, 1, 999999),
    TELV_PLUGIN_ALIAS("LongValidator", "CLongValidator", TELV::CLongValidator),
    TELV_PLUGIN_ALIAS("DoubleValidator", "CDoubleValidator", TELV::CDoubleValidator),
    TELV_PLUGIN_ALIAS("StringValidator", "CStringValidator", TELV::CStringValidator),
    TELV_PLUGIN_ALIAS("SimpleIncrement", "CSimpleIncrement", TELV::CSimpleIncrement),
    TELV_PLUGIN_ENTRY("MoveElement", "CMoveElement", false, TELV::CMoveElement))
TELV_PLUGIN_EXPORT_CREATE_EX()
TELV_PLUGIN_EXPORT_LIST_PLUGINS()

extern "C" TELV::CValueMap* GetLibrarySetup() { return TELV::Impl::CoreLibrarySetup(); }
