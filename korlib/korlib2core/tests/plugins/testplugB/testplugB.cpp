// A plug-in library for the factory tests: one tool, no default plug-in, no
// list of names (the core library it links exports one, which must not be
// taken for this library's).
#include <cstring>

#include "PluginSdk/CPluginBase.h"
#include "Value/CValueMap.h"
#include "Value/CValue_Key.h"

using namespace TELV;

namespace {

// Copies "in" to "out" in the data map.
class CEcho : public CPluginBase {
public:
    void GetData(CValueMap& data) override {
        data.SetEntry(CValue_Key("out"), data.Entry(CValue_Key("in"), true)->Clone(CValue::TF_NONE));
    }
};

}  // namespace

extern "C" IPluginObject* CreatePluginInstanceEx(const char* className) {
    if (className && std::strcmp(className, "Echo") == 0) return new CEcho();
    return nullptr;
}

// The library has no default plug-in.
extern "C" IPluginObject* CreatePluginInstance() { return nullptr; }
