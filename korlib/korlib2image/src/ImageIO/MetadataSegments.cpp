#include "korlib2image/ImageIO/MetadataSegments.h"

#include <FreeImage.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

#include "korlib2image/ImageIO/FormatHelpers.h"

namespace TELV::Impl {
namespace {

// The sub-IFDs the image library's EXIF reader follows, by the tag that
// points to them.
const char* SubIfdName(unsigned tag) {
    switch (tag) {
    case 0x8769: return "the EXIF IFD";
    case 0x8825: return "the GPS IFD";
    case 0xA005: return "the interoperability IFD";
    default: return nullptr;
    }
}

// The bytes of one value of a TIFF field type; 0 for a type no reader knows.
unsigned TypeWidth(unsigned type) {
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
    case 3: case 8: return 2;                  // SHORT, SSHORT
    case 4: case 9: case 11: case 13: return 4;  // LONG, SLONG, FLOAT, IFD
    case 5: case 10: case 12: return 8;        // RATIONAL, SRATIONAL, DOUBLE
    default: return 0;
    }
}

std::string Hex(unsigned v, int digits) {
    static const char c_digits[] = "0123456789ABCDEF";
    std::string s = "0x";
    for (int i = digits - 1; i >= 0; --i) s += c_digits[(v >> (4 * i)) & 15];
    return s;
}

// A thumbnail inside an EXIF block is a JPEG file the image library reads
// too; one inside that thumbnail's EXIF is not looked for any further.
constexpr int c_maxThumbnailDepth = 2;
// More IFDs than any writer makes: a chain this long is taken as damaged.
constexpr int c_maxIfds = 64;

std::vector<std::string> JpegFaults(const unsigned char* b, std::size_t n, int depth, std::vector<StBytePatch>* patches,
                                    std::size_t* needed);

// The walk of one EXIF TIFF structure, as the image library's reader takes
// it: from IFD 0 through the sub-IFDs its entries point to and along the
// next-IFD links.
class CExifWalk {
public:
    CExifWalk(const unsigned char* b, std::size_t n, int depth) : m_b(b), m_n(n), m_depth(depth) {}

    std::string Fault() {
        if (m_n < 8) return "it holds " + std::to_string(m_n) + " bytes, no TIFF header";
        if (m_b[0] == 'I' && m_b[1] == 'I') m_le = true;
        else if (m_b[0] == 'M' && m_b[1] == 'M') m_le = false;
        else return "its TIFF header has no byte-order mark";
        if (U16(2) != 42) return "its TIFF header's number is " + std::to_string(U16(2)) + ", not 42";
        m_canon = MakeIsCanon(U32(4));
        return Ifd(U32(4), "IFD 0", true);
    }

private:
    unsigned U16(std::size_t at) const {
        return m_le ? m_b[at] | m_b[at + 1] << 8 : m_b[at] << 8 | m_b[at + 1];
    }
    std::uint32_t U32(std::size_t at) const {
        return m_le ? std::uint32_t(m_b[at]) | std::uint32_t(m_b[at + 1]) << 8 | std::uint32_t(m_b[at + 2]) << 16 |
                          std::uint32_t(m_b[at + 3]) << 24
                    : std::uint32_t(m_b[at]) << 24 | std::uint32_t(m_b[at + 1]) << 16 |
                          std::uint32_t(m_b[at + 2]) << 8 | std::uint32_t(m_b[at + 3]);
    }
    // The number an entry holds in its value field (a SHORT in its first
    // two bytes).
    std::uint32_t Inline(std::size_t entry) const { return U16(entry + 2) == 3 ? U16(entry + 8) : U32(entry + 8); }
    std::string Past() const { return ", past the block's " + std::to_string(m_n) + " bytes"; }

    // Whether IFD 0 (at `at`) names a camera the image library reads
    // Canon's maker note of: a Make that begins "Canon", in any case.
    bool MakeIsCanon(std::uint32_t at) const {
        if (at < 8 || std::uint64_t(at) + 2 > m_n) return false;
        const unsigned count = U16(at);
        for (unsigned i = 0; i < count && std::uint64_t(at) + 2 + 12 * (std::uint64_t(i) + 1) <= m_n; ++i) {
            const std::size_t e = at + 2 + 12 * std::size_t(i);
            if (U16(e) != 0x010F || U16(e + 2) != 2) continue;
            const std::uint32_t values = U32(e + 4);
            if (values < 5) return false;
            const std::uint64_t valueAt = U32(e + 8);
            if (valueAt > m_n || 5 > m_n - valueAt) return false;
            static const char c_canon[] = "canon";
            for (std::size_t k = 0; k < 5; ++k)
                if (std::tolower(m_b[valueAt + k]) != c_canon[k]) return false;
            return true;
        }
        return false;
    }

    // Canon's maker note (`values` bytes at `at`) is an IFD whose values lie
    // at offsets from the TIFF header. The image library splits the values
    // of some of its entries into 16-bit fields by the entry's count,
    // whatever its type (from the second field on for most): an entry of
    // one-byte values (or of type 0, which it stores in no bytes) has it
    // read past the value it stored.
    std::string CanonNoteFault(std::uint64_t at, std::uint64_t values, const std::string& entry) const {
        if (values < 2 || at > m_n || values > m_n - at) return "";
        const std::uint64_t end = at + values;
        const unsigned count = U16(static_cast<std::size_t>(at));
        for (unsigned i = 0; i < count && at + 2 + 12 * (std::uint64_t(i) + 1) <= end; ++i) {
            const std::size_t e = static_cast<std::size_t>(at) + 2 + 12 * std::size_t(i);
            const unsigned tag = U16(e), type = U16(e + 2);
            const std::uint32_t fields = U32(e + 4);
            unsigned first = 0;
            switch (tag) {
            case 0x0001: case 0x0004: case 0x00A0: case 0x00E0: first = 1; break;
            case 0x0002: case 0x0012: first = 0; break;
            default: continue;
            }
            // (Entries of a type past 12 it passes by.)
            if (type > 12 || fields <= first || TypeWidth(type) >= 2) continue;
            return entry + ": Canon's maker note, entry " + std::to_string(i) + " (tag " + Hex(tag, 4) + "), holds " +
                   std::to_string(fields) + " values of type " + std::to_string(type) +
                   ", fewer bytes than the 16-bit fields read from it";
        }
        return "";
    }

    std::string Ifd(std::uint32_t at, const std::string& name, bool chain) {
        const std::string where = name + " at offset " + std::to_string(at);
        if (at < 8) return where + " lies in the TIFF header";
        if (std::uint64_t(at) + 2 > m_n) return where + " lies" + Past();
        if (!m_seen.insert(at).second) return where + " is reached twice";
        if (++m_ifds > c_maxIfds) return "it chains more than " + std::to_string(c_maxIfds) + " IFDs";
        const unsigned count = U16(at);
        const std::uint64_t end = std::uint64_t(at) + 2 + 12 * std::uint64_t(count) + 4;
        if (end > m_n)
            return where + " holds " + std::to_string(count) + " entries: its end at byte " + std::to_string(end) +
                   " lies" + Past();
        std::uint64_t thumbAt = 0, thumbLength = 0;
        bool thumb = false;
        for (unsigned i = 0; i < count; ++i) {
            const std::size_t e = at + 2 + 12 * std::size_t(i);
            const unsigned tag = U16(e), type = U16(e + 2);
            const std::uint64_t values = U32(e + 4);
            const std::string entry = where + ", entry " + std::to_string(i) + " (tag " + Hex(tag, 4) + ")";
            const unsigned width = TypeWidth(type);
            if (width == 0) return entry + " is of type " + std::to_string(type) + ", which no reader knows";
            const std::uint64_t bytes = values * width;
            if (bytes > 4) {
                const std::uint64_t valueAt = U32(e + 8);
                if (valueAt > m_n || bytes > m_n - valueAt)
                    return entry + " holds " + std::to_string(bytes) + " bytes at offset " + std::to_string(valueAt) +
                           Past();
            }
            if (tag == 0x927C && m_canon) {
                const std::uint64_t noteAt = bytes > 4 ? U32(e + 8) : e + 8;
                const std::string fault = CanonNoteFault(noteAt, bytes, entry);
                if (!fault.empty()) return fault;
            }
            if (const char* sub = SubIfdName(tag)) {
                const std::string fault = Ifd(Inline(e), sub, true);
                if (!fault.empty()) return fault;
            }
            if (tag == 0x0201) {
                thumb = true;
                thumbAt = Inline(e);
            } else if (tag == 0x0202) {
                thumbLength = Inline(e);
            }
        }
        if (thumb) {
            if (thumbAt > m_n || thumbLength > m_n - thumbAt)
                return where + " names a thumbnail of " + std::to_string(thumbLength) + " bytes at offset " +
                       std::to_string(thumbAt) + Past();
            if (thumbLength >= 2 && m_b[thumbAt] == 0xFF && m_b[thumbAt + 1] == 0xD8) {
                if (m_depth >= c_maxThumbnailDepth) return where + " names a thumbnail inside a thumbnail";
                const std::vector<std::string> faults =
                    JpegFaults(m_b + thumbAt, static_cast<std::size_t>(thumbLength), m_depth + 1, nullptr, nullptr);
                if (!faults.empty()) return "its thumbnail's " + faults.front();
            }
        }
        const std::uint32_t next = U32(static_cast<std::size_t>(end - 4));
        if (next == 0 || !chain) return "";
        // (The IFDs after IFD 0 are numbered along its chain.)
        const std::string nextName =
            name.rfind("IFD ", 0) == 0 ? "IFD " + std::to_string(std::stoi(name.substr(4)) + 1) : "the IFD after " + name;
        return Ifd(next, nextName, true);
    }

    const unsigned char* m_b;
    std::size_t m_n;
    int m_depth;
    bool m_le = true;
    bool m_canon = false;
    std::set<std::uint32_t> m_seen;
    int m_ifds = 0;
};

std::string ExifFault(const unsigned char* tiff, std::size_t n, int depth) { return CExifWalk(tiff, n, depth).Fault(); }

std::vector<std::string> JpegFaults0(const unsigned char* b, std::size_t n, std::vector<StBytePatch>* patches,
                                     std::size_t* needed) {
    return JpegFaults(b, n, 0, patches, needed);
}

// The segments of a JPEG file that the image library reads, as libjpeg's
// marker reader finds them (bytes between segments skipped up to the next
// 0xFF, fill bytes and stuffed zeros passed over): those before the first
// scan, and of a file of several scans (progressive, or a first scan of
// fewer components than the frame) also those between and after its scans,
// since libjpeg takes the whole file in before the library reads the
// segments it saved. A line for each checked segment that fails, and the
// patch that makes it an APP15 segment. Where the bytes end before the walk
// does and more of the file may follow, *needed (if given) is set to how
// many are wanted (the faults and patches then those found so far); else
// to 0.
std::vector<std::string> JpegFaults(const unsigned char* b, std::size_t n, int depth, std::vector<StBytePatch>* patches,
                                    std::size_t* needed) {
    std::vector<std::string> faults;
    if (needed) *needed = 0;
    // (Past a scan the walk goes on to the end of the file: all of it is
    // asked for at once.)
    bool scans = false;
    auto want = [&](std::size_t end) {
        if (needed) *needed = scans ? SIZE_MAX : std::max(end, n + 1);
        return faults;
    };
    if (n < 2) return want(2);
    if (b[0] != 0xFF || b[1] != 0xD8) return faults;
    std::size_t at = 2;
    bool progressive = false;
    unsigned components = 0;
    for (;;) {
        // (After a scan, its entropy-coded data: a search, not a byte loop.)
        if (at < n && b[at] != 0xFF) {
            const void* ff = std::memchr(b + at, 0xFF, n - at);
            at = ff ? static_cast<std::size_t>(static_cast<const unsigned char*>(ff) - b) : n;
        }
        while (at < n && b[at] == 0xFF) ++at;
        if (at >= n) return want(at + 1);
        const unsigned code = b[at];
        const std::size_t codeAt = at++;
        if (code == 0) continue;
        if (code == 0xD8 || code == 0xD9) return faults;
        if ((code >= 0xD0 && code <= 0xD7) || code == 0x01) continue;
        if (at + 2 > n) return want(at + 2);
        const std::size_t length = std::size_t(b[at]) << 8 | b[at + 1];
        if (length < 2) return faults;
        const std::size_t end = at + length;
        // (A frame: precision, height, width, then its component count.)
        if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC && at + 8 <= n) {
            progressive = code == 0xC2 || code == 0xC6 || code == 0xCA || code == 0xCE;
            components = b[at + 7];
        }
        if (code == 0xDA) {
            // The first scan of a file of one scan ends what the library reads.
            if (!scans && !progressive) {
                if (at + 3 > n) return want(at + 3);
                if (b[at + 2] >= components) return faults;
            }
            scans = true;
            // (The entropy-coded data after it is passed over as the bytes
            // between segments are, its stuffed zeros and restart markers too.)
            at = end;
            continue;
        }
        const unsigned char* data = b + at + 2;
        const std::size_t have = std::min(end, n) - (at + 2);
        std::string fault;
        if (code == 0xE1 && have >= 4 && std::memcmp(data, "Exif", 4) == 0) {
            if (end > n) {
                if (needed) return want(end);
                fault = "it runs past the end of the file";
            } else {
                fault = length - 2 < 6 ? "it holds no TIFF header" : ExifFault(data + 6, length - 2 - 6, depth);
            }
            if (!fault.empty()) fault = "EXIF segment at byte " + std::to_string(codeAt - 1) + ": " + fault;
        } else if (code == 0xE1 && end <= n && length - 2 < 4 && std::memcmp(data, "Exif", length - 2) == 0) {
            // (The image library compares the signature's six bytes however
            // few the segment holds: past them lie bytes of libjpeg's memory
            // that were never written, which it may take for the rest.)
            fault = "APP1 segment at byte " + std::to_string(codeAt - 1) + ": it holds " + std::to_string(length - 2) +
                    " bytes, the start of the EXIF signature only";
        }
        if (!fault.empty()) {
            faults.push_back(fault);
            if (patches) patches->push_back({codeAt, 0xEF});
        }
        at = end;
    }
}

std::uint32_t Be32(const unsigned char* b) {
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}

// The image resources of a Photoshop file (its first n bytes in memory):
// the image library's reader parses an EXIF resource (1058) as a TIFF
// structure, stops the whole process on one of "EXIF data 3" (1059, an
// assertion of its reader), and reads the JPEG file inside a thumbnail
// resource (1033, 1036). A resource that fails is given an identifier no
// reader knows (0x7FFF). *needed as for JpegFaults.
std::vector<std::string> PsdFaults(const unsigned char* b, std::size_t n, std::vector<StBytePatch>* patches,
                                   std::size_t* needed) {
    std::vector<std::string> faults;
    if (needed) *needed = 0;
    // The header (26 bytes), the colour mode data, the resources' length.
    if (n < 30) {
        if (needed) *needed = 30;
        return faults;
    }
    if (std::memcmp(b, "8BPS", 4) != 0) return faults;
    const std::uint64_t lengthAt = 26 + 4 + std::uint64_t(Be32(b + 26));
    if (lengthAt + 4 > n) {
        if (needed) *needed = static_cast<std::size_t>(std::min<std::uint64_t>(lengthAt + 4, SIZE_MAX));
        return faults;
    }
    const std::uint64_t start = lengthAt + 4, end = start + Be32(b + lengthAt);
    if (end > n && needed) {
        *needed = static_cast<std::size_t>(std::min<std::uint64_t>(end, SIZE_MAX));
        return faults;
    }
    const std::size_t last = static_cast<std::size_t>(std::min<std::uint64_t>(end, n));
    for (std::size_t at = static_cast<std::size_t>(start); at + 8 <= last;) {
        const unsigned id = unsigned(b[at + 4]) << 8 | b[at + 5];
        // (The name: a length byte and its letters, padded to an even count.)
        const std::size_t name = (std::size_t(b[at + 6]) + 2) & ~std::size_t(1);
        if (at + 6 + name + 4 > last) break;
        const std::size_t sizeAt = at + 6 + name;
        const std::uint64_t size = Be32(b + sizeAt), dataAt = sizeAt + 4;
        std::string fault;
        if (id == 1058 || id == 1033 || id == 1036 || id == 1059) {
            if (dataAt + size > last) fault = "it runs past the image resources";
            else if (id == 1059 && size > 0) fault = "the image library's reader cannot read its EXIF data 3";
            else if (id == 1058) fault = ExifFault(b + dataAt, static_cast<std::size_t>(size), 0);
            else if (size > 28) {
                // (A thumbnail: 28 bytes of its extents and format, then JPEG.)
                const std::vector<std::string> inner =
                    JpegFaults(b + dataAt + 28, static_cast<std::size_t>(size - 28), 1, nullptr, nullptr);
                if (!inner.empty()) fault = "its thumbnail's " + inner.front();
            }
        }
        if (!fault.empty()) {
            faults.push_back("image resource " + std::to_string(id) + " at byte " + std::to_string(at) + ": " + fault);
            if (patches) {
                patches->push_back({at + 4, 0x7F});
                patches->push_back({at + 5, 0xFF});
            }
        }
        at = static_cast<std::size_t>(std::min<std::uint64_t>(dataAt + size + (size & 1), SIZE_MAX - 8));
    }
    return faults;
}

// The ASCII entries of a TIFF file's IFD 0 and of the EXIF and GPS IFDs it
// points to. libtiff keeps an ASCII value up to its first NUL, but the
// image library copies the entry's whole count out of what libtiff kept: a
// NUL before the value's last byte has it read past the string. Such an
// entry is given type 0, which libtiff passes by ("wrong data type; tag
// ignored"); the pixels and every other tag stay. BigTIFF files are left as
// they are.
class CTiffAsciiWalk {
public:
    CTiffAsciiWalk(int fd, std::uint64_t size, std::vector<StBytePatch>* patches)
        : m_fd(fd), m_size(size), m_patches(patches) {}

    std::vector<std::string> Faults() {
        unsigned char header[8];
        if (m_size < 8 || !PreadBytes(m_fd, header, 8, 0)) return m_faults;
        if (header[0] == 'I' && header[1] == 'I') m_le = true;
        else if (header[0] == 'M' && header[1] == 'M') m_le = false;
        else return m_faults;
        if (U16(header + 2) != 42) return m_faults;
        Ifd(U32(header + 4), "IFD 0", true);
        return m_faults;
    }

private:
    unsigned U16(const unsigned char* b) const { return m_le ? b[0] | b[1] << 8 : b[0] << 8 | b[1]; }
    std::uint32_t U32(const unsigned char* b) const {
        return m_le ? std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                          std::uint32_t(b[3]) << 24
                    : std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
    }

    void Ifd(std::uint32_t at, const std::string& name, bool subIfds) {
        unsigned char countBytes[2];
        if (at < 8 || std::uint64_t(at) + 2 > m_size || !PreadBytes(m_fd, countBytes, 2, at)) return;
        const unsigned count = U16(countBytes);
        std::vector<unsigned char> entries(12 * std::size_t(count));
        if (std::uint64_t(at) + 2 + entries.size() > m_size || !PreadBytes(m_fd, entries.data(), entries.size(), at + 2))
            return;
        for (unsigned i = 0; i < count; ++i) {
            const unsigned char* e = entries.data() + 12 * std::size_t(i);
            const unsigned tag = U16(e), type = U16(e + 2);
            const std::uint32_t values = U32(e + 4);
            const std::uint64_t entryAt = std::uint64_t(at) + 2 + 12 * std::uint64_t(i);
            if (subIfds && (tag == 0x8769 || tag == 0x8825) && (type == 4 || type == 13) && values == 1) {
                if (m_sub.insert(U32(e + 8)).second) Ifd(U32(e + 8), SubIfdName(tag), false);
                continue;
            }
            if (type != 2 || values < 2) continue;
            // (Values past the file libtiff refuses itself.)
            const std::uint64_t valueAt = U32(e + 8);
            if (values > 4 && (valueAt > m_size || values > m_size - valueAt || values > c_most)) continue;
            std::vector<unsigned char> value(values);
            if (values <= 4) std::memcpy(value.data(), e + 8, values);
            else if (!PreadBytes(m_fd, value.data(), values, valueAt)) continue;
            const void* nul = std::memchr(value.data(), 0, values - 1);
            if (!nul) continue;
            const std::size_t length = static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - value.data());
            m_faults.push_back(name + " at offset " + std::to_string(at) + ", entry " + std::to_string(i) + " (tag " +
                               Hex(tag, 4) + "): its ASCII value of " + std::to_string(values) +
                               " bytes ends at byte " + std::to_string(length));
            if (m_patches) {
                m_patches->push_back({entryAt + 2, 0});
                m_patches->push_back({entryAt + 3, 0});
            }
        }
    }

    // (Longer strings than any tag holds are not read.)
    static constexpr std::uint32_t c_most = std::uint32_t(1) << 20;
    int m_fd;
    std::uint64_t m_size;
    std::vector<StBytePatch>* m_patches;
    std::vector<std::string> m_faults;
    std::set<std::uint32_t> m_sub;
    bool m_le = true;
};

}  // namespace

std::string ExifStructureFault(const unsigned char* tiff, std::size_t n) { return ExifFault(tiff, n, 0); }

StMetadataPatches JpegMetadataPatches(const unsigned char* bytes, std::size_t n) {
    StMetadataPatches result;
    result.faults = JpegFaults(bytes, n, 0, &result.patches, nullptr);
    return result;
}

StMetadataPatches PsdMetadataPatches(const unsigned char* bytes, std::size_t n) {
    StMetadataPatches result;
    result.faults = PsdFaults(bytes, n, &result.patches, nullptr);
    return result;
}

StMetadataPatches MetadataPatches(int fif, int fd, std::uint64_t size) {
    StMetadataPatches result;
    if (fif == FIF_TIFF) {
        result.faults = CTiffAsciiWalk(fd, size, &result.patches).Faults();
        std::sort(result.patches.begin(), result.patches.end(),
                  [](const StBytePatch& a, const StBytePatch& b) { return a.at < b.at; });
        return result;
    }
    if (fif != FIF_JPEG && fif != FIF_PSD) return result;
    const auto walk = fif == FIF_JPEG ? &JpegFaults0 : &PsdFaults;
    // The segments before the first scan, read a block at a time as the walk
    // asks for more (they take at most a few megabytes).
    constexpr std::uint64_t c_block = std::uint64_t(1) << 16, c_most = std::uint64_t(64) << 20;
    std::vector<unsigned char> head;
    std::uint64_t wanted = std::min(size, c_block);
    for (;;) {
        const std::size_t had = head.size();
        head.resize(static_cast<std::size_t>(wanted));
        if (!PreadBytes(fd, head.data() + had, wanted - had, had)) return result;
        std::size_t needed = 0;
        std::vector<StBytePatch> patches;
        std::vector<std::string> faults = walk(head.data(), head.size(), &patches, head.size() < size ? &needed : nullptr);
        if (needed == 0) {
            result.patches = std::move(patches);
            result.faults = std::move(faults);
            return result;
        }
        if (wanted >= c_most) {
            // (What the walk found in the bytes it had.)
            result.patches = std::move(patches);
            result.faults = std::move(faults);
            return result;
        }
        wanted = std::min<std::uint64_t>({size, c_most, std::max<std::uint64_t>(needed, wanted * 2)});
    }
}

void ApplyBytePatches(const std::vector<StBytePatch>& patches, void* buffer, std::uint64_t start, std::uint64_t n) {
    for (const StBytePatch& p : patches)
        if (p.at >= start && p.at - start < n) static_cast<unsigned char*>(buffer)[p.at - start] = p.value;
}

}  // namespace TELV::Impl
