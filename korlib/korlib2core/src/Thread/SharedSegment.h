// Named objects in POSIX shared memory, shared by every process of the machine
// that opens the same name. Internal to the synchronisation objects.
#pragma once

#include <cstddef>
#include <string>

namespace TELV {
namespace Impl {

class CSharedSegment {
public:
    enum EnResult { RES_OPENED, RES_CREATED, RES_OPEN_FAILED, RES_CREATE_FAILED };

    // Opens the segment "kind" + name, or creates it with `size` payload bytes
    // and runs `init` on the payload before anyone else can see it. Returns
    // null on failure; `result` and `error` (an errno value) tell why.
    static CSharedSegment* Open(const char* kind, const char* name, size_t size, void (*init)(void* payload),
                                EnResult& result, int& error);

    // Leaves the segment; the last one to leave removes the name.
    ~CSharedSegment();

    CSharedSegment(const CSharedSegment&) = delete;
    CSharedSegment& operator=(const CSharedSegment&) = delete;

    void* Payload() const { return m_pPayload; }
    // The destructor then leaves the memory mapped: a robust mutex inside it
    // that a thread of this process still holds must stay reachable, so that
    // the system can mark it abandoned when that thread ends.
    void KeepMappingOnClose() { m_bKeepMapping = true; }
    const std::string& ShmName() const { return m_strName; }

    // The POSIX shared memory name of a named object (escaped, one level).
    static std::string MakeShmName(const char* kind, const char* name);

private:
    CSharedSegment() = default;

    std::string m_strName;
    void* m_pMapping = nullptr;
    size_t m_nMapSize = 0;
    void* m_pPayload = nullptr;
    bool m_bKeepMapping = false;
};

// True when a thread of this process owns the (robust) mutex.
bool HeldByThreadOfThisProcess(const void* pthreadMutex);

// Locks a robust mutex, repairing it when its owner died.
int LockRobust(void* pthreadMutex);

}  // namespace Impl
}  // namespace TELV
