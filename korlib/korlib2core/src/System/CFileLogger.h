// The logger that writes to a text file, with rotation and compression of
// rotated files.
#pragma once

#include <cstdint>
#include <fstream>
#include <list>
#include <memory>
#include <ostream>
#include <streambuf>

#include "korlib2core/System/CDate.h"
#include "korlib2core/System/CLogger.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/System/CTime.h"
#include "korlib2core/Thread/CCriticalSection.h"

namespace TELV {

class INotifiable;
class CValueMap;

namespace Impl {
class CCompressThread;

// The buffer under the file logger's stream: it hands every character on to
// the log file's own buffer and has that buffer write itself out after each
// line end, so that a complete line is in the file as soon as it is logged,
// whichever way it came (streamed, LogVar, a redirected standard stream). A
// process that is killed or crashes loses at most the line it was writing.
// It keeps nothing itself; positions are the file's. Without a target every
// write fails.
class CLineWriteThrough : public std::streambuf {
public:
    void SetTarget(std::streambuf* target) { m_pTarget = target; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode which) override;

private:
    std::streambuf* m_pTarget = nullptr;  // the open file's buffer, not owned
};
}  // namespace Impl

// Settings (the first key present of each pair is used):
//   "Prefix"/"LogPrefix"            line-prefix pattern (see CLogger)
//   "MaxSize"/"LogMaxSize"          size limit in bytes; 0: never rotate
//   "LogFileName"/"FileName"        the file (required)
//   "LogAppend"/"Append"            append to an existing file (default false)
//   "RotationInterval"              "RI_NONE" (default), "RI_DAILY", "RI_WEEKLY", "RI_SIZE"
//   "RotationStrategy"              "RS_NONE", "RS_SWAP" (default), "RS_PREFIX"
//   "RotateCompressed"              gzip each rotated file on the compression thread
//
// Before each line of Log, LogIncremental and LogVar the rotation rules apply
// (nothing with a size limit of 0, RI_NONE or RS_NONE): RI_DAILY rotates on
// the first line of a new day, RI_WEEKLY on the first line of a Monday,
// RI_SIZE when the file already holds more bytes than the limit. Rotation
// moves the file to "<file>.old" (RS_SWAP, replacing an older one) or to
// "<dir>/<%y-%m-%d_%H-%M-%S_><name>" (RS_PREFIX) and starts a new file; with
// "RotateCompressed" the moved file is then compressed to "<moved>.gz" and the
// observers receive message -70 (see Impl::CCompressThread). Every Log and
// LogIncremental flushes the file, and everything streamed into the logger
// (operator<<, LogVar, data-type words) is written to the file at each line
// end: nothing complete waits in a buffer for a later line or the logger's
// end.
//
// Observers are told on the compression thread. A rotation that comes while
// the previous compression still runs waits for it with the logger's lock
// held, so an observer must not write to the logger it observes.
class CFileLogger : public CLogger {
public:
    enum EnRotationStrategy : std::int32_t { RS_NONE = 0, RS_SWAP = 1, RS_PREFIX = 2 };
    enum EnRotationInterval : std::int32_t { RI_NONE = 0, RI_DAILY = 1, RI_WEEKLY = 2, RI_SIZE = 4 };

    // Defaults, then Init(settings). Null settings: no file.
    explicit CFileLogger(const CValueMap* settings = nullptr);
    CFileLogger(const CFileLogger&) = delete;
    CFileLogger& operator=(const CFileLogger&) = delete;
    // Closes the file, waits for a running compression and deletes the thread.
    ~CFileLogger() override;

    using CLogger::operator<<;

    // Null changes nothing. CExBadParam "Invalid parameter 'RotationInterval':
    // '%1'!", "Invalid parameter 'RotationStrategy': '%1'!" or "Max. size
    // strategy has been selected, but 'MaxSize' is unspecified!"; a missing
    // file name raises the map's missing-entry error. A file that cannot be
    // opened leaves the logger without a file and its status false.
    void Init(const CValueMap* settings) override;
    // CExIo "Cannot access the log file!" without a file.
    void Log(const char* text, bool newline = true) override;
    void LogIncremental(const char* text, bool newline = false) override;

    // CExBadParam "Observer to add is a null-ptr" / "The Observer to add
    // still exists.".
    void AddObserver(INotifiable* observer);
    bool RemoveObserver(INotifiable* observer);

    const CString& FileName() const { return m_strFileName; }
    EnRotationStrategy Strategy() const { return m_eStrategy; }
    EnRotationInterval Interval() const { return m_eInterval; }
    bool RotateCompressed() const { return m_bCompress; }
    const CDate& RotationDate() const { return m_rotationDate; }
    // Waits until a running compression of a rotated file has ended.
    void WaitForCompression();

protected:
    std::ostream& Stream() override;
    void HandleMaxSize(std::uint64_t size) override;
    // The current local date and time (a seam for tests).
    virtual void CurrentDateTime(CDate& date, CTime& time) const;

private:
    void Rotate();
    bool OpenFile(bool append);

    CString m_strFileName;
    std::unique_ptr<std::ofstream> m_pFile;
    // Stream() answers this stream, which writes into m_pFile's buffer.
    Impl::CLineWriteThrough m_lineBuffer;
    std::ostream m_lineStream{&m_lineBuffer};
    EnRotationStrategy m_eStrategy = RS_SWAP;
    EnRotationInterval m_eInterval = RI_NONE;
    CDate m_rotationDate{true};
    bool m_bCompress = false;
    Impl::CCompressThread* m_pCompressThread = nullptr;
    std::list<INotifiable*> m_observers;
    CCriticalSection m_observersLock;
};

}  // namespace TELV
