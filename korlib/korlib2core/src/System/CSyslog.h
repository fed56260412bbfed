// The process-wide system log: one logger that any code can reach.
#pragma once

#include "korlib2core/Thread/CCriticalSection.h"

namespace TELV {

class CLogger;

// The core's start creates the one instance (new CSyslog) and its stop
// deletes it. A new system log holds an owned null logger.
class CSyslog {
public:
    // Becomes the process-wide instance when there is none yet.
    CSyslog();
    // Deletes the current logger when owned; stops being the instance.
    ~CSyslog();

    CSyslog(const CSyslog&) = delete;
    CSyslog& operator=(const CSyslog&) = delete;

    // The current logger, read without the lock: never replace a logger while
    // other threads may still write to it. Without an instance (before the
    // core's start or after its stop) a process-wide null logger answers.
    static CLogger& Obj();
    // Installs a logger (deleting the current one when owned). Null raises
    // CExBadParam "Invalid logger specified!" and keeps the current logger;
    // without an instance: CException "The system log is not available!"
    // (the logger then stays with the caller).
    static void SetLogger(CLogger* logger, bool owned);

private:
    CLogger* m_pLogger;
    bool m_bOwned;
    CCriticalSection m_lock;
};

}  // namespace TELV
