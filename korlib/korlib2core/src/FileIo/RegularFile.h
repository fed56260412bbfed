// The check made before a named file is opened for reading, shared by every
// reader of files the user names: opening a FIFO without a writer blocks for
// ever, and a folder or a device opens but reads nothing or without end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace TELV {

// True when the name leads to something other than a regular file: a folder,
// FIFO, character or block device or socket (symbolic links are followed).
// A name that leads nowhere gives false: its opening fails on its own, with
// the reader's own message.
bool IsNonRegularFile(const char* path);

// CExIo "Could not open file '%1': not a regular file!" (%1 the name, the
// exception's function the one given) when IsNonRegularFile(path).
void RequireRegularFile(const char* path, const char* function);
// The exception of RequireRegularFile, for a file found not regular after it
// was opened (CInputFile::RequireRegular).
[[noreturn]] void ThrowNotRegularFile(const char* path, const char* function);

// Reads up to `length` bytes from `offset` of a descriptor (pread: its file
// position stays where it is; short reads and interruptions are continued):
// the bytes read, fewer at the end of the file or on an error.
std::size_t ReadUpTo(int fd, void* into, std::size_t length, std::uint64_t offset);

}  // namespace TELV
