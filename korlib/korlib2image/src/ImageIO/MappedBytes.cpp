#include "korlib2image/ImageIO/MappedBytes.h"

#include <atomic>
#include <cstddef>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "korlib2core/System/BusErrorGuard.h"

namespace TELV::Impl {

namespace {

struct StUse {
    void (*use)(const unsigned char*, void*);
    const unsigned char* bytes;
    void* arg;
};

void Use(void* p) {
    const auto& u = *static_cast<const StUse*>(p);
    u.use(u.bytes, u.arg);
}

std::atomic<LoadMomentSeam> g_loadMomentSeam{nullptr};
thread_local int t_quietSeams = 0;

}  // namespace

EnMapped WithMappedBytes(int fd, std::uint64_t offset, std::uint64_t n,
                         void (*use)(const unsigned char* bytes, void* arg), void* arg) {
    if (n == 0 || !Faults::GuardBusErrors()) return EnMapped::Unavailable;
    // Only regular files are mapped. The bytes past the end of the file in
    // its last page read as zeros: the file must hold them all, before and
    // after their use.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return EnMapped::Unavailable;
    // A file cut and written back while its bytes were used shows in its
    // modification time, where its size is the same again.
    auto holds = [fd, offset, n, &st] {
        struct stat now {};
        return ::fstat(fd, &now) == 0 && now.st_size >= 0 && offset <= static_cast<std::uint64_t>(now.st_size) &&
               n <= static_cast<std::uint64_t>(now.st_size) - offset && now.st_mtim.tv_sec == st.st_mtim.tv_sec &&
               now.st_mtim.tv_nsec == st.st_mtim.tv_nsec;
    };
    if (!holds()) return EnMapped::Cut;
    static const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t start = offset - offset % page, lead = offset - start;
    if (n > SIZE_MAX - lead || start > static_cast<std::uint64_t>(INT64_MAX)) return EnMapped::Unavailable;
    const std::size_t length = static_cast<std::size_t>(lead + n);
    void* map = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, static_cast<off_t>(start));
    if (map == MAP_FAILED) return EnMapped::Unavailable;
    const auto* begin = static_cast<const unsigned char*>(map);
    StUse u{use, begin + lead, arg};
    RunLoadMomentSeam(EnLoadMoment::BytesMapped);
    const bool done = Faults::RunWithBusErrorsIn(begin, begin + length, &Use, &u);
    RunLoadMomentSeam(EnLoadMoment::BytesUsed);
    ::munmap(map, length);
    return done && holds() ? EnMapped::Done : EnMapped::Cut;
}

void SetLoadMomentSeam(LoadMomentSeam seam) {
    g_loadMomentSeam.store(seam);
}

StQuietSeams::StQuietSeams() { ++t_quietSeams; }
StQuietSeams::~StQuietSeams() { --t_quietSeams; }
bool SeamsQuiet() { return t_quietSeams > 0; }

void RunLoadMomentSeam(EnLoadMoment moment) {
    if (SeamsQuiet()) return;
    if (const LoadMomentSeam seam = g_loadMomentSeam.load(std::memory_order_relaxed)) seam(moment);
}

}  // namespace TELV::Impl
