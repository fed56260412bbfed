"""Independent numpy recomputation of the complex tools, spreading,
equalisation and restacking. Reads a manifest (first argument) of lines; each
names the operation, its parameters and the raw files (x fastest) of input and
tool output. Exits non-zero with a message on the first mismatch."""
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
        f = line.split()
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

if __name__ == "__main__":
    main()
