/*
 * Turns a table name into a file path and guards the class-wide names with one mutex. A relative
 * name is read from beside the loaded library first and from the data directory second, but is
 * written to the data directory, so an installed file takes precedence over a written one of the
 * same name.
 */
#include "ZarnTransformation/LutFiles.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>

#include "korlib2core/System/CSystemInfo.h"

namespace TELV::Impl {

namespace {

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string LutInstallFolder() {
    Dl_info info{};
    // The function's own address makes dladdr name the binary that contains this code.
    if (::dladdr(reinterpret_cast<const void*>(&LutInstallFolder), &info) == 0 || info.dli_fname == nullptr) return {};
    return std::filesystem::path(info.dli_fname).parent_path().string();
}

std::string LutPathForReading(const std::string& name) {
    if (name.empty() || name.front() == '/') return name;
    const std::string installed = LutInstallFolder();
    if (!installed.empty()) {
        const std::string beside = installed + "/" + name;
        if (IsRegularFile(beside)) return beside;
    }
    const std::string data = CSystemInfo::DataDirectory();
    return data.empty() ? std::string() : data + "/" + name;
}

std::string LutPathForWriting(const std::string& name) {
    if (name.empty() || name.front() == '/') return name;
    const std::string data = CSystemInfo::DataDirectory();
    if (data.empty()) return std::string();
    const std::filesystem::path path = std::filesystem::path(data) / name;
    std::error_code ec;
    // The error_code overload does not throw; the path is returned either way.
    std::filesystem::create_directories(path.parent_path(), ec);
    return path.string();
}

std::mutex& LutNameMutex() {
    static std::mutex m;
    return m;
}

std::string TakeLutName(std::string& classWide, const std::string& given) {
    std::lock_guard<std::mutex> lock(LutNameMutex());
    if (!given.empty()) classWide = given;
    // The returned copy is made before the lock is released.
    return classWide;
}

}  // namespace TELV::Impl
