// Files the fuzzers found, kept as cases: each must be refused from its
// headers with the loader's exception, before a reader allocates what the
// file announces. (The same files are in the fuzz targets' seed folders.)
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace TELV;

namespace {

// The text of the library's exception that loading the file raises inside a
// child process whose address space is limited to 1 GiB (a reader that
// allocates what the header announces fails there), or what else happened.
std::string LoadInSmallProcess(const std::string& path) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        std::string text;
        struct rlimit limit {1ull << 30, 1ull << 30};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) {
            text = "no limit";
        } else {
            try {
                std::unique_ptr<CImage> image(CImageIo2::Load(path.c_str()));
                text = "loaded";
            } catch (CException& e) {
                text = e.what();
            } catch (...) {
                text = "another exception";
            }
        }
        const ssize_t ignored = ::write(pipeFds[1], text.data(), text.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) return "child died with signal " + std::to_string(WTERMSIG(status));
    return text;
}

}  // namespace

TEST(FuzzFindings, CutHeadersThatAnnounceHugeImagesAreRefused) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    struct Case {
        const char* name;
        std::string bytes;
    };
    // FreeImage's DDS reader takes a header cut short as it comes and
    // allocates the 65535 x 65535 pixels it announces, whatever the name.
    const std::string dds = std::string("DDS |\0\0\0\x0f\x10\0\0\xff\xff\0\0\xff\xff\0\0\xfc\xff\x03\0", 24) +
                            std::string(52, '\0') + std::string(" \0\0\0A\0\0\0\0\0\0\0", 12);
    const Case cases[] = {{"cut.png", dds}, {"cut.dds", dds}};
    telvtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        telvtest::WriteFile(path, c.bytes);
        ASSERT_TRUE(CImageIo2::CanLoad(path.c_str()));
        EXPECT_EQ(LoadInSmallProcess(path), "The image size in the header exceeds the data in the file!");
    }
}
