#include "korlib2core/System/IGuardedObject.h"

#include <cstdio>
#include <iostream>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/System/CTime.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

std::uint64_t IGuardedObject::m_nIdCounter = 0;

namespace {

const char* const kListPath = "System/GuardedObjects";

CString EntryPath(std::uint64_t id) {
    char text[64];
    std::snprintf(text, sizeof text, "System/GuardedObjects/I%08x", static_cast<unsigned>(id & 0xFFFFFFFFu));
    return CString(text);
}

}  // namespace

IGuardedObject::IGuardedObject() { Init(nullptr, "UNKNOWN"); }

IGuardedObject::IGuardedObject(const char* name) { Init(nullptr, name); }

IGuardedObject::IGuardedObject(IGuardedObject* parent, const char* name) { Init(parent, name); }

IGuardedObject::IGuardedObject(const IGuardedObject& other) : m_nId(other.m_nId) {}

IGuardedObject& IGuardedObject::operator=(const IGuardedObject& other) {
    m_nId = other.m_nId;
    return *this;
}

IGuardedObject::~IGuardedObject() {
    if (!CRegistry::Exists()) return;
    try {
        CRegistry::Obj().RemoveEntry(CValue_Key(EntryPath(m_nId)));
    } catch (const CException&) {
        // A destructor reports nothing.
    }
}

void IGuardedObject::Init(IGuardedObject* parent, const char* name) {
    m_nId = ++m_nIdCounter;
    auto* entry = new CValueMap();
    try {
        entry->SetEntry("Name", new CValueString(name ? name : ""));
        entry->SetEntry("VectorizedTime", CTime(true).Vectorize());
        const auto parentBits = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(parent) & 0xFFFFFFFFu);
        entry->SetEntry("Parent", new CValueLong(static_cast<std::int32_t>(parentBits)));
        entry->SetEntry("This", new CValuePointer<IGuardedObject>(this));
    } catch (...) {
        delete entry;
        throw;
    }
    if (!CRegistry::Exists()) {
        delete entry;
        throw CExBadParam(TELV_EXLOC0("TELV::CRegistry::SetEntry"),
                          "Subsection 'System' of the registry is not available!");
    }
    try {
        CRegistry::Obj().SetEntry(CValue_Key(EntryPath(m_nId)), entry);
    } catch (...) {
        if (entry->Owner() == nullptr) delete entry;
        throw;
    }
}

CValueMap* IGuardedObject::GetObjectList() {
    if (!CRegistry::Exists()) return nullptr;
    CValue* list = CRegistry::Obj().Entry(CValue_Key(kListPath), false);
    return list && list->GenericType() == CValue::VALTYPE_MAP ? list->Map() : nullptr;
}

unsigned int IGuardedObject::GetNumberOfObjects() {
    const CValueMap* list = GetObjectList();
    return list ? list->Size() : 0;
}

unsigned int IGuardedObject::CleanUpRegistry(TCleanUpMode mode) {
    CValueMap* list = GetObjectList();
    if (!list) return 0;
    const bool verbose = mode == CLEANUP_VERBOSE;
    if (verbose) std::cout << "CleanUpRegistry: ";
    const unsigned int found = list->Size();
    if (verbose) std::cout << found << " objects found." << std::endl;
    while (!list->IsEmpty()) {
        const CValue_Key key(list->begin().Key());
        CValue* entry = list->Entry(key, true);
        IGuardedObject* object = UnwrapPointer<IGuardedObject>(entry->Map()->Entry("This", true));
        if (verbose) {
            std::cout << "CleanUpRegistry: delete " << static_cast<const void*>(object);
            const CValue* name = entry->Map()->Entry("Name");
            if (name && name->GenericType() == CValue::VALTYPE_STRING && !(name->String() == CString("UNKNOWN")))
                std::cout << " ( " << name->String().c_str() << " )";
            std::cout << std::endl;
        }
        if (object) {
            delete object;
        }
        // An object whose destructor left its entry (a copy that shares it,
        // for one) must not stop the clean-up.
        if (list->HasEntry(key)) list->RemoveEntry(key);
    }
    return found;
}

}  // namespace TELV
