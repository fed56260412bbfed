// What the file benchmarks of the library share: a scratch folder for the
// files they write, a stopwatch, and the seconds a python peer prints.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "telvtest/PeerBench.h"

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
    const std::vector<double> r = telvbench::RunCommand(command);
    return r.empty() ? -1 : r[0];
}

// How many alternating pairs the ratio benchmarks run: TELV_BENCH_PAIRS
// from the environment, at least five.
inline int Pairs() {
    const char* v = std::getenv("TELV_BENCH_PAIRS");
    const int n = v ? std::atoi(v) : 0;
    return n > 5 ? n : 5;
}

// The ratios of alternating pairs (ours / the peer's, or any other pairing),
// summarised as min, median and max.
struct CRatios {
    std::vector<double> values;

    void Add(double ratio) { values.push_back(ratio); }
    double Min() const { return Sorted().front(); }
    double Max() const { return Sorted().back(); }
    double Median() const {
        const std::vector<double> s = Sorted();
        const size_t n = s.size();
        return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
    }
    // Sets name_min, name_median and name_max.
    template <class Counters>
    void Report(Counters& counters, const std::string& name) const {
        if (values.empty()) return;
        counters[name + "_min"] = Min();
        counters[name + "_median"] = Median();
        counters[name + "_max"] = Max();
    }

private:
    std::vector<double> Sorted() const {
        std::vector<double> s = values;
        std::sort(s.begin(), s.end());
        return s;
    }
};

}  // namespace imagebench
