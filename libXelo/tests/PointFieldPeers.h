// The python cross-checks of the point-field tests. Their peers are asked for
// through the shared helper (a failure naming the missing modules under
// CI=true, a skip elsewhere); XELO_REQUIRE_PEER is its older name.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "telvtest/TestUtil.h"

#define XELO_REQUIRE_PEER(modules) TELV_REQUIRE_PYTHON(modules)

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
