#include "wigpak_files/Formats/AvsField.h"

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include <sys/stat.h>

#include "korlib2core/FileIo/CFile.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "wigpak_files/Common/LargeFile.h"
#include "korlib2core/FileIo/CAtomicFile.h"
#include "wigpak_files/Common/VolumeIo.h"

namespace TELV {

namespace {
constexpr std::size_t c_nMaxHeader = 2047;
constexpr std::size_t c_nMaxWord = 1023;
const char* const c_szHeaderFn = "CAVSLoader::LoadAVSHeader";
const char* const c_szImageFn = "CAVSLoader::LoadAVSImage";

[[noreturn]] void Malformed(const char* what) {
    throw CException(c_szHeaderFn, CString("Malformed AVS header: %1.").Arg(what).c_str(), nullptr);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

class CScanner {
public:
    explicit CScanner(const std::string& text) : m_text(text) {}
    bool AtEnd() const { return m_pos >= m_text.size(); }
    // Position of '=' before the end of the line, or npos.
    std::size_t EqualsOnLine() const {
        for (std::size_t i = m_pos; i < m_text.size() && m_text[i] != '\n'; ++i)
            if (m_text[i] == '=') return i;
        return std::string::npos;
    }
    void SkipLine() {
        while (m_pos < m_text.size() && m_text[m_pos] != '\n') ++m_pos;
        if (m_pos < m_text.size()) ++m_pos;
    }
    void SkipBlanks() {
        while (m_pos < m_text.size() && IsBlank(m_text[m_pos])) ++m_pos;
    }
    std::string Word() {
        SkipBlanks();
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && !IsBlank(m_text[m_pos])) ++m_pos;
        if (m_pos - start > c_nMaxWord) Malformed("a word is longer than 1023 characters");
        return m_text.substr(start, m_pos - start);
    }
    // The number of an entry, read whole: the characters up to the next
    // blank on the line must be a decimal integer of 32 bits ("12abc",
    // "1e30" and an empty value are refused); the scan continues right
    // after it.
    std::int32_t Integer(const std::string& key) {
        const std::string token = Token();
        const std::optional<std::int64_t> v = Files::WholeNumber(token);
        if (!v || *v < INT32_MIN || *v > INT32_MAX)
            Malformed(CString("%1 is '%2', not a whole number of 32 bits").Arg(key).Arg(token).c_str());
        return static_cast<std::int32_t>(*v);
    }
    // The same for a decimal number that a float holds.
    float Float(const std::string& key) {
        const std::string token = Token();
        const std::optional<double> v = Files::DecimalNumber(token);
        if (!v || std::fabs(*v) > FLT_MAX)
            Malformed(CString("%1 is '%2', not a finite decimal number").Arg(key).Arg(token).c_str());
        return static_cast<float>(*v);
    }
    // The characters from the next one that is no space or tab up to the
    // next blank, on the current line.
    std::string Token() {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t')) ++m_pos;
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && !IsBlank(m_text[m_pos])) ++m_pos;
        if (m_pos - start > c_nMaxWord) Malformed("a word is longer than 1023 characters");
        return m_text.substr(start, m_pos - start);
    }
    std::size_t m_pos = 0;

private:
    const std::string& m_text;
};

struct StVoxelKind {
    const IImage::CType* type;
    std::int32_t bytes;
};

bool KindOf(const std::string& word, StVoxelKind& kind) {
    if (word == "byte") kind = {&IMAGE_GREY_8, 1};
    else if (word == "short" || word == "word") kind = {&IMAGE_GREY_16, 2};
    else if (word == "integer") kind = {&IMAGE_GREY_32, 4};
    else if (word == "float") kind = {&IMAGE_GREY_F, 4};
    else return false;
    return true;
}
}  // namespace

void CAVSLoader::Reset() { *this = CAVSLoader(); }

std::string CAVSLoader::LoadAVSHeader(const std::string& headerPath) {
    Reset();
    const std::unique_ptr<std::istream> in = Files::OpenInput(headerPath, false, c_szHeaderFn);
    if (!in) throw CException(c_szHeaderFn, "Could not open file", nullptr);
    std::string text(c_nMaxHeader, '\0');
    in->read(text.data(), static_cast<std::streamsize>(c_nMaxHeader));
    text.resize(static_cast<std::size_t>(in->gcount()));
    return ParseHeader(text);
}

std::string CAVSLoader::ParseHeader(const std::string& raw) {
    Reset();
    std::string text = raw.substr(0, std::min(raw.size(), c_nMaxHeader));
    const std::size_t formFeed = text.find('\f');
    if (formFeed != std::string::npos) text.resize(formFeed);
    const std::size_t headerLength = text.size();

    CScanner s(text);
    while (!s.AtEnd()) {
        const std::size_t eq = s.EqualsOnLine();
        if (eq == std::string::npos) {
            s.SkipLine();
            continue;
        }
        std::string key = text.substr(s.m_pos, eq - s.m_pos);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t' || key.back() == '\n')) key.pop_back();
        std::size_t lead = 0;
        while (lead < key.size() && (key[lead] == ' ' || key[lead] == '\t')) ++lead;
        key.erase(0, lead);
        if (key.size() > c_nMaxWord) Malformed("a key is longer than 1023 characters");
        s.m_pos = eq + 1;

        std::int32_t* dim = key == "dim1" ? &dim1 : key == "dim2" ? &dim2 : key == "dim3" ? &dim3 : key == "ndim" ? &ndim : nullptr;
        if (dim != nullptr) {
            *dim = s.Integer(key);
            s.SkipLine();
        } else if (key == "skip") {
            skip = s.Integer(key);
        } else if (key == "data") {
            dataType = s.Word();
        } else if (key == "filetype") {
            fileType = s.Word();
        } else if (key.find("#ResXY") != std::string::npos) {
            spacingXY = s.Float(key);
            s.SkipLine();
        } else if (key.find("#ResZ") != std::string::npos) {
            spacingZ = s.Float(key);
            s.SkipLine();
        } else if (key.find("file") != std::string::npos) {
            if (key.find("variable") != std::string::npos) dataFile = s.Word();
        } else {
            s.SkipLine();
        }
    }
    if (static_cast<std::int64_t>(dim1) + dim2 + dim3 == 0)
        throw CException(c_szHeaderFn, "No image dimensions specified", nullptr);
    // The header steers a path: only the file's name counts, so that the data
    // always lie beside the header.
    const std::size_t sep = dataFile.find_last_of("/\\");
    if (sep != std::string::npos) dataFile.erase(0, sep + 1);
    if (dataFile == "." || dataFile == "..") dataFile.clear();
    if (dataFile.empty() && skip == 0) skip = static_cast<std::int32_t>(headerLength + 2);
    return dataFile;
}

std::unique_ptr<CImage> CAVSLoader::LoadAVSImage(const std::string& dataPath) {
    if (fileType != "binary") throw CException(c_szImageFn, "File must be in binary format", nullptr);
    if (ndim != 2 && ndim != 3) throw CException(c_szImageFn, "File must be 2- or 3-dimensional", nullptr);
    if (dim1 == 0 && dim2 == 0 && dim3 == 0)
        throw CException(c_szImageFn, "Cannot load empty image -- make sure to call LoadAVSHeader first.", nullptr);
    StVoxelKind kind{};
    if (!KindOf(dataType, kind)) throw CException(c_szImageFn, "Unsupported data type", nullptr);
    const CSize size = ndim == 2 ? CSize(dim1, dim2) : CSize(dim1, dim2, dim3);
    if (dim1 < 1 || dim2 < 1 || (ndim == 3 && dim3 < 1))
        throw CException(c_szImageFn,
                         (ndim == 2 ? CString("Image size %1 x %2 has an extent below 1.").Arg(dim1).Arg(dim2)
                                    : CString("Image size %1 x %2 x %3 has an extent below 1.").Arg(dim1).Arg(dim2).Arg(dim3))
                             .c_str(),
                         nullptr);
    if (skip < 0) throw CException(c_szImageFn, CString("Negative skip %1 in the header.").Arg(skip).c_str(), nullptr);

    std::string used;
    if (CFile::Exists(dataPath.c_str())) used = dataPath;
    else if (CFile::Exists((dataPath + ".gz").c_str())) used = dataPath + ".gz";
    else throw CException(c_szImageFn, CString("Cannot find data file '%1'.").Arg(dataPath).c_str(), nullptr);

    const std::uint64_t fileSize = CLargeFile::Size(used.c_str());
    const bool compressed = Files::IsGzipFile(used);
    std::unique_ptr<std::istream> in = Files::OpenInput(used, compressed, c_szImageFn);
    if (!in) throw CException(c_szImageFn, CString("Can't open file '%1'.").Arg(used).c_str(), nullptr);
    if (in->peek() == std::char_traits<char>::eof()) throw CException(c_szImageFn, "Empty file.", nullptr);
    in->clear();

    const std::optional<std::uint64_t> voxelBytes = Files::Product(dim1, dim2, ndim == 3 ? dim3 : 1, kind.bytes);
    if (!voxelBytes) throw CException(c_szImageFn, "Image size to large, image does not fit into memory.", nullptr);
    if (const std::string beyond = Files::BeyondMemory(*voxelBytes); !beyond.empty())
        throw CException(c_szImageFn, beyond.c_str(), nullptr);
    const std::uint64_t required = *voxelBytes + static_cast<std::uint64_t>(skip);
    if (!compressed && fileSize < required)
        throw CException(c_szImageFn,
                         CString("Data file size too small, should be at least %1 bytes, but is %2 bytes long.")
                             .Arg(required)
                             .Arg(fileSize)
                             .c_str(),
                         nullptr);
    if (compressed && required > Files::MostInflatedBytes(fileSize))
        throw CException(c_szImageFn,
                         CString("Compressed data file of %1 bytes cannot hold %2 bytes.").Arg(fileSize).Arg(required).c_str(),
                         nullptr);

    // Leading bytes are skipped by reading, which also works on compressed streams.
    {
        constexpr std::uint64_t c_nChunk = 10485760;
        std::vector<char> scratch(static_cast<std::size_t>(std::min<std::uint64_t>(c_nChunk, static_cast<std::uint64_t>(skip))));
        std::uint64_t left = static_cast<std::uint64_t>(skip);
        while (left > 0 && *in) {
            const std::uint64_t n = std::min<std::uint64_t>(left, scratch.size());
            in->read(scratch.data(), static_cast<std::streamsize>(n));
            left -= n;
        }
        if (!*in) throw CException(c_szImageFn, "Seeking in data file failed.", nullptr);
    }

    std::unique_ptr<CImage> image = Files::NewVolume(*kind.type, size, c_szImageFn);
    Files::ReadVolume(*in, image->Access().Ptr(), *voxelBytes, static_cast<std::uint64_t>(skip), c_szImageFn);
    return image;
}

void CAVSLoader::CheckPairIsWhole(const std::string& headerPath, const std::string& dataPath) {
    // A save of the pair keeps the old data and the old header under second
    // names of its own (marked as a save's) before it renames the new data
    // and then the new header into place, and lets both second names go
    // after, the data's first. Caught half way, the data file is no longer
    // the one kept of it, and the header is still the one kept of it, or
    // nothing of a save of the header is left beside it (the save failed at
    // the header and could not put the old data back). A temporary file of
    // a save of the header that has renamed nothing shows the data's
    // temporary file for what it is: the pair is still the old one.
    if (headerPath == dataPath) return;
    // Where marks are kept, a save caught between its renames has left the
    // mark on one of the two files at least (the kept header's, or the new
    // data's, which the save holds until the header is in place); a pair
    // that carries none is looked at no further.
    bool marksKept = true;
    const bool marked = CAtomicFile::IsMarked(dataPath, marksKept) || CAtomicFile::IsMarked(headerPath, marksKept);
    if (marksKept && !marked) return;
    struct stat data {};
    if (::stat(dataPath.c_str(), &data) != 0) return;
    const auto same = [](const CAtomicFile::StSaveFile& file, const struct stat& st) {
        return file.dev == static_cast<unsigned long long>(st.st_dev) && file.ino == static_cast<unsigned long long>(st.st_ino);
    };
    bool dataReplaced = false;
    for (const CAtomicFile::StSaveFile& file : CAtomicFile::FilesOfSaves(dataPath))
        if (!same(file, data)) dataReplaced = true;
    if (!dataReplaced) return;
    struct stat header {};
    if (::stat(headerPath.c_str(), &header) != 0) return;
    bool headerKept = false, otherHeader = false;
    for (const CAtomicFile::StSaveFile& file : CAtomicFile::FilesOfSaves(headerPath))
        (same(file, header) ? headerKept : otherHeader) = true;
    if (!headerKept && otherHeader) return;
    throw CException(c_szImageFn,
                     CString("'%1' was being saved when the save was interrupted; save it again (its data file '%2' "
                             "is already the new one, the header still the one it replaces).")
                         .Arg(headerPath)
                         .Arg(dataPath)
                         .c_str(),
                     nullptr);
}

void WriteAvsHeader(const CImage& image, const std::string& headerPath, const std::string& dataPath) {
    CAtomicFile file(headerPath.c_str(), 0666, CAtomicFile::c_keepNameAsSuffix | CAtomicFile::c_deferOpenFailure);
    WriteAvsHeaderText(image, file.TempPath(), dataPath, file.Ready() ? 0 : file.Error());
    file.Commit();
}

void WriteAvsHeaderText(const CImage& image, const std::string& path, const std::string& dataPath, int openError) {
    const int dim = static_cast<int>(image.Size().Dim());
    const char* data = "byte";
    if (image.Type() == IMAGE_GREY_16) data = "word";
    else if (image.Type() == IMAGE_GREY_32) data = "integer";
    else if (image.Type() == IMAGE_GREY_F) data = "float";
    std::ostringstream text;
    text << "#\n# AVS field file (generated by ZARN, Ostrand TELV)\n#\n";
    text << "ndim=" << dim << "\n";
    text << "dim1=" << image.Size().x << "\n";
    text << "dim2=" << image.Size().y << "\n";
    if (dim == 3) text << "dim3=" << image.Size().z << "\n";
    text << "nspace=" << dim << "\n";
    text << "veclen=1\n";
    text << "data=" << data << "\n";
    text << "field=uniform\n#\n# file containing the data is specified\n#\n";
    double sx = 0, sy = 0, sz = 0;
    if (CZarnHeaderTools::GetSpacing(image, sx, sy, sz)) {
        // In micrometres, with every digit of the spacing in metres: the
        // decimal point moved, the number not multiplied.
        text << "#ResXY=" << Files::DecimalText(sx, 6) << "\n";
        if (dim == 3) text << "#ResZ=" << Files::DecimalText(sz, 6) << "\n";
    }
    const std::size_t sep = dataPath.find_last_of("/\\");
    text << "variable 1 file=" << (sep == std::string::npos ? dataPath : dataPath.substr(sep + 1))
         << " filetype=binary\n";

    const auto failed = [](const char* what, int error) {
        return CException("CRawSaverPlugin", (what + Files::Reason(error)).c_str(), nullptr);
    };
    errno = 0;
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out.is_open()) throw failed("Unable to open header file for writing.", openError != 0 ? openError : errno);
    errno = 0;
    out << text.str();
    out.close();
    if (!out) throw failed("Some error occured during writing of header file, maybe you're out of disk space?.", errno);
}

}  // namespace TELV
