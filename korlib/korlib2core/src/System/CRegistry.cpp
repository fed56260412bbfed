#include "korlib2core/System/CRegistry.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "korlib2core/DataPipeline/CCompressStage.h"
#include "korlib2core/DataPipeline/CCryptBase.h"
#include "korlib2core/DataPipeline/CCryptBfStage.h"
#include "korlib2core/FileIo/CAtomicFile.h"
#include "korlib2core/FileIo/CDir.h"
#include "korlib2core/FileIo/CFile.h"
#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/KorInit.h"
#include "korlib2core/Value/CBinarySerializer.h"
#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CXmlSerializer2.h"

#ifndef TELV_REGISTRY_DEFAULT_PASSPHRASE
#define TELV_REGISTRY_DEFAULT_PASSPHRASE "compass;"
#endif

namespace TELV {

namespace {

std::atomic<CRegistry*> g_pRegistry{nullptr};

std::mutex& PasswordLock() {
    static std::mutex* lock = new std::mutex();
    return *lock;
}

std::string& DefaultPasswordStore() {
    static std::string* value = new std::string(TELV_REGISTRY_DEFAULT_PASSPHRASE);
    return *value;
}

bool BeginsWith(const std::string& text, const char* word) {
    return text.compare(0, std::strlen(word), word) == 0;
}

bool RegistryUsable() {
    const std::int32_t state = KorState();
    return state >= 3 && (state & KOR_REGISTRY) != 0;
}

// The sections that are never written and never taken from a file.
bool IsTransientSection(const CValue_Key& key) {
    if (key.IsNumeric()) return false;
    const std::string t = key.ToString();
    return t == "tmp" || t == "System" || t == "Global";
}

// A bool option; a missing entry gives the default, another kind raises the
// value model's type error.
bool BoolOption(const CValueMap& options, const char* key, bool defaultValue) {
    const CValue* v = options.Entry(key);
    if (!v) return defaultValue;
    return v->Bool();
}

}  // namespace

void CreateRegistrySingleton() {
    if (!g_pRegistry.load()) g_pRegistry.store(new CRegistry());
}

void DeleteRegistrySingleton() { delete g_pRegistry.exchange(nullptr); }

CRegistry& CRegistry::Obj() { return *g_pRegistry.load(); }

bool CRegistry::Exists() { return g_pRegistry.load() != nullptr; }

CRegistry::CRegistry() {
    CValueMap::SetEntry("tmp", new CValueMap());
    CValueMap::SetEntry("main", new CValueMap());
    CValueMap::SetEntry("System", new CValueMap());
}

CRegistry::~CRegistry() {
    // The shared-object pointer values go first.
    if (CValue* tmp = CValueMap::Entry(CValue_Key("tmp"), false)) {
        if (tmp->GenericType() == VALTYPE_MAP) tmp->Map()->Clear();
    }
}

void CRegistry::Clear() {}

CValue* CRegistry::Entry(const CValue_Key& key, bool throwIfMissing) const {
    return CValueMap::Entry(key, throwIfMissing);
}

CValue* CRegistry::Entry(const CValue_Key& key, bool throwIfMissing) {
    return CValueMap::Entry(key, throwIfMissing);
}

CValue* CRegistry::Entry(const CValue_Key& key) {
    CCriticalSectionGuard guard(m_Lock);
    if (BeginsWith(key.ToString(), "Global"))
        throw CExBadParam(TELV_EXLOC("TELV::CRegistry::Entry", this), "The 'Global' subsection is inaccessible.");
    return CValueMap::Entry(key, true);
}

const CValue* CRegistry::Entry(const CValue_Key& key) const {
    return const_cast<CRegistry*>(this)->Entry(key);
}

void CRegistry::SetEntry(const CValue_Key& key, CValue* value) {
    const std::string t = key.ToString();
    if (BeginsWith(t, "tmp") || BeginsWith(t, "main") || BeginsWith(t, "System")) {
        if (!RegistryUsable())
            throw CExBadParam(TELV_EXLOC("TELV::CRegistry::SetEntry", this),
                              "Subsection 'System' of the registry is not available!");
        CCriticalSectionGuard guard(m_Lock);
        CValueMap::SetEntry(key, value);
        return;
    }
    if (BeginsWith(t, "Global"))
        throw CExBadParam(TELV_EXLOC("TELV::CRegistry::SetEntry", this),
                          "Subsection 'Global' of the registry is not available!");
    throw CExBadParam(TELV_EXLOC("TELV::CRegistry::SetEntry", this),
                      CString("There is no subsection with key '%1'!").Arg(t));
}

std::string CRegistry::DefaultPassword() {
    std::lock_guard<std::mutex> guard(PasswordLock());
    return DefaultPasswordStore();
}

void CRegistry::SetDefaultPassword(const char* passPhrase) {
    std::lock_guard<std::mutex> guard(PasswordLock());
    DefaultPasswordStore() = passPhrase ? passPhrase : "";
}

std::string CRegistry::StorageFile(const char* name) const {
    const CValue* dir = CValueMap::Entry(CValue_Key("System/User/AppData"), true);
    return std::string(dir->String().c_str()) + "/" + name + ".ini";
}

CSerializer* CRegistry::MakeSerializer(bool forWriting) const {
    const CValueMap& options = m_PersistenceSettings;
    if (!BoolOption(options, "Binary", false)) {
        // Compact vectors unless "Compressed" is a bool that says otherwise.
        const CValue* compressed = options.Entry("Compressed");
        const bool compact =
            !compressed || compressed->GenericType() != VALTYPE_BOOL || compressed->Bool();
        (void)forWriting;
        return new CXmlSerializer2(false, compact);
    }
    const bool compress = BoolOption(options, "Compressed", false);
    const bool encrypt = BoolOption(options, "Encrypted", false);
    auto* serializer = new CBinarySerializer();
    try {
        if (compress) serializer->AddPipelineStage(new CCompressStage(CCompressStage::CL_DEFAULT));
        if (encrypt) {
            std::string pass;
            if (const CValue* p = options.Entry("Password")) pass = p->String().c_str();  // up to the first NUL
            else pass = DefaultPassword();
            CBuffer digest;
            CCryptBase::HashMd5(digest, reinterpret_cast<const unsigned char*>(pass.data()),
                                static_cast<std::uint32_t>(pass.size()));
            Impl::SecureZero(pass.data(), pass.size());
            serializer->AddPipelineStage(
                new CCryptBfStage(digest.Ptr(), static_cast<int>(digest.Size()), false));
            Impl::SecureZero(digest.Ptr(), digest.Size());
        }
    } catch (...) {
        delete serializer;
        throw;
    }
    return serializer;
}

void CRegistry::PutBack(CValueMap& from) {
    while (!from.IsEmpty()) {
        const CValue_Key key(from.begin().Key());
        CValue* moved = from.Detach(key);
        try {
            CValue* existing = CValueMap::Entry(key, false);
            if (existing && existing->GenericType() == VALTYPE_MAP && moved->GenericType() == VALTYPE_MAP) {
                existing->Map()->Move(*moved);
                delete moved;
            } else if (existing && existing->GenericType() == VALTYPE_VECTOR &&
                       moved->GenericType() == VALTYPE_VECTOR) {
                existing->Vector()->Move(*moved);
                delete moved;
            } else {
                CValueMap::SetEntry(key, moved);
            }
        } catch (...) {
            if (moved->Owner() == nullptr) delete moved;
            throw;
        }
    }
}

bool CRegistry::FromStorage(const char* name) {
    if (!name || !*name) return false;
    CCriticalSectionGuard guard(m_Lock);
    CValue* read = nullptr;
    try {
        const CValue* dirValue = CValueMap::Entry(CValue_Key("System/User/AppData"), true);
        const std::string dir = dirValue->String().c_str();
        if (!CFile::Exists(dir.c_str()))
            throw CExIo(TELV_EXLOC("TELV::CRegistry::FromStorage", this),
                        CString("Could not open directory (Path: '%1')!").Arg(dir));
        const std::string file = StorageFile(name);
        CSerializer* serializer = MakeSerializer(false);
        read = DeserializeFile(serializer, file.c_str(), true);
        if (!read || read->GenericType() != VALTYPE_MAP)
            throw CExIo(TELV_EXLOC("TELV::CRegistry::FromStorage", this), "The registry file holds no map!");
        // The run-time sections are never stored; a file that holds them
        // anyway must not replace what this process knows about itself.
        CValueMap* map = read->Map();
        for (const char* section : {"tmp", "System", "Global"}) map->RemoveEntry(CValue_Key(section));
        Move(*map);
    } catch (const CException&) {
        delete read;
        return false;
    } catch (const std::exception&) {
        delete read;
        return false;
    } catch (abi::__forced_unwind&) {
        delete read;
        throw;
    } catch (...) {
        delete read;
        return false;
    }
    delete read;
    return true;
}

bool CRegistry::ToStorage(const char* name) {
    if (!name || !*name) return false;
    CCriticalSectionGuard guard(m_Lock);
    CValueMap sections;
    bool written = false;
    try {
        const CValue* dirValue = CValueMap::Entry(CValue_Key("System/User/AppData"), true);
        const std::string dir = dirValue->String().c_str();
        if (!CFile::Exists(dir.c_str()) && !CDir::CreateWithParents(dir.c_str()))
            throw CExIo(TELV_EXLOC("TELV::CRegistry::ToStorage", this),
                        CString("Could not create directory for registry settings (Path: '%1')!").Arg(dir));
        const std::string file = StorageFile(name);
        CSerializer* serializer = MakeSerializer(true);

        // A new file beside the old one, renamed over it once complete; a new
        // registry file is private to its user.
        std::unique_ptr<CAtomicFile> target;
        try {
            target = std::make_unique<CAtomicFile>(file.c_str(), 0600);
        } catch (const CException&) {
            delete serializer;
            throw;
        }

        for (const CValue_Key& key : Keys()) {
            if (IsTransientSection(key)) continue;
            sections.SetEntry(key, CValueMap::Detach(key));
        }
        SerializeFile(serializer, &sections, target->TempPath().c_str(), true);
        target->Commit();
        written = true;
    } catch (const CException&) {
        written = false;
    } catch (const std::exception&) {
        written = false;
    } catch (abi::__forced_unwind&) {
        PutBack(sections);
        throw;
    } catch (...) {
        written = false;
    }
    try {
        PutBack(sections);
    } catch (const CException&) {
        return false;
    }
    return written;
}

}  // namespace TELV
