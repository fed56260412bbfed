// The phase bar: pieces of work that each start their own count become one
// bar on the run's sink that only moves forward, by phases set between the
// pieces or by a list of parts that the pieces' Starts take in turn.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "korlib2core/PluginSdk/CPhaseProgress.h"
#include "telvtest/RecordingProgress.h"

namespace phaseprogress {

using TELV::CPhaseProgress;

// The positions the run's sink was set to, in order; any call other than Set
// and the questions is a failure (the pieces' Start, Step and Finish must not
// reach the run).
std::vector<std::int64_t> Positions(const telvtest::RecordingProgress& run) {
    std::vector<std::int64_t> at;
    for (const telvtest::ProgressCall& c : run.Calls()) {
        if (c.op == "Set")
            at.push_back(c.value);
        else if (c.op != "Cancel")
            ADD_FAILURE() << "the run's sink got " << c;
    }
    return at;
}

// A piece of work: Start(steps), then steps single steps.
void Piece(TELV::IProgress& p, int steps) {
    p.Start(steps, "piece");
    for (int i = 0; i < steps; ++i) p.Step(1, nullptr);
    p.Finish();
}

TEST(PhaseProgress, PhasesMapEachPieceOntoItsPartOfOneBar) {
    telvtest::RecordingProgress run;
    CPhaseProgress bar(run);
    bar.Phase(0, 300);
    Piece(bar, 3);
    bar.Phase(300, 1000);
    Piece(bar, 7);
    bar.End();
    EXPECT_EQ(Positions(run), (std::vector<std::int64_t>{100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}));
    EXPECT_EQ(bar.At(), 1000);
}

// Each Start takes the next part of the list; pieces report by Step or by Set,
// and steps past a piece's count stay at its part's end.
TEST(PhaseProgress, EachStartTakesTheNextPartOfTheList) {
    struct StCase {
        const char* name;
        std::vector<int> ends;
        std::function<void(TELV::IProgress&)> work;
        std::vector<std::int64_t> expected;  // before End
    };
    const StCase cases[] = {
        {"two pieces", {300, 1000}, [](TELV::IProgress& p) { Piece(p, 2); Piece(p, 4); },
         {150, 300, 475, 650, 825, 1000}},
        {"positions by Set, one past the count",
         {500, 1000},
         [](TELV::IProgress& p) {
             p.Start(10, nullptr);
             p.Set(5, nullptr);
             p.Set(12, nullptr);
             p.Start(2, nullptr);
             p.Set(1, nullptr);
         },
         {250, 500, 750}},
        {"an empty first part and steps between pieces",
         {0, 400, 1000},
         [](TELV::IProgress& p) {
             p.Start(6, "whole");
             Piece(p, 2);
             p.Step(1, nullptr);  // a step of the outer count, on the ended piece
             Piece(p, 3);
         },
         {200, 400, 600, 800, 1000}},
        {"more Starts than parts: the bar holds at the last end",
         {600},
         [](TELV::IProgress& p) { Piece(p, 2); Piece(p, 5); },
         {300, 600}},
        {"no parts at all", {}, [](TELV::IProgress& p) { Piece(p, 3); Piece(p, 3); }, {}},
        {"a piece of no steps", {200, 1000}, [](TELV::IProgress& p) { Piece(p, 0); Piece(p, 1); }, {1000}},
    };
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.name);
        telvtest::RecordingProgress run;
        CPhaseProgress bar(run, c.ends);
        c.work(bar);
        EXPECT_EQ(Positions(run), c.expected);
        bar.End();
        EXPECT_EQ(run.Calls().back(), (telvtest::ProgressCall{"Set", 1000, "", true}));
    }
}

// A piece that starts again inside its part, a phase below the bar and a Set
// back inside a piece leave the bar where it stands.
TEST(PhaseProgress, TheBarNeverGoesBack) {
    telvtest::RecordingProgress run;
    CPhaseProgress bar(run);
    bar.Phase(0, 500);
    Piece(bar, 2);
    Piece(bar, 4);  // starts again: 125 and 250 are below the bar
    bar.Phase(400, 1000);
    bar.Start(6, nullptr);
    bar.Step(1, nullptr);  // 500: at the bar
    bar.Step(1, nullptr);  // 600
    bar.Set(0, nullptr);
    bar.Set(-5, nullptr);
    bar.Step(1, nullptr);  // from -5: still below the part
    bar.Set(3, nullptr);   // 700
    EXPECT_EQ(Positions(run), (std::vector<std::int64_t>{250, 500, 600, 700}));
    bar.End();
    bar.End();
    EXPECT_EQ(Positions(run), (std::vector<std::int64_t>{250, 500, 600, 700, 1000}));
}

// Every question goes to the run's sink, in both modes, and a cancel of a
// piece cancels the run.
TEST(PhaseProgress, QuestionsAndCancelReachTheRun) {
    for (bool parts : {false, true}) {
        SCOPED_TRACE(parts ? "parts" : "phases");
        telvtest::RecordingProgress run;
        CPhaseProgress phases(run), list(run, {500, 1000});
        CPhaseProgress& bar = parts ? list : phases;
        if (!parts) bar.Phase(0, 1000);
        bar.Start(4, nullptr);
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(bar.IsCanceled());
        EXPECT_EQ(run.Checks(), 3);
        run.CancelAfterChecks(3);
        EXPECT_TRUE(bar.IsCanceled());
        run.CancelAfterChecks(-1);
        EXPECT_FALSE(run.IsCanceled());
        bar.Cancel();
        EXPECT_EQ(run.Count("Cancel"), 1);
        EXPECT_TRUE(bar.IsCanceled());
    }
}

}  // namespace phaseprogress
