// The frames of an animated GIF come in as the file stores them, one slice
// each: not composited over the frames before them (as PIL and browsers
// show an animation), so that a pixel of the transparent index has that
// index's colour.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../FormatTestUtil.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using formattest::Le;

namespace gifframesasstored {
namespace {

// The LZW data of the indices (below 4) at the minimum code size 2, every
// code 3 bits wide: a clear code before every two indices keeps the table
// from growing to 4 bits.
std::string Lzw2(const std::vector<unsigned>& indices) {
    std::vector<unsigned> codes;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i % 2 == 0) codes.push_back(4);
        codes.push_back(indices[i]);
    }
    codes.push_back(5);
    std::string out;
    unsigned bits = 0, n = 0;
    for (const unsigned c : codes) {
        bits |= c << n;
        n += 3;
        while (n >= 8) {
            out += static_cast<char>(bits & 0xFF);
            bits >>= 8;
            n -= 8;
        }
    }
    if (n > 0) out += static_cast<char>(bits & 0xFF);
    return out;
}

std::string Frame(unsigned w, unsigned h, const std::vector<unsigned>& indices) {
    const std::string data = Lzw2(indices);
    return "," + Le(0, 2) + Le(0, 2) + Le(w, 2) + Le(h, 2) + '\0' + '\x02' + static_cast<char>(data.size()) + data + '\0';
}

}  // namespace
}  // namespace gifframesasstored

// Two frames of 4 x 3 of a global table of 4 colours; the second one's
// control extension makes index 0 transparent and keeps the first frame
// under it. Slice 1 holds the colours of the second frame's own indices,
// index 0's colour where it is transparent; PIL's second frame shows the
// first frame there.
TEST(GifFramesAsStored, FramesOfAnAnimationAreNotCompositedOverTheOnesBefore) {
    using namespace gifframesasstored;
    const unsigned w = 4, h = 3;
    const unsigned char colours[4][3] = {{10, 20, 30}, {200, 40, 60}, {70, 180, 90}, {15, 95, 250}};
    std::string f = "GIF89a" + Le(w, 2) + Le(h, 2) + '\xF1' + '\0' + '\0';
    for (const auto& c : colours) f += std::string(reinterpret_cast<const char*>(c), 3);
    const std::vector<unsigned> first(w * h, 2);
    const std::vector<unsigned> second = {0, 1, 3, 0, 3, 0, 0, 1, 1, 3, 0, 3};
    f += Frame(w, h, first);
    // Disposal 1 (leave the frame in place), transparency on, index 0.
    f += std::string("\x21\xF9\x04\x05", 4) + Le(10, 2) + '\0' + '\0';
    f += Frame(w, h, second) + ";";
    telvtest::TempDir dir;
    const std::string path = dir.File("animation.gif");
    telvtest::WriteFile(path, f);
    std::unique_ptr<CImage> image(CImageIo2::Load(path.c_str()));
    ASSERT_EQ(image->Type(), IMAGE_RGB_8);
    ASSERT_EQ(image->Size(), CSize(w, h, 2));
    std::int64_t wrong = 0;
    for (std::int64_t z = 0; z < 2; ++z)
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k) {
                    const unsigned index = (z == 0 ? first : second)[y * w + x];
                    wrong += formattest::U(*image, k, x, y, z) != colours[index][k];
                }
    EXPECT_EQ(wrong, 0);
    // PIL composites: its second frame has the first frame's colour where
    // the second is transparent.
    if (telvtest::PeerPresent(telvtest::PythonHas("PIL"), "python module PIL")) {
        const auto pil = telvtest::RunPython(R"PY(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
im.seek(1)
print(" ".join(str(v) for p in im.convert("RGB").getdata() for v in p))
)PY",
                                             {path});
        ASSERT_EQ(pil.exitCode, 0) << pil.output;
        std::string composited;
        for (std::size_t i = 0; i < second.size(); ++i)
            for (int k = 0; k < 3; ++k)
                composited += (composited.empty() ? "" : " ") + std::to_string(colours[second[i] == 0 ? 2 : second[i]][k]);
        EXPECT_EQ(pil.output.substr(0, pil.output.find('\n')), composited);
    }
}
