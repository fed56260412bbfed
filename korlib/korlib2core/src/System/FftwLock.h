// The one process-wide lock around FFTW's planner.
//
// FFTW's planner, plan destruction and fftw(f)_cleanup touch process-wide
// state and are not thread-safe; executing a plan is. Every library of the
// process that calls FFTW (the Xelo FFT, the Zarn spectral library and the
// orientation library) holds this lock while it creates or destroys a plan or
// cleans FFTW up, so that two libraries on two threads never plan at once.
// The lock lives in the core library so that every module sees the same one.
#pragma once

#include <mutex>

namespace TELV {

// The mutex itself; hold it with std::lock_guard or FftwPlannerLock.
std::mutex& FftwPlannerMutex();

// Scoped hold of the planner lock.
class FftwPlannerLock {
public:
    FftwPlannerLock() : m_lock(FftwPlannerMutex()) {}
    FftwPlannerLock(const FftwPlannerLock&) = delete;
    FftwPlannerLock& operator=(const FftwPlannerLock&) = delete;

private:
    std::lock_guard<std::mutex> m_lock;
};

} // namespace TELV
