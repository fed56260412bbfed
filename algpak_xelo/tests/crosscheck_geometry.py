"""Recomputes the results of the geometric tools with numpy and compares them
bit for bit (raw pixels, x fastest; float NaN payloads and signed zeros count).

Manifest lines, fields separated by '|':
  crop|dtype|nx,ny,nz|dim|left,right,top,bottom,front,back|in|out
  autocrop|dtype|nx,ny,nz|dim|threshold|distance|in|out
  pad|dtype|nx,ny,nz|dim|lx,ux,ly,uy,lz,uz|value|in|out
  perm|name|dtype|nx,ny,nz|dim|in|out
  shrink|mean or median|dtype|nx,ny,nz|dim|fx,fy,fz|in|out
Arrays are indexed [z, y, x] ([y, x] for 2-D images). Prints every mismatch;
exit code 1 when there is one."""
import sys

import numpy as np

DT = {"u8": np.uint8, "u16": np.uint16, "u32": np.uint32, "f32": np.float32, "bool": np.uint8}


def load(path, dtype, shape):
    return np.fromfile(path, dtype=dtype).reshape(shape)


def shape_of(text, dim):
    nx, ny, nz = (int(v) for v in text.split(","))
    return (nz, ny, nx) if dim == 3 else (ny, nx)


def crop(a, dim, box):
    l, r, t, b, f, k = box
    return a[f:k + 1, t:b + 1, l:r + 1] if dim == 3 else a[t:b + 1, l:r + 1]


def autocrop(a, dim, threshold, distance):
    if a.dtype == np.float32:
        t = np.float32(threshold)
    else:
        t = a.dtype.type(int(threshold))
    idx = np.nonzero(a > t)
    lo = [max(int(i.min()) - distance, 0) for i in idx]
    hi = [min(int(i.max()) + distance, a.shape[n] - 1) for n, i in enumerate(idx)]
    sl = tuple(slice(lo[n], hi[n] + 1) for n in range(a.ndim))
    return a[sl]


def fill_value(dtype, value):
    if dtype == np.float32:
        with np.errstate(over="ignore"):
            return np.float32(value)
    bits = np.iinfo(dtype).bits
    return dtype(int(np.trunc(value)) % (1 << bits))


def pad(a, dim, margins, value):
    lx, ux, ly, uy, lz, uz = margins
    if dim == 2 and (lz or uz):
        a = a[np.newaxis]
        dim = 3
    widths = ((lz, uz), (ly, uy), (lx, ux)) if dim == 3 else ((ly, uy), (lx, ux))
    return np.pad(a, widths, mode="constant", constant_values=fill_value(a.dtype.type, value))


ROT3 = {"CounterClockwiseZ": (2, 1), "ClockwiseZ": (1, 2), "CounterClockwiseX": (1, 0), "ClockwiseX": (0, 1),
        "CounterClockwiseY": (0, 2), "ClockwiseY": (2, 0)}
SWAP3 = {"ReflectionXY": (2, 1), "ReflectionYZ": (1, 0), "ReflectionXZ": (2, 0)}
ROT2 = {"CounterClockwiseZ": (1, 0), "ClockwiseZ": (0, 1)}


def permute(a, dim, name):
    if dim == 2:
        if name in ROT2:
            return np.rot90(a, 1, ROT2[name])
        return a.T
    if name in ROT3:
        return np.rot90(a, 1, ROT3[name])
    return np.swapaxes(a, *SWAP3[name])


def shrink(a, dim, policy, factors):
    fx, fy, fz = factors
    if dim == 2:
        a = a[np.newaxis]
        fz = 1
    nz, ny, nx = a.shape[0] // fz, a.shape[1] // fy, a.shape[2] // fx
    blocks = a[:nz * fz, :ny * fy, :nx * fx].reshape(nz, fz, ny, fy, nx, fx)
    blocks = blocks.transpose(0, 2, 4, 1, 3, 5).reshape(nz, ny, nx, fz * fy * fx)
    if policy == "median":
        out = np.sort(blocks, axis=-1)[..., (fz * fy * fx) // 2]
    else:
        # Summed in block order, one value after the other, as the tool does.
        total = np.zeros(blocks.shape[:-1], np.float64)
        for i in range(blocks.shape[-1]):
            total = total + blocks[..., i].astype(np.float64)
        mean = total / (fx * fy * fz)
        if a.dtype == np.float32:
            out = mean.astype(np.float32)
        else:
            out = np.floor(mean + 0.5).astype(a.dtype)
    return out[0] if dim == 2 else out


def main():
    bad = 0
    lines = 0
    for line in open(sys.argv[1]):
        f = line.rstrip("\n").split("|")
        if not f[0]:
            continue
        lines += 1
        op = f[0]
        if op == "crop":
            dt, dim = DT[f[1]], int(f[3])
            a = load(f[5], dt, shape_of(f[2], dim))
            want = crop(a, dim, [int(v) for v in f[4].split(",")])
            out = f[6]
        elif op == "autocrop":
            dt, dim = DT[f[1]], int(f[3])
            a = load(f[6], dt, shape_of(f[2], dim))
            want = autocrop(a, dim, float(f[4]), int(f[5]))
            out = f[7]
        elif op == "pad":
            dt, dim = DT[f[1]], int(f[3])
            a = load(f[6], dt, shape_of(f[2], dim))
            want = pad(a, dim, [int(v) for v in f[4].split(",")], float(f[5]))
            out = f[7]
        elif op == "perm":
            dt, dim = DT[f[2]], int(f[4])
            a = load(f[5], dt, shape_of(f[3], dim))
            want = permute(a, dim, f[1])
            out = f[6]
        elif op == "shrink":
            dt, dim = DT[f[2]], int(f[4])
            a = load(f[6], dt, shape_of(f[3], dim))
            want = shrink(a, dim, f[1], [int(v) for v in f[5].split(",")])
            out = f[7]
        else:
            print("unknown line:", line.strip())
            bad += 1
            continue
        got = np.fromfile(out, dtype=want.dtype)
        flat = np.ascontiguousarray(want).reshape(-1)
        if got.size != flat.size:
            print(f"{line.strip()}: {got.size} values, numpy has {flat.size} {want.shape}")
            bad += 1
            continue
        if not np.array_equal(got.view(np.uint8), flat.view(np.uint8)):
            diff = np.nonzero(got.view(np.uint8) != flat.view(np.uint8))[0]
            print(f"{line.strip()}: {diff.size} bytes differ, first at byte {diff[0]}")
            bad += 1
    print(f"{lines} geometric results checked against numpy, {bad} mismatches")
    return 1 if bad or lines == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
