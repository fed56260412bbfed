// Root of the named objects of the system: an instance name and a debug level.
#pragma once

#include <cstdint>

#include "korlib2core/System/CString.h"

namespace TELV {

// The instance name is carried by exception location records; derived classes
// consult the debug level for extra diagnostic output. Copy construction and
// assignment copy both fields.
class IObject {
public:
    // A null name gives an empty instance name.
    IObject(const char* instance = nullptr);
    IObject(const IObject& other);
    IObject& operator=(const IObject& other);
    virtual ~IObject();

    // Replaces the instance name (a null text gives an empty name tagged ENC_NONE).
    virtual void SetInstance(const char* name);

    const CString& GetInstance() const { return m_strInstance; }
    unsigned& DebugLevel() { return m_nDebugLevel; }
    unsigned DebugLevel() const { return m_nDebugLevel; }

    // Debug-trace hook; it has no visible effect.
    void DebugObj(const char* function, unsigned line, unsigned level, const char* text) const;

private:
    std::uint32_t m_nDebugLevel = 0;
    CString m_strInstance;
};

}  // namespace TELV
