// What the tool tests read off a run: the history entry and the label count
// of a result image, and the failure of a call or of a run in one line.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "telvtest/XeloPluginRunner.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/ExceptionMatchers.h"

namespace xelotest {

// The image's history entry.
inline std::string History(const TELV::CImage& image) {
    std::string h;
    TELV::CZarnHeaderTools::GetHistory(image, h);
    return h;
}

// The image's "No. of Labels" entry, which must be there.
inline std::uint64_t LabelCount(const TELV::CImage& image) {
    std::uint64_t n = 0;
    EXPECT_TRUE(TELV::CZarnHeaderTools::GetNumberOfLabels(image, n));
    return n;
}

// "<function>|<message>" of the TELV::CException a call raises, "other: ..."
// for any other exception, "" when none.
template <class F>
std::string Failure(F f) {
    const telvtest::ThrownEx e = telvtest::Capture(f);
    if (!e.thrown) return "";
    if (!e.family) return "other: " + e.other;
    return e.function + "|" + e.what;
}

// The text of the TELV::CException a run of the tool raises, "(nothing
// thrown)" when none.
inline std::string WhatOfRun(CPluginRunner& run) {
    return telvtest::WhatOf([&] { run.Run(); });
}

}  // namespace xelotest
