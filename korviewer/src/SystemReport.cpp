/*
 * Gathers facts about the program, the user and the machine's memory and prints them as an aligned
 * text block. Collecting fills a plain struct from the registry, the clock, the password database
 * and the kernel; writing only formats that struct. Registry values are read at the moment of
 * collecting, so entries set later do not show. Memory sizes are held in bytes and become kB on
 * output.
 */
#include "korviewer/SystemReport.h"

#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <bit>
#include <fstream>
#include <ostream>
#include <sstream>
#include <vector>

#include "korlib2core/System/CDate.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/System/CTime.h"
#include "korlib2core/System/KorInit.h"
#include "korlib2core/Value/CValue.h"
#include "korlib2core/Value/CValueString.h"

namespace TELV::Viewer {

namespace {

// The type test is exact: an entry of another type yields the fallback, just as an absent one
// does.
std::string RegistryString(const char* key, const char* fallback) {
    CRegistry& registry = CRegistry::Obj();
    if (!registry.HasEntry(key)) return fallback;
    const CValue* value = registry.Entry(key);
    if (!value || value->Type() != typeid(CValueString)) return fallback;
    return value->String().Str();
}

}  // namespace

// Takes the text as an argument, so it works without /proc. "MemTotal: 16384 kB" gives 16777216
// bytes. Lines without a colon or a leading number are skipped, absent keys leave their field as
// constructed, and a repeated key's last value wins.
StMemoryStatus ParseMemInfo(const std::string& meminfo, std::uint64_t addressSpace) {
    StMemoryStatus status;
    status.virtualTotal = addressSpace;
    std::istringstream in(meminfo);
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = line.substr(0, colon);
        std::istringstream rest(line.substr(colon + 1));
        std::uint64_t value = 0;
        std::string unit;
        if (!(rest >> value)) continue;
        rest >> unit;
        const std::uint64_t bytes = unit == "kB" ? value * 1024 : value;
        if (key == "MemTotal") status.physical = bytes;
        else if (key == "CommitLimit") status.paging = bytes;
        else if (key == "MemAvailable") status.extended = bytes;
    }
    return status;
}

StMemoryStatus QueryMemoryStatus() {
    // 1 << 47 bytes is 128 TiB, kept when the process has no address space limit or the query
    // fails; otherwise the soft limit replaces it.
    std::uint64_t addressSpace = std::uint64_t(1) << 47;
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) addressSpace = limit.rlim_cur;
    // If the file cannot be opened the text stays empty, and only the address space gets filled
    // in.
    std::ifstream file("/proc/meminfo");
    std::stringstream text;
    text << file.rdbuf();
    return ParseMemInfo(text.str(), addressSpace);
}

// Looks up the effective user. The entry's strings point into the buffer, so the name is copied
// out on return. A failed lookup, or a user without an entry, gives an empty name.
std::string QueryUserName() {
    std::vector<char> buffer(1024);
    struct passwd entry {};
    struct passwd* result = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result || !result->pw_name)
        return {};
    return result->pw_name;
}

StReportInputs CollectReportInputs() {
    StReportInputs in;
    in.application = RegistryString("main/application", "ZARN");
    in.version = RegistryString("main/version", "");
    in.title = RegistryString("main/title", "");
    // The compiler sets both when it compiles this source file; rebuilding other files alone
    // leaves them unchanged.
    in.buildDate = __DATE__;
    in.buildTime = __TIME__;
    in.korlibVersion = GetKorlibVersion().Str();
    in.date = CDate(true).ToString('.').Str();
    in.time = CTime(true).ToString(':', '.').Str();
    in.user = QueryUserName();
    in.memory = QueryMemoryStatus();
    return in;
}

void WriteSystemReport(std::ostream& out, const StReportInputs& in) {
    std::string revision = in.korlibVersion;
    const std::string svn = "korlib SVN: ";
    // Drops the label's first occurrence, as the line below prints its own: "korlib SVN: 123"
    // comes out as "korlib v3 123".
    if (const auto at = revision.find(svn); at != std::string::npos) revision.erase(at, svn.size());
    const char* byteOrder = std::endian::native == std::endian::little ? "little endian" : "big endian";

    out << "application/mode:     " << in.application << " " << in.version << std::endl;
    out << "application title:    " << in.title << std::endl;
    out << "build date/time:      " << in.buildDate << " " << in.buildTime << std::endl;
    out << "version info:         " << "korlib " << "v3 " << revision << std::endl;
    out << "system date/time:     " << in.date << " " << in.time << std::endl;
    out << "user logged in:       " << in.user << std::endl;
    out << "operating system:     " << "linux, " << "64bit, " << byteOrder << std::endl;
    out << "Physical memory:      " << in.memory.physical / 1024 << "kB" << std::endl;
    out << "Paging file:          " << in.memory.paging / 1024 << "kB" << std::endl;
    out << "Virtual memory:       " << in.memory.virtualTotal / 1024 << "kB" << std::endl;
    // Left out when no value was found; a value of zero that was found still prints. The division
    // rounds down, so 1536 bytes show as 1kB.
    if (in.memory.extended) out << "Extended memory:      " << *in.memory.extended / 1024 << "kB" << std::endl;
    out << std::endl;
}

}  // namespace TELV::Viewer
