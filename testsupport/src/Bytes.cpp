/*
 * Converts between raw bytes, hex text and the library's buffers, and makes repeatable test bytes.
 * Byte strings may contain zeros, so their length comes from size() and not from a terminator.
 */
#include "telvtest/Bytes.h"

#include <cstring>
#include <random>
#include <stdexcept>

namespace telvtest {

std::string Hex(const void* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * size);
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

std::string Hex(const std::string& bytes) { return Hex(bytes.data(), bytes.size()); }

std::string Hex(const TELV::CBuffer& buffer) { return Hex(buffer.Ptr(), buffer.Size()); }

// Digits are paired in order across any other characters, and a single digit left at the end adds
// nothing: "0a F" gives the one byte 0x0a.
std::string Unhex(const std::string& hex) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string s;
    int high = -1;
    for (char c : hex) {
        const int d = digit(c);
        if (d < 0) continue;  // blanks between the bytes
        if (high < 0) {
            high = d;
        } else {
            s += static_cast<char>(high * 16 + d);
            high = -1;
        }
    }
    return s;
}

std::string RandomBytes(std::size_t n, unsigned seed) {
    // The standard fixes this generator's sequence, so a seed gives the same bytes on each
    // platform.
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

std::vector<unsigned char> RandomByteVector(std::size_t n, unsigned seed) {
    const std::string s = RandomBytes(n, seed);
    return std::vector<unsigned char>(s.begin(), s.end());
}

TELV::CBuffer BufferOf(const std::string& bytes) {
    TELV::CBuffer b(bytes.size());
    // An empty string may go with a null buffer pointer, which memcpy must not get even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(b.Ptr(), bytes.data(), bytes.size());
    return b;
}

std::string BytesOf(const TELV::CBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.Ptr()), buffer.Size());
}

// LittleEndian(0x1234, 2) gives 34 12, and higher bytes are cut off. The count may be 8 at most,
// since a shift by 64 is undefined.
std::string LittleEndian(std::uint64_t value, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((value >> (8 * i)) & 0xFF);
    return s;
}

}  // namespace telvtest
