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

namespace formattest {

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
        try {
            std::unique_ptr<TELV::CImage> image(TELV::CImageIo2::Load(path.c_str()));
            const TELV::CSize& s = image->Size();
            std::string text = "loaded " + std::to_string(s.x) + " x " + std::to_string(s.y);
            if (s.Dim() >= 3) text += " x " + std::to_string(s.z);
            return text;
        } catch (TELV::CException& e) {
            return e.what();
        } catch (...) {
            return "another exception";
        }
    });
}

}  // namespace formattest
