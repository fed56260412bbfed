/*
 * Collects what an action prints, using GoogleTest's capture, which allows one capture per stream
 * at a time.
 */
#include "telvtest/StreamCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>

namespace telvtest {

std::string CaptureStdout(const std::function<void()>& action) {
    // Text still buffered from before would otherwise land in the capture.
    std::cout.flush();
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    try {
        action();
    } catch (...) {
        std::cout.flush();
        // Ends the capture and drops its text; left open, it would make the next one abort.
        testing::internal::GetCapturedStdout();
        throw;
    }
    std::cout.flush();
    return testing::internal::GetCapturedStdout();
}

std::string CaptureStderr(const std::function<void()>& action) {
    std::cerr.flush();
    testing::internal::CaptureStderr();
    try {
        action();
    } catch (...) {
        std::cerr.flush();
        testing::internal::GetCapturedStderr();
        throw;
    }
    std::cerr.flush();
    return testing::internal::GetCapturedStderr();
}

}  // namespace telvtest
