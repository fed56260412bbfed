/*
 * Loads and saves 8-bit volumes whose lines are stored as runs between a header and a footer. When
 * loading, Read takes the extents from the header and the voxel length from the footer, and
 * Describe later turns that length into the spacing. When saving, Prepare warns about unequal
 * spacings, Write fills a header from the image and hands it to SaveGvkFile, and OnSaveFailure
 * builds its message from the error number that Write left in m_error.
 */
#include "wigpak_files/Plugins/GravikPlugins.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>

#include <QtWidgets/QMessageBox>

#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/ImageIO/CImageFormatPexa3d.h"
#include "wigpak_files/Formats/Gravik.h"
#include "wigpak_files/Common/VolumeIo.h"

namespace TELV {

namespace {
[[noreturn]] void Fail(const std::string& message) { throw CException("GVKLoader", message.c_str(), nullptr); }
}  // namespace

std::unique_ptr<CImage> CGVKLoaderPlugin::Read(const std::string& path, CStatusMessageGuard&, CWaitCursor&) {
    const std::unique_ptr<std::istream> file = Files::OpenInput(path, false, "GVKLoader");
    if (!file) Fail("Can't open file!");
    std::istream& in = *file;
    StGvkHeader header;
    if (!ReadGvkHeader(header, in)) Fail("Can't read header!");
    // An extent of 0 would describe a volume without voxels, which the size checks below could let
    // through, so it is refused first.
    if (header.nx < 1 || header.ny < 1 || header.nz < 1)
        Fail(CString("Can't read header! (the size %1 x %2 x %3 has an extent below 1)")
                 .Arg(static_cast<std::uint64_t>(header.nx))
                 .Arg(static_cast<std::uint64_t>(header.ny))
                 .Arg(static_cast<std::uint64_t>(header.nz))
                 .Str());
    // The last factor is the one byte of a voxel, so the voxel count is also the byte count given
    // to BeyondMemory: 200 x 200 x 100 gives 4000000.
    const std::optional<std::uint64_t> voxels = Files::Product(header.nx, header.ny, header.nz, 1);
    if (!voxels)
        Fail(CString("Can't read data! (a volume of %1 x %2 x %3 voxels does not fit into memory)")
                 .Arg(static_cast<std::uint64_t>(header.nx))
                 .Arg(static_cast<std::uint64_t>(header.ny))
                 .Arg(static_cast<std::uint64_t>(header.nz))
                 .Str());
    if (const std::string beyond = Files::BeyondMemory(*voxels); !beyond.empty()) Fail("Can't read data! (" + beyond + ")");
    const std::uint64_t fileSize = CLargeFile::Size(path.c_str());
    // Runs can make the file much smaller than the volume, so the sizes cannot simply be compared;
    // GvkFits decides from the header, before the image is allocated.
    if (!GvkFits(header, fileSize))
        Fail(CString("Can't read data! (the file of %1 bytes cannot hold %2 x %3 lines of %4 voxels)")
                 .Arg(fileSize)
                 .Arg(static_cast<std::uint64_t>(header.nx))
                 .Arg(static_cast<std::uint64_t>(header.ny))
                 .Arg(static_cast<std::uint64_t>(header.nz))
                 .Str());
    std::unique_ptr<CImage> image = Files::NewVolume(IMAGE_GREY_8, CSize(header.nx, header.ny, header.nz), "GVKLoader");
    // ReadGvkData gets the memory layout through the header, so the strides of the new image must
    // be entered before it is called.
    header.sx = image->Stride().x;
    header.sy = image->Stride().y;
    header.sz = image->Stride().z;
    if (!ReadGvkData(image->Access().Ptr(), header, in))
        Fail(CString(in.eof() ? "Can't read data! (the file of %1 bytes ends before all lines are filled)"
                              : "Can't read data! (a run in the file of %1 bytes passes the end of its line)")
                 .Arg(fileSize)
                 .Str());
    // The footer is read from where ReadGvkData left the stream, so this cannot be moved before
    // the voxels.
    if (!ReadGvkFooter(header, in)) Fail("Can't read footer!");
    // Keeps NaN and infinity out of m_voxelLength, and so out of the spacing that Describe sets.
    if (!std::isfinite(header.voxelLength))
        Fail(CString("Can't read footer! (the voxel length %1 is no finite number)").Arg(header.voxelLength).Str());
    m_voxelLength = header.voxelLength;
    // A null or unchanged pointer keeps the image; a different one is taken over by reset, which
    // destroys the former image.
    if (CImage* replaced = CImageFormatPexa3d::ImageLoadingPostProcessing(*image, 0); replaced && replaced != image.get())
        image.reset(replaced);
    return image;
}

void CGVKLoaderPlugin::Describe(CImage& image, const std::string& name) {
    CZarnHeaderTools::AddToHistory(image, ("GVK File Name: " + name).c_str());
    image.Attributes().SetEntry(CValue_Key("FILENAME"), new CValueString(name));
    CZarnHeaderTools::SetSpacing(image, m_voxelLength, m_voxelLength, m_voxelLength);
}

// Declared noreturn, so PassOnAfterLine has to leave by an exception.
void CGVKLoaderPlugin::OnLoadFailure() { Files::PassOnAfterLine(1, "GVKLoader Exception: "); }

// Both types take one byte per voxel. The number of dimensions is not tested, so Prepare and Write
// fill in the axes that an image lacks.
bool CGVKSaverPlugin::CanSave(const CImage& image) const {
    return image.Type() == IMAGE_GREY_8 || image.Type() == IMAGE_BINARY_FG;
}

// Clears m_error so that a failure before Write is not reported with the reason of an earlier
// save.
void CGVKSaverPlugin::Prepare(const CImage& image, const std::string&) {
    m_error = 0;
    double s[3] = {1.0, 1.0, 1.0};
    if (!CZarnHeaderTools::GetSpacing(image, s[0], s[1], s[2])) s[0] = s[1] = s[2] = 1.0;
    // Axes the image lacks copy x, so they cannot cause a warning: a 2D image with 1e-6 and 1e-6
    // is isotropic whatever its third value was.
    if (image.Size().Dim() < 3) s[2] = s[0];
    if (image.Size().Dim() < 2) s[1] = s[0];
    const double eps = 2.220446049250313e-16;
    // This only warns, and Write then uses the x spacing for the whole volume: 1e-6, 1e-6, 2e-6 is
    // announced here and stored as 1e-6.
    if (std::fabs(s[0] - s[1]) > eps || std::fabs(s[0] - s[2]) > eps || std::fabs(s[1] - s[2]) > eps) {
        const std::string text =
            "Gravik format does not support anisotropic pixel spacing. File will be saved with isotropic spacing.";
        Files::WriteLine(2, "Gravik Save Plugin: " + text);
        Files::ShowMessage(QMessageBox::Warning, "Gravik Save Plugin", text);
    }
}

void CGVKSaverPlugin::Write(CImage& image, const std::string& path) {
    const CSize& size = image.Size();
    StGvkHeader header;
    // Missing axes get the extent 1, so a 512 x 256 image is written as 512 x 256 x 1.
    header.nx = static_cast<std::uint32_t>(size.x);
    header.ny = static_cast<std::uint32_t>(size.Dim() >= 2 ? size.y : 1);
    header.nz = static_cast<std::uint32_t>(size.Dim() == 3 ? size.z : 1);
    header.sx = image.Stride().x;
    header.sy = image.Stride().y;
    header.sz = image.Stride().z;
    double sx = 1.0, sy = 1.0, sz = 1.0;
    // Same fallback as in Prepare: an image without spacing is saved with the length 1.0.
    if (!CZarnHeaderTools::GetSpacing(image, sx, sy, sz)) sx = 1.0;
    header.voxelLength = sx;
    m_error = 0;
    if (!SaveGvkFile(header, image.Access().Ptr(), path.c_str(), &m_error)) {
        const std::string text =
            "Some error occured during writing, maybe you're out of disk space?." + Files::Reason(m_error);
        throw CException("Gravik Save Error", text.c_str(), nullptr);
    }
}

void CGVKSaverPlugin::OnSaveFailure(const std::string& path) {
    // An error number of 0 means that no system reason is known; strerror would then give a
    // misleading text, so only the path is named.
    const std::string text = m_error == 0 ? CString("Could not save image '%1'.").Arg(path).Str()
                                          : CString("Could not save image '%1' (%2).")
                                                .Arg(path)
                                                .Arg(std::string(std::strerror(m_error)))
                                                .Str();
    Files::ReplaceAfterLine("Gravik Save Error: ", "Gravik Save Error", text);
}

}  // namespace TELV
