// Loading hostile image files with CImageIo2::Load in a forked child, so that
// a crash, a hang or a runaway allocation is reported as a text instead of
// ending the test run.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "telvtest/KillMidWrite.h"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

namespace formattest {

// Under valgrind's memcheck (scripts/format-sweep.sh --valgrind), the text
// that LoadInChild puts before its report when the load made memcheck
// report errors (reads or writes outside what was allocated, inside the
// system's libraries too).
constexpr const char* c_memcheckErrors = "memcheck errors: ";

// What loading the file gave: "loaded W x H" (with " x D" for a volume),
// the text of the library's exception, "another exception", or how the
// child ended (telvtest::ReportOfChild; " (signal 14)" when the deadline of
// deadlineSeconds passed, 0 for none). With limitMemory the child's address
// space is limited to 1 GiB (a reader that allocates what a header announces
// fails there); not under the address sanitizer, which needs more.
inline std::string LoadInChild(const std::string& path, unsigned deadlineSeconds, bool limitMemory) {
    return telvtest::ReportOfChild([&]() -> std::string {
#if !defined(__SANITIZE_ADDRESS__)
        struct rlimit limit {1ull << 30, 1ull << 30};
        if (limitMemory && ::setrlimit(RLIMIT_AS, &limit) != 0) return "no limit";
#else
        (void)limitMemory;
#endif
        if (deadlineSeconds > 0) ::alarm(deadlineSeconds);
        std::string text;
#if defined(VALGRIND_COUNT_ERRORS)
        // (The child starts with the errors its parent had.)
        const unsigned before = RUNNING_ON_VALGRIND ? VALGRIND_COUNT_ERRORS : 0;
#endif
        try {
            std::unique_ptr<TELV::CImage> image(TELV::CImageIo2::Load(path.c_str()));
            const TELV::CSize& s = image->Size();
            text = "loaded " + std::to_string(s.x) + " x " + std::to_string(s.y);
            if (s.Dim() >= 3) text += " x " + std::to_string(s.z);
        } catch (TELV::CException& e) {
            text = e.what();
        } catch (...) {
            text = "another exception";
        }
#if defined(VALGRIND_COUNT_ERRORS)
        if (RUNNING_ON_VALGRIND && VALGRIND_COUNT_ERRORS > before)
            text = c_memcheckErrors + std::to_string(VALGRIND_COUNT_ERRORS - before) + " in " + path + ": " + text;
#endif
        return text;
    });
}

}  // namespace formattest
