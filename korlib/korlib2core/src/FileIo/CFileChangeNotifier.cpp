#include "korlib2core/FileIo/CFileChangeNotifier.h"

#include <list>
#include <mutex>
#include <vector>

#include "korlib2core/FileIo/CFile.h"
#include "korlib2core/Messaging/CMessage.h"
#include "korlib2core/Messaging/INotifiable.h"
#include "korlib2core/System/CDate.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CTime.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

namespace Impl {
INotification_Impl::~INotification_Impl() = default;
}  // namespace Impl

namespace {

// The watched files of a polling strategy, each with what the last cycle saw
// of it; the list is guarded, so files may come and go while polling runs.
template <class Entry>
class CPolledFiles : public Impl::INotification_Impl {
public:
    void RemoveFile(CFile* file) override {
        if (!file) return;
        std::lock_guard<std::mutex> guard(m_lock);
        m_entries.remove_if([file](const Entry& e) { return e.file == file; });
    }
    bool HasFile(CFile* file) override {
        if (!file) return false;
        std::lock_guard<std::mutex> guard(m_lock);
        for (const Entry& e : m_entries)
            if (e.file == file) return true;
        return false;
    }

protected:
    std::list<Entry> m_entries;
    std::mutex m_lock;
};

struct StCrcEntry {
    std::uint32_t checksum;
    CFile* file;  // not owned
};

struct StTimeEntry {
    CDate date;
    CTime time;
    CFile* file;  // not owned
};

// Compares the CRC-32 of each file's whole content, every 100 ms.
class CCrc32Polling_Impl : public CPolledFiles<StCrcEntry> {
public:
    static constexpr int POLLING_INTERVAL = 100;

    void AddFile(CFile* file) override {
        if (!file) return;
        const std::uint32_t checksum = file->GetChecksum();
        std::lock_guard<std::mutex> guard(m_lock);
        m_entries.push_back({checksum, file});
    }
    bool Poll(std::list<CFile*>& changed) override {
        CThread::Sleep(POLLING_INTERVAL);
        changed.clear();
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto& e : m_entries) {
            std::uint32_t checksum;
            try {
                checksum = e.file->GetChecksum();
            } catch (const CException&) {
                continue;  // unreadable in this cycle: looked at again in the next
            }
            if (checksum != e.checksum) {
                e.checksum = checksum;
                changed.push_back(e.file);
            }
        }
        return !changed.empty();
    }

};

// Compares the last-write time stamps, every second.
class CTimestampPolling_Impl : public CPolledFiles<StTimeEntry> {
public:
    void AddFile(CFile* file) override {
        if (!file) return;
        StTimeEntry entry{CDate(false, false), CTime(false), file};
        file->GetDateTime(entry.date, entry.time);
        std::lock_guard<std::mutex> guard(m_lock);
        m_entries.push_back(entry);
    }
    bool Poll(std::list<CFile*>& changed) override {
        CThread::Sleep(m_nInterval);
        changed.clear();
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto& e : m_entries) {
            CDate date(false, false);
            CTime time(false);
            try {
                e.file->GetDateTime(date, time);
            } catch (const CException&) {
                continue;  // unreadable in this cycle: looked at again in the next
            }
            if (date != e.date || time > e.time) {
                e.date = date;
                e.time = time;
                changed.push_back(e.file);
            }
        }
        return !changed.empty();
    }

private:
    std::int32_t m_nInterval = 1000;
};

Impl::INotification_Impl* MakeStrategy(CFileChangeNotifier::EnNotificationStrategy strategy) {
    switch (strategy) {
        case CFileChangeNotifier::NS_TIMESTAMP_POLLING: return new CTimestampPolling_Impl();
        case CFileChangeNotifier::NS_CRC32_POLLING: return new CCrc32Polling_Impl();
        case CFileChangeNotifier::NS_FAM:
            throw CExUnimp(TELV_EXLOC0("TELV::CFileChangeNotifier::CFileChangeNotifier"),
                           "FAM (File Alternation Monitoring) not supported by your system!");
    }
    throw CException(TELV_EXLOC0("TELV::CFileChangeNotifier::CFileChangeNotifier"), "Unknown notification strategy!");
}

}  // namespace

CFileChangeNotifier::CFileChangeNotifier(EnNotificationStrategy strategy)
    : CThread(TP_NORMAL, nullptr), m_pImpl(MakeStrategy(strategy)), m_eStrategy(strategy) {}

CFileChangeNotifier::~CFileChangeNotifier() {
    m_bRunning = false;
    Wait();
    delete m_pImpl;
    m_pImpl = nullptr;
}

void CFileChangeNotifier::AddFile(CFile* file) { m_pImpl->AddFile(file); }

void CFileChangeNotifier::RemoveFile(CFile* file) { m_pImpl->RemoveFile(file); }

bool CFileChangeNotifier::HasFile(CFile* file) { return m_pImpl->HasFile(file); }

void CFileChangeNotifier::AddObserver(INotifiable* observer) {
    if (!observer) return;
    CCriticalSectionGuard guard(m_observerLock);
    m_observers.push_back(observer);
}

void CFileChangeNotifier::RemoveObserver(INotifiable* observer) {
    if (!observer) return;
    CCriticalSectionGuard guard(m_observerLock);
    m_observers.remove(observer);
}

bool CFileChangeNotifier::HasObserver(INotifiable* observer) {
    if (!observer) return false;
    CCriticalSectionGuard guard(m_observerLock);
    for (INotifiable* o : m_observers)
        if (o == observer) return true;
    return false;
}

bool CFileChangeNotifier::Start() {
    m_bRunning = true;
    const bool created = Create();
    m_bRunning = created;
    return created;
}

bool CFileChangeNotifier::Stop() {
    m_bRunning = false;
    return Wait();
}

bool CFileChangeNotifier::_Run() {
    while (m_bRunning.load()) {
        std::list<CFile*> changed;
        if (!m_pImpl->Poll(changed)) continue;
        // The observers are told under their lock: one that RemoveObserver
        // has returned for is never called again.
        CCriticalSectionGuard guard(m_observerLock);
        for (INotifiable* observer : m_observers) {
            auto* payload = new CValueVector();
            for (CFile* file : changed) payload->PushBack(new CValuePointer<CFile>(file));
            try {
                observer->Notify(new CMessage(MSGID_FILES_CHANGED, payload, CMessage::MP_NORMAL));
            } catch (const CException&) {
                // The message belongs to the observer; its failure ends
                // neither the cycle nor the thread.
            }
        }
    }
    return true;
}

}  // namespace TELV
