// Files of an independent writer (PIL, tifffile; hand-made where neither
// writes the form) cut short, as a download that stopped or a full disk
// leaves them, and files whose headers announce far more pixels than they
// hold, through the FreeImage loader. Each load runs in a child process, so
// that a crash, a hang or a runaway allocation is a failed row, not the end
// of the run.
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "../FormatTestUtil.h"
#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/KillMidWrite.h"
#include "telvtest/PeakMemory.h"
#include "telvtest/TestUtil.h"

using namespace TELV;

namespace freeimagecuts {
namespace {

// Writes the files and two lists. "cuts.txt": "<whole file> <cut file>
// <bytes> full|partial", where full means that PIL reads the cut file
// without an error and with every pixel the whole file has. "big.txt":
// "<file> <what it announces>", files of a few hundred bytes whose headers
// announce a picture of gigabytes.
const char* const c_cutsScript = R"PY(
import sys, os, io, struct, zlib, numpy as np, tifffile
from PIL import Image, ImageFile
ImageFile.LOAD_TRUNCATED_IMAGES = False
out = sys.argv[1]
P = lambda n: os.path.join(out, n)
rng = np.random.default_rng(133)
h, w = 40, 48
yy, xx = np.mgrid[0:h, 0:w]
smooth = np.stack([(xx * 5 + yy * 2) % 256, (yy * 6) % 256, (xx * 3 + yy * 4 + 60) % 256], axis=2).astype(np.uint8)
rgb = np.clip(smooth.astype(int) + rng.integers(-20, 21, smooth.shape), 0, 255).astype(np.uint8)
grey = rgb[..., 1].copy()
idx = (rgb[..., 0] // 16 + (rgb[..., 2] // 64) * 16).astype(np.uint8)
palette = rng.integers(0, 256, (256, 3), dtype=np.uint8)

def pil_frames(path):
    try:
        with Image.open(path) as im:
            frames = []
            # (A Photoshop file without layers counts 0 frames.)
            for i in range(max(1, getattr(im, "n_frames", 1))):
                if i > 0:
                    im.seek(i)
                im.load()
                # (Indices through their palette: a cut palette is a cut.)
                frames.append(np.asarray(im.convert("RGBA") if im.mode in ("P", "PA") else im).copy())
            return frames
    except Exception:
        return None

def same(a, b):
    return a is not None and b is not None and len(a) == len(b) and all(
        x.shape == y.shape and np.array_equal(x, y) for x, y in zip(a, b))

cuts = open(P("cuts.txt"), "w")
def cut(name, head):
    data = open(P(name), "rb").read()
    whole = pil_frames(P(name))
    assert whole is not None, name
    n = len(data)
    body = n - head
    points = sorted({head + 1, head + body // 4, head + body // 2, head + 3 * body // 4, n - 8, n - 1})
    for k in points:
        if k <= head or k >= n:
            continue
        c = f"{name}.cut{k}"
        open(P(c), "wb").write(data[:k])
        cuts.write(f"{name} {c} {k} {'full' if same(whole, pil_frames(P(c))) else 'partial'}\n")

def save(name, im, fmt, **kw):
    im.save(P(name), fmt, **kw)

# JPEG, baseline and progressive: the cut counts from the end of the first scan header.
def jpeg_head(name):
    b = open(P(name), "rb").read()
    at = b.index(b"\xff\xda")
    return at + 2 + struct.unpack(">H", b[at + 2:at + 4])[0]
for name, kw in (("baseline.jpg", {}), ("progressive.jpg", {"progressive": True}), ("grey.jpg", {})):
    save(name, Image.fromarray(grey if name == "grey.jpg" else rgb), "JPEG", quality=90, **kw)
    cut(name, jpeg_head(name))

# PNG: from the first image data chunk.
def png_head(name):
    return open(P(name), "rb").read().index(b"IDAT") + 4
for name, im in (("rgb.png", Image.fromarray(rgb)), ("grey.png", Image.fromarray(grey)),
                 ("grey16.png", Image.fromarray((grey.astype(np.uint16) * 257).astype(np.uint16)))):
    save(name, im, "PNG")
    cut(name, png_head(name))
pim = Image.fromarray(idx, "P"); pim.putpalette(palette.flatten().tolist())
save("palette.png", pim, "PNG"); cut("palette.png", png_head("palette.png"))

# GIF, plain and interlaced, and an animation of three frames: from the first image descriptor.
for name, inter in (("plain.gif", 0), ("interlaced.gif", 1)):
    save(name, pim, "GIF", interlace=inter)
    cut(name, open(P(name), "rb").read().index(b"\x2c") + 10)
frames = [Image.fromarray(((idx.astype(int) + 40 * k) % 256).astype(np.uint8), "P") for k in range(3)]
for f in frames:
    f.putpalette(palette.flatten().tolist())
frames[0].save(P("frames.gif"), "GIF", save_all=True, append_images=frames[1:], interlace=0, optimize=False)
cut("frames.gif", open(P("frames.gif"), "rb").read().index(b"\x2c") + 10)

# TIFF: strips uncompressed, Deflate- and LZW-coded, tiles: from the first strip or tile.
def tiff_head(name):
    with tifffile.TiffFile(P(name)) as t:
        return min(t.pages[0].dataoffsets)
tifffile.imwrite(P("strips.tif"), rgb, photometric="rgb", rowsperstrip=8, metadata=None)
tifffile.imwrite(P("strips_grey.tif"), grey, photometric="minisblack", rowsperstrip=8, metadata=None)
tifffile.imwrite(P("strips_zip.tif"), rgb, photometric="rgb", rowsperstrip=8, compression="zlib", metadata=None)
Image.fromarray(rgb).save(P("strips_lzw.tif"), "TIFF", compression="tiff_lzw")
tifffile.imwrite(P("tiles.tif"), rgb, photometric="rgb", tile=(16, 16), metadata=None)
tifffile.imwrite(P("tiles_grey.tif"), grey, photometric="minisblack", tile=(16, 16), metadata=None)
tifffile.imwrite(P("stack.tif"), np.stack([grey, grey[::-1], 255 - grey]), photometric="minisblack", rowsperstrip=8,
                 metadata=None)
for name in ("strips.tif", "strips_grey.tif", "strips_zip.tif", "strips_lzw.tif", "tiles.tif", "tiles_grey.tif",
             "stack.tif"):
    cut(name, tiff_head(name))

# BMP of 24 bits, 8-bit indices and 1 bit: from the pixels.
save("rgb.bmp", Image.fromarray(rgb), "BMP")
save("palette.bmp", pim, "BMP")
save("bits.bmp", Image.fromarray(grey > 128), "BMP")
# (8-bit indices in runs by hand: a run and a literal run of 3 a row, each row
# closed by an end-of-line code, the last by the end of the bitmap.)
rows = b""
for y in range(h - 1, -1, -1):
    r = idx[y]
    x = 0
    while x < w:
        n = 1
        while x + n < w and n < 255 and r[x + n] == r[x]:
            n += 1
        if n >= 2:
            rows += bytes([n, r[x]]); x += n
        elif w - x >= 3:
            rows += bytes([0, 3]) + bytes(r[x:x + 3]) + b"\0"; x += 3
        else:
            rows += bytes([1, r[x]]); x += 1
    rows += b"\0\0" if y > 0 else b"\0\1"
pal = b"".join(bytes([int(b_), int(g_), int(r_), 0]) for r_, g_, b_ in palette)
off = 14 + 40 + len(pal)
open(P("rle8.bmp"), "wb").write(b"BM" + struct.pack("<IHHI", off + len(rows), 0, 0, off) +
                                struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 1, len(rows), 2835, 2835, 256, 0) + pal + rows)
for name in ("rgb.bmp", "palette.bmp", "bits.bmp", "rle8.bmp"):
    cut(name, struct.unpack("<I", open(P(name), "rb").read()[10:14])[0])

# Targa, plain and run-length coded, true colour and grey: from the pixels.
for name, im, kw in (("rgb.tga", Image.fromarray(rgb), {}), ("rgb_rle.tga", Image.fromarray(rgb), {"compression": "tga_rle"}),
                     ("grey.tga", Image.fromarray(grey), {}), ("grey_rle.tga", Image.fromarray(grey), {"compression": "tga_rle"})):
    save(name, im, "TGA", **kw)
    b = open(P(name), "rb").read()
    cut(name, 18 + b[0] + struct.unpack("<H", b[5:7])[0] * ((b[7] + 7) // 8))

# SGI: PIL's verbatim files, and run-length coded ones by hand.
save("rgb.sgi", Image.fromarray(rgb), "SGI")
save("grey.sgi", Image.fromarray(grey), "SGI")
def sgi_rle(name, a):
    a = a if a.ndim == 3 else a[..., None]
    rows = []
    for k in range(a.shape[2]):
        for y in range(a.shape[0] - 1, -1, -1):
            r = a[y, :, k].tobytes()
            row = b""
            for i in range(0, len(r), 20):
                part = r[i:i + 20]
                if len(set(part)) == 1:
                    row += bytes([len(part), part[0]])
                else:
                    row += bytes([0x80 | len(part)]) + part
            rows.append(row + b"\0")
    head = struct.pack(">hbbHHHHii", 474, 1, 1, 3 if a.shape[2] > 1 else 2, a.shape[1], a.shape[0], a.shape[2], 0, 255)
    head += b"\0" * (512 - len(head))
    at = 512 + 8 * len(rows)
    offsets, lengths = [], []
    for r in rows:
        offsets.append(at); lengths.append(len(r)); at += len(r)
    open(P(name), "wb").write(head + struct.pack(f">{len(rows)}I", *offsets) + struct.pack(f">{len(rows)}I", *lengths) + b"".join(rows))
flat = smooth.copy(); flat[:, :24] = 77  # runs of one value too
sgi_rle("rgb_rle.sgi", flat)
sgi_rle("grey_rle.sgi", flat[..., 0].copy())
for name in ("rgb.sgi", "grey.sgi", "rgb_rle.sgi", "grey_rle.sgi"):
    cut(name, 512)

# PCX of 8-bit indices with its palette, and of three planes: from the rows.
save("palette.pcx", pim, "PCX")
save("rgb.pcx", Image.fromarray(rgb), "PCX")
save("grey.pcx", Image.fromarray(grey), "PCX")
for name in ("palette.pcx", "rgb.pcx", "grey.pcx"):
    cut(name, 128)

# PNM: raw grey, raw colour, 16-bit grey, text grey, text bitmap: from the samples.
def pnm(name, head, data):
    open(P(name), "wb").write(head + data)
    cut(name, len(head))
pnm("grey.pgm", b"P5\n48 40\n255\n", grey.tobytes())
pnm("rgb.ppm", b"P6\n48 40\n255\n", rgb.tobytes())
pnm("grey16.pgm", b"P5\n48 40\n65535\n", (grey.astype(">u2") * 257).tobytes())
pnm("text.pgm", b"P2\n48 40\n255\n", "\n".join(" ".join(str(v) for v in r) for r in grey).encode() + b"\n")
pnm("text.pbm", b"P1\n48 40\n", "\n".join(" ".join("1" if v > 128 else "0" for v in r) for r in grey).encode() + b"\n")

# Photoshop by hand: three 8-bit channels stored as they are, and PackBits-coded.
def psd(name, a, rle):
    head = b"8BPS" + struct.pack(">H6xHIIHH", 1, 3, a.shape[0], a.shape[1], 8, 3) + struct.pack(">III", 0, 0, 0)
    planes = [a[..., k] for k in range(3)]
    if not rle:
        body = struct.pack(">H", 0) + b"".join(p.tobytes() for p in planes)
    else:
        counts, data = [], b""
        for p in planes:
            for r in p:
                row = b""
                for i in range(0, len(r), 16):
                    part = bytes(r[i:i + 16])
                    row += bytes([257 - len(part), part[0]]) if len(set(part)) == 1 else bytes([len(part) - 1]) + part
                counts.append(len(row)); data += row
        body = struct.pack(">H", 1) + struct.pack(f">{len(counts)}H", *counts) + data
    open(P(name), "wb").write(head + body)
    cut(name, len(head) + 2)
psd("raw.psd", rgb, False)
psd("rle.psd", flat, True)

# Icons of a 24-bit bitmap, of a 32-bit one (with alpha) and of a PNG: from the image's pixels.
save("rgb.ico", Image.fromarray(rgb[:32, :32]), "ICO", sizes=[(32, 32)], bitmap_format="bmp")
rgba = np.concatenate([rgb[:32, :32], (yy[:32, :32] * 8 % 256).astype(np.uint8)[..., None]], axis=2)
save("rgba.ico", Image.fromarray(rgba, "RGBA"), "ICO", sizes=[(32, 32)], bitmap_format="bmp")
save("png.ico", Image.fromarray(rgb[:32, :32]), "ICO", sizes=[(32, 32)])
for name in ("rgb.ico", "rgba.ico", "png.ico"):
    b = open(P(name), "rb").read()
    cut(name, struct.unpack("<I", b[18:22])[0] + 40)
cuts.close()

# Headers that announce far more than the file holds.
big = open(P("big.txt"), "w")
def announce(name, data, what):
    open(P(name), "wb").write(data)
    big.write(f"{name} {what}\n")
def patch_sof(b, hh, ww):
    b = bytearray(b)
    for m in (b"\xff\xc0", b"\xff\xc1", b"\xff\xc2"):
        at = b.find(m)
        if at >= 0:
            struct.pack_into(">HH", b, at + 5, hh, ww)
    return bytes(b)
small = Image.fromarray(rgb[:8, :8])
for kw, kind in (({"progressive": True}, "progressive"), ({}, "baseline")):
    f = io.BytesIO(); small.save(f, "JPEG", quality=50, **kw)
    for side in (16000, 65500):
        announce(f"{kind}{side}.jpg", patch_sof(f.getvalue(), side, side), f"a {kind} JPEG of {side} x {side}")
for ext in ("j2k", "jp2"):
    f = io.BytesIO(); small.save(f, "JPEG2000", **({"no_jp2": True} if ext == "j2k" else {}))
    b = bytearray(f.getvalue())
    siz = b.find(b"\xff\x51")
    struct.pack_into(">II", b, siz + 6, 60000, 60000)  # Xsiz, Ysiz
    if ext == "jp2":
        ihdr = b.find(b"ihdr")
        struct.pack_into(">II", b, ihdr + 4, 60000, 60000)
    announce(f"big.{ext}", bytes(b), f"JPEG 2000 ({ext}) of 60000 x 60000")
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
for side, depth, ctype in ((30000, 8, 2), (65535, 8, 0), (20000, 16, 2)):
    rows = zlib.compress(b"\0" * 2000, 9)
    announce(f"interlaced{side}.png", b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, depth, ctype, 0, 0, 1))
             + chunk(b"IDAT", rows) + chunk(b"IEND", b""), f"an interlaced PNG of {side} x {side}")
f = io.BytesIO(); Image.fromarray(idx[:8, :8], "P").save(f, "GIF")
g = bytearray(f.getvalue())
for name, screen, inter in (("big.gif", True, False), ("bigframe.gif", False, False), ("biginterlaced.gif", True, True)):
    b = bytearray(g)
    if screen:
        struct.pack_into("<HH", b, 6, 65535, 65535)
    at = b.index(b"\x2c")
    struct.pack_into("<HH", b, at + 5, 65535, 65535)
    if inter:
        b[at + 9] |= 0x40
    announce(name, bytes(b), "a GIF frame of 65535 x 65535" + (" on a screen of the same" if screen else "") +
             (", interlaced" if inter else ""))
big.close()
print("OK")
)PY";

// A digest of every sample of the image, channel by channel.
std::string Digest(const CImage& image) {
    std::uint64_t hash = 1469598103934665603ull;
    const CSize& s = image.Size();
    for (int k = 0; k < image.Type().ColorChannels(); ++k)
        for (std::int64_t z = 0; z < (s.Dim() >= 3 ? s.z : 1); ++z)
            for (std::int64_t y = 0; y < s.y; ++y)
                for (std::int64_t x = 0; x < s.x; ++x) {
                    hash ^= formattest::U(image, k, x, y, z);
                    hash *= 1099511628211ull;
                }
    char text[40];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// What loading the file in a child gave: "loaded <size> <type> <digest>",
// "refused: <message>", or how the child ended. With `cost`, followed by
// the processor seconds and the resident bytes the load added at its peak,
// each on a line of its own. The child's address space may grow by 2 GiB at
// most (a load that takes more fails for want of memory: its message says
// so, and the table counts that as a fault).
std::string LoadReport(const std::string& path, bool cost = false) {
    return telvtest::ReportOfChild([&]() -> std::string {
#if !defined(__SANITIZE_ADDRESS__)
        const auto now = static_cast<rlim_t>(telvtest::StatusBytes("VmSize"));
        struct rlimit limit {now + (2ull << 30), now + (2ull << 30)};
        ::setrlimit(RLIMIT_AS, &limit);
#endif
        ::alarm(60);
        const double before = telvtest::StatusBytes("VmRSS");
        std::ofstream("/proc/self/clear_refs") << "5";
        timespec t0{}, t1{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t0);
        std::string text;
        try {
            std::unique_ptr<CImage> image(CImageIo2::Load(path.c_str()));
            ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t1);
            text = "loaded " + image->Size().ToString() + " " + image->Type().ToString() + " " + Digest(*image);
        } catch (CException& e) {
            ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t1);
            text = std::string("refused: ") + e.what();
        } catch (std::exception& e) {
            ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t1);
            text = std::string("another exception: ") + e.what();
        }
        if (cost) {
            const double seconds = double(t1.tv_sec - t0.tv_sec) + 1e-9 * double(t1.tv_nsec - t0.tv_nsec);
            text += "\n" + std::to_string(seconds) + "\n" + std::to_string(telvtest::StatusBytes("VmHWM") - before);
        }
        return text;
    });
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// A refusal that blames the memory rather than the file.
bool ForWantOfMemory(const std::string& message) {
    for (const char* word : {"emory", "alloc", "Insufficient"})
        if (message.find(word) != std::string::npos) return true;
    return false;
}

}  // namespace
}  // namespace freeimagecuts

// Every format the loader takes, each file cut at several points after its
// header: a cut is refused with its cause, or loads only where PIL reads
// every pixel of the whole file from it, and then with the whole file's
// pixels. No cut loads with pixels the file lacks.
TEST(FreeImageCuts, ACutFileIsRefusedUnlessItHoldsEveryPixel) {
    using namespace freeimagecuts;
    TELV_REQUIRE_PYTHON("numpy, tifffile, PIL");
    telvtest::TempDir dir;
    const auto made = telvtest::RunPython(c_cutsScript, {dir.Path()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::map<std::string, std::string> whole;
    std::istringstream cuts(telvtest::ReadFile(dir.File("cuts.txt")));
    int rows = 0;
    for (std::string line; std::getline(cuts, line); ++rows) {
        std::istringstream row(line);
        std::string name, cut, pil;
        std::size_t bytes = 0;
        row >> name >> cut >> bytes >> pil;
        SCOPED_TRACE(name + " cut to " + std::to_string(bytes) + " bytes (PIL: " + pil + ")");
        if (whole.count(name) == 0) {
            whole[name] = LoadReport(dir.File(name));
            EXPECT_TRUE(StartsWith(whole[name], "loaded ")) << "the whole file: " << whole[name];
        }
        const std::string report = LoadReport(dir.File(cut));
        // (A GIF that lost only its closing byte holds every image block.)
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".gif") == 0 && pil == "full" &&
            bytes + 1 == telvtest::ReadFile(dir.File(name)).size()) {
            EXPECT_TRUE(StartsWith(report, "loaded ")) << "a GIF without its closing byte: " << report;
        }
        if (StartsWith(report, "loaded ")) {
            EXPECT_EQ(pil, "full") << "loaded where PIL finds pixels missing: " << report;
            EXPECT_EQ(report, whole[name]) << "loaded with other pixels than the whole file's";
            continue;
        }
        ASSERT_TRUE(StartsWith(report, "refused: ")) << report;
        // The refusal says why: not the bare texts of a reader that gave
        // nothing.
        const std::string message = report.substr(9);
        EXPECT_NE(message, "Could not load image: '" + dir.File(cut) + "'. Possible data corruption.") << message;
        EXPECT_NE(message, "Could not open file at: '" + dir.File(cut) + "'.") << message;
        EXPECT_FALSE(ForWantOfMemory(message)) << message;
    }
    EXPECT_GT(rows, 200) << "the script wrote fewer cuts than its files give";
}

// Files of a few hundred bytes whose headers announce pictures of
// gigabytes, in each format whose decoder allocates the whole picture before
// it reads the data (progressive JPEG, JPEG 2000, interlaced PNG, GIF): each
// is refused within 0.1 s of processor time and 64 MiB, naming the file, not
// the memory, as the cause.
TEST(FreeImageCuts, AnnouncedSizesBeyondTheFileAreRefusedBeforeTheyAreAllocated) {
    using namespace freeimagecuts;
    TELV_REQUIRE_PYTHON("numpy, tifffile, PIL");
    telvtest::TempDir dir;
    const auto made = telvtest::RunPython(c_cutsScript, {dir.Path()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::istringstream big(telvtest::ReadFile(dir.File("big.txt")));
    int rows = 0;
    for (std::string line; std::getline(big, line); ++rows) {
        std::istringstream row(line);
        std::string name, what;
        row >> name;
        std::getline(row >> std::ws, what);
        SCOPED_TRACE(name + ": " + what);
        std::istringstream report(LoadReport(dir.File(name), true));
        std::string outcome;
        double seconds = -1, peak = -1;
        std::getline(report, outcome);
        report >> seconds >> peak;
        ASSERT_TRUE(StartsWith(outcome, "refused: ")) << outcome;
        EXPECT_FALSE(ForWantOfMemory(outcome)) << outcome;
        EXPECT_GE(seconds, 0) << outcome;
        EXPECT_LT(seconds, 0.1) << outcome;
        EXPECT_LT(peak, 64.0 * 1024 * 1024) << outcome;
    }
    EXPECT_EQ(rows, 12);
}

namespace freeimagecuts {
namespace {

// GIFs of PIL (from grey and from RGB) and of ImageMagick (-colors 256,
// where it is there), each whole, without its closing byte, and cut inside
// its image block (without the block terminator, and in the middle of the
// LZW data); "gifs.txt": "<file> <cut kind>", and for each "<file>.rgb" the
// RGB values PIL reads from it (where it reads it).
const char* const c_gifsScript = R"PY(
import sys, os, shutil, subprocess, numpy as np
from PIL import Image
out = sys.argv[1]
P = lambda n: os.path.join(out, n)
h, w = 37, 53
yy, xx = np.mgrid[0:h, 0:w]
grey = ((xx * 5 + yy * 3) % 256).astype(np.uint8)
rgb = np.stack([grey, 255 - grey, ((xx * 7 + yy) % 256).astype(np.uint8)], axis=2)
Image.fromarray(grey).save(P("grey.gif"))
Image.fromarray(rgb).save(P("rgb.gif"))
names = ["grey.gif", "rgb.gif"]
if shutil.which("convert"):
    Image.fromarray(rgb).save(P("rgb.png"))
    if subprocess.run(["convert", P("rgb.png"), "-colors", "256", P("magick.gif")]).returncode == 0:
        names.append("magick.gif")
rows = open(P("gifs.txt"), "w")
def write(name, data, kind):
    open(P(name), "wb").write(data)
    try:
        with Image.open(P(name)) as im:
            im.load()
            open(P(name) + ".rgb", "wb").write(np.asarray(im.convert("RGB")).tobytes())
    except Exception:
        pass
    rows.write(f"{name} {kind}\n")
for n in names:
    b = open(P(n), "rb").read()
    assert b[-1:] == b";" and b[-2:-1] == b"\0", n
    write(n, b, "whole")
    write(n + ".trailer", b[:-1], "trailer")
    write(n + ".terminator", b[:-2], "terminator")
    data = b.index(b"\x2c") + 10
    write(n + ".data", b[:data + (len(b) - data) // 2], "data")
)PY";

}  // namespace
}  // namespace freeimagecuts

// A GIF whose only missing byte is its closing one (every image block and
// its terminator there) loads with the values PIL reads from it, those of
// the whole file; one cut inside its image block is refused with its cause.
TEST(FreeImageCuts, AGifWithoutItsClosingByteLoadsAsTheWholeFile) {
    using namespace freeimagecuts;
    TELV_REQUIRE_PYTHON("numpy, PIL");
    telvtest::TempDir dir;
    const auto made = telvtest::RunPython(c_gifsScript, {dir.Path()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::istringstream rows(telvtest::ReadFile(dir.File("gifs.txt")));
    int trailers = 0;
    for (std::string name, kind; rows >> name >> kind;) {
        SCOPED_TRACE(name);
        const std::string path = dir.File(name);
        std::unique_ptr<CImage> image;
        const telvtest::ThrownEx e = telvtest::Capture([&] { image.reset(CImageIo2::Load(path.c_str())); });
        if (kind == "terminator" || kind == "data") {
            EXPECT_EQ(image, nullptr);
            // (The loader's words, the path, and the image library's cause.)
            EXPECT_NE(e.what.find("'" + path + "'. "), std::string::npos) << e.what;
            EXPECT_NE(e.what.find("(the image library: "), std::string::npos) << e.what;
            continue;
        }
        ASSERT_NE(image, nullptr) << e.what;
        const std::string pil = telvtest::ReadFile(path + ".rgb");
        ASSERT_EQ(pil.size(), std::size_t(image->Size().x * image->Size().y * 3));
        EXPECT_EQ(pil, telvtest::ReadFile(dir.File(name.substr(0, name.find(".gif") + 4)) + ".rgb"));
        const bool grey = image->Type().ColorChannels() == 1;
        std::int64_t wrong = 0;
        for (std::int64_t y = 0; y < image->Size().y; ++y)
            for (std::int64_t x = 0; x < image->Size().x; ++x)
                for (int k = 0; k < 3; ++k)
                    wrong += formattest::U(*image, grey ? 0 : k, x, y) !=
                             static_cast<unsigned char>(pil[static_cast<std::size_t>((y * image->Size().x + x) * 3 + k)]);
        EXPECT_EQ(wrong, 0);
        trailers += kind == "trailer";
    }
    EXPECT_GE(trailers, 2);
}

namespace freeimagecuts {
namespace {

// A format probe of the image library's own kind, last in its list: it
// counts the files it is shown and the bytes it could read of them, and
// takes none.
int g_probed = 0;
unsigned g_probedBytes = 0;
BOOL DLL_CALLCONV CountingValidate(FreeImageIO* io, fi_handle handle) {
    ++g_probed;
    unsigned char b[16];
    g_probedBytes += io->read_proc(b, 1, sizeof b, handle);
    return FALSE;
}
const char* DLL_CALLCONV CountingFormat() { return "TELVCOUNTINGPROBE"; }
void DLL_CALLCONV CountingInit(Plugin* plugin, int) {
    plugin->format_proc = &CountingFormat;
    plugin->validate_proc = &CountingValidate;
}

}  // namespace
}  // namespace freeimagecuts

// A file of 0 bytes is shown to no format probe of the image library (which
// would look at bytes the file never gave): the loader and its check of
// what it can load refuse it as before. A file of one byte, which the probes
// do look at, shows that the counting probe is among them.
TEST(FreeImageCuts, AnEmptyFileIsShownToNoFormatProbe) {
    using namespace freeimagecuts;
    static const FREE_IMAGE_FORMAT probe = FreeImage_RegisterLocalPlugin(&CountingInit, "TELVCOUNTINGPROBE");
    ASSERT_NE(probe, FIF_UNKNOWN);
    telvtest::TempDir dir;
    for (const std::string& bytes : {std::string(), std::string("P")}) {
        SCOPED_TRACE(std::to_string(bytes.size()) + " bytes");
        const std::string path = dir.File("file of " + std::to_string(bytes.size()) + " bytes.tif");
        telvtest::WriteFile(path, bytes);
        g_probed = 0;
        g_probedBytes = 0;
        EXPECT_FALSE(CImageIo2::CanLoad(path.c_str()));
        const telvtest::ThrownEx e = telvtest::Capture([&] { std::unique_ptr<CImage>(CImageIo2::Load(path.c_str())); });
        EXPECT_EQ(e.what, "Could not determine image type! (Is the path correct?)");
        if (bytes.empty()) {
            EXPECT_EQ(g_probed, 0);
        } else {
            EXPECT_EQ(g_probed, 2);  // (the check and the load)
            EXPECT_EQ(g_probedBytes, 2u);
        }
    }
}
