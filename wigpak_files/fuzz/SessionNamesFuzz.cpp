// libFuzzer target: session names formed from any label and checked stored
// names never leave the session folder; the saver's names split back into
// their parts, and a name that splits is a plain one.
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
        const unsigned generation = static_cast<unsigned>(size % 5);
        const std::optional<StFileNameParts> parts = SplitFileName(FileName(stem, generation, ".svif.gz") + ".xml");
        if (!parts || parts->stem != stem || parts->generation != generation || parts->ending != ".svif.gz" ||
            !parts->attributes)
            std::abort();
    } catch (const TELV::CException&) {
    }
    if (IsPlainFileName(text) && (text.find('/') != std::string::npos || text == ".." || text == "." ||
                                  text.find('\\') != std::string::npos || text.find('\0') != std::string::npos))
        std::abort();
    try {
        (void)Folder(text, "fuzz");
    } catch (const TELV::CException&) {
    }
    if (SplitFileName(text) && !IsPlainFileName(text)) std::abort();
    (void)IsSessionLoader(text);
    return 0;
}
