// The process-wide count of FFT users of the spectral library.
//
// Every object that plans FFTW transforms registers for its lifetime
// (Lock in its constructor, Release in its destructor); when the last user
// goes, FFTW's process-wide planner state is released (fftwf_cleanup). The
// count changes and the clean-up happen under the core's FFTW planner lock,
// so that no other library plans while FFTW is being cleaned up.
//
// An object of this class is a guard that checks the count when it is
// destroyed: the library keeps one at file scope, so that unloading it
// while users are still registered is reported on the standard error
// stream ("Not all FFTW clients have been deregistered, which will cause
// memory leaks."). The report never ends the process.
#pragma once

#include <cstdint>

namespace TELV {

class CRegisterFftwClient {
public:
    CRegisterFftwClient() = default;
    ~CRegisterFftwClient();
    CRegisterFftwClient(const CRegisterFftwClient&) = delete;
    CRegisterFftwClient& operator=(const CRegisterFftwClient&) = delete;

    static void Lock();
    // Refuses (CException "Currently no FFTW clients registered.") when no
    // user is registered.
    static void Release();
    static std::int64_t Count();
};

}  // namespace TELV
