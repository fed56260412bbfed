// The 64-bit size of a file, for the loaders that compare a file's size with
// what its header promises.
#pragma once

#include <cstdint>

namespace TELV {

class CLargeFile {
public:
    // The size in bytes of an existing file. CExBadParam "filename parameter
    // is null ptr." for null; CExIo "Can't get the size of file '<name>'."
    // when the file cannot be opened or measured.
    static std::uint64_t Size(const char* fileName);
};

}  // namespace TELV
