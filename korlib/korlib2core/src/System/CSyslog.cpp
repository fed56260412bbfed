#include "korlib2core/System/CSyslog.h"

#include <atomic>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CNullLogger.h"

namespace TELV {

namespace {

std::atomic<CSyslog*> g_instance{nullptr};

// Answers Obj() while no system log exists.
CLogger& FallbackLogger() {
    static CNullLogger* logger = new CNullLogger();  // never destroyed: usable during static destruction
    return *logger;
}

}  // namespace

CSyslog::CSyslog() : m_pLogger(new CNullLogger()), m_bOwned(true) {
    CSyslog* expected = nullptr;
    g_instance.compare_exchange_strong(expected, this);
}

CSyslog::~CSyslog() {
    CSyslog* self = this;
    g_instance.compare_exchange_strong(self, nullptr);
    if (m_bOwned) delete m_pLogger;
    m_pLogger = nullptr;
}

CLogger& CSyslog::Obj() {
    CSyslog* instance = g_instance.load();
    return instance ? *instance->m_pLogger : FallbackLogger();
}

void CSyslog::SetLogger(CLogger* logger, bool owned) {
    CSyslog* instance = g_instance.load();
    if (!instance)
        throw CException(TELV_EXLOC0("TELV::CSyslog::SetLogger"), "The system log is not available!");
    CCriticalSectionGuard guard(instance->m_lock);
    if (!logger) throw CExBadParam(TELV_EXLOC0("TELV::CSyslog::SetLogger"), "Invalid logger specified!");
    if (instance->m_bOwned && instance->m_pLogger != logger) delete instance->m_pLogger;
    instance->m_pLogger = logger;
    instance->m_bOwned = owned;
}

}  // namespace TELV
