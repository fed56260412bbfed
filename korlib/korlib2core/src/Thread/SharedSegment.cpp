/*
 * Keeps reference-counted named objects in POSIX shared memory. Open either attaches to an
 * existing segment or creates one, and a magic word written last tells openers that header and
 * payload are ready. A robust, process-shared mutex in the header guards the user count and the
 * dead flag. The destructor takes the count back down, and the last user marks the segment dead
 * and unlinks its name under that same mutex, so a late opener notices and starts again.
 * LockRobust and HeldByThreadOfThisProcess also work on other robust mutexes, such as one in a
 * payload.
 */
#include "korlib2core/Thread/SharedSegment.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TELV {
namespace Impl {

namespace {

constexpr std::uint32_t kMagic = 0x54454C56u;  // set last by the creator

struct StSegmentHeader {
    std::atomic<std::uint32_t> magic;
    // Changed only under guard once magic is published; the creator sets it to 1 before that.
    std::uint32_t refCount;
    std::uint32_t dead;  // the last user left; the name is gone
    pthread_mutex_t guard;
};

// Rounds up to a multiple of 64, so the payload starts on a 64-byte boundary of the page-aligned
// mapping. A header of 56 bytes gives (56 + 63) / 64 = 1, hence 64.
size_t HeaderSize() {
    size_t h = sizeof(StSegmentHeader);
    return (h + 63) / 64 * 64;
}

void SleepMs(int ms) {
    timespec ts{0, ms * 1000000L};
    nanosleep(&ts, nullptr);
}

}  // namespace

int LockRobust(void* pthreadMutex) {
    auto* m = static_cast<pthread_mutex_t*>(pthreadMutex);
    int r = pthread_mutex_lock(m);
    // The lock is already held on EOWNERDEAD. Without pthread_mutex_consistent the next unlock
    // would make the mutex permanently unusable. Only the mutex is repaired: data the dead owner
    // left half changed stays as it is.
    if (r == EOWNERDEAD) {
        pthread_mutex_consistent(m);
        r = 0;
    }
    return r;
}

// Escapes a slash because the name must stay on one level, and the percent sign so that different
// names stay different. With kind "ev", "a/b" becomes "/telv.ev.a%2Fb", while "a%2Fb" becomes
// "/telv.ev.a%252Fb".
std::string CSharedSegment::MakeShmName(const char* kind, const char* name) {
    std::string out = "/telv.";
    out += kind;
    out += '.';
    for (const char* p = name; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '/' || c == '%' || c < 32 || c == 127) {
            static const char hex[] = "0123456789ABCDEF";
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

CSharedSegment* CSharedSegment::Open(const char* kind, const char* name, size_t size, void (*init)(void*),
                                     EnResult& result, int& error) {
    const std::string shmName = MakeShmName(kind, name);
    const size_t total = HeaderSize() + size;
    error = 0;
    for (int attempt = 0; attempt < 200; ++attempt) {
        int fd = shm_open(shmName.c_str(), O_RDWR, 0600);
        bool created = false;
        if (fd < 0) {
            if (errno != ENOENT) {
                error = errno;
                result = RES_OPEN_FAILED;
                return nullptr;
            }
            // O_EXCL lets exactly one process become the creator, which alone runs init.
            fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
            if (fd < 0) {
                if (errno == EEXIST) continue;  // someone else was faster: open theirs
                error = errno;
                result = RES_CREATE_FAILED;
                return nullptr;
            }
            // The new memory reads as zero, so magic cannot match before the creator stores it.
            if (ftruncate(fd, static_cast<off_t>(total)) != 0) {
                error = errno;
                close(fd);
                shm_unlink(shmName.c_str());
                result = RES_CREATE_FAILED;
                return nullptr;
            }
            created = true;
        } else {
            // Wait until the creator has given the segment its size.
            struct stat st {};
            int waited = 0;
            while (fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) < total && waited < 1000) {
                SleepMs(1);
                ++waited;
            }
            // Touching mapped pages beyond the object's end would raise SIGBUS, so a segment still
            // too small after about a second is refused.
            if (static_cast<size_t>(st.st_size) < total) {
                error = EINVAL;
                close(fd);
                result = RES_OPEN_FAILED;
                return nullptr;
            }
        }
        void* map = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        // Saved at once because close may change errno; the mapping outlives the descriptor.
        int mapErr = errno;
        close(fd);
        if (map == MAP_FAILED) {
            error = mapErr;
            if (created) shm_unlink(shmName.c_str());
            result = created ? RES_CREATE_FAILED : RES_OPEN_FAILED;
            return nullptr;
        }
        auto* header = static_cast<StSegmentHeader*>(map);
        void* payload = static_cast<char*>(map) + HeaderSize();
        if (created) {
            new (&header->magic) std::atomic<std::uint32_t>(0);
            header->refCount = 1;
            header->dead = 0;
            pthread_mutexattr_t attr;
            pthread_mutexattr_init(&attr);
            pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
            pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
            pthread_mutex_init(&header->guard, &attr);
            pthread_mutexattr_destroy(&attr);
            init(payload);
            // The release store pairs with the acquire load of the openers: whoever sees kMagic
            // also sees the finished mutex, count and payload.
            header->magic.store(kMagic, std::memory_order_release);
        } else {
            int waited = 0;
            while (header->magic.load(std::memory_order_acquire) != kMagic && waited < 1000) {
                SleepMs(1);
                ++waited;
            }
            if (header->magic.load(std::memory_order_acquire) != kMagic) {
                munmap(map, total);
                error = ETIMEDOUT;
                result = RES_OPEN_FAILED;
                return nullptr;
            }
            // Checking dead and raising the count under one lock keeps the last user from removing
            // the segment in between.
            LockRobust(&header->guard);
            bool dead = header->dead != 0;
            if (!dead) ++header->refCount;
            pthread_mutex_unlock(&header->guard);
            if (dead) {  // the last user is just removing it: start again
                munmap(map, total);
                continue;
            }
        }
        auto* seg = new CSharedSegment;
        seg->m_strName = shmName;
        seg->m_pMapping = map;
        seg->m_nMapSize = total;
        seg->m_pPayload = payload;
        result = created ? RES_CREATED : RES_OPENED;
        return seg;
    }
    error = EAGAIN;
    result = RES_OPEN_FAILED;
    return nullptr;
}

// The name goes while guard is held, so an opener that reads dead as set finds the name free on
// its next attempt. Unlinking leaves existing mappings intact, which is why the mutex can still be
// unlocked afterwards.
CSharedSegment::~CSharedSegment() {
    auto* header = static_cast<StSegmentHeader*>(m_pMapping);
    LockRobust(&header->guard);
    if (header->refCount > 0) --header->refCount;
    if (header->refCount == 0) {
        header->dead = 1;
        shm_unlink(m_strName.c_str());
    }
    pthread_mutex_unlock(&header->guard);
    if (!m_bKeepMapping) munmap(m_pMapping, m_nMapSize);
}

bool HeldByThreadOfThisProcess(const void* pthreadMutex) {
    const auto* m = static_cast<const pthread_mutex_t*>(pthreadMutex);
    // Reads glibc's internal owner field without locking, so the answer is a snapshot unless the
    // caller itself is the owner.
    const int owner = m->__data.__owner & 0x3fffffff;  // the owner's thread id
    if (owner == 0) return false;
    if (owner == static_cast<int>(gettid())) return true;
    // The kernel lists the threads of this process here, so an owner in another process has no
    // entry.
    const std::string task = "/proc/self/task/" + std::to_string(owner);
    return access(task.c_str(), F_OK) == 0;
}

}  // namespace Impl
}  // namespace TELV
