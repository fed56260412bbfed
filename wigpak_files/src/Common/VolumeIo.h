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
#include <string_view>

#include "korlib2image/Image/CImage.h"

namespace TELV::Files {

// Every open here is made without blocking and looks at what it opened (a
// FIFO without a writer would block a plain open for ever, whenever it takes
// the file's name).
//
// Whether the file starts with the gzip magic bytes 1f 8b; false for
// anything but a regular file.
bool IsGzipFile(const std::string& path);
// A binary input stream over the file's one open: a gzip stream when
// compressed and the file starts with the gzip magic bytes, else the plain
// bytes; null when it cannot be opened. The gzip stream reads every member
// of the file (what follows the last one is ignored) and knows whether its
// stream ended whole (see CompressedStreamEnds). A folder,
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
// After the voxels of a stream of OpenInput: whether its compressed stream is
// whole, that is ends with its end mark and a right check sum; at most
// c_nTrailBytes further bytes are read to find the end (a longer rest is
// taken as it is). True for a plain stream.
constexpr std::uint64_t c_nTrailBytes = 1u << 20;
bool CompressedStreamEnds(std::istream& in);
// Reads the `bytes` voxel bytes of a volume and refuses one that is not
// whole, CException(function, ...):
//   "Data file size too small, should be at least %1 bytes, but is %2 bytes long."
//   "Compressed data file too small, should hold at least %1 bytes, but holds %2 bytes."
//   "Compressed data file damaged: its stream of %1 bytes does not end with a valid end mark."
// `before`: the bytes of the file (of its uncompressed stream) in front of
// the voxels (header, skipped bytes), counted in both figures.
void ReadVolume(std::istream& in, unsigned char* destination, std::uint64_t bytes, std::uint64_t before,
                const char* function);
// The messages of ReadVolume, for readers that read on their own.
std::string TooSmall(std::uint64_t required, std::uint64_t held, bool compressed);
std::string Damaged(std::uint64_t held);
// "The volume of %1 bytes is larger than the memory available (%2 bytes)."
// when the bytes do not fit into the memory the system has available, else "".
std::string BeyondMemory(std::uint64_t bytes);
// The system's reason of a failed save, as the savers append it to their
// own text: " (No space left on device)" for ENOSPC; "" for 0 (a failure
// without a reason of the system's).
std::string Reason(int error);
// A new image of the type and size (default layout); a volume beyond the
// memory available and a failed allocation are refused with
// CException(function, BeyondMemory's text).
std::unique_ptr<CImage> NewVolume(const IImage::CType& type, const CSize& size, const char* function);

// Numbers of text headers, read whole: blanks (space, tab, CR, LF) around
// the number are allowed, nothing else.
// A decimal integer, digits with an optional sign; nothing when the text is
// no such number or it leaves 64 bits.
std::optional<std::int64_t> WholeNumber(std::string_view text);
// A finite decimal number (digits, an optional sign, point and exponent);
// nothing for "nan", "inf", a number beyond double or other text.
std::optional<double> DecimalNumber(std::string_view text);

// Numbers for text headers, written so that they read back as the same
// value: the fewest significant digits that do (at most 17 for a double, 9
// for a float), times 10^power with the decimal point moved, so that the
// text carries the value's digits whatever the unit ("12.3456789" for the
// metres 1.23456789e-05 in micrometres, power 6). Plain digits for a number
// of at least 1 (below 1e21), else the shorter of the fixed and the exponent
// form ("0.5", "1e-06"); non-finite values give "nan", "inf" or "-inf".
std::string DecimalText(double value, int power = 0);
std::string DecimalText(float value, int power = 0);
// The number a single-precision header field stands for, times 10^power:
// the double nearest to the shortest decimal that reads back as the float
// (2.5e-06f stands for 2.5e-06, not for its binary value
// 2.50000010611e-06). Non-finite values stay as they are.
double DecimalOfFloat(float value, int power = 0);

}  // namespace TELV::Files
