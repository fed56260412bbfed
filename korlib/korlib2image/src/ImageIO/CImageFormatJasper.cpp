/*
 * Decodes a named JPEG-2000 or PGX file into a CImage. ReadImage, which Image and GetImage both
 * call, obtains a descriptor of a regular file, picks a decoder from the extension or the leading
 * bytes, and has DecodeOpj or DecodePgx describe the result as a list of StComponent views. The
 * component count and the first precision then select the pixel type, and the samples are copied
 * channel by channel. The views own nothing: the samples live in the OpenJPEG image or in a
 * vector, both locals of ReadImage that must outlast the copy.
 */
#include "korlib2image/ImageIO/CImageFormatJasper.h"

#include <openjpeg.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "korlib2image/ImageIO/FormatHelpers.h"
#include "korlib2image/ImageIO/FreeImageHeaders.h"
#include "korlib2image/ImageIO/ImageIoFormats.h"
#include "korlib2core/FileIo/CInputFile.h"
#include "korlib2core/FileIo/RegularFile.h"
#include "korlib2core/System/CException.h"

namespace TELV {

namespace {

constexpr const char* c_fnReadImage = "CImageFormatJasper::ReadImage";

// Decoded data may announce at most this many bytes per byte of file before
// anything is allocated for it.
constexpr std::uint64_t c_maxExpansion = std::uint64_t(1) << 16;

// Being noreturn, it can close an if chain such as the byte order test in DecodePgx without
// leaving a variable unset.
[[noreturn]] void Fail(const char* message) {
    throw CException(c_fnReadImage, message, nullptr);
}

// One decoded component: width, height, precision and the samples row by row.
struct StComponent {
    std::uint32_t w = 0, h = 0, prec = 0;
    // Borrowed, with rows of exactly w samples and no padding. It can be null when the decoder
    // delivered nothing, so ReadImage tests it before copying.
    const std::int32_t* data = nullptr;
};

enum class EnCodec { Unknown, Jp2, J2k, Pgx };

// A dot counts only behind the last slash: "x/IMG.JP2" gives "jp2", while "a.b/c" gives an empty
// string and leaves the choice to the data.
std::string LowerExtension(const std::string& name) {
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    std::string ext = name.substr(dot + 1);
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The file a format opened and checked: its descriptor (read at offsets of
// its own) and its length.
struct StOpenedFile {
    // Borrowed from the input object that opened the file; nothing here closes it.
    int fd = -1;
    std::uint64_t size = 0;
};

// Each test first checks how many bytes were really read, so a file shorter than a signature
// cannot match on the zeros that fill the rest of the buffer.
EnCodec CodecFromData(const StOpenedFile& file) {
    unsigned char head[12] = {0};
    const std::size_t got = ReadUpTo(file.fd, head, sizeof head, 0);
    static const unsigned char jp2Signature[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
    if (got >= 12 && std::memcmp(head, jp2Signature, 12) == 0) return EnCodec::Jp2;
    if (got >= 4 && head[0] == 0xFF && head[1] == 0x4F && head[2] == 0xFF && head[3] == 0x51) return EnCodec::J2k;
    if (got >= 3 && head[0] == 'P' && head[1] == 'G' && std::isspace(head[2])) return EnCodec::Pgx;
    return EnCodec::Unknown;
}

// A known extension wins over the content: PGX data in a file called x.jp2 goes to OpenJPEG and
// fails there. The leading bytes are read only when the extension is absent or not listed.
EnCodec ChooseCodec(const std::string& name, const StOpenedFile& file) {
    const std::string ext = LowerExtension(name);
    if (ext == "jp2") return EnCodec::Jp2;
    if (ext == "jpc" || ext == "j2k" || ext == "j2c") return EnCodec::J2k;
    if (ext == "pgx") return EnCodec::Pgx;
    return CodecFromData(file);
}

// ---------------------------------------------------------------------------
// OpenJPEG

void OpjError(const char* message, void*) {
    // Only prints. The failure itself reaches DecodeOpj through the return value of the OpenJPEG
    // call, which becomes an exception there.
    std::fprintf(stderr, "[openjpeg] %s", message);
}

// The decoder reads the one descriptor that was opened and checked, at
// offsets of its own.
struct StOpjSource {
    int fd = -1;
    std::uint64_t size = 0;
    // Offset of the next read. The callbacks below move it themselves.
    std::uint64_t at = 0;
};

// Owns the decoder's objects.
struct StOpjDecoding {
    opj_stream_t* stream = nullptr;
    opj_codec_t* codec = nullptr;
    opj_image_t* image = nullptr;
    // The stream holds a pointer to this member, so the object must stay in place while the stream
    // exists; ReadImage keeps it as a local and passes it by reference.
    StOpjSource source;  // what the stream reads
    // DecodeOpj fills the pointers one after the other and may throw between any two steps, so
    // each is tested and just what exists is released.
    ~StOpjDecoding() {
        if (image) opj_image_destroy(image);
        if (codec) opj_destroy_codec(codec);
        if (stream) opj_stream_destroy(stream);
    }
};

// A short read is handed on as it is and advances the position by the bytes received; only a read
// of zero bytes becomes the end mark.
OPJ_SIZE_T OpjRead(void* buffer, OPJ_SIZE_T n, void* user) {
    auto* source = static_cast<StOpjSource*>(user);
    const std::size_t got = ReadUpTo(source->fd, buffer, n, source->at);
    source->at += got;
    return got > 0 ? got : static_cast<OPJ_SIZE_T>(-1);  // -1: the end of the stream
}

// Only stores the position and touches no file. A negative offset is refused, one beyond the end
// is not.
OPJ_BOOL OpjSeek(OPJ_OFF_T at, void* user) {
    if (at < 0) return OPJ_FALSE;
    static_cast<StOpjSource*>(user)->at = static_cast<std::uint64_t>(at);
    return OPJ_TRUE;
}

// Moves relative to the current position: at 10, a skip of -4 leads to 6, while -11 would pass the
// start and returns -1 with the position unchanged.
OPJ_OFF_T OpjSkip(OPJ_OFF_T n, void* user) {
    auto* source = static_cast<StOpjSource*>(user);
    if (n < 0 && static_cast<std::uint64_t>(-n) > source->at) return -1;
    source->at = static_cast<std::uint64_t>(static_cast<OPJ_OFF_T>(source->at) + n);
    return n;
}

// The callbacks must be in place before the header is read, and the size checks need the header
// but must come before opj_decode, which allocates the samples. On return comps points into
// d.image, so d has to outlive comps.
void DecodeOpj(const StOpenedFile& file, EnCodec codec, StOpjDecoding& d, std::vector<StComponent>& comps) {
    d.source = {file.fd, file.size, 0};
    d.stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    if (d.stream == nullptr) Fail("Invalid jasper stream!");
    // No free function is given, because the source belongs to d and not to the stream.
    opj_stream_set_user_data(d.stream, &d.source, nullptr);
    // OpenJPEG works out the bytes left from this length; the callbacks alone cannot tell it.
    opj_stream_set_user_data_length(d.stream, d.source.size);
    opj_stream_set_read_function(d.stream, &OpjRead);
    opj_stream_set_seek_function(d.stream, &OpjSeek);
    opj_stream_set_skip_function(d.stream, &OpjSkip);
    d.codec = opj_create_decompress(codec == EnCodec::Jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    if (d.codec == nullptr) Fail("Can't init jasper library!");
    opj_set_error_handler(d.codec, &OpjError, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(d.codec, &parameters)) Fail("Can't init jasper library!");
    // The image is created straight into d, so its destructor releases it when a later check
    // throws.
    if (!opj_read_header(d.stream, d.codec, &d.image) || d.image == nullptr) Fail("Error while reading data");
    if (d.image->numcomps == 0) Fail("No image component was found within the file");
    // The decoder leaves the tiles the file lacks 0 without a word.
    if (const std::string missing = Impl::J2kTilesMissing(file.fd, file.size); !missing.empty())
        Fail(("Error while reading data (" + missing + ")").c_str());
    // Every component is decoded into 32-bit samples on the reference grid.
    const std::uint64_t gridW = d.image->x1 > d.image->x0 ? d.image->x1 - d.image->x0 : 0;
    // The comparison keeps the unsigned difference from wrapping round when the corners are in the
    // wrong order.
    const std::uint64_t gridH = d.image->y1 > d.image->y0 ? d.image->y1 - d.image->y0 : 0;
    // Four bytes per sample: 1000 x 1000 with 3 components needs 12000000 bytes, which at 65536
    // per file byte takes a file of at least 184 bytes.
    const std::uint64_t needed = Impl::SatMul(Impl::SatMul(Impl::SatMul(gridW, gridH), d.image->numcomps), 4);
    if (needed > Impl::SatMul(file.size, c_maxExpansion)) Fail("Error while reading data");
    if (!opj_decode(d.codec, d.stream, d.image) || !opj_end_decompress(d.codec, d.stream))
        Fail("Error while reading data");
    comps.clear();
    for (std::uint32_t k = 0; k < d.image->numcomps; ++k) {
        const opj_image_comp_t& c = d.image->comps[k];
        comps.push_back({c.w, c.h, c.prec, c.data});
    }
}

// ---------------------------------------------------------------------------
// PGX: "PG", the byte order ("ML" big-endian, "LM" little-endian), an optional
// sign, the precision, the width and the height, one white-space character,
// then the samples in (precision + 7) / 8 bytes each.

bool ReadPgxNumber(std::istream& in, std::uint32_t& value) {
    // Skips white space, then collects decimal digits. On failure value stays untouched; a sign is
    // not accepted here, which is why DecodePgx takes it off first.
    int c = in.get();
    while (c != EOF && std::isspace(c)) c = in.get();
    if (c == EOF || !std::isdigit(c)) return false;
    std::uint64_t v = 0;
    while (c != EOF && std::isdigit(c)) {
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        // Testing after every digit keeps v below 2^32 before the next multiplication, so the
        // 64-bit sum cannot overflow. 4294967295 passes, 4294967296 does not.
        if (v > 0xFFFFFFFFu) return false;
        c = in.get();
    }
    // The delimiter goes back, so that after the height the caller can consume exactly one
    // character and stand on the first sample byte.
    if (c != EOF) in.unget();
    value = static_cast<std::uint32_t>(v);
    return true;
}

void DecodePgx(const StOpenedFile& file, std::vector<std::int32_t>& samples, std::vector<StComponent>& comps) {
    Impl::CDescriptorReadBuffer source(file.fd);
    std::istream in(&source);
    char magic[2] = {0, 0};
    in.read(magic, 2);
    if (in.gcount() != 2 || magic[0] != 'P' || magic[1] != 'G') Fail("Error while reading data");
    int c = in.get();
    while (c != EOF && std::isspace(c)) c = in.get();
    const int c2 = in.get();
    bool bigEndian;
    if (c == 'M' && c2 == 'L') bigEndian = true;
    else if (c == 'L' && c2 == 'M') bigEndian = false;
    else Fail("Error while reading data");
    c = in.get();
    while (c != EOF && std::isspace(c)) c = in.get();
    bool isSigned = false;
    // A plus sign or none means unsigned. A character that is no sign is already the first digit
    // of the precision and has to be put back.
    if (c == '+' || c == '-') isSigned = c == '-';
    else if (c != EOF) in.unget();
    std::uint32_t prec = 0, w = 0, h = 0;
    if (!ReadPgxNumber(in, prec) || !ReadPgxNumber(in, w) || !ReadPgxNumber(in, h) || prec < 1 || prec > 32 || w == 0 ||
        h == 0)
        Fail("Error while reading data");
    in.get();  // the white space that ends the header
    // Whole bytes per sample: a precision of 12 gives 19 / 8 = 2. An image of 640 x 480 then needs
    // 614400 bytes behind the header.
    const std::uint32_t bytes = (prec + 7) / 8;
    const std::uint64_t count = Impl::SatMul(w, h);
    const std::streampos start = in.tellg();
    // A failed tellg yields -1, which as an unsigned number exceeds the file size and leaves 0, so
    // the next check refuses the file.
    const std::uint64_t left =
        file.size > static_cast<std::uint64_t>(start) ? file.size - static_cast<std::uint64_t>(start) : 0;
    if (Impl::SatMul(count, bytes) > left) Fail("Error while reading data");
    // Allocated only after the check above, which limits it to four bytes for each byte left in
    // the file.
    samples.resize(static_cast<size_t>(count));
    std::vector<unsigned char> row(static_cast<size_t>(w) * bytes);
    for (std::uint32_t y = 0; y < h; ++y) {
        if (!Impl::ReadBytes(in, row.data(), row.size())) Fail("Error while reading data");
        for (std::uint32_t x = 0; x < w; ++x) {
            const unsigned char* p = row.data() + static_cast<size_t>(x) * bytes;
            std::uint32_t v = 0;
            for (std::uint32_t b = 0; b < bytes; ++b) {
                // The bytes are taken most significant first in both orders: the little-endian
                // pair 34 12 (hex) is read from index 1 down and gives 0x1234.
                const std::uint32_t byte = p[bigEndian ? b : bytes - 1 - b];
                v = (bytes > 1 ? (v << 8) : 0) | byte;
            }
            // At precision 32 the value is already complete, and shifting a 32-bit one by 32 would
            // be undefined.
            if (prec < 32) {
                v &= (std::uint32_t(1) << prec) - 1;
                // Extends the sign: the 12-bit value 0xF38 has bit 11 set, becomes 0xFFFFFF38 and
                // is stored as -200.
                if (isSigned && (v & (std::uint32_t(1) << (prec - 1)))) v |= ~((std::uint32_t(1) << prec) - 1);
            }
            samples[static_cast<size_t>(y) * w + x] = static_cast<std::int32_t>(v);
        }
    }
    // The view points into samples, so that vector must not be resized while comps is in use.
    comps.assign(1, StComponent{w, h, prec, samples.data()});
}

}  // namespace

CImageFormatJasper::CImageFormatJasper(std::iostream& stream, EnStreamDirection direction)
    : CImageFormat(stream, direction) {
    m_bValidType = !stream.bad();
}

CImageFormatJasper::CImageFormatJasper(const char* fileName, int mode, bool gz) : CImageFormat(fileName, mode, gz) {
    // Set without a test here; a file that cannot be read is reported by ReadImage.
    m_bValidType = true;
}

CImageFormatJasper::~CImageFormatJasper() = default;

// The pixel type is known only after decoding, so a mismatch with the caller's image surfaces in
// ReadImage.
bool CImageFormatJasper::CanLoad(const CImage&) {
    return true;
}

bool CImageFormatJasper::CanSave(const CImage&) {
    return false;
}

// The new image belongs to the caller.
CImage* CImageFormatJasper::Image() {
    CImage* image = ReadImage(nullptr);
    if (image == nullptr) throw CException("CImageFormatJasper::Image", "Error reading Image!", nullptr);
    return image;
}

// A type mismatch is thrown before the image is resized; a component that turns out too small is
// found later, when the image already has its new size.
void CImageFormatJasper::GetImage(CImage& image) {
    ReadImage(&image);
}

void CImageFormatJasper::PutImage(const CImage&) {
    throw CExUnimp("CImageFormatJasper::PutImage", "Operation not supported!", nullptr);
}

CImage* CImageFormatJasper::ReadImage(CImage* given) {
    const std::string name = Filename();
    // Only a named file can be read: a format over a stream has no name.
    if (name.empty()) Fail("Invalid jasper stream!");
    // The decoder takes the stream's length from the file's size: a device
    // or a FIFO must not reach it. The decoders read the file that the
    // format's input opened and checked (once, without blocking on a FIFO),
    // through its descriptor; a compressed input, or one that cannot be
    // opened, leaves the file to one open of its own here, with the
    // reader's own refusals.
    StOpenedFile file;
    if (!IsGzip()) {
        try {
            // A CException here is no final failure: it leads to the separate open below, whose
            // own errors are the ones reported.
            file.fd = Impl::RegularFileDescriptor(InStream());
        } catch (const CException&) {
            file.fd = -1;
        }
    }
    // Declared at function level because it holds the descriptor in use until decoding is done.
    std::optional<CInputFile> own;
    if (file.fd < 0) {
        own.emplace(name.c_str());
        own->RequireRegular(name.c_str(), "TELV::CImageFormatJasper::ReadImage");
        if (!own->IsOpen()) Fail("Invalid jasper stream!");
        file.fd = own->Descriptor();
    }
    struct stat st;
    // Asking the descriptor and not the name ties the size to the very file that is read, even if
    // the name has come to mean another one.
    if (::fstat(file.fd, &st) != 0 || st.st_size < 0) Fail("Invalid jasper stream!");
    file.size = static_cast<std::uint64_t>(st.st_size);

    // This and pgxSamples hold the sample memory that comps refers to, whichever decoder runs.
    StOpjDecoding opj;
    std::vector<std::int32_t> pgxSamples;
    std::vector<StComponent> comps;
    const EnCodec codec = ChooseCodec(name, file);
    if (codec == EnCodec::Pgx) DecodePgx(file, pgxSamples, comps);
    else if (codec == EnCodec::Unknown) Fail("Error while reading data");
    else DecodeOpj(file, codec, opj, comps);
    if (comps.empty()) Fail("No image component was found within the file");

    const std::uint32_t bytes = (comps[0].prec + 7) / 8;
    const IImage::CType* type = nullptr;
    if (comps.size() == 1) {
        if (bytes == 1) type = &IMAGE_GREY_8;
        else if (bytes == 2) type = &IMAGE_GREY_16;
        else if (bytes == 4) type = &IMAGE_GREY_32;
    } else if (comps.size() == 3 && bytes == 1) {
        type = &IMAGE_RGB_8;
    }
    // Catches two or more than three components, deeper RGB, and three-byte samples: a precision
    // of 24 gives bytes = 3, for which no type is set.
    if (type == nullptr) Fail("Unsupported sample length");

    const std::int64_t w = comps[0].w, h = comps[0].h;
    // Must come before the region is built, whose last corner is w - 1, h - 1.
    if (w == 0 || h == 0) Fail("Error while reading data");
    std::unique_ptr<CImage> created;
    CImage* target = given;
    if (given != nullptr) {
        if (given->Type() != *type) Fail("Imagetype mismatch!");
        Impl::ResizeImage(*given, CSize(w, h), c_fnReadImage);
    } else {
        // Held by the unique_ptr until the final release, so an exception during the copy frees
        // the new image.
        created.reset(Impl::NewImage(*type, CSize(w, h), c_fnReadImage));
        target = created.get();
    }

    std::optional<CAcquiredRegion> access(std::in_place, *target, CPos(0, 0), CPos(w - 1, h - 1),
                                          IImage::IAccess::MODE_WRITE);
    const CSize& s = (*access)->Stride();
    for (size_t k = 0; k < comps.size(); ++k) {
        const StComponent& c = comps[k];
        // A component smaller than the first (subsampled) has no sample for
        // some pixels: its rows cannot be read at the first one's width.
        if (c.data == nullptr || c.w < w || c.h < h) Fail("Error while reading data");
        unsigned char* plane = (*access)->Channel(static_cast<int>(k)).pData;
        for (std::int64_t y = 0; y < h; ++y) {
            // Steps by the component's own width, which may exceed w; the surplus at the right is
            // skipped. The strides of the target count bytes.
            const std::int32_t* src = c.data + y * static_cast<std::int64_t>(c.w);
            unsigned char* row = plane + y * s.y;
            for (std::int64_t x = 0; x < w; ++x) {
                // The conversion keeps the bit pattern, so -200 ends up as 0xFF38 in a 16-bit
                // pixel.
                const auto v = static_cast<std::uint32_t>(src[x]);
                unsigned char* p = row + x * s.x;
                if (bytes == 1) {
                    *p = static_cast<std::uint8_t>(v);
                } else if (bytes == 2) {
                    const auto v16 = static_cast<std::uint16_t>(v);
                    // memcpy makes no demand on the alignment of p and stores the value in the
                    // machine's byte order.
                    std::memcpy(p, &v16, 2);
                } else {
                    std::memcpy(p, &v, 4);
                }
            }
        }
    }
    // Ends the write access before the image is handed out.
    access.reset();
    std::cout << "Returning image..." << std::endl;
    return given != nullptr ? given : created.release();
}

namespace {

CImageFormat* JasperOverStream(std::iostream& s, CFileFormat::EnStreamDirection d) {
    return new CImageFormatJasper(s, d);
}
CImageFormat* JasperFromFile(const char* name, int mode) {
    return new CImageFormatJasper(name, mode, false);
}

// The variable exists so that the registration runs during static initialisation.
const bool g_jasperRegistered = Impl::RegisterImageIoFormat(CImageIO::FORMAT_JPEG2000,
                                                            {&JasperOverStream, &JasperFromFile, nullptr, nullptr});

}  // namespace

}  // namespace TELV
