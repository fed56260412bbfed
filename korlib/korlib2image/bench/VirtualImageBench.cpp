// One full read-modify-write sweep over a float volume: through a paged
// image whose tile budget holds a quarter of the volume, and through an
// in-memory image, both slab by slab (32 planes, brick-aligned) with the same
// row kernel; and through a paged image whose budget holds the whole volume
// (the access objects' copies without paging). The same three again brick by
// brick (regions of 32 x 32 x 32 elements in page order), the walk that a
// paged image serves from its tiles in place.
//
// Beside them, the floor that any store of pages in a file cached by the
// kernel has on this machine: the same brick walk over a page file of the
// same size, one thread reading each page into a slot of the budget and
// running the kernel on it, a second thread writing each page back once it
// is done, with no locks, lists or access objects in between. Its threads
// wait for each other by spinning, so its processor time counts the waits.
//
// The slab sweep once more through the paged image's run walk, which works
// on the tiles in place (quarter and resident budgets), row by row and (for
// the element-wise kernel) a brick plane of rows per call.
//
// And what a store of pages in a memory-mapped file would cost (no copies;
// the mapping of pages dropped behind the walk to stay within the budget).
//
// Size and budget from the environment (defaults keep the run short):
//   TELV_BENCH_VOLUME=1024x1024x512   (default 512x512x256, 256 MiB)
//   TELV_BENCH_BUDGET_MB=512          (default a quarter of the volume)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CVirtualImage.h"
#include "korlib2core/System/HugePages.h"

using namespace TELV;

namespace {

CSize VolumeSize() {
    long x = 512, y = 512, z = 256;
    if (const char* v = std::getenv("TELV_BENCH_VOLUME")) std::sscanf(v, "%ldx%ldx%ld", &x, &y, &z);
    return CSize(x, y, z);
}

std::uint32_t BudgetBytes() {
    const CSize s = VolumeSize();
    std::uint64_t mb = s.Volume() * 4 / 4 / (1u << 20);
    if (const char* v = std::getenv("TELV_BENCH_BUDGET_MB")) mb = std::strtoull(v, nullptr, 10);
    if (mb < 1) mb = 1;
    if (mb > 4095) mb = 4095;
    return static_cast<std::uint32_t>(mb << 20);
}

constexpr std::int64_t c_slab = 32;

double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

// Runs the sweep once per iteration and reports, beside the wall time, the
// processor time of all threads per sweep (the paging threads included): on
// a machine with fewer cores than busy threads, that is what bounds the wall
// time.
template <class Sweeper>
void RunSweeps(benchmark::State& state, IImage& img, Sweeper sweep) {
    const double cpu0 = ProcessCpuMs();
    for (auto _ : state) sweep(img);
    state.counters["all_threads_cpu_ms"] = (ProcessCpuMs() - cpu0) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * VolumeSize().Volume() * 4));
}

__attribute__((optimize("O3"))) void Kernel(float* row, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) row[i] = row[i] * 0.5f + 1.0f;
}

// Fills slab by slab through write-only acquisitions.
void Fill(IImage& img) {
    const CSize s = img.Size();
    std::unique_ptr<IImage::IAccess> a(img.CreateAccess(false));
    for (std::int64_t z = 0; z < s.z; z += c_slab) {
        const std::int64_t z1 = std::min(z + c_slab, s.z) - 1;
        a->Acquire(CPos(0, 0, z), CPos(s.x - 1, s.y - 1, z1), IImage::IAccess::MODE_WRITE);
        const CSize n = a->Size(), st = a->Stride();
        for (std::int64_t k = 0; k < n.z; ++k)
            for (std::int64_t j = 0; j < n.y; ++j) {
                float* row = reinterpret_cast<float*>(a->Ptr() + j * st.y + k * st.z);
                for (std::int64_t i = 0; i < n.x; ++i) row[i] = static_cast<float>((i + j + k + z) & 1023);
            }
        a->Release();
    }
}

void Sweep(IImage& img) {
    const CSize s = img.Size();
    std::unique_ptr<IImage::IAccess> a(img.CreateAccess(false));
    for (std::int64_t z = 0; z < s.z; z += c_slab) {
        const std::int64_t z1 = std::min(z + c_slab, s.z) - 1;
        a->Acquire(CPos(0, 0, z), CPos(s.x - 1, s.y - 1, z1), IImage::IAccess::MODE_READWRITE);
        const CSize n = a->Size(), st = a->Stride();
        for (std::int64_t k = 0; k < n.z; ++k)
            for (std::int64_t j = 0; j < n.y; ++j) Kernel(reinterpret_cast<float*>(a->Ptr() + j * st.y + k * st.z), n.x);
        a->Release();
    }
}

// The same kernel over regions of one brick each, in page order (x
// fastest, then y, then z): the walk whose regions a paged image lends.
void BrickSweep(IImage& img) {
    const CSize s = img.Size();
    const std::int64_t edge = CVirtualImage::c_nBrickEdge;
    std::unique_ptr<IImage::IAccess> a(img.CreateAccess(false));
    for (std::int64_t z = 0; z < s.z; z += edge)
        for (std::int64_t y = 0; y < s.y; y += edge)
            for (std::int64_t x = 0; x < s.x; x += edge) {
                a->Acquire(CPos(x, y, z), CPos(std::min(x + edge, s.x) - 1, std::min(y + edge, s.y) - 1,
                                               std::min(z + edge, s.z) - 1),
                           IImage::IAccess::MODE_READWRITE);
                const CSize n = a->Size(), st = a->Stride();
                for (std::int64_t k = 0; k < n.z; ++k)
                    for (std::int64_t j = 0; j < n.y; ++j)
                        Kernel(reinterpret_cast<float*>(a->Ptr() + j * st.y + k * st.z), n.x);
                a->Release();
            }
}

// The slab sweep of a paged image in place: the same slabs, rows and
// kernel, each row walked as the runs of up to 32 elements that lie in one
// brick (CRunWalk), with no copy into a region buffer and back.
void RunSweep(IImage& img) {
    auto& vol = static_cast<CVirtualImage&>(img);
    const CSize s = img.Size();
    for (std::int64_t z = 0; z < s.z; z += c_slab) {
        CVirtualImage::CRunWalk walk(vol, CPos(0, 0, z), CPos(s.x - 1, s.y - 1, std::min(z + c_slab, s.z) - 1), 0,
                                     true);
        while (walk.Next())
            for (std::int64_t k = walk.Z0(); k < walk.Z1(); ++k)
                for (std::int64_t j = walk.Y0(); j < walk.Y1(); ++j)
                    for (size_t i = 0; i < walk.Runs(); ++i)
                        Kernel(reinterpret_cast<float*>(walk.Run(i, j, k)), walk.RunEnd(i) - walk.RunBegin(i));
    }
}

// The same in place, for a kernel that sees each element alone: brick by
// brick within a band, plane by plane; the rows of a run that spans a whole
// brick row are one block per plane, handed to the kernel in one call (rows
// of runs cut by the box's edges one by one).
void RunBlockSweep(IImage& img) {
    auto& vol = static_cast<CVirtualImage&>(img);
    const CSize s = img.Size();
    for (std::int64_t z = 0; z < s.z; z += c_slab) {
        CVirtualImage::CRunWalk walk(vol, CPos(0, 0, z), CPos(s.x - 1, s.y - 1, std::min(z + c_slab, s.z) - 1), 0,
                                     true);
        while (walk.Next())
            for (size_t i = 0; i < walk.Runs(); ++i)
                for (std::int64_t k = walk.Z0(); k < walk.Z1(); ++k) {
                    const std::int64_t n = walk.RunEnd(i) - walk.RunBegin(i);
                    if (n * std::int64_t(sizeof(float)) == walk.RowStride())
                        Kernel(reinterpret_cast<float*>(walk.Run(i, walk.Y0(), k)), n * (walk.Y1() - walk.Y0()));
                    else
                        for (std::int64_t j = walk.Y0(); j < walk.Y1(); ++j)
                            Kernel(reinterpret_cast<float*>(walk.Run(i, j, k)), n);
                }
    }
}

std::uint32_t ResidentBudget(std::uint64_t& mb) {
    mb = VolumeSize().Volume() * 4 / (1u << 20) * 17 / 16 + 64;
    if (mb > 4095) mb = 4095;
    return static_cast<std::uint32_t>(mb << 20);
}

// A paged image with the quarter budget, or (resident) with a budget that
// holds the whole volume and the sixteenth of the tiles that the tile store
// keeps free: after the fill no page moves, so that is the cost of the
// access protocol alone.
void RunPaged(benchmark::State& state, void (*walk)(IImage&), bool resident) {
    std::uint64_t mb = BudgetBytes() >> 20;
    const std::uint32_t budget = resident ? ResidentBudget(mb) : BudgetBytes();
    CVirtualImage img(IMAGE_GREY_F, VolumeSize(), budget);
    Fill(img);
    RunSweeps(state, img, walk);
    state.counters["budget_MiB"] = static_cast<double>(mb);
}

void RunInMemory(benchmark::State& state, void (*walk)(IImage&)) {
    CImage img(IMAGE_GREY_F, VolumeSize());
    Fill(img);
    RunSweeps(state, img, walk);
}

void BM_PagedSweep(benchmark::State& state) { RunPaged(state, Sweep, false); }
void BM_PagedSweepResident(benchmark::State& state) { RunPaged(state, Sweep, true); }
void BM_PagedRunSweep(benchmark::State& state) { RunPaged(state, RunSweep, false); }
void BM_PagedRunSweepResident(benchmark::State& state) { RunPaged(state, RunSweep, true); }
void BM_PagedRunBlockSweepResident(benchmark::State& state) { RunPaged(state, RunBlockSweep, true); }
void BM_InMemorySweep(benchmark::State& state) { RunInMemory(state, Sweep); }
void BM_InMemoryBrickSweep(benchmark::State& state) { RunInMemory(state, BrickSweep); }
void BM_PagedBrickSweep(benchmark::State& state) { RunPaged(state, BrickSweep, false); }
void BM_PagedBrickSweepResident(benchmark::State& state) { RunPaged(state, BrickSweep, true); }

// The pages of the floors below: one per brick of the volume, the budget's
// worth of slots, and an unnamed page file in the temporary folder (-1 when
// none can be made).
struct StPageFile {
    std::size_t page = CVirtualImage::c_nBrickElements * sizeof(float);
    std::size_t pages = 0, slots = 0;
    int fd = -1;

    StPageFile() {
        const CSize s = VolumeSize();
        const auto bricks = [](std::int64_t n) {
            return (n + CVirtualImage::c_nBrickEdge - 1) / CVirtualImage::c_nBrickEdge;
        };
        pages = static_cast<std::size_t>(bricks(s.x) * bricks(s.y) * bricks(s.z));
        slots = std::max<std::size_t>(2, BudgetBytes() / page);
        const char* dir = std::getenv("TMPDIR");
        std::string name = std::string(dir && *dir ? dir : "/tmp") + "/vbfloorXXXXXX";
        fd = mkstemp(name.data());
        if (fd >= 0) unlink(name.c_str());
    }
    ~StPageFile() {
        if (fd >= 0) close(fd);
    }
    StPageFile(const StPageFile&) = delete;
    StPageFile& operator=(const StPageFile&) = delete;
};

// The page-cache floor (see the top of the file): a page file of the
// volume's bricks, the budget's slots in huge pages, and one walk per Run.
// The slot of a page is reused only after the page that held it was written.
class CPageCacheFloor {
public:
    CPageCacheFloor() : m_page(m_file.page), m_pages(m_file.pages), m_slots(m_file.slots) {
        if (m_file.fd < 0) return;
        const std::size_t bytes = m_slots * m_page;
        m_memory.reset(new float[bytes / sizeof(float)]);
        AdviseHugePages(m_memory.get(), bytes, std::uint64_t(8) << 20);
        std::fill(m_memory.get(), m_memory.get() + bytes / sizeof(float), 1.0f);
        for (std::size_t p = 0; p < m_pages && m_ok; ++p)
            if (pwrite(m_file.fd, Slot(p), m_page, static_cast<off_t>(p * m_page)) != static_cast<ssize_t>(m_page))
                m_ok = false;
    }
    bool Usable() const { return m_file.fd >= 0; }
    bool Ok() const { return m_ok; }
    std::size_t Bytes() const { return m_pages * m_page; }

    void Run() {
        const int fd = m_file.fd;
        std::atomic<std::size_t> swept{0}, written{0};
        std::thread writer([&] {
            for (std::size_t p = 0; p < m_pages; ++p) {
                while (swept.load(std::memory_order_acquire) <= p) std::this_thread::yield();
                if (pwrite(fd, Slot(p), m_page, static_cast<off_t>(p * m_page)) != static_cast<ssize_t>(m_page))
                    m_ok = false;
                written.store(p + 1, std::memory_order_release);
            }
        });
        for (std::size_t p = 0; p < m_pages; ++p) {
            while (p >= m_slots && written.load(std::memory_order_acquire) <= p - m_slots) std::this_thread::yield();
            if (pread(fd, Slot(p), m_page, static_cast<off_t>(p * m_page)) != static_cast<ssize_t>(m_page)) m_ok = false;
            Kernel(reinterpret_cast<float*>(Slot(p)), static_cast<std::int64_t>(m_page / sizeof(float)));
            swept.store(p + 1, std::memory_order_release);
        }
        writer.join();
    }

private:
    unsigned char* Slot(std::size_t p) const {
        return reinterpret_cast<unsigned char*>(m_memory.get()) + (p % m_slots) * m_page;
    }

    const StPageFile m_file;
    const std::size_t m_page, m_pages, m_slots;
    std::unique_ptr<float[]> m_memory;
    std::atomic<bool> m_ok{true};
};

void BM_PageCacheFloor(benchmark::State& state) {
    CPageCacheFloor floor;
    if (!floor.Usable()) {
        state.SkipWithError("no temporary file");
        return;
    }
    const double cpu0 = ProcessCpuMs();
    for (auto _ : state) floor.Run();
    state.counters["all_threads_cpu_ms"] = (ProcessCpuMs() - cpu0) / static_cast<double>(state.iterations());
    if (!floor.Ok()) state.SkipWithError("page file I/O failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * floor.Bytes()));
    state.counters["budget_MiB"] = static_cast<double>(BudgetBytes() >> 20);
}

// The goals' ratios over alternating rounds in one process (TELV_BENCH_PAIRS,
// at least five), as min, median and max: the slab sweep of a resident paged
// image through access objects (copied) and through the run walk (in place)
// against the in-memory slab sweep, and the brick walk under the quarter
// budget against the page-cache floor of the same walk.
void BM_PagedRatios(benchmark::State& state) {
    const CSize size = VolumeSize();
    std::uint64_t mb = 0;
    CImage memory(IMAGE_GREY_F, size);
    CVirtualImage resident(IMAGE_GREY_F, size, ResidentBudget(mb));
    CVirtualImage quarter(IMAGE_GREY_F, size, BudgetBytes());
    Fill(memory);
    Fill(resident);
    Fill(quarter);
    CPageCacheFloor floor;
    if (!floor.Usable()) {
        state.SkipWithError("no temporary file");
        return;
    }
    const auto seconds = [](auto&& f) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    const char* pairs = std::getenv("TELV_BENCH_PAIRS");
    const int rounds = std::max(5, pairs ? std::atoi(pairs) : 0);
    for (auto _ : state) {
        std::vector<double> copied, inPlace, blocks, brick;
        for (int i = 0; i < rounds; ++i) {
            const double m = seconds([&] { Sweep(memory); });
            copied.push_back(seconds([&] { Sweep(resident); }) / m);
            const double m2 = seconds([&] { Sweep(memory); });
            inPlace.push_back(seconds([&] { RunSweep(resident); }) / m2);
            const double m3 = seconds([&] { Sweep(memory); });
            blocks.push_back(seconds([&] { RunBlockSweep(resident); }) / m3);
            const double f = seconds([&] { floor.Run(); });
            brick.push_back(seconds([&] { BrickSweep(quarter); }) / f);
        }
        const auto report = [&](std::vector<double>& v, const std::string& name) {
            std::sort(v.begin(), v.end());
            const size_t n = v.size();
            state.counters[name + "_min"] = v.front();
            state.counters[name + "_median"] = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
            state.counters[name + "_max"] = v.back();
        };
        report(copied, "slab_resident_per_memory");
        report(inPlace, "runwalk_resident_per_memory");
        report(blocks, "runblocks_resident_per_memory");
        report(brick, "brick_quarter_per_floor");
    }
    if (!floor.Ok()) state.SkipWithError("page file I/O failed");
}

// What a store of pages in a memory-mapped file would cost instead: the same
// brick walk over a shared mapping of a page file whose blocks are reserved
// (fallocate), with no copies at all. Behind the walk the mapping of each
// page is dropped once the budget's worth of pages is mapped after it
// (MADV_DONTNEED: the page stays in the kernel's cache, dirty, and goes to
// the disk from there), so that the walk maps no more than the budget.
void BM_MappedPageFileFloor(benchmark::State& state) {
    const StPageFile file;
    const std::size_t page = file.page, pages = file.pages, slots = file.slots;
    const std::size_t bytes = pages * page;
    void* map = nullptr;
    if (file.fd < 0 || fallocate(file.fd, 0, 0, static_cast<off_t>(bytes)) != 0 ||
        (map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, file.fd, 0)) == MAP_FAILED) {
        state.SkipWithError("no room for the page file");
        return;
    }
    auto* base = static_cast<unsigned char*>(map);
    const auto walk = [&](bool fill) {
        for (std::size_t p = 0; p < pages; ++p) {
            auto* f = reinterpret_cast<float*>(base + p * page);
            if (fill) std::fill(f, f + page / sizeof(float), 1.0f);
            else Kernel(f, static_cast<std::int64_t>(page / sizeof(float)));
            if (p >= slots) madvise(base + (p - slots) * page, page, MADV_DONTNEED);
        }
        for (std::size_t p = pages > slots ? pages - slots : 0; p < pages; ++p)
            madvise(base + p * page, page, MADV_DONTNEED);
    };
    walk(true);
    const double cpu0 = ProcessCpuMs();
    for (auto _ : state) walk(false);
    state.counters["all_threads_cpu_ms"] = (ProcessCpuMs() - cpu0) / static_cast<double>(state.iterations());
    munmap(map, bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pages * page));
    state.counters["budget_MiB"] = static_cast<double>(BudgetBytes() >> 20);
}

}  // namespace

BENCHMARK(BM_InMemorySweep)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PagedSweep)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PagedSweepResident)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PagedRunSweep)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PagedRunSweepResident)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PagedRunBlockSweepResident)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_InMemoryBrickSweep)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PagedBrickSweep)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PagedBrickSweepResident)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PageCacheFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MappedPageFileFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PagedRatios)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
