// The process-wide registry of settings and shared objects.
#pragma once

#include "korlib2core/Thread/CCriticalSection.h"
#include "korlib2core/Value/CValueMap.h"

namespace TELV {

// A value map with fixed top-level sections:
//   "tmp"     run-time objects the parts share (pointer values), never stored
//   "main"    application settings, kept across runs
//   "System"  what the core's start collected (CSystemInfo), never stored;
//             "System/User/AppData" is the per-user data directory
// "Global" is reserved: the guarded accessors refuse it and it is never
// created, stored or loaded.
//
// SetEntry stores only under a key whose text begins with "tmp", "main" or
// "System", and only while the core's state word has the registry flag
// (KorState() & KOR_REGISTRY); a refused value stays with the caller. The
// one-argument Entry refuses keys beginning with "Global" and throws for a
// missing entry; the two-argument Entry and HasEntry are the map's own.
//
// FromStorage/ToStorage read and write "<AppData>/<name>.ini": XML by default,
// or, with the persistence option "Binary", the binary value format with an
// optional zlib stage ("Compressed") and a Blowfish stage ("Encrypted", keyed
// with the MD5 digest of "Password" or of the default pass phrase). The pass
// phrase is never written to a log or into an exception text. Storing writes
// a new file beside the old one and renames it over it, so an interrupted
// store leaves the previous file intact.
class CRegistry : public CValueMap {
public:
    // The singleton; exists between KorInit (with a registry) and KorExit.
    static CRegistry& Obj();
    // Whether the singleton exists.
    static bool Exists();

    ~CRegistry() override;
    CRegistry(const CRegistry&) = delete;
    CRegistry& operator=(const CRegistry&) = delete;

    // Options of FromStorage and ToStorage: "Binary", "Compressed",
    // "Encrypted" (bools) and "Password" (string).
    CValueMap& PersistenceSettings() { return m_PersistenceSettings; }

    using CValueMap::Entry;
    CValue* Entry(const CValue_Key& key, bool throwIfMissing) const override;
    CValue* Entry(const CValue_Key& key, bool throwIfMissing) override;
    // Under the registry's lock: CExBadParam "The 'Global' subsection is
    // inaccessible." for a key beginning with "Global", else the map's entry,
    // CExNoData "No entry found for key '%1'." when missing.
    CValue* Entry(const CValue_Key& key);
    const CValue* Entry(const CValue_Key& key) const;

    void SetEntry(const CValue_Key& key, CValue* value) override;
    using CValueMap::SetEntry;

    // Merge the stored file into the registry; false on any failure.
    bool FromStorage(const char* name);
    // Store every section but "tmp", "System" and "Global"; false on any failure.
    bool ToStorage(const char* name);

    // The pass phrase used when "Password" is absent. Its initial value is
    // a setting of the build (TELV_REGISTRY_DEFAULT_PASSPHRASE).
    static std::string DefaultPassword();
    static void SetDefaultPassword(const char* passPhrase);

    // The registry's own lock, held by Entry, SetEntry, FromStorage and ToStorage.
    CCriticalSection& RegistryLock() { return m_Lock; }

protected:
    CRegistry();

private:
    friend void CreateRegistrySingleton();
    friend void DeleteRegistrySingleton();

    // Does nothing: the registry cannot be emptied through the map interface.
    void Clear() override;

    // The file of a registry name; throws when "System/User/AppData" is missing.
    std::string StorageFile(const char* name) const;
    class CSerializer* MakeSerializer(bool forWriting) const;
    // Puts every entry of the map back, merging maps into maps, without the
    // section rules of SetEntry (so nothing taken out can be refused).
    void PutBack(CValueMap& from);

    CValueMap m_PersistenceSettings;
    CCriticalSection m_Lock;
};

// The core's start and stop create and delete the singleton through these.
void CreateRegistrySingleton();
void DeleteRegistrySingleton();

}  // namespace TELV
