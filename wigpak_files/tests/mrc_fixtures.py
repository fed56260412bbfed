"""MRC fixtures written by the mrcfile package (the reference reader and
writer of the format), with the voxels each file must load as.

    python3 mrc_fixtures.py OUTDIR

For every NAME.mrc it writes NAME.expect: the voxel bytes x fastest, then y,
then z, as the loader must hand them over. A line per file goes to
OUTDIR/expect.txt: name, NX NY NZ, spacing x y z in metres.
"""
import os
import sys

import mrcfile
import numpy as np

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
lines = []


def write(name, data, voxel_size, stack=False, extended=None, edit=None, expect=None):
    path = os.path.join(out, name + ".mrc")
    with mrcfile.new(path, overwrite=True) as m:
        m.set_data(data)
        if stack:
            m.set_image_stack()
        m.voxel_size = voxel_size
        if extended is not None:
            m.set_extended_header(extended)
        if edit is not None:
            edit(m)
    with mrcfile.open(path, permissive=True) as m:
        h = m.header
        nx, ny, nz = int(h.nx), int(h.ny), int(h.nz)
        spacing = [float(np.float32(h.cella[a]) / np.float32(h[k])) * 1e-10
                   for a, k in (("x", "mx"), ("y", "my"), ("z", "mz"))]
        got = np.array(m.data)
        data = expect(got, float(h.dmin)) if expect is not None else got
    with open(os.path.join(out, name + ".expect"), "wb") as f:
        f.write(np.ascontiguousarray(data).tobytes())
    lines.append("%s %d %d %d %.17g %.17g %.17g" % (name, nx, ny, nz, *spacing))


rng = np.random.default_rng(25)

# Mode 0 (int8), a 2-D image: the bytes as stored.
write("mode0_2d", rng.integers(-128, 128, size=(6, 9), dtype=np.int8), (0.5, 0.5, 1.0))

# Mode 1 (int16), an image stack: every value minus the minimum density.
stack16 = rng.integers(-1000, 501, size=(4, 5, 7), dtype=np.int16)
stack16[0, 0, 0] = -1000
stack16[0, 0, 1] = 500


def shifted(got, dmin):
    v = (got.astype(np.float32) - np.float32(dmin)).astype(np.int64) & 0xFFFF
    return v.astype(np.uint16)


write("mode1_stack", stack16, (2.5, 2.5, 7.0), stack=True, expect=shifted)

# Mode 2 (float32), an image stack with an extended header of 160 bytes.
float_stack = rng.normal(size=(3, 4, 5)).astype(np.float32)
write("mode2_ext", float_stack, (1.25, 1.5, 3.0), stack=True,
      extended=np.arange(160, dtype=np.uint8))

# Mode 2, a single 2-D image without extended header.
write("mode2_2d", rng.normal(size=(3, 8)).astype(np.float32), (10.0, 10.0, 10.0))

# Mode 6 (uint16): not read by the loader.
write("mode6", rng.integers(0, 60000, size=(2, 3, 4), dtype=np.uint16), (1.0, 1.0, 1.0), stack=True)

# 3-D volumes as the package writes them, with space group 1 (a single
# volume): plain voxel grids like the image stacks.
write("volume", rng.integers(-5, 5, size=(2, 3, 4), dtype=np.int16), (1.0, 1.0, 1.0), expect=shifted)
write("volume_f32", rng.normal(size=(5, 3, 4)).astype(np.float32), (0.5, 0.75, 2.0))
write("volume_i8", rng.integers(-128, 128, size=(3, 2, 6), dtype=np.int8), (4.0, 4.0, 4.0))


# An FEI file: first label with the FEI marker, pixel size in the 220-byte
# block behind the header (byte 44), si at byte 216.
def fei(m):
    block = np.zeros(55, dtype="<f4")
    block[11] = 3.5e-9
    block[54] = 42.0
    m.set_extended_header(block.view(np.uint8).copy())
    m.header.label[0] = b"Fei Company, tomography"
    m.header.nlabl = 1


write("fei", rng.integers(-100, 100, size=(2, 3, 4), dtype=np.int16), (1.0, 1.0, 1.0), stack=True, edit=fei,
      expect=shifted)

with open(os.path.join(out, "expect.txt"), "w") as f:
    f.write("\n".join(lines) + "\n")
