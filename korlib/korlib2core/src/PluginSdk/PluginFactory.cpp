#include "korlib2core/PluginSdk/PluginFactory.h"

#include <memory>
#include <string>

#include "korlib2core/PluginSdk/CDllFactory.h"
#include "korlib2core/PluginSdk/CDynamicLinkingLoader.h"
#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CStringTools.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Key.h"

namespace TELV {

namespace Impl {

IPluginObject* GetPluginObjectLocal(const char* plugin, bool autoUnload) {
    if (!plugin || !*plugin)
        throw CExBadParam(TELV_EXLOC0("TELV::Impl::GetPluginObjectLocal"), "Parameter 'szPlugin' is missing!");
    CString library(CStringTools::UnwrapEnvVars(plugin));
    CString className(plugin);
    bool withClass = false;
    const std::size_t separator = library.find("::");
    if (separator != std::string::npos && separator > 0) {
        className = library.substr(separator + 2);
        library.resize(separator);
        withClass = true;
    }
    if (library.empty())
        throw CExBadParam(TELV_EXLOC0("TELV::Impl::GetPluginObjectLocal"),
                          CString("Shared library name must not be empty! (Input was: '%1')").Arg(plugin).c_str());
    if (className.empty())
        throw CExBadParam(TELV_EXLOC0("TELV::Impl::GetPluginObjectLocal"),
                          CString("Plugin object name must not be empty! (Input was: '%1')").Arg(plugin).c_str());

    const std::uint64_t id = CDllFactory::Obj().Load(library.c_str(), autoUnload, false);
    CDynamicLinkingLoader* loader = CDllFactory::Obj().GetInterface(id);
    if (!loader)
        throw CException(TELV_EXLOC0("TELV::Impl::GetPluginObjectLocal"),
                         CString("No plugin created inside '%1'!").Arg(library).c_str());

    IPluginObject* object = nullptr;
    if (withClass) {
        auto create = reinterpret_cast<TelvCreatePluginInstanceExFn>(loader->GetSymbol("CreatePluginInstanceEx"));
        object = create(className.c_str());
        if (!object)
            throw CException(TELV_EXLOC0("TELV::Impl::GetPluginObjectLocal"),
                             CString("Class '%1' not found in '%2'!").Arg(className).Arg(library).c_str());
    } else {
        auto create = reinterpret_cast<TelvCreatePluginInstanceFn>(loader->GetSymbol("CreatePluginInstance"));
        object = create();
        if (!object)
            throw CException(TELV_EXLOC0("TELV::Impl::GetPluginObjectLocal"),
                             CString("No plugin created inside '%1'!").Arg(library).c_str());
    }
    object->SetHostLibId(static_cast<std::int32_t>(static_cast<std::uint32_t>(id)));
    return object;
}

}  // namespace Impl

CPluginBase* GetNewPluginInstance(const char* plugin) {
    IPluginObject* object = Impl::GetPluginObjectLocal(plugin, false);
    if (CPluginBase* base = dynamic_cast<CPluginBase*>(object)) return base;
    delete object;
    throw CException(TELV_EXLOC0("TELV::GetNewPluginInstance"),
                     CString("The plugin '%1' was not derived from CPluginBase!").Arg(plugin).c_str());
}

IPluginObject* GetPluginObject(const char*, const char* plugin, const CValueMap* settings) {
    const bool unload = settings ? settings->GetBool(CValue_Key("Unload"), false) : false;
    IPluginObject* object = Impl::GetPluginObjectLocal(plugin, unload);
    if (!settings) return object;
    try {
        object->Init(settings);
    } catch (...) {
        delete object;
        throw;  // in its own class
    }
    return object;
}

CValueVector* GetPluginList(const char* library, int* id) {
    const std::uint64_t libraryId = CDllFactory::Obj().Load(library, false, false);
    if (id) *id = static_cast<int>(static_cast<std::uint32_t>(libraryId));
    Impl::CDynamicLinkingLoader* loader = CDllFactory::Obj().GetInterface(libraryId);
    if (loader) {
        if (loader->HasSymbol("GetPluginList"))
            return reinterpret_cast<TelvListPluginsFn>(loader->GetSymbol("GetPluginList"))();
        if (loader->HasSymbol("ListPlugins"))
            return reinterpret_cast<TelvListPluginsFn>(loader->GetSymbol("ListPlugins"))();
    }
    return new CValueVector();
}

}  // namespace TELV
