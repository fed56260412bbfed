// Messages: an id, a value payload, a priority, an address and an optional
// synchronisation event.
#pragma once

#include <cstdint>

#include "Messaging/CTea.h"

namespace TELV {

class CValue;
class CEvent;

// The unit that threads, containers and services exchange. The message never
// deletes its payload: whoever handles the message owns the payload. Not
// copyable.
class CMessage {
public:
    enum EnPriority : std::int32_t { MP_HIGH = 0, MP_NORMAL = 1, MP_LOW = 2, MP_IMMEDIATE = 3 };
    enum EnMsgMode : std::int32_t { MM_ASYNC = 0, MM_SYNC = 1 };

    // That id, that payload (stored, not copied), that priority, an empty
    // address and no synchronisation event.
    CMessage(int id, CValue* data, EnPriority priority = MP_NORMAL);
    // Sets the synchronisation event when one is attached; the payload is
    // not touched.
    virtual ~CMessage();

    CMessage(const CMessage&) = delete;
    CMessage& operator=(const CMessage&) = delete;

    int Id() const { return m_nId; }
    CValue* Data() const { return m_pData; }
    EnPriority Priority() const { return m_ePriority; }
    const CTea& GetAddress() const { return m_address; }
    void SetAddress(const CTea& address) { m_address = address; }

    // The event a synchronous sender waits on (not owned), or null.
    CEvent* GetEvent() const { return m_pEvent; }
    void SetEvent(CEvent* event) { m_pEvent = event; }

protected:
    std::int32_t m_nId;
    CValue* m_pData;       // not owned by the message
    EnPriority m_ePriority;
    CEvent* m_pEvent;      // not owned
    CTea m_address;
};

}  // namespace TELV
