// libFuzzer target: any VGI text is parsed into a tree or refused with an
// exception; every getter the loader uses answers or raises, never crashes.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "korlib2core/System/CException.h"
#include "wigpak_files/Formats/VgiFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        TELV::VolumeGraphicsVgiFile vgi("/fuzz/scan.vgi", in);
        const auto guard = [](auto&& call) {
            try {
                call();
            } catch (const TELV::CException&) {
            }
        };
        guard([&] { (void)vgi.IsRaw(); });
        guard([&] { (void)vgi.SkipHeader(); });
        guard([&] { (void)vgi.DataFileName(); });
        guard([&] { (void)vgi.IsUnsigned(); });
        guard([&] { (void)vgi.VoxelType(); });
        guard([&] {
            std::int64_t s[3];
            vgi.VolumeSize(s);
        });
        guard([&] {
            double s[3];
            vgi.VoxelSpacing(s);
        });
        (void)vgi.IsStack();
    } catch (const TELV::CException&) {
    }
    return 0;
}
