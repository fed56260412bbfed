// Messages: an id, a value payload, a priority, an address and an optional
// synchronisation event.
#pragma once

#include <cstdint>

#include "korlib2core/Messaging/CTea.h"
#include "korlib2core/Value/IVectorizable.h"

namespace TELV {

class CValue;
class CEvent;

// The unit that threads, containers and services exchange. The message never
// deletes its payload: whoever takes the message from a queue and handles it
// owns the payload; the places that drop a message unhandled delete the
// payload themselves. Not copyable.
//
// Ids: positive ids come from the message-id factory; negative ids belong to
// the core's own messages (MSGID_QUIT and the others below).
//
// Vector form: [id (long), deep copy of the payload, priority (long), vector
// form of the address]. A message without payload leaves entry 1 empty.
class CMessage : public IVectorizable {
public:
    enum EnPriority : std::int32_t { MP_HIGH = 0, MP_NORMAL = 1, MP_LOW = 2, MP_IMMEDIATE = 3 };
    enum EnMsgMode : std::int32_t { MM_ASYNC = 0, MM_SYNC = 1 };
    enum EnFixedId : std::int32_t {
        MSGID_QUIT = -1,                  // a message thread ends after handling it
        MSGID_STRUCTURED_EXCEPTION = -15, // payload: the vector form of a CExSystem
        MSGID_SAME = -39,                 // CloneMoveData: keep the source's id (no message id)
        MSGID_KEEPALIVE = -102            // keep-alive of message threads, no payload
    };

    // That id, that payload (stored, not copied), that priority, an empty
    // address and no synchronisation event.
    CMessage(int id, CValue* data, EnPriority priority = MP_NORMAL);
    // As above with a copy of the address; CExBadParam "Originator of the
    // original message is unknown!" for an address of kind NONE (the payload
    // stays the caller's).
    CMessage(const CTea& origin, int id, CValue* data, EnPriority priority = MP_NORMAL);
    // Sets the synchronisation event when one is attached; the payload is
    // not touched.
    ~CMessage() override;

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

    // Same id, priority and address, a deep copy of the payload (refusing
    // owning pointer values), no event.
    CMessage* Clone() const;
    // The new id (MSGID_SAME keeps this one), same priority and address, no
    // event; the new message takes over the payload and this one has none.
    CMessage* CloneMoveData(int newId);

    // The address must be of a kind other than NONE.
    CValueVector* Vectorize() const override;
    // Replaces id, payload (the current one is deleted), priority and address.
    void Devectorize(const CValueVector* vector) override;
    using IVectorizable::Devectorize;

protected:
    std::int32_t m_nId;
    CValue* m_pData;  // not owned by the message
    EnPriority m_ePriority;
    CEvent* m_pEvent;  // not owned
    CTea m_address;
};

}  // namespace TELV
