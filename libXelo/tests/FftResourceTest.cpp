// What the Fourier classes do with the machine: calls that do not fit into
// the memory left are refused before anything is allocated or written,
// plans FFTW cannot make are refused, and two threads transform at once
// (the planner lock; scripts/tsan.sh runs FftThreads under ThreadSanitizer).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Algorithm/FFT/Fft3d.h"
#include "Xelo/Algorithm/FFT/FftCore.h"
#include "FftTestSupport.h"

namespace fftresourcetest {

namespace {

using namespace TELV;
using namespace ffttest;
using ffttest::Thrown;  // before any other test file's Thrown
using telvtest::MakeImage;
using telvtest::Pixels;
using F3 = Xelo::CFastFourierTransformation;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool c_bSanitized = true;
#else
constexpr bool c_bSanitized = false;
#endif

std::uint64_t VmSizeBytes() {
    std::ifstream status("/proc/self/status");
    std::string key, rest;
    std::uint64_t kb = 0;
    while (status >> key) {
        if (key == "VmSize:") {
            status >> kb;
            return kb * 1024;
        }
        std::getline(status, rest);
    }
    return 0;
}

// In a child process whose address space is limited to 256 MB more than it
// uses: a 256^3 covariance (about 540 MB of transform buffers) and a Bartlett
// spectrum are refused before anything is written, while a small call still
// runs. Exit codes say what went wrong.
void RunUnderAddressLimit() {
    const CSize big(256, 256, 256);
    CImage a(IMAGE_GREY_8, big), result(IMAGE_GREY_F, big);
    a.Buffer().Set(1);
    result.Buffer().Set(0x41);
    auto small = FloatImage(CSize(16, 16, 16), 1);
    CImage smallOut(IMAGE_GREY_F, CSize(16, 16, 16));
    rlimit lim{};
    getrlimit(RLIMIT_AS, &lim);
    lim.rlim_cur = VmSizeBytes() + (256u << 20);
    if (setrlimit(RLIMIT_AS, &lim) != 0) std::_Exit(10);
    if (Xelo::Impl::AvailableMemory() > (256u << 20)) std::_Exit(11);
    if (Thrown([&] { F3::Covariance3d(result, a, a); }).message != "Error in memory allocation for FFT ") std::_Exit(12);
    if (Thrown([&] { F3::BartlettSpectrum3d(result, a); }).message != "Invalid input image ") std::_Exit(13);
    CImage bin(IMAGE_BINARY_FG, big);
    bin.Buffer().Set(0);
    if (Thrown([&] { F3::BartlettSpectrum3d(result, bin); }).message != "Error in memory allocation for FFT ") std::_Exit(14);
    if (!(result.Size() == big)) std::_Exit(15);
    const unsigned char* p = result.Buffer().Ptr();
    for (std::size_t i = 0; i < result.Buffer().Size(); i += 4093)
        if (p[i] != 0x41) std::_Exit(16);
    if (Thrown([&] { F3::Covariance3d(smallOut, *small, *small); }).message != "<nothing thrown>") std::_Exit(17);
    std::_Exit(0);
}

TEST(FftMemory, ACallThatDoesNotFitIsRefusedBeforeWriting) {
    if (c_bSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunUnderAddressLimit(), ::testing::ExitedWithCode(0), "");
}

// Extents FFTW's int interface cannot describe: no plan, the same refusal,
// for the whole-grid plan and for the per-axis transforms.
TEST(FftPlan, AGridFftwCannotPlanIsRefused) {
    using namespace Xelo::Impl;
    const std::vector<std::pair<const char*, std::function<void()>>> makers = {
        {"whole grid",
         [] { CFftPlan plan(g_family3d, "Fft3d", CFftPlan::FORWARD, StGrid(std::int64_t(1) << 31, 2, 2), nullptr); }},
        {"per axis, x", [] { CSweepFft fft(g_family3d, "Fft3d", StGrid(std::int64_t(1) << 31, 2, 2), nullptr); }},
        {"per axis, z", [] { CSweepFft fft(g_family3d, "Fft3d", StGrid(2, 2, std::int64_t(1) << 31), nullptr); }}};
    for (const auto& [name, make] : makers) {
        const StThrown t = Thrown(make);
        EXPECT_EQ(t.message, "Error in memory allocation for FFT ") << name;
        EXPECT_EQ(t.function, "Xelo::CFastFourierTransformation::Fft3d") << name;
    }
}

// Two threads plan, run and destroy transforms at the same time; each gets
// what it gets alone.
TEST(FftThreads, TwoThreadsTransformAtOnce) {
    const CSize size(12, 10, 9);
    struct Work {
        std::unique_ptr<CImage> input, second;
        std::vector<cf> spectrum;
        std::vector<float> covariance, periodic;
        bool same = true;
    };
    Work work[2];
    for (int i = 0; i < 2; ++i) {
        work[i].input = FloatImage(size, 100 + i);
        work[i].second = FloatImage(size, 110 + i);
        CImage s(IMAGE_COMPLEX_F, size), c(IMAGE_GREY_F, size), p(IMAGE_GREY_F, size);
        F3::Fft3d(*work[i].input, s);
        F3::Autocovariance3d(c, *work[i].input);
        F3::Covariance3dperiodic(p, *work[i].input, *work[i].second);
        work[i].spectrum = Pixels<cf>(s);
        work[i].covariance = Pixels<float>(c);
        work[i].periodic = Pixels<float>(p);
    }
    auto run = [&](Work& w) {
        for (int round = 0; round < 12; ++round) {
            CImage s(IMAGE_COMPLEX_F, size), c(IMAGE_GREY_F, size), back(IMAGE_GREY_F, size), p(IMAGE_GREY_F, size);
            F3::Fft3d(*w.input, s);
            F3::InverseFft3d(s, back);
            F3::Autocovariance3d(c, *w.input);
            F3::Covariance3dperiodic(p, *w.input, *w.second);
            w.same = w.same && Pixels<cf>(s) == w.spectrum && Pixels<float>(c) == w.covariance &&
                     Pixels<float>(p) == w.periodic;
        }
    };
    std::thread t0(run, std::ref(work[0])), t1(run, std::ref(work[1]));
    t0.join();
    t1.join();
    EXPECT_TRUE(work[0].same);
    EXPECT_TRUE(work[1].same);
}

}  // namespace

}  // namespace fftresourcetest
