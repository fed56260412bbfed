/*
 * Drives progress proxies and algorithms through their public calls and checks what reaches the
 * objects linked to them. The proxy tests place a recording sink above a proxy and compare the
 * recorded calls, so a lost or doubled forward shows as a wrong list. Hosting links a host and a
 * child in both directions for one step, and the tests follow which call cuts which link. The
 * algorithm tests follow ownership of the progress object by comparing addresses and by a flag set
 * on deletion. The last test initialises the core and checks the seed of the random generator by
 * replaying it.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ZarnBase/CAlgorithm.h"
#include "ZarnBase/CProgressProxy.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CRandom.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/System/KorInit.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/RecordingProgress.h"

using namespace TELV;
using telvtest::ProgressCall;
using telvtest::RecordingProgress;

namespace {

// A proxy that counts how often it is finished and cancelled.
class CountingProxy : public CProgressProxy {
public:
    // The base version still runs after the count, so apart from the counters this proxy acts like
    // a plain one.
    void Finish() override {
        ++finishes;
        CProgressProxy::Finish();
    }
    void Cancel() override {
        ++cancels;
        CProgressProxy::Cancel();
    }
    // Returns a new object with zero counters, not a copy. Without this override SpawnChild could
    // not produce a child whose calls can be counted.
    CProgressProxy* Clone() const override { return new CountingProxy(); }
    int finishes = 0;
    int cancels = 0;
};

// A sink that tells when it is deleted.
class WatchedSink : public RecordingProgress {
public:
    // The flag is borrowed, and it must outlive the sink because the destructor writes through the
    // pointer.
    explicit WatchedSink(bool* deleted) : m_deleted(deleted) {}
    ~WatchedSink() override { *m_deleted = true; }

private:
    bool* m_deleted;
};

// A sink whose Step throws.
class ThrowingSink : public RecordingProgress {
public:
    // Throws before anything is recorded, so the exception is the only trace of the call.
    void Step(int, const char*) override { throw CException(TELV_EXLOC0("ThrowingSink::Step"), "sink failed"); }
};

// For operations without a caption; the caption fields keep their defaults.
ProgressCall Call(const char* op, std::int64_t value = 0) {
    ProgressCall c;
    c.op = op;
    c.value = value;
    return c;
}

// Keeps a null caption apart from an empty one: null raises nullCaption and leaves the text alone,
// while "" is assigned as text.
ProgressCall Call(const char* op, std::int64_t value, const char* caption) {
    ProgressCall c = Call(op, value);
    if (caption)
        c.caption = caption;
    else
        c.nullCaption = true;
    return c;
}

}  // namespace

TEST(ProgressProxy, ForwardsEveryOperationUnchangedToItsParent) {
    struct Case {
        const char* name;
        std::function<void(CProgressProxy&)> action;
        ProgressCall expected;
    };
    // A bool argument is recorded as a number, so SetUserCancelMode(true) is expected with the
    // value 1. Operations without a number are expected with 0.
    const std::vector<Case> cases = {
        {"Start", [](CProgressProxy& p) { p.Start(7, "begin"); }, Call("Start", 7, "begin")},
        {"SetCaption", [](CProgressProxy& p) { p.SetCaption("cap"); }, Call("SetCaption", 0, "cap")},
        {"Step", [](CProgressProxy& p) { p.Step(3, "three"); }, Call("Step", 3, "three")},
        {"Step null caption", [](CProgressProxy& p) { p.Step(1, nullptr); }, Call("Step", 1, nullptr)},
        {"Set", [](CProgressProxy& p) { p.Set(42, "pos"); }, Call("Set", 42, "pos")},
        {"Finish", [](CProgressProxy& p) { p.Finish(); }, Call("Finish")},
        {"Cancel", [](CProgressProxy& p) { p.Cancel(); }, Call("Cancel")},
        {"Hide", [](CProgressProxy& p) { p.Hide(); }, Call("Hide")},
        {"Show", [](CProgressProxy& p) { p.Show(); }, Call("Show")},
        {"SetUserCancelMode", [](CProgressProxy& p) { p.SetUserCancelMode(true); },
         Call("SetUserCancelMode", 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new sink and proxy for each case, so the size check below proves that this one action
        // forwarded exactly one call.
        RecordingProgress parent;
        CProgressProxy proxy;
        proxy.SetParent(parent);
        c.action(proxy);
        // Must be an ASSERT, because the next line reads element 0 and would run past the end of
        // an empty list.
        ASSERT_EQ(parent.Calls().size(), 1u);
        EXPECT_EQ(parent.Calls()[0], c.expected);
    }
}

TEST(ProgressProxy, WithoutParentKeepsOnlyItsOwnState) {
    CProgressProxy proxy;
    EXPECT_FALSE(proxy.IsCanceled());
    EXPECT_EQ(proxy.Position(), 0);
    // A new proxy has an empty caption, not a null one; EXPECT_STREQ tells the two apart.
    EXPECT_STREQ(proxy.Caption(), "");
    EXPECT_EQ(proxy.Parent(), nullptr);
    EXPECT_EQ(proxy.Child(), nullptr);
    proxy.Start(10, "a");
    proxy.Step(2, "b");
    proxy.Hide();
    proxy.Show();
    proxy.SetUserCancelMode(false);
    proxy.Finish();
    EXPECT_FALSE(proxy.IsCanceled());
    // Start put the position at 0 and Step added 2. The four calls after that leave both the
    // position and the caption "b" alone.
    EXPECT_EQ(proxy.Position(), 2);
    EXPECT_STREQ(proxy.Caption(), "b");
}

TEST(ProgressProxy, PositionCountsStepsAndSetOverridesIt) {
    RecordingProgress parent;
    CProgressProxy proxy;
    proxy.SetParent(parent);
    // One pointer serves all three calls, so the address comparison below means something; equal
    // literals need not share an address. As the proxy keeps only the pointer, a caller must keep
    // the text alive for as long as the caption may be read.
    const char* caption = "working";
    proxy.Step(3, caption);
    proxy.Step(3, caption);
    EXPECT_EQ(proxy.Position(), 6);
    proxy.Set(2, caption);
    EXPECT_EQ(proxy.Position(), 2);
    EXPECT_EQ(proxy.Caption(), caption);  // the pointer is stored, not a copy
    // The parent receives the increment 3 both times, not the running total 6.
    const std::vector<ProgressCall> expected = {Call("Step", 3, "working"), Call("Step", 3, "working"),
                                                Call("Set", 2, "working")};
    EXPECT_EQ(parent.Calls(), expected);
    // The 5 passed to Start is not a position: the count goes back to 0.
    proxy.Start(5, "again");
    EXPECT_EQ(proxy.Position(), 0);
    EXPECT_STREQ(proxy.Caption(), "again");
}

TEST(ProgressProxy, CancelHoldsUntilTheNextStartAndParentCancellationCounts) {
    CProgressProxy proxy;
    proxy.Cancel();
    EXPECT_TRUE(proxy.IsCanceled());
    // Neither a step nor a finish clears the cancel flag; only the Start below does.
    proxy.Step(1, nullptr);
    proxy.Finish();
    EXPECT_TRUE(proxy.IsCanceled());
    proxy.Start(3, nullptr);
    EXPECT_FALSE(proxy.IsCanceled());

    RecordingProgress parent;
    proxy.SetParent(parent);
    // Set on the sink directly, with no call to the proxy, so the proxy can learn of it only by
    // asking.
    parent.SetCanceled(true);
    EXPECT_TRUE(proxy.IsCanceled());
    // Cancelled reports the proxy's own flag alone, while IsCanceled also takes in the parent.
    EXPECT_FALSE(proxy.Cancelled());
    // The parent's answer was never stored in the proxy, so it is gone once the link is.
    proxy.RemoveParent();
    EXPECT_FALSE(proxy.IsCanceled());
}

TEST(ProgressProxy, OwnFlagAnswersBeforeTheParentIsAsked) {
    CProgressProxy proxy;
    // Cancelled before the parent is attached, so the sink receives no Cancel.
    proxy.Cancel();
    RecordingProgress parent;
    // Makes the sink log the IsCanceled queries too, which the counts below rely on.
    parent.RecordIsCanceled(true);
    proxy.SetParent(parent);
    EXPECT_TRUE(proxy.IsCanceled());
    EXPECT_EQ(parent.Count("IsCanceled"), 0);
    proxy.Start(1, nullptr);
    EXPECT_FALSE(proxy.IsCanceled());
    // Start cleared the own flag, so the parent now has to be asked, and is asked exactly once.
    EXPECT_EQ(parent.Count("IsCanceled"), 1);
}

TEST(ProgressProxy, SpawnedChildIsFinishedOnceByTheHostsStep) {
    RecordingProgress parent;
    CountingProxy host;
    host.SetParent(parent);
    // The test owns the spawned child. The host's Step finishes and unlinks it but does not delete
    // it, which is why it can still be read afterwards.
    std::unique_ptr<CProgressProxy> child(host.SpawnChild());
    auto* counted = dynamic_cast<CountingProxy*>(child.get());
    ASSERT_NE(counted, nullptr);  // SpawnChild goes through the virtual Clone
    EXPECT_EQ(host.Child(), child.get());
    EXPECT_EQ(child->Parent(), &host);

    host.Step(1, "host step");
    EXPECT_EQ(counted->finishes, 1);
    EXPECT_EQ(child->Parent(), nullptr);
    EXPECT_EQ(host.Child(), nullptr);
    // The child's Finish did not come back to the host or reach the parent.
    EXPECT_EQ(host.finishes, 0);
    EXPECT_EQ(parent.Ops(), std::vector<std::string>{"Step"});

    // No child is hosted any more, so this step finishes nothing and the count stays at 1.
    host.Step(1, nullptr);
    EXPECT_EQ(counted->finishes, 1);
}

TEST(ProgressProxy, SetAndFinishOnTheHostEndTheHostingToo) {
    for (int which = 0; which < 2; ++which) {
        CProgressProxy host;
        CountingProxy child;
        host.AddChildProxyForOneStep(child);
        if (which == 0)
            host.Set(5, nullptr);
        else
            host.Finish();
        // Both calls end the hosting as a success, with a Finish and no Cancel, and cut the links
        // on both sides.
        EXPECT_EQ(child.finishes, 1) << which;
        EXPECT_EQ(child.cancels, 0) << which;
        EXPECT_EQ(host.Child(), nullptr) << which;
        EXPECT_EQ(child.Parent(), nullptr) << which;
    }
}

TEST(ProgressProxy, ChildStepReachesHostAndParentOnceAndEndsTheHosting) {
    RecordingProgress parent;
    CProgressProxy host;
    host.SetParent(parent);
    CountingProxy child;
    host.AddChildProxyForOneStep(child);

    child.Start(2, "child run");
    // A Start from the child only drops the host's link; the child keeps
    // forwarding to the host.
    EXPECT_EQ(host.Child(), nullptr);
    EXPECT_EQ(child.Parent(), &host);

    // Hosting the child again restores the host's link, although the child already has this host
    // as its parent.
    host.AddChildProxyForOneStep(child);
    // The step travels from the child to the host and on to the parent. The host's Step finishes
    // and unlinks the child while the child is still inside its own Step, so code there cannot
    // count on the parent link after forwarding.
    child.Step(1, "child step");
    // The child's amount is passed on unscaled and counted once: a step of 1 moves the host by 1.
    EXPECT_EQ(host.Position(), 1);
    EXPECT_EQ(child.Position(), 1);
    EXPECT_EQ(child.finishes, 1);  // the host ended the hosting
    EXPECT_EQ(host.Child(), nullptr);
    EXPECT_EQ(child.Parent(), nullptr);

    child.Step(1, "goes nowhere");
    child.Finish();
    // No Finish appears here, although the child was finished twice: once by the host and once by
    // the call above, when it had no parent left.
    const std::vector<ProgressCall> expected = {Call("Start", 2, "child run"), Call("Step", 1, "child step")};
    EXPECT_EQ(parent.Calls(), expected);
    EXPECT_EQ(host.Position(), 1);
}

TEST(ProgressProxy, StartOnTheHostDropsTheLinkWithoutCallingTheChild) {
    RecordingProgress parent;
    CProgressProxy host;
    host.SetParent(parent);
    CountingProxy child;
    host.AddChildProxyForOneStep(child);
    host.Start(4, "host");
    EXPECT_EQ(child.finishes, 0);
    EXPECT_EQ(child.cancels, 0);
    EXPECT_EQ(host.Child(), nullptr);
    // Only the downward link is cut. The child still points at the host, so the host must stay
    // alive while the child is in use.
    EXPECT_EQ(child.Parent(), &host);
    child.SetCaption("still linked");
    EXPECT_STREQ(host.Caption(), "still linked");
    EXPECT_EQ(parent.Calls().back(), Call("SetCaption", 0, "still linked"));
}

TEST(ProgressProxy, CancelOnTheHostCancelsTheChildAndReachesTheParentOnce) {
    RecordingProgress parent;
    CProgressProxy host;
    host.SetParent(parent);
    CountingProxy child;
    host.AddChildProxyForOneStep(child);
    host.Cancel();
    EXPECT_EQ(child.cancels, 1);
    EXPECT_EQ(child.finishes, 0);
    EXPECT_TRUE(child.Cancelled());
    EXPECT_EQ(child.Parent(), nullptr);
    EXPECT_EQ(host.Child(), nullptr);
    // One entry proves that the child's Cancel did not travel back through the host to the parent
    // a second time.
    EXPECT_EQ(parent.Ops(), std::vector<std::string>{"Cancel"});

    // A child's own Cancel reaches the host through the parent link.
    CProgressProxy host2;
    CProgressProxy child2;
    // The opposite direction: the call starts at the child, and both proxies end up with their own
    // flag set.
    host2.AddChildProxyForOneStep(child2);
    child2.Cancel();
    EXPECT_TRUE(host2.Cancelled());
    EXPECT_TRUE(child2.Cancelled());
}

TEST(ProgressProxy, IsCanceledEndsInTheHostChildCycleWithTheRightAnswer) {
    // host (parent P) hosts child; child hosts grandchild. Each case sets one
    // source of cancellation; both the host and the child must see it, and
    // nothing else may report it.
    enum Source { NONE, HOST, PARENT, CHILD, GRANDCHILD };
    for (Source s : {NONE, HOST, PARENT, CHILD, GRANDCHILD}) {
        SCOPED_TRACE(static_cast<int>(s));
        // New objects for each source, so no flag carries over from the previous round.
        RecordingProgress parent;
        CProgressProxy host;
        CProgressProxy child;
        CProgressProxy grandchild;
        host.SetParent(parent);
        host.AddChildProxyForOneStep(child);
        child.AddChildProxyForOneStep(grandchild);
        // Flags set directly so that no link changes.
        CProgressProxy* flagged = nullptr;
        switch (s) {
            case HOST: flagged = &host; break;
            case CHILD: flagged = &child; break;
            case GRANDCHILD: flagged = &grandchild; break;
            case PARENT: parent.SetCanceled(true); break;
            case NONE: break;
        }
        if (flagged) {
            // Cancel ends the flagged proxy's own hosting; restore the links.
            flagged->Cancel();
            host.AddChildProxyForOneStep(child);
            child.AddChildProxyForOneStep(grandchild);
        }
        const bool expected = s != NONE;
        // Host and child point at each other, so a query that simply followed the links would
        // never return. With NONE no flag stops the walk early, which makes it the hardest case
        // for ending the cycle.
        EXPECT_EQ(host.IsCanceled(), expected);
        EXPECT_EQ(child.IsCanceled(), expected);
        EXPECT_EQ(grandchild.IsCanceled(), expected);
        // Asking again gives the same answer: no guard state is left behind.
        EXPECT_EQ(host.IsCanceled(), expected);
        EXPECT_EQ(child.IsCanceled(), expected);
    }
}

TEST(ProgressProxy, CopiesCarryTheLinksButCloneStartsAfresh) {
    RecordingProgress parent;
    CProgressProxy host;
    host.SetParent(parent);
    CProgressProxy child;
    host.AddChildProxyForOneStep(child);
    // Step and Cancel each end the hosting, so the child has to be added again after both to have
    // a link to copy. The position of 4 and the cancel flag survive the re-adding.
    host.Step(4, "x");
    host.AddChildProxyForOneStep(child);
    host.Cancel();
    host.AddChildProxyForOneStep(child);

    CProgressProxy copy(host);
    EXPECT_EQ(copy.Parent(), &parent);
    // The copy refers to the same child object; no new child is made.
    EXPECT_EQ(copy.Child(), &child);
    EXPECT_TRUE(copy.Cancelled());
    EXPECT_EQ(copy.Position(), 4);
    CProgressProxy assigned;
    assigned = host;
    EXPECT_EQ(assigned.Parent(), &parent);
    EXPECT_EQ(assigned.Position(), 4);

    // The caller owns the clone, which has none of the links, flag or position that the copies
    // above took over.
    std::unique_ptr<CProgressProxy> clone(host.Clone());
    EXPECT_EQ(clone->Parent(), nullptr);
    EXPECT_EQ(clone->Child(), nullptr);
    EXPECT_FALSE(clone->IsCanceled());
    EXPECT_EQ(clone->Position(), 0);
}

TEST(ProgressProxy, ExceptionsOfTheParentPassThrough) {
    ThrowingSink parent;
    CProgressProxy proxy;
    proxy.SetParent(parent);
    EXPECT_TELV_THROW(proxy.Step(1, nullptr), Generic, "sink failed");
    // The proxy updates its own position before it forwards, so the step counts even though the
    // parent threw.
    EXPECT_EQ(proxy.Position(), 1);
}

namespace {
class TestAlgorithm : public CAlgorithm {
public:
    // A null name is allowed and gives an empty instance text.
    explicit TestAlgorithm(const char* name = nullptr) : CAlgorithm(name, nullptr) {}
};
}  // namespace

TEST(Algorithm, StartsWithAFreshParentlessProxy) {
    TestAlgorithm named("Finding extremal values");
    EXPECT_EQ(named.GetInstance(), CString("Finding extremal values"));
    TestAlgorithm unnamed(nullptr);
    EXPECT_TRUE(unnamed.GetInstance().empty());

    // The pointer form of the cast gives null on a mismatch, so the ASSERT can report it instead
    // of an exception ending the test.
    auto* proxy = dynamic_cast<CProgressProxy*>(&unnamed.Progress());
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->Parent(), nullptr);
    EXPECT_FALSE(unnamed.Progress().IsCanceled());
    unnamed.Progress().Start(3, "x");
    unnamed.Progress().Step(1, nullptr);
    unnamed.Progress().Finish();
    EXPECT_FALSE(unnamed.Progress().IsCanceled());
    EXPECT_NE(&named.Progress(), &unnamed.Progress());

    unnamed.SetInstance("renamed");
    EXPECT_EQ(unnamed.GetInstance(), CString("renamed"));
}

TEST(Algorithm, SetProgressTakesOwnershipAndRefusesNull) {
    bool firstDeleted = false;
    bool secondDeleted = false;
    {
        TestAlgorithm algo;
        // The algorithm becomes the owner; this raw pointer is only for comparing addresses and
        // reading the calls, and it dangles once the sink is replaced.
        auto* first = new WatchedSink(&firstDeleted);
        algo.SetProgress(first);
        EXPECT_EQ(&algo.Progress(), first);

        EXPECT_TELV_THROW(algo.SetProgress(nullptr), Generic,
                          "Algorithms must retain a valid progress at all times. A null-pointer has been passed.");
        // Null is refused before the old sink is touched, so the algorithm still holds a working
        // one after the exception.
        EXPECT_FALSE(firstDeleted);
        EXPECT_EQ(&algo.Progress(), first);
        algo.Progress().Step(2, "still usable");
        EXPECT_EQ(first->Calls().back(), Call("Step", 2, "still usable"));

        // Handing back the sink the algorithm holds changes nothing.
        algo.SetProgress(first);
        // A plain delete-then-store would destroy the sink it is about to keep.
        EXPECT_FALSE(firstDeleted);

        algo.SetProgress(new WatchedSink(&secondDeleted));
        EXPECT_TRUE(firstDeleted);
        EXPECT_FALSE(secondDeleted);
    }
    // The sink still held at the end is deleted along with the algorithm.
    EXPECT_TRUE(secondDeleted);
}

TEST(Algorithm, ReleaseProgressHandsOutTheSinkAndInstallsAFreshProxy) {
    TestAlgorithm algo;
    IProgress* before = &algo.Progress();
    // Marks the old sink, so the replacement can be recognised by its clear flag.
    before->Cancel();
    // Ownership passes to the caller. Both sinks are alive from here on, so their addresses must
    // differ.
    std::unique_ptr<IProgress> released(algo.ReleaseProgress());
    EXPECT_EQ(released.get(), before);
    EXPECT_NE(&algo.Progress(), before);
    EXPECT_FALSE(algo.Progress().IsCanceled());
    EXPECT_NE(dynamic_cast<CProgressProxy*>(&algo.Progress()), nullptr);
}

TEST(Algorithm, CopiesNeverShareTheSink) {
    TestAlgorithm a("a");
    a.Progress().Cancel();
    TestAlgorithm b(a);
    EXPECT_EQ(b.GetInstance(), CString("a"));
    EXPECT_NE(&a.Progress(), &b.Progress());
    // The copy takes the name but gets a sink of its own, without the cancelled state.
    EXPECT_FALSE(b.Progress().IsCanceled());

    TestAlgorithm c("c");
    IProgress* cSink = &c.Progress();
    c = a;
    EXPECT_EQ(c.GetInstance(), CString("a"));
    // Assignment copies the name and keeps the target's sink in place, so pointers to that sink
    // stay valid.
    EXPECT_EQ(&c.Progress(), cSink);
}

TEST(Algorithm, ZarnInitStartsTheCoreWithTheRegistryAndSeedsTheGenerator) {
    ZarnInit();
    EXPECT_GE(static_cast<int>(KorState()), 3);
    EXPECT_NE(KorState() & KOR_REGISTRY, 0);
    EXPECT_TRUE(CRegistry::Exists());
    // The 15-bit generator now runs from the calendar time in seconds.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Reading the clock on both sides of the call pins down the seed: if both readings agree,
        // ZarnInit can only have used that second.
        const auto before = static_cast<std::uint32_t>(std::time(nullptr));
        ZarnInit();
        const std::int32_t a = kor_rand15();
        const std::int32_t b = kor_rand15();
        const auto after = static_cast<std::uint32_t>(std::time(nullptr));
        if (before != after) continue;  // the second changed in between
        // Replaying the same seed must give the same first two numbers.
        kor_srand15(before);
        EXPECT_EQ(kor_rand15(), a);
        EXPECT_EQ(kor_rand15(), b);
        return;
    }
    FAIL() << "the clock kept changing its second";
}
