// Progress sink of long-running work, a sink that does nothing and one that
// only passes a cancel on.
#pragma once

namespace TELV {

// Work reports how far it got and polls IsCanceled; when that answers true it stops.
class IProgress {
public:
    IProgress() = default;
    IProgress(const IProgress&) = default;
    IProgress& operator=(const IProgress&) = default;
    virtual ~IProgress();

    // A piece of work of the given number of steps begins, under the caption.
    virtual void Start(int steps, const char* caption) = 0;
    virtual void SetCaption(const char* caption) = 0;
    // The given number of further steps are done.
    virtual void Step(int steps, const char* caption) = 0;
    // The work has reached the given step.
    virtual void Set(int step, const char* caption) = 0;
    virtual void Finish() = 0;
    // Asks the work to stop.
    virtual void Cancel() = 0;
    // Whether the work should stop.
    virtual bool IsCanceled() = 0;
    virtual void Hide() = 0;
    virtual void Show() = 0;
    // Whether the user may cancel the work from the display.
    virtual void SetUserCancelMode(bool enabled) = 0;
};

// Does nothing. IsCanceled answers true: work that polls it stops at its first poll.
class CDummyProgress : public IProgress {
public:
    CDummyProgress() = default;
    CDummyProgress(const CDummyProgress&) = default;
    CDummyProgress& operator=(const CDummyProgress&) = default;
    ~CDummyProgress() override;

    void Start(int steps, const char* caption) override;
    void SetCaption(const char* caption) override;
    void Step(int steps, const char* caption) override;
    void Set(int step, const char* caption) override;
    void Finish() override;
    void Cancel() override;
    bool IsCanceled() override;
    void Hide() override;
    void Show() override;
    void SetUserCancelMode(bool enabled) override;
};

// Reports nowhere and answers the cancel of the progress it was given (none:
// never cancelled): for a step of a run whose own progress is not the run's,
// and for a run without a host.
class CCancelOnlyProgress final : public IProgress {
public:
    explicit CCancelOnlyProgress(IProgress* run = nullptr) : m_pRun(run) {}
    void Start(int, const char*) override {}
    void SetCaption(const char*) override {}
    void Step(int, const char*) override {}
    void Set(int, const char*) override {}
    void Finish() override {}
    void Cancel() override {
        if (m_pRun) m_pRun->Cancel();
    }
    bool IsCanceled() override { return m_pRun != nullptr && m_pRun->IsCanceled(); }
    void Hide() override {}
    void Show() override {}
    void SetUserCancelMode(bool) override {}

private:
    IProgress* m_pRun;
};

}  // namespace TELV
