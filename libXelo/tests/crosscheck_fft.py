"""Cross-check of the Fourier functions of Xelo against numpy and scipy.

Reads a manifest whose lines (tab-separated fields) name an operation, the dimension (2 or 3), the
extents nx ny nz and raw files the test wrote (x fastest: numpy order
(nz, ny, nx), or (ny, nx) in 2-D), recomputes the expected values in double
precision and compares them with ours within float32 tolerance, relative to
the largest expected magnitude. Prints one line per mismatch and then
"<n> mismatches".

    fft      D nx ny nz in.f32 out.c64
    ifft     D nx ny nz in.c64 out.f32
    spectra  D nx ny nz in.f32 power logpower magnitude logmagnitude phase (f32)
    cov      D nx ny nz kind a.f32 b.f32 out.f32   (kind: plain periodic convplain convperiodic)
    bartlett D nx ny nz cov.f32 out.f32 lo hi      (lo, hi: the stored MINMAX)
    pair     D nx ny nz process.f32 kernel.f32 p out.f32
    rotmean  D nx ny nz kind in.f32 spacing(0|1) sx sy sz factor inserted out.f32
             (kind: image covariance bartlett)
"""
import sys

import numpy as np
from scipy import signal

TOL = 2e-5
mismatches = 0


def shape(d, nx, ny, nz):
    return (ny, nx) if d == 2 else (nz, ny, nx)


def read(path, dtype, shp):
    return np.fromfile(path, dtype).astype(np.complex128 if dtype == np.complex64 else np.float64).reshape(shp)


def compare(tag, ours, expected, tol=TOL):
    global mismatches
    scale = max(1.0, float(np.max(np.abs(expected)))) if expected.size else 1.0
    err = float(np.max(np.abs(ours - expected))) if expected.size else 0.0
    if not err <= tol * scale:
        mismatches += 1
        print("MISMATCH", tag, "max error", err, "scale", scale)


def centred_fft(x):
    return np.fft.fftshift(np.fft.fftn(np.fft.ifftshift(x)))


def lag_slices(n):
    # index k of our layout <-> lag k - n//2 <-> index lag + n - 1 of a 'full' correlation
    return tuple(slice(m - 1 - m // 2, m - 1 - m // 2 + m) for m in n)


def overlap(n):
    w = np.ones(n)
    for axis, m in enumerate(n):
        lag = np.arange(m) - m // 2
        shp = [1] * len(n)
        shp[axis] = m
        w = w * (m - np.abs(lag)).reshape(shp)
    return w


def covariance(a, b):
    full = signal.correlate(a, b, mode="full", method="direct" if a.size <= 4096 else "fft")
    return full[lag_slices(a.shape)] / overlap(a.shape)


def bartlett(cov):
    red = cov[tuple(slice(1 if m % 2 == 0 else 0, m) for m in cov.shape)]
    s = centred_fft(red).real
    return s / np.sqrt(red.size), s


def bins_of(n, s, factor, has_spacing):
    step = factor * max(s) if has_spacing else factor
    q = sum(((m // 2) * m // 2) * sa * sa for m, sa in zip(n, s))
    count = int(np.trunc(np.sqrt(q) / step + 0.5)) + 1
    grids = np.meshgrid(*[(np.arange(m) - m // 2) * sa for m, sa in zip(n, s)], indexing="ij")
    r = np.sqrt(sum(g * g for g in grids))
    return step, count, np.trunc(r / step + 0.5).astype(np.int64)


def means(values, b, count, inserted):
    sums = np.bincount(b.ravel(), weights=values.ravel(), minlength=count)
    hits = np.bincount(b.ravel(), minlength=count)
    return np.where(hits > 0, sums / np.maximum(hits, 1), inserted)


def main():
    for line in open(sys.argv[1]):
        f = line.rstrip("\n").split("\t") if line.strip() else []
        if not f:
            continue
        op, d, nx, ny, nz = f[0], int(f[1]), int(f[2]), int(f[3]), int(f[4])
        shp = shape(d, nx, ny, nz)
        tag = " ".join(f[:5])
        if op == "fft":
            x = read(f[5], np.float32, shp)
            compare(tag, read(f[6], np.complex64, shp), centred_fft(x))
        elif op == "ifft":
            X = read(f[5], np.complex64, shp)
            compare(tag, read(f[6], np.float32, shp), np.fft.fftshift(np.fft.ifftn(np.fft.ifftshift(X))).real)
        elif op == "spectra":
            F = centred_fft(read(f[5], np.float32, shp))
            n = F.size
            power = np.abs(F) ** 2 / n
            mag = np.abs(F) / np.sqrt(n)
            for name, path, expected in (("power", f[6], power), ("logpower", f[7], np.log1p(power)),
                                         ("magnitude", f[8], mag), ("logmagnitude", f[9], np.log1p(mag))):
                compare(tag + " " + name, read(path, np.float32, shp), expected, 1e-4)
            phase = read(f[10], np.float32, shp)
            sure = np.abs(F) > 1e-3 * np.max(np.abs(F))
            diff = np.angle(np.exp(1j * (phase - np.angle(F))))
            compare(tag + " phase", diff[sure], np.zeros(np.count_nonzero(sure)), 1e-4)
        elif op == "cov":
            kind, a, b = f[5], read(f[6], np.float32, shp), read(f[7], np.float32, shp)
            ours = read(f[8], np.float32, shp)
            half = tuple(m // 2 for m in shp)
            axes = tuple(range(len(shp)))
            if kind == "plain":
                expected = covariance(a, b)
            elif kind == "periodic":
                expected = np.roll(np.fft.ifftn(np.fft.fftn(a) * np.conj(np.fft.fftn(b))).real, half, axes)
            elif kind == "convplain":
                expected = signal.convolve(a, b, mode="full")[tuple(slice(m // 2, m // 2 + m) for m in shp)]
            else:
                expected = np.roll(np.fft.ifftn(np.fft.fftn(a) * np.fft.fftn(b)).real, tuple(-h for h in half), axes)
            compare(tag + " " + kind, ours, expected, 1e-4)
        elif op == "bartlett":
            cov = read(f[5], np.float32, shp)
            expected, s = bartlett(cov)
            compare(tag, read(f[6], np.float32, expected.shape), expected, 1e-4)
            compare(tag + " MINMAX", np.array([float(f[7]), float(f[8])]), np.array([s.min(), s.max()]), 1e-4)
        elif op == "pair":
            p = float(f[7])
            proc, kernel = read(f[5], np.float32, shp), read(f[6], np.float32, shp)
            full = signal.correlate(proc, proc, mode="full", method="direct")
            n = proc.size
            expected = n * n * full[lag_slices(shp)] / (p * p * overlap(shp)) - n * kernel / p
            compare(tag, read(f[8], np.float32, shp), expected, 1e-4)
        elif op == "rotmean":
            kind, values = f[5], read(f[6], np.float32, shp)
            has = f[7] == "1"
            s = [float(v) for v in f[8:11]][:d][::-1] if has else [1.0] * d
            factor, inserted = float(f[11]), float(f[12])
            if kind == "covariance":
                values = covariance(values, values)
            if kind == "bartlett":
                spectrum, _ = bartlett(covariance(values, values))
                red = spectrum.shape
                delta = [2 * np.pi / (m * sa) for m, sa in zip(red, s)]
                step = factor * max(delta)
                q = sum((m * m // 4) * da * da for m, da in zip(red, delta))
                count = int(np.trunc(np.sqrt(q) / step + 0.5)) + 1
                grids = np.meshgrid(*[(np.arange(m) - m // 2) * da for m, da in zip(red, delta)], indexing="ij")
                b = np.trunc(np.sqrt(sum(g * g for g in grids)) / step + 0.5).astype(np.int64)
                values = spectrum
            else:
                step, count, b = bins_of(shp, s, factor, has)
            expected = means(values, b, count, inserted)
            compare(tag + " " + kind, np.fromfile(f[13], np.float32).astype(np.float64), expected, 1e-4)
        else:
            raise SystemExit("unknown operation " + op)
    print("\n%d mismatches" % mismatches)


main()
