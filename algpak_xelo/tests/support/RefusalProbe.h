// A tool whose own check of TestParameters throws what the test hands it, so
// that the tool's report of a caught exception can be pinned:
//
//   xelotest::CRefusalProbe<Xelo::CMorphologyPlugin> probe;
//   const auto r = xelotest::Refuse(probe, Xelo::CException(...));
//   EXPECT_FALSE(r.answer);
//   EXPECT_EQ(r.err, "...\n");
//
// ExpectCaughtExceptionsReported runs the whole set of checks for a tool.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "telvtest/StreamCapture.h"
#include "Xelo/Utils/CException.h"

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

// TestParameters of the tool (which reports as "<name>Plugin") answers false
// for what its check throws and writes one line for the two kinds it reports
// (Xelo and TELV exceptions); anything else passes without a line. A focused
// document without "content" has the value model's error reported.
template <class Tool>
void ExpectCaughtExceptionsReported(const std::string& name) {
    const std::string plugin = name + "Plugin";
    CRefusalProbe<Tool> probe;
    const Xelo::CException xelo(name + "Ops.cpp", "Xelo::" + name + "Step<unsigned char>", 17,
                                std::string("Invalid buffer size "));
    const TELV::CException telv(plugin.c_str(), "Invalid image type", nullptr);

    auto r = Refuse(probe, xelo);
    EXPECT_FALSE(r.answer);
    EXPECT_EQ(r.err, plugin + " caught an Xelo::CException \"" + xelo.what() + "\"\n");
    EXPECT_NE(r.err.find("Invalid buffer size "), std::string::npos) << r.err;

    r = Refuse(probe, telv);
    EXPECT_FALSE(r.answer);
    EXPECT_EQ(r.err, plugin + " caught an TELV::CException \"" + telv.formattedWhat() + "\"\n");
    EXPECT_NE(r.err.find("Invalid image type"), std::string::npos) << r.err;

    r = Refuse(probe, std::runtime_error("other"));
    EXPECT_FALSE(r.answer);
    EXPECT_EQ(r.err, "");

    Tool tool;
    TELV::CValueMap document;
    TELV::CValueMap data;
    data.SetEntry("input/documents/focused", new TELV::CValuePointer<TELV::CValueMap>(&document));
    bool answer = true;
    const std::string err = telvtest::CaptureStderr([&] { answer = tool.TestParameters(data); });
    EXPECT_FALSE(answer);
    EXPECT_EQ(err.rfind(plugin + " caught an TELV::CException \"", 0), 0u) << err;
}

}  // namespace xelotest
