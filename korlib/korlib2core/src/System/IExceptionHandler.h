// Objects to which code that must not let an exception escape hands every
// CException it catches (message threads above all).
#pragma once

namespace TELV {

class CException;

// The healthy flag is true from construction on; a handler that sets it to
// false marks that it has seen a failure.
class IExceptionHandler {
public:
    IExceptionHandler() = default;
    IExceptionHandler(const IExceptionHandler& other) = default;
    IExceptionHandler& operator=(const IExceptionHandler& other) = default;
    virtual ~IExceptionHandler();

    virtual void Handle(const CException& exception) = 0;

    bool IsHealthy() const { return m_bHealthy; }
    void SetHealthy() { m_bHealthy = true; }

protected:
    bool m_bHealthy = true;
};

}  // namespace TELV
