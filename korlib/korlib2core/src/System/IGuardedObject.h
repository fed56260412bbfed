// Objects that list themselves in the registry while they live, so that
// leaks can be found and the library's stop can delete what nobody deleted.
#pragma once

#include <cstdint>

namespace TELV {

class CValueMap;

// Every instance is registered under "System/GuardedObjects/I%08x" (the low
// 32 bits of its id in lowercase hexadecimal) with a map:
//   "Name"            the name given at construction ("UNKNOWN" by default)
//   "VectorizedTime"  the creation time (CTime's vector form)
//   "Parent"          the parent's address reduced to its low 32 bits (0: none)
//   "This"            a non-owning pointer value to the object
// Ids count up from 1 per process. Registration stores through the registry's
// SetEntry, so it fails (out of the constructor) while the core runs without
// a registry. The id counter is not synchronised: create tracked objects from
// several threads only under a lock of your own.
class IGuardedObject {
public:
    enum TCleanUpMode : std::int32_t { CLEANUP_SILENT = 0, CLEANUP_VERBOSE = 1 };

    IGuardedObject();
    explicit IGuardedObject(const char* name);
    IGuardedObject(IGuardedObject* parent, const char* name);
    // Copies the id only: the copy shares the entry of the object it copies.
    IGuardedObject(const IGuardedObject& other);
    IGuardedObject& operator=(const IGuardedObject& other);
    // Removes the entry of its id when the registry has it.
    virtual ~IGuardedObject();

    std::uint64_t Id() const { return m_nId; }

    // Entries under "System/GuardedObjects" (0 when the map does not exist).
    static unsigned int GetNumberOfObjects();
    // The map at "System/GuardedObjects" (owned by the registry), or null.
    static CValueMap* GetObjectList();
    // Deletes every registered object, first entry first; returns the number
    // of entries found at the start. Mode 1 reports on the standard output.
    static unsigned int CleanUpRegistry(TCleanUpMode mode);

private:
    void Init(IGuardedObject* parent, const char* name);

    std::uint64_t m_nId = 0;
    static std::uint64_t m_nIdCounter;
};

}  // namespace TELV
