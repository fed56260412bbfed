/*
 * Reads the operating system, processor, memory and graphics figures and turns them into display
 * text. The parsing functions take file contents as strings, and the probe classes feed them from
 * the system's files and keep the results in public members. FigureText then picks one member and
 * formats it without reading anything anew, so the figures are as old as the probe's last Update.
 * Memory sizes are in KB in 32 bits throughout. A source that cannot be read yields empty text,
 * zeros or the previous values, not an exception of its own.
 */
#include "wigpak_sysinfo/SystemProbes.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

namespace TELV::SysInfo {

namespace {

// Reads as a stream up to the end instead of asking for the size first, because files under /proc
// report a size of 0. A file that cannot be opened gives the same empty string as an empty one.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sizes of 4 TB and more stay at the largest value instead of wrapping round to a small one.
std::uint32_t Saturated32(std::uint64_t kb) {
    return kb > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(kb);
}

std::string Trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

}  // namespace

QString FormatKb(std::uint32_t kb) {
    // The shift drops the remainder, so 1048576 KB are 1024 MB and still shown as "1024 MB".
    // 1049600 KB are 1025 MB, and 1025 / 1024 gives "1.001 GB".
    const std::uint32_t mb = kb >> 10;
    if (mb <= 1024) return QStringLiteral("%1 MB").arg(mb);
    return QStringLiteral("%1 GB").arg(static_cast<double>(mb) / 1024.0, 0, 'f', 3);
}

QString FormatPercent(double percent) { return QStringLiteral("%1%").arg(percent, 0, 'f', 1); }

double UsagePercent(double free, double total) {
    // A total of 0, as on a machine without swap, gives 0 percent instead of a division by zero.
    // With 2 free of 8 the result is (1 - 0.25) * 100 = 75.
    if (!(total > 0.0)) return 0.0;
    return (1.0 - free / total) * 100.0;
}

QString WindowsProductName(int major, int minor, bool workstation, std::uint32_t suiteMask, bool amd64,
                           bool serverR2) {
    if (major == 5 && minor == 0) return QStringLiteral("Windows 2000");
    if (major == 5 && minor == 1) return QStringLiteral("Windows XP");
    // Several products share version 5.2, so the flags decide, and their order matters: with both
    // the suite bit and serverR2 set, the suite bit wins.
    if (major == 5 && minor == 2) {
        if (workstation && amd64) return QStringLiteral("Windows XP Professional x64 Edition");
        if (suiteMask & 0x8000u) return QStringLiteral("Windows Home Server");
        if (serverR2) return QStringLiteral("Windows Server 2003 R2");
        return QStringLiteral("Windows Server 2003");
    }
    if (major == 6 && minor == 0) return workstation ? QStringLiteral("Windows Vista") : QStringLiteral("Windows Server 2008");
    if (major == 6 && minor == 1) return workstation ? QStringLiteral("Windows 7") : QStringLiteral("Windows Server 2008 R2");
    if (major == 6 && minor == 2) return workstation ? QStringLiteral("Windows 8") : QStringLiteral("Windows Server 2012");
    // Every other version, 10.0 for instance, gets the bare name.
    return QStringLiteral("Windows");
}

QString ArchitectureText(const std::string& machine) {
    if (machine == "x86_64" || machine == "aarch64" || machine == "ppc64le" || machine == "ppc64" ||
        machine == "s390x" || machine == "riscv64" || machine == "loongarch64")
        return QStringLiteral("64 bit");
    if (machine == "ia64") return QStringLiteral("Intel Itanium");
    // Matches i386, i486, i586 and i686: four characters, any third-party digit allowed at the
    // second place.
    if (machine.size() == 4 && machine[0] == 'i' && machine.compare(2, 2, "86") == 0) return QStringLiteral("32 bit");
    // An unknown machine, or the empty one left by a failed uname, gives an empty text.
    return QString();
}

// ---------------------------------------------------------------------------
// COsInfo

QString COsInfo::NameFrom(const std::string& osRelease, const std::string& systemName, const std::string& release) {
    std::string pretty, plain;
    std::istringstream lines(osRelease);
    for (std::string line; std::getline(lines, line);) {
        // The split is at the first equals sign, so a value may contain more of them. Lines
        // without one are skipped.
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = Trimmed(line.substr(0, eq));
        std::string value = Trimmed(line.substr(eq + 1));
        // Only a matching pair of quotes is removed. The length test keeps a value that is a
        // single quote character from being taken for a pair.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        if (key == "PRETTY_NAME") pretty = value;
        else if (key == "NAME") plain = value;
    }
    // PRETTY_NAME goes before NAME, and the kernel's name is the last resort. PRETTY_NAME="Example
    // 1" with release 6.1 gives "Example 1 6.1".
    const std::string product = !pretty.empty() ? pretty : (!plain.empty() ? plain : systemName);
    return QString::fromStdString(product) + QLatin1Char(' ') + QString::fromStdString(release);
}

void COsInfo::Query() {
    struct utsname u {};
    // These initial values remain if uname fails: the system is then called Linux, with no release
    // and no architecture.
    std::string sysName = "Linux", release, machine;
    if (uname(&u) == 0) {
        sysName = u.sysname;
        release = u.release;
        machine = u.machine;
    }
    std::string osRelease = ReadWholeFile("/etc/os-release");
    // The os-release convention names this path as the fallback for the one under /etc.
    if (osRelease.empty()) osRelease = ReadWholeFile("/usr/lib/os-release");
    name = NameFrom(osRelease, sysName, release);
    architecture = ArchitectureText(machine);
}

// ---------------------------------------------------------------------------
// CCpuInfo

StCpuTimes ParseProcStat(const std::string& text) {
    StCpuTimes t;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The blank after cpu is part of the test: it selects the line with the sums and passes
        // over cpu0, cpu1 and so on.
        if (line.rfind("cpu ", 0) != 0) continue;
        std::istringstream fields(line.substr(4));
        // user nice system idle iowait irq softirq steal (guest time is
        // already part of user and nice)
        std::uint64_t v[8] = {};
        int n = 0;
        while (n < 8 && fields >> v[n]) ++n;
        // The fourth field is the idle time; without it no busy time can be worked out, and the
        // result stays invalid.
        if (n < 4) return t;
        std::uint64_t total = 0;
        for (int i = 0; i < n; ++i) total += v[i];
        // Waiting for input or output counts as idle. For "cpu 100 0 50 800 50 0 0 0" the total is
        // 1000, idle is 850 and busy is 150.
        const std::uint64_t idle = v[3] + (n > 4 ? v[4] : 0);
        t.total = total;
        t.busy = total - idle;
        t.valid = true;
        return t;
    }
    return t;
}

CCpuInfo::CCpuInfo(std::string statPath) : m_statPath(std::move(statPath)) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 on failure, so at least one processor is reported.
    processors = online > 0 ? static_cast<std::uint32_t>(online) : 1u;
    // This first sample is the baseline that lets the first Update already compute a load.
    m_last = ParseProcStat(ReadWholeFile(m_statPath));
    model = ReadModel();
}

void CCpuInfo::Update() {
    const StCpuTimes now = ParseProcStat(ReadWholeFile(m_statPath));
    // A failed reading leaves both the load and the baseline alone.
    if (!now.valid) return;
    // The counters are unsigned, so the comparisons must come before the subtractions, and a total
    // that has not advanced would mean dividing by zero. From busy 150 of 1000 to busy 200 of 1200
    // the load is 50 / 200 = 25 percent.
    if (m_last.valid && now.total > m_last.total && now.busy >= m_last.busy) {
        const double busy = static_cast<double>(now.busy - m_last.busy);
        const double total = static_cast<double>(now.total - m_last.total);
        load = std::clamp(busy / total * 100.0, 0.0, 100.0);
    }
    // The baseline moves only when the total has grown. If the busy time fell meanwhile, the load
    // keeps its old value but the next measurement starts from here.
    if (!m_last.valid || now.total > m_last.total) m_last = now;
}

QString CCpuInfo::ReadModel() {
#if defined(__x86_64__) || defined(__i386__)
    char brand[64] = {};
    unsigned a = 0, b = 0, c = 0, d = 0;
    // The first extended leaf reports the highest one the processor has; the three leaves with the
    // brand string may be read only up to that limit.
    if (__get_cpuid(0x80000000u, &a, &b, &c, &d)) {
        const unsigned highest = a;
        for (unsigned leaf = 0x80000002u; leaf <= 0x80000004u && leaf <= highest; ++leaf) {
            unsigned r[4] = {};
            __cpuid(leaf, r[0], r[1], r[2], r[3]);
            // Each leaf delivers 16 bytes, placed at offsets 0, 16 and 32. They fill 48 of the 64
            // bytes, so the zeros behind them end the string.
            std::memcpy(brand + 16 * (leaf - 0x80000002u), r, 16);
        }
        brand[63] = '\0';
        if (brand[0] != '\0') return QString::fromLatin1(brand);
    }
#endif
    // Reached on other architectures and on processors without a brand string. If no line starts
    // with "model name", the model stays empty.
    std::istringstream lines(ReadWholeFile("/proc/cpuinfo"));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("model name", 0) != 0) continue;
        const auto colon = line.find(':');
        if (colon != std::string::npos) return QString::fromStdString(Trimmed(line.substr(colon + 1)));
    }
    return QString();
}

// ---------------------------------------------------------------------------
// CMemInfo

StMemFigures ParseMeminfo(const std::string& text) {
    std::uint64_t total = 0, available = 0, freeKb = 0, buffers = 0, cached = 0, swapTotal = 0, swapFree = 0;
    bool haveAvailable = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = line.substr(0, colon);
        std::uint64_t value = 0;
        // Extraction stops at the blank before the unit, so "16384 kB" gives 16384. A value that
        // is no number gives 0.
        std::istringstream(line.substr(colon + 1)) >> value;
        if (key == "MemTotal") total = value;
        else if (key == "MemAvailable") available = value, haveAvailable = true;
        else if (key == "MemFree") freeKb = value;
        else if (key == "Buffers") buffers = value;
        else if (key == "Cached") cached = value;
        else if (key == "SwapTotal") swapTotal = value;
        else if (key == "SwapFree") swapFree = value;
    }
    StMemFigures f;
    f.totalPhysical = Saturated32(total);
    // The flag tells a missing MemAvailable line from one that says 0. Kernels that lack the line
    // get an estimate from free memory, buffers and cache, added in 64 bits before the cut to 32.
    f.freePhysical = Saturated32(haveAvailable ? available : freeKb + buffers + cached);
    f.totalSwap = Saturated32(swapTotal);
    f.freeSwap = Saturated32(swapFree);
    return f;
}

CMemInfo::CMemInfo(std::string meminfoPath) : m_path(std::move(meminfoPath)) {
    // Totals are taken once here and Update refreshes just the free figures, so swap added later
    // does not show in the totals.
    const StMemFigures f = ParseMeminfo(ReadWholeFile(m_path));
    totalPhysical = f.totalPhysical;
    totalSwap = f.totalSwap;
}

void CMemInfo::Update() {
    const StMemFigures f = ParseMeminfo(ReadWholeFile(m_path));
    freePhysical = f.freePhysical;
    freeSwap = f.freeSwap;
}

// ---------------------------------------------------------------------------
// CGpuInfo

void QueryGpuMemory(const StGlMemoryCalls& gl, std::int32_t& freeKb, std::int32_t& totalKb) {
    constexpr unsigned kInvalidEnum = 0x0500;
    constexpr unsigned kNvxTotal = 0x9048, kNvxFree = 0x9049, kAtiTextureFree = 0x87FC;
    gl.getError();  // an older error does not count
    // An implementation that does not know these names reports an invalid enum and leaves the
    // variables unwritten. That error is how the code below finds out that it has to ask the other
    // way.
    gl.getIntegerv(kNvxTotal, &totalKb);
    gl.getIntegerv(kNvxFree, &freeKb);
    if (gl.getError() == kInvalidEnum) {
        freeKb = totalKb = 0;
        // This query writes four integers, so it needs an array even though only the first is
        // used. It tells nothing about the total, which stays 0.
        int ati[4] = {0, 0, 0, 0};
        gl.getIntegerv(kAtiTextureFree, ati);
        freeKb = ati[0];
        if (gl.getError() == kInvalidEnum) freeKb = 0;
    }
}

CGpuInfo::CGpuInfo(QObject*) {
    // ReadStrings makes the context current and gives it up again by itself, so the memory query
    // needs a MakeCurrent of its own.
    ReadStrings();
    if (MakeCurrent()) {
        QOpenGLFunctions* f = m_pContext->functions();
        QueryGpuMemory({[f] { return static_cast<unsigned>(f->glGetError()); },
                        [f](unsigned e, int* v) { f->glGetIntegerv(e, v); }},
                       freeMemory, totalMemory);
        DoneCurrent();
    }
}

CGpuInfo::~CGpuInfo() = default;

bool CGpuInfo::MakeCurrent() {
    if (!QGuiApplication::instance()) return false;
    if (!m_pContext) {
        // Context and surface stay in local owners until both are usable. A failure part way
        // leaves the members empty, and the next call tries again from the start.
        auto context = std::make_unique<QOpenGLContext>();
        if (!context->create()) return false;
        auto surface = std::make_unique<QOffscreenSurface>();
        // The surface takes the format the context really got, since the two must be compatible
        // for makeCurrent.
        surface->setFormat(context->format());
        surface->create();
        if (!surface->isValid()) return false;
        m_pContext = std::move(context);
        m_pSurface = std::move(surface);
    }
    // Whatever context the caller has current is made current again after.
    m_pPrevious = QOpenGLContext::currentContext();
    m_pPreviousSurface = m_pPrevious ? m_pPrevious->surface() : nullptr;
    return m_pContext->makeCurrent(m_pSurface.get());
}

void CGpuInfo::DoneCurrent() {
    // Must follow a MakeCurrent that returned true, as it relies on m_pContext and on the caller's
    // context noted there. Ours is released first, then the caller's is made current again on its
    // former surface.
    m_pContext->doneCurrent();
    if (m_pPrevious && m_pPreviousSurface) m_pPrevious->makeCurrent(static_cast<QSurface*>(m_pPreviousSurface));
    m_pPrevious = nullptr;
    m_pPreviousSurface = nullptr;
}

void CGpuInfo::ReadStrings() {
    // The strings are read successfully only once; until then every Update tries again.
    if (stringsRead) return;
    if (!MakeCurrent()) return;
    QOpenGLFunctions* f = m_pContext->functions();
    const auto text = [f](unsigned name) {
        const GLubyte* s = f->glGetString(name);
        return s ? QString::fromLatin1(reinterpret_cast<const char*>(s)) : QString();
    };
    // glGetString returns null when it cannot answer, so the flag is set only after the vendor has
    // been obtained.
    if (f->glGetString(GL_VENDOR)) {
        stringsRead = true;
        vendor = text(GL_VENDOR);
        renderer = text(GL_RENDERER);
        driver = text(GL_VERSION);
    }
    DoneCurrent();
}

void CGpuInfo::Update() {
    // Goes first because it ends with DoneCurrent; called after MakeCurrent it would take the
    // context away from the query below.
    ReadStrings();
    if (!MakeCurrent()) return;
    QOpenGLFunctions* f = m_pContext->functions();
    QueryGpuMemory({[f] { return static_cast<unsigned>(f->glGetError()); },
                    [f](unsigned e, int* v) { f->glGetIntegerv(e, v); }},
                   freeMemory, totalMemory);
    DoneCurrent();
}

// ---------------------------------------------------------------------------
// Figure texts

QString FigureText(EnFigure figure, const StProbes& p) {
    const CMemInfo& m = *p.mem;
    switch (figure) {
        case EnFigure::OS_NAME: return p.os->name;
        case EnFigure::OS_ARCH: return p.os->architecture;
        case EnFigure::CPU_MODEL: return p.cpu->model;
        case EnFigure::CPU_CORES: return QString::number(p.cpu->processors);
        case EnFigure::CPU_USAGE: return FormatPercent(p.cpu->load);
        case EnFigure::FREE_RAM: return FormatKb(m.freeSwap + m.freePhysical);
        case EnFigure::FREE_SWAP: return FormatKb(m.freeSwap);
        case EnFigure::FREE_PHYS_RAM: return FormatKb(m.freePhysical);
        case EnFigure::TOTAL_RAM: return FormatKb(m.totalSwap + m.totalPhysical);
        case EnFigure::TOTAL_SWAP: return FormatKb(m.totalSwap);
        case EnFigure::TOTAL_PHYS_RAM: return FormatKb(m.totalPhysical);
        case EnFigure::RAM_USAGE:
            return FormatPercent(UsagePercent(static_cast<std::uint32_t>(m.freeSwap + m.freePhysical),
                                              static_cast<std::uint32_t>(m.totalSwap + m.totalPhysical)));
        case EnFigure::SWAP_USAGE: return FormatPercent(UsagePercent(m.freeSwap, m.totalSwap));
        case EnFigure::PHYS_RAM_USAGE: return FormatPercent(UsagePercent(m.freePhysical, m.totalPhysical));
        case EnFigure::FREE_GPU_MEM: return FormatKb(static_cast<std::uint32_t>(p.gpu->freeMemory));
        case EnFigure::TOTAL_GPU_MEM: return FormatKb(static_cast<std::uint32_t>(p.gpu->totalMemory));
        case EnFigure::GPU_VENDOR: return p.gpu->vendor;
        case EnFigure::GPU_RENDERER: return p.gpu->renderer;
        case EnFigure::GPU_DRIVER: return p.gpu->driver;
    }
    // Reached only by a value that matches none of the cases above.
    return QString();
}

}  // namespace TELV::SysInfo
