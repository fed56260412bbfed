"""Independent oracle of the tools "BinaryOps" and "Cast": numpy re-expressions
of every per-pixel rule, checked bit for bit (any NaN matches any NaN) against
the raw results that the test wrote.

Manifest lines (tab-separated, for paths may hold blanks):
  binop <op> <dtype A/B> <out dtype> <nx> <ny> <nz> <a file> <b file> <out file> [<minmax lo> <minmax hi>]
  mask <b dtype> <nx> <ny> <nz> <mask file> <b file> <out file> [<lo> <hi>]
  cast <src kind> <target dtype> <nx> <ny> <nz> <src file> <out file> [<lo> <hi>]
"""
import sys
import numpy as np

F = np.float32(np.finfo(np.float32).max)
FMIN = np.float32(np.finfo(np.float32).tiny)
DT = {"u8": np.uint8, "u16": np.uint16, "u32": np.uint32, "f32": np.float32, "c64": np.complex64}


def load(path, dtype, shape):
    return np.fromfile(path, dtype=dtype).reshape(shape)


def imax(dtype):
    return np.iinfo(dtype).max


def binop(op, a, b):
    fl = a.dtype == np.float32
    with np.errstate(all="ignore"):
        if op == "Add":
            if not fl:
                return np.minimum(a.astype(np.uint64) + b, imax(a.dtype)).astype(a.dtype)
            s = a + b
            s = np.where((a > 0) & (b > 0) & (s > F), F, s)
            return np.where((a < 0) & (b < 0) & (s < -F), -F, s).astype(np.float32)
        if op == "Sub":
            if not fl:
                return np.where(a < b, 0, a - b).astype(a.dtype)
            r = a - b
            r = np.where((b < 0) & (a > (b + F)), F, r)
            return np.where((b > 0) & (a < (b - F)), -F, r).astype(np.float32)
        if op == "Diff":
            if not fl:
                return np.abs(a.astype(np.int64) - b.astype(np.int64)).astype(a.dtype)
            d = np.where(a > b, a - b, b - a)
            return np.where(d <= FMIN, np.float32(0), d).astype(np.float32)
        if op in ("Min", "And"):
            return np.where(a < b, a, b)
        if op in ("Max", "Or"):
            return np.where(a > b, a, b)
        if op == "Mult":
            return a.astype(np.float32) * b.astype(np.float32)
        if op == "Div":
            fa, fb = a.astype(np.float32), b.astype(np.float32)
            return np.where(b == 0, fa, fa / np.where(b == 0, np.float32(1), fb)).astype(np.float32)
    raise ValueError(op)


def cast(src, target):
    with np.errstate(all="ignore"):
        if target == np.float32:
            if src.dtype == np.float32:
                return np.where(src >= F, F, np.where(src <= -F, -F, src)).astype(np.float32)
            return src.astype(np.float32)
        hi = imax(target)
        if src.dtype == np.float32:
            fhi = np.float32(hi)
            inside = np.where(np.isnan(src) | (src <= 0) | (src >= fhi), np.float32(0), src)
            r = np.trunc(inside.astype(np.float64)).astype(np.uint64)
            r = np.where(src >= fhi, hi, r)
            return r.astype(target)
        return np.minimum(src.astype(np.uint64), hi).astype(target)


def same(got, exp):
    if got.shape != exp.shape or got.dtype != exp.dtype:
        return "shape/dtype %s %s vs %s %s" % (got.shape, got.dtype, exp.shape, exp.dtype)
    if got.dtype.kind in "fc":
        g = got.view(np.uint32 if got.dtype == np.float32 else np.uint64)
        e = exp.view(g.dtype)
        bad = g != e
        if got.dtype == np.float32:
            bad &= ~(np.isnan(got) & np.isnan(exp))
    else:
        bad = got != exp
    if bad.any():
        i = np.argwhere(bad)[0]
        return "%d pixels differ, first at zyx %s: got %r, expected %r" % (
            bad.sum(), tuple(i), got[tuple(i)], exp[tuple(i)])
    return None


def check_minmax(rest, lo, hi):
    if not rest:
        return None
    got = (float(rest[0]), float(rest[1]))
    exp = (float(lo), float(hi))
    if got != exp:
        return "MINMAX %r, expected %r" % (got, exp)
    return None


def float_range(values):
    # nanmin/nanmax of the finite values: NaN and the infinities left out.
    v = values[np.isfinite(values)] if values.dtype == np.float32 else values
    if v.size == 0:
        return (float(F), float(-F))
    return (float(np.float32(v.min())), float(np.float32(v.max())))


def main(manifest):
    failures = 0
    count = 0
    for line in open(manifest):
        f = line.rstrip("\n").split("\t") if line.strip() else []
        if not f:
            continue
        count += 1
        kind = f[0]
        if kind == "binop":
            op, dt, odt = f[1], DT[f[2]], DT[f[3]]
            shape = (int(f[6]), int(f[5]), int(f[4]))
            a, b = load(f[7], dt, shape), load(f[8], dt, shape)
            got = load(f[9], odt, shape)
            exp = binop(op, a, b)
            msg = same(got, exp)
            if msg is None and odt == np.float32:
                msg = check_minmax(f[10:], *float_range(exp))
        elif kind == "mask":
            dt = DT[f[1]]
            shape = (int(f[4]), int(f[3]), int(f[2]))
            m, b = load(f[5], np.uint8, shape), load(f[6], dt, shape)
            got = load(f[7], dt, shape)
            exp = np.where(m != 0, b, dt(0))
            msg = same(got, exp)
            if msg is None and dt == np.float32:
                msg = check_minmax(f[8:], *float_range(exp))
        elif kind == "cast":
            src_kind, odt = f[1], DT[f[2]]
            shape = (int(f[5]), int(f[4]), int(f[3]))
            src = load(f[6], DT["u8" if src_kind == "mono" else src_kind], shape)
            got = load(f[7], odt, shape)
            exp = cast(src, odt)
            msg = same(got, exp)
            if msg is None and odt == np.float32:
                lo, hi = (0.0, 1.0) if src_kind == "mono" else float_range(src)
                msg = check_minmax(f[8:], lo, hi)
        else:
            msg = "unknown line " + line
        if msg:
            failures += 1
            print("MISMATCH %s: %s" % (" ".join(f[:4]), msg))
    print("checked %d results, %d mismatches" % (count, failures))
    return 1 if failures or count == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
