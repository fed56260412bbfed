// The recording progress's state at the cancelling question and the walk
// over every question of a run.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "telvtest/RecordingProgress.h"

namespace recordingprogress {

// A piece of work of `pieces` pieces: a Start, a question before each
// piece, a step after it, a Finish. The faults a cancel test is there to
// see: a step after the question that answered true, a Finish after it.
struct StWork {
    int pieces = 5;
    bool stepAfterCancel = false;
    bool finishAfterCancel = false;

    void Run(TELV::IProgress& p) const {
        p.Start(pieces, "Working... ");
        for (int i = 0; i < pieces; ++i) {
            if (p.IsCanceled()) {
                if (stepAfterCancel) p.Step(1, nullptr);
                if (finishAfterCancel) p.Finish();
                return;
            }
            p.Step(1, nullptr);
        }
        p.Finish();
    }
};

TEST(RecordingProgress, TheCancellingQuestionsStateIsKept) {
    telvtest::RecordingProgress rec;
    rec.RecordIsCanceled(true);
    EXPECT_EQ(rec.ReportsAtCancel(), -1);
    rec.CancelAfterChecks(2);
    int reportsSeenByOnCheck = -1;
    rec.OnCheck([&](int k) {
        if (k == 3) reportsSeenByOnCheck = rec.ReportsAtCancel();
    });
    StWork{5, true, true}.Run(rec);
    EXPECT_EQ(rec.Checks(), 3);
    EXPECT_EQ(rec.ReportsAtCancel(), 2);
    EXPECT_EQ(reportsSeenByOnCheck, 2) << "taken before OnCheck's function runs";
    // Start, (IsCanceled, Step) twice, the cancelling IsCanceled.
    EXPECT_EQ(rec.CallsAtCancel(), 6u);
    EXPECT_EQ(rec.OpsAfterCancel(), (std::vector<std::string>{"Step", "Finish"}));
    EXPECT_EQ(rec.Reports(), 3);
    rec.Clear();
    EXPECT_EQ(rec.ReportsAtCancel(), -1);
    EXPECT_EQ(rec.CallsAtCancel(), 0u);
}

TEST(RecordingProgress, TheWalkCancelsAtEveryQuestionOnce) {
    struct Case {
        StWork work;
        int questions;
    } cases[] = {{{5}, 5}, {{1}, 1}, {{0}, 0}, {{5, true}, 5}, {{3, false, true}, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.work.pieces) + (c.work.stepAfterCancel ? " stepping" : "") +
                     (c.work.finishAfterCancel ? " finishing" : ""));
        std::vector<int> checked, ran;
        std::vector<int> lateReports, lateFinishes;
        const int cancelled = telvtest::CancelAtEveryCheck(
            [&](telvtest::RecordingProgress& sink, int n) {
                ran.push_back(n);
                c.work.Run(sink);
            },
            [&](telvtest::RecordingProgress& sink, int n) {
                checked.push_back(n);
                EXPECT_EQ(sink.Checks(), n);
                EXPECT_EQ(sink.ReportsAtCancel(), n - 1);
                lateReports.push_back(sink.Reports() - sink.ReportsAtCancel());
                int finishes = 0;
                for (const std::string& op : sink.OpsAfterCancel()) finishes += op == "Finish";
                lateFinishes.push_back(finishes);
            });
        EXPECT_EQ(cancelled, c.questions);
        std::vector<int> every;
        for (int n = 1; n <= c.questions; ++n) every.push_back(n);
        EXPECT_EQ(checked, every);
        every.push_back(c.questions + 1);  // the uncancelled run that ends the walk
        EXPECT_EQ(ran, every);
        EXPECT_EQ(lateReports, std::vector<int>(std::size_t(c.questions), c.work.stepAfterCancel ? 1 : 0));
        EXPECT_EQ(lateFinishes, std::vector<int>(std::size_t(c.questions), c.work.finishAfterCancel ? 1 : 0));
    }
}

TEST(RecordingProgress, TheWalkEndsWhereTheCheckSaysSo) {
    std::vector<int> checked;
    const int cancelled = telvtest::CancelAtEveryCheck([](telvtest::RecordingProgress& sink) { StWork{6}.Run(sink); },
                                                       [&](telvtest::RecordingProgress&, int n) {
                                                           checked.push_back(n);
                                                           return n < 2;
                                                       });
    EXPECT_EQ(cancelled, 2);
    EXPECT_EQ(checked, (std::vector<int>{1, 2}));
}

// A run that stops before the question meant to cancel it ends the walk
// early: its count is less than the questions of the uncancelled run.
TEST(RecordingProgress, AWalkEndedEarlyCountsLessThanTheQuestions) {
    telvtest::RecordingProgress whole;
    StWork{6}.Run(whole);
    int runs = 0;
    const int cancelled = telvtest::CancelAtEveryCheck(
        [&](telvtest::RecordingProgress& sink) { StWork{++runs == 3 ? 1 : 6}.Run(sink); },
        [](telvtest::RecordingProgress&, int) {});
    EXPECT_EQ(cancelled, 2);
    EXPECT_NE(cancelled, whole.Checks());
}

// The bar a host shows: a table of call sequences ("S" Start, "t" Step, "s"
// Set, "F" Finish, with their counts), each with the check's verdict and, for
// a fault, words of its message.
TEST(RecordingProgress, OneBarToTheEndSeesEachFault) {
    struct StCase {
        const char* name;
        std::vector<std::pair<char, int>> calls;
        bool whole;
        const char* message;
    };
    const StCase cases[] = {
        {"steps to the end", {{'S', 4}, {'t', 1}, {'t', 1}, {'t', 1}, {'t', 1}, {'F', 0}}, true, ""},
        {"a second count after a full one",  // its Start shows 0 after 100
         {{'S', 2}, {'s', 1}, {'s', 2}, {'S', 4}, {'t', 4}, {'F', 0}}, false, "went back from 100 % to 0 % at report 2"},
        {"a Set that goes back", {{'S', 4}, {'s', 2}, {'s', 1}, {'s', 4}, {'F', 0}}, false,
         "went back from 50 % to 25 % at report 1"},
        {"ends short", {{'S', 4}, {'t', 1}, {'t', 1}, {'t', 1}, {'F', 0}}, false, "ends at 75 %"},
        {"no Finish", {{'S', 3}, {'t', 1}, {'t', 1}, {'t', 1}}, false, "Step(1, null), not Finish"},
        {"two reports", {{'S', 2}, {'t', 1}, {'t', 1}, {'F', 0}}, false, "too few reports"},
    };
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.name);
        telvtest::RecordingProgress sink;
        for (const auto& [op, value] : c.calls) {
            if (op == 'S') sink.Start(value, nullptr);
            if (op == 't') sink.Step(value, nullptr);
            if (op == 's') sink.Set(value, nullptr);
            if (op == 'F') sink.Finish();
        }
        const ::testing::AssertionResult r = telvtest::OneBarToTheEnd(sink);
        EXPECT_EQ(static_cast<bool>(r), c.whole) << r.message();
        EXPECT_NE(std::string(r.message()).find(c.message), std::string::npos) << r.message();
    }
    telvtest::RecordingProgress sink;
    sink.Start(2, nullptr);
    sink.Set(1, nullptr);
    sink.Start(4, nullptr);
    sink.Step(2, nullptr);
    EXPECT_EQ(sink.Percents(), (std::vector<double>{50.0, 0.0, 50.0}));
}

// The even bar sees a report that moves it too far, questions over which it
// stands, questions once it is full, and questions that were not recorded;
// a Start begins a new count (its first report moves it from 0).
TEST(RecordingProgress, EvenBarSeesJumpsStandsAndQuestionsOnceFull) {
    struct StCase {
        const char* name;
        const char* calls;  // S: Start(10), t: Step(1), T: Step(3), s: Set(10), ?: IsCanceled, F: Finish
        telvtest::StEvenBar bounds;
        const char* message;  // empty: even
    };
    const StCase cases[] = {
        {"steps of a tenth", "S?t?t?t?t?t?t?t?t?t?tF", {}, ""},
        {"a step of three tenths", "S?t?T?t?t?t?t?tF", {}, "report 1 moved the bar from 10 % to 40 %, more than 20 %"},
        {"within a wider bound", "S?t?T?t?t?t?t?tF", {.most = 30.0}, ""},
        {"a Set to the end", "S?t?t?t?sF", {}, "report 3 moved the bar from 30 % to 100 %"},
        {"the first report from 0", "S?T?t?t?t?t?t?t?tF", {.most = 25.0}, "report 0 moved the bar from 0 %"},
        {"the question after the last report", "S?t?t?t?t?t?t?t?t?t?t?F", {}, ""},
        {"two questions once full", "S?t?t?t?t?t?t?t?t?t?t??F", {}, "question 2 after report 9, with the bar full"},
        {"no question once full", "S?t?t?t?t?t?t?t?t?t?t?F", {.asksWhenFull = 0}, "question 1 after report 9"},
        {"three questions standing", "S?t???t?t?t?t?t?t?t?tF", {.asksStanding = 2},
         "the bar stood at 10 % over more than 2 questions before report 1"},
        {"two questions standing", "S?t??t?t?t?t?t?t?t?tF", {.asksStanding = 2}, ""},
        {"standing before the first report", "???S?t?t?t?t?t?t?t?t?tF", {.asksStanding = 2}, "stood at 0 %"},
        {"a second count", "S?t?t?t?t?t?t?t?t?t?t?S??t?t?t?t?t?t?t?t?t?tF", {}, ""},
    };
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.name);
        telvtest::RecordingProgress sink;
        sink.RecordIsCanceled(true);
        for (const char* p = c.calls; *p; ++p) {
            if (*p == 'S') sink.Start(10, nullptr);
            if (*p == 't') sink.Step(1, nullptr);
            if (*p == 'T') sink.Step(3, nullptr);
            if (*p == 's') sink.Set(10, nullptr);
            if (*p == '?') sink.IsCanceled();
            if (*p == 'F') sink.Finish();
        }
        const ::testing::AssertionResult r = telvtest::EvenBar(sink, c.bounds);
        EXPECT_EQ(static_cast<bool>(r), *c.message == 0) << r.message();
        EXPECT_NE(std::string(r.message()).find(c.message), std::string::npos) << r.message();
    }
    telvtest::RecordingProgress unrecorded;
    unrecorded.Start(2, nullptr);
    unrecorded.IsCanceled();
    unrecorded.Step(2, nullptr);
    EXPECT_FALSE(telvtest::EvenBar(unrecorded));
}

// Nothing reported after the cancelling question, and the question asked.
// Steps in a row between questions: a Set is no step, a Start none either;
// reports in a row: Steps and Sets.
TEST(RecordingProgress, MostStepsWithoutAQuestionCountsTheLongestRun) {
    telvtest::RecordingProgress p;
    p.RecordIsCanceled(true);
    EXPECT_EQ(p.MostStepsWithoutAQuestion(), 0);
    p.Start(9, nullptr);
    p.Step(1, nullptr);
    p.IsCanceled();
    p.Step(1, nullptr);
    p.Set(3, nullptr);
    p.Step(1, nullptr);
    p.Step(1, nullptr);
    p.IsCanceled();
    p.Step(1, nullptr);
    EXPECT_EQ(p.MostStepsWithoutAQuestion(), 3);
    // Reports in a row count the Set too.
    EXPECT_EQ(p.MostReportsWithoutAQuestion(), 4);
}

TEST(RecordingProgress, NoReportAfterCancelSeesAStepOrFinishAfterIt) {
    for (const bool step : {false, true})
        for (const bool finish : {false, true}) {
            SCOPED_TRACE(std::string(step ? "step" : "") + (finish ? " finish" : "") + " after the cancel");
            telvtest::RecordingProgress sink;
            sink.CancelAfterChecks(2);
            StWork{5, step, finish}.Run(sink);
            EXPECT_EQ(static_cast<bool>(telvtest::NoReportAfterCancel(sink)), !step && !finish);
        }
    telvtest::RecordingProgress sink;
    sink.CancelAfterChecks(9);
    StWork{5}.Run(sink);
    EXPECT_FALSE(telvtest::NoReportAfterCancel(sink)) << "the cancelling question was never asked";
}

}  // namespace recordingprogress
