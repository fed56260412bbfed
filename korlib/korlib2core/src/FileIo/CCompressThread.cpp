#include "korlib2core/FileIo/CCompressThread.h"

#include <cxxabi.h>
#include <zlib.h>

#include <exception>
#include <string>
#include <vector>

#include "korlib2core/FileIo/CFile.h"
#include "korlib2core/Messaging/CMessage.h"
#include "korlib2core/Messaging/INotifiable.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"

namespace TELV::Impl {

namespace {

// Closes a gzip file left open by a failure.
struct GzCloser {
    gzFile file = nullptr;
    ~GzCloser() {
        if (file) gzclose(file);
    }
};

}  // namespace

CCompressThread::CCompressThread(const std::list<INotifiable*>* observers, CCriticalSection* observersLock)
    : CThread(TP_NORMAL, "File-compression thread"), m_pObserverList(observers), m_pObserversLock(observersLock) {}

CCompressThread::CCompressThread(const std::vector<INotifiable*>* observers, CCriticalSection* observersLock)
    : CThread(TP_NORMAL, "File-compression thread"),
      m_pObserverVector(observers),
      m_pObserversLock(observersLock) {}

CCompressThread::~CCompressThread() { Wait(); }

void CCompressThread::Compress(const char* fileName) {
    // A run holds the lock from start to end; joining the previous run's
    // system thread first also keeps this file from being skipped while that
    // thread is still ending.
    Wait();
    CCriticalSectionGuard guard(m_lock);
    if (!fileName || !CFile::Exists(fileName))
        throw CExBadParam(TELV_EXLOC("TELV::Impl::CCompressThread::Compress", this),
                          CString("The file %1 does not exist.").Arg(fileName ? fileName : ""));
    m_file = CPath(fileName);
    Create();
}

bool CCompressThread::_Run() {
    CCriticalSectionGuard guard(m_lock);
    m_bLastResult = Run();
    return m_bLastResult;
}

bool CCompressThread::Run() {
    if (std::string(m_file.Extension(false)) == "gz") return false;
    const std::string source = m_file.Path();
    const std::string target = source + ".gz";
    try {
        GzCloser gz;
        gz.file = gzopen(target.c_str(), "wb");
        if (!gz.file)
            throw CExIo(TELV_EXLOC("TELV::Impl::CCompressThread::_Run", this),
                        CString("Can't open the file %1 for compressed writing").Arg(target));
        CFile in(source.c_str(), CFile::FM_READ, false);
        const std::uint64_t size = CFile::Size(source.c_str());
        std::vector<unsigned char> piece(static_cast<std::size_t>(std::min<std::uint64_t>(size, COPY_BUFFER_SIZE)));
        std::uint64_t read = 0, written = 0;
        while (read == written && read < size) {
            std::size_t n = 0;
            if (in.IsOpen()) n = in.Read(piece.data(), piece.size());
            if (n == 0)
                throw CExIo(TELV_EXLOC("TELV::Impl::CCompressThread::_Run", this),
                            CString("Error reading from file %1").Arg(source));
            read += n;
            const int w = gzwrite(gz.file, piece.data(), static_cast<unsigned>(n));
            if (w <= 0)
                throw CExIo(TELV_EXLOC("TELV::Impl::CCompressThread::_Run", this),
                            CString("Error writing compressed file %1").Arg(target));
            written += static_cast<std::uint64_t>(w);
        }
        if (read != written)
            throw CExIo(TELV_EXLOC("TELV::Impl::CCompressThread::_Run", this),
                        CString("The number of read bytes differs the number of written. Read: %1, Written: %2")
                            .Arg(static_cast<unsigned long long>(read))
                            .Arg(static_cast<unsigned long long>(written)));
        const int closed = gzclose(gz.file);
        gz.file = nullptr;
        if (closed != Z_OK)
            throw CExIo(TELV_EXLOC("TELV::Impl::CCompressThread::_Run", this),
                        CString("Error writing compressed file %1").Arg(target));
        in.Close();
        if (!CFile::Delete(source.c_str()))
            throw CExIo(TELV_EXLOC("TELV::Impl::CCompressThread::_Run", this),
                        CString("Error deleting original file: %1").Arg(source));
        NotifyObservers(source.c_str(), target.c_str());
        return true;
    } catch (const CException&) {
        return false;
    } catch (const std::exception&) {
        return false;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        return false;
    }
}

void CCompressThread::NotifyObservers(const char* oldFile, const char* newFile) {
    CValueMap payload;
    payload.SetEntry("OldFile", new CValueString(oldFile));
    payload.SetEntry("NewFile", new CValueString(newFile));
    CMessage message(MSGID_FILE_COMPRESSED, &payload, CMessage::MP_NORMAL);
    if (m_pObserversLock) m_pObserversLock->Enter();
    try {
        if (m_pObserverList)
            for (INotifiable* o : *m_pObserverList) o->Notify(&message);
        if (m_pObserverVector)
            for (INotifiable* o : *m_pObserverVector) o->Notify(&message);
    } catch (...) {
        if (m_pObserversLock) m_pObserversLock->Leave();
        throw;
    }
    if (m_pObserversLock) m_pObserversLock->Leave();
}

}  // namespace TELV::Impl
