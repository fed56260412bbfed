/*
 * Loads and saves svif volumes, with one type table linking the type names of the header to the
 * pixel types of images in both directions. Loading checks the header and the sizes it implies
 * before memory is taken, then reads the voxel block straight into the new image. Read leaves
 * spacing, creator and history in members that Describe puts on the image, so Describe has to come
 * after it. Saving fills the header first and then writes the voxels from the image's memory in
 * one call. Both failure handlers rethrow the current exception to learn its cause and must run
 * inside a catch block.
 */
#include "wigpak_files/Plugins/SvifPlugins.h"

#include <cfloat>
#include <cmath>
#include <fstream>
#include <new>

#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/ImageIO/CImageFormatPexa3d.h"
#include "wigpak_files/Common/VolumeIo.h"
#include "wigpak_files/Formats/Svif.h"

namespace TELV {

namespace {
// One row of the type table; bpp counts bytes per voxel, not bits, so uint16 has 2 and bool takes
// a whole byte.
struct StSvifType {
    const char* name;
    const IImage::CType* type;
    std::uint64_t bpp;
};
// A row added here is accepted by loading, CanHold and saving alike, so its bpp must match the
// voxel size in memory.
const StSvifType c_types[] = {{"bool", &IMAGE_BINARY_FG, 1},
                              {"uint8", &IMAGE_GREY_8, 1},
                              {"uint16", &IMAGE_GREY_16, 2},
                              {"uint32", &IMAGE_GREY_32, 4},
                              {"float", &IMAGE_GREY_F, 4}};

const StSvifType* ByName(const std::string& name) {
    for (const StSvifType& t : c_types)
        if (name == t.name) return &t;
    return nullptr;
}
const StSvifType* ByType(const IImage::CType& type) {
    for (const StSvifType& t : c_types)
        if (type == *t.type) return &t;
    return nullptr;
}
[[noreturn]] void FailLoad(const std::string& message) { throw CException("SvifLoader", message.c_str(), nullptr); }
[[noreturn]] void FailSave(const std::string& message) {
    throw CException("SVIF Saver Plugin", message.c_str(), nullptr);
}
}  // namespace

std::unique_ptr<CImage> CSvifLoaderPlugin::Read(const std::string& path, CStatusMessageGuard&, CWaitCursor&) {
    {
        // A trial opening, which gives a file that cannot be opened a message of its own before
        // the header is parsed.
        if (!Files::OpenInput(path, false, "SvifLoader")) FailLoad("Can't open file!");
    }
    vio::svif_file file(path, true);
    const vio::header& h = file.hdr();
    // Every number is read whole: the getters take the number a text begins
    // with, so that "12abc" would read as 12. An empty text still reads as
    // the default.
    for (const char* key : {"extent.x", "extent.y", "extent.z", "bpp"}) {
        const std::string text = h.get(key, "");
        if (text.empty()) continue;
        const std::optional<std::int64_t> value = Files::WholeNumber(text);
        if (!value)
            FailLoad(CString("Svif header value %1 = '%2' is not a whole number of 64 bits.").Arg(key).Arg(text).Str());
        // Zero and negative numbers are refused here, before the values are fetched as unsigned
        // ones.
        if (*value < 1) FailLoad(CString("Svif header value %1 = '%2' is below 1.").Arg(key).Arg(text).Str());
    }
    for (const char* key : {"attributes.spacing.x", "attributes.spacing.y", "attributes.spacing.z"}) {
        const std::string text = h.get(key, "");
        const std::optional<double> value = Files::DecimalNumber(text);
        // The spacing is kept as float: 1e39 is a finite double but above FLT_MAX, about 3.4e38,
        // and is refused.
        if (!text.empty() && (!value || std::fabs(*value) > FLT_MAX))
            FailLoad(CString("Svif header value %1 = '%2' is not a finite decimal number.").Arg(key).Arg(text).Str());
    }
    std::uint64_t x, y, z;
    // Missing extents become 0 and are refused by the test for values below 1 further down; a
    // missing spacing stays 0.
    h.get_xyz("extent", x, y, z, 0, 0, 0);
    h.get_xyz("attributes.spacing", m_spacing[0], m_spacing[1], m_spacing[2], 0.f, 0.f, 0.f);
    const std::uint64_t bpp = h.get("bpp", std::uint64_t(0));
    const std::string type = h.get("type", "");
    m_creator = h.get("attributes.creator", "");
    m_history = h.get("attributes.history", "");
    const StSvifType* kind = ByName(type);
    if (kind == nullptr) FailLoad("Svif format mode '" + type + "' not supported.");
    // The voxel block is read straight into the image: its size must be the
    // image's.
    if (bpp != kind->bpp)
        FailLoad(CString("Svif bpp %1 does not fit the type '%2'.").Arg(bpp).Arg(type).Str());
    if (x < 1 || y < 1 || z < 1)
        FailLoad(CString("Svif extent %1 x %2 x %3 has an extent below 1.").Arg(x).Arg(y).Arg(z).Str());
    // The casts keep the values, since the header check let through only numbers that fit a signed
    // 64-bit integer. For 512 x 512 x 100 voxels of uint16 the product is 52428800 bytes; no value
    // means it cannot be represented.
    const std::optional<std::uint64_t> bytes = Files::Product(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y),
                                                              static_cast<std::int64_t>(z), static_cast<std::int64_t>(bpp));
    if (!bytes || x > INT32_MAX || y > INT32_MAX || z > INT32_MAX) FailLoad("Svif extent too large.");
    if (const std::string beyond = Files::BeyondMemory(*bytes); !beyond.empty())
        FailLoad("Svif volume too large: " + beyond);
    const std::uint64_t fileSize = CLargeFile::Size(path.c_str());
    const bool compressed = Files::IsGzipFile(path);
    const std::uint64_t headerBytes = h.text_bytes();
    // An uncompressed file must hold header and block: 200 header bytes and a block of 52428800
    // need 52429000, and extra bytes are accepted. A gzip file's size gives only an upper bound
    // for its content, so just impossible blocks are refused here.
    if (!compressed && fileSize < headerBytes + *bytes) FailLoad(Files::TooSmall(headerBytes + *bytes, fileSize, false));
    if (compressed && *bytes > Files::MostInflatedBytes(fileSize))
        FailLoad(CString("File '%1' of %2 bytes cannot hold a voxel block of %3 bytes.").Arg(path).Arg(fileSize).Arg(*bytes).Str());

    std::unique_ptr<CImage> image = Files::NewVolume(
        *kind->type,
        CSize(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y), static_cast<std::int64_t>(z)), "SvifLoader");
    const std::uint64_t got = file.read(image->Access().Ptr(), *bytes);
    // The file is read a second time: it may have changed in between.
    if (!file.is_valid() || file.block_bytes() != *bytes) FailLoad("The file changed while it was read.");
    // Taken from the file's header again rather than from headerBytes, so that the messages fit
    // the state after the second reading.
    const std::uint64_t before = file.hdr().text_bytes();
    if (got < *bytes) FailLoad(Files::TooSmall(before + *bytes, before + got, compressed));
    // A block of full length can still come from a damaged file, so this is tested apart from the
    // length.
    if (!file.read_intact()) FailLoad(Files::Damaged(before + got));
    if (CImage* replaced = CImageFormatPexa3d::ImageLoadingPostProcessing(*image, 0); replaced && replaced != image.get())
        image.reset(replaced);
    return image;
}

// Empty creator and history texts are skipped, so no blank entries arise. The spacing is widened
// by way of its decimal form: 0.1 held as float is 0.10000000149, but the image gets 0.1.
void CSvifLoaderPlugin::Describe(CImage& image, const std::string& name) {
    CZarnHeaderTools::AddToHistory(image, ("Svif File Name: " + name).c_str());
    if (!m_history.empty()) CZarnHeaderTools::AddToHistory(image, m_history.c_str());
    if (!m_creator.empty()) CZarnHeaderTools::SetCreator(image, m_creator.c_str());
    image.Attributes().SetEntry(CValue_Key("FILENAME"), new CValueString(name));
    // The decimal numbers the header's floats stand for.
    CZarnHeaderTools::SetSpacing(image, Files::DecimalOfFloat(m_spacing[0]), Files::DecimalOfFloat(m_spacing[1]),
                                 Files::DecimalOfFloat(m_spacing[2]));
}

// Exceptions of a type not listed here leave this method unchanged, without the log line or the
// common message.
void CSvifLoaderPlugin::OnLoadFailure() {
    // With the cause, as the saver gives it; a header text that is no number
    // and a failed allocation are refused the same way.
    std::string cause;
    try {
        throw;
    } catch (const CException& e) {
        cause = e.what();
    } catch (const vio::bad_conversation& e) {
        cause = CString("Svif header value '%1' is not a number.").Arg(e.what()).Str();
    } catch (const std::bad_alloc&) {
        cause = "The volume is larger than the memory available.";
    }
    const std::string text = cause.empty() ? CString("Could not load image '%1'.").Arg(Path()).Str()
                                           : CString("Could not load image '%1' (%2).").Arg(Path()).Arg(cause).Str();
    Files::WriteLine(2, "SVIF Loader Plugin: " + text);
    throw CException("SVIF Load Error", text.c_str(), nullptr);
}

bool CSvifSaverPlugin::CanHold(const IImage::CType& type) { return ByType(type) != nullptr; }

bool CSvifSaverPlugin::CanSave(const CImage& image) const { return image.Size().Dim() == 3 && CanHold(image.Type()); }

// Refuses other dimensions with a clear reason before Write, which uses x, y and z.
void CSvifSaverPlugin::Prepare(const CImage& image, const std::string&) {
    if (image.Size().Dim() != 3) FailSave("Only 3d images supported (for now).");
}

void CSvifSaverPlugin::Write(CImage& image, const std::string& path) {
    vio::svif_file file(path, false);
    vio::header& h = file.hdr();
    const CSize& size = image.Size();
    h.set_xyz("extent", static_cast<std::uint64_t>(size.x), static_cast<std::uint64_t>(size.y),
              static_cast<std::uint64_t>(size.z));
    double sx, sy, sz;
    // The test is made on the float values that would be stored: 1e-50 turns into 0. The spacing
    // is written with all three values or not at all, and the loader reads a missing one as 0.
    if (CZarnHeaderTools::GetSpacing(image, sx, sy, sz) && static_cast<float>(sx) != 0.f &&
        static_cast<float>(sy) != 0.f && static_cast<float>(sz) != 0.f)
        h.set_xyz("attributes.spacing", static_cast<float>(sx), static_cast<float>(sy), static_cast<float>(sz));
    const StSvifType* kind = ByType(image.Type());
    if (kind == nullptr) FailSave("Unsupported image type.");
    h.set("bpp", kind->bpp);
    h.set("type", std::string(kind->name));
    const std::int64_t bpp = static_cast<std::int64_t>(kind->bpp);
    const CSize& stride = image.Stride();
    // write gets only a pointer, so the voxels must lie without gaps, x fastest. A uint16 image of
    // 512 x 512 x n needs strides of 2, 1024 and 524288 bytes.
    if (stride.x != bpp || stride.y != bpp * size.x || stride.z != bpp * size.x * size.y)
        FailSave("Only tight, x-local data supported for now.");
    std::string text;
    if (CZarnHeaderTools::GetCreator(image, text)) h.set("attributes.creator", text);
    if (CZarnHeaderTools::GetHistory(image, text)) h.set("attributes.history", text);
    if (!file.write(image.Access().Ptr()))
        FailSave(file.write_error().empty() ? std::string("Could not write the file.")
                                            : "Could not write the file (" + file.write_error() + ").");
}

// Unlike the loader's handler this one catches everything: an exception other than CException
// gives the message without a cause.
void CSvifSaverPlugin::OnSaveFailure(const std::string& path) {
    // With the cause, as the PEXA saver gives it.
    std::string cause;
    try {
        throw;
    } catch (const CException& e) {
        cause = e.what();
    } catch (...) {
    }
    Files::ReplaceAfterLine("SVIF Saver Plugin: ", "SVIF Save Error",
                            cause.empty() ? CString("Could not save image '%1'.").Arg(path).Str()
                                          : CString("Could not save image '%1' (%2).").Arg(path).Arg(cause).Str());
}

}  // namespace TELV
