// libFuzzer target: any AVS header text is scanned to an end, giving fields or
// a CException.
#include <cstddef>
#include <cstdint>
#include <string>

#include "korlib2core/System/CException.h"
#include "wigpak_files/Formats/AvsField.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TELV::CAVSLoader loader;
    try {
        loader.ParseHeader(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const TELV::CException&) {
    }
    return 0;
}
