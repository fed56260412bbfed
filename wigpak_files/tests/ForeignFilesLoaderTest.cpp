// Valid files of independent writers (tifffile, PIL, the netpbm tools,
// hand-made ones where no writer makes the form) and damaged copies of
// them, fed through the workbench's image loader plug-in as a user opens
// them. A file that loads must hold the values its format gives, after the
// loader's own conversion of colour to grey (the truncated mean); a file the
// loaders cannot take is refused with the cause, by the FreeImage loader
// alone: no refused file is handed to the dispatcher, so a refusal never
// comes with a second, contradicting one.
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "FilesTestUtil.h"
#include "korlib2image/Image/CImage.h"

using namespace filestest;
using namespace TELV;

namespace {

// Writes the files and "cases.txt": "load <file> <numpy dtype> <w> <h> <d>
// <tolerance>" (the samples in "<file>.raw", C order z, y, x), "refuse
// <file> <a text the refusal holds>" or "unknown <file>" (a file neither
// the FreeImage loader nor the dispatcher takes for an image).
const char* const c_script = R"PY(
import sys, os, shlex, struct, subprocess, numpy as np, tifffile
from PIL import Image
out = sys.argv[1]
rng = np.random.default_rng(120)
P = lambda n: os.path.join(out, n)
Q = lambda n: shlex.quote(P(n))  # for the shell: the folder may hold blanks
cases = open(P("cases.txt"), "w", encoding="utf-8")
def grey(a):  # the loader's colour to grey conversion: the truncated mean
    a = a.astype(np.int64)
    return ((a[..., 0] + a[..., 1] + a[..., 2]) // 3).astype(np.uint8)
def load(name, ref, tol=0):
    ref = np.ascontiguousarray(ref)
    d, h, w = ref.shape if ref.ndim == 3 else (1,) + ref.shape
    ref.tofile(P(name + ".raw"))
    cases.write(f"load {name} {ref.dtype.str} {w} {h} {d} {tol}\n")
def refuse(name, cause):
    cases.write(f"refuse {name} {cause}\n")
def unknown(name):  # neither loader knows the file for an image
    cases.write(f"unknown {name}\n")
def sh(cmd):
    subprocess.run(cmd, shell=True, check=True, stderr=subprocess.DEVNULL)

rgb = rng.integers(0, 256, (23, 37, 3), dtype=np.uint8)
u8 = rng.integers(0, 256, (3, 23, 37), dtype=np.uint8)

# TIFF by tifffile and PIL: strips, planes in strips, contiguous tiles, a stack, a palette.
tifffile.imwrite(P("strip.tif"), rgb, photometric="rgb")
load("strip.tif", grey(rgb))
tifffile.imwrite(P("planar_strips.tif"), np.moveaxis(rgb, 2, 0).copy(), photometric="rgb", planarconfig="separate", metadata=None)
load("planar_strips.tif", grey(rgb))
tifffile.imwrite(P("tiled_rgb.tif"), np.pad(rgb, ((0, 9), (0, 11), (0, 0)))[:32, :48], photometric="rgb", tile=(16, 16), metadata=None)
load("tiled_rgb.tif", grey(np.pad(rgb, ((0, 9), (0, 11), (0, 0)))[:32, :48]))
tifffile.imwrite(P("stack.tif"), u8, photometric="minisblack", metadata=None)
load("stack.tif", u8)
idx = rng.integers(0, 256, (23, 37), dtype=np.uint8)
palette = rng.integers(0, 256, (256, 3), dtype=np.uint8)
im = Image.fromarray(idx, "P"); im.putpalette(palette.flatten().tolist()); im.save(P("palette.tif"))
# (FreeImage scales the 16-bit colour map by 1/257, PIL's by 1/256.)
load("palette.tif", grey(palette[idx]), 1)

# Damaged TIFF files: cut inside the strip, strip offsets in the header or
# over the directory, a width the data does not hold.
whole = open(P("strip.tif"), "rb").read()
for n in (512, 530, 1024, len(whole) // 2):
    open(P(f"cut{n}.tif"), "wb").write(whole[:n])
    refuse(f"cut{n}.tif", "exceeds the data in the file")
with tifffile.TiffFile(P("strip.tif")) as t:
    offsets, width = t.pages[0].tags["StripOffsets"], t.pages[0].tags["ImageWidth"]
    assert offsets.count == 1 and offsets.dtype == 4 and width.dtype in (3, 4)
    at, wat, wfmt = offsets.valueoffset, width.valueoffset, "<H" if width.dtype == 3 else "<I"
for v in (0, 1, 2, 8):
    b = bytearray(whole); struct.pack_into("<I", b, at, v); open(P(f"offset{v}.tif"), "wb").write(b)
    refuse(f"offset{v}.tif", "is damaged: the data of page 1 begins at byte")
b = bytearray(whole); struct.pack_into(wfmt, b, wat, 65535); open(P("width65535.tif"), "wb").write(b)
refuse("width65535.tif", "exceeds the data in the file")

# Valid TIFF files the loaders cannot take.
tifffile.imwrite(P("planar_tiled.tif"), rng.integers(0, 256, (3, 40, 50), dtype=np.uint8), photometric="rgb",
                 planarconfig="separate", tile=(16, 16), metadata=None)
refuse("planar_tiled.tif", "holds tiles in separate planes")
s16 = np.linspace(-30000, 32767, 23 * 37).astype(np.int16).reshape(23, 37)
tifffile.imwrite(P("signed16.tif"), s16, photometric="minisblack", metadata=None)
refuse("signed16.tif", "(signed integer samples, TIFF SampleFormat 2")
# Pages of one stack that differ: refused by the FreeImage loader (the
# dispatcher would take the first pair as a stack of 8-bit pages).
with tifffile.TiffWriter(P("photometric_mismatch.tif")) as t:
    t.write(u8[0], photometric="minisblack", metadata=None)
    t.write(u8[1], photometric="miniswhite", metadata=None)
refuse("photometric_mismatch.tif", "'Photometric Interpretation' mismatch in slice 1.")
with tifffile.TiffWriter(P("size_mismatch.tif")) as t:
    t.write(u8[0], photometric="minisblack", metadata=None)
    t.write(u8[1][:, :30], photometric="minisblack", metadata=None)
refuse("size_mismatch.tif", "X/Y size mismatch: page 2 is 30 × 23, page 1 37 × 23.")

# PFM by hand: rows bottom to top; grey loads, colour is refused.
f = (rng.standard_normal((23, 37)) * 10).astype(np.float32)
open(P("grey.pfm"), "wb").write(b"Pf\n37 23\n-1.0\n" + np.flipud(f).astype("<f4").tobytes())
load("grey.pfm", f)
fc = rng.standard_normal((5, 4, 3)).astype(np.float32)
open(P("colour.pfm"), "wb").write(b"PF\n4 5\n-1.0\n" + np.flipud(fc).astype("<f4").tobytes())
refuse("colour.pfm", "The given colordepth is not supported.")
# A colour float OpenEXR file by hand: 2 x 2, channels B, G, R, uncompressed scan lines.
def attr(n, t, v): return n.encode() + b"\0" + t.encode() + b"\0" + struct.pack("<I", len(v)) + v
chl = b"".join(c + b"\0" + struct.pack("<iBBBBii", 2, 0, 0, 0, 0, 1, 1) for c in (b"B", b"G", b"R")) + b"\0"
box = struct.pack("<iiii", 0, 0, 1, 1)
head = (attr("channels", "chlist", chl) + attr("compression", "compression", b"\0") + attr("dataWindow", "box2i", box)
        + attr("displayWindow", "box2i", box) + attr("lineOrder", "lineOrder", b"\0")
        + attr("pixelAspectRatio", "float", struct.pack("<f", 1)) + attr("screenWindowCenter", "v2f", struct.pack("<ff", 0, 0))
        + attr("screenWindowWidth", "float", struct.pack("<f", 1)) + b"\0")
lines = [struct.pack("<ii", y, 24) + rng.random(6).astype("<f4").tobytes() for y in range(2)]
start = 8 + len(head) + 16
exr = b"\x76\x2f\x31\x01" + struct.pack("<I", 2) + head + struct.pack("<QQ", start, start + len(lines[0])) + b"".join(lines)
open(P("colour.exr"), "wb").write(exr)
refuse("colour.exr", "The given colordepth is not supported.")

# BMP by hand: run-length 8-bit with and without an end-of-line code before
# the end of the bitmap (ImageMagick writes it), 16-bit RGB, 4-bit grey.
def rle8(ix, last_eol):
    h, w = ix.shape; o = bytearray()
    for y in range(h - 1, -1, -1):
        r, x = ix[y], 0
        while x < w:
            n = 1
            while x + n < w and n < 255 and r[x + n] == r[x]: n += 1
            if n >= 2: o += bytes([n, r[x]]); x += n
            elif w - x >= 3: o += bytes([0, 3]) + bytes(r[x:x + 3]) + b"\0"; x += 3  # odd absolute run, padded
            else: o += bytes([1, r[x]]); x += 1
        if y > 0 or last_eol: o += b"\0\0"
    return bytes(o + b"\0\1")
def bmp(name, w, h, bpp, compression, pal, data, masks=b""):
    palb = b"".join(bytes([bl, g, r, 0]) for r, g, bl in pal)
    off = 14 + 40 + len(masks) + len(palb)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bpp, compression, len(data), 2835, 2835, len(pal), 0)
    open(P(name), "wb").write(b"BM" + struct.pack("<IHHI", off + len(data), 0, 0, off) + info + masks + palb + data)
ix = rng.integers(0, 4, (23, 37), dtype=np.uint8)
pal4 = np.array([(0, 0, 0), (255, 0, 0), (0, 255, 0), (10, 20, 250)], dtype=np.uint8)
bmp("rle8_eol.bmp", 37, 23, 8, 1, pal4, rle8(ix, True))
load("rle8_eol.bmp", grey(pal4[ix]))
bmp("rle8.bmp", 37, 23, 8, 1, pal4, rle8(ix, False))
load("rle8.bmp", grey(pal4[ix]))
px = rng.integers(0, 65536, (4, 6), dtype=np.uint16)
bmp("rgb565.bmp", 6, 4, 16, 3, [], px[::-1].astype("<u2").tobytes(), struct.pack("<III", 0xF800, 0x07E0, 0x001F))
refuse("rgb565.bmp", "The given colordepth is not supported.")
# ImageMagick's BMP writes the version 5 info header (124 bytes), the
# system's image library reads the 40-byte one (ImageMagick's BMP3) only.
Image.fromarray(rgb).save(P("magick.ppm"))
sh(f"convert {Q('magick.ppm')} BMP:{Q('v5.bmp')}")
refuse("v5.bmp", "whose info header has 40 bytes (or the 12 of OS/2 1.x) only; this one has 124")
sh(f"convert {Q('magick.ppm')} -type Grayscale BMP:{Q('v4.bmp')}")
refuse("v4.bmp", "only; this one has 108")
sh(f"convert {Q('magick.ppm')} BMP3:{Q('v3.bmp')}")
load("v3.bmp", grey(rgb))
# ImageMagick's 16-bit SGI of 8-bit values (v x 257), which the image
# library cannot read ("No 16 bit support"): read by the loader itself.
Image.fromarray(rgb[..., 0]).save(P("magick_grey.pgm"))
sh(f"convert {Q('magick_grey.pgm')} -depth 16 SGI:{Q('grey16.sgi')}")
load("grey16.sgi", rgb[..., 0].astype(np.uint16) * 257)
# ImageMagick's block-compressed DDS: read right in whole 4 x 4 blocks only.
sh(f"convert {Q('magick.ppm')} -define dds:compression=dxt1 {Q('dxt1.dds')}")
refuse("dxt1.dds", "only in whole blocks of 4 x 4 pixels and misplaces the pixels of one of 37 x 23")
Image.fromarray(rgb[:20, :36]).save(P("magick36.ppm"))
sh(f"convert {Q('magick36.ppm')} -define dds:compression=dxt1 {Q('dxt1_36.dds')}")
load("dxt1_36.dds", grey(np.asarray(Image.open(P("dxt1_36.dds")).convert("RGB"))))
sh(f"convert {Q('magick.ppm')} -define dds:compression=none {Q('plain.dds')}")
load("plain.dds", grey(rgb))
g4 = rng.integers(0, 16, (4, 8), dtype=np.uint8)
packed = (g4[::-1, 0::2] << 4 | g4[::-1, 1::2]).astype(np.uint8).tobytes()
bmp("grey4.bmp", 8, 4, 4, 0, [(17 * i,) * 3 for i in range(16)], packed)
refuse("grey4.bmp", "The given colordepth is not supported.")

# Netpbm's own writers: a Sun raster of 1 bit, 16-colour PCX files of 4
# planes (odd and even widths), greymaps of maxval 255 and 4095.
# (Values as PIL gives them: 0 black, 1 white. PIL misreads run-length Sun
# rasters, and this pnmtorast drops the last byte of a row of a width that
# is no multiple of 8: the run-length file is 40 wide, compared with its
# source; the uncompressed one 37 wide, compared with PIL's reading.)
Image.fromarray(rng.integers(0, 2, (23, 40)).astype(bool)).save(P("bits40.pbm"))
sh(f"pnmtorast {Q('bits40.pbm')} > {Q('bits40_rle.ras')}")
load("bits40_rle.ras", np.asarray(Image.open(P("bits40.pbm"))).astype(np.uint8))
Image.fromarray(rng.integers(0, 2, (23, 37)).astype(bool)).save(P("bits37.pbm"))
sh(f"pnmtorast -standard {Q('bits37.pbm')} > {Q('bits37.ras')}")
load("bits37.ras", np.asarray(Image.open(P("bits37.ras"))).astype(np.uint8))
colours = rng.integers(0, 256, (16, 3), dtype=np.uint8)
for w in (37, 38):
    c = colours[rng.integers(0, 16, (23, w))]
    Image.fromarray(c).save(P(f"c16_{w}.ppm"))
    sh(f"ppmtopcx -planes=4 {Q(f'c16_{w}.ppm')} > {Q(f'c16_{w}.pcx')}")
    assert (np.asarray(Image.open(P(f"c16_{w}.pcx")).convert("RGB")) == c).all(), w  # PIL reads the same
    load(f"c16_{w}.pcx", grey(c))
sh(f"pgmramp -lr 37 23 > {Q('ramp.pgm')}")
ramp = np.asarray(Image.open(P("ramp.pgm")))
load("ramp.pgm", ramp)
sh(f"pamdepth 4095 {Q('ramp.pgm')} > {Q('ramp4095.pgm')}")
counts = np.fromfile(P("ramp4095.pgm"), dtype=">u2", offset=os.path.getsize(P("ramp4095.pgm")) - 2 * 37 * 23).reshape(23, 37)
load("ramp4095.pgm", (counts.astype(np.int64) * 65535 // 4095).astype(np.uint16))

# Targa: PIL's true colour, and the same pixels behind a colour map of 5 entries.
Image.fromarray(rgb).save(P("rgb.tga"))
load("rgb.tga", grey(rgb))
tga = struct.pack("<BBBHHBHHHHBB", 0, 1, 2, 0, 5, 24, 0, 0, 37, 23, 24, 0x20)
open(P("rgb_map.tga"), "wb").write(tga + bytes(rng.integers(0, 256, 15, dtype=np.uint8)) + rgb[:, :, ::-1].tobytes())
refuse("rgb_map.tga", "carries a colour map")
Image.fromarray(rgb).save(P("rgb_rle.tga"), compression="tga_rle")
load("rgb_rle.tga", grey(rgb))
px = rgb[:, :, ::-1].reshape(-1, 3)
raw_packets = b"".join(bytes([len(px[i:i + 100]) - 1]) + px[i:i + 100].tobytes() for i in range(0, len(px), 100))
tga = struct.pack("<BBBHHBHHHHBB", 0, 1, 10, 0, 5, 24, 0, 0, 37, 23, 24, 0x20)
open(P("rgb_rle_map.tga"), "wb").write(tga + bytes(15) + raw_packets)
refuse("rgb_rle_map.tga", "carries a colour map")

# 32-bit BMP of bit fields, every order of the three masks over the four
# bytes of a pixel, widths 1 to 9, bottom up and top down; ImageMagick reads
# the masks as the file gives them.
import itertools
for i, order in enumerate(itertools.permutations(range(4), 3)):
    w, h = 1 + i % 9, 4
    c = rng.integers(0, 256, (h, w, 3), dtype=np.uint8)
    px = rng.integers(0, 256, (h, w, 4), dtype=np.uint8)  # the byte no mask picks holds noise
    for k in range(3): px[..., order[k]] = c[..., k]
    rows = px if i % 2 else px[::-1]
    masks = struct.pack("<III", *(0xFF << (8 * b) for b in order))
    name = "fields_" + "".join(map(str, order)) + ".bmp"
    bmp(name, w, -h if i % 2 else h, 32, 3, [], rows.tobytes(), masks)
    magick = subprocess.run(["convert", P(name), "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
    assert np.array_equal(np.frombuffer(magick, np.uint8).reshape(h, w, 3), c), name
    load(name, grey(c))

# 15- and 16-bit Targa (5 bits a channel), plain and run-length coded, of
# all four origins: 16-bit RGB, which the loader's type table refuses; the
# image library does not take one of depth 15 for a Targa file at all,
# nor does the dispatcher.
for depth in (15, 16):
    for rle in (False, True):
        for origin in (0x00, 0x10, 0x20, 0x30):
            px = rng.integers(0, 65536, (3, 5), dtype=np.uint16)
            tga = struct.pack("<BBBHHBHHHHBB", 0, 0, 10 if rle else 2, 0, 0, 0, 0, 0, 5, 3, depth, origin | (depth == 16))
            body = b"".join(bytes([0x84]) + px[y, :1].astype("<u2").tobytes() if rle and y == 0 else
                            (bytes([4]) if rle else b"") + px[y].astype("<u2").tobytes() for y in range(3))
            name = f"tga{depth}_{'rle' if rle else 'plain'}_{origin:02x}.tga"
            open(P(name), "wb").write(tga + body)
            if depth == 16: refuse(name, "The given colordepth is not supported.")
            else: unknown(name)

# 16-bit SGI: ImageMagick's (verbatim) of one and three channels, and
# run-length coded ones by hand (16-bit count words); two and four channels
# (with alpha) are 64-bit RGBA, which the type table refuses.
g16 = rng.integers(0, 65536, (23, 37), dtype=np.uint16)
c16 = rng.integers(0, 65536, (23, 37, 3), dtype=np.uint16)
open(P("g16.pgm"), "wb").write(b"P5 37 23 65535\n" + g16.astype(">u2").tobytes())
open(P("c16.ppm"), "wb").write(b"P6 37 23 65535\n" + c16.astype(">u2").tobytes())
sh(f"convert {Q('g16.pgm')} -depth 16 SGI:{Q('g16.sgi')}")
load("g16.sgi", g16)
sh(f"convert {Q('c16.ppm')} -depth 16 SGI:{Q('rgb16.sgi')}")
load("rgb16.sgi", ((c16.astype(np.int64).sum(axis=2)) // 3).astype(np.uint16))
def sgi16_rle(name, planes):
    h, w, z = planes.shape
    rows, offsets = [], []
    at = 512 + 8 * h * z
    for k in range(z):
        for y in range(h - 1, -1, -1):
            r, o, x = planes[y, :, k], bytearray(), 0
            while x < w:
                n = 1
                while x + n < w and n < 127 and r[x + n] == r[x]: n += 1
                if n >= 2: o += struct.pack(">HH", n, int(r[x])); x += n
                else:
                    n = min(127, w - x); o += struct.pack(">H", 0x80 | n) + r[x:x + n].astype(">u2").tobytes(); x += n
            o += b"\0\0"
            offsets.append(at); rows.append(bytes(o)); at += len(o)
    head = struct.pack(">HBBHHHHII", 474, 1, 2, 3 if z > 1 else 2, w, h, z, 0, 65535).ljust(512, b"\0")
    table = b"".join(struct.pack(">I", o) for o in offsets) + b"".join(struct.pack(">I", len(r)) for r in rows)
    open(P(name), "wb").write(head + table + b"".join(rows))
runs = np.repeat(rng.integers(0, 65536, (23, 10, 3), dtype=np.uint16), 4, axis=1)[:, :37]
sgi16_rle("grey16_rle.sgi", runs[..., :1])
load("grey16_rle.sgi", runs[..., 0])
sgi16_rle("rgb16_rle.sgi", runs)
load("rgb16_rle.sgi", ((runs.astype(np.int64).sum(axis=2)) // 3).astype(np.uint16))
sgi16_rle("ga16_rle.sgi", runs[..., :2])
refuse("ga16_rle.sgi", "The given colordepth is not supported. (a 16-bit SGI file of 2 channels")
sh(f"convert {Q('c16.ppm')} -depth 16 -alpha on SGI:{Q('rgba16.sgi')}")
refuse("rgba16.sgi", "The given colordepth is not supported. (a 16-bit SGI file of 4 channels")

# 2- and 4-bit grey TIFF by hand: grey of a depth other than 1 or 8 bits,
# which the type table refuses (the image library refuses the 2-bit one
# itself).
for bits, cause in ((2, "bitspersample = 2"), (4, "The given colordepth is not supported.")):
    per = 8 // bits
    vals = rng.integers(0, 1 << bits, (3, 7), dtype=np.uint8)
    data = b"".join(bytes(int(sum(int(v) << (8 - bits * (j + 1)) for j, v in enumerate(r[i:i + per])))
                          for i in range(0, 7, per)) for r in vals)
    entries = [(256, 3, 1, 7), (257, 3, 1, 3), (258, 3, 1, bits), (259, 3, 1, 1), (262, 3, 1, 1), (273, 4, 1, 8),
               (277, 3, 1, 1), (278, 3, 1, 3), (279, 4, 1, len(data))]
    ifd = struct.pack("<H", len(entries)) + b"".join(struct.pack("<HHII", *e) for e in entries) + b"\0\0\0\0"
    pad = b"\0" * (len(data) & 1)
    open(P(f"grey{bits}.tif"), "wb").write(b"II*\0" + struct.pack("<I", 8 + len(data) + len(pad)) + data + pad + ifd)
    refuse(f"grey{bits}.tif", cause)

# PCX of width 1 (PIL's 8-bit one with its palette, ImageMagick's of three
# planes), read as every wider one.
col = rng.integers(0, 256, (23, 1, 3), dtype=np.uint8)
Image.fromarray(col[..., 0]).save(P("narrow.pcx"))
load("narrow.pcx", col[..., 0])
Image.fromarray(col).save(P("narrow.ppm"))
sh(f"convert {Q('narrow.ppm')} PCX:{Q('narrow_rgb.pcx')}")
load("narrow_rgb.pcx", grey(col))

# A JPEG whose EXIF orientation says "rotate 90 degrees": the stored
# pixels, not turned.
ex = Image.Exif(); ex[0x0112] = 6
Image.fromarray(rgb).save(P("turned.jpg"), exif=ex.tobytes(), quality=95)
load("turned.jpg", grey(np.asarray(Image.open(P("turned.jpg")).convert("RGB"))), 2)
# JPEG by PIL, baseline and progressive, grey and RGB: the whole file holds
# PIL's pixels; the file cut at half its bytes (in the scans) is refused.
for progressive in (False, True):
    for mode, pixels in (("L", u8[0]), ("RGB", rgb)):
        name = ("progressive_" if progressive else "baseline_") + mode + ".jpg"
        Image.fromarray(pixels).save(P(name), quality=90, progressive=progressive)
        with Image.open(P(name)) as im:
            decoded = np.asarray(im.convert(mode))
        load(name, decoded if mode == "L" else grey(decoded))
        data = open(P(name), "rb").read()
        open(P("cut_" + name), "wb").write(data[:len(data) // 2])
        refuse("cut_" + name, "Possible data corruption. (the image library: Premature end of JPEG file) The data fails at row ")
cases.close()
print("OK")
)PY";

// Reads one sample as a double, whichever of the three grey types the image has. The type tag
// picks the template argument of At, so the bytes are read at the width they were stored with: a
// 16-bit 300 read as single bytes would give 44 and 1. A double holds each float, 16-bit and 8-bit
// value exactly, so the conversion adds no error to the comparison.
double Sample(const CImage& image, std::int64_t x, std::int64_t y, std::int64_t z) {
    const IImage::CType& t = image.Type();
    if (t == IMAGE_GREY_F) return At<float>(image, x, y, z);
    if (t == IMAGE_GREY_16) return At<std::uint16_t>(image, x, y, z);
    // Whatever is left is taken as 8 bits a sample. The caller has already compared the bytes per
    // pixel with the dtype of the case, so for an 8-bit case no wider type gets as far as this
    // line.
    return At<std::uint8_t>(image, x, y, z);
}

// The counterpart of Sample for the reference. numpy's tofile writes bare samples without a
// header, so the dtype from cases.txt alone tells how to read them. The index counts samples, not
// bytes, and is not checked against the length of raw here; the caller compares the file size
// first.
double RefSample(const std::string& raw, const std::string& dtype, std::size_t i) {
    if (dtype == "<f4") {
        float v;
        // Copied instead of read through a cast pointer, since a char buffer promises neither the
        // alignment nor the type of a float. For i = 10 these are the bytes 40 to 43. They are not
        // swapped, so the host has to share the little-endian order that the < in the dtype stands
        // for.
        std::memcpy(&v, raw.data() + 4 * i, 4);
        return v;
    }
    if (dtype == "<u2") {
        std::uint16_t v;
        // Two bytes a sample. The script scales some references before it writes them: a count of
        // 2048 in the greymap of maxval 4095 becomes 2048 * 65535 // 4095 = 32775, and that scaled
        // number is what comes back here.
        std::memcpy(&v, raw.data() + 2 * i, 2);
        return v;
    }
    // Reached by numpy's "|u1". The cast matters where char is signed: a sample of 200 would
    // otherwise come back as -56 and never equal the 200 that Sample returns.
    return static_cast<unsigned char>(raw[i]);
}

}  // namespace

// The script decides everything that is expected and this body only compares, so a new case needs
// a row from load, refuse or unknown in the script and a new total at the end. The refusal
// branches use EXPECT, so a wrong one is reported and the next file still runs. The load branch
// uses ASSERT where later lines depend on the result; a failure there ends the whole test, with
// the remaining files not tried and the totals not compared.
TEST(ForeignFilesThroughTheLoader, ValidFilesLoadAsTheirFormatSaysAndOthersAreRefusedWithTheCause) {
    TELV_REQUIRE_PYTHON("numpy, tifffile, PIL");
    // The script starts these four through the shell with check=True, so a missing one would end
    // it with an exception halfway through. They are asked for by name before any file is made.
    for (const char* tool : {"pnmtorast", "ppmtopcx", "pgmramp", "pamdepth"}) TELV_REQUIRE_PROGRAM(tool);
    telvtest::TempDir dir;
    // The folder is the script's only argument and receives the images, the raw references and
    // cases.txt. One generator with a fixed seed feeds all random pixels in turn, so repeated runs
    // test the same data, but a draw added in the middle of the script changes the pixels of the
    // cases after it.
    const auto made = telvtest::RunPython(c_script, {dir.Path()});
    // A failed assert in the script or a tool that returns an error raises an exception and gives
    // a non-zero exit code. Going on would mean working from an incomplete cases.txt, so the test
    // stops here and shows what the script printed.
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::istringstream cases(telvtest::ReadFile(dir.File("cases.txt")));
    int loads = 0, refusals = 0, unknowns = 0;
    // One row is one file. Each row ends with a newline, the last one too, so getline yields no
    // empty line at the end that would be taken for a case.
    for (std::string line; std::getline(cases, line);) {
        std::istringstream row(line);
        std::string kind, name;
        row >> kind >> name;
        // Tags the failures reported during this pass with the file name, as most of the messages
        // below do not contain it.
        SCOPED_TRACE(name);
        // Both streams are held back while the loader runs. GoogleTest allows one capture per
        // stream at a time, so each capture has to be ended before the next pass begins; that is
        // why nothing between here and the two Get calls may leave the loop.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        Loaded loaded;
        // Catch keeps an exception from leaving the loop while the captures are open. If RunLoader
        // throws, the assignment does not take place and loaded stays as it was constructed, which
        // is the state the two refusal branches test for. It is declared inside the loop, so no
        // image of the file before is carried over.
        const Raised raised = Catch([&] { loaded = RunLoader("PexaLoader", dir.File(name)); });
        // Kept for the refusal branch, which searches it. The error stream is fetched as well, but
        // only to end its capture, and its text is dropped. Both come before the first
        // expectation, so that failure messages reach the real output.
        const std::string out = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        if (kind == "unknown") {
            ++unknowns;
            EXPECT_FALSE(loaded);
            // Both loaders have to speak here, and in this order of text: the first message is
            // searched together with the " // " that joins it to the next one. This is the
            // opposite of a refusal, where that separator must not occur.
            EXPECT_NE(raised.what.find("Could not determine image type! (Is the path correct?) // "), std::string::npos)
                << raised.what;
            // The second half of the joined message. Its presence shows that the file was also
            // tried by the other loader and not given up after the first.
            EXPECT_NE(raised.what.find("Could not determine image format of"), std::string::npos) << raised.what;
            continue;
        }
        if (kind == "refuse") {
            ++refusals;
            std::string cause;
            // The cause is the rest of the row, blanks and brackets included. Only the blanks in
            // front of it are skipped; one at the end stays, so for the cut JPEG files the text
            // has to read "fails at row " with the blank after it.
            std::getline(row >> std::ws, cause);
            EXPECT_FALSE(loaded) << "loaded, the file should be refused with: " << cause;
            // A search and not an equality, so the loader may put file names or numbers around the
            // cause. The comparison is byte by byte, and cases.txt is written in UTF-8, so the ×
            // in "page 2 is 30 × 23" has to come out of the loader in UTF-8 too.
            EXPECT_NE(raised.what.find(cause), std::string::npos) << raised.what;
            // One loader's refusal, one cause.
            EXPECT_EQ(raised.what.find(" // "), std::string::npos) << raised.what;
            // The exception text alone does not settle that the file went no further, so the
            // captured standard output must be free of this message as well.
            EXPECT_EQ(out.find("ImageIO failed... "), std::string::npos) << out;
            continue;
        }
        // Any kind other than the two above ends up here, so a misspelt one in the script is
        // treated as a file that should load.
        ++loads;
        std::string dtype;
        std::int64_t w = 0, h = 0, d = 0;
        double tolerance = 0;
        // For the stack the row reads "load stack.tif |u1 37 23 3 0": three pages of 37 x 23 to be
        // matched exactly. A flat reference is written with a depth of 1. Should the row be too
        // short, the numbers stay 0 and the size comparison below fails.
        row >> dtype >> w >> h >> d >> tolerance;
        // Fatal, because the next line dereferences the image. The message of the exception, if
        // there was one, tells why the file did not load.
        ASSERT_TRUE(loaded) << raised.what;
        const CImage& image = *loaded.image;
        const CSize& size = image.Size();
        ASSERT_EQ(size.x, w);
        // An image of fewer dimensions counts as 1 along those it lacks, which is how the script
        // writes a flat file. So a single picture and a stack of one page both satisfy a depth of
        // 1.
        ASSERT_EQ(size.Dim() >= 2 ? size.y : 1, h);
        ASSERT_EQ(size.Dim() >= 3 ? size.z : 1, d) << size.ToString();
        const int bytes = dtype == "<f4" ? 4 : dtype == "<u2" ? 2 : 1;
        // The width of the samples is part of what is expected. Without this check a 16-bit file
        // of small values that was loaded as 8 bits, or an 8-bit one widened to float, could still
        // pass the comparison of values.
        ASSERT_EQ(image.Type().BytesPerPixel(), bytes) << image.Type().ToString();
        const std::string raw = telvtest::ReadFile(dir.File(name + ".raw"));
        // RefSample does not check its index, so the length is settled here. One page of 37 x 23
        // has 851 samples: 851 bytes in 8-bit grey, 1702 in 16-bit and 3404 in float.
        ASSERT_EQ(raw.size(), static_cast<std::size_t>(w * h * d * bytes));
        // Mismatches are counted and reported once, with the place of the first. An expectation
        // per sample would print hundreds of lines for one image that is shifted or upside down.
        std::int64_t wrong = 0;
        std::string first;
        for (std::int64_t z = 0; z < d; ++z)
            for (std::int64_t y = 0; y < h; ++y)
                for (std::int64_t x = 0; x < w; ++x) {
                    const double got = Sample(image, x, y, z);
                    // The reference lies in C order with x running fastest. In the stack of 37 x
                    // 23 pages, the sample at x = 5, y = 2, z = 1 is number (1 * 23 + 2) * 37 + 5
                    // = 930. For colour files the value there is already the grey one, summed in
                    // 64 bits: (10, 20, 250) gives 280 // 3 = 93.
                    const double want = RefSample(raw, dtype, static_cast<std::size_t>((z * h + y) * w + x));
                    // A tolerance of 0 asks for equality, as most cases do; with the 1 of the
                    // palette file a 93 passes for a 94. Written as "close enough, go on", the
                    // test also counts a NaN as wrong, since a comparison with NaN is false.
                    if (std::fabs(got - want) <= tolerance) continue;
                    // The old value of the counter is compared, so the text is built for the first
                    // mismatch alone, the one lowest in z, then y, then x.
                    if (wrong++ == 0)
                        first = "first at (" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) +
                                "): " + std::to_string(got) + ", the format gives " + std::to_string(want);
                }
        EXPECT_EQ(wrong, 0) << first;
    }
    // Every row of the script was seen.
    EXPECT_EQ(loads, 55);
    // The loops of the script make up much of this: 4 cut TIFF files, 4 with a moved strip offset,
    // 8 Targa files of depth 16 and 4 cut JPEG files are 20 of the 38. Of the loads above, 24 are
    // the BMP files with the 4 * 3 * 2 orders of the masks.
    EXPECT_EQ(refusals, 38);
    // The Targa files of depth 15: plain and run-length coded, each with four origins, 2 * 4 = 8.
    EXPECT_EQ(unknowns, 8);
}
