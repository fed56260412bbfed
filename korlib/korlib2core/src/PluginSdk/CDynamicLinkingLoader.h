// One loaded shared library of the process, with the process-wide table of
// loaded modules.
#pragma once

#include <cstdint>
#include <map>

#include "korlib2core/System/CString.h"

namespace TELV::Impl {

// One loader per loaded module; each loader holds exactly one reference of the
// dynamic linker on its module. Loaders are made only by GetLoader; the
// library factory (CDllFactory) is their only user and owns them.
//
// Library names complete to file names by the platform's rule: the file part
// of the name gets the prefix "lib" and the ending ".so" (unless the name
// already ends in ".so"), so "dir/foo" becomes "dir/libfoo.so" and "foo"
// becomes "libfoo.so" (found by the dynamic linker's own search).
//
// The module table (handle -> loader) is created when the core library is
// loaded and freed when it is unloaded; it has no lock of its own: every
// change happens under the factory's lock.
class CDynamicLinkingLoader {
public:
    ~CDynamicLinkingLoader();
    CDynamicLinkingLoader(const CDynamicLinkingLoader&) = delete;
    CDynamicLinkingLoader& operator=(const CDynamicLinkingLoader&) = delete;

    // Loads the library (RTLD_NOW | RTLD_GLOBAL) and returns its loader: the
    // existing one when the module was loaded before (the extra reference is
    // dropped again), else a new one entered in the module table. The file
    // name is the library name itself when nameAsGiven is true, else its
    // completion (see above). With loadedOnly, a module that is not yet in
    // the process is not loaded (RTLD_NOLOAD) and the call fails.
    // A null or empty name raises CExBadParam "Parameter 'szLibrary' is
    // missing!"; a load failure raises CExIo "Error while loading library '%1'
    // from file!%2" (%1 the name as passed, %2 " Reason: <dlerror text>!" or
    // nothing).
    static CDynamicLinkingLoader* GetLoader(const char* library, bool dropLastCharacter, bool nameAsGiven,
                                            bool loadedOnly = false);
    // The loader of an already loaded module (found through the completed
    // name, without loading anything); null for a null or empty name, a
    // module that is not loaded, or one without loader.
    static CDynamicLinkingLoader* GetExistentLoader(const char* library);

    // The address of an exported symbol of this module (not of a library it
    // depends on); null when the module is not loaded. A missing symbol raises
    // CExIo "Error in library '%1' while receiving symbol '%2'!".
    void* GetSymbol(const char* symbol);
    void* operator()(const char* symbol) { return GetSymbol(symbol); }
    // Whether the module itself exports the symbol; never throws.
    bool HasSymbol(const char* symbol);

    // Drops the loader's reference (dlclose). True when not loaded or freed;
    // false (the loader stays loaded) when the dynamic linker refuses. After
    // KeepModulesLoaded the reference is kept: the loader is closed, the
    // module stays in the process.
    bool Close();

    // The module's full file name without its ending ".so".
    CString GetName() const { return m_strName; }
    CString GetPlainName() const { return m_strPlainName; }
    bool IsLoaded() const { return m_nState == 1; }
    void* Handle() const { return m_pHandle; }

    // The file name a library name completes to ("dir/foo" -> "dir/libfoo.so").
    static CString CreateRealPath(const char* name);

    // Load-time creation and unload-time deletion of the module table.
    static void CreateModuleTable();
    static void DestroyModuleTable();
    // Number of modules in the table (0 without table).
    static std::size_t ModuleCount();
    // From now on Close leaves every module loaded (see Close); for the end
    // of the process only (Impl::KeepPluginLibrariesLoaded).
    static void KeepModulesLoaded();

private:
    CDynamicLinkingLoader() = default;
    void* Lookup(const char* symbol) const;

    std::int32_t m_nState = 0;
    CString m_strName;
    CString m_strPlainName;
    void* m_pHandle = nullptr;
};

}  // namespace TELV::Impl

// The processor identification probe: sets the 32-byte record to zero (the
// highest function number 0 and an empty vendor text) and returns 0.
extern "C" int call_cpuid(void* record);
