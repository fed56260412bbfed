// A progress sink for tests: records every call with its arguments, and can
// be told to report cancellation (at once, or after a number of calls).
//
//   telvtest::RecordingProgress rec;
//   algo.SetProgress(...) or proxy.SetParent(rec);
//   ... run ...
//   EXPECT_EQ(rec.Count("Step"), 10);
//   EXPECT_EQ(rec.Calls().front(), (telvtest::ProgressCall{"Start", 10, "Computing... "}));
//   rec.CancelAfter(3);       // IsCanceled answers true from the fourth Step on
//   rec.CancelAfterChecks(1); // IsCanceled answers true from its second call on
//   rec.OnCheck([&](int n) { ... });  // called at every IsCanceled with its number
//
// A cancel test snapshots the algorithm's output in OnCheck at the n-th
// check and, after the run, compares it with what the run left: work done
// after the question that answered true, or more than one step of work
// between two questions, shows there. CancelAtEveryCheck walks such runs
// for every n:
//
//   const int cancelled = telvtest::CancelAtEveryCheck(
//       [&](telvtest::RecordingProgress& sink) { algo.Run(&sink); },
//       [&](telvtest::RecordingProgress& sink, int n) {
//           EXPECT_EQ(sink.Reports(), sink.ReportsAtCancel());  // nothing after the n-th question
//       });
//   EXPECT_EQ(cancelled, uncancelledRun.Checks());
//
// The bar a host shows for the sink, in percent after each report
// (Percents), and the check of a run that shows one bar that only moves
// forward and ends full (OneBarToTheEnd):
//
//   EXPECT_TRUE(telvtest::OneBarToTheEnd(sink));
//
// The check of a bar that moves evenly (EvenBar): no report moves it on by
// more than a bounded share, it stands over no more questions in a row than
// bounded, and the run no longer asks once it is full (the questions
// recorded):
//
//   sink.RecordIsCanceled(true);
//   ... run ...
//   EXPECT_TRUE(telvtest::EvenBar(sink));                 // no report moves it more than a fifth
//   EXPECT_TRUE(telvtest::EvenBar(sink, {.most = 10.0, .asksStanding = 2}));
//
// NoReportAfterCancel: nothing reported or finished after the question that
// answered true.
//
// Captions are copied (a null caption is recorded as nullCaption = true).
// Only the IProgress interface of the core is used, so any library's tests
// can include it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "korlib2core/PluginSdk/IProgress.h"

namespace telvtest {

struct ProgressCall {
    std::string op;         // "Start", "SetCaption", "Step", "Set", "Finish", "Cancel",
                            // "IsCanceled", "Hide", "Show", "SetUserCancelMode"
    std::int64_t value = 0; // steps / position / the bool of SetUserCancelMode; 0 otherwise
    std::string caption;    // the caption text, where the operation has one
    bool nullCaption = false;

    friend bool operator==(const ProgressCall& a, const ProgressCall& b) {
        return a.op == b.op && a.value == b.value && a.caption == b.caption && a.nullCaption == b.nullCaption;
    }
    friend std::ostream& operator<<(std::ostream& os, const ProgressCall& c) {
        os << c.op << "(" << c.value;
        if (c.nullCaption)
            os << ", null";
        else if (!c.caption.empty())
            os << ", \"" << c.caption << "\"";
        return os << ")";
    }
};

class RecordingProgress : public TELV::IProgress {
public:
    RecordingProgress() = default;
    ~RecordingProgress() override = default;

    void Start(int steps, const char* caption) override {
        m_steps = 0;
        m_total = steps;
        Record("Start", steps, caption, true);
    }
    void SetCaption(const char* caption) override { Record("SetCaption", 0, caption, true); }
    void Step(int steps, const char* caption) override {
        m_steps += steps;
        ++m_stepCalls;
        Record("Step", steps, caption, true);
    }
    void Set(int step, const char* caption) override {
        m_steps = step;
        ++m_setCalls;
        Record("Set", step, caption, true);
    }
    void Finish() override { Record("Finish", 0, nullptr, false); }
    void Cancel() override {
        m_canceled = true;
        Record("Cancel", 0, nullptr, false);
    }
    bool IsCanceled() override {
        if (m_recordIsCanceled) Record("IsCanceled", 0, nullptr, false);
        ++m_checks;
        if (m_cancelAfterChecks >= 0 && m_checks == m_cancelAfterChecks + 1) {
            m_reportsAtCancel = Reports();
            m_callsAtCancel = m_calls.size();
        }
        if (m_onCheck) m_onCheck(m_checks);
        if (m_canceled) return true;
        if (m_cancelAfterChecks >= 0 && m_checks > m_cancelAfterChecks) return true;
        if (m_cancelAfterReports >= 0 && m_stepCalls + m_setCalls > m_cancelAfterReports) return true;
        return m_cancelAfterSteps >= 0 && m_stepCalls > m_cancelAfterSteps;
    }
    void Hide() override { Record("Hide", 0, nullptr, false); }
    void Show() override { Record("Show", 0, nullptr, false); }
    void SetUserCancelMode(bool enabled) override { Record("SetUserCancelMode", enabled ? 1 : 0, nullptr, false); }

    // ---- test controls ----
    // IsCanceled answers true from now on (a Start does not reset it), or no
    // longer.
    void SetCanceled(bool canceled) { m_canceled = canceled; }
    // IsCanceled answers true once more than n Step calls were made (n >= 0);
    // a negative n switches this off.
    void CancelAfter(int n) { m_cancelAfterSteps = n; }
    // IsCanceled answers true from its (n + 1)-th call on (n >= 0), for a
    // check that comes between two steps; a negative n switches this off.
    void CancelAfterChecks(int n) { m_cancelAfterChecks = n; }
    // IsCanceled answers true once more than n Step and Set calls together
    // were made (n >= 0), for work that reports its position with Set.
    void CancelAfterReports(int n) { m_cancelAfterReports = n; }
    // The IsCanceled calls so far.
    int Checks() const { return m_checks; }
    // At the first question CancelAfterChecks answered true for (the
    // (n + 1)-th): the Step and Set calls made before it, -1 while it was not
    // asked; and the calls recorded until then (with its own, if IsCanceled
    // calls are recorded). Taken before OnCheck's function is called.
    int ReportsAtCancel() const { return m_reportsAtCancel; }
    std::size_t CallsAtCancel() const { return m_callsAtCancel; }
    // The operation names recorded after that question (all of them if it
    // was not asked).
    std::vector<std::string> OpsAfterCancel() const {
        std::vector<std::string> ops;
        for (std::size_t i = m_callsAtCancel; i < m_calls.size(); ++i) ops.push_back(m_calls[i].op);
        return ops;
    }
    // f(n) is called at the n-th IsCanceled (n from 1), before it answers;
    // an empty function switches this off.
    void OnCheck(std::function<void(int)> f) { m_onCheck = std::move(f); }
    // The Step and Set calls so far (since the last Clear).
    int Reports() const { return m_stepCalls + m_setCalls; }
    // The most Step calls recorded in a row without an IsCanceled between
    // them (IsCanceled calls must be recorded: RecordIsCanceled(true)).
    int MostStepsWithoutAQuestion() const { return MostWithoutAQuestion(false); }
    // The same for reports: the most Step and Set calls in a row without an
    // IsCanceled between them (1 when every report follows a question).
    int MostReportsWithoutAQuestion() const { return MostWithoutAQuestion(true); }
    // Whether IsCanceled calls are recorded (they are not by default, since
    // algorithms poll it often).
    void RecordIsCanceled(bool on) { m_recordIsCanceled = on; }

    // ---- what happened ----
    const std::vector<ProgressCall>& Calls() const { return m_calls; }
    int Count(const std::string& op) const {
        int n = 0;
        for (const auto& c : m_calls)
            if (c.op == op) ++n;
        return n;
    }
    // The operation names in call order.
    std::vector<std::string> Ops() const {
        std::vector<std::string> ops;
        for (const auto& c : m_calls) ops.push_back(c.op);
        return ops;
    }
    // Steps since the last Start (Step adds, Set sets) and the last Start's total.
    std::int64_t StepsDone() const { return m_steps; }
    int Total() const { return m_total; }
    // The bar as a host shows it: the percent of the current count after
    // each Step and Set (0 for a count of no steps); a Start after reports
    // shows its count's 0.
    std::vector<double> Percents() const {
        std::vector<double> shown;
        std::int64_t total = 0, at = 0;
        for (const ProgressCall& c : m_calls) {
            if (c.op == "Start") {
                total = c.value;
                at = 0;
                if (!shown.empty()) shown.push_back(0.0);
                continue;
            }
            if (c.op == "Step")
                at += c.value;
            else if (c.op == "Set")
                at = c.value;
            else
                continue;
            shown.push_back(total > 0 ? 100.0 * static_cast<double>(at) / static_cast<double>(total) : 0.0);
        }
        return shown;
    }
    void Clear() {
        m_calls.clear();
        m_steps = 0;
        m_stepCalls = 0;
        m_setCalls = 0;
        m_checks = 0;
        m_total = 0;
        m_reportsAtCancel = -1;
        m_callsAtCancel = 0;
    }

private:
    int MostWithoutAQuestion(bool sets) const {
        int unasked = 0, most = 0;
        for (const auto& call : m_calls) {
            if (call.op == "IsCanceled") unasked = 0;
            else if (call.op == "Step" || (sets && call.op == "Set")) most = std::max(most, ++unasked);
        }
        return most;
    }
    void Record(const char* op, std::int64_t value, const char* caption, bool hasCaption) {
        ProgressCall c;
        c.op = op;
        c.value = value;
        if (hasCaption) {
            if (caption)
                c.caption = caption;
            else
                c.nullCaption = true;
        }
        m_calls.push_back(std::move(c));
    }

    std::vector<ProgressCall> m_calls;
    std::function<void(int)> m_onCheck;
    bool m_canceled = false;
    bool m_recordIsCanceled = false;
    int m_cancelAfterSteps = -1;
    int m_cancelAfterChecks = -1;
    int m_cancelAfterReports = -1;
    int m_reportsAtCancel = -1;
    std::size_t m_callsAtCancel = 0;
    int m_setCalls = 0;
    int m_checks = 0;
    int m_stepCalls = 0;
    int m_total = 0;
    std::int64_t m_steps = 0;
};

// The positions around the i-th (the last ones by default), for a message.
inline std::string PercentsText(const std::vector<double>& shown, std::size_t i = SIZE_MAX) {
    if (i >= shown.size()) i = shown.empty() ? 0 : shown.size() - 1;
    const std::size_t from = i > 8 ? i - 8 : 0, to = std::min(shown.size(), i + 4);
    std::ostringstream os;
    os << shown.size() << " reports:" << (from > 0 ? " ..." : "");
    for (std::size_t k = from; k < to; ++k) os << " " << shown[k];
    if (to < shown.size()) os << " ...";
    return os.str();
}

// Whether the sink saw one bar of a whole run: more than two reports, that
// never go back (Percents), the last at 100 %, and Finish as the last call.
inline ::testing::AssertionResult OneBarToTheEnd(const RecordingProgress& sink) {
    const std::vector<double> shown = sink.Percents();
    if (shown.size() <= 2) return ::testing::AssertionFailure() << "too few reports, " << PercentsText(shown);
    std::ostringstream os;  // the positions as PercentsText writes them
    for (std::size_t i = 1; i < shown.size(); ++i)
        if (shown[i] < shown[i - 1]) {
            os << "the bar went back from " << shown[i - 1] << " % to " << shown[i] << " % at report " << i << ", "
               << PercentsText(shown, i);
            return ::testing::AssertionFailure() << os.str();
        }
    if (shown.back() != 100.0) {
        os << "the bar ends at " << shown.back() << " %, " << PercentsText(shown);
        return ::testing::AssertionFailure() << os.str();
    }
    if (sink.Calls().back().op != "Finish")
        return ::testing::AssertionFailure() << "the last call is " << sink.Calls().back() << ", not Finish";
    return ::testing::AssertionSuccess();
}

// The bounds of a bar that moves evenly (EvenBar). The questions are the
// run's clock: a run asks after every piece of its work, so a bar that
// stands over many questions stands while the run works.
struct StEvenBar {
    // Percent of the bar that one report (Step or Set) may move it on by.
    double most = 20.0;
    // Questions once the bar is full, up to the next Start: the one that
    // follows the report that filled it (a step counter reports, then asks).
    int asksWhenFull = 1;
    // Questions in a row without a report while the bar is not full (from
    // the run's first question on).
    int asksStanding = std::numeric_limits<int>::max();
};

// Whether the bar moved evenly within the bounds: no report moved it on by
// more than `most` percent of the count of its Start (the first report from
// 0), it did not stand over more than `asksStanding` questions in a row, and
// the run asked no more than `asksWhenFull` times once it was full (Finish
// leaves it full). A bar that stands, then jumps, or that is full while the
// work still asks, shows there. The questions must be recorded
// (RecordIsCanceled(true)).
inline ::testing::AssertionResult EvenBar(const RecordingProgress& sink, const StEvenBar& bounds = {}) {
    if (sink.Checks() > 0 && sink.Count("IsCanceled") == 0)
        return ::testing::AssertionFailure() << "the questions were not recorded (RecordIsCanceled(true))";
    const std::vector<double> shown = sink.Percents();
    std::size_t report = 0;  // the index in shown of the next report
    double before = 0.0;     // where the bar stood before it
    bool full = false;
    int asked = 0;  // questions since the last report (or Start)
    std::ostringstream os;
    for (const ProgressCall& c : sink.Calls()) {
        if (c.op == "Start") {
            before = 0.0;
            full = false;
            asked = 0;
            if (report > 0) ++report;  // the 0 that Percents shows for it
            continue;
        }
        if (c.op == "IsCanceled") {
            ++asked;
            if (full && asked > bounds.asksWhenFull) {
                os << "question " << asked << " after report " << report - 1 << ", with the bar full, "
                   << PercentsText(shown, report - 1);
                return ::testing::AssertionFailure() << os.str();
            }
            if (!full && asked > bounds.asksStanding) {
                os << "the bar stood at " << before << " % over more than " << bounds.asksStanding
                   << " questions before report " << report << ", " << PercentsText(shown, report);
                return ::testing::AssertionFailure() << os.str();
            }
            continue;
        }
        if (c.op != "Step" && c.op != "Set") continue;
        const double now = shown[report];
        if (now - before > bounds.most) {
            os << "report " << report << " moved the bar from " << before << " % to " << now << " %, more than "
               << bounds.most << " %, " << PercentsText(shown, report);
            return ::testing::AssertionFailure() << os.str();
        }
        before = std::max(before, now);
        full = now >= 100.0;
        asked = 0;
        ++report;
    }
    return ::testing::AssertionSuccess();
}

// Whether the sink saw no Step, Set or Finish after the question that
// CancelAfterChecks made answer true (which must have been asked).
inline ::testing::AssertionResult NoReportAfterCancel(const RecordingProgress& sink) {
    if (sink.ReportsAtCancel() < 0) return ::testing::AssertionFailure() << "the cancelling question was not asked";
    const std::vector<ProgressCall>& calls = sink.Calls();
    for (std::size_t i = sink.CallsAtCancel(); i < calls.size(); ++i)
        if (calls[i].op == "Step" || calls[i].op == "Set" || calls[i].op == "Finish")
            return ::testing::AssertionFailure() << calls[i] << " after the cancel";
    return ::testing::AssertionSuccess();
}

// The run cancelled at each of its questions in turn: for n = 1, 2, ... a
// fresh sink answers true from its n-th IsCanceled on (CancelAfterChecks(n -
// 1)), run(sink) or run(sink, n) runs the work with it, and check(sink, n)
// looks at what the run did (ReportsAtCancel, CallsAtCancel and
// OpsAfterCancel give the state at the n-th question; run may set OnCheck
// for snapshots of its own). The first run that does not ask its n-th
// question ran to its end uncancelled: it ends the walk and is not checked.
// A fatal failure, or a check that answers false, ends the walk too.
// Answers the number of cancelled runs, which is the questions of an
// uncancelled run: comparing it with theirs shows a cancelled run that
// stopped before the question meant to cancel it.
template <class Run, class Check>
int CancelAtEveryCheck(Run&& run, Check&& check) {
    for (int n = 1;; ++n) {
        SCOPED_TRACE("cancelled at question " + std::to_string(n));
        RecordingProgress sink;
        sink.CancelAfterChecks(n - 1);
        if constexpr (std::is_invocable_v<Run&, RecordingProgress&, int>)
            run(sink, n);
        else
            run(sink);
        if (sink.Checks() < n) return n - 1;
        if constexpr (std::is_same_v<std::invoke_result_t<Check&, RecordingProgress&, int>, bool>) {
            if (!check(sink, n)) return n;
        } else {
            check(sink, n);
        }
        if (::testing::Test::HasFatalFailure()) return n;
    }
}

}  // namespace telvtest
