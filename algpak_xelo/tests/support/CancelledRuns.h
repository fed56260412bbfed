// A tool run cancelled at each of its questions in turn, through the host's
// sink: every such run ends with "The run was cancelled.", asks nothing after
// the question that answered it and hands out no document; the walk counts as
// many cancelled runs as the uncancelled run asked questions. One such run on
// its own: ExpectCancelledAtQuestion.
//
//   auto make = [&](telvtest::RecordingProgress& sink) {
//       CPluginRunner run = Tool(...);
//       run.Data().SetEntry(CValue_Key("progress"), new CValuePointer<IProgress>(&sink));
//       return run;
//   };
//   telvtest::RecordingProgress all;
//   ... run make(all) uncancelled, check its reports ...
//   xelotest::ExpectEveryQuestionCancelsTheRun(make, all.Checks());
//   xelotest::ExpectEveryQuestionCancelsTheRun(make, all.Checks(), [&](telvtest::RecordingProgress& sink, int n) {
//       EXPECT_EQ(sink.Count("Finish"), 0);  // what a tool promises beyond that
//   });
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValue_Key.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/RecordingProgress.h"
#include "telvtest/XeloPluginRunner.h"

namespace xelotest {

// make(sink) answers a runner of the tool with sink as its progress; checks
// are the questions of the uncancelled run; more(sink, n) looks further at
// the run cancelled at its n-th question.
template <class Make, class More>
void ExpectEveryQuestionCancelsTheRun(Make&& make, int checks, More&& more) {
    std::string what;
    std::size_t outputs = 0;
    const int cancelled = telvtest::CancelAtEveryCheck(
        [&](telvtest::RecordingProgress& sink) {
            CPluginRunner run = make(sink);
            what = telvtest::WhatOf([&] { run.Run(); });
            outputs = run.OutputCount();
        },
        [&](telvtest::RecordingProgress& sink, int n) {
            EXPECT_EQ(what, "The run was cancelled.");
            EXPECT_EQ(sink.Checks(), n) << "asked again after the question";
            EXPECT_EQ(outputs, 0u) << "a document of a cancelled run";
            more(sink, n);
        });
    EXPECT_EQ(cancelled, checks);
}

template <class Make>
void ExpectEveryQuestionCancelsTheRun(Make&& make, int checks) {
    ExpectEveryQuestionCancelsTheRun(make, checks, [](telvtest::RecordingProgress&, int) {});
}

// The tool run once with a sink that answers true from its n-th question on
// (under "progress"): the run's failure names the cancel, it hands out no
// document and asks nothing after that question.
inline void ExpectCancelledAtQuestion(CPluginRunner run, int n) {
    telvtest::RecordingProgress sink;
    sink.CancelAfterChecks(n - 1);
    run.Data().SetEntry(TELV::CValue_Key("progress"), new TELV::CValuePointer<TELV::IProgress>(&sink));
    const std::string what = telvtest::WhatOf([&] { run.Run(); });
    EXPECT_NE(what.find("The run was cancelled."), std::string::npos) << what;
    EXPECT_EQ(run.OutputCount(), 0u);
    EXPECT_EQ(sink.Checks(), n);
}

}  // namespace xelotest
