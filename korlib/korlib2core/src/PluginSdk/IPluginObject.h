// Base of every object that the system creates by name.
#pragma once

#include <cstdint>

#include "korlib2core/System/IObject.h"

namespace TELV {

class CValueMap;

// An IObject with the id of the plug-in library that created it (-1: none).
// Copy construction and assignment copy the debug level, the instance name and
// the host library id.
class IPluginObject : public IObject {
public:
    IPluginObject(const char* instance = nullptr);
    IPluginObject(const IPluginObject& other);
    IPluginObject& operator=(const IPluginObject& other);
    ~IPluginObject() override;

    // Raises CExUnimp "Method not available in virtual base class!" unless overridden.
    virtual void GetPluginSetup(CValueMap& setup);
    // Sets the instance name from the entry "Instance" (its text; a non-text
    // entry gives the empty name) and the debug level from the long entry
    // "DebugLevel" (another kind raises CExBadType after the name is set).
    // Missing entries change nothing. The map must not be null.
    virtual void Init(const CValueMap* settings);
    // True exactly for "IPluginObject" (whole text, case-sensitive) unless overridden.
    virtual bool TestInterface(const CString& name);

    int GetHostLibId() const { return m_nHostLibId; }
    // Used by the plug-in loader for every object a library creates.
    void SetHostLibId(int id) { m_nHostLibId = id; }

private:
    std::int32_t m_nHostLibId = -1;
};

}  // namespace TELV
