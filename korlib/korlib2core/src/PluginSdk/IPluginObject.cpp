/*
 * Holds the default behaviour of objects created by name: Init reads optional settings, and
 * GetPluginSetup throws until a derived class overrides it.
 */
#include "korlib2core/PluginSdk/IPluginObject.h"

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValue.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValue_Key.h"

namespace TELV {

IPluginObject::IPluginObject(const char* instance) : IObject(instance) {}

IPluginObject::IPluginObject(const IPluginObject& other) = default;
IPluginObject& IPluginObject::operator=(const IPluginObject& other) = default;

IPluginObject::~IPluginObject() = default;

void IPluginObject::GetPluginSetup(CValueMap&) {
    throw CExUnimp(TELV_EXLOC("TELV::IPluginObject::GetPluginSetup", this),
                   "Method not available in virtual base class!");
}

// Each entry is tested before it is read, so a second Init with a partial map keeps the earlier
// values of the entries it lacks.
void IPluginObject::Init(const CValueMap* settings) {
    const CValue_Key instanceKey("Instance");
    const CValue_Key debugKey("DebugLevel");
    if (settings->HasEntry(instanceKey)) SetInstance(settings->GetString(instanceKey, CString("")).c_str());
    if (settings->HasEntry(debugKey)) {
        const CValue* level = settings->Entry(debugKey, true);
        // The cast wraps negative levels: -1 becomes the largest unsigned value.
        DebugLevel() = static_cast<unsigned>(level->Long());
    }
}

bool IPluginObject::TestInterface(const CString& name) { return name == "IPluginObject"; }

}  // namespace TELV
