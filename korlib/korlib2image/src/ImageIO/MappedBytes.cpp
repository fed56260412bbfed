#include "korlib2image/ImageIO/MappedBytes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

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

void UseBytes(void* p) {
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
    const bool done = Faults::RunWithBusErrorsIn(begin, begin + length, &UseBytes, &u);
    RunLoadMomentSeam(EnLoadMoment::BytesUsed);
    ::munmap(map, length);
    return done && holds() ? EnMapped::Done : EnMapped::Cut;
}

// The mapping starts at a multiple of this in the file, so that the kernel,
// which places a mapping of 2 MiB or more on a 2 MiB boundary, can map the
// page cache's 2 MiB pages whole (one page table entry each, instead of 512).
constexpr std::uint64_t c_spanAlign = std::uint64_t(2) << 20;

CMappedSpan::CMappedSpan(int fd, std::uint64_t offset, std::uint64_t n) : m_fd(fd), m_from(offset) {
    if (n == 0 || offset > UINT64_MAX - n || !Faults::GuardBusErrors()) return;
    m_to = offset + n;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    m_mtimeSec = st.st_mtim.tv_sec;
    m_mtimeNsec = st.st_mtim.tv_nsec;
    // (Not past the end of the file: each use checks it holds its bytes.)
    if (st.st_size < 0 || m_to > static_cast<std::uint64_t>(st.st_size)) return;
    m_start = offset - offset % c_spanAlign;
    if (m_start > static_cast<std::uint64_t>(INT64_MAX) || m_to - m_start > SIZE_MAX) return;
    m_length = static_cast<std::size_t>(m_to - m_start);
    void* map = ::mmap(nullptr, m_length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, static_cast<off_t>(m_start));
    if (map != MAP_FAILED) m_map = map;
}

CMappedSpan::~CMappedSpan() {
    if (m_map != nullptr) ::munmap(m_map, m_length);
}

bool CMappedSpan::Holds(std::uint64_t offset, std::uint64_t n) const {
    return m_map != nullptr && offset >= m_from && offset <= m_to && n <= m_to - offset;
}

bool CMappedSpan::FileHolds(std::uint64_t offset, std::uint64_t n) const {
    struct stat now {};
    return ::fstat(m_fd, &now) == 0 && now.st_size >= 0 && offset <= static_cast<std::uint64_t>(now.st_size) &&
           n <= static_cast<std::uint64_t>(now.st_size) - offset && now.st_mtim.tv_sec == m_mtimeSec &&
           now.st_mtim.tv_nsec == m_mtimeNsec;
}

EnMapped CMappedSpan::Use(std::uint64_t offset, std::uint64_t n, void (*use)(const unsigned char* bytes, void* arg),
                          void* arg) const {
    if (n == 0 || !Holds(offset, n)) return EnMapped::Unavailable;
    if (!FileHolds(offset, n)) return EnMapped::Cut;
    const auto* begin = static_cast<const unsigned char*>(m_map);
    StUse u{use, begin + (offset - m_start), arg};
    RunLoadMomentSeam(EnLoadMoment::BytesMapped);
    const bool done = Faults::RunWithBusErrorsIn(begin, begin + m_length, &UseBytes, &u);
    RunLoadMomentSeam(EnLoadMoment::BytesUsed);
    return done && FileHolds(offset, n) ? EnMapped::Done : EnMapped::Cut;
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
