// The probes: size and percent texts, the parsers of /proc, the load between
// samples, the graphics-memory query with a fake OpenGL, the figure texts and
// the figures of this machine against the kernel's own answers.
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif
#include <gtest/gtest.h>

#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "telvtest/TestUtil.h"
#include "wigpak_sysinfo/SystemProbes.h"

using namespace TELV::SysInfo;

namespace {

// Returns the path of a file that holds the given text. The folder is a function static, so it
// outlives the call and the path stays usable for the rest of the run. A second call with the same
// name overwrites the first file.
std::string TempFile(const std::string& name, const std::string& text) {
    // A folder of this run's own: another run of the suite writes the same names.
    static const telvtest::TempDir dir;
    const std::string path = dir.File("sysinfo_" + name);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file. A probe that opens the path next sees the whole text.
    std::ofstream(path) << text;
    return path;
}

// Copies the stream buffer to its end instead of asking for a size first, because files under
// /proc report a size of 0. A file that cannot be opened gives an empty string.
std::string ReadFile(const char* path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// The rows sit on both sides of each limit. Kilobytes below a whole megabyte are dropped before
// anything else, so 1024 * 1024 + 1023 KB is still 1024 MB. From 1025 MB on the text changes unit:
// 1025 / 1024 = 1.00098, shown as 1.001 GB. The largest figure has 4194303 whole megabytes, and
// 4194303 / 1024 = 4095.999.
TEST(SysInfoTexts, FormatKbShowsWholeMegabytesUpTo1024ThenGigabytes) {
    const struct {
        std::uint32_t kb;
        const char* text;
    } cases[] = {{0, "0 MB"},
                 {1023, "0 MB"},
                 {1024u * 1024u - 1u, "1023 MB"},
                 {1024u * 1024u, "1024 MB"},
                 {1024u * 1024u + 1023u, "1024 MB"},
                 {1025u * 1024u, "1.001 GB"},
                 {2082u * 1024u, "2.033 GB"},
                 {0xFFFFFFFFu, "4095.999 GB"}};
    for (const auto& c : cases) EXPECT_EQ(FormatKb(c.kb).toStdString(), c.text) << c.kb;
}

// 3 free of 4 is (1 - 0.75) * 100 = 25. 99.96 is rounded, not cut, and so reaches 100.0%. A total
// of 0 must not be divided by and gives 0.0%.
TEST(SysInfoTexts, PercentHasOneDecimalAndAPoint) {
    EXPECT_EQ(FormatPercent(25).toStdString(), "25.0%");
    EXPECT_EQ(FormatPercent(UsagePercent(3, 4)).toStdString(), "25.0%");
    EXPECT_EQ(FormatPercent(99.96).toStdString(), "100.0%");
    EXPECT_EQ(FormatPercent(UsagePercent(0, 0)).toStdString(), "0.0%");
}

// The 5.2 rows fix which test wins when several hold. A workstation on AMD64 gets the x64 name
// although the suite bit 0x8000 and the R2 metric are set too. Without the workstation flag the
// suite bit comes before R2, and what is left is the plain server name. A version that matches no
// row, such as 10.0, falls back to "Windows".
TEST(SysInfoTexts, ProductNamesOfTheOtherPlatformKeepTheirTestOrder) {
    const struct {
        int major, minor;
        bool workstation;
        std::uint32_t suite;
        bool amd64, r2;
        const char* name;
    } cases[] = {{5, 0, true, 0, false, false, "Windows 2000"},
                 {5, 1, true, 0, false, false, "Windows XP"},
                 {5, 2, true, 0x8000, true, true, "Windows XP Professional x64 Edition"},
                 {5, 2, false, 0x8000, true, true, "Windows Home Server"},
                 {5, 2, false, 0, true, true, "Windows Server 2003 R2"},
                 {5, 2, true, 0, false, false, "Windows Server 2003"},
                 {6, 0, true, 0, false, false, "Windows Vista"},
                 {6, 0, false, 0, false, false, "Windows Server 2008"},
                 {6, 1, true, 0, true, false, "Windows 7"},
                 {6, 1, false, 0, true, false, "Windows Server 2008 R2"},
                 {6, 2, true, 0, true, false, "Windows 8"},
                 {6, 2, false, 0, true, false, "Windows Server 2012"},
                 {10, 0, true, 0, true, false, "Windows"}};
    for (const auto& c : cases)
        EXPECT_EQ(WindowsProductName(c.major, c.minor, c.workstation, c.suite, c.amd64, c.r2).toStdString(), c.name);
}

// An unknown machine name gives an empty text, not a guess: armv7l is not reported as 32 bit.
TEST(SysInfoOs, ArchitectureWordsAndTheNameFromOsRelease) {
    EXPECT_EQ(ArchitectureText("x86_64"), "64 bit");
    EXPECT_EQ(ArchitectureText("aarch64"), "64 bit");
    EXPECT_EQ(ArchitectureText("ia64"), "Intel Itanium");
    EXPECT_EQ(ArchitectureText("i686"), "32 bit");
    EXPECT_EQ(ArchitectureText("i386"), "32 bit");
    EXPECT_EQ(ArchitectureText("armv7l"), "");
    // PRETTY_NAME wins although NAME stands first in the text, so the choice does not depend on
    // the order of the lines. The quotes around a value are removed.
    EXPECT_EQ(COsInfo::NameFrom("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Linux",
                                "6.1.0-13-amd64"),
              "Debian GNU/Linux 12 (bookworm) 6.1.0-13-amd64");
    EXPECT_EQ(COsInfo::NameFrom("NAME=Alpine\n", "Linux", "6.6"), "Alpine 6.6");
    // Without a release the name ends with one blank, as with an empty
    // service-pack text.
    EXPECT_EQ(COsInfo::NameFrom("", "Linux", ""), "Linux ");
}

// Checks the query against a uname call of the test's own. The distribution part differs from
// machine to machine, so only the ending, a blank and the kernel release, is compared.
TEST(SysInfoOs, ThisMachine) {
    COsInfo os;
    os.Query();
    struct utsname u {};
    ASSERT_EQ(uname(&u), 0);
    EXPECT_TRUE(os.name.endsWith(QLatin1Char(' ') + QString::fromLatin1(u.release))) << os.name.toStdString();
    EXPECT_EQ(os.architecture, ArchitectureText(u.machine));
#if defined(__x86_64__)
    EXPECT_EQ(os.architecture, "64 bit");
#endif
}

// The first eight numbers add up to 1000. The 7 in the guest column is left out because the kernel
// already counts it in the user time. Busy is the total without idle and iowait: 1000 - 800 - 40 =
// 160. A "cpu0" line alone or a line with too few numbers is not valid.
TEST(SysInfoCpu, ProcStatParserTakesTheAggregateLine) {
    const StCpuTimes t = ParseProcStat("cpu  100 5 50 800 40 3 2 0 7 0\ncpu0 1 2 3 4\nintr 5\n");
    ASSERT_TRUE(t.valid);
    EXPECT_EQ(t.total, 1000u);
    EXPECT_EQ(t.busy, 160u);
    EXPECT_FALSE(ParseProcStat("").valid);
    EXPECT_FALSE(ParseProcStat("cpu0 1 2 3 4\n").valid);
    EXPECT_FALSE(ParseProcStat("cpu  1 2\n").valid);
}

TEST(SysInfoCpu, LoadIsTheBusyShareSinceTheLastSample) {
    const std::string path = TempFile("stat", "cpu  100 0 100 800 0 0 0 0\n");
    // The constructor takes the first sample, 200 busy of 1000. A load needs two samples, so it is
    // still 0 here.
    CCpuInfo cpu(path);
    EXPECT_EQ(cpu.load, 0.0);
    std::ofstream(path) << "cpu  130 0 120 850 0 0 0 0\n";  // 50 busy of 100
    cpu.Update();
    EXPECT_DOUBLE_EQ(cpu.load, 50.0);
    std::ofstream(path) << "cpu  130 0 120 950 0 0 0 0\n";  // idle only
    cpu.Update();
    EXPECT_DOUBLE_EQ(cpu.load, 0.0);
    std::ofstream(path) << "garbage\n";  // unreadable: the last load stays
    cpu.Update();
    EXPECT_DOUBLE_EQ(cpu.load, 0.0);
    // This sample is measured against the last readable one, 250 busy of 1200, and gives 100 busy
    // of 100. Had the garbage replaced the stored sample with zeros, the load would be 350 of
    // 1300, about 27.
    std::ofstream(path) << "cpu  230 0 120 950 0 0 0 0\n";
    cpu.Update();
    EXPECT_DOUBLE_EQ(cpu.load, 100.0);
    cpu.Update();  // no time passed: the load stays
    EXPECT_DOUBLE_EQ(cpu.load, 100.0);
}

// Works out the expected count and model independently of the probe, from /proc/cpuinfo and CPUID,
// and then measures a real load.
TEST(SysInfoCpu, ThisMachine) {
    CCpuInfo cpu;
    const std::string info = ReadFile("/proc/cpuinfo");
    std::istringstream lines(info);
    unsigned processors = 0;
    std::string modelName;
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 only matches at the start of the line, so it serves as a "starts
        // with" test.
        if (line.rfind("processor", 0) == 0) ++processors;
        if (modelName.empty() && line.rfind("model name", 0) == 0) {
            modelName = line.substr(line.find(':') + 1);
            modelName = modelName.substr(modelName.find_first_not_of(' '));
        }
    }
    EXPECT_EQ(cpu.processors, processors);
    // The processor's own brand string comes first; /proc/cpuinfo may show the
    // name a hypervisor gives it instead, which is only the fallback.
    std::string brand;
#if defined(__x86_64__) || defined(__i386__)
    unsigned highest = 0, b = 0, c = 0, d = 0;
    // The first call returns the highest extended leaf. All three brand leaves up to 0x80000004
    // must exist before they are read.
    if (__get_cpuid(0x80000000u, &highest, &b, &c, &d) && highest >= 0x80000004u) {
        // Three leaves of four 4-byte registers make 48 bytes. The 49th stays 0 and ends the text
        // even when the brand fills all the others.
        char text[49] = {};
        for (unsigned leaf = 0; leaf < 3; ++leaf) {
            unsigned r[4] = {};
            __cpuid(0x80000002u + leaf, r[0], r[1], r[2], r[3]);
            std::memcpy(text + 16 * leaf, r, 16);
        }
        brand = text;
    }
#endif
    // The probe may keep the blanks that pad a brand string, so both sides are trimmed before they
    // are compared.
    const std::string model = cpu.model.trimmed().toStdString();
    if (!brand.empty()) {
        const auto first = brand.find_first_not_of(' ');
        const auto last = brand.find_last_not_of(' ');
        EXPECT_EQ(model, brand.substr(first, last - first + 1));
    } else if (!modelName.empty()) {
        EXPECT_EQ(model, modelName);
    }
    // Keep this thread busy for a while: the load since the first sample is
    // above zero and at most 100.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    // volatile forces each store to happen; otherwise the compiler could drop the loop body.
    volatile double sink = 0;
    while (std::chrono::steady_clock::now() < until)
        for (int i = 0; i < 10000; ++i) sink = sink + i * 0.5;
    cpu.Update();
    EXPECT_GT(cpu.load, 0.0);
    EXPECT_LE(cpu.load, 100.0);
}

// MemAvailable is used as it stands when present, without adding Buffers or Cached. Without it the
// free figure is 10 + 5 + 7 = 22. Missing swap lines leave 0.
TEST(SysInfoMemory, MeminfoParserAndItsFallbacks) {
    StMemFigures f = ParseMeminfo(
        "MemTotal:       16303640 kB\nMemFree:         1000000 kB\nMemAvailable:   12000000 kB\nBuffers:  10 kB\n"
        "Cached:  20 kB\nSwapTotal:       2097148 kB\nSwapFree:        2000000 kB\n");
    EXPECT_EQ(f.totalPhysical, 16303640u);
    EXPECT_EQ(f.freePhysical, 12000000u);
    EXPECT_EQ(f.totalSwap, 2097148u);
    EXPECT_EQ(f.freeSwap, 2000000u);
    f = ParseMeminfo("MemTotal: 100 kB\nMemFree: 10 kB\nBuffers: 5 kB\nCached: 7 kB\n");
    EXPECT_EQ(f.freePhysical, 22u);
    EXPECT_EQ(f.totalSwap, 0u);
    // More than 2^32 - 1 KB is held at the largest figure, never wrapped.
    f = ParseMeminfo("MemTotal: 8589934592 kB\n");
    // 8589934592 is 2^33, whose low 32 bits are all 0, so a wrapped figure would show as 0 here.
    EXPECT_EQ(f.totalPhysical, 0xFFFFFFFFu);
}

TEST(SysInfoMemory, TotalsAtConstructionFreeFiguresAtUpdate) {
    const std::string path =
        TempFile("meminfo", "MemTotal: 4000 kB\nMemAvailable: 1000 kB\nSwapTotal: 2000 kB\nSwapFree: 500 kB\n");
    CMemInfo mem(path);
    EXPECT_EQ(mem.totalPhysical, 4000u);
    EXPECT_EQ(mem.totalSwap, 2000u);
    EXPECT_EQ(mem.freePhysical, 0u);
    EXPECT_EQ(mem.ramThreshold, 0u);
    // The total changes to 9999 as well, so that an Update which read the totals again would be
    // noticed.
    std::ofstream(path) << "MemTotal: 9999 kB\nMemAvailable: 1500 kB\nSwapTotal: 2000 kB\nSwapFree: 400 kB\n";
    mem.Update();
    EXPECT_EQ(mem.freePhysical, 1500u);
    EXPECT_EQ(mem.freeSwap, 400u);
    EXPECT_EQ(mem.totalPhysical, 4000u);  // read once
}

TEST(SysInfoMemory, ThisMachineAgreesWithSysinfo) {
    CMemInfo mem;
    mem.Update();
    struct sysinfo si {};
    ASSERT_EQ(sysinfo(&si), 0);
    // sysinfo counts in units of mem_unit bytes. The cast comes before the multiplication so that
    // the product is computed in 64 bits even where unsigned long has 32.
    const std::uint64_t totalKb = static_cast<std::uint64_t>(si.totalram) * si.mem_unit / 1024;
    const std::uint64_t swapKb = static_cast<std::uint64_t>(si.totalswap) * si.mem_unit / 1024;
    EXPECT_EQ(mem.totalPhysical, totalKb);
    EXPECT_EQ(mem.totalSwap, swapKb);
    EXPECT_GT(mem.freePhysical, 0u);
    EXPECT_LE(mem.freePhysical, mem.totalPhysical);
}

TEST(SysInfoGpu, MemoryQueryFollowsTheDriversAnswers) {
    // Plays a driver with a fixed list of error answers. A read of a value that is not enabled
    // stores nothing, as a failing OpenGL read does.
    struct StFake {
        std::vector<unsigned> errors;  // answers of getError in order (then 0)
        bool nvx = false, ati = false;
        std::size_t next = 0;
        // Both functions capture this, so the fake must outlive them. The position in the error
        // list is kept in the fake, so each case builds a new one.
        StGlMemoryCalls Calls() {
            return {[this] { return next < errors.size() ? errors[next++] : 0u; },
                    [this](unsigned e, int* v) {
                        if (e == 0x9048 && nvx) *v = 8388608;
                        if (e == 0x9049 && nvx) *v = 6291456;
                        // This query stores four integers, so the caller must offer room for four.
                        // Only the first becomes the free figure.
                        if (e == 0x87FC && ati) v[0] = 524288, v[1] = 1, v[2] = 2, v[3] = 3;
                    }};
        }
    };
    {
        // An error left over from earlier calls must not be taken for a failure of the NVX read.
        StFake fake{{0x0502, 0}, true, false};  // an old error, then none
        std::int32_t freeKb = -1, totalKb = -1;
        QueryGpuMemory(fake.Calls(), freeKb, totalKb);
        EXPECT_EQ(totalKb, 8388608);
        EXPECT_EQ(freeKb, 6291456);
    }
    {
        // 0x0500 after the NVX read leads to the ATI query. That one gives no total, so the total
        // becomes 0 and the 7 does not survive.
        StFake fake{{0, 0x0500, 0}, false, true};
        std::int32_t freeKb = 7, totalKb = 7;
        QueryGpuMemory(fake.Calls(), freeKb, totalKb);
        EXPECT_EQ(totalKb, 0);
        EXPECT_EQ(freeKb, 524288);
    }
    {
        StFake fake{{0, 0x0500, 0x0500}, false, false};
        std::int32_t freeKb = 7, totalKb = 7;
        QueryGpuMemory(fake.Calls(), freeKb, totalKb);
        EXPECT_EQ(totalKb, 0);
        EXPECT_EQ(freeKb, 0);
    }
    {
        // Another failure: what the reads did not store keeps its value.
        StFake fake{{0, 0x0502}, false, false};
        // A total still at 12 shows that 0x0502 does not lead to the zeroing that follows 0x0500.
        std::int32_t freeKb = 11, totalKb = 12;
        QueryGpuMemory(fake.Calls(), freeKb, totalKb);
        EXPECT_EQ(freeKb, 11);
        EXPECT_EQ(totalKb, 12);
    }
}

// The plain RAM figures are physical memory and swap together: free 1024 + 1024 MB is 2.000 GB,
// total 4096 + 1024 MB is 5.000 GB, and the usage is (1 - 2 / 5) * 100 = 60%. The physical figures
// leave the swap out: (1 - 1 / 4) * 100 = 75%.
TEST(SysInfoFigures, EveryFigureText) {
    COsInfo os;
    os.name = "Debian GNU/Linux 12 (bookworm) 6.1.0";
    os.architecture = "64 bit";
    // The constructors read the real machine, so the fields are overwritten afterwards. No Update
    // follows, which would replace them again.
    CCpuInfo cpu;
    cpu.processors = 8;
    cpu.load = 12.34;
    cpu.model = "  Some CPU @ 3.00GHz";
    CMemInfo mem;
    mem.totalPhysical = 4096u * 1024u;
    mem.freePhysical = 1024u * 1024u;
    mem.totalSwap = 1024u * 1024u;
    mem.freeSwap = 1024u * 1024u;
    CGpuInfo gpu;
    gpu.vendor = "V";
    gpu.renderer = "R";
    gpu.driver = "D";
    gpu.freeMemory = 2048;
    gpu.totalMemory = -1;  // taken as unsigned
    // StProbes only holds pointers; the four probes must live as long as it is used.
    const StProbes p{&os, &cpu, &mem, &gpu};
    const struct {
        EnFigure figure;
        const char* text;
    } cases[] = {{EnFigure::OS_NAME, "Debian GNU/Linux 12 (bookworm) 6.1.0"},
                 {EnFigure::OS_ARCH, "64 bit"},
                 {EnFigure::CPU_MODEL, "  Some CPU @ 3.00GHz"},
                 {EnFigure::CPU_CORES, "8"},
                 {EnFigure::CPU_USAGE, "12.3%"},
                 {EnFigure::FREE_RAM, "2.000 GB"},
                 {EnFigure::FREE_SWAP, "1024 MB"},
                 {EnFigure::FREE_PHYS_RAM, "1024 MB"},
                 {EnFigure::TOTAL_RAM, "5.000 GB"},
                 {EnFigure::TOTAL_SWAP, "1024 MB"},
                 {EnFigure::TOTAL_PHYS_RAM, "4.000 GB"},
                 {EnFigure::RAM_USAGE, "60.0%"},
                 {EnFigure::SWAP_USAGE, "0.0%"},
                 {EnFigure::PHYS_RAM_USAGE, "75.0%"},
                 {EnFigure::FREE_GPU_MEM, "2 MB"},
                 {EnFigure::TOTAL_GPU_MEM, "4095.999 GB"},
                 {EnFigure::GPU_VENDOR, "V"},
                 {EnFigure::GPU_RENDERER, "R"},
                 {EnFigure::GPU_DRIVER, "D"}};
    for (const auto& c : cases) EXPECT_EQ(FigureText(c.figure, p).toStdString(), c.text) << static_cast<int>(c.figure);
}
