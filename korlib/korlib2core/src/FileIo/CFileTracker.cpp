#include "korlib2core/FileIo/CFileTracker.h"

#include <algorithm>
#include <utility>

#include "korlib2core/FileIo/CCompressThread.h"
#include "korlib2core/FileIo/CDir.h"
#include "korlib2core/FileIo/CFile.h"
#include "korlib2core/Messaging/CMessage.h"
#include "korlib2core/System/CDate.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CTime.h"
#include "korlib2core/Value/CValue.h"
#include "korlib2core/Value/CValueMap.h"

using TELV::CPath;

// ---------------------------------------------------------------------------
// Tracking strategies

ITrackingStrategy::~ITrackingStrategy() = default;

std::deque<CPath>::iterator ITrackingStrategy::Find(const CPath& path) {
    const std::string text = path.Path();
    return std::find_if(m_files.begin(), m_files.end(), [&text](const CPath& p) { return text == p.Path(); });
}

bool ITrackingStrategy::Remove(const char* path) {
    auto it = Find(CPath(path));
    if (it == m_files.end()) return false;
    m_files.erase(it);
    return true;
}

void ITrackingStrategy::Sort() {
    if (m_nSortMode == SM_OLD_FILES_FIRST) {
        struct StKeyed {
            TELV::CDate date;
            TELV::CTime time;
            CPath path;
        };
        std::vector<StKeyed> keyed;
        keyed.reserve(m_files.size());
        for (const CPath& p : m_files) {
            StKeyed k{TELV::CDate(false, false), TELV::CTime(false), p};
            TELV::CFile(p.Path()).GetDateTime(k.date, k.time);
            keyed.push_back(std::move(k));
        }
        std::sort(keyed.begin(), keyed.end(), [](const StKeyed& a, const StKeyed& b) {
            if (a.date != b.date) return a.date < b.date;
            return a.time < b.time;
        });
        for (std::size_t i = 0; i < keyed.size(); ++i) m_files[i] = keyed[i].path;
    } else if (m_nSortMode == SM_ALPHABETICALLY) {
        std::vector<std::pair<TELV::CString, CPath>> keyed;
        keyed.reserve(m_files.size());
        for (const CPath& p : m_files) {
            TELV::CString key(p.Path());
            key.MakeUpper();
            keyed.emplace_back(std::move(key), p);
        }
        std::sort(keyed.begin(), keyed.end(),
                  [](const std::pair<TELV::CString, CPath>& a, const std::pair<TELV::CString, CPath>& b) {
                      return a.first < b.first;
                  });
        for (std::size_t i = 0; i < keyed.size(); ++i) m_files[i] = keyed[i].second;
    } else {
        throw TELV::CException(TELV_EXLOC0("ITrackingStrategy::Sort"), "Unknown sort mode");
    }
}

CSizeStrategy::~CSizeStrategy() = default;

std::uint64_t CSizeStrategy::TakeSize(const std::string& path) {
    auto it = m_sizes.find(path);
    if (it == m_sizes.end() || it->second.empty()) return 0;
    const std::uint64_t size = it->second.back();
    it->second.pop_back();
    if (it->second.empty()) m_sizes.erase(it);
    return size;
}

std::deque<CPath> CSizeStrategy::Add(const char* path) {
    m_files.emplace_back(path);
    const std::string text = m_files.back().Path();
    const std::uint64_t size = TELV::CFile::Size(text.c_str());
    m_sizes[text].push_back(size);
    m_nTotal += size;

    std::deque<CPath> taken;
    while (m_nTotal > m_nLimit && !m_files.empty()) {
        Sort();
        taken.push_back(m_files.front());
        const std::uint64_t gone = TakeSize(m_files.front().Path());
        m_nTotal -= std::min(gone, m_nTotal);
        m_files.pop_front();
    }
    if (m_files.empty()) m_nTotal = 0;
    return taken;
}

bool CSizeStrategy::Remove(const char* path) {
    auto it = Find(CPath(path));
    if (it == m_files.end()) return false;
    const std::uint64_t gone = TakeSize(it->Path());
    m_nTotal -= std::min(gone, m_nTotal);
    m_files.erase(it);
    return true;
}

CNumFilesStrategy::~CNumFilesStrategy() = default;

std::deque<CPath> CNumFilesStrategy::Add(const char* path) {
    m_files.emplace_back(path);
    const std::uint64_t limit = static_cast<std::uint64_t>(m_nLimit);
    std::deque<CPath> taken;
    while (static_cast<std::uint64_t>(m_files.size()) > limit) {
        Sort();
        taken.push_back(m_files.front());
        m_files.pop_front();
    }
    return taken;
}

// ---------------------------------------------------------------------------
// Handling strategies

IHandlingStrategy::~IHandlingStrategy() = default;

CDeleteStrategy::~CDeleteStrategy() = default;

void CDeleteStrategy::Handle(std::deque<CPath> paths) {
    for (const CPath& p : paths) TELV::CFile::Delete(p.Path());
}

CMoveNCompressStrategy::CMoveNCompressStrategy(const char* destDir) : m_strDestDir(destDir) {
    if (!TELV::CDir::Exists(m_strDestDir.Str())) TELV::CDir::Create(m_strDestDir.Str(), false);
    m_observers.push_back(this);
    m_pCompress = new TELV::Impl::CCompressThread(&m_observers);
}

CMoveNCompressStrategy::~CMoveNCompressStrategy() {
    m_pCompress->Wait();
    delete m_pCompress;
    m_pCompress = nullptr;
}

void CMoveNCompressStrategy::Handle(std::deque<CPath> paths) {
    for (const CPath& p : paths) {
        m_pCompress->Compress(p.Path());
        m_pCompress->Wait();
    }
}

void CMoveNCompressStrategy::Notify(TELV::CMessage* message) {
    if (!message || !message->Data()) return;
    TELV::CCriticalSectionGuard guard(m_lock);
    try {
        const TELV::CValue* data = message->Data();
        const TELV::CValueMap* map = data->Map();
        const TELV::CValue* compressed = map->Entry("NewFile");
        if (!compressed) return;
        const TELV::CString& from = compressed->String();
        const TELV::CString target = m_strDestDir + "/" + CPath(from.Str()).Name();
        TELV::CFile::Move(from.Str(), target.Str());
    } catch (const TELV::CException&) {
        // The compressed file stays where it is.
    }
}

// ---------------------------------------------------------------------------
// The tracker

namespace TELV {

namespace {
const std::deque<CPath>& NoFiles() {
    static const std::deque<CPath> none;
    return none;
}
}  // namespace

CFileTracker::CFileTracker(const char* name) : IObject(name) {}

CFileTracker::~CFileTracker() {
    delete m_pTracking;
    m_pTracking = nullptr;
    delete m_pHandling;
    m_pHandling = nullptr;
}

void CFileTracker::Init(const CValueMap* parameters) {
    if (!parameters)
        throw CExBadParam(TELV_EXLOC("TELV::CFileTracker::Init", this), "Parameter 'pParams' is missing!");
    m_strBaseDir = parameters->Entry("BaseDir", true)->String();

    const CString& select = parameters->Entry("SelectMode", true)->String();
    std::int32_t sortMode;
    if (select == "OldFilesFirst")
        sortMode = ITrackingStrategy::SM_OLD_FILES_FIRST;
    else if (select == "Alphabetically")
        sortMode = ITrackingStrategy::SM_ALPHABETICALLY;
    else
        throw CExBadParam(TELV_EXLOC("TELV::CFileTracker::Init", this),
                          CString("Invalid entry for 'SelectMode': %1").Arg(select));

    const CString track = parameters->Entry("TrackMode", true)->String();
    delete m_pTracking;
    m_pTracking = nullptr;
    if (track == "Size") {
        const std::int64_t kib = parameters->Entry("MaxSize", true)->Long();
        m_pTracking = new CSizeStrategy(sortMode, static_cast<std::uint64_t>(kib * 1024));
    } else if (track == "NumberOfFiles") {
        const std::int64_t count = parameters->Entry("MaxFiles", true)->Long();
        m_pTracking = new CNumFilesStrategy(sortMode, count);
    } else {
        throw CExBadParam(TELV_EXLOC("TELV::CFileTracker::Init", this),
                          CString("Invalid entry for 'TrackMode': %1").Arg(track));
    }

    delete m_pHandling;
    m_pHandling = nullptr;
    const CString handle = parameters->Entry("HandleMode", true)->String();
    if (handle == "Delete") {
        m_pHandling = new CDeleteStrategy();
    } else if (handle == "MoveNCompress") {
        m_pHandling = new CMoveNCompressStrategy(parameters->Entry("DestDir", true)->String().Str());
    } else {
        throw CExBadParam(TELV_EXLOC("TELV::CFileTracker::Init", this),
                          CString("Invalid entry for 'HandleMode' : %1").Arg(handle));
    }

    if (!CDir::Exists(m_strBaseDir.Str()))
        throw CExBadParam(TELV_EXLOC("TELV::CFileTracker::Init", this),
                          CString("Invalid path: '%1' does not point to a valid (or accessible) directory!")
                              .Arg(m_strBaseDir));
    for (const CPath& p : CDir::List(m_strBaseDir.Str(), true, true)) Add(p.Path());
}

void CFileTracker::CheckReady(const char* function) const {
    if (!m_pTracking || !m_pHandling)
        throw CException(TELV_EXLOC(function, this), "The file tracker was not initialized!");
}

void CFileTracker::Add(const char* path) {
    CheckReady("TELV::CFileTracker::Add");
    m_pHandling->Handle(m_pTracking->Add(path));
}

void CFileTracker::Change(const char* path, const char* oldPath) {
    CheckReady("TELV::CFileTracker::Change");
    m_pTracking->Remove(oldPath);
    Add(path);
}

bool CFileTracker::Remove(const char* path) {
    CheckReady("TELV::CFileTracker::Remove");
    return m_pTracking->Remove(path);
}

const std::deque<CPath>& CFileTracker::Files() const {
    return m_pTracking ? m_pTracking->Files() : NoFiles();
}

}  // namespace TELV
