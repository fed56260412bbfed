// The short report on the application and the machine that the main program
// writes into the log at start-up, before any plug-in is created.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

namespace TELV::Viewer {

// Memory figures in bytes. The extended query gives all four; the basic one
// (a system that cannot tell the available memory) the first three.
struct StMemoryStatus {
    std::uint64_t physical = 0;  // total physical memory (MemTotal)
    std::uint64_t paging = 0;    // commit limit (CommitLimit)
    std::uint64_t virtualTotal = 0;  // the process's address space
    std::optional<std::uint64_t> extended;  // available memory (MemAvailable)
};

// Parses /proc/meminfo text ("Key:   value kB" lines); the address space is
// the process's limit, or the 47-bit user space when it has none.
StMemoryStatus ParseMemInfo(const std::string& meminfo, std::uint64_t addressSpace);
StMemoryStatus QueryMemoryStatus();
// The logged-in user's name (empty when it cannot be found).
std::string QueryUserName();

struct StReportInputs {
    std::string application = "ZARN";
    std::string version;
    std::string title;
    std::string buildDate;  // compiler format: "Feb  3 2016"
    std::string buildTime;  // "19:11:04"
    std::string korlibVersion;  // "korlib SVN: 5755"
    std::string date;  // day.month.year
    std::string time;  // hh:mm:ss.mmm
    std::string user;
    StMemoryStatus memory;
};

// The inputs of this process: "main/application" (default "ZARN"),
// "main/version", "main/title" from the registry, this program's build date
// and time, the core library's version, the current date and time, the user
// and the memory status.
StReportInputs CollectReportInputs();

// Writes the report lines, each ended with std::endl, then one empty line.
void WriteSystemReport(std::ostream& out, const StReportInputs& inputs);

}  // namespace TELV::Viewer
