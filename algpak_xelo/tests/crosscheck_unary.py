"""Independent numpy recomputation of the complex tools, spreading,
equalisation and restacking. Reads a manifest (first argument) of lines; each
names, in tab-separated fields, the operation, its parameters and the raw
files (x fastest) of input and tool output. Exits non-zero with a message on the first mismatch."""
import sys

import numpy as np

FMAX = np.float32(np.finfo(np.float32).max)


def fail(msg):
    print(msg)
    sys.exit(1)


def add_sat(p, k):
    with np.errstate(over="ignore", invalid="ignore"):
        s = (p + k).astype(np.float32)
    s = np.where((p > 0) & (k > 0) & (s > FMAX), FMAX, s)
    s = np.where((p < 0) & (k < 0) & (s < -FMAX), -FMAX, s)
    return s


def sub_sat(p, k):
    with np.errstate(over="ignore", invalid="ignore"):
        lo = np.float32(k - FMAX)
        hi = np.float32(k + FMAX)
        s = (p - k).astype(np.float32)
    if k > 0:
        s = np.where(p < lo, -FMAX, s)
    elif k < 0:
        s = np.where(p > hi, FMAX, s)
    return s


def complex_line(f):
    op, re, im = f[1], np.float32(float(f[2])), np.float32(float(f[3]))
    r0, r1, i0, i1 = (np.float32(float(x)) for x in f[4:8])
    src = np.fromfile(f[8], dtype=np.complex64)
    out = np.fromfile(f[9], dtype=np.complex64)
    a, b = src.real.astype(np.float32), src.imag.astype(np.float32)
    if op == "Complement":
        er, ei = (r1 - a) + r0, (i1 - b) + i0
    elif op == "AddVal":
        er, ei = add_sat(a, re), add_sat(b, im)
    elif op == "SubVal":
        er, ei = sub_sat(a, re), sub_sat(b, im)
    elif op == "Conjugate":
        er, ei = a, b * np.float32(-1)
    else:
        fail("unknown complex op " + op)
    if not (np.array_equal(out.real, er) and np.array_equal(out.imag, ei)):
        bad = np.nonzero((out.real != er) | (out.imag != ei))[0][:5]
        fail(f"complex {op}: mismatch at {bad}: got {out[bad]} expected {er[bad]}+{ei[bad]}j")


def main():
    for line in open(sys.argv[1]):
        f = line.rstrip("\n").split("\t") if line.strip() else []
        if not f:
            continue
        if f[0] == "complex":
            complex_line(f)
        elif f[0] in HANDLERS:
            HANDLERS[f[0]](f)
        else:
            fail("unknown line " + line)
    print("ok")


HANDLERS = {}



DT = {"u8": np.uint8, "u16": np.uint16, "u32": np.uint32, "f32": np.float32}
MAXV = {"u8": 255.0, "u16": 65535.0, "u32": 4294967295.0}


def store(r, tt):
    m = MAXV[tt]
    r = np.where(np.isnan(r), 0.0, r)
    r = np.clip(np.trunc(r), 0.0, m)
    return r.astype(DT[tt])


def spread_line(f):
    from skimage import exposure

    kind, ts, tt, lo, hi, fin, fout = f[1], f[2], f[3], float(f[4]), float(f[5]), f[6], f[7]
    src = np.fromfile(fin, dtype=DT[ts])
    out = np.fromfile(fout, dtype=DT[tt])
    lo_t, hi_t = DT[ts](lo), DT[ts](hi)
    m = MAXV[tt]
    v = src.astype(np.float64)
    d = v - np.float64(lo_t)
    D = np.float64(hi_t) - np.float64(lo_t)
    with np.errstate(all="ignore"):
        if kind == "linear":
            r = d * (m / D)
            # scikit-image's rescaling of the window onto 0..M, truncated, is the same map.
            sk = exposure.rescale_intensity(v, in_range=(float(lo_t), float(hi_t)), out_range=(0.0, m))
        elif kind == "square":
            r = (d * (m / (D * D))) * d
        elif kind == "root":
            r = np.sqrt(d) * (m / np.sqrt(D))
        else:
            e = np.exp(1.0)
            r = np.log(d + D / (e - 1.0)) * m + np.log((e - 1.0) / D) * m
    low = src <= lo_t
    high = (~low) & (src >= hi_t)
    exp = store(r, tt)
    exp = np.where(low, 0, np.where(high, DT[tt](m), exp)).astype(DT[tt])
    diff = np.nonzero(out != exp)[0]
    if diff.size:
        fail(f"spread {kind} {ts}->{tt}: {diff.size} mismatches, first at {diff[:5]}: got {out[diff[:5]]} expected {exp[diff[:5]]} for {src[diff[:5]]}")
    if kind == "linear":
        skv = store(sk, tt)
        if np.count_nonzero(np.abs(skv.astype(np.int64) - out.astype(np.int64)) > 1):
            fail(f"spread linear {ts}->{tt}: scikit-image rescale_intensity differs by more than 1")


def equalize_line(f):
    ts, tt, fin, fout = f[1], f[2], f[3], f[4]
    src = np.fromfile(fin, dtype=DT[ts])
    out = np.fromfile(fout, dtype=DT[tt])
    nvals = 256 if ts == "u8" else 65536
    cdf = np.cumsum(np.bincount(src, minlength=nvals).astype(np.float64))
    table = np.minimum(np.trunc(cdf * (MAXV[tt] / src.size)), MAXV[tt]).astype(DT[tt])
    if not np.array_equal(out, table[src]):
        fail("equalize mismatch")
    # The same ranking as scikit-image's equalisation over one bin per value.
    from skimage import exposure

    sk = exposure.equalize_hist(src, nbins=nvals)
    if not np.all(np.diff(out[np.argsort(sk, kind="stable")].astype(np.int64)) >= 0):
        fail("equalize is not monotonic in scikit-image's order")


def restack_line(f):
    ts, count, fin, fout = f[1], int(f[2]), f[3], f[4]
    src = np.fromfile(fin, dtype=DT[ts])
    out = np.fromfile(fout, dtype=np.uint32)
    if ts == "f32":
        src = np.where(src == 0, np.float32(0), src)  # -0 and +0 are one value
    uniq, inv = np.unique(src, return_inverse=True)  # NaN sorts last
    if np.isnan(uniq).any():
        first = np.argmax(np.isnan(uniq))
        inv = np.minimum(inv, first)
        uniq = uniq[: first + 1]
    if uniq.size != count:
        fail(f"restack {ts}: {count} levels, numpy finds {uniq.size}")
    if not np.array_equal(out, inv.astype(np.uint32)):
        bad = np.nonzero(out != inv.astype(np.uint32))[0][:5]
        fail(f"restack {ts}: levels differ from numpy's unique inverse at {bad}: {out[bad]} vs {inv[bad]} for {src[bad]}")


HANDLERS.update({"spread": spread_line, "equalize": equalize_line, "restack": restack_line})


if __name__ == "__main__":
    main()
