#include "wigpak_files/Common/LargeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "korlib2core/FileIo/RegularFile.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"

namespace TELV {

std::uint64_t CLargeFile::Size(const char* fileName) {
    if (fileName == nullptr)
        throw CExBadParam(TELV_EXLOC0("CLargeFile::Size"), "filename parameter is null ptr.");
    const CString message = CString("Can't get the size of file '%1'.").Arg(fileName);
    // Without blocking: a FIFO that has taken the file's name opens at once
    // and is refused, instead of waiting for a writer.
    const int fd = ::open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw CExIo(TELV_EXLOC0("CLargeFile::Size"), message.c_str());
    struct stat st {};
    const int rc = ::fstat(fd, &st);
    ::close(fd);
    if (rc != 0) throw CExIo(TELV_EXLOC0("CLargeFile::Size"), message.c_str());
    if (!S_ISREG(st.st_mode)) ThrowNotRegularFile(fileName, "CLargeFile::Size");
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace TELV
