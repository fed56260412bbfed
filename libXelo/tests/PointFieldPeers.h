// The python cross-checks of the point-field tests: a peer that is missing
// skips the test, except under CI=true, where it fails it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "telvtest/TestUtil.h"

#define XELO_REQUIRE_PEER(modules)                                                               \
    do {                                                                                         \
        if (!::telvtest::PythonHas(modules)) {                                                   \
            const char* ci = std::getenv("CI");                                                  \
            if (ci && std::string(ci) == "true") FAIL() << "python modules missing: " << (modules); \
            GTEST_SKIP() << "python modules not available: " << (modules);                       \
        }                                                                                        \
    } while (0)

namespace xelotest {

// The numbers as text lines of "%.17g" values, one row per line, for numpy.loadtxt.
inline std::string Rows(const std::vector<std::vector<double>>& rows) {
    std::string text;
    char buffer[32];
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            std::snprintf(buffer, sizeof buffer, "%s%.17g", i ? " " : "", row[i]);
            text += buffer;
        }
        text += "\n";
    }
    return text;
}

}  // namespace xelotest
