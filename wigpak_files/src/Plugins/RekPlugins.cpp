/*
 * Loads and saves three-dimensional grey images as Ostrand raw volumes, a header of fixed size
 * followed by the voxels, plain or gzip-compressed. Read checks the header, lets Rek::Plan accept
 * or refuse the file and fills a new image; it leaves the voxel spacing in m_spacing for Describe,
 * which therefore has to run after it. On the saving side Prepare refuses what the format can't
 * hold, and Write sends header and voxels to a temporary file that is committed only once
 * complete. The system's error number travels in m_error from Write to OnSaveFailure.
 */
#include "wigpak_files/Plugins/RekPlugins.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <fstream>
#include <iostream>

#include <QtWidgets/QMessageBox>

#include "korlib2core/System/CString.h"
#include "korlib2image/Geometry/CPos.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/ImageIO/GzStream.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/FileIo/CAtomicFile.h"
#include "wigpak_files/Common/VolumeIo.h"
#include "wigpak_files/Formats/RekHeader.h"

namespace TELV {

namespace {
const char* const c_szRekFilter = "Ostrand raw volume (*.rek *.rec *.rek.gz *.rec.gz)";

// Binary images are stored as 8-bit voxels. A result of 0 marks a type the format can't hold,
// which CanSave and Prepare both test for.
std::uint16_t BitsOf(const IImage::CType& type) {
    if (type == IMAGE_GREY_8 || type == IMAGE_BINARY_FG) return 8;
    if (type == IMAGE_GREY_16) return 16;
    if (type == IMAGE_GREY_32) return 32;
    return 0;
}

[[noreturn]] void Fail(const std::string& message) { throw CException("RekLoader", message.c_str(), nullptr); }
}  // namespace

std::string CRekLoaderDlg::Filter() const { return c_szRekFilter; }
std::string CRekSaverDlg::Filter(const CImage*) const { return c_szRekFilter; }

std::unique_ptr<CImage> CRekLoaderPlugin::Read(const std::string& path, CStatusMessageGuard&, CWaitCursor& cursor) {
    const bool compressed = Files::IsGzipFile(path);
    std::unique_ptr<std::istream> in = Files::OpenInput(path, compressed, "RekLoader");
    if (!in) Fail("Can't open file!");

    Rek::StRekHeader header;
    in->read(reinterpret_cast<char*>(header.bytes), Rek::c_nHeaderSize);
    // A short read leaves part of the header unfilled, so the count is checked before Parse uses
    // it.
    if (in->gcount() != static_cast<std::streamsize>(Rek::c_nHeaderSize))
        Fail(CString("File '%1' is too short for an Ostrand raw volume header of %2 bytes.")
                 .Arg(path)
                 .Arg(static_cast<std::int32_t>(Rek::c_nHeaderSize))
                 .Str());
    const Rek::StRekInfo info = Rek::Parse(header);
    // A NaN or infinity let through here would become the image's spacing in Describe.
    if (!std::isfinite(info.pixelSize) || !std::isfinite(info.sliceDistance))
        Fail(CString("Ostrand raw volume pixel size %1 or slice distance %2 is no finite number.")
                 .Arg(static_cast<double>(info.pixelSize))
                 .Arg(static_cast<double>(info.sliceDistance))
                 .Str());
    // In metres, the decimal numbers the header's floats of micrometres
    // stand for (2.5e-06f gives 2.5e-12, not 2.50000010611e-12).
    m_spacing[0] = m_spacing[1] = Files::DecimalOfFloat(info.pixelSize, -6);
    // The header has a single pixel size for x and y, which is why Prepare insists that both
    // spacings are equal.
    m_spacing[2] = Files::DecimalOfFloat(info.sliceDistance, -6);

    const IImage::CType* type = nullptr;
    switch (info.bitsPerPixel) {
        case 8: type = &IMAGE_GREY_8; break;
        case 16: type = &IMAGE_GREY_16; break;
        case 32: type = &IMAGE_GREY_32; break;
        default:
            Fail(CString("Ostrand raw volume format bits per pixel %1 not supported.")
                     .Arg(static_cast<std::int32_t>(info.bitsPerPixel))
                     .Str());
    }
    // The header states the size twice. The new volume takes the one of the reconstruction
    // section; a disagreement brings only a warning here.
    const CPos imageSize(info.imageSection[0], info.imageSection[1], info.imageSection[2]);
    const CPos reconSize(info.reconSection[0], info.reconSection[1], info.reconSection[2]);
    bool agrees = true;
    for (int a = 0; a < 3; ++a) agrees = agrees && Rek::AxisAgrees(info.reconSection[a], info.imageSection[a]);
    if (!agrees) {
        cursor.Hide();
        const std::string text =
            "File " + path +
            CString("\nInconsistency in Ostrand REK header found:\nimage size from 'image' section '%1' does not "
                    "match size from 'reconstruction parameter' section '%2'.\nImage will be loaded with size '%3'.")
                .Arg(imageSize.ToString())
                .Arg(reconSize.ToString())
                .Arg(reconSize.ToString())
                .Str();
        Files::ShowMessage(QMessageBox::Warning, "RekLoader", text);
        cursor.Show();
    }

    // Planned before the volume is allocated, so that a refused header costs no memory. For a gzip
    // file the size on disk isn't that of the data, hence the flag.
    const Rek::StRekPlan plan = Rek::Plan(info, CLargeFile::Size(path.c_str()), compressed);
    if (!plan.refusal.empty()) Fail(plan.refusal);
    std::unique_ptr<CImage> image = Files::NewVolume(
        *type, CSize(info.reconSection[0], info.reconSection[1], info.reconSection[2]), "RekLoader");
    // The stream already stands just behind the header, where the voxels begin.
    Files::ReadVolume(*in, image->Access().Ptr(), plan.dataBytes, Rek::c_nHeaderSize, "RekLoader");
    return image;
}

void CRekLoaderPlugin::Describe(CImage& image, const std::string& name) {
    CZarnHeaderTools::AddToHistory(image, ("Ostrand raw volume file name: " + name).c_str());
    image.Attributes().SetEntry(CValue_Key("FILENAME"), new CValueString(name));
    CZarnHeaderTools::SetSpacing(image, m_spacing[0], m_spacing[1], m_spacing[2]);
}

void CRekLoaderPlugin::OnLoadFailure() { Files::PassOnAfterLine(1, "Exception: "); }

// Doesn't look at the spacing: an image with unequal x and y spacing passes here and is refused by
// Prepare.
bool CRekSaverPlugin::CanSave(const CImage& image) const {
    return image.Size().Dim() == 3 && BitsOf(image.Type()) != 0;
}

void CRekSaverPlugin::Prepare(const CImage& image, const std::string&) {
    // Cleared first, so that a refusal below isn't reported with the reason of an earlier failed
    // Write.
    m_error = 0;
    if (image.Size().Dim() != 3) throw CException("RekSaver", "Only three-dimensional images can be saved.", nullptr);
    double sx = 1.0, sy = 1.0, sz = 1.0;
    if (!CZarnHeaderTools::GetSpacing(image, sx, sy, sz)) sx = sy = sz = 1.0;
    // The negated equality also refuses NaN, which equals nothing, not even itself.
    if (!(sx == sy)) throw CException("RekSaver", "The x and y spacing must be equal.", nullptr);
    if (BitsOf(image.Type()) == 0) throw CException("RekSaver", "Image type not supported.", nullptr);
    if (image.Type() == IMAGE_BINARY_FG)
        Files::ShowMessage(QMessageBox::Warning, "RekSaver",
                           "Image is MONO, in the resulting volume there will be present only the values 0 and 1");
}

void CRekSaverPlugin::Write(CImage& image, const std::string& path) {
    // Needs a type that Prepare accepts: with 0 bits, bpp below would be 0 and nothing but the
    // header would be written.
    const std::uint16_t bits = BitsOf(image.Type());
    double sx = 1.0, sy = 1.0, sz = 1.0;
    if (!CZarnHeaderTools::GetSpacing(image, sx, sy, sz)) sx = sy = sz = 1.0;
    const CSize& size = image.Size();
    Rek::StRekHeader header = Rek::FreshHeader();
    // From metres to the header's micrometres: 2.5e-6 m becomes about 2.5, and an image without
    // spacing, taken as 1 m, gets 1000000.
    Rek::Fill(header, bits, size.x, size.y, size.z, sx * 1e6, sz * 1e6);

    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // The ending decides, in either case: "A.REK.GZ" is compressed. The length test keeps size() -
    // 3 from wrapping round on shorter paths.
    const bool compressed = lower.size() >= 3 && lower.compare(lower.size() - 3, 3, ".gz") == 0;

    m_error = 0;
    CAtomicFile file(path.c_str(), 0666, CAtomicFile::c_keepNameAsSuffix | CAtomicFile::c_deferOpenFailure);
    // The system's reason follows the text: why the temporary file could not
    // be made, else why the stream failed.
    const auto failed = [&] {
        // Fetched before the message is built, since that may change errno.
        m_error = file.Ready() ? errno : file.Error();
        const std::string text =
            "Some error occured during writing, maybe you're out of disk space?." + Files::Reason(m_error);
        throw CException("RekSaver", text.c_str(), nullptr);
    };
    // Streams need not set errno on failure; clearing it keeps the reason of some earlier call out
    // of the message.
    errno = 0;
    std::unique_ptr<std::ostream> out;
    // Not truncated again (see CAtomicFile).
    if (compressed) out = std::make_unique<gzofstream>(file.Descriptor(), std::ios::out | std::ios::binary);
    else out = std::make_unique<std::ofstream>(file.TempPath(), std::ios::in | std::ios::out | std::ios::binary);
    if (!*out) failed();
    errno = 0;
    out->write(reinterpret_cast<const char*>(header.bytes), Rek::c_nHeaderSize);

    const std::int64_t bpp = bits / 8;
    const CSize& stride = image.Stride();
    const unsigned char* base = image.Access().Ptr();
    // Without gaps the volume goes out in one write: 100 x 50 x 20 voxels of 16 bits have strides
    // 2, 200 and 10000 and give 200000 bytes.
    if (stride.x == bpp && stride.y == bpp * size.x && stride.z == stride.y * size.y) {
        out->write(reinterpret_cast<const char*>(base), static_cast<std::streamsize>(bpp * size.x * size.y * size.z));
    } else {
        // Other strides are gathered voxel by voxel, x running fastest, which yields the same byte
        // order; the loops stop at the first failed write.
        for (std::int64_t z = 0; z < size.z && *out; ++z)
            for (std::int64_t y = 0; y < size.y && *out; ++y)
                for (std::int64_t x = 0; x < size.x && *out; ++x)
                    out->write(reinterpret_cast<const char*>(base + x * stride.x + y * stride.y + z * stride.z), bpp);
    }
    if (!*out) failed();
    // Closing flushes what is still buffered, and a failure there shows in the stream state tested
    // next; a destructor would hide it. The casts are needed because std::ostream has no close().
    if (compressed) static_cast<gzofstream&>(*out).close();
    else static_cast<std::ofstream&>(*out).close();
    if (!*out) failed();
    out.reset();
    try {
        file.Commit();
    } catch (const CException&) {
        // Keeps the reason for OnSaveFailure and passes the exception on unchanged.
        m_error = file.Error();
        throw;
    }
}

// With ENOSPC in m_error the text ends in "(No space left on device)."; with 0 the brackets are
// left out.
void CRekSaverPlugin::OnSaveFailure(const std::string& path) {
    const std::string text = m_error == 0 ? CString("Could not save image '%1'.").Arg(path).Str()
                                          : CString("Could not save image '%1' (%2).")
                                                .Arg(path)
                                                .Arg(std::string(std::strerror(m_error)))
                                                .Str();
    Files::ReplaceAfterLine("RekSaver Error: ", "RekSaver Error", text);
}

}  // namespace TELV
