// Interlaced (Adam7) PNG files of 8-bit grey and RGB samples, which the
// loader leaves to the image library's reader, load with the values PIL
// reads from them: of one pixel, of sizes whose small passes are empty or
// cut short, and of a size that fills every pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../FormatTestUtil.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

namespace interlacedpng {

using namespace TELV;
using formattest::U;

TEST(InterlacedPng, GreyAndRgbLoadWithPilsValues) {
    TELV_REQUIRE_PYTHON("PIL,numpy");
    telvtest::TempDir dir;
    // PIL writes no interlaced files: the passes are put together here, PIL
    // reads them back, and its samples go beside each file.
    const std::string script = R"PY(
import sys, struct, zlib, numpy as np
from PIL import Image
d = sys.argv[1]
rng = np.random.default_rng(11)
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
for w, h in [(1, 1), (3, 2), (13, 7), (64, 33)]:
    for grey in (True, False):
        a = rng.integers(0, 256, (h, w) if grey else (h, w, 3), dtype=np.uint8)
        raw = b""
        for k, (x0, y0, dx, dy) in enumerate(passes):
            part = a[y0::dy, x0::dx]
            if part.shape[0] == 0 or part.shape[1] == 0:
                continue
            # Filter 0 in some passes, 1 (each byte less the one a pixel before) in the others.
            for row in part.reshape(part.shape[0], -1):
                if k % 2 == 0:
                    raw += b"\0" + row.tobytes()
                else:
                    step = 1 if grey else 3
                    sub = row.astype(np.int16).copy()
                    sub[step:] -= row[:-step].astype(np.int16)
                    raw += b"\1" + (sub % 256).astype(np.uint8).tobytes()
        png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0 if grey else 2, 0, 0, 1)) +
               chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
        name = "%s%dx%d.png" % ("g" if grey else "c", w, h)
        open(d + "/" + name, "wb").write(png)
        with Image.open(d + "/" + name) as im:
            assert im.info.get("interlace") == 1
            im.load()
            open(d + "/" + name + ".raw", "wb").write(im.tobytes())
            assert np.array_equal(np.asarray(im), a)
        print(name)
)PY";
    const auto r = telvtest::RunPython(script, {dir.Path()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::vector<std::string> names = telvtest::NonEmptyLines(r.output);
    ASSERT_EQ(names.size(), 8u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const bool grey = name[0] == 'g';
        std::unique_ptr<CImage> img;
        const telvtest::ThrownEx e = telvtest::Capture([&] { img.reset(CImageIo2::Load(dir.File(name).c_str())); });
        ASSERT_NE(img, nullptr) << e.what;
        ASSERT_EQ(img->Type(), grey ? IMAGE_GREY_8 : IMAGE_RGB_8);
        const std::string pil = telvtest::ReadFile(dir.File(name + ".raw"));
        const int channels = grey ? 1 : 3;
        const std::int64_t w = img->Size().x, h = img->Size().y;
        ASSERT_EQ(static_cast<std::int64_t>(pil.size()), w * h * channels);
        std::int64_t differ = 0;
        for (std::int64_t y = 0; y < h; ++y)
            for (std::int64_t x = 0; x < w; ++x)
                for (int k = 0; k < channels; ++k)
                    differ += U(*img, k, x, y) != static_cast<unsigned char>(pil[static_cast<std::size_t>((y * w + x) * channels + k)]);
        EXPECT_EQ(differ, 0);
    }
}

}  // namespace interlacedpng
