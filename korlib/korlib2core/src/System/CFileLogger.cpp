/*
 * Writes log text to a file, rotates that file by date or size before new text goes out and can
 * hand the rotated copy to a compression thread. Log and LogIncremental write straight to the
 * ofstream, while streamed text passes through m_lineStream and CLineWriteThrough into the same
 * ofstream's buffer, so both keep their order. Init reads the settings and opens the file;
 * HandleMaxSize decides on a rotation, and Rotate closes, moves and reopens. Log, LogIncremental
 * and Init hold m_lock while the file may be swapped; m_observersLock guards the observer list
 * shared with the compression thread.
 */
#include "korlib2core/System/CFileLogger.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "korlib2core/FileIo/CCompressThread.h"
#include "korlib2core/FileIo/CFile.h"
#include "korlib2core/FileIo/CPath.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CStrftime.h"
#include "korlib2core/Value/CValueMap.h"

namespace TELV {

namespace {

// The first of two keys that is present, or null.
const CValue* FirstOf(const CValueMap& settings, const char* a, const char* b) {
    if (const CValue* v = settings.Entry(a)) return v;
    return settings.Entry(b);
}

}  // namespace

namespace Impl {

// No put area is ever set, so each single character lands here. A call with eof carries no
// character and counts as success, which not_eof reports by a value other than eof.
CLineWriteThrough::int_type CLineWriteThrough::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (!m_pTarget) return traits_type::eof();
    const char character = traits_type::to_char_type(c);
    if (traits_type::eq_int_type(m_pTarget->sputc(character), traits_type::eof())) return traits_type::eof();
    if (character == '\n') m_pTarget->pubsync();
    return c;
}

// Only the part really written is searched for a line end. One '\n' anywhere syncs everything so
// far: "a\nb" puts the unfinished "b" in the file too. A count shorter than asked for puts the
// ostream into an error state.
std::streamsize CLineWriteThrough::xsputn(const char* text, std::streamsize count) {
    if (!m_pTarget || count <= 0) return 0;
    const std::streamsize written = m_pTarget->sputn(text, count);
    if (written > 0 && std::memchr(text, '\n', static_cast<std::size_t>(written))) m_pTarget->pubsync();
    return written;
}

int CLineWriteThrough::sync() { return m_pTarget ? m_pTarget->pubsync() : 0; }

// Lets tellp on the logger's stream report the file's own position; an offset of -1 is the
// standard sign of failure.
CLineWriteThrough::pos_type CLineWriteThrough::seekoff(off_type offset, std::ios_base::seekdir dir,
                                                       std::ios_base::openmode which) {
    if (!m_pTarget) return pos_type(off_type(-1));
    return m_pTarget->pubseekoff(offset, dir, which);
}

}  // namespace Impl

// The base gets null because a virtual call in its constructor reaches only CLogger::Init. The
// call in this body runs the override, which calls the base's Init itself.
CFileLogger::CFileLogger(const CValueMap* settings) : CLogger(nullptr) { Init(settings); }

// The line buffer holds a bare pointer into the file, so it lets go before the file is destroyed.
// The thread was given the addresses of m_observers and m_observersLock and must end before these
// members do. Observers are not owned: clearing the list deletes none.
CFileLogger::~CFileLogger() {
    m_lineBuffer.SetTarget(nullptr);
    if (m_pFile) m_pFile->close();
    m_pFile.reset();
    if (m_pCompressThread) m_pCompressThread->Wait();
    delete m_pCompressThread;
    m_pCompressThread = nullptr;
    CCriticalSectionGuard guard(m_observersLock);
    m_observers.clear();
}

// All settings are checked before the file is touched, so a bad one throws while a file opened
// earlier stays open. Fields read up to that point already hold their new values.
void CFileLogger::Init(const CValueMap* settings) {
    if (!settings) return;
    // Must come first: it reads the size limit that the RI_SIZE check below relies on.
    CLogger::Init(settings);
    const CValue* name = settings->Entry("LogFileName");
    if (!name) name = settings->Entry("FileName", true);
    m_strFileName = name->String();
    const CValue* append = FirstOf(*settings, "LogAppend", "Append");
    const bool doAppend = append ? append->Bool() : false;

    // An absent key falls back to the default even on a second Init, whereas an absent prefix or
    // size limit keeps its earlier value.
    const CValue* interval = settings->Entry("RotationInterval");
    const std::string intervalText = interval ? std::string(interval->String().c_str()) : "RI_NONE";
    if (intervalText == "RI_NONE") m_eInterval = RI_NONE;
    else if (intervalText == "RI_DAILY") m_eInterval = RI_DAILY;
    else if (intervalText == "RI_WEEKLY") m_eInterval = RI_WEEKLY;
    else if (intervalText == "RI_SIZE") m_eInterval = RI_SIZE;
    else
        throw CExBadParam(TELV_EXLOC0("TELV::CFileLogger::Init"),
                          CString("Invalid parameter 'RotationInterval': '%1'!").Arg(intervalText));

    const CValue* strategy = settings->Entry("RotationStrategy");
    const std::string strategyText = strategy ? std::string(strategy->String().c_str()) : "RS_SWAP";
    if (strategyText == "RS_NONE") m_eStrategy = RS_NONE;
    else if (strategyText == "RS_SWAP") m_eStrategy = RS_SWAP;
    else if (strategyText == "RS_PREFIX") m_eStrategy = RS_PREFIX;
    else
        throw CExBadParam(TELV_EXLOC0("TELV::CFileLogger::Init"),
                          CString("Invalid parameter 'RotationStrategy': '%1'!").Arg(strategyText));

    if (m_eInterval == RI_SIZE && m_nMaxSize == 0)
        throw CExBadParam(TELV_EXLOC0("TELV::CFileLogger::Init"),
                          "Max. size strategy has been selected, but 'MaxSize' is unspecified!");

    const CValue* compress = settings->Entry("RotateCompressed");
    m_bCompress = compress ? compress->Bool() : false;

    if (!m_pCompressThread) m_pCompressThread = new Impl::CCompressThread(&m_observers, &m_observersLock);

    CCriticalSectionGuard guard(m_lock);
    if (!OpenFile(doAppend)) {
        // The target is cleared before the file object goes. The null m_pFile then makes Log,
        // LogIncremental and Stream throw.
        m_lineBuffer.SetTarget(nullptr);
        m_pFile.reset();
    }
}

// The new ofstream is built aside, and the line buffer points at it before the old one is
// destroyed, so the buffer never refers to a dead file. Callers hold m_lock.
bool CFileLogger::OpenFile(bool append) {
    auto file = std::make_unique<std::ofstream>();
    const std::ios::openmode mode = std::ios::out | std::ios::binary | (append ? std::ios::app : std::ios::trunc);
    file->open(m_strFileName.c_str(), mode);
    const bool ok = file->is_open();
    // In append mode the position starts at the end, so the size test sees
    // what the file already holds.
    if (ok && append) file->seekp(0, std::ios::end);
    // The stream starts afresh on the new file (a failed write to the old one
    // leaves no error behind).
    m_lineBuffer.SetTarget(file->rdbuf());
    m_lineStream.clear();
    // Moving the unique_ptr does not move the ofstream itself, so the buffer pointer handed out
    // above stays valid.
    m_pFile = std::move(file);
    m_bStatus = ok;
    return ok;
}

void CFileLogger::Log(const char* text, bool newline) {
    // Under the lock: a rotation on another thread replaces the file.
    CCriticalSectionGuard guard(m_lock);
    if (!m_pFile) throw CExIo(TELV_EXLOC0("TELV::CFileLogger::Log"), "Cannot access the log file!");
    // Rotation comes before the prefix and the text, so the output of one call lands in one file.
    HandleMaxSize(0);
    ParsePrefix();
    *m_pFile << m_strCurPrefix;
    if (text) *m_pFile << text;
    if (newline) *m_pFile << '\n';
    m_pFile->flush();
}

// Writes no prefix, so pieces can follow one another on a line. Each call may rotate first, so a
// line built from several calls can spread over two files.
void CFileLogger::LogIncremental(const char* text, bool newline) {
    // Under the lock: a rotation on another thread replaces the file.
    CCriticalSectionGuard guard(m_lock);
    if (!m_pFile) throw CExIo(TELV_EXLOC0("TELV::CFileLogger::LogIncremental"), "Cannot access the log file!");
    HandleMaxSize(0);
    if (text) *m_pFile << text;
    if (newline) *m_pFile << '\n';
    m_pFile->flush();
}

// Answers m_lineStream and not the ofstream, because only the former syncs at line ends. The
// reference outlives a rotation, as OpenFile just swaps the target beneath it.
std::ostream& CFileLogger::Stream() {
    if (!m_pFile) throw CExIo(TELV_EXLOC0("TELV::CFileLogger::Stream"), "Cannot access the log file!");
    return m_lineStream;
}

void CFileLogger::AddObserver(INotifiable* observer) {
    if (!observer) throw CExBadParam(TELV_EXLOC0("TELV::CFileLogger::AddObserver"), "Observer to add is a null-ptr");
    CCriticalSectionGuard guard(m_observersLock);
    if (std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end())
        throw CExBadParam(TELV_EXLOC0("TELV::CFileLogger::AddObserver"), "The Observer to add still exists.");
    m_observers.push_back(observer);
}

bool CFileLogger::RemoveObserver(INotifiable* observer) {
    CCriticalSectionGuard guard(m_observersLock);
    auto it = std::find(m_observers.begin(), m_observers.end(), observer);
    if (it == m_observers.end()) return false;
    m_observers.erase(it);
    return true;
}

void CFileLogger::WaitForCompression() {
    if (m_pCompressThread) m_pCompressThread->Wait();
}

// Rotation checks and the RS_PREFIX stamp take their time from here. The line prefix does not:
// CLogger::ParsePrefix reads the clock itself.
void CFileLogger::CurrentDateTime(CDate& date, CTime& time) const {
    date = CDate(true);
    time = CTime(true);
}

// The argument is ignored. A limit of 0 switches off daily and weekly rotation as well, so these
// need a non-zero limit although they never compare against it.
void CFileLogger::HandleMaxSize(std::uint64_t) {
    if (m_nMaxSize == 0 || m_eInterval == RI_NONE || m_eStrategy == RS_NONE || !m_pFile) return;
    CDate today;
    CTime now;
    switch (m_eInterval) {
        case RI_DAILY:
            CurrentDateTime(today, now);
            // m_rotationDate starts as the day of construction, so lines of that same day do not
            // rotate.
            if (today != m_rotationDate) {
                Rotate();
                m_rotationDate = today;
            }
            break;
        case RI_WEEKLY:
            CurrentDateTime(today, now);
            // The date test keeps a Monday to one rotation: its first line stores the day, and the
            // second finds it equal. A line on a Tuesday does not rotate.
            if (today != m_rotationDate && CStrftime::WeekDay(today.Day(), today.Month(), today.Year()) == 1) {
                Rotate();
                m_rotationDate = today;
            }
            break;
        case RI_SIZE: {
            const std::streamoff position = m_pFile->tellp();
            // With a limit of 100, a file of 100 bytes still takes a line, while one of 101
            // rotates first. The coming text is not counted, so a file can pass the limit by its
            // last line. A failed stream gives -1 and is left alone.
            if (position >= 0 && static_cast<std::int64_t>(position) > m_nMaxSize) Rotate();
            break;
        }
        default:
            break;
    }
}

// Closing first writes out what is still buffered, so the moved file is complete, and on Windows
// an open handle could block the move.
void CFileLogger::Rotate() {
    m_pFile->close();
    std::string target;
    if (m_eStrategy == RS_PREFIX) {
        CDate date;
        CTime time;
        CurrentDateTime(date, time);
        const CPath path(m_strFileName.c_str());
        // On 5 January 2024 at 14:30:07 the stamp is "24-01-05_14-30-07_", so names within a
        // century sort by time.
        const CString stamp = CStrftime("%y-%m-%d_%H-%M-%S_", time, date).ToString();
        std::string dir = path.DirPath();
        if (dir.empty() || dir.back() != CPath::Delimiter()) dir += CPath::Delimiter();
        target = dir + stamp.c_str() + path.Name();
    } else {
        target = std::string(m_strFileName.c_str()) + ".old";
        if (CFile::Exists(target.c_str())) CFile::Delete(target.c_str());
    }
    // A failed move is not reported: the old content is lost when the file is reopened.
    const bool moved = CFile::Move(m_strFileName.c_str(), target.c_str());
    // After a failed reopen the logger keeps a closed stream: later lines are
    // lost silently until a rotation opens the file again.
    OpenFile(false);
    if (m_bCompress && moved && m_pCompressThread) {
        try {
            m_pCompressThread->Compress(target.c_str());
        } catch (const CException&) {
            // The rotated file vanished meanwhile: nothing to compress.
        }
    }
}

}  // namespace TELV
