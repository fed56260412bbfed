#!/usr/bin/env python3
"""The peer of the image load benchmark (ImageLoadBench.cpp): reads one file
into memory the way python programs do, once untimed and once timed, and
prints the seconds of the timed read (its own clock, so that the start of the
interpreter is not counted).

  image_load_peer.py pil <file>           PIL: Image.open(p).load(), then a
                                          copy where PIL mapped the file
                                          instead of reading it
  image_load_peer.py tifffile <file>      tifffile.imread(p) (all pages)
  image_load_peer.py raw <file> <offset>  numpy.fromfile from the offset on

The benchmark runs it once per pair, alternating with its own load. It also
writes one of the files with it, a multi-page TIFF as tifffile lays it out:

  image_load_peer.py write-pages <file> <pages> <edge>   16-bit pages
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
    if kind == "tifffile":
        import tifffile

        def read():
            tifffile.imread(path)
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


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    if sys.argv[1] == "write-pages":
        write_pages(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
        return
    read = reader(sys.argv[1], sys.argv[2], sys.argv[3:])
    read()
    t = time.perf_counter()
    read()
    print(time.perf_counter() - t)


if __name__ == "__main__":
    main()
