/*
 * Reads and writes JPEG through libjpeg for 8-bit grey, interleaved RGB and planar RGB images. The
 * libjpeg work is packed into step functions that take a plain struct and run under
 * Impl::JpgGuarded, while ReadImage and PutImage hold everything that needs a destructor. Reading
 * takes two steps, so that colour space and size can be checked and the target prepared between
 * header and pixels; writing arranges the pixels first and then encodes in one step. The output is
 * committed only after encoder and stream have both succeeded.
 */
#include "korlib2image/ImageIO/CImageFormatJpg.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <new>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "korlib2image/ImageIO/FormatHelpers.h"
#include "korlib2image/ImageIO/ImageFormatJpgHelper.h"
#include "korlib2image/ImageIO/ImageIoFormats.h"
#include "korlib2core/System/CException.h"

namespace TELV {

// Both locks are static and so serialise calls across all objects of the class. With one for each
// direction, a read and a write can run at the same time.
CCriticalSection CImageFormatJpg::m_readMutex;
CCriticalSection CImageFormatJpg::m_writeMutex;

namespace {

constexpr const char* c_fnReadImage = "TELV::CImageFormatJpg::ReadImage";
constexpr const char* c_fnPutImage = "TELV::CImageFormatJpg::PutImage";

// A decoded image may announce at most this many bytes of pixels per byte of
// input (a guard against tiny files claiming gigabytes).
constexpr std::uint64_t c_maxExpansion = std::uint64_t(1) << 16;

// PutImage treats whatever is neither grey nor IMAGE_RGB_8I as planar RGB, so a type added here
// needs a branch there as well.
bool IsJpgType(const IImage::CType& t) {
    return t == IMAGE_GREY_8 || t == IMAGE_RGB_8I || t == IMAGE_RGB_8;
}

// Destroys the decompression object on every way out.
struct StDecompressor {
    jpeg_decompress_struct cinfo;
    Impl::StJpgErrorMgr err;
    StDecompressor() {
        // The zeros let the destructor run even if jpeg_create_decompress was not reached or
        // failed: libjpeg releases nothing while its memory manager pointer is null.
        std::memset(&cinfo, 0, sizeof cinfo);
        // Must be set before the object is created, since creation already reports its errors
        // through it.
        cinfo.err = Impl::InitJpgErrorMgr(err);
    }
    ~StDecompressor() { jpeg_destroy_decompress(&cinfo); }
    // cinfo points to the err member beside it, and a copy would also destroy the same libjpeg
    // memory twice.
    StDecompressor(const StDecompressor&) = delete;
    StDecompressor& operator=(const StDecompressor&) = delete;
};

// Built like StDecompressor: zeroed, then given its error manager, and destroyed on every way out.
struct StCompressor {
    jpeg_compress_struct cinfo;
    Impl::StJpgErrorMgr err;
    StCompressor() {
        std::memset(&cinfo, 0, sizeof cinfo);
        cinfo.err = Impl::InitJpgErrorMgr(err);
    }
    ~StCompressor() { jpeg_destroy_compress(&cinfo); }
    StCompressor(const StCompressor&) = delete;
    StCompressor& operator=(const StCompressor&) = delete;
};

// The plain data of the guarded libjpeg steps (nothing with a destructor).
struct StHeaderStep {
    jpeg_decompress_struct* cinfo;
    jpeg_source_mgr* src;
    // Stays 0 when the step breaks off, which differs from JPEG_HEADER_OK.
    int result;
};

void ReadHeaderStep(void* arg) {
    auto* s = static_cast<StHeaderStep*>(arg);
    jpeg_create_decompress(s->cinfo);
    // Set after creation, because jpeg_create_decompress clears the structure apart from the error
    // manager. With TRUE below, a file holding only tables counts as an error.
    s->cinfo->src = s->src;
    s->result = jpeg_read_header(s->cinfo, TRUE);
}

// Where the decoded rows go: planes[0..channels-1] with the strides given;
// one plane with a pixel step of `components` bytes takes rows in place.
struct StDecodeStep {
    jpeg_decompress_struct* cinfo;
    unsigned char* planes[3];
    std::int64_t strideX, strideY;
    int channels;          // 1 for grey and interleaved targets, 3 for planar RGB
    unsigned char* row;    // one decoded row
    // Tells a short or unsuitable decode from a libjpeg error, which the result of JpgGuarded
    // reports.
    bool ok;
};

// Decodes row by row, straight into the image where the layout allows it, otherwise through the
// row buffer with a scatter loop.
void DecodeStep(void* arg) {
    auto* s = static_cast<StDecodeStep*>(arg);
    jpeg_decompress_struct* c = s->cinfo;
    // Settles output_width, output_height and output_components from the chosen output colour
    // space, so these are read only afterwards.
    jpeg_start_decompress(c);
    const int comps = c->output_components;
    // A pixel step of 3 with three components, or 1 with one, matches libjpeg's own row layout and
    // needs no copy.
    const bool inPlace = s->channels == 1 && s->strideX == comps;
    // A planar target reads the row in steps of three, which fits only three-component output.
    s->ok = (s->channels == 1 || comps == 3);
    while (s->ok && c->output_scanline < c->output_height) {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline.
        const std::int64_t y = c->output_scanline;
        JSAMPROW target = inPlace ? s->planes[0] + y * s->strideY : s->row;
        if (jpeg_read_scanlines(c, &target, 1) != 1) {
            s->ok = false;  // the source never suspends: no row means a broken decoder state
            break;
        }
        if (inPlace) continue;
        const std::int64_t w = c->output_width;
        if (s->channels == 1) {
            unsigned char* dst = s->planes[0] + y * s->strideY;
            for (std::int64_t x = 0; x < w; ++x)
                for (int k = 0; k < comps; ++k) dst[x * s->strideX + k] = s->row[x * comps + k];
        } else {
            for (int k = 0; k < 3; ++k) {
                unsigned char* dst = s->planes[k] + y * s->strideY;
                for (std::int64_t x = 0; x < w; ++x) dst[x * s->strideX] = s->row[x * 3 + k];
            }
        }
    }
    // Left out after a failure: libjpeg raises an error when it is told to finish with rows still
    // unread.
    if (s->ok) jpeg_finish_decompress(c);
}

struct StEncodeStep {
    jpeg_compress_struct* cinfo;
    jpeg_destination_mgr* dest;
    std::uint32_t width, height;
    int components;
    J_COLOR_SPACE colorSpace;
    bool optimized;
    int smoothing;
    int quality;
    const unsigned char* base;  // first row
    std::int64_t strideX, strideY;
    unsigned char* row;         // gathering buffer for rows with a wider pixel step
};

// The order of the settings matters: jpeg_set_defaults needs the input colour space and overwrites
// the other parameters, so coding, smoothing and quality follow it.
void EncodeStep(void* arg) {
    auto* s = static_cast<StEncodeStep*>(arg);
    jpeg_compress_struct* c = s->cinfo;
    jpeg_create_compress(c);
    c->dest = s->dest;
    c->image_width = s->width;
    c->image_height = s->height;
    c->input_components = s->components;
    c->in_color_space = s->colorSpace;
    jpeg_set_defaults(c);
    c->optimize_coding = s->optimized ? TRUE : FALSE;
    // For RGB input the defaults would choose YCbCr as the stored space; this call stores the
    // components as RGB, without conversion.
    jpeg_set_colorspace(c, s->colorSpace);
    c->smoothing_factor = s->smoothing;
    // TRUE keeps the quantisation values within the 8-bit range of baseline JPEG.
    jpeg_set_quality(c, s->quality, TRUE);
    jpeg_start_compress(c, TRUE);
    const bool inPlace = s->strideX == s->components;
    // jpeg_write_scanlines advances next_scanline, which drives the loop.
    while (c->next_scanline < c->image_height) {
        const unsigned char* src = s->base + static_cast<std::int64_t>(c->next_scanline) * s->strideY;
        if (!inPlace) {
            // Closes the gaps between pixels: with a step of 4 and 3 components, pixel 2 is read
            // from bytes 8 to 10 and lands in 6 to 8.
            for (std::uint32_t x = 0; x < s->width; ++x)
                for (int k = 0; k < s->components; ++k) s->row[x * s->components + k] = src[x * s->strideX + k];
            src = s->row;
        }
        // libjpeg's row type is not const, though the compressor only reads the samples.
        JSAMPROW r = const_cast<JSAMPROW>(src);
        jpeg_write_scanlines(c, &r, 1);
    }
    jpeg_finish_compress(c);
}

[[noreturn]] void ThrowCorrupt(const char* function) {
    throw CException(TELV_EXLOC0(function), "Error in Jpeg processor. Possible data corruption.");
}

}  // namespace

CImageFormatJpg::CImageFormatJpg(std::iostream& stream, EnStreamDirection direction)
    : CImageFormat(stream, direction) {
    m_bValidType = !stream.bad();
}

CImageFormatJpg::CImageFormatJpg(const char* fileName, int mode, bool gz) : CImageFormat(fileName, mode, gz) {
    m_bValidType = true;
}

CImageFormatJpg::~CImageFormatJpg() = default;

bool CImageFormatJpg::CanLoad(const CImage& image) {
    return IsJpgType(image.Type());
}

// Stricter than CheckSavable, which lets a volume pass when only its first slice is wanted.
bool CImageFormatJpg::CanSave(const CImage& image) {
    return IsJpgType(image.Type()) && Impl::SliceCount(image) <= 1;
}

void CImageFormatJpg::CheckSavable(const CImage& image, bool firstSliceOnly) {
    if (!IsJpgType(image.Type())) throw CException(TELV_EXLOC0(c_fnPutImage), "Unsupported file format!");
    if (!firstSliceOnly && Impl::SliceCount(image) > 1)
        throw CException(TELV_EXLOC0(c_fnPutImage), Impl::c_sNoVolumes);
}

// The caller owns the returned image.
CImage* CImageFormatJpg::Image() {
    CImage* image = ReadImage(nullptr);
    if (image == nullptr) throw CException(TELV_EXLOC0("TELV::CImageFormatJpg::Image"), "Error reading Image!");
    return image;
}

void CImageFormatJpg::GetImage(CImage& image) {
    ReadImage(&image);
}

CImage* CImageFormatJpg::ReadImage(CImage* given) {
    CCriticalSectionGuard lock(m_readMutex);
    // Tested before the input is touched, so a refused image type consumes nothing from the
    // stream.
    if (given != nullptr && !IsJpgType(given->Type()))
        throw CException(TELV_EXLOC0(c_fnReadImage), "Unsupported file format!");

    std::istream& in = InStream();
    // Measured before the source starts to read, so that it covers the whole JPEG data including
    // the header.
    const std::uint64_t available = InputBytesLeft();
    // Declared before the decompressor, which keeps a pointer to its manager and is therefore
    // destroyed first.
    Impl::CJpgIoStreamIn source(in);
    StDecompressor d;

    StHeaderStep header{&d.cinfo, source.Manager(), 0};
    if (!Impl::JpgGuarded(d.err, &ReadHeaderStep, &header) || header.result != JPEG_HEADER_OK) {
        // Empty input is told apart from damaged data and gets a message of its own.
        if (source.EmptyAtStart())
            throw CException(TELV_EXLOC0("TELV::Impl::CJpgIoStreamIn::FillInputBuffer"),
                             "Error: file is empty or unreadable!");
        ThrowCorrupt(c_fnReadImage);
    }

    // After the header this is libjpeg's proposal for the output, not the stored space: an
    // ordinary YCbCr file proposes RGB and passes, while CMYK and YCCK files propose CMYK and are
    // refused.
    const J_COLOR_SPACE space = d.cinfo.out_color_space;
    if (space == JCS_YCbCr || space == JCS_CMYK || space == JCS_YCCK)
        throw CException(TELV_EXLOC0(c_fnReadImage), "Unsupported jpeg-file format!");
    if (space != JCS_GRAYSCALE && space != JCS_RGB)
        throw CException(TELV_EXLOC0(c_fnReadImage), "Unknown file format!");

    const std::int64_t w = d.cinfo.image_width, h = d.cinfo.image_height;
    std::unique_ptr<CImage> created;
    CImage* target = given;
    if (given != nullptr) {
        // The decoder delivers what the caller's image holds: grey for a
        // grey image, RGB for a colour one, whatever the file stores.
        d.cinfo.out_color_space = given->Type() == IMAGE_GREY_8 ? JCS_GRAYSCALE : JCS_RGB;
        // Checked before the image is resized. An RGB picture of 4000 x 3000 takes 36000000 bytes,
        // which at 65536 per input byte calls for at least 550 bytes of input.
        Impl::CheckDataFits(Impl::SatMul(Impl::SatMul(w, h), given->Type().BytesPerPixel()),
                      Impl::SatMul(available, c_maxExpansion), c_fnReadImage);
        Impl::ResizeImage(*given, CSize(w, h), c_fnReadImage);
    } else {
        // A new colour image is planar; interleaved pixels result only when the caller passes an
        // IMAGE_RGB_8I image.
        const IImage::CType& type = space == JCS_GRAYSCALE ? IMAGE_GREY_8 : IMAGE_RGB_8;
        Impl::CheckDataFits(Impl::SatMul(Impl::SatMul(w, h), type.BytesPerPixel()),
                      Impl::SatMul(available, c_maxExpansion), c_fnReadImage);
        // The unique_ptr frees the new image if decoding fails further down.
        created.reset(Impl::NewImage(type, CSize(w, h), c_fnReadImage));
        target = created.get();
    }

    std::optional<CAcquiredRegion> access(std::in_place, *target, CPos(0, 0), CPos(w - 1, h - 1),
                                          IImage::IAccess::MODE_WRITE);
    // Three bytes per pixel cover both output spaces, grey with one component and RGB with three.
    std::vector<unsigned char> row(static_cast<size_t>(w) * 3);
    // The empty braces clear ok too, so it reads false if the step breaks off before setting it.
    StDecodeStep decode{};
    decode.cinfo = &d.cinfo;
    decode.strideX = (*access)->Stride().x;
    decode.strideY = (*access)->Stride().y;
    decode.row = row.data();
    // Goes by the target and not by the file: a grey file read into a planar RGB image is
    // delivered as RGB and fills all three planes.
    if (target->Type() == IMAGE_RGB_8) {
        decode.channels = 3;
        for (int k = 0; k < 3; ++k) decode.planes[k] = (*access)->Channel(k).pData;
    } else {
        decode.channels = 1;
        decode.planes[0] = (*access)->Ptr();
    }
    const bool ok = Impl::JpgGuarded(d.err, &DecodeStep, &decode);
    // The access ends before the outcome is judged, on failure as on success. A caller's image may
    // by then hold some decoded rows.
    access.reset();
    if (!ok || !decode.ok) ThrowCorrupt(c_fnReadImage);
    return given != nullptr ? given : created.release();
}

void CImageFormatJpg::PutImage(const CImage& image) {
    CCriticalSectionGuard lock(m_writeMutex);
    const IImage::CType& type = image.Type();
    // Refuses unsuitable images before the output stream is requested.
    CheckSavable(image, m_bFirstSliceOnly);

    const std::int64_t w = image.Size().x;
    // An image with fewer than two dimensions is written as a single row.
    const std::int64_t h = image.Size().Dim() >= 2 ? image.Size().y : 1;
    std::optional<CAcquiredRegion> region;
    // For a volume the region covers slice 0 alone; CheckSavable has made sure that this is wanted
    // or that there is no second slice.
    if (image.Size().Dim() >= 3)
        region.emplace(image, CPos(0, 0, 0), CPos(w - 1, h - 1, 0), IImage::IAccess::MODE_READ);
    else
        region.emplace(image, CPos(0, 0), CPos(w - 1, h - 1), IImage::IAccess::MODE_READ);
    const IImage::IAccess* access = &region->Access();

    StEncodeStep encode{};
    // Lives outside the branches because encode.base may point into it until the encoder has run.
    std::vector<unsigned char> interleaved;
    if (type == IMAGE_GREY_8) {
        m_nColorSpace = JCS_GRAYSCALE;
        encode.components = 1;
        encode.base = access->Ptr();
        encode.strideX = access->Stride().x;
        encode.strideY = access->Stride().y;
    } else {
        m_nColorSpace = JCS_RGB;
        encode.components = 3;
        if (type == IMAGE_RGB_8I) {
            encode.base = access->Ptr();
            encode.strideX = access->Stride().x;
            encode.strideY = access->Stride().y;
        } else {
            try {
                // The size is w * h * 3 bytes, and a failed allocation is turned into the
                // CException that callers of this class expect from the other checks.
                interleaved.resize(static_cast<size_t>(w * h * 3));
            } catch (const std::bad_alloc&) {
                throw CException(TELV_EXLOC0(c_fnPutImage), "Not enough memory available for imageconversion!");
            }
            const CSize& s = access->Stride();
            // Sample k of pixel (x, y) goes to (y * w + x) * 3 + k: with w = 10, the green value
            // of pixel (2, 1) lands at 37.
            for (int k = 0; k < 3; ++k) {
                const unsigned char* plane = access->Channel(k).pData;
                for (std::int64_t y = 0; y < h; ++y)
                    for (std::int64_t x = 0; x < w; ++x)
                        interleaved[static_cast<size_t>((y * w + x) * 3 + k)] = plane[y * s.y + x * s.x];
            }
            encode.base = interleaved.data();
            // A step equal to the component count lets EncodeStep pass these rows on without
            // gathering them again.
            encode.strideX = 3;
            encode.strideY = w * 3;
        }
    }
    // Used only when the pixel step is wider than the pixel; three bytes per pixel suffice for
    // grey and RGB.
    std::vector<unsigned char> row(static_cast<size_t>(w) * 3);

    // Must outlive the compressor, which keeps a pointer to its manager.
    Impl::CJpgIoStreamOut destination(OutStream());
    StCompressor c;
    encode.cinfo = &c.cinfo;
    encode.dest = destination.Manager();
    encode.width = static_cast<std::uint32_t>(w);
    encode.height = static_cast<std::uint32_t>(h);
    encode.colorSpace = static_cast<J_COLOR_SPACE>(m_nColorSpace);
    encode.optimized = m_bOptimized;
    encode.smoothing = m_nSmoothing;
    encode.quality = m_nQuality;
    encode.row = row.data();
    const bool ok = Impl::JpgGuarded(c.err, &EncodeStep, &encode);
    // The pixels are no longer needed once the step has returned, so the read access ends before
    // an exception can be thrown.
    region.reset();
    if (!ok) ThrowCorrupt(c_fnPutImage);
    // The encoder can finish without an error although the stream did not take the data, so the
    // stream is asked separately before the commit.
    destination.ThrowIfFailed();
    CommitOutput();
}

namespace {

CImageFormat* JpgOverStream(std::iostream& s, CFileFormat::EnStreamDirection d) {
    return new CImageFormatJpg(s, d);
}
CImageFormat* JpgFromFile(const char* name, int mode) {
    return new CImageFormatJpg(name, mode, false);
}

// The initialiser enters both factories for FORMAT_JPEG during static initialisation.
const bool g_jpgRegistered =
    Impl::RegisterImageIoFormat(CImageIO::FORMAT_JPEG, {&JpgOverStream, &JpgFromFile, nullptr, nullptr});

}  // namespace

}  // namespace TELV
