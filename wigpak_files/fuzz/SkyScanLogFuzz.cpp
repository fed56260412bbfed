// libFuzzer target: any SkyScan log text gives a map, slice names and a
// spacing, or an exception; never a crash, a hang or an unbounded list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "korlib2core/System/CException.h"
#include "wigpak_files/Formats/SkyScanLog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        TELV::SkyScanLogFile log("/fuzz-nonexistent/scan.log", in);
        try {
            if (log.SliceFileNames().size() > static_cast<std::size_t>(TELV::SkyScanLogFile::c_nMaxSlices)) std::abort();
        } catch (const TELV::CException&) {
        }
        try {
            (void)log.VoxelSpacing();
        } catch (const TELV::CException&) {
        }
    } catch (const TELV::CException&) {
    }
    return 0;
}
