// What the file benchmarks of the library share: a scratch folder for the
// files they write, a stopwatch, and the seconds a python peer prints.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace imagebench {

// $TMPDIR/<name>-<pid> (/tmp when TMPDIR is unset), made on construction and
// removed with everything in it on destruction.
struct CScratchDir {
    std::string path;

    explicit CScratchDir(const std::string& name) {
        const char* t = std::getenv("TMPDIR");
        path = std::string(t && *t ? t : "/tmp") + "/" + name + "-" + std::to_string(::getpid());
        std::filesystem::create_directories(path);
    }
    ~CScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    CScratchDir(const CScratchDir&) = delete;
    CScratchDir& operator=(const CScratchDir&) = delete;
};

// The wall-clock seconds f() takes.
template <class F>
double Seconds(const F& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs the shell command and returns the first number it prints (a peer's
// own clock); -1 when it does not run or prints no number.
inline double PeerSeconds(const std::string& command) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    double seconds = -1;
    if (std::fscanf(p, "%lf", &seconds) != 1) seconds = -1;
    pclose(p);
    return seconds;
}

}  // namespace imagebench
