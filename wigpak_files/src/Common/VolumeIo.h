// Reading the voxel block of a raw volume file: plain or gzip-compressed
// streams, sizes that a header promises checked against the file before
// anything is allocated, reads in pieces of at most 1 GiB straight into the
// image memory.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>

namespace TELV::Files {

// Every open here is made without blocking and looks at what it opened (a
// FIFO without a writer would block a plain open for ever, whenever it takes
// the file's name).
//
// Whether the file starts with the gzip magic bytes 1f 8b; false for
// anything but a regular file.
bool IsGzipFile(const std::string& path);
// A binary input stream over the file's one open: a gzip stream when
// compressed, else the plain bytes; null when it cannot be opened. A folder,
// FIFO or device gives CExIo "Could not open file '%1': not a regular file!"
// (the exception's function `function`).
std::unique_ptr<std::istream> OpenInput(const std::string& path, bool compressed,
                                        const char* function = "Files::OpenInput");
// a * b * c * d, or nothing when the product leaves 64 bits or a factor is
// negative.
std::optional<std::uint64_t> Product(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d);
// Deflate cannot shrink data by more than about 1032:1; a compressed file of
// fileSize bytes can therefore not hold more than this many bytes.
std::uint64_t MostInflatedBytes(std::uint64_t fileSize);
// Reads up to `bytes` bytes in pieces of at most 1 GiB; the bytes that the
// stream could not deliver are set to 0. Returns the number read.
std::uint64_t ReadBlock(std::istream& in, unsigned char* destination, std::uint64_t bytes);

}  // namespace TELV::Files
