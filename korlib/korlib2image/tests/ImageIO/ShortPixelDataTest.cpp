// Pixel data that does not fill the image is refused by every run-length
// and LZW decoder the loader runs or checks in front of the image library
// (GIF LZW, PSD PackBits, PCX, SGI and Targa run-length, BMP RLE8 and
// RLE4): data that ends early (an end code, the end of the runs or of the
// file), that breaks (a code beyond the table, a first code that is no
// index, a minimum code size GIF does not take), and that overruns a row
// (runs longer than the width) each give the loader's refusal with the
// cause, naming the row. Valid files of each kind load as PIL reads them.
// The files are made by one python script (PIL writes the GIF and PCX
// files it can; the others are coded there), small, and PIL's pixels of
// the valid ones come with them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../FormatTestUtil.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using telvtest::TempDir;

namespace shortpixeldata {
namespace {

// The script that writes the files and cases.txt: a line a file, its name,
// a tab, and "refuse:<the words after the loader's>" or "pixels:<file>",
// the file of PIL's pixels: width, height, frames, channels, bytes a sample
// (32-bit little-endian numbers), then the samples, frame by frame, row by
// row from the top, channel after channel of each pixel.
const char* const c_script = R"PY(
import sys, os, io, struct
import numpy as np
from PIL import Image
d = sys.argv[1]
cases = []  # (name, file, expect) expect: "refuse:<text>" or "pixels:<raw file>"

def put(name, data):
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)

def expect_pixels(name, a):
    # a: array (frames, h, w, channels) of uint8 or uint16
    a = np.ascontiguousarray(a)
    raw = name + ".raw"
    with open(os.path.join(d, raw), "wb") as f:
        f.write(struct.pack("<5I", a.shape[2], a.shape[1], a.shape[0], a.shape[3], a.dtype.itemsize))
        f.write(a.astype("<u%d" % a.dtype.itemsize).tobytes())
    cases.append((name, "pixels:" + raw))

def valid(name, data, frames=1, array=None):
    put(name, data)
    if array is None:  # PIL's pixels: RGB for colour, L for grey
        im = Image.open(os.path.join(d, name))
        out = []
        for i in range(frames):
            if frames > 1: im.seek(i)
            if im.mode in ("I;16", "I;16B", "I;16L"):
                out.append(np.array(im).astype(np.uint16)[..., None])
                continue
            rgb = im.convert("RGB")
            a = np.array(rgb)
            if (a[..., 0] == a[..., 1]).all() and (a[..., 1] == a[..., 2]).all():
                a = np.array(im.convert("L"))[..., None]
            out.append(a)
        array = np.stack(out)
    expect_pixels(name, array)

def refused(name, data, text):
    put(name, data)
    cases.append((name, "refuse:" + text))
    # (PIL refuses them too, or reads what is there: not asked.)

def pattern(w, h, n, seed=0):
    return np.array([[(x // 3 + y * 5 + (x * y) % 7 + seed) % n for x in range(w)] for y in range(h)], np.uint8)

# ---------------------------------------------------------------- GIF (LZW)
def pack_codes(codes):
    bits = 0; n = 0; out = bytearray()
    for c, s in codes:
        bits |= c << n; n += s
        while n >= 8:
            out.append(bits & 255); bits >>= 8; n -= 8
    if n: out.append(bits & 255)
    return bytes(out)

def lzw_codes(indices, mcs, stop_after=None):
    clear = 1 << mcs; end = clear + 1
    size = mcs + 1; nxt = end + 1
    table = {bytes([i]): i for i in range(clear)}
    out = [(clear, size)]
    w = b""; emitted = 0
    for c in indices:
        wc = w + bytes([c])
        if wc in table:
            w = wc; continue
        out.append((table[w], size)); emitted += len(w)
        if stop_after is not None and emitted >= stop_after:
            return out, size, nxt, emitted
        if nxt < 4096:
            table[wc] = nxt; nxt += 1
            if nxt - 1 == (1 << size) and size < 12: size += 1
        w = bytes([c])
    if w: out.append((table[w], size)); emitted += len(w)
    return out, size, nxt, emitted

def blocks(data):
    f = b""
    for i in range(0, len(data), 255):
        ch = data[i:i + 255]; f += bytes([len(ch)]) + ch
    return f + b"\0"

def gif_frame(w, h, mcs, data):
    return b"," + struct.pack("<HHHHB", 0, 0, w, h, 0) + bytes([mcs]) + blocks(data)

def gif(w, h, frames, colours=256):
    p = colours.bit_length() - 2
    f = b"GIF89a" + struct.pack("<HHBBB", w, h, 0x80 | p, 0, 0)
    if colours == 2:  # black and white
        f += bytes([0, 0, 0, 255, 255, 255])
    else:
        f += bytes((i * 53 + k * 71) % 256 for i in range(colours) for k in range(3))
    return f + b"".join(frames) + b";"

def pil_gif(w, h, n, **kw):
    im = Image.new("P", (w, h))
    im.putpalette([(i * 53 + k * 71) % 256 for i in range(n) for k in range(3)])
    im.putdata(list(pattern(w, h, n).flatten()))
    b = io.BytesIO(); im.save(b, "GIF", **kw); return b.getvalue()

valid("gif_pil.gif", pil_gif(64, 48, 256))
valid("gif_pil_interlaced.gif", pil_gif(64, 48, 256, interlace=1))
valid("gif_pil_two_colours.gif", pil_gif(21, 13, 2))
ind = pattern(64, 48, 256)
codes, size, nxt, _ = lzw_codes(ind.flatten(), 8)
valid("gif_own_lzw.gif", gif(64, 48, [gif_frame(64, 48, 8, pack_codes(codes + [(257, size)]))]))
# Animated: three full frames without transparency (PIL's composite is the frame).
frames = [pattern(40, 30, 256, s) for s in (0, 1, 2)]
ims = []
for fr in frames:
    im = Image.new("P", (40, 30)); im.putpalette([(i * 53 + k * 71) % 256 for i in range(256) for k in range(3)])
    im.putdata(list(fr.flatten())); ims.append(im)
b = io.BytesIO(); ims[0].save(b, "GIF", save_all=True, append_images=ims[1:], duration=100, loop=0, optimize=False, disposal=1)
valid("gif_pil_animated.gif", b.getvalue(), frames=3)
# Minimum code size 1, codes of 2 bits (a clear code before each index).
two = pattern(20, 10, 2)
c1 = []
for v in two.flatten(): c1 += [(2, 2), (int(v), 2)]
valid("gif_min_code_1.gif", gif(20, 10, [gif_frame(20, 10, 1, pack_codes(c1 + [(3, 2)]))], 2))

# The end code after half of the pixels (1,536 of 3,072).
codes, size, nxt, got = lzw_codes(ind.flatten(), 8, stop_after=1536)
assert got == 1536, got
refused("gif_end_code_at_half.gif", gif(64, 48, [gif_frame(64, 48, 8, pack_codes(codes + [(257, size)]))]),
        "the GIF's LZW data ends at row 24 of 48)")
# A code beyond the table after 100 pixels.
codes, size, nxt, got = lzw_codes(ind.flatten(), 8, stop_after=100)
refused("gif_code_beyond_table.gif",
        gif(64, 48, [gif_frame(64, 48, 8, pack_codes(codes + [(nxt + 5, size), (257, size)]))]),
        "the GIF's LZW data breaks at row %d of 48: code %d lies beyond" % (got // 64, nxt + 5))
# The last sub-block before the image is full (no end code).
codes, size, nxt, got = lzw_codes(ind.flatten(), 8, stop_after=2000)
refused("gif_sub_blocks_end.gif", gif(64, 48, [gif_frame(64, 48, 8, pack_codes(codes))]),
        "the GIF's LZW data ends at row %d of 48)" % (got // 64))
# Interlaced: the row named is the image's (pass 1 holds rows 0, 8, 16 ...).
codes, size, nxt, got = lzw_codes(ind.flatten(), 8, stop_after=64 * 7)
f = bytearray(gif(64, 48, [gif_frame(64, 48, 8, pack_codes(codes + [(257, size)]))]))
f[13 + 768 + 9] |= 0x40
passes = list(range(0, 48, 8)) + list(range(4, 48, 8)) + list(range(2, 48, 4)) + list(range(1, 48, 2))
refused("gif_interlaced_ends.gif", bytes(f), "the GIF's LZW data ends at row %d of 48)" % passes[got // 64])
# Minimum code sizes outside 1 to 8, over the codes of size 8 (20 x 10).
small = pattern(20, 10, 256)
codes, size, nxt, _ = lzw_codes(small.flatten(), 8)
data8 = pack_codes(codes + [(257, size)])
for m in (0, 12, 13, 255):
    refused("gif_min_code_%d.gif" % m, gif(20, 10, [gif_frame(20, 10, m, data8)]),
            "the GIF's minimum LZW code size is %d (" % m)
refused("gif_min_code_1_of_8_bit_codes.gif", gif(20, 10, [gif_frame(20, 10, 1, data8)]), "the GIF's LZW data")
# Codes of 2 bits with entries made: they outgrow 2 bits (readers differ).
c1 = [(2, 2)] + [(int(v), 2) for v in two.flatten()] + [(3, 2)]
refused("gif_min_code_1_grows.gif", gif(20, 10, [gif_frame(20, 10, 1, pack_codes(c1))], 2),
        "the GIF's LZW data of minimum code size 1 outgrows 2-bit codes at row 0 of 10, which GIF readers")
# A first code of the KwKwK form (the next free code, with no string before it).
refused("gif_kwkwk_first.gif", gif(20, 10, [gif_frame(20, 10, 8, pack_codes([(256, 9), (258, 9), (257, 9)]))]),
        "the GIF's LZW data breaks at row 0 of 10: the first code after a clear code, 258, is no colour index")
# The second frame of an animation short.
codes, size, nxt, got = lzw_codes(frames[1].flatten(), 8, stop_after=600)
good = lzw_codes(frames[0].flatten(), 8)
refused("gif_second_frame_ends.gif",
        gif(40, 30, [gif_frame(40, 30, 8, pack_codes(good[0] + [(257, good[1])])),
                     gif_frame(40, 30, 8, pack_codes(codes + [(257, size)]))]),
        "the GIF's frame 2 of 2: its LZW data ends at row %d of 30)" % (got // 40))

# ------------------------------------------------------------ PSD (PackBits)
def packbits(row):
    out = bytearray(); i = 0; n = len(row)
    while i < n:
        j = i
        while j + 1 < n and row[j + 1] == row[i] and j - i < 127: j += 1
        if j - i >= 2:
            out += bytes([257 - (j - i + 1), row[i]]); i = j + 1; continue
        j = i
        while j < n and j - i < 128 and not (j + 2 < n and row[j] == row[j + 1] == row[j + 2]): j += 1
        out += bytes([j - i - 1]) + bytes(row[i:j]); i = j
    return bytes(out)

def psd(w, h, planes, depth, mode, packed_rows=None):
    # planes: list of (h, w) arrays; packed_rows: list per channel of lists of bytes (else PackBits of the planes)
    f = b"8BPS" + struct.pack(">H6xHIIHH", 1, len(planes), h, w, depth, mode)
    f += struct.pack(">I", 0) + struct.pack(">I", 0) + struct.pack(">I", 0)
    if packed_rows is None:
        packed_rows = []
        for p in planes:
            rows = []
            for y in range(p.shape[0]):
                r = p[y].astype(">u2").tobytes() if depth == 16 else p[y].astype(np.uint8).tobytes()
                rows.append(packbits(r))
            packed_rows.append(rows)
    f += struct.pack(">H", 1)
    f += b"".join(struct.pack(">H", len(r)) for rows in packed_rows for r in rows)
    f += b"".join(r for rows in packed_rows for r in rows)
    return f

def runs_plane(w, h, seed, top):
    return np.array([[((x // 7) * 13 + y * 3 + seed) % top if y % 3 else (x * 2654435761 + y * 40503 + seed) % top
                      for x in range(w)] for y in range(h)], np.uint32)

g8 = runs_plane(256, 40, 1, 256)
valid("psd_grey8.psd", psd(256, 40, [g8], 8, 1))
rgb = [runs_plane(70, 30, s, 256) for s in (1, 2, 3)]
valid("psd_rgb8.psd", psd(70, 30, rgb, 8, 3))
g16 = runs_plane(90, 20, 5, 65536)
valid("psd_grey16.psd", psd(90, 20, [g16], 16, 1), array=g16[None, :, :, None].astype(np.uint16))
def psd_raw(w, h, planes, depth, mode):
    f = b"8BPS" + struct.pack(">H6xHIIHH", 1, len(planes), h, w, depth, mode) + bytes(12) + struct.pack(">H", 0)
    return f + b"".join(p.astype(">u2" if depth == 16 else np.uint8).tobytes() for p in planes)
valid("psd_rgb8_raw.psd", psd_raw(70, 30, rgb, 8, 3))
valid("psd_grey16_raw.psd", psd_raw(90, 20, [g16], 16, 1), array=g16[None, :, :, None].astype(np.uint16))
rgb16 = [runs_plane(33, 17, s, 65536) for s in (1, 2, 3)]
valid("psd_rgb16.psd", psd(33, 17, rgb16, 16, 3), array=np.stack(rgb16, -1)[None].astype(np.uint16))
# The header says 256 columns, every PackBits row holds 70.
g70 = runs_plane(70, 40, 1, 256)
refused("psd_grey8_rows_of_70.psd", psd(256, 40, [g70], 8, 1),
        "the PSD's PackBits data ends at row 0 of 40: its runs give 70 of the row's 256 bytes)")
g70w = runs_plane(70, 40, 1, 65536)
rows16 = [[packbits(g70w[y].astype(">u2").tobytes()) for y in range(40)]]
refused("psd_grey16_rows_of_70.psd", psd(256, 40, [g70w], 16, 1, rows16),
        "the PSD's PackBits data ends at row 0 of 40: its runs give 140 of the row's 512 bytes)")
# One row of the green channel ends early, one overruns.
pr = [[packbits(p[y].astype(np.uint8).tobytes()) for y in range(30)] for p in rgb]
short = [list(r) for r in pr]; short[1][17] = packbits(rgb[1][17][:50].astype(np.uint8).tobytes())
refused("psd_rgb8_row_ends.psd", psd(70, 30, rgb, 8, 3, short),
        "the PSD's PackBits data of channel 2 of 3 ends at row 17 of 30: its runs give 50 of the row's 70 bytes)")
over = [list(r) for r in pr]; over[2][5] = pr[2][5] + bytes([0xFE, 9])
refused("psd_rgb8_row_overruns.psd", psd(70, 30, rgb, 8, 3, over),
        "the PSD's PackBits data of channel 3 of 3 overruns row 5 of 30: its runs give 73 bytes or more for a row of 70)")
# A literal packet running past the row's bytes.
brk = [list(r) for r in pr]; brk[0][3] = bytes([100]) + bytes(range(20))
refused("psd_rgb8_packet_past_row.psd", psd(70, 30, rgb, 8, 3, brk),
        "the PSD's PackBits data of channel 1 of 3 ends at row 3 of 30 (inside a packet): its runs give 0 of")

# ------------------------------------------------------------ PCX (run-length)
def pil_pcx(im):
    b = io.BytesIO(); im.save(b, "PCX"); return b.getvalue()

lg = Image.fromarray(pattern(61, 23, 256).astype(np.uint8), "L")
valid("pcx_grey8.pcx", pil_pcx(lg))
pim = Image.new("P", (61, 23)); pim.putpalette([(i * 53 + k * 71) % 256 for i in range(256) for k in range(3)])
pim.putdata(list(pattern(61, 23, 256).flatten()))
valid("pcx_palette8.pcx", pil_pcx(pim))
valid("pcx_rgb24.pcx", pil_pcx(Image.merge("RGB", [Image.fromarray(pattern(61, 23, 256, s).astype(np.uint8)) for s in (0, 9, 17)])))
valid("pcx_bits1.pcx", pil_pcx(Image.fromarray((pattern(61, 23, 2) * 255).astype(np.uint8)).convert("1")))

def pcx_rows(w, h, planes, rows, palette=True, bits=8):
    per = w + (w & 1)
    hd = bytearray(128)
    hd[0] = 10; hd[1] = 5; hd[2] = 1; hd[3] = bits
    struct.pack_into("<HHHH", hd, 4, 0, 0, w - 1, h - 1)
    hd[65] = planes; struct.pack_into("<H", hd, 66, per); hd[68] = 1
    f = bytes(hd) + b"".join(rows)
    if palette and planes == 1:
        f += b"\x0c" + bytes(i % 256 for i in range(768))
    return f

def pcx_code(line):
    out = bytearray(); i = 0
    while i < len(line):
        j = i
        while j + 1 < len(line) and line[j + 1] == line[i] and j - i < 62: j += 1
        n = j - i + 1
        if n > 1 or line[i] >= 0xC0:
            out += bytes([0xC0 | n, line[i]])
        else:
            out.append(line[i])
        i = j + 1
    return bytes(out)

pw, ph = 40, 12
grey = pattern(pw + 1, ph, 256)[:, :pw + 1].astype(np.uint8)  # rows of 40 bytes (even width, no pad)
grey = pattern(pw, ph, 256)
rowsp = [pcx_code(bytes(grey[y])) for y in range(ph)]
refused("pcx_rows_end.pcx", pcx_rows(pw, ph, 1, rowsp[:7] + [pcx_code(bytes(grey[7][:25]))]),
        "the PCX's run-length data ends at row 7 of 12 (the 256 colours after the rows come): its runs give 25 of the row's 40 bytes)")
over = list(rowsp); over[4] = pcx_code(bytes(grey[4][:38])) + bytes([0xC5, 7])
refused("pcx_row_overruns.pcx", pcx_rows(pw, ph, 1, over),
        "the PCX's run-length data overruns row 4 of 12: a run of 5 bytes starts at byte 38 of a row of 40)")
# A run past its row whose count is the last byte of the 64 KiB the check
# reads at a time (from byte 128 on), its byte the first of the next: rows
# of 1024 bytes stored as they are, row 63 ends its 1023rd byte there.
lw, lh = 1024, 70
lit = [bytes((x * 7 + y) % 192 for x in range(lw)) for y in range(lh)]
edge = list(lit); edge[63] = lit[63][:1023] + bytes([0xC2, 5])
assert 128 + sum(map(len, edge[:63])) + 1023 == 128 + 65535
refused("pcx_run_over_block_end.pcx", pcx_rows(lw, lh, 1, edge),
        "the PCX's run-length data overruns row 63 of 70: a run of 2 bytes starts at byte 1023 of a row of 1024)")
rgbp = [pattern(pw, ph, 256, s) for s in (0, 3, 6)]
rows3 = [b"".join(pcx_code(bytes(p[y])) for p in rgbp) for y in range(ph)]
refused("pcx_rgb_file_ends.pcx", pcx_rows(pw, ph, 3, rows3[:9] + [rows3[9][:30]], palette=False),
        "the file ends inside the run-length pixels of row 9 of 12)")

# ------------------------------------------------------------ SGI (run-length)
def sgi_code(samples, bpc):
    out = []; i = 0; n = len(samples)
    while i < n:
        j = i
        while j + 1 < n and samples[j + 1] == samples[i] and j - i < 126: j += 1
        if j - i >= 2:
            out += [j - i + 1, samples[i]]; i = j + 1; continue
        j = i
        while j < n and j - i < 127 and not (j + 2 < n and samples[j] == samples[j + 1] == samples[j + 2]): j += 1
        out += [0x80 | (j - i)] + list(samples[i:j]); i = j
    out.append(0)
    return b"".join(struct.pack(">B" if bpc == 1 else ">H", int(v)) for v in out)

def sgi(w, h, planes, bpc, coded=None):
    z = len(planes)
    hd = struct.pack(">HBBHHHHII", 474, 1, bpc, 3 if z > 1 else 2, w, h, z, 0, 255 if bpc == 1 else 65535)
    hd = hd.ljust(512, b"\0")
    if coded is None:
        coded = [sgi_code(list(p[h - 1 - y]), bpc) for p in planes for y in range(h)]
    table = 512 + 8 * len(coded)
    offs = []; at = table
    for c in coded: offs.append(at); at += len(c)
    return hd + b"".join(struct.pack(">I", o) for o in offs) + b"".join(struct.pack(">I", len(c)) for c in coded) + b"".join(coded)

valid("sgi_pil_grey8_plain.sgi", (lambda b: (lg.save(b, "SGI"), b.getvalue())[1])(io.BytesIO()))
valid("sgi_pil_rgb8_plain.sgi", (lambda b: (Image.merge("RGB", [lg, lg.transpose(Image.FLIP_LEFT_RIGHT), lg]).save(b, "SGI"), b.getvalue())[1])(io.BytesIO()))
s8 = runs_plane(50, 20, 3, 256)
valid("sgi_grey8.sgi", sgi(50, 20, [s8], 1))
s3 = [runs_plane(50, 20, s, 256) for s in (4, 5, 6)]
valid("sgi_rgb8.sgi", sgi(50, 20, s3, 1))
s16 = runs_plane(50, 20, 7, 65536)
# PIL 9.4 reads 16-bit SGI as 8-bit grey (the high bytes): the samples.
valid("sgi_grey16.sgi", sgi(50, 20, [s16], 2), array=s16[None, :, :, None].astype(np.uint16))
assert (np.array(Image.open(os.path.join(d, "sgi_grey16.sgi"))) == (s16 >> 8)).all()
coded = [sgi_code(list(s8[19 - y]), 1) for y in range(20)]
c2 = list(coded); c2[6] = sgi_code(list(s8[19 - 6][:31]), 1)
refused("sgi_row_ends.sgi", sgi(50, 20, [s8], 1, c2),
        "the SGI's run-length data ends at row 13 of 20 (a count of 0): its runs give 31 of the row's 50 samples)")
c3 = list(coded); c3[2] = bytes([0x80 | 48]) + bytes(48) + bytes([5, 1, 0])
refused("sgi_row_overruns.sgi", sgi(50, 20, [s8], 1, c3),
        "the SGI's run-length data overruns row 17 of 20: its runs give 53 samples or more for a row of 50)")
coded16 = [sgi_code(list(s16[19 - y]), 2) for y in range(20)]
c4 = list(coded16); c4[0] = sgi_code(list(s16[19][:10]), 2)
refused("sgi_grey16_row_ends.sgi", sgi(50, 20, [s16], 2, c4),
        "the SGI's run-length data ends at row 19 of 20 (a count of 0): its runs give 10 of the row's 50 samples)")
codedrgb = [sgi_code(list(p[19 - y]), 1) for p in s3 for y in range(20)]
c5 = list(codedrgb); c5[20 + 4] = codedrgb[20 + 4][:12]
refused("sgi_rgb8_row_bytes_end.sgi", sgi(50, 20, s3, 1, c5),
        "the SGI's run-length data of channel 2 of 3 ends at row 15 of 20 (the row's bytes in the table end): its runs give")

# ------------------------------------------------------------ BMP (RLE8, RLE4)
def bmp(w, h, bpp, codes, colours=None, grey=False):
    n = 1 << bpp
    pal = b"".join(bytes([(i * 71) % 256, (i * 53) % 256, (i * 29) % 256, 0]) for i in range(n))
    if grey:  # a palette of grey values, not in the order of the indices
        pal = b"".join(bytes([(i * 29) % 256] * 3 + [0]) for i in range(n))
    off = 14 + 40 + len(pal)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bpp, 1 if bpp == 8 else 2, len(codes), 2835, 2835, n, 0)
    return b"BM" + struct.pack("<IHHI", off + len(codes), 0, 0, off) + info + pal + codes

def rle8_row(row):
    out = bytearray(); i = 0
    while i < len(row):
        j = i
        while j + 1 < len(row) and row[j + 1] == row[i] and j - i < 254: j += 1
        n = j - i + 1
        if n >= 3 or len(row) - i < 3:
            out += bytes([n, row[i]]); i = j + 1; continue
        j = i
        while j < len(row) and j - i < 255 and not (j + 2 < len(row) and row[j] == row[j + 1] == row[j + 2]): j += 1
        if j - i < 3:
            for k in range(i, j): out += bytes([1, row[k]])
        else:
            out += bytes([0, j - i]) + bytes(row[i:j]) + (b"\0" if (j - i) & 1 else b"")
        i = j
    return bytes(out)

bw, bh = 37, 16
b8 = runs_plane(bw, bh, 2, 256).astype(np.uint8)
rows8 = [rle8_row(bytes(b8[bh - 1 - y])) for y in range(bh)]
valid("bmp_rle8.bmp", bmp(bw, bh, 8, b"".join(r + b"\0\0" for r in rows8) + b"\0\1"))
# Deltas and short lines ended early (the pixels passed are index 0).
mixed = bytearray()
for y in range(bh):
    r = rows8[y]
    if y == 3: mixed += rle8_row(bytes(b8[bh - 1 - y][:10])) + b"\0\0"
    elif y == 5: mixed += rle8_row(bytes(b8[bh - 1 - y][:4])) + b"\0\2\x07\x02" + rle8_row(bytes(b8[bh - 1 - 7][11:])) + b"\0\0"
    elif y in (6, 7): continue
    else: mixed += r + b"\0\0"
# PIL 9.4 reads a move's two bytes twice over: the pixels as the format
# gives them (those passed index 0, as ImageMagick reads them).
def bmp_pixels(w, h, codes, grey=False):
    ind = np.zeros((h, w), np.uint8); x = 0; y = 0; i = 0
    while y < h and i + 1 < len(codes):
        n, c = codes[i], codes[i + 1]; i += 2
        if n: ind[y, x:x + n] = c; x += n
        elif c == 0: y += 1; x = 0
        elif c == 1: break
        elif c == 2: x += codes[i]; y += codes[i + 1]; i += 2
        else: ind[y, x:x + c] = list(codes[i:i + c]); x += c; i += c + (c & 1)
    if grey:
        return np.array([(k * 29) % 256 for k in range(256)], np.uint8)[ind[::-1]][None][..., None]
    pal = np.array([[(k * 29) % 256, (k * 53) % 256, (k * 71) % 256] for k in range(256)], np.uint8)
    return pal[ind[::-1]][None]
valid("bmp_rle8_deltas.bmp", bmp(bw, bh, 8, bytes(mixed) + b"\0\1"), array=bmp_pixels(bw, bh, bytes(mixed)))
# The same of a grey palette, and rows coded over their padding, whose codes
# the loader decodes itself; a move on the last row past its end.
valid("bmp_rle8_grey_deltas.bmp", bmp(bw, bh, 8, bytes(mixed) + b"\0\1", grey=True),
      array=bmp_pixels(bw, bh, bytes(mixed), grey=True))
greyPadded = b"".join(rle8_row(bytes(b8[bh - 1 - y]) + bytes([7, 7, 7])) + b"\0\0" for y in range(bh)) + b"\0\1"
valid("bmp_rle8_grey_padded_rows.bmp", bmp(bw, bh, 8, greyPadded, grey=True),
      array=bmp_pixels(bw, bh, b"".join(rle8_row(bytes(b8[bh - 1 - y])) + b"\0\0" for y in range(bh)), grey=True))
lastMove = b"".join(r + b"\0\0" for r in rows8[:-1]) + rle8_row(bytes(b8[0][:20])) + b"\0\2\x11\x00\0\1"
valid("bmp_rle8_grey_move_to_the_end.bmp", bmp(bw, bh, 8, lastMove, grey=True),
      array=bmp_pixels(bw, bh, lastMove, grey=True))
assert (bmp_pixels(bw, bh, b"".join(r + b"\0\0" for r in rows8)) == np.array(Image.open(os.path.join(d, "bmp_rle8.bmp")).convert("RGB"))[None]).all()
# Rows coded over their padding to 4 bytes, as ImageMagick writes them
# (the readers drop the padding's pixels).
padded = b"".join(rle8_row(bytes(b8[bh - 1 - y]) + bytes([7, 7, 7])) + b"\0\0" for y in range(bh)) + b"\0\1"
valid("bmp_rle8_padded_rows.bmp", bmp(bw, bh, 8, padded))
b4 = runs_plane(bw, bh, 3, 16).astype(np.uint8)
def rle4_row(row):
    out = bytearray(); i = 0
    while i < len(row):
        n = min(len(row) - i, 2)
        hi = row[i]; lo = row[i + 1] if n == 2 else 0
        j = i + n
        while j + 2 <= len(row) and row[j] == hi and row[j + 1] == lo and j - i < 252: j += 2
        out += bytes([j - i, hi << 4 | lo]); i = j
    return bytes(out)
rows4 = [rle4_row(list(b4[bh - 1 - y])) for y in range(bh)]
valid("bmp_rle4.bmp", bmp(bw, bh, 4, b"".join(r + b"\0\0" for r in rows4) + b"\0\1"))
refused("bmp_rle8_end_of_bitmap_at_half.bmp", bmp(bw, bh, 8, b"".join(r + b"\0\0" for r in rows8[:8]) + b"\0\1"),
        "the BMP's RLE8 data ends at row 7 of 16 (an end-of-bitmap code): its codes give 0 of the row's 37 pixels)")
refused("bmp_rle8_file_ends.bmp", bmp(bw, bh, 8, b"".join(r + b"\0\0" for r in rows8[:5]) + rows8[5][:4]),
        "the file ends inside the run-length pixels of row 10 of 16)")
ov = list(rows8); ov[2] = rows8[2] + bytes([4, 9])
refused("bmp_rle8_row_overruns.bmp", bmp(bw, bh, 8, b"".join(r + b"\0\0" for r in ov) + b"\0\1"),
        "the BMP's RLE8 data overruns row 13 of 16: its codes reach pixel 41 of a row of 37 (40 padded))")
# A move right (a delta) past the end of the row padded to 4 bytes.
ovd = list(rows8); ovd[2] = rle8_row(bytes(b8[bh - 1 - 2][:30])) + b"\0\2\x0c\0"
refused("bmp_rle8_delta_overruns.bmp", bmp(bw, bh, 8, b"".join(r + b"\0\0" for r in ovd) + b"\0\1"),
        "the BMP's RLE8 data overruns row 13 of 16: its codes reach pixel 42 of a row of 37 (40 padded))")
ov4d = list(rows4); ov4d[1] = rle4_row(list(b4[bh - 1 - 1][:20])) + b"\0\2\x1e\0"
refused("bmp_rle4_delta_overruns.bmp", bmp(bw, bh, 4, b"".join(r + b"\0\0" for r in ov4d) + b"\0\1"),
        "the BMP's RLE4 data overruns row 14 of 16: its codes reach pixel 50 of a row of 37 (40 padded))")
ov4 = list(rows4); ov4[0] = rows4[0][:-2] + bytes([9, 0x11])
refused("bmp_rle4_row_overruns.bmp", bmp(bw, bh, 4, b"".join(r + b"\0\0" for r in ov4) + b"\0\1"),
        "the BMP's RLE4 data overruns row 15 of 16")

# ------------------------------------------------------------ Targa (run-length)
tim = Image.merge("RGB", [Image.fromarray(runs_plane(45, 14, s, 256).astype(np.uint8)) for s in (1, 2, 3)])
b = io.BytesIO(); tim.save(b, "TGA", compression="tga_rle"); tga = b.getvalue()
valid("tga_rle.tga", tga)
# Cut inside the packets of a row (PIL writes the rows bottom up).
b = io.BytesIO(); tim.convert("L").save(b, "TGA", compression="tga_rle"); tgrey = b.getvalue()
valid("tga_rle_grey.tga", tgrey)
refused("tga_rle_cut.tga", tga[:18 + (len(tga) - 18) // 2], "the file ends inside the run-length pixels of row ")

with open(os.path.join(d, "cases.txt"), "w") as f:
    for n, e in cases:
        f.write(n + "\t" + e + "\n")
)PY";

// One valid file's reference pixels as the script stores them, in a form Differences can index.
// ReadExpected fills it from a .raw file: the five numbers of the header first, then every sample
// widened to 32 bits, so that the comparison is the same code for files of 8 and of 16 bits a
// sample.
struct StExpected {
    // The fields stand in the order the header holds them. The script packs them out of a numpy
    // array of shape (frames, h, w, channels), so it picks shape[2], shape[1], shape[0], shape[3]
    // and then the item size; a change to that order has to be made on both sides. An image of one
    // picture has 1 frame, and bytes is 1 for uint8 arrays and 2 for uint16 ones.
    std::uint32_t w = 0, h = 0, frames = 0, channels = 0, bytes = 0;
    // Flat, with the channel running fastest: the sample of channel k at column x, row y, frame z
    // is at ((z * h + y) * w + x) * channels + k. For three frames of 40 x 30 in 3 channels, the
    // second frame starts at index 1 * 30 * 40 * 3 = 3600.
    std::vector<std::uint32_t> samples;
};

// Fills e from a .raw file of the script and returns whether the file's length agrees with its own
// header. On false the samples are left as they were, though the five numbers may already be set,
// so a caller uses e only after true.
bool ReadExpected(const std::string& path, StExpected& e) {
    const std::string raw = telvtest::ReadFile(path);
    // The header is five numbers of 4 bytes, 20 in all; a shorter or empty file must stop here,
    // since the copy below takes 20 bytes without looking at the length.
    if (raw.size() < 20) return false;
    std::uint32_t head[5];
    // Copied rather than read through a cast pointer, because the string's buffer promises no
    // alignment for 32-bit numbers. The copy keeps the byte order as it is, so the numbers are
    // right on a little-endian host, matching the script's "<5I".
    std::memcpy(head, raw.data(), 20);
    e.w = head[0], e.h = head[1], e.frames = head[2], e.channels = head[3], e.bytes = head[4];
    // The first factor is made a size_t so that the whole product is worked out in that width and
    // not in 32 bits. It counts samples, not bytes: psd_rgb16.psd gives 33 * 17 * 1 * 3 = 1683.
    const std::size_t n = std::size_t(e.w) * e.h * e.frames * e.channels;
    // The length must match exactly, neither shorter nor longer. The 1683 samples of 2 bytes in
    // psd_rgb16.psd.raw call for 20 + 3366 = 3386 bytes. For samples of 1 or 2 bytes, this check
    // is also what keeps the loop below within the string.
    if (raw.size() != 20 + n * e.bytes) return false;
    // Sized only after the length has been checked, so a header that does not belong to its data
    // cannot ask for a huge vector.
    e.samples.resize(n);
    // Samples are taken one at a time because their size on disk (1 or 2 bytes) differs from the 4
    // bytes each takes in the vector, so a plain copy of the block would not do.
    for (std::size_t i = 0; i < n; ++i) {
        // The bytes are read as unsigned: with a signed char a stored 0xFF would widen to
        // 4294967295 instead of 255, and every bright sample would count as different. The offset
        // skips the header's 20 bytes, so sample 5 of a 16-bit file starts at byte 20 + 5 * 2 =
        // 30.
        const auto* p = reinterpret_cast<const unsigned char*>(raw.data()) + 20 + i * e.bytes;
        // Two bytes are put together low byte first, as the script's "<u2" writes them, whatever
        // the host's order: 0x34 then 0x12 gives 0x1234, that is 4660. For samples of one byte
        // p[1] is not touched, as it would be the next sample, or lie past the end at the last
        // one.
        e.samples[i] = e.bytes == 1 ? p[0] : std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
    }
    // From here on samples holds exactly w * h * frames * channels values, which Differences
    // relies on when it walks them without a check of its own.
    return true;
}

// Samples of the loaded image that differ from PIL's (-1: other extents or
// channels). A two-valued image holds 0 and 1 where PIL gives 0 and 255.
std::int64_t Differences(const CImage& img, const StExpected& e) {
    // The image's third extent is held against the number of frames, so an animation is expected
    // as one image with a slice for each frame: gif_pil_animated.gif has to come out as 40 x 30 x
    // 3.
    const formattest::StExtent x = formattest::ExtentOf(img);
    // The channel count comes from the image's type, not from its extents. The script gives 1
    // channel where red, green and blue agree in all pixels, so a grey picture that loads as three
    // equal channels is reported as a mismatch.
    const int channels = img.Type().ColorChannels();
    // Compared before a single pixel is read: the loops below use the expected extents as indices
    // into the image, and those are valid only when both agree. The result -1 cannot be taken for
    // a count, which is 0 or more, and it still fails a check for 0. The cast makes the comparison
    // one of unsigned numbers; a negative channel count would turn into a huge one and not match.
    if (x.w != e.w || x.h != e.h || x.d != e.frames || static_cast<std::uint32_t>(channels) != e.channels) return -1;
    // Only the first four letters of the colour model's name are compared, so each model whose
    // name begins with MONO is taken as two-valued, whatever follows.
    const bool binary = img.Type().ColorModel().compare(0, 4, "MONO") == 0;
    // Counts samples, not pixels: a colour pixel that is wrong in all three channels adds 3.
    std::int64_t differ = 0;
    // The index into the expected samples is not worked out from the coordinates; it goes up by
    // one with each turn of the innermost loop. This holds only while the loops nest as the file
    // is laid out, frame, row, column, channel. Swapping two of them would compare each pixel with
    // some other one and report differences in a correct image.
    std::size_t i = 0;
    // Frames are outermost, because the file holds the whole of one frame before the next. If an
    // extent is 0 the loops do not run and the count stays 0.
    for (std::uint32_t z = 0; z < e.frames; ++z)
        for (std::uint32_t y = 0; y < e.h; ++y)
            for (std::uint32_t px = 0; px < e.w; ++px)
                for (int k = 0; k < channels; ++k, ++i) {
                    // The argument order is channel, column, row, frame, which is not the order of
                    // the loops. Row 0 is compared with the first row of the file, the top one,
                    // also for formats such as BMP whose rows are stored from the bottom.
                    const std::uint32_t v = formattest::U(img, k, px, y, z);
                    // The comparison gives a bool, which adds 0 or 1. For a two-valued image only
                    // zero against non-zero matters: a loaded 1 against PIL's 255 is equal, a
                    // loaded 0 against 255 is one difference. In all other images the values must
                    // be the same, with no tolerance: 200 against 201 counts.
                    differ += binary ? (v != 0) != (e.samples[i] != 0) : v != e.samples[i];
                }
    // Zero means every sample agrees; the largest result is the number of samples, w * h * frames
    // * channels.
    return differ;
}

}  // namespace

// One run of the script makes all the files, and cases.txt then drives the loop: each line names a
// file and what the load must do with it. A refusal is checked by the words of the exception, a
// valid file by reading its .raw through ReadExpected and counting with Differences. A new case
// therefore needs only a call of valid or refused in the script, with nothing to add here.
TEST(ShortPixelData, DataThatEndsBreaksOrOverrunsIsRefusedNamingTheRowAndValidFilesLoadAsPil) {
    // The script imports both modules in its first lines, so without them it would fail before
    // writing a single file; the requirement has to stand ahead of the run.
    TELV_REQUIRE_PYTHON("numpy,PIL");
    // Holds everything the script writes and the test reads. It is declared before the stream on
    // cases.txt, so it is destroyed after it, when that file has been closed.
    TempDir dir;
    // The directory's path arrives in the script as sys.argv[1], its only argument. The script
    // also checks itself with assert, for instance that the GIF cut at half really codes 1536
    // pixels, and a failed assert ends it with an exit code other than 0.
    const auto r = telvtest::RunPython(c_script, {dir.Path()});
    // Ends the test at once, printing the script's output. The script writes cases.txt as its last
    // step, so after a failure on the way the list would be missing and the loop would have
    // nothing to check.
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The stream is not tested for being open: a list that cannot be read gives no lines, both
    // counters stay 0, and the two checks after the loop fail.
    std::ifstream list(dir.File("cases.txt"));
    std::string line;
    // Both count the lines met, not the lines that passed, since each goes up before its case is
    // checked. They tell at the end whether the list was as long as it should be.
    int refusals = 0, valid = 0;
    // The lines come in the order of the script's calls, so the formats are run through as GIF,
    // PSD, PCX, SGI, BMP and Targa.
    while (std::getline(list, line)) {
        // The first tab parts the name from the expectation. The expectation itself may hold
        // spaces, colons and parentheses, so none of these could serve as the separator.
        const std::size_t tab = line.find('\t');
        // Without a tab the position is npos, and npos + 1 wraps round to 0: name and expectation
        // would both become the whole line, and the failure would show up later as a file that
        // does not exist. The test stops here and prints the line.
        ASSERT_NE(tab, std::string::npos) << line;
        // For "gif_end_code_at_half.gif", a tab and "refuse:the GIF's ...", the tab is at 24: the
        // name is characters 0 to 23 and the expectation starts at 25.
        const std::string name = line.substr(0, tab), expect = line.substr(tab + 1);
        // All files share one test, so a failed check has to say which file it was about. The
        // trace lasts to the end of the turn, also when the refusal branch leaves it early with
        // continue.
        SCOPED_TRACE(name);
        const std::string path = dir.File(name);
        // New and empty for each file. It stays null when the load throws, because reset is then
        // never reached, and the checks on null below depend on that. An image that did load is
        // owned here and freed at the end of the turn.
        std::unique_ptr<CImage> img;
        // The exception is caught and kept instead of ending the test, so that both kinds of case
        // can look at it: a refusal compares its text, a valid file that failed to load prints it
        // as the reason.
        const telvtest::ThrownEx e = telvtest::Capture([&] { img.reset(CImageIo2::Load(path.c_str())); });
        // With a start position of 0, rfind can only match at the very beginning, so this is a
        // test for a prefix and does not search the rest of the line.
        if (expect.rfind("refuse:", 0) == 0) {
            // The rows named in the refusals count from 0 at the top of the picture, also where
            // the file stores the bottom row first. In bmp_rle8_end_of_bitmap_at_half.bmp the
            // first 8 of 16 stored rows are rows 15 down to 8, so the data ends at row 7. In
            // sgi_row_ends.sgi the stored row 6 of 20 is short, which is row 19 - 6 = 13.
            ++refusals;
            // A check that lets the case go on: if a file loads after all, the following checks
            // still report what was, or was not, thrown.
            EXPECT_EQ(img, nullptr) << "loaded";
            // Asked apart from the words, so an exception of another kind fails here even if its
            // text happened to fit.
            EXPECT_TRUE(e.family) << e.other;
            // The opening parenthesis is added here, while the closing one belongs to the script's
            // text where that gives the cause to its end. The GIF whose end code comes after 1536
            // pixels of rows of 64 has rows 0 to 23 full (1536 / 64 = 24), so the sentence ends
            // with "(the GIF's LZW data ends at row 24 of 48)".
            const std::string words = "Could not load image: '" + path + "'. Possible data corruption. (" +
                                      expect.substr(std::strlen("refuse:"));
            // Searched for, not compared whole, because some expectations stop part of the way:
            // the one for tga_rle_cut.tga ends at "pixels of row " and leaves the number open.
            // Where the expectation does end in a parenthesis, it also fixes that nothing follows
            // the cause: "row 24 of 48)" would not match a message that adds more after the 48.
            EXPECT_NE(e.what.find(words), std::string::npos) << e.what << "\nexpected: " << words;
            // A refused case has no .raw file, so the pixel checks below would have nothing to
            // read, and the line must not be counted as valid as well.
            continue;
        }
        // Reached by every line that is not a refusal, even one of an unknown kind, which the next
        // check then stops.
        ++valid;
        // The prefix must be there before it is cut off below, since that substr drops seven
        // characters whatever they are. A misspelt kind in the script ends the test here with its
        // line, instead of turning up as a strange file name.
        ASSERT_EQ(expect.rfind("pixels:", 0), 0u) << line;
        // Has to be an ASSERT, as the image is dereferenced further down. It ends the whole test,
        // so the files after this one are not tried; the message shows what the loader said
        // against a file it should have taken.
        ASSERT_NE(img, nullptr) << e.what;
        // Declared inside the loop, so that no extents or samples of an earlier file can be left
        // in it.
        StExpected pil;
        // What follows the prefix is the image's own name with .raw added, in the same directory:
        // psd_grey16.psd has its pixels in psd_grey16.psd.raw, 20 + 90 * 20 * 2 = 3620 bytes. A
        // false result means the reference is unusable, and comparing against it would say nothing
        // about the loader.
        ASSERT_TRUE(ReadExpected(dir.File(expect.substr(std::strlen("pixels:"))), pil));
        // Other extents or channels (-1) fail here just as wrong samples do. The message gives
        // both channel counts, which tells a grey image loaded as colour, or the reverse, from a
        // real difference in the pixels.
        EXPECT_EQ(Differences(*img, pil), 0) << img->Type().ColorChannels() << " channels, " << pil.channels
                                             << " of PIL's";
    }
    // (Every kind of the script came.)
    EXPECT_GE(refusals, 25);
    // A lower bound and not the exact number, so cases can be added without touching it: the
    // script now lists 30 valid files and 32 refusals. It keeps the test from passing on an empty
    // or much shortened list, for which the loop would have found nothing wrong.
    EXPECT_GE(valid, 15);
}

}  // namespace shortpixeldata
