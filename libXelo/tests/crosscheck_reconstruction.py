"""skimage / scipy oracle of geodesic reconstruction, hole filling and regional extrema.

Manifest lines (tab-separated, for paths may hold blanks; dtypes u8 u16 u32 f32; raw files, x fastest):
  <op> <dtype> <X> <Y> <Z|0 for 2-D> <offsets dx,dy,dz;...> <marker|-> <mask> <result>
op: dilation, erosion (skimage.morphology.reconstruction), fillholes
(scipy.ndimage.binary_fill_holes), regmax, regmin (skimage local_maxima /
local_minima with allow_borders); results of the last three are 0/1 bytes.
Prints one line per case and "<n> mismatches" at the end.
"""
import sys
import numpy as np
from scipy import ndimage as ndi
from skimage.morphology import local_maxima, local_minima, reconstruction

DT = {"u8": np.uint8, "u16": np.uint16, "u32": np.uint32, "f32": np.float32}


def main(manifest):
    bad = 0
    for line in open(manifest):
        if not line.strip():
            continue
        op, dt, X, Y, Z, offs, fmarker, fmask, fres = line.rstrip("\n").split("\t")
        X, Y, Z = int(X), int(Y), int(Z)
        shape = (Z, Y, X) if Z else (Y, X)
        dtype = DT[dt]
        mask = np.fromfile(fmask, dtype=dtype).reshape(shape)
        binary = op in ("fillholes", "regmax", "regmin")
        got = np.fromfile(fres, dtype=np.uint8 if binary else dtype).reshape(shape)
        fp = np.zeros((3,) * len(shape), dtype=bool)
        fp[(1,) * len(shape)] = True
        for o in offs.split(";"):
            dx, dy, dz = (int(c) for c in o.split(","))
            fp[(dz + 1, dy + 1, dx + 1) if Z else (dy + 1, dx + 1)] = True
        if op == "fillholes":
            want = ndi.binary_fill_holes(mask != 0, structure=fp).astype(np.uint8)
        elif op == "regmax":
            want = local_maxima(mask, footprint=fp, allow_borders=True).astype(np.uint8)
        elif op == "regmin":
            want = local_minima(mask, footprint=fp, allow_borders=True).astype(np.uint8)
        else:
            marker = np.fromfile(fmarker, dtype=dtype).reshape(shape)
            # float64 holds every value of the four types exactly
            want = reconstruction(marker.astype(np.float64), mask.astype(np.float64), method=op, footprint=fp)
        n = int(np.count_nonzero(want != got.astype(np.float64)))
        print(op, dt, shape, int(fp.sum()) - 1, "neighbours:", n, "differ")
        bad += n != 0
    print(bad, "mismatches")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
