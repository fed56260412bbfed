// The thread that gzips one file at a time beside itself.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "korlib2core/FileIo/CPath.h"
#include "korlib2core/Thread/CCriticalSection.h"
#include "korlib2core/Thread/CThread.h"

namespace TELV {

class INotifiable;

namespace Impl {

// Compresses a file into "<absolute path>.gz" (gzip, zlib's default level, no
// stored name), deletes the original and then calls Notify of each observer
// of its owner's list, in list order, on this thread, with a message of id
// -70 (priority 1) whose payload is the map {"OldFile": the original's
// absolute path, "NewFile": the compressed file's}. Message and map exist only
// during those calls: an observer copies what it keeps and deletes nothing.
//
// A file whose last extension is exactly "gz" is left alone. Any failure ends
// the run without notifying (the original then stays). One file per run: a
// Compress that arrives while a run is under way waits for it to end.
class CCompressThread : public CThread {
public:
    static constexpr int MSGID_FILE_COMPRESSED = -70;

    // The owner's observer list (not owned; may be empty). With a lock, the
    // list is read under it while the observers are told, so the owner can
    // change the list safely by holding the same lock.
    explicit CCompressThread(const std::list<INotifiable*>* observers, CCriticalSection* observersLock = nullptr);
    explicit CCompressThread(const std::vector<INotifiable*>* observers, CCriticalSection* observersLock = nullptr);
    // Waits for a running compression.
    ~CCompressThread() override;

    // CExBadParam "The file %1 does not exist." for a null name or one that
    // names nothing; otherwise starts the compression of that file.
    void Compress(const char* fileName);

    // The result of the last run: true when the file was compressed.
    bool LastResult() const { return m_bLastResult; }

    // The size of the pieces read and compressed at a time.
    static constexpr std::size_t COPY_BUFFER_SIZE = 1 << 20;

protected:
    bool _Run() override;

private:
    bool Run();
    void NotifyObservers(const char* oldFile, const char* newFile);

    CPath m_file;
    CCriticalSection m_lock;
    std::uint64_t m_nCopyBufferSize = 1024;
    const std::list<INotifiable*>* m_pObserverList = nullptr;
    const std::vector<INotifiable*>* m_pObserverVector = nullptr;
    CCriticalSection* m_pObserversLock = nullptr;
    bool m_bLastResult = false;
};

}  // namespace Impl
}  // namespace TELV
