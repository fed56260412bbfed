// The resident memory an operation adds at its peak, for benchmarks that
// report bytes per voxel beside their times. Linux only: it reads
// /proc/self/status and resets the kernel's high-water mark through
// /proc/self/clear_refs, so that memory mapped outside operator new (large
// page tables, mapped images) counts too. Run such a row alone: the mark is
// per process.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace telvtest {

// A field of /proc/self/status ("VmRSS", "VmHWM") in bytes, 0 where it is missing.
inline double StatusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, key.size(), key) == 0) return std::strtod(line.c_str() + key.size(), nullptr) * 1024.0;
    return 0;
}

// What `run` adds at its peak to the resident memory the process held before it, in bytes.
template <class F>
double AddedPeakBytes(F&& run) {
    const double before = StatusBytes("VmRSS");
    std::ofstream("/proc/self/clear_refs") << "5";
    run();
    return StatusBytes("VmHWM") - before;
}

}  // namespace telvtest
