// Truncated and bit-flipped MRC files, VGI texts and SkyScan logs: each load
// ends in a document or an exception, never in a crash, and every loaded
// voxel is defined (the sanitizer build checks the accesses).
#include <fstream>
#include <random>

#include "FilesTestUtil.h"
#include "korgui/CAutoDialogPluginWrapper.h"
#include "wigpak_files/Formats/SkyScanLog.h"

using namespace filestest;
using namespace TELV;

namespace {

std::string Mutate(std::string bytes, std::mt19937& random, bool truncate) {
    if (truncate) return bytes.substr(0, random() % (bytes.size() + 1));
    for (int flips = 1 + random() % 8; flips > 0 && !bytes.empty(); --flips)
        bytes[random() % bytes.size()] ^= static_cast<char>(1u << (random() % 8));
    return bytes;
}

}  // namespace

TEST(Hostile, TruncatedAndBitFlippedMrcFilesNeverCrashTheLoader) {
    telvtest::TempDir dir;
    CBoxes boxes;
    // Without the parameter dialog the file's spacing is used: no dialog waits.
    CAutoDialogPluginWrapper::SetDialogPluginName("korgui_nosuchlibrary::autodlg");
    // A small mode-1 file with an FEI label and a 220-byte block.
    std::string file(1024 + 220 + 4 * 3 * 2 * 2, '\0');
    const std::int32_t head[] = {4, 3, 2, 1};
    std::memcpy(file.data(), head, sizeof head);
    const std::int32_t sampling[] = {4, 3, 2};
    const float cell[] = {4.f, 3.f, 2.f};
    std::memcpy(file.data() + 28, sampling, sizeof sampling);
    std::memcpy(file.data() + 40, cell, sizeof cell);
    const std::int32_t nsymbt = 220, nlabl = 1;
    std::memcpy(file.data() + 92, &nsymbt, 4);
    std::memcpy(file.data() + 220, &nlabl, 4);
    std::memcpy(file.data() + 224, "FEI Electron Optics", 19);
    for (std::size_t i = 1024; i < file.size(); ++i) file[i] = static_cast<char>(i * 13);
    std::mt19937 random(25);
    for (int round = 0; round < 300; ++round) {
        const std::string path = dir.File("h.mrc");
        telvtest::WriteFile(path, Mutate(file, random, round % 3 == 0));
        LoadSafely("MrcLoader", path);
    }
    CAutoDialogPluginWrapper::SetDialogPluginName(CAutoDialogPluginWrapper::c_szDialogPlugin);
}

TEST(Hostile, MutatedVgiTextsAndSkyScanLogsNeverCrash) {
    telvtest::TempDir dir;
    CBoxes boxes;
    const std::string vgi =
        "skipheader = 4\n{VOLUME1}\n[File1]\nFileFormat = raw\nName = C:\\x\\vol.raw\nSize = 4 3 2\n"
        "Datatype = unsigned integer\nBitsPerElement = 16\n{VolumePrimitive1}\n[Geometry]\nUnit = um\nResolution = 2 3 4\n";
    telvtest::WriteFile(dir.File("vol.raw"), std::string(4 + 48, '\x5a'));
    const std::string log =
        "[Reconstruction]\nResult File Type=bmp\nPixel Size (um)=5.0\nFirst Section=0\nLast Section=2\n"
        "Section to Section Step=1\nSections Count=3\n[File name convention]\nFilename Index Length=4\nFilename Prefix=s\n";
    std::mt19937 random(2525);
    for (int round = 0; round < 400; ++round) {
        const std::string path = dir.File("h.vgi");
        telvtest::WriteFile(path, Mutate(vgi, random, round % 4 == 0));
        LoadSafely("VgiLoader", path);
        const std::string logPath = dir.File("h.log");
        telvtest::WriteFile(logPath, Mutate(log, random, round % 4 == 0));
        try {
            SkyScanLogFile parsed(logPath);
            EXPECT_LE(parsed.SliceFileNames().size(), static_cast<std::size_t>(SkyScanLogFile::c_nMaxSlices));
        } catch (const CException&) {
        }
    }
}
