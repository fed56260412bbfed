#include "wigpak_files/Plugins/AvsRawPlugins.h"

#include <cerrno>
#include <fstream>
#include <memory>

#include <QtWidgets/QMessageBox>

#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/ImageIO/CImageFormatPexa3d.h"
#include "korlib2core/FileIo/CAtomicFile.h"
#include "wigpak_files/Common/VolumeIo.h"

namespace TELV {

namespace {
std::int64_t VoxelBytes(const IImage::CType& type) {
    if (type == IMAGE_BINARY_FG || type == IMAGE_GREY_8) return 1;
    if (type == IMAGE_GREY_16) return 2;
    if (type == IMAGE_GREY_32 || type == IMAGE_GREY_F) return 4;
    return 0;
}

std::string FunctionText(const CException& e) {
    CException copy(e);
    return copy.Entry(CValue_Key("Function"))->String().Str();
}
}  // namespace

// ---------------------------------------------------------------------------
std::unique_ptr<CImage> CAVSLoaderPlugin::Read(const std::string& path, CStatusMessageGuard&, CWaitCursor&) {
    const std::string dataFile = m_loader.LoadAVSHeader(path);
    std::string dataPath = path;
    if (!dataFile.empty()) {
        const std::size_t slash = path.find_last_of('/');
        dataPath = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + dataFile;
    }
    CAVSLoader::CheckPairIsWhole(path, dataPath);
    std::unique_ptr<CImage> image = m_loader.LoadAVSImage(dataPath);
    if (CImage* replaced = CImageFormatPexa3d::ImageLoadingPostProcessing(*image, 0); replaced && replaced != image.get())
        image.reset(replaced);
    return image;
}

std::string CAVSLoaderPlugin::NameFor(const std::string& path) const {
    return Files::FileNameOf(m_loader.dataFile.empty() ? path : m_loader.dataFile);
}

void CAVSLoaderPlugin::Describe(CImage& image, const std::string& name) {
    CZarnHeaderTools::AddToHistory(image, ("AVS File Name: " + name).c_str());
    image.Attributes().SetEntry(CValue_Key("FILENAME"), new CValueString(name));
    // The header's micrometres, kept in single precision, in metres: the
    // decimal number each float stands for ("#ResXY=2.5e-06" gives 2.5e-12
    // exactly), so a spacing of up to seven digits comes back as written.
    const double xy = Files::DecimalOfFloat(m_loader.spacingXY, -6), z = Files::DecimalOfFloat(m_loader.spacingZ, -6);
    CZarnHeaderTools::SetSpacing(image, xy, xy, z);
}

void CAVSLoaderPlugin::OnLoadFailure() {
    m_loader.Reset();
    try {
        throw;
    } catch (const CException& e) {
        CException copy(e);
        Files::WriteLine(1, "Exception: " + FunctionText(e) + ": " + copy.what());
        throw;
    } catch (const std::exception& e) {
        Files::WriteLine(1, std::string("Exception: ") + e.what());
        throw;
    }
}

// ---------------------------------------------------------------------------
namespace {
// Checks the image's layout and writes its voxels into a new atomic file of
// `path`, which the caller commits.
std::unique_ptr<CAtomicFile> WriteRawDataToTemporary(const CImage& image, const std::string& path) {
    const char* const fn = "CRawSaverPlugin";
    const CSize& size = image.Size();
    const CSize& stride = image.Stride();
    const int dim = static_cast<int>(size.Dim());
    if (stride.x > stride.y || (dim == 3 && (stride.x > stride.z || stride.y > stride.z)) ||
        stride.x != VoxelBytes(image.Type()))
        throw CException(fn, "Unable to export, unhandled image data locality.", nullptr);
    if (dim < 1 || dim > 3) throw CException(fn, "Unable to export, unhandles image dimensionality.", nullptr);

    auto made = std::make_unique<CAtomicFile>(path.c_str(), 0666,
                                              CAtomicFile::c_keepNameAsSuffix | CAtomicFile::c_deferOpenFailure);
    CAtomicFile& file = *made;
    // Not truncated again (see CAtomicFile).
    // Each failure with the system's reason: why the temporary file could not
    // be made, else why the stream failed.
    const auto failed = [&](const char* what) {
        return CException(fn, (what + Files::Reason(file.Ready() ? errno : file.Error())).c_str(), nullptr);
    };
    errno = 0;
    std::ofstream out(file.TempPath(), std::ios::in | std::ios::out | std::ios::binary);
    if (!out.is_open()) throw failed("Unable to open file for writing.");
    errno = 0;
    const unsigned char* base = image.Access().Ptr();
    const std::int64_t ny = dim >= 2 ? size.y : 1, nz = dim == 3 ? size.z : 1;
    const std::streamsize row = static_cast<std::streamsize>(size.x * stride.x);
    for (std::int64_t z = 0; z < nz; ++z)
        for (std::int64_t y = 0; y < ny; ++y) {
            out.write(reinterpret_cast<const char*>(base + y * stride.y + z * (dim == 3 ? stride.z : 0)), row);
            if (!out) throw failed("Some error occured during writing, maybe you're out of disk space?.");
        }
    out.close();
    if (!out) throw failed("Some error occured during writing, maybe you're out of disk space?.");
    return made;
}
}  // namespace

void WriteRawData(const CImage& image, const std::string& path) { WriteRawDataToTemporary(image, path)->Commit(); }

bool CRawSaverPlugin::CanSave(const CImage& image) const {
    const auto dim = image.Size().Dim();
    return (dim == 2 || dim == 3) && VoxelBytes(image.Type()) != 0;
}

void CRawSaverPlugin::Prepare(const CImage& image, const std::string&) {
    if (image.Type() != IMAGE_BINARY_FG) return;
    const std::string text =
        "The image data is of type MONO. It will be saved as GRAY 8bit integer type with values 0 and 1.";
    Files::WriteLine(2, "RawImage Save warning: " + text);
    Files::ShowMessage(QMessageBox::Information, "Saving raw volume data", text);
}

void CRawSaverPlugin::Write(CImage& image, const std::string& path) {
    std::string header;
    if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".rec") == 0)
        header = path.substr(0, path.find_last_of('.') + 1) + "fld";
    if (header.empty()) {
        WriteRawData(image, path);
        return;
    }
    // The pair is replaced together or not at all: both files are written
    // and on the disk before either is renamed into place, and the old data
    // is kept under a second name until the header is in place too, so that
    // a header that cannot be renamed puts the old data back (or, for a new
    // name, removes the new data). A kill between the two renames is the
    // only moment at which the pair disagrees: the old header is kept under
    // a second name as well, so that the loader tells that moment by the
    // two (CAVSLoader::CheckPairIsWhole) and refuses it; the data's second
    // name goes first, once both are renamed. Until then the new data file
    // keeps the mark of a save (and keeps it for good when the header
    // fails and the old data cannot be put back), so that the loader looks
    // for the second names only for a pair marked so. The next save removes
    // what a killed one left.
    CAtomicFile headerFile(header.c_str(), 0666, CAtomicFile::c_keepNameAsSuffix | CAtomicFile::c_deferOpenFailure);
    WriteAvsHeaderText(image, headerFile.TempPath(), path, headerFile.Ready() ? 0 : headerFile.Error());
    const std::unique_ptr<CAtomicFile> dataFile = WriteRawDataToTemporary(image, path);
    dataFile->PrepareCommit();
    headerFile.PrepareCommit();
    (void)dataFile->KeepReplaced();
    (void)headerFile.KeepReplaced();
    dataFile->HoldMarkAfterCommit();
    dataFile->Commit();
    try {
        headerFile.Commit();
    } catch (...) {
        (void)dataFile->Undo();
        throw;
    }
    dataFile->ReleaseMark();
}

void CRawSaverPlugin::OnSaveFailure(const std::string& path) {
    try {
        throw;
    } catch (const CException& e) {
        CException copy(e);
        const std::string message = CString("Could not save image '%1'").Arg(path).Str() + std::string("\nWhy: ") + copy.what();
        Files::WriteLine(2, "RawImage Save Error: " + message);
        throw CException("RawImage Save Error", message.c_str(), nullptr);
    }
}

}  // namespace TELV
