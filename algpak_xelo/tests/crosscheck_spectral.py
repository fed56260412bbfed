"""Independent oracle of the tool "Spectral" "powerspectrum": numpy's centred
power spectrum |fftshift(fftn(ifftshift(x)))|^2 / N of the raw input, against
the raw float results (x fastest; arrays are [z, y, x]).

Manifest lines (tab-separated, for paths may hold blanks): power <nx> <ny> <nz> <u8 src> <f32 out>
"""
import sys
import numpy as np


def main():
    checked = bad = 0
    for line in open(sys.argv[1]):
        f = line.rstrip("\n").split("\t") if line.strip() else []
        if not f or f[0] != "power":
            continue
        nx, ny, nz = int(f[1]), int(f[2]), int(f[3])
        a = np.fromfile(f[4], dtype=np.uint8).reshape(nz, ny, nx).astype(np.float64)
        got = np.fromfile(f[5], dtype=np.float32).reshape(nz, ny, nx)
        if nz == 1:
            a, got = a[0], got[0]
        F = np.fft.fftshift(np.fft.fftn(np.fft.ifftshift(a)))
        want = np.abs(F) ** 2 / a.size
        checked += 1
        if not np.allclose(got, want, rtol=1e-4, atol=1e-3 * want.max()):
            bad += 1
            print("MISMATCH", f[4], float(np.abs(got - want).max()))
    print(f"checked {checked} results, {bad} mismatches")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
