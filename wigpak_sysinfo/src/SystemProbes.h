// The probes of the system figures and the texts in which every figure is
// shown. Figures that change (processor load, free memory, free graphics
// memory) are read again only by the probe's Update; the rest once.
//
// On this platform the figures come from /etc/os-release and uname (system
// name and architecture), /proc/stat (load), CPUID or /proc/cpuinfo (model),
// /proc/meminfo (memory; "swap" is the swap space) and an OpenGL context of
// the probe's own (graphics strings and memory).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QString>

class QObject;
class QOffscreenSurface;
class QOpenGLContext;

namespace TELV::SysInfo {

// "%1 MB" for up to 1024 whole megabytes, else "%1 GB" with three decimals
// computed from whole megabytes.
QString FormatKb(std::uint32_t kb);
// "25.0%": one decimal, always with a point.
QString FormatPercent(double percent);
// (1 - free / total) * 100; a total of 0 counts as nothing used.
double UsagePercent(double free, double total);

// The product names of the other platform's version numbers, kept for the
// figures of reports written there: major/minor version, workstation product
// type, suite mask, AMD64 architecture and the server-R2 metric.
QString WindowsProductName(int major, int minor, bool workstation, std::uint32_t suiteMask, bool amd64,
                           bool serverR2);

// The architecture word of a machine name (uname): "64 bit", "Intel Itanium",
// "32 bit" or empty.
QString ArchitectureText(const std::string& machine);

class COsInfo {
public:
    // Fills name ("<distribution> <kernel release>") and architecture.
    void Query();
    // The name from an os-release text (PRETTY_NAME, else NAME, else the
    // system name), a blank and the kernel release.
    static QString NameFrom(const std::string& osRelease, const std::string& systemName, const std::string& release);

    QString name;
    QString architecture;
};

// Busy and total jiffies of the aggregate "cpu" line of /proc/stat.
struct StCpuTimes {
    std::uint64_t busy = 0;
    std::uint64_t total = 0;
    bool valid = false;
};
StCpuTimes ParseProcStat(const std::string& text);

class CCpuInfo {
public:
    // Reads the processor count and model and takes the first load sample.
    explicit CCpuInfo(std::string statPath = "/proc/stat");
    // A new sample; the load is the busy share since the sample before. A
    // sample that cannot be read, or no time passed, keeps the last load.
    void Update();

    std::uint32_t processors = 0;
    double load = 0.0;
    QString model;

    // The processor's brand string (CPUID leaves 0x80000002..4), else the
    // "model name" of /proc/cpuinfo.
    static QString ReadModel();

private:
    std::string m_statPath;
    StCpuTimes m_last;
};

// Memory figures in KB (1 KB = 1024 bytes), each at most 2^32 - 1.
struct StMemFigures {
    std::uint32_t totalPhysical = 0, totalSwap = 0, freePhysical = 0, freeSwap = 0;
};
// MemTotal, MemAvailable (or MemFree + Buffers + Cached), SwapTotal, SwapFree.
StMemFigures ParseMeminfo(const std::string& text);

class CMemInfo {
public:
    // All fields 0, then the totals are read.
    explicit CMemInfo(std::string meminfoPath = "/proc/meminfo");
    // Reads the two free figures.
    void Update();

    std::uint32_t totalPhysical = 0;
    std::uint32_t totalSwap = 0;
    std::uint32_t freePhysical = 0;
    std::uint32_t freeSwap = 0;
    // Set by the owner; no probe operation reads or changes it.
    std::uint32_t ramThreshold = 0;

private:
    std::string m_path;
};

// The calls of the graphics-memory query, replaceable in tests.
struct StGlMemoryCalls {
    std::function<unsigned()> getError;
    std::function<void(unsigned, int*)> getIntegerv;
};
// The NVX query, else the ATI one, else 0/0; a read that fails keeps the
// earlier figure.
void QueryGpuMemory(const StGlMemoryCalls& gl, std::int32_t& freeKb, std::int32_t& totalKb);

class CGpuInfo {
public:
    // Reads the strings and the memory figures with a context of its own.
    explicit CGpuInfo(QObject* parent = nullptr);
    ~CGpuInfo();
    CGpuInfo(const CGpuInfo&) = delete;
    CGpuInfo& operator=(const CGpuInfo&) = delete;

    // Once: vendor, renderer and driver version; retried while no context.
    void ReadStrings();
    // ReadStrings, then the memory query.
    void Update();

    QString renderer, vendor, driver;
    bool stringsRead = false;
    std::int32_t freeMemory = 0, totalMemory = 0;

private:
    // Makes the probe's context current; false when there is none.
    bool MakeCurrent();
    void DoneCurrent();
    std::unique_ptr<QOffscreenSurface> m_pSurface;
    std::unique_ptr<QOpenGLContext> m_pContext;
    QOpenGLContext* m_pPrevious = nullptr;
    void* m_pPreviousSurface = nullptr;
};

// The figures the owners show.
enum class EnFigure {
    OS_NAME, OS_ARCH, CPU_MODEL, CPU_CORES, CPU_USAGE, FREE_RAM, FREE_SWAP, FREE_PHYS_RAM, TOTAL_RAM,
    TOTAL_SWAP, TOTAL_PHYS_RAM, RAM_USAGE, SWAP_USAGE, PHYS_RAM_USAGE, FREE_GPU_MEM, TOTAL_GPU_MEM,
    GPU_VENDOR, GPU_RENDERER, GPU_DRIVER
};

struct StProbes {
    const COsInfo* os;
    const CCpuInfo* cpu;
    const CMemInfo* mem;
    const CGpuInfo* gpu;
};

QString FigureText(EnFigure figure, const StProbes& probes);

}  // namespace TELV::SysInfo
