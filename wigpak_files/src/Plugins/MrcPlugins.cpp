/*
 * Loads MRC volumes and lets the user correct the spacing on the way. Read parses the header,
 * works out a spacing, checks the file's size, shows the dialog and only then allocates and reads
 * the voxels. CMrcAttributesDialog starts with the spacing from the file and holds what the user
 * accepted; Read copies it into m_spacing, which Describe later writes into the image. Describe
 * therefore depends on a Read that returned an image.
 */
#include "wigpak_files/Plugins/MrcPlugins.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>

#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/ImageIO/CImageFormatPexa3d.h"
#include "wigpak_files/Common/VolumeIo.h"
#include "wigpak_files/Formats/MrcHeader.h"

namespace TELV {

namespace {
[[noreturn]] void Fail(const std::string& message) { throw CException("MrcLoader", message.c_str(), nullptr); }

// Both arrays are indexed by axis. The entry names are also the keys under which the dialog's
// parameters are created and read back, so the three methods of the dialog must go on sharing
// them.
const char* const c_szAxisEntries[3] = {"spacing_x", "spacing_y", "spacing_z"};
const char* const c_szAxisCaptions[3] = {"Spacing X-Direction [m]", "Spacing Y-Direction [m]", "Spacing Z-Direction [m]"};
}  // namespace

std::string CMrcLoaderDlg::Filter() const { return "MRC file (*.rec *.mrc)"; }

// ---------------------------------------------------------------------------
CMrcAttributesDialog::~CMrcAttributesDialog() = default;

// Key 0 holds the title and keys 1 to 3 one map per axis, hence a + 1: the y axis (a = 1) is found
// under key 2. The vector is allocated here and passes to the caller.
CValueVector* CMrcAttributesDialog::CreateDialogDescription() {
    auto* description = new CValueVector();
    description->SetEntry(CValue_Key(0), new CValueString("MRC import parameters"));
    for (int a = 0; a < 3; ++a) {
        auto* entry = new CValueMap();
        entry->SetEntry(CValue_Key("caption"), new CValueString(c_szAxisCaptions[a]));
        entry->SetEntry(CValue_Key("entry"), new CValueString(c_szAxisEntries[a]));
        entry->SetEntry(CValue_Key("type"), new CValueString("double"));
        entry->SetEntry(CValue_Key("default"), new CValueDouble(m_spacing[a]));
        description->SetEntry(CValue_Key(a + 1), entry);
    }
    return description;
}

CValueMap* CMrcAttributesDialog::CreateParameters() {
    auto* parameters = new CValueMap();
    for (int a = 0; a < 3; ++a) parameters->SetEntry(CValue_Key(c_szAxisEntries[a]), new CValueDouble(m_spacing[a]));
    return parameters;
}

// All three values are read before one is stored, so an exception part way leaves the former
// spacing whole instead of mixing old and new axes.
bool CMrcAttributesDialog::AcceptParameters(const CValueMap& accepted) {
    double values[3];
    for (int a = 0; a < 3; ++a) values[a] = accepted.Entry(CValue_Key(c_szAxisEntries[a]), true)->Double();
    for (int a = 0; a < 3; ++a) m_spacing[a] = values[a];
    return true;
}

// ---------------------------------------------------------------------------
std::unique_ptr<CImage> CMrcLoaderPlugin::Read(const std::string& path, CStatusMessageGuard&, CWaitCursor& cursor) {
    std::unique_ptr<std::istream> file = Files::OpenInput(path, false, "MrcLoader");
    if (!file) Fail("Can't open file!");
    std::istream& in = *file;

    unsigned char header[Mrc::c_nHeaderSize];
    in.read(reinterpret_cast<char*>(header), sizeof header);
    // A file shorter than the header is refused here, before Parse looks at bytes that were never
    // filled.
    if (in.gcount() != static_cast<std::streamsize>(sizeof header)) Fail("Not a valid MRC file.");
    const Mrc::StMrcInfo info = Mrc::Parse(header);
    const std::string refusal = Mrc::Refusal(info);
    if (!refusal.empty()) Fail(refusal);

    double spacing[3] = {1.0, 1.0, 1.0};
    if (info.fei) {
        unsigned char block[Mrc::c_nFeiBlockSize] = {};
        in.read(reinterpret_cast<char*>(block), sizeof block);  // a short block reads as zeros
        // A short block sets the stream's end and fail bits; they are cleared because such a block
        // is tolerated.
        in.clear();
        float pixelSize = 0.f, si = 0.f;
        Mrc::FeiValues(block, pixelSize, si);
        std::cout << "pixel_size=" << pixelSize << ", " << "si=" << si << std::endl << std::endl;
        // The FEI block supplies a single pixel size, so all axes get it; other files get theirs
        // per axis from CellSpacing.
        spacing[0] = spacing[1] = spacing[2] = pixelSize;
    } else {
        Mrc::CellSpacing(info, spacing);
    }

    std::string modeError;
    const IImage::CType* type = Mrc::TypeOfMode(info.mode, modeError);
    if (type == nullptr) Fail(modeError);
    if (info.size[0] < 0 || info.size[1] < 0 || info.size[2] < 0)  // the image model refuses with its own message
        CImage(*type, CSize(info.size[0], info.size[1], info.size[2]));
    // The header's promise is checked against the file before anything is
    // allocated or the user is asked.
    const Mrc::StMrcPlan plan = Mrc::Plan(info, CLargeFile::Size(path.c_str()));
    if (!plan.refusal.empty()) Fail(plan.refusal);

    cursor.Hide();
    CMrcAttributesDialog dialog(spacing[0], spacing[1], spacing[2]);
    bool accepted = false;
    try {
        accepted = dialog.show();
    } catch (const CException& e) {
        // Without the parameter dialog the spacing of the file is used.
        std::cerr << "MrcLoader: the spacing dialog is not available (" << e.what()
                  << "); the spacing of the file is used." << std::endl;
        // The dialog was constructed with the spacing of the file, so Spacing() below returns
        // those values unless others have been accepted.
        accepted = true;
    }
    // Cancelling is no error: the result is null without an exception, m_spacing keeps its former
    // values and no volume has been allocated.
    if (!accepted) return nullptr;
    for (int a = 0; a < 3; ++a) m_spacing[a] = dialog.Spacing(a);
    cursor.Show();

    std::unique_ptr<CImage> image =
        Files::NewVolume(*type, CSize(info.size[0], info.size[1], info.size[2]), "MrcLoader");
    in.clear();
    // The position is absolute because the bytes read so far depend on whether there was an FEI
    // block.
    in.seekg(static_cast<std::streamoff>(Mrc::DataOffset(info)), std::ios::beg);
    unsigned char* voxels = image->Access().Ptr();
    Files::ReadVolume(in, voxels, plan.dataBytes, static_cast<std::uint64_t>(Mrc::DataOffset(info)), "MrcLoader");
    // Closes the file before the voxels are processed. The reference "in" points into it and must
    // not be used from here on.
    file.reset();

    // Mode 1 holds signed 16-bit values, which are shifted to unsigned ones with the help of the
    // header's minimum. Both take two bytes, so this works in place: 81920 data bytes are 40960
    // voxels. memcpy avoids reading the byte buffer through a pointer of another type. It has to
    // come before the post-processing, which expects the final values and may replace the image.
    if (info.mode == 1) {
        const std::uint64_t count = plan.dataBytes / 2;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::int16_t stored;
            std::memcpy(&stored, voxels + 2 * i, 2);
            const std::uint16_t shifted = Mrc::ShiftMode1(stored, info.dmin);
            std::memcpy(voxels + 2 * i, &shifted, 2);
        }
    }
    if (CImage* replaced = CImageFormatPexa3d::ImageLoadingPostProcessing(*image, 0); replaced && replaced != image.get())
        image.reset(replaced);
    return image;
}

void CMrcLoaderPlugin::Describe(CImage& image, const std::string& name) {
    CZarnHeaderTools::AddToHistory(image, ("MRC File Name: " + name).c_str());
    image.Attributes().SetEntry(CValue_Key("FILENAME"), new CValueString(name));
    // The values may come from the file or from the user, so they are tested here, where both ways
    // meet; a single NaN or infinite axis makes the load fail.
    if (!std::isfinite(m_spacing[0]) || !std::isfinite(m_spacing[1]) || !std::isfinite(m_spacing[2]))
        Fail("Invalid spacing.");
    CZarnHeaderTools::SetSpacing(image, m_spacing[0], m_spacing[1], m_spacing[2]);
}

// Must not return, as the header declares it noreturn; the pending exception is left to
// PassOnAfterLine.
void CMrcLoaderPlugin::OnLoadFailure() { Files::PassOnAfterLine(2, "MrcLoader Exception: "); }

}  // namespace TELV
