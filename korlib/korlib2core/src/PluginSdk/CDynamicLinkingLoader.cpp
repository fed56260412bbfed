#include "korlib2core/PluginSdk/CDynamicLinkingLoader.h"

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstring>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CSystemInfo.h"

namespace TELV::Impl {

namespace {

// Handle -> loader; created at library load, freed at unload.
std::map<void*, CDynamicLinkingLoader*>* g_pModuleTable = nullptr;

const int kLoadFlags = RTLD_NOW | RTLD_GLOBAL;

// Set once at the end of the process, never cleared.
std::atomic<bool> g_keepModules{false};

bool EndsWith(const CString& text, const char* tail) {
    const std::size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

std::map<void*, CDynamicLinkingLoader*>& ModuleTable() {
    if (!g_pModuleTable)
        throw CException(TELV_EXLOC0("TELV::Impl::CDynamicLinkingLoader::GetLoader"),
                         "The module table does not exist (the core library is not loaded)!");
    return *g_pModuleTable;
}

const link_map* LinkMapOf(void* handle) {
    link_map* map = nullptr;
    if (!handle || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0) return nullptr;
    return map;
}

}  // namespace

CDynamicLinkingLoader::~CDynamicLinkingLoader() {
    if (m_nState == 1) Close();
}

CString CDynamicLinkingLoader::CreateRealPath(const char* name) {
    CString text(name ? name : "");
    if (EndsWith(text, ".so")) return text;
    const std::size_t slash = text.rfind('/');
    const std::size_t filePart = slash == std::string::npos ? 0 : slash + 1;
    text.insert(filePart, "lib");
    text.append(".so");
    return text;
}

CDynamicLinkingLoader* CDynamicLinkingLoader::GetLoader(const char* library, bool dropLastCharacter,
                                                        bool nameAsGiven, bool loadedOnly) {
    if (!library || !*library)
        throw CExBadParam(TELV_EXLOC0("TELV::Impl::CDynamicLinkingLoader::GetLoader"),
                          "Parameter 'szLibrary' is missing!");
    std::map<void*, CDynamicLinkingLoader*>& table = ModuleTable();
    const CString file = nameAsGiven ? CString(library) : CreateRealPath(library);

    dlerror();
    void* handle = dlopen(file.c_str(), kLoadFlags | (loadedOnly ? RTLD_NOLOAD : 0));
    if (!handle) {
        const char* error = dlerror();
        CString reason;
        if (error && *error) reason = CString(" Reason: %1!").Arg(error);
        else if (loadedOnly) reason = CString(" Reason: %1!").Arg("the library is not loaded in this process");
        throw CExIo(TELV_EXLOC0("TELV::Impl::CDynamicLinkingLoader::GetLoader"),
                    CString("Error while loading library '%1' from file!%2").Arg(library).Arg(reason).c_str());
    }

    auto known = table.find(handle);
    if (known != table.end()) {
        dlclose(handle);  // the existing loader holds the module's reference
        return known->second;
    }

    CDynamicLinkingLoader* loader = new CDynamicLinkingLoader();
    loader->m_pHandle = handle;
    const link_map* map = LinkMapOf(handle);
    CString name(map && map->l_name ? map->l_name : file.c_str());
    if (EndsWith(name, ".so")) name.resize(name.size() - 3);
    loader->m_strName = name;
    loader->m_strPlainName = name;
    if (dropLastCharacter && !loader->m_strPlainName.empty())
        loader->m_strPlainName.resize(loader->m_strPlainName.size() - 1);
    loader->m_nState = 1;
    try {
        table[handle] = loader;
    } catch (...) {
        delete loader;
        throw;
    }
    return loader;
}

CDynamicLinkingLoader* CDynamicLinkingLoader::GetExistentLoader(const char* library) {
    if (!library || !*library || !g_pModuleTable) return nullptr;
    const CString file = CreateRealPath(library);
    void* handle = dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) {
        dlerror();
        return nullptr;
    }
    // RTLD_NOLOAD still counts a reference; give it back at once.
    dlclose(handle);
    auto known = g_pModuleTable->find(handle);
    return known == g_pModuleTable->end() ? nullptr : known->second;
}

void* CDynamicLinkingLoader::Lookup(const char* symbol) const {
    if (!symbol) return nullptr;
    dlerror();
    void* address = dlsym(m_pHandle, symbol);
    if (!address) {
        dlerror();
        return nullptr;
    }
    // dlsym also searches the libraries this module depends on (the core
    // library among them); only the module's own exports count.
    Dl_info info;
    link_map* owner = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0) return nullptr;
    return owner == LinkMapOf(m_pHandle) ? address : nullptr;
}

void* CDynamicLinkingLoader::GetSymbol(const char* symbol) {
    if (m_nState != 1) return nullptr;
    void* address = Lookup(symbol);
    if (!address)
        throw CExIo(TELV_EXLOC0("TELV::Impl::CDynamicLinkingLoader::GetSymbol"),
                    CString("Error in library '%1' while receiving symbol '%2'!").Arg(m_strName).Arg(symbol).c_str());
    return address;
}

bool CDynamicLinkingLoader::HasSymbol(const char* symbol) {
    if (m_nState != 1) return false;
    return Lookup(symbol) != nullptr;
}

bool CDynamicLinkingLoader::Close() {
    if (m_nState != 1) return true;
    if (!g_keepModules.load() && dlclose(m_pHandle) != 0) {
        dlerror();
        return false;
    }
    m_nState = 0;
    if (g_pModuleTable) g_pModuleTable->erase(m_pHandle);
    m_pHandle = nullptr;
    return true;
}

void CDynamicLinkingLoader::CreateModuleTable() {
    if (!g_pModuleTable) g_pModuleTable = new std::map<void*, CDynamicLinkingLoader*>();
}

void CDynamicLinkingLoader::DestroyModuleTable() {
    delete g_pModuleTable;
    g_pModuleTable = nullptr;
}

void CDynamicLinkingLoader::KeepModulesLoaded() { g_keepModules.store(true); }

std::size_t CDynamicLinkingLoader::ModuleCount() { return g_pModuleTable ? g_pModuleTable->size() : 0; }

}  // namespace TELV::Impl

extern "C" int call_cpuid(void* record) {
    if (!record) return 0;
    return TELV::QueryCpuFeatures(*static_cast<TELV::StCpuFeatures*>(record));
}
