// Files that other programs wrote, as users bring them: ImageJ hyperstacks,
// BigTIFF, tiled and compressed (LZW, deflate) TIFFs, planar RGB, and the
// PNG, JPEG, BMP and icon files of PIL, ImageMagick and imageio. Each file
// is loaded by both loaders the workbench tries (the FreeImage path first,
// then the dispatcher) and compared sample by sample with what python itself
// reads from the file. A loader may refuse a file with its exception; it must never
// answer other pixels, and at least one of the two must load every file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../FormatTestUtil.h"
#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using formattest::SampleAt;
using telvtest::ReadFile;
using telvtest::TempDir;

namespace {

// Writes the files and, for each, "<name>.raw" (the samples as python reads
// them, C order z, y, x, channel) and "<name>.txt" ("dtype w h d channels
// tolerance").
const char* const c_script = R"PY(
import sys, numpy as np, tifffile, imageio
from PIL import Image
out = sys.argv[1]
rng = np.random.default_rng(11)
def ref(name, a, channels=1, tol=0):
    a = np.ascontiguousarray(a)
    if channels == 1:
        d, h, w = (a.shape if a.ndim == 3 else (1,) + a.shape)
    else:
        d, h, w = (a.shape[:3] if a.ndim == 4 else (1,) + a.shape[:2])
    a.tofile(f"{out}/{name}.raw")
    with open(f"{out}/{name}.txt", "w") as f:
        f.write(f"{a.dtype.str} {w} {h} {d} {channels} {tol}\n")
def tifread(name):
    with tifffile.TiffFile(f"{out}/{name}") as tf:
        return np.stack([p.asarray() for p in tf.pages])
u8 = rng.integers(0, 256, (5, 21, 35), dtype=np.uint8)
u16 = rng.integers(0, 65536, (5, 21, 35), dtype=np.uint16)
f32 = (rng.standard_normal((5, 21, 35)) * 100).astype(np.float32)
rgb = rng.integers(0, 256, (21, 35, 3), dtype=np.uint8)

# ImageJ: a hyperstack (time, slices, channels) and a plain stack; the
# pages follow one another in the file's order.
hyper = rng.integers(0, 4096, (2, 3, 2, 21, 35), dtype=np.uint16)
tifffile.imwrite(f"{out}/ij_hyper.tif", hyper, imagej=True, metadata={"axes": "TZCYX"})
ref("ij_hyper.tif", tifread("ij_hyper.tif"))
tifffile.imwrite(f"{out}/ij_stack.tif", u8, imagej=True, resolution=(1 / 0.5, 1 / 0.5), metadata={"spacing": 2.0, "unit": "um", "axes": "ZYX"})
ref("ij_stack.tif", u8)
tifffile.imwrite(f"{out}/ij_f32.tif", f32, imagej=True, metadata={"axes": "ZYX"})
ref("ij_f32.tif", f32)
# BigTIFF.
tifffile.imwrite(f"{out}/big_u16.tif", u16, bigtiff=True, photometric="minisblack", metadata=None)
ref("big_u16.tif", u16)
tifffile.imwrite(f"{out}/big_rgb.tif", rgb, bigtiff=True, photometric="rgb", metadata=None)
ref("big_rgb.tif", rgb, 3)
# Tiles that do not divide the image, plain and deflated.
tifffile.imwrite(f"{out}/tiled_u8.tif", u8, tile=(16, 16), photometric="minisblack", metadata=None)
ref("tiled_u8.tif", u8)
tifffile.imwrite(f"{out}/tiled_zip_u16.tif", u16, tile=(16, 32), compression="zlib", photometric="minisblack", metadata=None)
ref("tiled_zip_u16.tif", u16)
# Deflate with strips of a few rows, and planar RGB.
tifffile.imwrite(f"{out}/zip_f32.tif", f32, compression="zlib", rowsperstrip=5, photometric="minisblack", metadata=None)
ref("zip_f32.tif", f32)
tifffile.imwrite(f"{out}/planar_rgb.tif", np.moveaxis(rgb, 2, 0).copy(), photometric="rgb", planarconfig="separate", metadata=None)
ref("planar_rgb.tif", rgb, 3)
# LZW and Adobe deflate as libtiff writes them through PIL.
Image.fromarray(u8[0]).save(f"{out}/lzw_u8.tif", compression="tiff_lzw")
ref("lzw_u8.tif", u8[0])
Image.fromarray(rgb).save(f"{out}/lzw_rgb.tif", compression="tiff_lzw")
ref("lzw_rgb.tif", rgb, 3)
Image.fromarray(u8[1]).save(f"{out}/adeflate_u8.tif", compression="tiff_adobe_deflate")
ref("adeflate_u8.tif", u8[1])
frames = [Image.fromarray(s) for s in u8]
frames[0].save(f"{out}/lzw_pages.tif", compression="tiff_lzw", save_all=True, append_images=frames[1:])
ref("lzw_pages.tif", u8)
# PNG, JPEG, BMP by PIL and imageio.
Image.fromarray(u8[0]).save(f"{out}/pil_grey.png")
ref("pil_grey.png", u8[0])
Image.fromarray(rgb).save(f"{out}/pil_rgb.png")
ref("pil_rgb.png", rgb, 3)
Image.fromarray(u16[0].astype(np.int32), "I").save(f"{out}/pil_grey16.png")
ref("pil_grey16.png", np.asarray(Image.open(f"{out}/pil_grey16.png")).astype(np.uint16))
Image.fromarray(rgb).save(f"{out}/pil_rgb.bmp")
ref("pil_rgb.bmp", rgb, 3)
Image.fromarray(u8[2]).save(f"{out}/pil_grey.bmp")
ref("pil_grey.bmp", np.asarray(Image.open(f"{out}/pil_grey.bmp").convert("L")))
Image.fromarray(rgb).save(f"{out}/pil_rgb.jpg", quality=90)
ref("pil_rgb.jpg", np.asarray(Image.open(f"{out}/pil_rgb.jpg").convert("RGB")), 3, 2)
Image.fromarray(u8[3]).save(f"{out}/pil_grey.jpg", quality=85)
ref("pil_grey.jpg", np.asarray(Image.open(f"{out}/pil_grey.jpg").convert("L")), 1, 2)
imageio.imwrite(f"{out}/iio_grey.png", u8[1])
ref("iio_grey.png", u8[1])
imageio.imwrite(f"{out}/iio_rgb.bmp", rgb)
ref("iio_rgb.bmp", rgb, 3)
imageio.imwrite(f"{out}/iio_rgb.jpg", rgb)
ref("iio_rgb.jpg", np.asarray(imageio.imread(f"{out}/iio_rgb.jpg")), 3, 2)
# Grey PNGs of 1, 2, 4 and 8 bits a pixel, of odd widths (rows that end
# inside a byte): PIL reads them scaled to 8 bits (v * 17 for 4 bits), the
# 1-bit ones as two values (0 and 1 here, as the binary type holds them).
import struct, zlib, io
def pchunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
for bits in (1, 2, 4, 8):
    for w in (13, 1, 3, 8):
        h = 7
        v = (np.arange(w * h).reshape(h, w) * 5 + 3) % (1 << bits)
        rows = b""
        for y in range(h):
            line = "".join(format(int(x), "0%db" % bits) for x in v[y])
            line += "0" * (-len(line) % 8)
            rows += b"\0" + int(line, 2).to_bytes(len(line) // 8, "big")
        name = f"grey{bits}_w{w}.png"
        with open(f"{out}/{name}", "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + pchunk(b"IHDR", struct.pack(">IIBBBBB", w, h, bits, 0, 0, 0, 0)) +
                    pchunk(b"IDAT", zlib.compress(rows)) + pchunk(b"IEND", b""))
        read = np.asarray(Image.open(f"{out}/{name}")).astype(np.uint8)
        assert (read == (v != 0) if bits == 1 else read == v * (255 // ((1 << bits) - 1))).all()
        ref(name, read)
# Icons of several sizes, as PIL and ImageMagick write them (PNG or bitmap
# images): PIL shows the largest, of those the one of the most bits a pixel,
# and of equal ones the last in the file.
big = rng.integers(0, 256, (64, 64, 3), dtype=np.uint8)
def pil_icon(im, sizes, form):
    b = io.BytesIO(); im.save(b, "ICO", sizes=sizes, bitmap_format=form); return b.getvalue()
def icon(parts):
    # parts: (icon bytes, entry index) each; a directory of those entries.
    head = struct.pack("<HHH", 0, 1, len(parts)); at = 6 + 16 * len(parts); dirs = b""; data = b""
    for f, i in parts:
        e = f[6 + 16 * i: 22 + 16 * i]; size, offset = struct.unpack("<II", e[8:16])
        dirs += e[:12] + struct.pack("<I", at + len(data)); data += f[offset:offset + size]
    return head + dirs + data
sizes = [(64, 64), (32, 32), (16, 16)]
icons = {
    "pil_sizes.ico": pil_icon(Image.fromarray(big), sizes[:2], "png"),
    "pil_sizes_bmp.ico": pil_icon(Image.fromarray(big), sizes, "bmp"),
    "small_first.ico": icon([(pil_icon(Image.fromarray(big), [s], "bmp"), 0) for s in sizes[::-1]]),
}
# Two of the largest size: 8 bits a pixel before 32, and two of 32 bits.
other = Image.fromarray(255 - big)
p8 = pil_icon(Image.fromarray(big).convert("P"), [(32, 32)], "bmp")
assert struct.unpack("<H", p8[12:14])[0] == 8
p32 = pil_icon(other.resize((32, 32)), [(32, 32)], "bmp")
small = pil_icon(Image.fromarray(big), [(16, 16)], "bmp")
icons["deepest_of_the_largest.ico"] = icon([(small, 0), (p32, 0), (p8, 0)])
icons["last_of_the_largest.ico"] = icon([(pil_icon(other.resize((32, 32)), [(32, 32)], "bmp"), 0), (small, 0),
                                         (pil_icon(Image.fromarray(big).resize((32, 32)), [(32, 32)], "bmp"), 0)])
for name, data in icons.items():
    with open(f"{out}/{name}", "wb") as f:
        f.write(data)
# ImageMagick's icon of three sizes (bitmaps of 32 bits with alpha).
import subprocess
Image.fromarray(big).save(f"{out}/big.png")
subprocess.run(["convert", f"{out}/big.png", "-define", "icon:auto-resize=64,32,16", f"{out}/im_sizes.ico"], check=True)
for name in list(icons) + ["im_sizes.ico"]:
    ref(name, np.asarray(Image.open(f"{out}/{name}").convert("RGB")), 3)
print("OK")
)PY";

// Reference for one file, read back from the two files the script's ref() writes: the words of the
// .txt line fill the fields from dtype to tolerance in their order, and raw takes the .raw bytes.
// Nothing in here checks that raw is long enough for the extents; the test does that before it
// calls Compare.
struct StRef {
    std::string dtype;  // numpy's "<u2" etc.
    // 64 bits wide, so that the products of extents in Sample and in the size check are computed
    // without overflowing an int.
    std::int64_t w = 0, h = 0, d = 0;
    int channels = 0;
    // Largest absolute difference allowed for a sample. It is 0 for files that must match exactly
    // and 2 for the JPEG files, whose decoders may round differently.
    double tolerance = 0;
    std::string raw;

    // Gives one sample as a double, which holds every 8-bit, 16-bit and 32-bit float value
    // exactly, so one comparison serves all three dtypes. The indices must lie inside the extents.
    double Sample(std::int64_t x, std::int64_t y, std::int64_t z, int k) const {
        // A numpy dtype string is byte order, kind and size, so its third character is the bytes a
        // sample: "|u1" gives 1, "<u2" gives 2 and "<f4" gives 4. This holds for sizes of one
        // digit.
        const int size = dtype[2] - '0';
        // The channel runs fastest, then x, y and z. In a "<u2" stack of 35 x 21 with one channel,
        // x 2, y 1, z 1 is sample (1 * 21 + 1) * 35 + 2 = 772, at byte 1544.
        const size_t at = static_cast<size_t>((((z * h + y) * w + x) * channels + k) * size);
        const char* p = raw.data() + at;
        // The cast comes first because plain char may be signed: the byte 200 would otherwise turn
        // into -56.
        if (dtype == "|u1") return static_cast<unsigned char>(*p);
        if (dtype == "<u2") {
            std::uint16_t v;
            // Copied rather than read through a cast pointer, since the bytes of a string promise
            // no alignment for wider types. The bytes are taken in the machine's order, which has
            // to be little-endian to agree with the "<" of the dtype.
            std::memcpy(&v, p, 2);
            return v;
        }
        if (dtype == "<f4") {
            float v;
            std::memcpy(&v, p, 4);
            return v;
        }
        // ADD_FAILURE marks the test as failed and goes on, so a value still has to be returned.
        // The ASSERT macros cannot be used here, as they return without a value.
        ADD_FAILURE() << "dtype " << dtype;
        return 0;
    }
};

// Counterpart of StRef::Sample for the loaded image: it takes the same coordinates, with the
// channel first, and also answers a double.
double ImageSample(const IImage& img, const IImage::IAccess& a, int k, std::int64_t x, std::int64_t y,
                   std::int64_t z) {
    const unsigned char* p = SampleAt(a, k, x, y, z);
    const IImage::CType& t = img.Type();
    // Only this type is read as a float; any other goes through the unsigned integer below.
    if (t == IMAGE_GREY_F) {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    // Starts at zero because the copy fills only as many bytes as a channel has. On a
    // little-endian machine the bytes 0x34 0x12 of a 16-bit channel give 0x1234, with the upper
    // half left at 0. The min keeps the copy within the four bytes of v.
    std::uint32_t v = 0;
    std::memcpy(&v, p, std::min<size_t>(4, t.BytesPerChannel()));
    return v;
}

// "" when the image holds the reference's samples, else what differs.
std::string Compare(const IImage& img, const StRef& r) {
    // Extents, channels and bytes per channel are compared before any sample is read, and the
    // first mismatch returns. The loops further down index the image by the reference's extents,
    // so a smaller image would be read outside its pixels.
    const formattest::StExtent e = formattest::ExtentOf(img);
    std::ostringstream why;
    if (e.w != r.w || e.h != r.h || e.d != r.d) {
        why << "size " << e.w << "x" << e.h << "x" << e.d << ", python reads " << r.w << "x" << r.h << "x" << r.d;
        return why.str();
    }
    if (img.Type().ColorChannels() != r.channels) {
        why << img.Type().ColorChannels() << " channels, python reads " << r.channels;
        return why.str();
    }
    const int bpc = img.Type().BytesPerChannel();
    // Only the width of a sample is matched, not its kind. A type of the right width but another
    // meaning shows up through its values in the loops.
    const int want = r.dtype == "<u2" ? 2 : r.dtype == "<f4" ? 4 : 1;
    if (bpc != want) {
        why << "type " << img.Type().ToString() << " for numpy's " << r.dtype;
        return why.str();
    }
    // One access object serves all samples of the image, and the unique_ptr deletes it on return.
    std::unique_ptr<const IImage::IAccess> a(img.CreateAccess(true));
    std::int64_t wrong = 0;
    for (std::int64_t z = 0; z < r.d; ++z)
        for (std::int64_t y = 0; y < r.h; ++y)
            for (std::int64_t x = 0; x < r.w; ++x)
                for (int k = 0; k < r.channels; ++k) {
                    // This want is the expected sample and hides the outer one, which counts
                    // bytes.
                    const double got = ImageSample(img, *a, k, x, y, z), want = r.Sample(x, y, z, k);
                    // Written as a negated <= so that a NaN on either side counts as a difference,
                    // since every ordered comparison with NaN is false. With a tolerance of 2, 102
                    // against 100 passes and 103 does not.
                    if (!(std::fabs(got - want) <= r.tolerance)) {
                        // Only the first difference is spelled out, the rest are counted. A wholly
                        // wrong 35 x 21 page thus gives one position and a count, not 735 lines.
                        if (wrong == 0)
                            why << "first at x " << x << " y " << y << " z " << z << " channel " << k << ": " << got
                                << ", python reads " << want << "; ";
                        ++wrong;
                    }
                }
    // Nothing is written when all samples agree, so the text stays empty, which is what the test
    // expects.
    if (wrong) why << wrong << " samples differ";
    return why.str();
}

}  // namespace

TEST(ForeignFiles, FilesOfOtherProgramsLoadWithTheirPixels) {
    // Both requirements stand before the script runs, because it imports these modules and calls
    // convert with check=True, so a missing one would end it with an error.
    TELV_REQUIRE_PYTHON("numpy, tifffile, PIL, imageio");
    TELV_REQUIRE_PROGRAM("convert");
    TempDir dir;
    // The directory becomes sys.argv[1], where the script puts every file. A failed assert or
    // exception in python gives a non-zero exit code, and the test stops before it looks for files
    // that were not written.
    const auto r = telvtest::RunPython(c_script, {dir.Path()});
    ASSERT_EQ(r.exitCode, 0) << r.output;

    struct StLoader {
        const char* name;
        // Returns a raw pointer that the caller owns; the test puts it into a unique_ptr at once.
        std::function<CImage*(const std::string&)> load;
    };
    const StLoader loaders[] = {
        {"FreeImage path", [](const std::string& f) { return CImageIo2::Load(f.c_str()); }},
        {"dispatcher", [](const std::string& f) { return CImageIO::Load(f.c_str()); }},
    };
    // Each name has to match one given to ref() in the script, which creates the .txt and .raw
    // beside it. A file that the script writes but that is missing here is not tested.
    const char* files[] = {"ij_hyper.tif",   "ij_stack.tif",  "ij_f32.tif",        "big_u16.tif",
                           "big_rgb.tif",    "tiled_u8.tif",  "tiled_zip_u16.tif", "zip_f32.tif",
                           "planar_rgb.tif", "lzw_u8.tif",    "lzw_rgb.tif",       "adeflate_u8.tif",
                           "lzw_pages.tif",  "pil_grey.png",  "pil_rgb.png",       "pil_grey16.png",
                           "pil_rgb.bmp",    "pil_grey.bmp",  "pil_rgb.jpg",       "pil_grey.jpg",
                           "iio_grey.png",   "iio_rgb.bmp",   "iio_rgb.jpg",
                           "pil_sizes.ico",  "pil_sizes_bmp.ico", "small_first.ico", "deepest_of_the_largest.ico",
                           "last_of_the_largest.ico", "im_sizes.ico"};
    std::vector<std::string> names(std::begin(files), std::end(files));
    // Builds the same 16 names as the script's loops over bits and widths. At grey4_w13.png, for
    // instance, a row takes 13 * 4 = 52 bits, so it fills 7 bytes and leaves 4 bits unused.
    for (const int bits : {1, 2, 4, 8})
        for (const int w : {13, 1, 3, 8}) names.push_back("grey" + std::to_string(bits) + "_w" + std::to_string(w) + ".png");
    for (const std::string& name : names) {
        const char* file = name.c_str();
        // One test walks all files, so the trace adds the file's name to each failure in this
        // round.
        SCOPED_TRACE(file);
        StRef ref;
        std::istringstream(ReadFile(dir.File(std::string(file) + ".txt")))
            >> ref.dtype >> ref.w >> ref.h >> ref.d >> ref.channels >> ref.tolerance;
        ref.raw = ReadFile(dir.File(std::string(file) + ".raw"));
        // Guards the unchecked indexing in Sample: an 8-bit stack of 35 x 21 x 5 needs 3675 bytes,
        // a 16-bit one 7350. A mismatch ends the whole test, not just this file.
        ASSERT_EQ(ref.raw.size(), static_cast<size_t>(ref.w * ref.h * ref.d * ref.channels * (ref.dtype[2] - '0')));
        int loaded = 0;
        std::string refusals;
        for (const StLoader& l : loaders) {
            std::unique_ptr<CImage> img;
            try {
                // If load throws, reset is not reached and img stays empty.
                img.reset(l.load(dir.File(file)));
            } catch (const CException& e) {
                // A refusal is no failure by itself. It is noted here and judged after both
                // loaders have had their turn.
                refusals += std::string(l.name) + ": " + e.what() + "; ";
                continue;
            }
            // A loader has to refuse by its exception, so a null pointer without one is an error,
            // caught before Compare dereferences it.
            ASSERT_TRUE(img) << l.name;
            ++loaded;
            // EXPECT rather than ASSERT, so that the other loader and the remaining files are
            // still checked. On failure the text from Compare is shown.
            EXPECT_EQ(Compare(*img, ref), "") << l.name << " loads other pixels";
        }
        EXPECT_GT(loaded, 0) << "no loader takes the file: " << refusals;
        // Printed even when the test passes, so that the log shows which loader declined a file
        // that the other one took.
        if (!refusals.empty()) std::cout << file << " refused by " << refusals << std::endl;
    }
}
