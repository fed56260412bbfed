#include "korlib2core/PluginSdk/PluginTable.h"

#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV::PluginTable {

IPluginObject* Create(std::span<const StPluginEntry> table, const char* name) {
    if (name == nullptr || *name == '\0') return nullptr;
    for (const StPluginEntry& e : table)
        if (SameText(e.name, name) || (e.alias != nullptr && SameText(e.alias, name))) return e.create();
    return nullptr;
}

IPluginObject* CreateDefault(std::span<const StPluginEntry> table, const char* defaultName) {
    if (defaultName == nullptr || *defaultName == '\0') return nullptr;
    for (const StPluginEntry& e : table)
        if (SameText(e.name, defaultName)) return e.create();
    return nullptr;
}

IPluginObject* CreateNamed(std::span<const StPluginEntry> table, const char* name, const char* defaultName,
                           const StCreateOptions& options) {
    if (options.require != nullptr) options.require();
    if (options.emptyNameIsDefault && name != nullptr && *name == '\0') return CreateDefault(table, defaultName);
    return Create(table, name);
}

CValueVector* List(std::span<const StPluginEntry> table) {
    CValueVector* list = new CValueVector();
    for (const StPluginEntry& e : table)
        if (e.listed) list->PushBack(new CValueString(e.name));
    return list;
}

}  // namespace TELV::PluginTable
