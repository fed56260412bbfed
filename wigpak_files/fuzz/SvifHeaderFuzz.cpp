// libFuzzer target: any byte stream is read as an svif header (a parse failure
// leaves a bare root) and queried as the loader queries it.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "wigpak_files/Formats/Svif.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    vio::header h("svif");
    in >> h;
    try {
        std::uint64_t x, y, z;
        float sx, sy, sz;
        h.get_xyz("extent", x, y, z, 0, 0, 0);
        h.get_xyz("attributes.spacing", sx, sy, sz, 0.f, 0.f, 0.f);
        (void)h.get("bpp", std::uint64_t(0));
    } catch (const vio::bad_conversation&) {
    }
    (void)h.get("type", "");
    (void)h.is_valid();
    std::ostringstream out;
    out << h;
    vio::header again("svif");
    std::istringstream back(out.str());
    back >> again;
    return 0;
}
