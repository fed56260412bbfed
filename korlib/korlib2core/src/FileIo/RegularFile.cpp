#include "korlib2core/FileIo/RegularFile.h"

#include <sys/stat.h>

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

void ThrowNotRegularFile(const char* path, const char* function) {
    throw CExIo(TELV_EXLOC0(function),
                ("Could not open file '" + std::string(path ? path : "") + "': not a regular file!").c_str());
}

}  // namespace TELV
