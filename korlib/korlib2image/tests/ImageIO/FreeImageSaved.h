// The file FreeImage writes for a bitmap, in memory.
#pragma once

#include <FreeImage.h>

#include <string>

namespace freeimagesaved {

// The bytes FreeImage's writer of the format gives for the bitmap, with its
// save flags; empty when it writes none. The bitmap stays the caller's.
inline std::string SavedToMemory(FREE_IMAGE_FORMAT fif, FIBITMAP* b, int flags = 0) {
    std::string out;
    FIMEMORY* m = FreeImage_OpenMemory();
    if (FreeImage_SaveToMemory(fif, b, m, flags)) {
        BYTE* data = nullptr;
        DWORD size = 0;
        FreeImage_AcquireMemory(m, &data, &size);
        out.assign(reinterpret_cast<const char*>(data), size);
    }
    FreeImage_CloseMemory(m);
    return out;
}

}  // namespace freeimagesaved
