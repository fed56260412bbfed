#include "wigpak_files/Common/VolumeIo.h"

#include <cstring>
#include <fstream>

#include "korlib2image/ImageIO/GzStream.h"

namespace TELV::Files {

bool IsGzipFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char magic[2] = {0, 0};
    in.read(reinterpret_cast<char*>(magic), 2);
    return in.gcount() == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
}

std::unique_ptr<std::istream> OpenInput(const std::string& path, bool compressed) {
    if (compressed) {
        auto in = std::make_unique<gzifstream>(path.c_str(), std::ios::in | std::ios::binary);
        if (!*in) return nullptr;
        return in;
    }
    auto in = std::make_unique<std::ifstream>(path, std::ios::in | std::ios::binary);
    if (!in->is_open()) return nullptr;
    return in;
}

std::optional<std::uint64_t> Product(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
    if (a < 0 || b < 0 || c < 0 || d < 0) return std::nullopt;
    std::uint64_t r = 1;
    for (std::int64_t f : {a, b, c, d})
        if (__builtin_mul_overflow(r, static_cast<std::uint64_t>(f), &r)) return std::nullopt;
    return r;
}

std::uint64_t MostInflatedBytes(std::uint64_t fileSize) {
    const std::uint64_t limit = UINT64_MAX / 1100;
    return fileSize > limit ? UINT64_MAX : fileSize * 1100 + 65536;
}

std::uint64_t ReadBlock(std::istream& in, unsigned char* destination, std::uint64_t bytes) {
    constexpr std::uint64_t c_nPiece = 1ull << 30;
    std::uint64_t done = 0;
    while (done < bytes && in) {
        const std::uint64_t piece = std::min(c_nPiece, bytes - done);
        in.read(reinterpret_cast<char*>(destination + done), static_cast<std::streamsize>(piece));
        done += static_cast<std::uint64_t>(in.gcount());
    }
    if (done < bytes) std::memset(destination + done, 0, bytes - done);
    return done;
}

}  // namespace TELV::Files
