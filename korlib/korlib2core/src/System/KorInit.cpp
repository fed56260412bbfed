/*
 * Starts and stops the core library's services and publishes the result in one state word that can
 * be read without a lock. The load hook builds the static tables. KorInit then creates the
 * singletons, starts the clock, fills the registry and stores the state word last, while KorExit
 * clears that word first and takes the services down. Both run under the same start lock, so a
 * start and a stop cannot overlap on different threads. A start that fails goes through UndoStart
 * and may be tried again. Running threads are listed in the registry through a hook that has to be
 * drained before the registry is deleted.
 */
#include "korlib2core/System/KorInit.h"

#include <sched.h>

#include <atomic>
#include <csignal>
#include <exception>
#include <iostream>
#include <map>

#include "korlib2core/DataPipeline/CCryptBase.h"
#include "korlib2core/FileIo/CDir.h"
#include "korlib2core/FileIo/CFile.h"
#include "korlib2core/Messaging/CMessageIdFactory.h"
#include "korlib2core/Messaging/CSocketCheckThread.h"
#include "korlib2core/System/CDbgData.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CMicroClock.h"
#include "korlib2core/System/CRandom.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/System/CSyslog.h"
#include "korlib2core/System/CSystemInfo.h"
#include "korlib2core/System/CTimeout.h"
#include "korlib2core/System/IGuardedObject.h"
#include "korlib2core/Thread/CCriticalSection.h"
#include "korlib2core/Thread/CThreadWatchdog.h"
#include "korlib2core/Thread/ThreadRegistry.h"
#include "korlib2core/Value/CBinarySerializer.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"

namespace TELV {

namespace Impl {

std::map<void*, StMallocInfo>* g_pMallocInfoMap = nullptr;
CCriticalSection* g_pMallocInfoMapCs = nullptr;

}  // namespace Impl

namespace {

// Values 0 to 2 are plain states; a started library holds KOR_STATE_ALL minus the flags of the
// services that did not come up, such as 0xFF04 without 0x0400 = 0xFB04.
std::atomic<std::int32_t> g_state{KOR_STATE_NONE};
std::atomic<std::int32_t> g_modules{0};
std::atomic<int> g_startFault{0};
bool g_loaded = false;

// Singletons owned here (the others live behind their classes' own pointers).
CSyslog* g_pSyslog = nullptr;
CValueMap* g_pGraphStorage = nullptr;

// SIGPIPE's disposition before the start, restored by the stop.
bool g_sigpipeSaved = false;
struct sigaction g_previousSigpipe;

// Thread listings in flight; the stop waits for them before the registry goes.
std::atomic<int> g_writersInFlight{0};

// The start lock: usable at any time, never destroyed.
CCriticalSection& StartLock() {
    // Allocated on the heap and never deleted, because KorExit still takes this lock from static
    // destructors and from the unload function.
    static CCriticalSection* lock = new CCriticalSection();
    return *lock;
}

bool RegistryFlagOn(std::int32_t state) { return state >= 3 && (state & KOR_REGISTRY) != 0; }

// Lists and unlists running threads under "System/Proc/Threads" while the
// state word has the registry flag.
void RegistryThreadWriter(CThread* thread, std::uint64_t threadId, bool store) {
    // The count goes up before the state is tested. KorExit clears the state before it waits for
    // the count, so either it sees this writer and waits, or the writer sees the cleared state and
    // returns without touching the registry.
    ++g_writersInFlight;
    // Lowers the count on every way out, exceptions included; a missed decrement would leave
    // StopListingThreads spinning forever.
    struct Done {
        ~Done() { --g_writersInFlight; }
    } done;
    if (!RegistryFlagOn(g_state.load()) || !CRegistry::Exists()) return;
    CValue* threads = CRegistry::Obj().Entry(CValue_Key("System/Proc/Threads"), false);
    if (!threads || threads->GenericType() != CValue::VALTYPE_MAP) return;
    if (store)
        threads->Map()->SetEntry(CValue_Key(static_cast<unsigned long long>(threadId)),
                                 new CValuePointer<CThread>(thread));
    else
        threads->Map()->RemoveEntry(CValue_Key(static_cast<unsigned long long>(threadId)));
}

void StopListingThreads() {
    // The hook is removed before the wait, so that new calls do not keep the count above zero.
    Impl::SetThreadRegistryWriter(nullptr);
    while (g_writersInFlight.load() != 0) sched_yield();
}

// With SIGPIPE ignored, a write to a closed connection returns an error instead of ending the
// process. If the signal cannot be set, the start goes on and only KOR_SOCKETS is cleared.
void IgnoreSigpipe(std::int32_t& flags) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction previous {};
    if (sigaction(SIGPIPE, &ignore, &previous) != 0) {
        flags &= ~KOR_SOCKETS;
        return;
    }
    // Only the first disposition is kept; saving again before a restore would record our own
    // SIG_IGN as the one to go back to.
    if (!g_sigpipeSaved) {
        g_previousSigpipe = previous;
        g_sigpipeSaved = true;
    }
}

void RestoreSigpipe() {
    if (!g_sigpipeSaved) return;
    sigaction(SIGPIPE, &g_previousSigpipe, nullptr);
    g_sigpipeSaved = false;
}

void CreateMallocTable() {
    if (!Impl::g_pMallocInfoMap) Impl::g_pMallocInfoMap = new std::map<void*, Impl::StMallocInfo>();
    if (!Impl::g_pMallocInfoMapCs) Impl::g_pMallocInfoMapCs = new CCriticalSection();
}

// What a failed start leaves behind is freed, so that a later start does not
// find (and overwrite) running threads of this one.
void UndoStart() {
    // Also runs when AllocGlobalPtrs has already freed everything, so each step must cope with
    // services that are gone or were never created. The threads are stopped before the objects
    // they may use are deleted.
    StopListingThreads();
    if (CTimeout::Exists()) CTimeout::Shutdown();
    Impl::StopMicroClock();
    Impl::FreeGlobalPtrs();
    RestoreSigpipe();
}

// Runs the stop when the library's static objects go (process exit or unload).
struct CStopHook {
    // The hook is built by the first KorInit. After an explicit KorExit the state is below 3 and
    // this call does nothing.
    ~CStopHook() { KorExit(); }
};

}  // namespace

namespace Impl {

CValueMap* TemporaryGraphStorage() { return g_pGraphStorage; }

void SetStartFaultForTest(EnStartFault fault) { g_startFault.store(static_cast<int>(fault)); }

void AllocGlobalPtrs() {
    try {
        CreateThreadWatchdog();
        if (!g_pSyslog) g_pSyslog = new CSyslog();
        CreateMicroClock();
        CreateRandom();
        CreateSocketCheckThread();
        if (g_startFault.load() == static_cast<int>(EnStartFault::Singletons))
            throw CException(TELV_EXLOC0("TELV::Impl::AllocGlobalPtrs"), "Injected failure of the singletons!");
        CMessageIdFactory::SetGlobalObj(new CMessageIdFactory(1000, 999999));
        // KorInit must have stored the mask before this runs: -1 & 3 is 3 and creates the
        // registry, 4 & 3 is 0 and does not.
        if ((g_modules.load() & 3) != 0) CreateRegistrySingleton();
        CreateTimeout();
        if (!g_pGraphStorage) g_pGraphStorage = new CValueMap();
    } catch (const CException& e) {
        const CString text(e.FormattedWhat());
        FreeGlobalPtrs();
        throw CException(TELV_EXLOC0("TELV::Impl::AllocGlobalPtrs"), text.c_str());
    } catch (const std::exception&) {
        // Turns a failed allocation into a CException, so KorInit reports it as a failed start
        // instead of rethrowing it to its caller.
        FreeGlobalPtrs();
        throw CException(TELV_EXLOC0("TELV::Impl::AllocGlobalPtrs"),
                         "Failed to allocate memory for global class instances!");
    }
}

// The pointers held here are set to null after deletion, so a second call after a failed start
// does not delete them twice.
void FreeGlobalPtrs() {
    delete g_pGraphStorage;
    g_pGraphStorage = nullptr;
    DeleteTimeout();
    DeleteRegistrySingleton();
    CMessageIdFactory::SetGlobalObj(nullptr);
    DeleteSocketCheckThread();
    DeleteRandom();
    DeleteMicroClock();
    delete g_pSyslog;
    g_pSyslog = nullptr;
    DeleteThreadWatchdog();
}

void CoreLibInit() {
    if (g_loaded) return;
    g_loaded = true;
    // The value type register with the binary codec tables (its own holder
    // deletes it at unload), then the plug-in framework's tables.
    CreateValueRegister();
    // A weak function that nobody defines has a null address; calling it without this test would
    // crash.
    if (&CreatePluginLibraryTables != nullptr) CreatePluginLibraryTables();
}

void CoreLibExit() {
    if (!g_loaded) return;
    g_loaded = false;
    // The services stop first, while the plug-in tables and the libraries they keep loaded are
    // still there.
    KorExit();
    delete g_pMallocInfoMapCs;
    g_pMallocInfoMapCs = nullptr;
    delete g_pMallocInfoMap;
    g_pMallocInfoMap = nullptr;
#if defined(__SANITIZE_ADDRESS__)
    if (&KeepPluginLibrariesLoaded != nullptr) KeepPluginLibrariesLoaded();
#endif
    if (&DestroyPluginLibraryTables != nullptr) DestroyPluginLibraryTables();
}

}  // namespace Impl

void KorInit(int modules) {
    static CStopHook stopHook;
    CCriticalSectionGuard guard(StartLock());
    // Returns for a running library and for a nested call during the start; states 0 and 1 go on,
    // so a failed start can be repeated. A later call cannot add modules: KorInit(-1) after a
    // successful KorInit(0) leaves the registry out.
    if (g_state.load() >= KOR_STATE_STARTING) return;
    g_state.store(KOR_STATE_STARTING);
    g_modules.store(modules);
    // Begins with all flags set, and each optional service that fails takes its own away.
    // KorInit(0) with no failures ends as 0xFB04, which still counts as started.
    std::int32_t flags = KOR_STATE_ALL;
    try {
        try {
            // Cryptography: Blowfish, LibTomMath as the big-number library, the
            // system random source and SHA-1.
            {
                // The lock covers only this block and is released before the singletons are
                // created. A negative index means the algorithm is not available, which costs the
                // flag but not the start.
                CCriticalSectionGuard crypto(CCryptBase::m_libAccess);
                const Impl::StCryptIndices& indices = Impl::CryptIndices();
                if (indices.blowfish < 0 || indices.sprng < 0 || indices.sha1 < 0 ||
                    g_startFault.load() == static_cast<int>(Impl::EnStartFault::Crypto))
                    flags &= ~KOR_CRYPTO;
            }
            {
                CValueMap process;
                CSystemInfo::GetProcessInfo(process);
                CDbgData::m_process = static_cast<std::uint32_t>(process.EntryLong("Id"));
            }
            Impl::AllocGlobalPtrs();
            Impl::StartMicroClock();
            IgnoreSigpipe(flags);
            if ((modules & 3) != 0) {
                try {
                    CSystemInfo::GetAllInfo(*CRegistry::Obj().Entry(CValue_Key("System"))->Map());
                } catch (const CException&) {
                    // The registry object stays in place without its flag; KorExit then skips the
                    // clean-up but still deletes it.
                    flags &= ~KOR_REGISTRY;
                }
            } else {
                flags &= ~KOR_REGISTRY;
            }
            if ((modules & 3) != 0 && (flags & KOR_REGISTRY) != 0) {
                CRegistry& registry = CRegistry::Obj();
                CValueMap* threads = registry.Entry(CValue_Key("System/Proc/Threads"))->Map();
                // The timer and the socket checker were created before the writer hook was
                // installed, so they are entered by hand.
                CThread* timer = &CTimeout::Obj();
                CThread* checker = &CSocketCheckThread::Obj();
                threads->SetEntry(CValue_Key(static_cast<unsigned long long>(timer->GetId())),
                                  new CValuePointer<CThread>(timer));
                threads->SetEntry(CValue_Key(static_cast<unsigned long long>(checker->GetId())),
                                  new CValuePointer<CThread>(checker));
                const CString dir = registry.Entry(CValue_Key("System/User/AppData"))->String();
                // Unlike a failure to fill "System", a missing settings directory fails the whole
                // start.
                if (!CFile::Exists(dir.c_str()) && !CDir::CreateWithParents(dir.c_str()))
                    throw CExIo(TELV_EXLOC0("TELV::KorInit"), "Could not create directory for registry settings!");
                Impl::SetThreadRegistryWriter(&RegistryThreadWriter);
            }
            // Stored last, because readers take no lock and treat any value from 3 up as
            // permission to use the singletons.
            g_state.store(flags);
        } catch (const CException& e) {
            std::cout << e.FormattedWhat() << std::endl;
            UndoStart();
            g_modules.store(0);
            g_state.store(KOR_STATE_FAILED);
        }
    } catch (...) {
        // Anything else (memory exhausted, say) also ends the start cleanly
        // before it reaches the caller.
        try {
            // An exception from the undo is swallowed here so that the rethrow below still passes
            // on the original one.
            UndoStart();
        } catch (...) {
        }
        g_modules.store(0);
        g_state.store(KOR_STATE_FAILED);
        CreateMallocTable();
        throw;
    }
    CreateMallocTable();
}

void InitKorlib(int modules) { KorInit(modules); }

void KorExit() {
    CCriticalSectionGuard guard(StartLock());
    // The old value is kept because its registry flag is needed after the state word has been
    // cleared.
    const std::int32_t state = g_state.load();
    // Not started, failed, or a start under way on this thread: nothing to stop.
    if (state < 3) return;
    g_modules.store(0);
    g_state.store(KOR_STATE_NONE);
    StopListingThreads();
    Impl::StopMicroClock();
    if (CTimeout::Exists()) CTimeout::Shutdown();
    if ((state & KOR_REGISTRY) != 0 && CRegistry::Exists()) {
        try {
            // Must run while the registry and the other singletons still exist; a CException is
            // printed and the stop carries on.
            IGuardedObject::CleanUpRegistry(IGuardedObject::CLEANUP_SILENT);
        } catch (const CException& e) {
            std::cout << e.FormattedWhat() << std::endl;
        }
    }
    Impl::FreeGlobalPtrs();
    RestoreSigpipe();
}

void ExitKorlib() { KorExit(); }

// The result is often a combination of flags with no enumerator of its own, such as 0xFB04, so
// test bits or compare numerically rather than switch over the names.
EnKorErrorCode KorState() { return static_cast<EnKorErrorCode>(g_state.load()); }

EnKorInit KorlibModules() { return static_cast<EnKorInit>(g_modules.load()); }

CString GetKorlibVersion() { return CString("korlib SVN: 5755"); }

namespace {

// Load-time set-up and unload-time tear-down of the library.
__attribute__((constructor)) void LibraryLoaded() { Impl::CoreLibInit(); }
__attribute__((destructor)) void LibraryUnloaded() { Impl::CoreLibExit(); }

}  // namespace

}  // namespace TELV
