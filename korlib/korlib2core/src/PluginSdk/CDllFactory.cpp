#include "korlib2core/PluginSdk/CDllFactory.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "korlib2core/PluginSdk/CDynamicLinkingLoader.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Key.h"

namespace TELV {

namespace Impl {
// The library-setup map of the core library's own plug-in exports.
void DestroyCoreLibrarySetup();
}  // namespace Impl

namespace {

CDllFactory* g_pFactory = nullptr;

bool EndsWith(const CString& text, const char* tail) {
    const std::size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// The name without ".dll", or without ".so" and then without the "lib" that
// begins its file part.
CString StripLibraryName(const char* name) {
    CString text(name ? name : "");
    if (text.size() >= 4 && EndsWith(text, ".dll")) {
        text.resize(text.size() - 4);
    } else if (text.size() >= 3 && EndsWith(text, ".so")) {
        text.resize(text.size() - 3);
        const std::size_t slash = text.rfind('/');
        const std::size_t filePart = slash == std::string::npos ? 0 : slash + 1;
        if (text.compare(filePart, 3, "lib") == 0) text.erase(filePart, 3);
    }
    return text;
}

// "korlib2core" or "korlib2image" when the stripped name names one of them.
const char* CoreLibraryName(const CString& stripped) {
    CString lower(stripped);
    lower.MakeLower();
    if (EndsWith(lower, "korlib2core") || EndsWith(lower, "korlib2cored")) return "korlib2core";
    if (EndsWith(lower, "korlib2image") || EndsWith(lower, "korlib2imaged")) return "korlib2image";
    return nullptr;
}

}  // namespace

namespace Impl {

void CreatePluginLibraryTables() {
    CDynamicLinkingLoader::CreateModuleTable();
    if (!g_pFactory) g_pFactory = new CDllFactory();
}

void KeepPluginLibrariesLoaded() { CDynamicLinkingLoader::KeepModulesLoaded(); }

void DestroyPluginLibraryTables() {
    delete g_pFactory;
    g_pFactory = nullptr;
    CDynamicLinkingLoader::DestroyModuleTable();
    DestroyCoreLibrarySetup();
}

}  // namespace Impl

CDllFactory& CDllFactory::Obj() {
    if (!g_pFactory)
        throw CException(TELV_EXLOC0("TELV::CDllFactory::Obj"),
                         "The plug-in library factory does not exist (the core library is not loaded)!");
    return *g_pFactory;
}

CDllFactory::CDllFactory() {
    const char* path = std::getenv("TELV_PLUGIN_PATH");
    m_strPluginPath = CString(path ? path : "");
    if (!m_strPluginPath.empty()) m_pluginDirs = m_strPluginPath.Split(":");
}

CDllFactory::~CDllFactory() {
    Clear();
    CCriticalSectionGuard guard(m_lock);
    for (auto& entry : m_ids) delete entry.second;
    m_ids.clear();
    m_reverse.clear();
}

std::uint64_t CDllFactory::Load(const char* name, bool autoUnload, bool fromMemory) {
    if (autoUnload) std::cerr << "DllFactory: Automatic unloading is not supported...Therefore it is not used" << std::endl;
    if (fromMemory)
        std::cerr << "DllFactory: Loading from memory is no different to casual loading. This flag is ignored"
                  << std::endl;
    CCriticalSectionGuard guard(m_lock);
    CString stripped = StripLibraryName(name);
    Impl::CDynamicLinkingLoader* loader = nullptr;

    if (const char* core = CoreLibraryName(stripped)) {
        // The core and image libraries in use; a process that has not loaded
        // the image library yet finds it like any other library.
        try {
            loader = Impl::CDynamicLinkingLoader::GetLoader(core, false, false, true);
        } catch (const CException&) {
            loader = nullptr;
        }
        if (!loader) stripped = core;
    }
    if (!loader) {
        if (stripped.find('/') != std::string::npos || stripped.find('\\') != std::string::npos ||
            m_strPluginPath.empty())
            loader = InternalLoad(stripped.c_str());
        else
            loader = FindLoader(stripped);
    }
    if (!loader)
        throw CExIo(TELV_EXLOC0("TELV::CDllFactory::Load"),
                    CString("Could not find %1 in TELV_PLUGIN_PATH=%2").Arg(stripped).Arg(m_strPluginPath).c_str());
    return static_cast<std::uint64_t>(MappingLoaderID(loader));
}

Impl::CDynamicLinkingLoader* CDllFactory::FindLoader(const CString& stripped) {
    // Libraries loaded before are found without asking the dynamic linker to load anything.
    for (const CString& dir : m_pluginDirs) {
        const CString path = dir + "/" + stripped;
        const std::uint64_t id = GetIdForPath(path.c_str());
        if (id != 0) {
            auto it = m_ids.find(static_cast<std::int32_t>(id));
            if (it != m_ids.end()) return it->second;
        }
    }
    for (const CString& dir : m_pluginDirs) {
        const CString path = dir + "/" + stripped;
        try {
            return InternalLoad(path.c_str());
        } catch (const CException&) {
            // missing here, or failing to initialise: try the next directory
        }
    }
    return nullptr;
}

std::uint64_t CDllFactory::LoadDirect(const char* file) {
    if (file) {
        const char* filePart = std::strrchr(file, '/');
        filePart = filePart ? filePart + 1 : file;
        const char* dot = std::strrchr(filePart, '.');
        if (dot && dot > filePart && dot[1] != '\0' && dot[-1] == 'd') {
            std::cerr << "*WARNING* Loading a windows debug DLL in a release version is error-prone!\n";
            std::cerr << "  If this is a debug DLL, it may cause application errors!" << std::endl;
        }
    }
    CCriticalSectionGuard guard(m_lock);
    Impl::CDynamicLinkingLoader* loader = Impl::CDynamicLinkingLoader::GetLoader(file, false, true);
    return static_cast<std::uint64_t>(MappingLoaderID(loader));
}

Impl::CDynamicLinkingLoader* CDllFactory::GetInterface(std::uint64_t id) {
    CCriticalSectionGuard guard(m_lock);
    auto it = m_ids.find(static_cast<std::int32_t>(id));
    return it == m_ids.end() ? nullptr : it->second;
}

std::uint64_t CDllFactory::GetIdForPath(const char* path) {
    CCriticalSectionGuard guard(m_lock);
    Impl::CDynamicLinkingLoader* loader = Impl::CDynamicLinkingLoader::GetExistentLoader(path);
    if (!loader) return 0;
    auto it = m_reverse.find(loader);
    return it == m_reverse.end() ? 0 : static_cast<std::uint64_t>(it->second);
}

int CDllFactory::Unload(std::uint64_t id) {
    CCriticalSectionGuard guard(m_lock);
    auto it = m_ids.find(static_cast<std::int32_t>(id));
    if (it == m_ids.end()) return 2;
    Impl::CDynamicLinkingLoader* loader = it->second;
    if (!loader->Close()) return 0;
    m_reverse.erase(loader);
    m_ids.erase(it);
    delete loader;
    return 1;
}

void CDllFactory::DumpDlls(CValueVector* list) {
    if (!list) return;
    CCriticalSectionGuard guard(m_lock);
    list->Resize(m_ids.size(), true);
    std::int32_t i = 0;
    for (const auto& entry : m_ids) list->SetEntry(CValue_Key(i++), new CValueString(entry.second->GetName()));
}

Impl::CDynamicLinkingLoader* CDllFactory::InternalLoad(const char* name) {
    return Impl::CDynamicLinkingLoader::GetLoader(name, false, false);
}

std::int32_t CDllFactory::MappingLoaderID(Impl::CDynamicLinkingLoader* loader) {
    auto known = m_reverse.find(loader);
    if (known != m_reverse.end()) return known->second;
    const std::int32_t id = m_nNextId;
    m_ids[id] = loader;
    m_reverse[loader] = id;
    ++m_nNextId;
    return id;
}

void CDllFactory::Clear() {
    CCriticalSectionGuard guard(m_lock);
    std::vector<std::int32_t> ids;
    for (const auto& entry : m_ids) ids.push_back(entry.first);
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) Unload(static_cast<std::uint64_t>(*it));
}

}  // namespace TELV
