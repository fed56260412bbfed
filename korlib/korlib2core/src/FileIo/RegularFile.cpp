#include "korlib2core/FileIo/RegularFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <string>

#include "korlib2core/System/CException.h"

namespace TELV {

bool IsNonRegularFile(const char* path) {
    if (path == nullptr || *path == '\0') return false;
    struct stat st;
    return ::stat(path, &st) == 0 && !S_ISREG(st.st_mode);
}

void RequireRegularFile(const char* path, const char* function) {
    if (IsNonRegularFile(path)) ThrowNotRegularFile(path, function);
}

std::size_t ReadUpTo(int fd, void* into, std::size_t length, std::uint64_t offset) {
    // The system gives at most about 2 GiB a call.
    constexpr std::size_t c_nStep = std::size_t(1) << 30;
    auto* p = static_cast<unsigned char*>(into);
    std::size_t got = 0;
    while (got < length) {
        const std::size_t step = length - got < c_nStep ? length - got : c_nStep;
        const ssize_t k = ::pread(fd, p + got, step, static_cast<off_t>(offset + got));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;
        got += static_cast<std::size_t>(k);
    }
    return got;
}

void ThrowNotRegularFile(const char* path, const char* function) {
    throw CExIo(TELV_EXLOC0(function),
                ("Could not open file '" + std::string(path ? path : "") + "': not a regular file!").c_str());
}

}  // namespace TELV
