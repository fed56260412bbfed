// libFuzzer target: any 2048-byte REK head gives a read plan or a refusal,
// never a crash, an overflow or a plan larger than the file can hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "wigpak_files/Formats/RekHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace TELV::Rek;
    if (size < c_nHeaderSize) return 0;
    StRekHeader header;
    std::memcpy(header.bytes, data, c_nHeaderSize);
    const StRekInfo info = Parse(header);
    for (int a = 0; a < 3; ++a) (void)AxisAgrees(info.reconSection[a], info.imageSection[a]);
    for (bool compressed : {false, true}) {
        const StRekPlan plan = Plan(info, size, compressed);
        if (plan.refusal.empty() && !compressed && plan.dataBytes + c_nHeaderSize > size) std::abort();
    }
    return 0;
}
