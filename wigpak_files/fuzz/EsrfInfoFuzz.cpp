// libFuzzer target: any text is read as an ESRF ".info" file; only the
// documented out-of-range error may leave it.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

#include "wigpak_files/Formats/EsrfInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    TELV::EsrfVolInfo info;
    try {
        info.Read(in);
    } catch (const std::out_of_range&) {
    }
    (void)info.Invalid();
    (void)info.Dump();
    return 0;
}
