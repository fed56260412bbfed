// Rows of pixels from a file into an image: the bytes of rows stored one
// after the other in a file go into the image's rows with one read, or, for
// interleaved colour samples that the image keeps in planes, with one read
// into a small buffer and one copy out of it into the planes. The loops over
// the samples are compiled per sample width; nothing is cleared first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace TELV::Impl {

// Where rows go: the first row's bytes and the distance between rows, for
// up to three planes (one for samples in one plane).
struct StRowTarget {
    unsigned char* planes[3] = {nullptr, nullptr, nullptr};
    std::int64_t rowStride = 0;  // bytes from one row to the next in each plane
};

// Reads `rows` rows of `rowBytes` bytes each, stored one after the other
// from offset `at` of the file `fd`, into the rows of one plane (samples of
// `sampleBytes` bytes, the image's rows rowStride apart), swapping the bytes
// of each sample when `swap`; false when the file ends first.
bool ReadRows(int fd, std::uint64_t at, std::int64_t rows, std::int64_t rowBytes, const StRowTarget& target,
              int sampleBytes, bool swap);

// Reads `rows` rows of `width` pixels of three interleaved 8-bit samples,
// stored one after the other from offset `at`, into the three planes of the
// target, through `buffer` (grown as needed; kept small, a few rows); false
// when the file ends first.
bool ReadInterleavedRows(int fd, std::uint64_t at, std::int64_t rows, std::int64_t width,
                         const StRowTarget& target, std::vector<unsigned char>& buffer);

// The same for rows already in memory (decoded by a codec).
void DeinterleaveRows(const unsigned char* source, std::int64_t rows, std::int64_t width,
                      const StRowTarget& target);

// Swaps the bytes of `count` samples of `sampleBytes` (2 or 4) bytes in place.
void SwapSamples(unsigned char* samples, std::size_t count, int sampleBytes);

}  // namespace TELV::Impl
