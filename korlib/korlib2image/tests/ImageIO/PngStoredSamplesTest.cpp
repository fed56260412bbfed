// PNG files whose chunks tell how to show the samples (gamma, sRGB,
// chromaticities, an ICC profile) come in with the samples as the file
// stores them, as PIL reads them: measurement data written with a gamma of
// 1.0 is not "corrected" on the way in. A grey PNG of 4 bits a pixel comes in
// widened to 8 bits with the attributes it carries.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../FormatTestUtil.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace TELV;

namespace pngstoredsamples {
namespace {

// Writes each file (grey, RGB and a colour palette; 8 and 16 bits; each
// colour chunk alone and several together) and lists it in "files.txt":
// name, width, height, channels, bytes a sample, then every sample (channel
// after channel, rows top down) as PIL reads it, or as stored where PIL
// cannot read the form (16-bit RGB, which it narrows to 8 bits). Where PIL
// reads it, the script checks first that PIL's values are the stored ones.
const char* const c_script = R"PY(
import os, struct, sys, zlib
import numpy as np
from PIL import Image, ImageCms
out = sys.argv[1]
h, w = 6, 9
yy, xx = np.mgrid[0:h, 0:w]
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
icc = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
kinds = {
    "none": [],
    "gamma 1.0": [(b"gAMA", struct.pack(">I", 100000))],
    "gamma 1/2.2": [(b"gAMA", struct.pack(">I", 45455))],
    "gamma 2.5": [(b"gAMA", struct.pack(">I", 250000))],
    "sRGB": [(b"sRGB", b"\0"), (b"gAMA", struct.pack(">I", 45455))],
    "chromaticities": [(b"cHRM", struct.pack(">8I", 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000))],
    "ICC profile": [(b"iCCP", b"sRGB\0\0" + zlib.compress(icc))],
    "gamma 1.0, chromaticities, sBIT": [(b"gAMA", struct.pack(">I", 100000)),
                                        (b"cHRM", struct.pack(">8I", 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000)),
                                        (b"sBIT", b"\5\5\5")],
}
listing = open(os.path.join(out, "files.txt"), "w")
n = 0
for form in ("grey", "rgb", "palette"):
    for depth in ((8, 16) if form != "palette" else (8,)):
        channels = 1 if form == "grey" else 3
        # Low values first (0, 1, 2, 3 are those a gamma moves most).
        planes = [(xx + yy * w + 40 * k) % 256 for k in range(channels)]
        if depth == 16:
            planes = [p * 257 + (xx * 13 + k) % 251 for k, p in enumerate(planes)]
        stored = np.stack(planes, axis=2).astype(">u2" if depth == 16 else np.uint8)
        if form == "palette":
            colours = np.stack([(np.arange(256) * 7 + 40 * k) % 256 for k in range(3)], axis=1).astype(np.uint8)
            index = ((xx * 5 + yy * 11) % 256).astype(np.uint8)
            stored = colours[index]
            raw, ctype, before = index[..., None], 3, [(b"PLTE", colours.tobytes())]
        else:
            raw, ctype, before = stored, 0 if channels == 1 else 2, []
        rows = b"".join(b"\0" + raw[y].tobytes() for y in range(h))
        for kind, extra in kinds.items():
            if kind == "gamma 1.0, chromaticities, sBIT" and form == "grey":
                extra = [(t, d[:1] if t == b"sBIT" else d) for t, d in extra]
            if kind == "gamma 1.0, chromaticities, sBIT" and depth == 16:
                extra = [(t, bytes([13] * len(d)) if t == b"sBIT" else d) for t, d in extra]
            name = f"f{n}.png"
            n += 1
            with open(os.path.join(out, name), "wb") as f:
                f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, ctype, 0, 0, 0)))
                for t, d in extra + before:
                    f.write(chunk(t, d))
                f.write(chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
            values = stored.astype(np.int64)
            if not (form == "rgb" and depth == 16):
                im = Image.open(os.path.join(out, name))
                pil = np.asarray(im.convert("RGB") if form == "palette" else im).astype(np.int64)
                pil = pil.reshape(h, w, -1)
                assert (pil == values).all(), (name, kind, form, depth)
                values = pil
            listing.write(f"{name} {form} {depth} {kind.replace(' ', '_')} {w} {h} {channels} {depth // 8} " +
                          " ".join(str(int(v)) for v in values.transpose(2, 0, 1).ravel()) + "\n")
)PY";

}  // namespace
}  // namespace pngstoredsamples

// Grey, RGB and palette PNGs of 8 and 16 bits with a gamma of 1.0, 1/2.2 or
// 2.5, sRGB, chromaticities, an ICC profile, or several of them: each sample
// as PIL reads it, which is the one the file stores.
TEST(PngStoredSamples, ColourChunksLeaveTheSamplesAsStored) {
    using namespace pngstoredsamples;
    TELV_REQUIRE_PYTHON("numpy, PIL");
    telvtest::TempDir dir;
    const auto made = telvtest::RunPython(c_script, {dir.Path()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::istringstream listing(telvtest::ReadFile(dir.File("files.txt")));
    int files = 0;
    for (std::string line; std::getline(listing, line);) {
        std::istringstream in(line);
        std::string name, form, kind;
        int depth = 0, channels = 0, bytes = 0;
        std::int64_t w = 0, h = 0;
        in >> name >> form >> depth >> kind >> w >> h >> channels >> bytes;
        SCOPED_TRACE(form + ", " + std::to_string(depth) + " bits, " + kind);
        ++files;
        std::unique_ptr<CImage> image;
        const telvtest::ThrownEx e = telvtest::Capture([&] { image.reset(CImageIo2::Load(dir.File(name).c_str())); });
        ASSERT_NE(image, nullptr) << e.what;
        const IImage::CType& expected = channels == 1 ? (bytes == 1 ? IMAGE_GREY_8 : IMAGE_GREY_16)
                                                      : (bytes == 1 ? IMAGE_RGB_8 : IMAGE_RGB_16);
        ASSERT_EQ(image->Type(), expected);
        ASSERT_EQ(image->Size(), CSize(w, h));
        std::int64_t differ = 0;
        std::string first;
        for (int k = 0; k < channels; ++k)
            for (std::int64_t y = 0; y < h; ++y)
                for (std::int64_t x = 0; x < w; ++x) {
                    std::uint32_t want = 0;
                    in >> want;
                    const std::uint32_t got = formattest::U(*image, k, x, y);
                    if (got != want && differ++ == 0)
                        first = "channel " + std::to_string(k) + " (" + std::to_string(x) + ", " + std::to_string(y) +
                                "): " + std::to_string(got) + ", stored " + std::to_string(want);
                }
        ASSERT_FALSE(in.fail()) << "the listing ends early";
        EXPECT_EQ(differ, 0) << first;
    }
    EXPECT_EQ(files, 40);
}

namespace pngstoredsamples {
namespace {

// Rewrites the 8-bit grey PNG argv[1] as one of 4 bits a pixel (each sample
// v / 17) into argv[2], its other chunks (the attribute blob among them) as
// they are.
const char* const c_toFourBits = R"PY(
import struct, sys, zlib
import numpy as np
from PIL import Image
src, dst = sys.argv[1], sys.argv[2]
b = open(src, "rb").read()
chunks, at = [], 8
while at < len(b):
    n, = struct.unpack(">I", b[at:at + 4])
    chunks.append((b[at + 4:at + 8], b[at + 8:at + 8 + n]))
    at += 12 + n
v = np.asarray(Image.open(src))
assert (v % 17 == 0).all()
h, w = v.shape
nib = np.pad(v // 17, ((0, 0), (0, w % 2))).astype(np.uint8)
rows = b"".join(b"\0" + (nib[y, 0::2] << 4 | nib[y, 1::2]).tobytes() for y in range(h))
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 4, 0, 0, 0, 0))
out += b"".join(chunk(t, d) for t, d in chunks if t not in (b"IHDR", b"IDAT", b"IEND"))
open(dst, "wb").write(out + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
assert (np.asarray(Image.open(dst)) == v).all()
)PY";

}  // namespace
}  // namespace pngstoredsamples

// A grey PNG of 4 bits a pixel comes in widened to 8 bits (v * 17, as PIL
// reads it) with the attributes its blob carries, as the 8-bit file does.
TEST(PngStoredSamples, AGreyPngOfFourBitsComesInWidenedWithItsAttributes) {
    TELV_REQUIRE_PYTHON("numpy, PIL");
    telvtest::TempDir dir;
    const std::int64_t w = 13, h = 7;
    CImage grey(IMAGE_GREY_8, CSize(w, h));
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x)
            formattest::SetU(grey, 0, x, y, 0, static_cast<std::uint32_t>((x * 5 + y * 3) % 16 * 17));
    grey.Attributes().SetEntry("note", new CValueString("kept"));
    CImageIo2::Save(dir.File("grey8.png").c_str(), grey, StImgSaveCfg(IMGFMT_AUTO, IMGMETA_REQUIRED));
    const auto made = telvtest::RunPython(pngstoredsamples::c_toFourBits, {dir.File("grey8.png"), dir.File("grey4.png")});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::unique_ptr<CImage> image(CImageIo2::Load(dir.File("grey4.png").c_str(), StImgLoadCfg(IMGMETA_REQUIRED)));
    ASSERT_EQ(image->Type(), IMAGE_GREY_8);
    ASSERT_EQ(image->Size(), CSize(w, h));
    EXPECT_EQ(formattest::CountDifferences(*image, grey), 0);
    const CValue* note = image->Attributes().Entry(CValue_Key("note"), false);
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(dynamic_cast<const CValueString&>(*note).Equal("kept", 4));
}
