"""numpy oracle of the constant, equality, threshold, label, square-root and
narrowing visitors of the point-operation engine.

Manifest lines (tab-separated, for paths may hold blanks; dtypes u8 u16 u32 f32; files raw, x fastest):
  <visitor> <src dtype> <out dtype> <count> <src file> <out file> [<second src file>] -- <parameters...>
"""
import sys
import numpy as np

F = np.float32(np.finfo(np.float32).max)
DT = {"u8": np.uint8, "u16": np.uint16, "u32": np.uint32, "f32": np.float32}


def expected(name, v, w, p):
    dt = v.dtype
    fl = dt == np.float32
    with np.errstate(all="ignore"):
        if name == "AddValue":
            h = dt.type(p[0])
            if not fl:
                return np.minimum(v.astype(np.uint64) + int(h), np.iinfo(dt).max).astype(dt)
            s = v + h
            s = np.where((v > 0) & (h > 0) & (s > F), F, s)
            return np.where((v < 0) & (h < 0) & (s < -F), -F, s).astype(dt)
        if name == "SubValue":
            h = dt.type(p[0])
            if not fl:
                return np.where(v >= h, v - h, 0).astype(dt)
            r = v - h
            r = np.where((h < 0) & (v > np.float32(h + F)), F, r)
            return np.where((h > 0) & (v < np.float32(h - F)), -F, r).astype(dt)
        if name == "Equal":
            return np.where(v == w, np.uint8(p[0]), np.uint8(p[1]))
        if name == "Threshold":
            t = dt.type(p[0])
            return np.where(v >= t, np.uint8(1), np.uint8(0))
        if name == "TwoThresholds":
            lo, hi = dt.type(p[0]), dt.type(p[1])
            return np.where((lo <= v) & (v < hi), np.uint8(1), np.uint8(0))
        if name == "SelectLabel":
            return np.where(v == dt.type(p[0]), np.uint8(1), np.uint8(0))
        if name == "SquareRoot":
            return np.where(v < 0, np.float32(0), np.sqrt(v)).astype(np.float32)
        if name == "Narrow8":
            return v.astype(np.uint8)
        if name == "Narrow16":
            return v.astype(np.uint16)
    raise ValueError(name)


def main(manifest):
    bad = 0
    n = 0
    for line in open(manifest):
        f = line.rstrip("\n").split("\t") if line.strip() else []
        if not f:
            continue
        n += 1
        sep = f.index("--")
        name, sdt, odt, count = f[0], DT[f[1]], DT[f[2]], int(f[3])
        v = np.fromfile(f[4], dtype=sdt, count=count)
        got = np.fromfile(f[5], dtype=odt, count=count)
        w = np.fromfile(f[6], dtype=sdt, count=count) if sep > 6 else None
        exp = expected(name, v, w, [float(x) for x in f[sep + 1:]])
        if odt == np.float32:
            diff = (got.view(np.uint32) != exp.view(np.uint32)) & ~(np.isnan(got) & np.isnan(exp))
        else:
            diff = got != exp
        if diff.any():
            bad += 1
            i = int(np.argmax(diff))
            print("MISMATCH %s %s: %d differ, first %d: source %r got %r expected %r" % (
                name, f[1], int(diff.sum()), i, v[i], got[i], exp[i]))
    print("checked %d results, %d mismatches" % (n, bad))
    return 1 if bad or n == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
