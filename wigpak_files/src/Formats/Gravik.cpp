/*
 * Reads and writes run-length coded voxel volumes in three steps on one stream, in the order
 * header, data, footer. Reading the header yields the extents only, so the strides and the image
 * memory must be set up before the data step. Writing puts a zero in place of the footer offset,
 * which the footer step patches once the position is known. A save runs the three writers on a
 * temporary file and commits it only when all of them succeeded.
 */
#include "wigpak_files/Formats/Gravik.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "korlib2core/FileIo/CAtomicFile.h"
#include "wigpak_files/Common/VolumeIo.h"

namespace TELV {

namespace {
bool ReadU32(std::istream& in, std::uint32_t& v) {
    unsigned char b[4];
    if (!in.read(reinterpret_cast<char*>(b), 4)) return false;
    // The top byte is widened to unsigned before its shift, because a value of 128 or more shifted
    // by 24 would not fit a signed int.
    v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    return true;
}
void PutU32(std::ostream& out, std::uint32_t v) {
    const char b[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
    out.write(b, 4);
}
}  // namespace

bool GvkFits(const StGvkHeader& h, std::uint64_t fileSize) {
    if (fileSize < 20) return false;
    // Rounds up in 64 bits, so an extent near the 32-bit limit cannot wrap. With nx 10, ny 20 and
    // nz 256 a line needs (256 + 254) / 255 = 2 pairs, the volume 2 * 10 * 20 * 2 = 800 bytes and
    // the file at least 820.
    const std::uint64_t pairsPerLine = (static_cast<std::uint64_t>(h.nz) + 254) / 255;
    std::uint64_t least = 2;
    for (std::uint64_t f : {static_cast<std::uint64_t>(h.nx), static_cast<std::uint64_t>(h.ny), pairsPerLine})
        if (__builtin_mul_overflow(least, f, &least)) return false;
    return least <= fileSize - 20;
}

bool ReadGvkHeader(StGvkHeader& header, std::istream& in) {
    char magic[4];
    if (!in.read(magic, 4) || std::memcmp(magic, "gvk1", 4) != 0) return false;
    // The footer offset is read past and dropped; ReadGvkFooter works from wherever the stream
    // stands.
    std::uint32_t ignored;
    return ReadU32(in, ignored) && ReadU32(in, header.nx) && ReadU32(in, header.ny) && ReadU32(in, header.nz);
}

bool ReadGvkData(unsigned char* image, const StGvkHeader& h, std::istream& in) {
    // An image without voxels has no pairs to read, however many lines it names.
    if (h.nx == 0 || h.ny == 0 || h.nz == 0) return true;
    // Bytes are taken straight from the buffer, which does not touch the stream's state, so the
    // failure branches below set it by hand.
    std::streambuf* buf = in.rdbuf();
    for (std::uint32_t x = 0; x < h.nx; ++x)
        for (std::uint32_t y = 0; y < h.ny; ++y) {
            unsigned char* line = image + x * h.sx + y * h.sy;
            std::uint32_t filled = 0;
            while (filled < h.nz) {
                const int count = buf->sbumpc();
                const int value = count == EOF ? EOF : buf->sbumpc();
                if (value == EOF) {
                    in.setstate(std::ios::eofbit | std::ios::failbit);
                    return false;
                }
                // The value byte has already been consumed, so the next read starts on a pair
                // again.
                if (count == 0) continue;
                // Tested before anything is stored, which keeps the writes inside the line: with
                // nz 300 and 255 voxels filled, a count of 45 is taken and 46 is refused.
                if (static_cast<std::uint32_t>(count) > h.nz - filled) {
                    in.setstate(std::ios::failbit);
                    return false;
                }
                for (int i = 0; i < count; ++i, ++filled) line[filled * h.sz] = static_cast<unsigned char>(value);
            }
        }
    return true;
}

bool ReadGvkFooter(StGvkHeader& header, std::istream& in) {
    std::string line;
    // Runs to the end of the stream, so the last "VoxelLength " line wins; without one the length
    // in the header stays as it was and the answer is still true.
    while (std::getline(in, line)) {
        if (line.compare(0, 12, "VoxelLength ") == 0) {
            // Read whole: a length that is no finite decimal number is NaN,
            // which the loader refuses.
            const std::optional<double> v = Files::DecimalNumber(std::string_view(line).substr(12));
            header.voxelLength = v ? *v : std::nan("");
        }
    }
    return in.eof() && !in.bad();
}

bool WriteGvkHeader(const StGvkHeader& h, std::ostream& out) {
    out.write("gvk1", 4);
    PutU32(out, 0);
    PutU32(out, h.nx);
    PutU32(out, h.ny);
    PutU32(out, h.nz);
    return static_cast<bool>(out);
}

bool WriteGvkData(const unsigned char* image, const StGvkHeader& h, std::ostream& out) {
    if (h.nx == 0 || h.ny == 0 || h.nz == 0) return static_cast<bool>(out);
    std::vector<char> pairs;
    pairs.reserve(2 * static_cast<std::size_t>(h.nz) + 4);
    for (std::uint32_t x = 0; x < h.nx; ++x)
        for (std::uint32_t y = 0; y < h.ny; ++y) {
            const unsigned char* line = image + x * h.sx + y * h.sy;
            // The buffer is reused from line to line and goes out in one write per line. Runs do
            // not continue across lines, as the reader fills each line separately.
            pairs.clear();
            if (h.nz > 0) {
                unsigned char value = line[0];
                unsigned count = 1;
                for (std::uint32_t z = 1; z < h.nz; ++z) {
                    const unsigned char v = line[z * h.sz];
                    if (v == value) {
                        // A count has to fit one byte, so a long run is cut: 300 equal voxels
                        // become the pairs (255, v) and (45, v).
                        if (++count == 255) {
                            pairs.push_back(char(255));
                            pairs.push_back(char(value));
                            count = 0;
                        }
                    } else {
                        pairs.push_back(char(count));
                        pairs.push_back(char(value));
                        value = v;
                        count = 1;
                    }
                }
                pairs.push_back(char(count));
                pairs.push_back(char(value));
            }
            out.write(pairs.data(), static_cast<std::streamsize>(pairs.size()));
            if (!out) return false;
        }
    return true;
}

bool WriteGvkFooter(const StGvkHeader& h, std::ostream& out) {
    // The current position is where the footer begins. It is written at byte 4, behind the magic,
    // and the stream must then return to it, or the text would overwrite the header from byte 8
    // on.
    const std::streamoff p = out.tellp();
    if (p < 0) return false;
    if (static_cast<std::uint64_t>(p) > UINT32_MAX)
        std::cerr << "possible fileptr overflow detected, file to large, file may result unreadable\n";
    out.seekp(4);
    PutU32(out, static_cast<std::uint32_t>(p));
    out.seekp(p);
    // With the digits that read back as the same double.
    out << "VoxelLength " << Files::DecimalText(h.voxelLength) << '\n';
    return static_cast<bool>(out);
}

namespace {

// SaveGvkFile with the system's reason of a false answer in `reason`.
bool SaveGvk(const StGvkHeader& header, const unsigned char* image, const char* path, int& reason) {
    std::unique_ptr<CAtomicFile> file;
    try {
        file = std::make_unique<CAtomicFile>(path, 0666, CAtomicFile::c_keepNameAsSuffix | CAtomicFile::c_deferOpenFailure);
        // Why the temporary file could not be made, else why the stream
        // failed.
        const auto failed = [&] {
            // Must be called before anything else can change errno, which is cleared ahead of each
            // attempt so that an older error is not reported as the reason.
            reason = file->Ready() ? errno : file->Error();
            return false;
        };
        errno = 0;
        // Not truncated again (see CAtomicFile).
        std::ofstream out(file->TempPath(), std::ios::in | std::ios::out | std::ios::binary);
        if (!out.is_open()) return failed();
        errno = 0;
        if (!(WriteGvkHeader(header, out) && WriteGvkData(image, header, out) && WriteGvkFooter(header, out)))
            return failed();
        // Closed before the commit, so that buffered bytes reach the file and a failure to write
        // them is still noticed.
        out.close();
        if (!out) return failed();
        file->Commit();
        return true;
    } catch (...) {
        // (Commit's failure: why the temporary file could not be flushed or
        // renamed.)
        if (file) reason = file->Error();
        return false;
    }
}

}  // namespace

bool SaveGvkFile(const StGvkHeader& header, const unsigned char* image, const char* path, int* error) {
    int reason = 0;
    // A missing image or path ends the test before SaveGvk runs, so the reason stays 0 although
    // the answer is false.
    const bool saved = image != nullptr && path != nullptr && SaveGvk(header, image, path, reason);
    if (error != nullptr) *error = saved ? 0 : reason;
    return saved;
}

}  // namespace TELV
