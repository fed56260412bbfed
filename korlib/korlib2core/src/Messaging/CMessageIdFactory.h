// Ids for message names.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "korlib2core/PluginSdk/IPluginObject.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Thread/CCriticalSection.h"

namespace TELV {

class CValueMap;
class CValueVector;

// A thread-safe map from message names to ids within inclusive bounds. A new
// name gets the next free id upward from the lower bound; ids are never reused
// within a factory's life. Several names may share one id (links, mappings).
// Names and ids live only in memory: an id is valid within one run.
//
// The process-wide factory (Obj) is made by the core's start with the bounds
// 1000 and 999999.
class CMessageIdFactory : public IPluginObject {
public:
    CMessageIdFactory(std::int32_t lower = 1, std::int32_t upper = 999999);
    ~CMessageIdFactory() override;

    CMessageIdFactory(const CMessageIdFactory&) = delete;
    CMessageIdFactory& operator=(const CMessageIdFactory&) = delete;

    // The global factory; CException "Global CMessageIdFactory object is not available!".
    static CMessageIdFactory& Obj();
    // Makes the argument the global factory and deletes the previous one
    // (unless it is the same object). Null just deletes the current one.
    static void SetGlobalObj(CMessageIdFactory* factory);

    // Reads "LoBound" (1), "HiBound" (999999), "NoCreate" (false), "Mappings"
    // (entered with the bounds test) and "ReplaceGlobal" (false).
    void Init(const CValueMap* parameters) override;
    bool TestInterface(const CString& name) override;

    // The id of the name; an unknown name gets the next valid id, or, when
    // creation is not allowed, CExBadParam "ID for key '%1' not found in the
    // factory and creation is not allowed!". CExNoData "Ran out of IDs!" when
    // no id is left.
    virtual std::int32_t operator[](const char* name);
    virtual std::int32_t GetId(const char* name);
    virtual bool HasId(const char* name);
    // The first name (in name order) with the id; CExNoData "Key for ID '%1'
    // not found!" with mustExist, else the empty string.
    virtual CString GetKey(std::int32_t id, bool mustExist = true);
    // Enters the one of the two names that is not yet entered, with the id of
    // the other. CExBadParam "One of the keys must be currently assigned!" or
    // "One of the keys must be currently unassigned!".
    virtual void CreateLink(const char* a, const char* b);
    // Enters every entry (key text -> long value) in the map's order.
    // CException "The key '%1' is already assigned inside the factory!"; with
    // testBounds, CException "The key '%1' with value '%2' exceeds the valid Id
    // boundaries!". Entries made before a failure stay.
    virtual void InsertMappings(const CValueMap& mappings, bool testBounds);

    // "GetId", "HasId", "GetKey", "CreateLink", "InsertMappings" by name.
    bool DispatchMethodCall(const char* method, CValueVector* input, CValueVector* output);

    std::int32_t LowerBound() const { return m_nLower; }
    std::int32_t UpperBound() const { return m_nUpper; }
    bool NoCreate() const { return m_bNoCreate; }

private:
    std::int32_t NextValidId();
    bool IdInUse(std::int32_t id) const;

    std::map<std::string, std::int32_t> m_names;
    std::int32_t m_nNext;
    bool m_bNoCreate = false;
    std::int32_t m_nLower;
    std::int32_t m_nUpper;
    CCriticalSection m_lock;
};

}  // namespace TELV
