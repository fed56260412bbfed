/*
 * Keeps the client count in one atomic: Lock and Release change it under the planner lock, while
 * Count and the destructor read it without that lock.
 */
#include "ZarnSpectral/RegisterFftwClient.h"

#include <fftw3.h>

#include <atomic>
#include <iostream>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/FftwLock.h"

namespace TELV {

namespace {

std::atomic<std::int64_t> s_nClients{0};

// Checks the count when the library is unloaded.
CRegisterFftwClient s_UnloadCheck;

}  // namespace

CRegisterFftwClient::~CRegisterFftwClient() {
    if (s_nClients.load() > 0)
        std::cerr << "Not all FFTW clients have been deregistered, which will cause memory leaks." << std::endl;
}

void CRegisterFftwClient::Lock() {
    FftwPlannerLock lock;
    ++s_nClients;
}

void CRegisterFftwClient::Release() {
    FftwPlannerLock lock;
    if (s_nClients.load() <= 0)
        throw CException(TELV_EXLOC0("TELV::CRegisterFftwClient::Release"), "Currently no FFTW clients registered.");
    // fftwf_cleanup leaves existing plans undefined, so a client has to destroy its plans before
    // it calls Release.
    if (--s_nClients == 0) fftwf_cleanup();
}

std::int64_t CRegisterFftwClient::Count() { return s_nClients.load(); }

}  // namespace TELV
