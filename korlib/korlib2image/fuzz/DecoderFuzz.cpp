// libFuzzer target: the decoders that read SGI and GIF files in memory in
// place of FreeImage's readers must turn any bytes into FreeImage's bitmap or
// null, never a read or write outside the file's bytes or the bitmap, a hang
// or a leak. The first byte chooses: even an SGI file, odd a GIF file; the
// rest is the file.
#include <FreeImage.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "korlib2image/ImageIO/FreeImageDecoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // A copy of exactly the file's bytes, so that a read past them is seen.
    const std::vector<unsigned char> file(data + 1, data + size);
    FIBITMAP* bitmap = (data[0] & 1) == 0 ? TELV::Impl::DecodeSgi(file.data(), file.size())
                                          : TELV::Impl::DecodeGif(file.data(), file.size());
    if (bitmap != nullptr) FreeImage_Unload(bitmap);
    return 0;
}
