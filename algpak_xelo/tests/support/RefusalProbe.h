// A tool whose own check of TestParameters throws what the test hands it, so
// that the tool's report of a caught exception can be pinned:
//
//   xelotest::CRefusalProbe<Xelo::CMorphologyPlugin> probe;
//   const auto r = xelotest::Refuse(probe, Xelo::CException(...));
//   EXPECT_FALSE(r.answer);
//   EXPECT_EQ(r.err, "...\n");
#pragma once

#include <functional>
#include <string>

#include "korlib2core/Value/CValueMap.h"
#include "telvtest/StreamCapture.h"

namespace xelotest {

template <class Tool>
class CRefusalProbe : public Tool {
public:
    std::function<void()> m_thrower;

protected:
    bool AcceptsParameters(const TELV::CValueMap&) override {
        if (m_thrower) m_thrower();
        return true;
    }
};

struct StRefusal {
    bool answer = true;
    std::string err;
};

// TestParameters of the probe with an empty data map while its check throws
// a copy of the exception; the answer and what went to the standard error.
template <class Tool, class Ex>
StRefusal Refuse(CRefusalProbe<Tool>& probe, const Ex& exception) {
    probe.m_thrower = [exception] { throw exception; };
    TELV::CValueMap data;
    StRefusal r;
    r.err = telvtest::CaptureStderr([&] { r.answer = probe.TestParameters(data); });
    probe.m_thrower = nullptr;
    return r;
}

}  // namespace xelotest
