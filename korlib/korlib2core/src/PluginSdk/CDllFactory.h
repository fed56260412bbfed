// The process-wide register of loaded plug-in libraries.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "korlib2core/System/CString.h"
#include "korlib2core/Thread/CCriticalSection.h"

namespace TELV {

class CValueVector;

namespace Impl {
class CDynamicLinkingLoader;
void CreatePluginLibraryTables();
void DestroyPluginLibraryTables();
}  // namespace Impl

// Turns a plug-in library name into a loaded library, gives every loaded
// library a small id (1, 2, ... in load order, never reused; 0 names no
// library), hands out the loader of an id and unloads libraries.
//
// Names (Load): an ending ".dll", or else ".so" (then also a "lib" at the
// start of the file part), is stripped; the rest completes to the file
// "lib<name>.so". Names ending in "korlib2core"/"korlib2cored" or
// "korlib2image"/"korlib2imaged" (any case, any directory) name the core and
// image libraries already in the process; a name with a '/' (or '\') is
// loaded from that path; a plain name is searched in the directories of
// TELV_PLUGIN_PATH (':'-separated, read once when the factory is made), or by
// the dynamic linker when that variable is unset or empty.
//
// Each library is loaded once and holds one reference of the dynamic linker;
// it stays loaded until Unload names it or the core library is unloaded, which
// unloads every library from the last loaded to the first. The factory keeps
// no count of the objects a library created: destroy them before Unload.
//
// Load, LoadDirect, GetInterface, Unload and DumpDlls hold the factory's
// recursive lock, Load across the loading (so a library's initialisation may
// load further libraries on the same thread).
class CDllFactory {
public:
    // The singleton, created when the core library is loaded into the process.
    static CDllFactory& Obj();

    CDllFactory(const CDllFactory&) = delete;
    CDllFactory& operator=(const CDllFactory&) = delete;

    // Finds, loads and registers the library; returns its id (the existing id
    // for a library loaded before). The two flags only print a warning to the
    // standard error stream. Errors: CExBadParam "Parameter 'szLibrary' is
    // missing!"; CExIo "Could not find %1 in TELV_PLUGIN_PATH=%2" after the
    // directory search; CExIo "Error while loading library '%1' from file!%2"
    // for a path or a platform search.
    std::uint64_t Load(const char* name, bool autoUnload = false, bool fromMemory = false);
    // Loads exactly the given file name (no name rules) and registers it.
    // A name whose extension follows a 'd' ("food.so") gets a two-line
    // warning about debug builds on the standard error stream.
    std::uint64_t LoadDirect(const char* file);
    // The loader registered under the id (taken as 32 bits), or null.
    Impl::CDynamicLinkingLoader* GetInterface(std::uint64_t id);
    // The id of an already loaded library, found by the completed path
    // without loading anything; 0 when none or not registered here.
    std::uint64_t GetIdForPath(const char* path);
    // 2: no library has the id; 0: the dynamic linker refused to free the
    // module (it stays registered); 1: freed and unregistered.
    int Unload(std::uint64_t id);
    // Null: nothing. Otherwise the list becomes one text per registered
    // library, its full file name without ".so", in ascending id order.
    void DumpDlls(CValueVector* list);

    // The text of TELV_PLUGIN_PATH as read, and its directories.
    const CString& PluginPath() const { return m_strPluginPath; }
    const std::vector<CString>& PluginDirectories() const { return m_pluginDirs; }

private:
    friend void Impl::CreatePluginLibraryTables();
    friend void Impl::DestroyPluginLibraryTables();

    CDllFactory();
    ~CDllFactory();

    Impl::CDynamicLinkingLoader* InternalLoad(const char* name);
    std::int32_t MappingLoaderID(Impl::CDynamicLinkingLoader* loader);
    Impl::CDynamicLinkingLoader* FindLoader(const CString& stripped);
    void Clear();

    std::map<std::int32_t, Impl::CDynamicLinkingLoader*> m_ids;
    std::map<Impl::CDynamicLinkingLoader*, std::int32_t> m_reverse;
    std::int32_t m_nNextId = 1;
    CCriticalSection m_lock;
    std::vector<CString> m_pluginDirs;
    CString m_strPluginPath;
};

}  // namespace TELV
