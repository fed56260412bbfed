#!/usr/bin/env python3
"""Writes volume files from their published byte layouts, independently of the
library, for the cross-read tests.

  volume_fixtures.py rek  <path>                    6x5x4 uint16, v = x + 10y + 100z, 1.5/2.5 um
  volume_fixtures.py esrf <info> <dtype> <gz|plain|both> [NX NY NZ voxelSize]
  volume_fixtures.py svif <path>                    5x4x3 float32 with spacing and history
"""
import gzip
import struct
import sys

import numpy as np


def rek(path):
    nx, ny, nz = 6, 5, 4
    z, y, x = np.mgrid[0:nz, 0:ny, 0:nx]
    vol = (x + 10 * y + 100 * z).astype("<u2")
    head = bytearray(2048)
    struct.pack_into("<hhHhHHH", head, 0, nx, ny, 16, nz, 2048, 2, 4)
    struct.pack_into("<iiifff", head, 568, nx, ny, nz, 1.0, 1.5, 2.5)
    with open(path, "wb") as f:
        f.write(bytes(head))
        f.write(vol.tobytes(order="C"))


def esrf(info, dtype, mode, nx=7, ny=5, nz=3, voxel=0.75):
    nx, ny, nz, voxel = int(nx), int(ny), int(nz), float(voxel)
    depth = max(nz, 1)
    z, y, x = np.mgrid[0:depth, 0:ny, 0:nx]
    vol = (x + 3 * y + 11 * z).astype(np.dtype(dtype).newbyteorder("<"))
    if np.dtype(dtype).kind == "f":
        vol = vol * 0.5 - 3.0
        vol = vol.astype("<f4")
    data = vol.tobytes(order="C") if nz > 0 else b""
    with open(info, "w") as f:
        f.write("! PyHST_SLAVE VOLUME INFO FILE\n")
        f.write("NUM_X = %d\n" % nx)
        f.write("NUM_Y = %d\n" % ny)
        f.write("NUM_Z = %d\n" % nz)
        f.write("voxelSize = %g\n" % voxel)
        f.write("BYTEORDER = LOWBYTEFIRST\n")
        f.write("ValMin = %g\nValMax = %g\n" % (float(vol.min()), float(vol.max())))
    base = info[: -len(".info")]
    if mode in ("plain", "both"):
        with open(base, "wb") as f:
            f.write(data)
    if mode in ("gz", "both"):
        with gzip.open(base + ".gz", "wb") as f:
            f.write(data if mode == "gz" else b"\xff" * len(data))


def svif(path):
    nx, ny, nz = 5, 4, 3
    z, y, x = np.mgrid[0:nz, 0:ny, 0:nx]
    vol = (x * 0.25 + y - z * 2.0).astype("<f4")
    header = ("<svif><extent><x>%d</x><y>%d</y><z>%d</z></extent>"
              "<attributes><spacing><x>1e-06</x><y>2e-06</y><z>3e-06</z></spacing>"
              "<creator>numpy &amp; friends</creator><history>made &lt;here&gt;</history></attributes>"
              "<bpp>4</bpp><type>float</type></svif>" % (nx, ny, nz))
    data = header.encode("ascii") + vol.tobytes(order="C")
    opener = gzip.open if path.lower().endswith(".gz") else open
    with opener(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    kind = sys.argv[1]
    if kind == "rek":
        rek(sys.argv[2])
    elif kind == "esrf":
        esrf(*sys.argv[2:])
    elif kind == "svif":
        svif(sys.argv[2])
    else:
        sys.exit("unknown kind " + kind)
