/*
 * Loads a raw volume that is described by a text info file. TakeParameters stores the path and the
 * pixel type; Read then parses the info file, derives the volume's name from the path, checks the
 * promised size against memory and the file on disk, and only then allocates and fills the image.
 * The voxel size is kept in a member from which Describe sets the spacing, so Describe needs a
 * successful Read before it. Conditions refused here leave as a CException through Fail.
 */
#include "wigpak_files/Plugins/EsrfPlugin.h"

#include <fstream>
#include <iostream>

#include "korlib2core/FileIo/CFile.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "wigpak_files/Common/FloatRange.h"
#include "wigpak_files/Common/VolumeIo.h"
#include "wigpak_files/Formats/EsrfInfo.h"

namespace TELV {

namespace {
[[noreturn]] void Fail(const std::string& message) { throw CException("EsrfVolLoader", message.c_str(), nullptr); }

// Names must match exactly: "uint16" gives the 16-bit grey type, "UINT16" gives null, which Read
// turns into an error.
const IImage::CType* TypeOf(const std::string& name) {
    if (name == "float32") return &IMAGE_GREY_F;
    if (name == "uint8") return &IMAGE_GREY_8;
    if (name == "uint16") return &IMAGE_GREY_16;
    if (name == "uint32") return &IMAGE_GREY_32;
    return nullptr;
}
}  // namespace

// Without a string under "filepath" nothing is taken, not even the pixel type. A missing or
// non-string "pixeltype" leaves m_pixelType as it was; it starts empty, which TypeOf does not
// know.
void CEsrfVolLoaderPlugin::TakeParameters(const CValueMap& parameters) {
    const CValue* path = parameters.Entry(CValue_Key("filepath"));
    if (path == nullptr || path->GenericType() != CValue::VALTYPE_STRING) return;
    m_path = path->String().Str();
    const CValue* type = parameters.Entry(CValue_Key("pixeltype"));
    if (type != nullptr && type->GenericType() == CValue::VALTYPE_STRING) m_pixelType = type->String().Str();
}

std::unique_ptr<CImage> CEsrfVolLoaderPlugin::Read(const std::string& path, CStatusMessageGuard&, CWaitCursor&) {
    EsrfVolInfo info;
    {
        // An info file that cannot be opened reads as one without entries.
        const std::unique_ptr<std::istream> in = Files::OpenInput(path, false, "EsrfVolLoader");
        std::ifstream none;
        info.Read(in ? *in : none);
    }
    const std::string reason = info.Invalid();
    if (!reason.empty())
        Fail(CString("Error while loading INFO file '%1'.\nReason: %2.").Arg(path).Arg(reason).Str());
    // An info file that names no byte order passes and is read the same way as LOWBYTEFIRST.
    if (!info.byteorder.empty() && info.byteorder != "LOWBYTEFIRST")
        Fail(CString("Error while loading INFO file '%1'.\nFor now, only byte order 'LOWBYTEFIRST' is supported, but "
                     "'%2' detected.")
                 .Arg(path)
                 .Arg(info.byteorder)
                 .Str());
    // The length is tested first because size() - 5 is unsigned and would wrap round for a shorter
    // path.
    if (path.size() < 5 || path.compare(path.size() - 5, 5, ".info") != 0)
        Fail(CString("Error while loading INFO file '%1'.\nMust end with '.info' for finding VOL file.").Arg(path).Str());
    // For "scan.vol.info" the base is "scan.vol" and the alternative "scan.vol.gz"; the base wins
    // when both exist.
    const std::string base = path.substr(0, path.size() - 5);
    const std::string gz = base + ".gz";
    const bool baseExists = CFile::Exists(base.c_str());
    if (!baseExists && !CFile::Exists(gz.c_str()))
        Fail(CString("Error while loading INFO file '%1'.\nReason: File does not exists:\n neither '%2'\n nor '%3'.")
                 .Arg(path)
                 .Arg(base)
                 .Arg(gz)
                 .Str());
    const bool endsGz = base.size() >= 3 && base.compare(base.size() - 3, 3, ".gz") == 0;
    const bool compressed = endsGz || !baseExists;
    const std::string volume = baseExists ? base : gz;

    std::cout << "filename: " << path << "\n"
              << "volume: " << volume << "\n"
              << "compressed: " << (compressed ? 1 : 0) << "\n"
              << info.Dump() << "\n"
              << "type: " << m_pixelType << "\n"
              << std::endl;

    const IImage::CType* type = TypeOf(m_pixelType);
    if (type == nullptr)
        Fail(CString("Error while loading INFO file '%1'.\nPixel type '%2' is none of float32, uint8, uint16, uint32.")
                 .Arg(path)
                 .Arg(m_pixelType)
                 .Str());

    // A gzip file is read as such whatever its name says.
    std::unique_ptr<std::istream> in = Files::OpenInput(volume, compressed || Files::IsGzipFile(volume), "EsrfVolLoader");
    if (!in) Fail(CString("Can't open ESRF volume file '%1'.").Arg(volume).Str());
    // Judged by the content alone, as the name need not tell the truth; it decides which of the
    // two size checks below applies.
    const bool reallyCompressed = Files::IsGzipFile(volume);
    const CSize size = info.numZ >= 2 ? CSize(info.numX, info.numY, info.numZ) : CSize(info.numX, info.numY);
    // Bytes of the whole volume: 100 x 100 x 10 voxels of uint16 give 200000. No value means the
    // product cannot be represented, so that case is refused before *dataSize is used.
    const std::optional<std::uint64_t> dataSize =
        Files::Product(type->BytesPerPixel(), info.numX, info.numY, info.numZ);
    const std::uint64_t fileSize = CLargeFile::Size(volume.c_str());
    if (!dataSize) Fail("ESRF volume size does not fit into memory.");
    if (const std::string beyond = Files::BeyondMemory(*dataSize); !beyond.empty())
        Fail(CString("ESRF volume '%1' too large: %2").Arg(volume).Arg(beyond).Str());
    // A plain file may be longer than the volume but not shorter. For gzip the unpacked size is
    // not known yet, so the test is whether that many compressed bytes could inflate to the volume
    // at all.
    if (!reallyCompressed && fileSize < *dataSize) Fail(Files::TooSmall(*dataSize, fileSize, false));
    if (reallyCompressed && *dataSize > Files::MostInflatedBytes(fileSize))
        Fail(CString("Compressed volume of %1 bytes cannot hold %2 bytes.").Arg(fileSize).Arg(*dataSize).Str());

    std::unique_ptr<CImage> image = Files::NewVolume(*type, size, "EsrfVolLoader");
    Files::ReadVolume(*in, image->Access().Ptr(), *dataSize, 0, "EsrfVolLoader");
    // Set after the voxels are read, so a failed Read leaves the former value.
    m_voxelSize = info.voxelSize;
    return image;
}

void CEsrfVolLoaderPlugin::Describe(CImage& image, const std::string& name) {
    Files::AddFloatRangeIfMissing(image);
    CZarnHeaderTools::AddToHistory(image, ("PyHST volume file name: " + name).c_str());
    image.Attributes().SetEntry(CValue_Key("FILENAME"), new CValueString(name));
    // Micrometres to metres, one value for all three axes: 2.5 becomes 2.5e-6.
    const double s = m_voxelSize * 1e-6;
    CZarnHeaderTools::SetSpacing(image, s, s, s);
}

void CEsrfVolLoaderPlugin::OnLoadFailure() { Files::PassOnAfterLine(2, "Exception: "); }

}  // namespace TELV
