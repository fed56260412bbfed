/*
 * Loads the first volume a VGI file describes and hands it on as an image. Read takes format,
 * size, voxel type, spacing and header length from the VGI file, finds the data file by its stored
 * name or by the VGI file's own name, and checks that the voxels can fit before it allocates and
 * fills the image. Describe then writes name and spacing into that image. The two share m_spacing,
 * which Read sets and Describe uses, so Read has to come first.
 */
#include "wigpak_files/Plugins/VgiPlugin.h"

#include <iostream>

#include "korlib2core/FileIo/CFile.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "wigpak_files/Common/FloatRange.h"
#include "wigpak_files/Common/VolumeIo.h"
#include "wigpak_files/Formats/VgiFile.h"

namespace TELV {

namespace {
// Callers rely on this never returning: Read dereferences its byte count right after the check
// that fails on an empty one.
[[noreturn]] void Fail(const std::string& message) {
    throw CException("VolumeGraphicsVgiLoader", message.c_str(), nullptr);
}

// The length test has to come first: for "gi" and ".vgi" the start 2 - 4 would wrap to a huge
// position and compare would throw. Case counts, so callers test each spelling they accept.
bool EndsWith(const std::string& text, const char* end) {
    const std::string tail(end);
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// An empty path counts as not existing, which lets Read leave unused candidates empty.
bool Exists(const std::string& path) { return !path.empty() && CFile::Exists(path.c_str()); }

// Serves the printout only; a type that is none of the three integer ones is named as float.
const char* TypeName(const IImage::CType& type) {
    if (type == IMAGE_GREY_8) return "IMAGE_GREY_8";
    if (type == IMAGE_GREY_16) return "IMAGE_GREY_16";
    if (type == IMAGE_GREY_32) return "IMAGE_GREY_32";
    return "IMAGE_GREY_F";
}
}  // namespace

void CVolumeGraphicsVgiLoaderPlugin::TakeParameters(const CValueMap& parameters) {
    const CValue* path = parameters.Entry(CValue_Key("filepath"));
    if (path != nullptr && path->GenericType() == CValue::VALTYPE_STRING) m_path = path->String().Str();
}

std::unique_ptr<CImage> CVolumeGraphicsVgiLoaderPlugin::Read(const std::string& path, CStatusMessageGuard&, CWaitCursor&) {
    const VolumeGraphicsVgiFile vgi(path);
    if (!vgi.IsRaw())
        Fail(CString("Error while loading VGI file '%1', unsupported file format '%2'.\nReason: Only format 'raw' "
                     "supported yet.")
                 .Arg(path)
                 .Arg(vgi.DataFileFormat())
                 .Str());
    const std::string data = vgi.DataFileName();
    const bool isUnsigned = vgi.IsUnsigned();
    std::int64_t size[3];
    vgi.VolumeSize(size);
    vgi.VoxelSpacing(m_spacing);
    const std::int32_t skip = vgi.SkipHeader();
    // Only printed. The byte count further down comes from the voxel type.
    const std::int32_t bits = vgi.Tree().RequireLong("volume1/file1/bitsperelement");
    const IImage::CType& type = vgi.VoxelType();
    // Float voxels pass whatever the unsigned flag says; the flag matters for integer types alone.
    if (!isUnsigned && !(type == IMAGE_GREY_F))
        Fail(CString("Error while loading VGI file '%1'.\nReason: Only integer data of type unsigned supported yet.")
                 .Arg(path)
                 .Str());
    // A negative length would turn into a huge number in the unsigned comparison after the skip
    // loop.
    if (skip < 0) Fail(CString("Error while loading VGI file '%1'.\nReason: negative skipheader %2.").Arg(path).Arg(skip).Str());

    // The data file may carry the VGI file's name: scan.vgi beside scan.raw.
    std::string alternative;
    if (EndsWith(path, ".vgi") || EndsWith(path, ".VGI")) {
        // Everything after the first dot is kept, so a double ending survives: /d/scan.vgi with
        // stored part.raw.gz gives /d/scan.raw.gz. Cutting three characters from the path leaves
        // its dot in place.
        const std::string dataName = Files::FileNameOf(data);
        const std::size_t dot = dataName.find('.');
        alternative = path.substr(0, path.size() - 3) + (dot == std::string::npos ? std::string() : dataName.substr(dot + 1));
    }
    // Without a stored name only the alternative name is looked for.
    const std::string candidates[4] = {data, data.empty() ? "" : data + ".gz", alternative,
                                       alternative.empty() ? "" : alternative + ".gz"};
    bool exists[4];
    for (int i = 0; i < 4; ++i) exists[i] = Exists(candidates[i]);
    if (!exists[0] && !exists[1] && !exists[2] && !exists[3])
        Fail(CString("Error while loading VGI file '%1'.\nReason: File does not exists:\n neither '%2'\n nor '%3'\n nor "
                     "'%3'\n nor '%4'.")
                 .Arg(path)
                 .Arg(data)
                 .Arg(data + ".gz")
                 .Arg(alternative)
                 .Arg(alternative + ".gz")
                 .Str());
    // A stored name that exists wins. Otherwise the first hit counts, in the order stored name
    // with .gz, alternative, alternative with .gz.
    std::string file;
    if (EndsWith(data, ".gz") || exists[0]) file = data;
    else
        for (int i = 1; i < 4 && file.empty(); ++i)
            if (exists[i]) file = candidates[i];
    // The name alone decides whether the stream is opened as compressed.
    const bool compressed = EndsWith(file, ".gz");
    std::unique_ptr<std::istream> in = Files::OpenInput(file, compressed, "VolumeGraphicsVgiLoader");
    if (!in) Fail(CString("Can't open VGI volume file '%1'.").Arg(file).Str());

    std::cout << "file (from VGI): " << data << "\n"
              << "file (used): " << file << "\n"
              << "iscompressed: " << (compressed ? 1 : 0) << "\n"
              << "size: " << size[0] << " " << size[1] << " " << size[2] << " \n"
              << "resolution: " << m_spacing[0] << " " << m_spacing[1] << " " << m_spacing[2] << " [m^3]\n"
              << "skip: " << skip << "\n"
              << "format: " << vgi.DataFileFormat() << "\n"
              << "israw: " << (vgi.IsRaw() ? 1 : 0) << "\n"
              << "isstack: " << (vgi.IsStack() ? 1 : 0) << "\n"
              << "isunsign: " << (isUnsigned ? 1 : 0) << "\n"
              << "bpp : " << bits << "\n"
              << "type: " << TypeName(type) << "\n"
              << std::endl;

    // A depth of 1 makes a two-dimensional image. A depth below 1 also lands in that branch, but
    // the check that follows refuses it before the extent is used.
    const bool volume = size[2] > 1;
    const CSize extent = volume ? CSize(size[0], size[1], size[2]) : CSize(size[0], size[1]);
    if (size[0] < 1 || size[1] < 1 || size[2] < 1)
        Fail(CString("Error while loading VGI file '%1'.\nReason: the size %2 x %3 x %4 has an extent below 1.")
                 .Arg(path)
                 .Arg(size[0])
                 .Arg(size[1])
                 .Arg(size[2])
                 .Str());
    // No value means the product cannot be represented. For example, 100 x 100 x 10 voxels of 2
    // bytes need 200000 bytes.
    const std::optional<std::uint64_t> bytes =
        Files::Product(size[0], size[1], volume ? size[2] : 1, static_cast<std::int64_t>(type.BytesPerPixel()));
    if (!bytes) Fail("VGI volume size does not fit into memory.");
    if (const std::string beyond = Files::BeyondMemory(*bytes); !beyond.empty())
        Fail(CString("Error while loading VGI file '%1'.\nReason: %2").Arg(path).Arg(beyond).Str());
    // A plain file must hold at least the voxel bytes; for a compressed one only the most it could
    // inflate to can be compared. Neither test counts the header, whose length the skip loop
    // checks.
    const std::uint64_t fileSize = CLargeFile::Size(file.c_str());
    if (!compressed && fileSize < *bytes) Fail(Files::TooSmall(*bytes, fileSize, false));
    if (compressed && Files::MostInflatedBytes(fileSize) < *bytes)
        Fail(CString("Compressed file of %1 bytes cannot hold %2 bytes of voxel data.").Arg(fileSize).Arg(*bytes).Str());

    // Allocated only after the size checks, so a wrong size in the VGI file is refused before it
    // costs memory. If the skip or the read throws, the pointer frees the image.
    std::unique_ptr<CImage> image = Files::NewVolume(type, extent, "VolumeGraphicsVgiLoader");
    std::uint64_t skipped = 0;
    // Skips by reading forward, so the stream need not support seeking. The amount left falls by
    // the piece asked for, not by the bytes obtained, so the loop ends even on a short file, while
    // skipped holds the true count. The largest possible skip, 2^31 - 1, takes two pieces: 2^30
    // and 2^30 - 1.
    for (std::int64_t left = skip; left > 0 && *in;) {
        const std::int64_t piece = std::min<std::int64_t>(left, std::int64_t(1) << 30);
        in->ignore(piece);
        skipped += static_cast<std::uint64_t>(in->gcount());
        left -= piece;
    }
    if (skipped < static_cast<std::uint64_t>(skip))
        Fail(Files::TooSmall(static_cast<std::uint64_t>(skip) + *bytes, skipped, Files::IsGzipFile(file)));
    Files::ReadVolume(*in, image->Access().Ptr(), *bytes, skipped, "VolumeGraphicsVgiLoader");
    return image;
}

// Takes the spacing from the last Read; before any read it would be 1.0 on each axis.
void CVolumeGraphicsVgiLoaderPlugin::Describe(CImage& image, const std::string& name) {
    Files::AddFloatRangeIfMissing(image);
    CZarnHeaderTools::AddToHistory(image, ("VGI volume file name: " + name).c_str());
    image.Attributes().SetEntry(CValue_Key("FILENAME"), new CValueString(name));
    CZarnHeaderTools::SetSpacing(image, m_spacing[0], m_spacing[1], m_spacing[2]);
}

// Declared as never returning, so the helper must not come back here.
void CVolumeGraphicsVgiLoaderPlugin::OnLoadFailure() { Files::PassOnAfterLine(2, "Exception: "); }

}  // namespace TELV
