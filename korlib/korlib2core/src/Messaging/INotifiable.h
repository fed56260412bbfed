// Receivers of messages.
#pragma once

namespace TELV {

class CMessage;

// Everything that accepts messages. Notify runs synchronously on the
// sender's thread and takes ownership of the message; a sender that hands a
// newly allocated message over also passes the ownership of its payload.
class INotifiable {
public:
    virtual ~INotifiable();
    virtual void Notify(CMessage* message) = 0;
};

}  // namespace TELV
