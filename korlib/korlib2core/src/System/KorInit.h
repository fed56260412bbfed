// Start and stop of the core library.
//
// The library starts in two stages and stops in two:
//
//  - load-time set-up (Impl::CoreLibInit) runs when the library is loaded into
//    the process: the tables that need no configuration (value meta data, the
//    value type register, the CRC-32 table, the binary codec tables, the
//    hard-link register, the plug-in factory and the loaded-library table);
//  - KorInit(modules) creates the service singletons (thread watchdog, system
//    log, micro clock, random numbers, socket check thread, message-id
//    factory, registry, timer, temporary graph storage), starts the micro
//    clock, fills the registry section "System" and publishes the state word;
//  - KorExit() stops the clock and the timer and deletes the singletons in the
//    reverse order;
//  - unload-time tear-down (Impl::CoreLibExit) runs the stop once more (a no-op
//    after KorExit) and deletes the load-time tables.
//
// The main program calls KorInit(KOR_INIT_ALL) once; other parts call
// KorInit(-1), which does nothing when the library is started already.
// Readers compare the state word numerically: below 3 the library is not
// usable; single services are tested by their flag (KOR_REGISTRY,
// KOR_SOCKETS, KOR_CRYPTO).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "korlib2core/System/CString.h"

namespace TELV {

class CValueMap;
class CCriticalSection;

// Module mask of KorInit. Only the two lowest bits are examined: the registry
// is created and filled when (mask & 3) != 0. -1 selects everything.
enum EnKorInit : std::int32_t {
    KOR_INIT_NONE = 0,
    KOR_INIT_REGISTRY = 0x1,
    KOR_INIT_SYSTEM = 0x2,
    KOR_INIT_ALL = -1
};

// State word of the library.
enum EnKorErrorCode : std::int32_t {
    KOR_STATE_NONE = 0,      // not started, or stopped
    KOR_STATE_FAILED = 1,    // the last start failed
    KOR_STATE_STARTING = 2,  // a start is under way
    KOR_STATE_READY = 0x0004,
    KOR_SOCKETS = 0x0100,    // sockets usable
    KOR_REGISTRY = 0x0400,   // registry usable
    KOR_CRYPTO = 0x0800,     // cryptography registrations succeeded
    KOR_STATE_ALL = 0xFF04   // a full start
};

// Starts the library (see above). A CException never leaves it: a failed start
// writes the exception's formatted text to the standard output and leaves the
// state word 1 with everything it created freed again.
void KorInit(int modules);
void InitKorlib(int modules);

// Stops a started library; does nothing in state 0 or 1.
void KorExit();
void ExitKorlib();

// The state word; takes no lock.
EnKorErrorCode KorState();
// The module mask of the last successful start (0 before, after a failed start
// and after a stop); takes no lock.
EnKorInit KorlibModules();

// "korlib SVN: 5755".
CString GetKorlibVersion();

namespace Impl {

// Load-time set-up and tear-down; the library runs them itself at load and
// unload (constructor and destructor functions). CoreLibInit runs once; a
// later call returns at once. CoreLibExit does something only after
// CoreLibInit and only once.
void CoreLibInit();
void CoreLibExit();

// Create and delete the service singletons (KorInit and KorExit use them).
void AllocGlobalPtrs();
void FreeGlobalPtrs();

// The temporary graph storage that the processing-graph reader fills; null
// outside KorInit .. KorExit.
CValueMap* TemporaryGraphStorage();

// The plug-in framework's load-time tables (the plug-in library factory and
// the table of loaded libraries). The plug-in framework defines these two
// functions; CoreLibInit calls the first at load and CoreLibExit the second at
// unload (which unloads every plug-in library), each only when it is defined.
void CreatePluginLibraryTables() __attribute__((weak));
void DestroyPluginLibraryTables() __attribute__((weak));
// From its call on, unloading a plug-in library only forgets it: the library
// stays mapped until the process ends. The sanitizer build calls it at the
// core library's unload, right before the tables go, so that the leak check
// (which runs after every library's tear-down) still finds what the plug-in
// libraries hold in their data and names their frames.
void KeepPluginLibrariesLoaded() __attribute__((weak));

// The exported allocation table: created empty by every KorInit that finds it
// missing, deleted at unload. Nothing fills it.
struct StMallocInfo {
    std::size_t size;
    const char* file;
    std::int32_t line;
};
extern std::map<void*, StMallocInfo>* g_pMallocInfoMap;
extern CCriticalSection* g_pMallocInfoMapCs;

// Makes the next starts fail at one step, for tests of the failure paths:
// Crypto clears KOR_CRYPTO; Singletons raises a CException while the
// singletons are created (after the socket check thread exists).
enum class EnStartFault { None = 0, Crypto = 1, Singletons = 2 };
void SetStartFaultForTest(EnStartFault fault);

}  // namespace Impl

}  // namespace TELV
