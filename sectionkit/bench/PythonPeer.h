// The numpy peers of the slice benchmarks: a python command whose first
// printed number (seconds) is the manual time of each iteration of its row.
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace sectionbench {

// $TELV_PYTHON, else the distribution's python.
inline std::string PeerPython() {
    const char* python = std::getenv("TELV_PYTHON");
    return python && *python ? python : "/usr/bin/python3";
}

// Runs the command once per iteration; a command that does not run or
// prints no time ends the row with "python with numpy is needed".
inline void TimePeerCommand(benchmark::State& state, const std::string& command) {
    for (auto _ : state) {
        FILE* pipe = popen(command.c_str(), "r");
        double seconds = -1.0;
        if (!pipe || std::fscanf(pipe, "%lf", &seconds) != 1 || seconds < 0) {
            if (pipe) pclose(pipe);
            state.SkipWithError("python with numpy is needed");
            break;
        }
        pclose(pipe);
        state.SetIterationTime(seconds);
    }
}

// Writes the script into a fresh folder (/tmp/<folder>-XXXXXX) and times
// "<python> <script> <args>" with one thread as TimePeerCommand does; the
// folder goes again afterwards.
inline void TimePeerScript(benchmark::State& state, const std::string& folder, const char* script,
                           const std::string& args) {
    std::string dir = "/tmp/" + folder + "-XXXXXX";
    if (!mkdtemp(dir.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string file = dir + "/timing.py";
    std::ofstream(file) << script;
    TimePeerCommand(state, "OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 " + PeerPython() + " " + file + " " + args);
    std::remove(file.c_str());
    rmdir(dir.c_str());
}

}  // namespace sectionbench
