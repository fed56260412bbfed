// libFuzzer target: the bisector look-up-table reader (inside the bisector of
// a small ball's squared distance map) must turn any file into angles or its
// CException, never a crash, a leak or an allocation the file cannot account
// for.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "LutFileFuzz.h"
#include "ZarnBase/CProgressProxy.h"
#include "ZarnTransformation/ExactBisector.h"
#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"

using namespace TELV;

namespace {

// A ball of radius 2 in a 7^3 image, its squared distances by hand (the
// squared distance to the nearest background voxel).
struct StImages {
    CSize size{7, 7, 7};
    CImage mask{IMAGE_BINARY_FG, size};
    CImage sedt{IMAGE_GREY_32, size};
    CImage out{IMAGE_GREY_F, size};
    StImages() {
        auto offset = [](const CImage& img, int x, int y, int z) {
            return x * img.Stride().x + y * img.Stride().y + z * img.Stride().z;
        };
        for (int z = 0; z < 7; ++z)
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 7; ++x) {
                    const int d = (x - 3) * (x - 3) + (y - 3) * (y - 3) + (z - 3) * (z - 3);
                    const bool inside = d <= 4;
                    mask.Buffer().Ptr()[offset(mask, x, y, z)] = inside ? 1 : 0;
                    // Distance to the outside of the ball, as squared integers.
                    const int r = inside ? (d == 0 ? 9 : d <= 2 ? 4 : 1) : 0;
                    const std::uint32_t v = static_cast<std::uint32_t>(r);
                    std::memcpy(sedt.Buffer().Ptr() + offset(sedt, x, y, z), &v, 4);
                }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static StImages images;
    const std::string& path = lutfuzz::WriteInput(data, size);
    try {
        CProgressProxy progress;
        CExactBisector().ExactBisector(progress, images.sedt, images.mask, images.out, 0.0f, path);
    } catch (const CException&) {
    }
    return 0;
}
