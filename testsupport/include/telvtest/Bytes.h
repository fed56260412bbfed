// Byte helpers of the tests: hexadecimal text, random bytes, and moving bytes
// between texts and buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "korlib2core/System/CBuffer.h"

namespace telvtest {

// Two lower-case hexadecimal digits per byte.
std::string Hex(const void* data, std::size_t size);
std::string Hex(const std::string& bytes);
std::string Hex(const TELV::CBuffer& buffer);
// The bytes of a hexadecimal text (pairs of digits, either case; blanks
// between the bytes are skipped): "4F fc 00".
std::string Unhex(const std::string& hex);
// n bytes from a Mersenne twister with the seed (the same bytes for a seed).
std::string RandomBytes(std::size_t n, unsigned seed);
// The same bytes as a vector.
std::vector<unsigned char> RandomByteVector(std::size_t n, unsigned seed);
// A buffer holding a copy of the bytes, and the bytes of a buffer.
TELV::CBuffer BufferOf(const std::string& bytes);
std::string BytesOf(const TELV::CBuffer& buffer);
// The byte pointer of a text.
inline const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }
// Little-endian bytes of a number.
std::string LittleEndian(std::uint64_t value, int bytes);

}  // namespace telvtest
