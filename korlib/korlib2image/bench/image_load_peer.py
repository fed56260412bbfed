#!/usr/bin/env python3
"""The peer of the image load benchmark (ImageLoadBench.cpp): reads one file
into memory the way python programs do, once untimed and once timed, and
prints the seconds of the timed read (its own clock, so that the start of the
interpreter is not counted).

  image_load_peer.py pil <file>           PIL: Image.open(p).load(), then a
                                          copy where PIL mapped the file
                                          instead of reading it
  image_load_peer.py pil-rgb <file>       PIL: Image.open(p).convert("RGB"): a
                                          picture of a palette in colour, as
                                          the loader expands it (like for like)
  image_load_peer.py tifffile <file>      tifffile.imread(p) (all pages)
  image_load_peer.py pnm16 <file>         numpy: the samples of a 16-bit raw
                                          PGM or PPM into native order
                                          (PIL reads those a sample at a time)
  image_load_peer.py raw <file> <offset>  numpy.fromfile from the offset on

The benchmark runs it once per pair, alternating with its own load, in both
of its passes (the second with MALLOC_MMAP_THRESHOLD_=131072 in the
environment, on its own side too). It also writes some of the files with it:

  image_load_peer.py write-pages <file> <pages> <edge>   16-bit pages
  image_load_peer.py write-tifffile <file> <kind> <pages> <edge>
      kind: u8, u16, f32, rgb (one page each), rgb-pages, zlib-pages
  image_load_peer.py write-pil <file> <edge> [grey] [progressive] [palette] [gamma] [cmyk]
                     [sizes] [grey4] [tiles] [bmp] [rle]
      RGB (or grey), the format from the name (PCX, JPEG: quality 90,
      progressive with "progressive"; an icon at most 256 wide, "sizes":
      of that and every half down to 16, "bmp": its images stored as
      BMP, not PNG; JPEG 2000: a lossless code
      stream, of one tile or of 4 x 4 with "tiles"); "palette": of 256
      colours, "gamma": a PNG with a gamma of 1.0, "cmyk": CMYK, "grey4":
      a grey PNG of 4 bits a pixel, "rle": a run-length coded Targa
  image_load_peer.py write-pcx <file> <edge> plain|planes
      "plain": 8-bit indices of 256 colours stored without run-length
      coding (which PIL does not read); "planes": 16 colours in 4 one-bit
      planes, run-length coded, edge - 1 wide (an odd width, the lines
      unpadded, as netpbm's ppmtopcx writes them)
"""
import os
import sys
import time

os.environ.setdefault("OMP_NUM_THREADS", "1")


def reader(kind, path, extra):
    if kind == "pil":
        from PIL import Image

        def read():
            with Image.open(path) as im:
                im.load()
                # An 8-bit PGM (a raw tile of a mode PIL can map) is mapped,
                # not read: its pixels are not in memory until they are
                # touched. The copy reads them, as a load into memory does.
                if getattr(im, "map", None) is not None:
                    im.copy()
        return read
    if kind == "pil-rgb":
        from PIL import Image

        def read():
            with Image.open(path) as im:
                im.convert("RGB")
        return read
    if kind == "tifffile":
        import tifffile

        def read():
            tifffile.imread(path)
        return read
    if kind == "pnm16":
        import numpy as np
        import re
        with open(path, "rb") as f:
            head = f.read(64)
        # (The benchmark's headers: no comments.)
        m = re.match(rb"P([56])\s+(\d+)\s+(\d+)\s+(\d+)\s", head)
        channels = 3 if m.group(1) == b"6" else 1
        w, h, offset = int(m.group(2)), int(m.group(3)), m.end()

        def read():
            a = np.fromfile(path, dtype=">u2", offset=offset, count=w * h * channels)
            a.astype("=u2").reshape(h, w, channels)
        return read
    if kind == "raw":
        import numpy as np
        offset = int(extra[0]) if extra else 0

        def read():
            np.fromfile(path, dtype=np.uint8, offset=offset)
        return read
    raise SystemExit("unknown peer " + kind)


def write_pages(path, pages, edge):
    import numpy as np
    import tifffile
    rng = np.random.default_rng(5)
    ramp = (np.arange(edge)[None, :] * 3 + np.arange(edge)[:, None] * 5) % 4096 * 16
    data = np.empty((pages, edge, edge), dtype=np.uint16)
    for z in range(pages):
        data[z] = ramp + rng.integers(0, 256, (edge, edge), dtype=np.uint16)
    tifffile.imwrite(path, data)


def smooth(shape, seed, top):
    import numpy as np
    rng = np.random.default_rng(seed)
    h, w = shape[-2], shape[-1]
    ramp = (np.arange(w)[None, :] * 3 + np.arange(h)[:, None] * 5) % 4096
    noise = rng.integers(0, 16 if top <= 255 else 256, shape)
    return np.minimum(ramp * (top // 4096 + 1) // 16 + noise, top)


def write_tifffile(path, kind, pages, edge):
    import numpy as np
    import tifffile
    if kind == "u8":
        tifffile.imwrite(path, smooth((edge, edge), 6, 255).astype(np.uint8))
    elif kind == "u16":
        tifffile.imwrite(path, smooth((edge, edge), 7, 65535).astype(np.uint16))
    elif kind == "f32":
        tifffile.imwrite(path, smooth((edge, edge), 8, 65535).astype(np.float32) / 7)
    elif kind == "rgb":
        a = smooth((3, edge, edge), 9, 255).astype(np.uint8)
        tifffile.imwrite(path, np.moveaxis(a, 0, -1), photometric="rgb")
    elif kind == "rgb-pages":
        a = smooth((pages, 3, edge, edge), 10, 255).astype(np.uint8)
        tifffile.imwrite(path, np.moveaxis(a, 1, -1), photometric="rgb")
    elif kind == "zlib-pages":
        tifffile.imwrite(path, smooth((pages, edge, edge), 11, 65535).astype(np.uint16), compression="zlib")
    else:
        raise SystemExit("unknown kind " + kind)


def write_pil(path, edge, options):
    import numpy as np
    from PIL import Image
    if "grey" in options:
        image = Image.fromarray(smooth((edge, edge), 13, 255).astype(np.uint8))
    else:
        image = Image.fromarray(np.moveaxis(smooth((3, edge, edge), 12, 255).astype(np.uint8), 0, -1))
    if "palette" in options:
        image = image.quantize(256)
    if "cmyk" in options:
        image = image.convert("CMYK")
    if path.endswith(".jpg"):
        image.save(path, quality=90, progressive="progressive" in options)
    elif path.endswith(".ico"):
        side = min(edge, 256)
        sizes = [(side >> k, side >> k) for k in range(6 if "sizes" in options else 1) if side >> k >= 16]
        image.crop((0, 0, side, side)).save(path, sizes=sizes, bitmap_format="bmp" if "bmp" in options else "png")
    elif path.endswith(".j2k"):
        tile = (edge + 3) // 4
        image.save(path, irreversible=False, no_jp2=True, **({"tile_size": (tile, tile)} if "tiles" in options else {}))
    elif "grey4" in options:
        import struct
        import zlib
        nibbles = np.asarray(image, np.uint8) >> 4
        if edge % 2:
            nibbles = np.pad(nibbles, ((0, 0), (0, 1)))
        rows = (nibbles[:, 0::2] << 4 | nibbles[:, 1::2]).astype(np.uint8)
        data = b"".join(b"\0" + r.tobytes() for r in rows)
        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", edge, edge, 4, 0, 0, 0, 0)) +
                    chunk(b"IDAT", zlib.compress(data)) + chunk(b"IEND", b""))
    elif path.endswith(".tga") and "rle" in options:
        image.save(path, compression="tga_rle")
    elif "gamma" in options:
        import struct
        from PIL import PngImagePlugin
        info = PngImagePlugin.PngInfo()
        info.add(b"gAMA", struct.pack(">I", 100000))
        image.save(path, pnginfo=info)
    else:
        image.save(path)


def write_pcx(path, edge, kind):
    import struct
    import numpy as np
    from PIL import Image
    rgb = Image.fromarray(np.moveaxis(smooth((3, edge, edge), 14, 255).astype(np.uint8), 0, -1))
    if kind == "plain":
        w, colours = edge, 256
    else:
        w, colours = edge - 1, 16
    image = rgb.crop((0, 0, w, edge)).quantize(colours)
    index = np.asarray(image)
    palette = bytes(image.getpalette()[:3 * colours]).ljust(3 * colours, b"\0")
    if kind == "plain":
        per_line = w + w % 2
        rows = np.zeros((edge, per_line), np.uint8)
        rows[:, :w] = index
        data = rows.tobytes() + b"\x0c" + palette.ljust(768, b"\0")
        header16, planes, encoding, bits = bytes(48), 1, 0, 8
    else:
        per_line = (w + 7) // 8
        data = bytearray()
        for y in range(edge):
            for p in range(4):
                line = np.packbits((index[y] >> p) & 1).tobytes()
                i = 0
                while i < len(line):
                    n = 1
                    while i + n < len(line) and n < 63 and line[i + n] == line[i]:
                        n += 1
                    if n > 1 or line[i] >= 0xC0:
                        data.append(0xC0 | n)
                    data.append(line[i])
                    i += n
        header16, planes, encoding, bits = palette, 4, 1, 1
    head = struct.pack("<BBBBHHHHHH", 10, 5, encoding, bits, 0, 0, w - 1, edge - 1, 72, 72) + header16 + \
        bytes([0, planes]) + struct.pack("<HH", per_line, 1)
    with open(path, "wb") as f:
        f.write(head + bytes(128 - len(head)) + bytes(data))


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    if sys.argv[1] == "write-pages":
        write_pages(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
        return
    if sys.argv[1] == "write-tifffile":
        write_tifffile(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
        return
    if sys.argv[1] == "write-pcx":
        write_pcx(sys.argv[2], int(sys.argv[3]), sys.argv[4])
        return
    if sys.argv[1] == "write-pil":
        write_pil(sys.argv[2], int(sys.argv[3]), sys.argv[4:])
        return
    read = reader(sys.argv[1], sys.argv[2], sys.argv[3:])
    read()
    t = time.perf_counter()
    read()
    print(time.perf_counter() - t)


if __name__ == "__main__":
    main()
