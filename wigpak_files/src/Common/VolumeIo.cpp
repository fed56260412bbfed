#include "wigpak_files/Common/VolumeIo.h"

#include <cstring>
#include <fstream>

#include "korlib2core/FileIo/CInputFile.h"
#include "korlib2image/ImageIO/FormatHelpers.h"
#include "korlib2image/ImageIO/GzStream.h"

namespace TELV::Files {

namespace {

// A stream over the one open of a file that was looked at after it was
// opened: plain bytes through the checked descriptor, or a gzip stream over
// it (zlib reads a duplicate of the descriptor; the file stays open as long
// as the stream).
class CCheckedFileStream : public std::istream {
public:
    explicit CCheckedFileStream(std::unique_ptr<CInputFile> file)
        : std::istream(nullptr), m_file(std::move(file)), m_bytes(m_file->Descriptor()) {
        rdbuf(&m_bytes);
    }

private:
    std::unique_ptr<CInputFile> m_file;
    Impl::CDescriptorReadBuffer m_bytes;
};

class CCheckedGzStream : public gzifstream {
public:
    explicit CCheckedGzStream(std::unique_ptr<CInputFile> file) : m_file(std::move(file)) {
        attach(m_file->Descriptor(), std::ios::in | std::ios::binary);
    }

private:
    std::unique_ptr<CInputFile> m_file;
};

}  // namespace

bool IsGzipFile(const std::string& path) {
    CInputFile file(path.c_str());
    const std::string& head = file.Head();
    return head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x1f && static_cast<unsigned char>(head[1]) == 0x8b;
}

std::unique_ptr<std::istream> OpenInput(const std::string& path, bool compressed, const char* function) {
    auto file = std::make_unique<CInputFile>(path.c_str());
    file->RequireRegular(path.c_str(), function);
    if (!file->IsOpen()) return nullptr;
    if (compressed) {
        auto in = std::make_unique<CCheckedGzStream>(std::move(file));
        if (!*in) return nullptr;
        return in;
    }
    return std::make_unique<CCheckedFileStream>(std::move(file));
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
