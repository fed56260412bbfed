"""Fixtures of the slice toolkit's tests, computed with numpy.

    fixtures.py slices  OUT   volumes for the in-memory iterators and every slice
    fixtures.py pexa    OUT   PEXA files for the disc iterators and every slice
    fixtures.py filters OUT   display-filter inputs and their expected outputs
    fixtures.py tables  OUT   colour-table inputs and their expected outputs

Each command writes raw little-endian .bin files and a manifest.txt whose
lines the C++ tests read. A volume is an array a[x, y, z] (z fastest in the
toolkit's view); its slices are
    XY, z = k:  a[:, :, k]   (rows x, columns y)
    XZ, y = k:  a[:, k, :]   (rows x, columns z)
    YZ, x = k:  a[k, :, :]   (rows y, columns z)
An image in memory keeps x fastest, so its bytes are a.transpose(2, 1, 0).
"""
import os
import sys

import numpy as np

RNG = np.random.default_rng(20261217)

DTYPES = {"u1": np.uint8, "u2": np.uint16, "u4": np.uint32, "f4": np.float32,
          "f8": np.float64, "c8": np.complex64}


def random_volume(code, shape):
    dt = DTYPES[code]
    if code == "c8":
        re = RNG.standard_normal(shape).astype(np.float32)
        im = RNG.standard_normal(shape).astype(np.float32)
        return (re + 1j * im).astype(np.complex64)
    if code in ("f4", "f8"):
        return RNG.standard_normal(shape).astype(dt)
    info = np.iinfo(dt)
    return RNG.integers(0, int(info.max) + 1, size=shape, dtype=np.uint64).astype(dt)


def write(out, name, arr):
    np.ascontiguousarray(arr).astype(arr.dtype.newbyteorder("<")).tofile(os.path.join(out, name))


def write_slices(out, name, a, manifest):
    nx, ny, nz = a.shape
    for k in range(nz):
        write(out, f"{name}.XY.{k}.bin", a[:, :, k])
    for k in range(ny):
        write(out, f"{name}.XZ.{k}.bin", a[:, k, :])
    for k in range(nx):
        write(out, f"{name}.YZ.{k}.bin", a[k, :, :])


def slices(out):
    cases = [("u1", (5, 7, 3)), ("u2", (5, 7, 3)), ("u4", (5, 7, 3)), ("f4", (5, 7, 3)),
             ("f8", (4, 3, 6)), ("c8", (4, 3, 6)), ("u2", (70, 45, 33)), ("u1", (130, 3, 67)),
             ("u4", (2, 300, 40)), ("u2", (6, 4, 1))]
    lines = []
    for i, (code, shape) in enumerate(cases):
        name = f"vol{i}_{code}"
        a = random_volume(code, shape)
        write(out, name + ".vol.bin", a.transpose(2, 1, 0))
        write_slices(out, name, a, lines)
        dim = 2 if shape[2] == 1 else 3
        lines.append(f"{name} {code} {shape[0]} {shape[1]} {shape[2]} {dim}")
    with open(os.path.join(out, "manifest.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


PEXA_TYPES = {"u1": "GREY_8", "u2": "GREY_16", "u4": "GREY_32", "f4": "GREY_F", "c8": "COMPLEX_F"}


def write_pexa(path, a, code, comments=("# CREATOR: fixtures.py", "# DESCRIPTION: test volume")):
    nx, ny, nz = a.shape
    with open(path, "wb") as f:
        f.write(b"Xelo, Version 2.0, TELV::ImageFormatPexa3d\n")
        for c in comments:
            f.write(c.encode() + b"\n")
        f.write(f"# TYPE: {PEXA_TYPES[code]}\n".encode())
        f.write(f"{nx} {ny} {nz}\n".encode())
        f.write(np.ascontiguousarray(a).astype(a.dtype.newbyteorder("<")).tobytes())


def pexa(out):
    cases = [("u1", (4, 3, 2)), ("u1", (6, 5, 9)), ("u2", (7, 4, 5)), ("u4", (3, 8, 2)), ("f4", (5, 5, 6)),
             ("c8", (3, 4, 5)), ("u2", (9, 700, 3)), ("u1", (3, 2, 5000))]
    lines = []
    for i, (code, shape) in enumerate(cases):
        name = f"file{i}_{code}"
        a = random_volume(code, shape)
        write_pexa(os.path.join(out, name + ".pexa"), a, code)
        write_slices(out, name, a, lines)
        lines.append(f"{name} {code} {shape[0]} {shape[1]} {shape[2]}")
    with open(os.path.join(out, "manifest.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


def window(f, mn, mx):
    """Float window: low 8 bits of trunc((255 / range) * (f - min)) in float32;
    range 0, NaN and products beyond the int64 range give 0."""
    f = f.astype(np.float32)
    rng = np.float32(mx) - np.float32(mn)
    if rng == 0:
        return np.zeros(f.shape, np.uint8)
    with np.errstate(all="ignore"):
        v = (np.float32(255) / rng) * (f - np.float32(mn))
        ok = np.isfinite(v) & (v > np.float32(-9.2233720e18)) & (v < np.float32(9.2233720e18))
        t = np.where(ok, np.trunc(np.where(ok, v, 0)).astype(np.int64), 0)
    return (t & 255).astype(np.uint8)


def filters(out):
    lines = []
    # Float windows over values inside, at and far outside the window.
    f = np.concatenate([RNG.uniform(-3, 4, 2000), [0, 0.5, 1, 1.2, -0.1, 1e30, -1e30, np.inf, -np.inf, np.nan,
                                                   3.4e38, 2.0e17, -2.0e17]]).astype(np.float32)
    write(out, "float.in.bin", f)
    for i, (mn, mx) in enumerate([(0.0, 1.0), (-2.5, 3.5), (1.0, 1.0), (-1e-3, 1e-3), (100.0, 1e6)]):
        write(out, f"float.{i}.out.bin", window(f, mn, mx))
        lines.append(f"float {i} {mn!r} {mx!r}")
    # Complex windows: real and imaginary parts.
    c = random_volume("c8", (1500,)) * np.float32(2)
    write(out, "complex.in.bin", c)
    for i, (mnr, mni, mxr, mxi) in enumerate([(-1.0, -2.0, 1.0, 2.0), (0.0, 0.0, 5.0, 0.5)]):
        write(out, f"complex.{i}.re.bin", window(c.real, mnr, mxr))
        write(out, f"complex.{i}.im.bin", window(c.imag, mni, mxi))
        lines.append(f"complex {i} {mnr!r} {mni!r} {mxr!r} {mxi!r}")
    # Binarization and threshold mode for the three integer widths.
    for code in ("u1", "u2", "u4"):
        dt = DTYPES[code]
        mx = np.iinfo(dt).max
        v = random_volume(code, (3000,))
        v[:6] = [0, 1, 9, 10, 19, 20]
        write(out, f"bin.{code}.in.bin", v)
        lo, hi = (10, 200) if code == "u1" else (1000, 40000) if code == "u2" else (1e6, 3e9)
        inside = (v.astype(np.float64) >= lo) & (v.astype(np.float64) < hi)
        for inv in (0, 1):
            a, b = (dt(0), dt(mx)) if inv else (dt(mx), dt(0))
            write(out, f"bin.{code}.{inv}.binarize.bin", np.where(inside, a, b).astype(dt))
            w = v.copy()
            w = np.where(w.astype(np.float64) < lo, dt(mx) if inv else dt(0), w).astype(dt)
            w = np.where(w.astype(np.float64) > hi, dt(0) if inv else dt(mx), w).astype(dt)
            write(out, f"bin.{code}.{inv}.threshold.bin", w)
            write(out, f"bin.{code}.inverted.bin", (~v).astype(dt))
        lines.append(f"bin {code} {lo!r} {hi!r}")
    # Grey32 palette with n = 3 and 7 (uint32 wrap-around of the levels).
    labels = random_volume("u4", (1000,))
    labels[:4] = [0, 1, 26, 27]
    write(out, "grey32.in.bin", labels)
    for n in (1, 3, 7):
        a = ((65536 // n) * 65536) & 0xFFFFFFFF
        lv = np.array([(4294967295 - (n - 1 - k) * a) & 0xFFFFFFFF for k in range(n)], np.uint32)
        K = n ** 3
        idx = labels.astype(np.uint64) % np.uint64(K)
        i, r = np.divmod(idx, np.uint64(n * n))
        j, l = np.divmod(r, np.uint64(n))
        rgb = np.stack([lv[l], lv[j], lv[i]], axis=1)
        rgb[labels == 0] = 0
        write(out, f"grey32.{n}.out.bin", rgb.astype(np.uint32))
        lines.append(f"grey32 {n}")
    with open(os.path.join(out, "manifest.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


def palette(t, w):
    """The colour table of type t for width w as uint64 (r, g, b) rows."""
    if t == 1:
        h, f = {1: (127, 255), 2: (32767, 65535), 4: (2147483647, 4294967295)}[w]
        return np.array([(h, 0, 0), (0, h, 0), (0, 0, h), (h, h, 0), (h, 0, h), (0, h, h),
                         (f, 0, 0), (0, f, 0), (0, 0, f), (f, f, 0), (f, 0, f), (0, f, f)], np.uint64)
    if t == 2:
        start, step = {1: (51, 51), 2: (13107, 13107), 4: (859045887, 858980352)}[w]
        c = [start + m * step for m in range(5)]
        return np.array([(c[k], c[j], c[i]) for i in range(5) for j in range(5) for k in range(5)], np.uint64)
    s, n = {1: (6, 42) if t == 5 else (4, 64), 2: (256, 256), 4: (16777216, 256)}[w]
    m32 = 0xFFFFFFFF
    top = (256 * s - 1) & m32
    rows = []
    ramps = 6 if t == 5 else 4
    for r in range(ramps):
        for u in range(n):
            a = (s * (u + 1) - 1) & m32
            b = (s * (n - u) - 1) & m32
            if t == 3:
                rows.append([(0, a, top), (0, top, b), (a, top, 0), (top, b, 0)][r])
            elif t == 4:
                rows.append([(top, a, 0), (b, top, 0), (0, top, a), (0, b, top)][r])
            else:
                rows.append([(top, a, 0), (b, top, 0), (0, top, a), (0, b, top), (a, 0, top), (top, 0, b)][r])
    return np.array(rows, np.uint64)


def tables(out):
    lines = []
    for code, w in (("u1", 1), ("u2", 2), ("u4", 4)):
        dt = DTYPES[code]
        v = random_volume(code, (2500,))
        v[:8] = [0, 1, 12, 13, 124, 125, 4095, np.iinfo(dt).max] if w > 1 else [0, 1, 12, 13, 124, 125, 254, 255]
        write(out, f"table.{code}.in.bin", v)
        R = float(2 ** (8 * w))
        v64 = v.astype(np.uint64)
        for t in range(10):
            z = np.zeros_like(v64)
            if t == 0:
                rgb = np.stack([v64, v64, v64], 1)
            elif t in (1, 2):
                p = palette(t, w)
                rgb = p[v64 % np.uint64(len(p))]
                rgb[v64 == 0] = 0
            elif t in (3, 4, 5):
                p = palette(t, w)
                idx = np.trunc(v.astype(np.float64) * 1.0 / (R / len(p))).astype(np.uint64)
                rgb = p[idx]
            elif t == 6:
                rgb = np.stack([v64, z, z], 1)
            elif t == 7:
                rgb = np.stack([z, v64, z], 1)
            elif t == 8:
                rgb = np.stack([z, z, v64], 1)
            else:
                if w == 1:
                    g = v64
                elif w == 2:
                    g = np.minimum(np.trunc(v.astype(np.float64) * 65536 * (1 / 4096)), 65535).astype(np.uint64)
                else:
                    g = np.minimum(np.trunc(v.astype(np.float64) * 4294967295 / 4095), 4294967295).astype(np.uint64)
                rgb = np.stack([g, g, g], 1)
            mask = np.uint64(2 ** (8 * w) - 1)
            write(out, f"table.{code}.{t}.out.bin", (rgb & mask).astype(dt))
        for t in (1, 2, 3, 4, 5):
            write(out, f"palette.{code}.{t}.bin", palette(t, w).astype(np.uint32))
        lines.append(f"table {code} {w}")
    with open(os.path.join(out, "manifest.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    cmd, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    {"slices": slices, "pexa": pexa, "filters": filters, "tables": tables}[cmd](out)
