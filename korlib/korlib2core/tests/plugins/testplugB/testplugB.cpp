// A plug-in library for the factory tests: one tool, no default plug-in, no
// list of names (the core library it links exports one, which must not be
// taken for this library's).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../UnloadMark.h"
#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/PluginSdk/PluginTable.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValue_Key.h"

using namespace TELV;

namespace {

const CUnloadMark g_unloadMark("testplugB");

// Copies "in" to "out" in the data map.
class CEcho : public CPluginBase {
public:
    void GetData(CValueMap& data) override {
        data.SetEntry(CValue_Key("out"), data.Entry(CValue_Key("in"), true)->Clone(CValue::TF_NONE));
    }
};

}  // namespace

// One tool and no default plug-in; no list export, so that the core library's
// list is never taken for this library's.
TELV_PLUGIN_ENTRIES("", TELV_PLUGIN("Echo", CEcho))
TELV_PLUGIN_EXPORT_CREATE_EX()
TELV_PLUGIN_EXPORT_CREATE()
