// libFuzzer target: session names formed from any label and checked stored
// names never leave the session folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "korlib2core/System/CException.h"
#include "wigpak_files/Formats/SessionNames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace TELV::Session;
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const std::string stem = Stem(static_cast<long long>(size), text, "fuzz");
        if (stem.find_first_of("/\\") != std::string::npos || !IsPlainFileName(stem + ".pexa.gz")) std::abort();
    } catch (const TELV::CException&) {
    }
    if (IsPlainFileName(text) && (text.find('/') != std::string::npos || text == ".." || text == "." ||
                                  text.find('\\') != std::string::npos || text.find('\0') != std::string::npos))
        std::abort();
    try {
        (void)Folder(text, "fuzz");
    } catch (const TELV::CException&) {
    }
    (void)IsSessionLoader(text);
    return 0;
}
