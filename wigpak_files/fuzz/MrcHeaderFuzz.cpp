// libFuzzer target: any MRC head (and FEI block) gives a refusal or a read
// plan that the file can hold, never a crash or an overflow.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "wigpak_files/Formats/MrcHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace TELV::Mrc;
    if (size < c_nHeaderSize) return 0;
    const StMrcInfo info = Parse(data);
    if (!Refusal(info).empty()) return 0;
    if (info.fei && size >= c_nHeaderSize + c_nFeiBlockSize) {
        float pixelSize, si;
        FeiValues(data + c_nHeaderSize, pixelSize, si);
    }
    double spacing[3];
    CellSpacing(info, spacing);
    std::string error;
    if (TypeOfMode(info.mode, error) == nullptr) return 0;
    const StMrcPlan plan = Plan(info, size);
    if (plan.refusal.empty()) {
        const std::int64_t offset = DataOffset(info);
        if (offset < 0 || static_cast<std::uint64_t>(offset) + plan.dataBytes > size) std::abort();
        if (info.mode == 1)
            for (std::uint64_t i = 0; i + 1 < plan.dataBytes && i < 4096; i += 2) {
                std::int16_t v;
                std::memcpy(&v, data + offset + i, 2);
                (void)ShiftMode1(v, info.dmin);
            }
    }
    return 0;
}
