#include "korlib2core/PluginSdk/CorePlugins.h"

#include <cstring>

#include "korlib2core/Messaging/CMessageIdFactory.h"
#include "korlib2core/PluginSdk/CBasicResultCollector.h"
#include "korlib2core/PluginSdk/CMoveElement.h"
#include "korlib2core/PluginSdk/CPGraph.h"
#include "korlib2core/PluginSdk/CPRemoveStackEntries.h"
#include "korlib2core/PluginSdk/CSimpleIncrement.h"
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

CValueMap* g_pLibrarySetup = nullptr;

const char* const kLibrarySetupXml =
    "<config optData='true'>  <string id='Type'>Image</string>  <string id='SubType'>2D</string>  "
    "<vector id='Extensions'>pbm, pgm, ppm</vector>  <bool id='CanLoad'>true</bool>  "
    "<bool id='CanPreview'>true</bool>  <bool id='CanSave'>true</bool>  <map id='FileInfo'>    "
    "<string id='Type'/>    <vector id='Size' vecType='CSize'/>    <binary id='Preview' type='pointer:IImage'/>  "
    "</map>  <map id='Load'>  </map>  <map id='Save'>  </map></config>";

// The listed names in their order; the table of creatable classes adds MoveElement.
const char* const kListed[] = {"BasicResultCollector", "RemoveStackEntries", "Graph",
                               "ValueMap",             "MessageIdFactory",   "LongValidator",
                               "DoubleValidator",      "StringValidator",    "SimpleIncrement"};

bool Is(const char* name, const char* plain, const char* alias) {
    return std::strcmp(name, plain) == 0 || std::strcmp(name, alias) == 0;
}

}  // namespace

void DestroyCoreLibrarySetup() {
    delete g_pLibrarySetup;
    g_pLibrarySetup = nullptr;
}

IPluginObject* CreateCorePlugin(const char* name) {
    if (!name || !*name) return nullptr;
    if (Is(name, "BasicResultCollector", "CBasicResultCollector"))
        return static_cast<IPluginObject*>(new CBasicResultCollector());
    if (Is(name, "RemoveStackEntries", "CRemoveStackEntries")) return new CPRemoveStackEntries();
    if (Is(name, "Graph", "CPGraph")) return static_cast<CPNode*>(new CPGraph(0));
    if (Is(name, "ValueMap", "CValueMap")) return static_cast<IPluginObject*>(new CValueMap());
    if (Is(name, "MessageIdFactory", "CMessageIdFactory")) return new CMessageIdFactory(1, 999999);
    if (Is(name, "LongValidator", "CLongValidator")) return new CLongValidator();
    if (Is(name, "DoubleValidator", "CDoubleValidator")) return new CDoubleValidator();
    if (Is(name, "StringValidator", "CStringValidator")) return new CStringValidator();
    if (Is(name, "SimpleIncrement", "CSimpleIncrement")) return new CSimpleIncrement();
    if (Is(name, "MoveElement", "CMoveElement")) return new CMoveElement();
    return nullptr;
}

CValueVector* ListCorePlugins() {
    CValueVector* list = new CValueVector();
    for (const char* name : kListed) list->PushBack(new CValueString(name));
    return list;
}

CValueMap* CoreLibrarySetup() {
    if (!g_pLibrarySetup) g_pLibrarySetup = new CValueMap();
    if (g_pLibrarySetup->IsEmpty()) DeserializeString(new CXmlSerializer2(false, false, nullptr), kLibrarySetupXml, g_pLibrarySetup);
    return g_pLibrarySetup;
}

}  // namespace TELV::Impl

extern "C" TELV::IPluginObject* CreatePluginInstanceEx(const char* className) {
    return TELV::Impl::CreateCorePlugin(className);
}

extern "C" TELV::CValueVector* ListPlugins() { return TELV::Impl::ListCorePlugins(); }

extern "C" TELV::CValueMap* GetLibrarySetup() { return TELV::Impl::CoreLibrarySetup(); }
