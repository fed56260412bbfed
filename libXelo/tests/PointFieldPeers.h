// The python cross-checks of the point-field tests (their peers are asked for
// with TELV_REQUIRE_PYTHON).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "telvtest/TestUtil.h"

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
