"""Peers of the filter, spectral and segmentation benchmarks, timed on the
data the C++ benchmark wrote (raw, x fastest). Prints the seconds of the
operation alone (processor time of the one thread, which a loaded machine
stretches less than wall time), then the peak resident memory in bytes.

    zarn_peers.py gauss     data.f32 X Y Z sigma   scipy.ndimage.gaussian_filter(mode='nearest')
    zarn_peers.py sauvola   data.u8  X Y Z window  skimage.filters.threshold_sauvola(window_size) and the comparison
    zarn_peers.py watershed data.u8  X Y Z         skimage.segmentation.watershed(connectivity=1)
    zarn_peers.py fft       data.f32 X Y Z         scipy.fft.fftn(workers=1) followed by fftshift
    zarn_peers.py ifft      data.f32 X Y Z         scipy.fft.ifftn(workers=1) of the ifftshift-ed centred complex64
                                                   spectrum of the data (made before the timing), real part
    zarn_peers.py edt       data.u8  X Y Z sz      scipy.ndimage.distance_transform_edt(sampling=(sz, 1, 1))
    zarn_peers.py balldilate data.u8 X Y Z r       scipy.ndimage.distance_transform_edt(~x) < r
    zarn_peers.py covariance data.f32 X Y Z        scipy.signal.correlate(a, a, method='fft') in float32
    zarn_peers.py covariance2 data.f32 X Y Z       scipy.signal.correlate(a, b, method='fft'), b = a reversed along x
    zarn_peers.py pcovariance data.f32 X Y Z       numpy irfftn(rfftn(a) conj(rfftn(a))) in float32 (periodic)
    zarn_peers.py orient    data.f32 X Y Z a b     the filter orientations with scipy.fft (workers=1, complex64):
                                                   pad, fftn, 18 directions of mask, product, ifftn, maximum
    zarn_peers.py erodecube data.u8  X Y Z l       scipy.ndimage.grey_erosion(size=l)
    zarn_peers.py erodeball data.u8  X Y Z l s     grey_erosion with the footprint of a ball of 13 segments of
                                                   length l, timed on an s^3 corner, scaled to X*Y*Z voxels
    zarn_peers.py skeleton  data.u8  X Y Z         skimage.morphology.skeletonize_3d
    zarn_peers.py otsu      data.u16 X Y Z         skimage.filters.threshold_otsu and the comparison
"""
import os
import resource
import sys
import time

os.environ.setdefault("OMP_NUM_THREADS", "1")
import numpy as np


def main():
    op, path = sys.argv[1], sys.argv[2]
    X, Y, Z = (int(v) for v in sys.argv[3:6])
    if op == "gauss":
        from scipy import ndimage
        a = np.fromfile(path, np.float32).reshape(Z, Y, X)
        t = time.process_time()
        ndimage.gaussian_filter(a, float(sys.argv[6]), mode="nearest")
    elif op == "sauvola":
        from skimage.filters import threshold_sauvola
        a = np.fromfile(path, np.uint8).reshape(Z, Y, X)
        t = time.process_time()
        b = a > threshold_sauvola(a, window_size=int(sys.argv[6]))
    elif op == "watershed":
        from skimage.segmentation import watershed
        a = np.fromfile(path, np.uint8).reshape(Z, Y, X)
        t = time.process_time()
        watershed(a, connectivity=1)
    elif op == "fft":
        import scipy.fft
        a = np.fromfile(path, np.float32).reshape(Z, Y, X)
        t = time.process_time()
        scipy.fft.fftshift(scipy.fft.fftn(a, workers=1))
    elif op == "ifft":
        import scipy.fft
        a = np.fromfile(path, np.float32).reshape(Z, Y, X)
        s = scipy.fft.fftshift(scipy.fft.fftn(a, workers=1)).astype(np.complex64)
        del a
        t = time.process_time()
        scipy.fft.ifftn(scipy.fft.ifftshift(s), workers=1).real
    elif op in ("covariance", "covariance2"):
        import scipy.signal
        a = np.fromfile(path, np.float32).reshape(Z, Y, X)
        b = a if op == "covariance" else np.ascontiguousarray(a[:, :, ::-1])
        t = time.process_time()
        scipy.signal.correlate(a, b, mode="full", method="fft")
    elif op == "pcovariance":
        a = np.fromfile(path, np.float32).reshape(Z, Y, X)
        t = time.process_time()
        f = np.fft.rfftn(a)
        np.fft.irfftn(f * np.conj(f), a.shape).astype(np.float32)
    elif op == "orient":
        import scipy.fft
        a = np.fromfile(path, np.float32).reshape(Z, Y, X)
        sa, sb = float(sys.argv[6]), float(sys.argv[7])
        dirs = np.array([[0.0, 0.0, 1.0], [6.12323e-17, 1.0, 6.12323e-17], [1.0, 0.0, 6.12323e-17],
                         [0.688157, -0.722334, 0.0683619], [-0.834036, 0.383682, 0.39645], [0.268211, -0.833984, 0.482218],
                         [0.137516, 0.661174, 0.737522], [-0.253763, -0.500836, 0.827507], [0.472759, 0.834651, 0.282589],
                         [-0.406695, 0.36806, 0.83614], [-0.707918, -0.138275, 0.692627], [0.824274, 0.403779, 0.396906],
                         [-0.353604, 0.830634, 0.43013], [0.399342, -0.413924, 0.818042], [-0.399337, -0.827897, 0.393848],
                         [-0.827646, -0.506439, 0.241912], [0.526231, 0.209498, 0.824131], [0.836414, -0.293912, 0.46263]])
        t = time.process_time()
        p = int(np.float32(max(sa, sb)) * np.float32(2) + np.float32(0.5))
        padded = np.pad(a, p)
        spectrum = scipy.fft.fftshift(scipy.fft.fftn(padded, workers=1)).astype(np.complex64)
        # kappa per axis as scalars broadcast over the grid (z, y, x order)
        k = [((np.arange(n) - n // 2) / (n // 2)).astype(np.float64) for n in padded.shape]
        kz, ky, kx = k[0][:, None, None], k[1][None, :, None], k[2][None, None, :]
        best = np.full(a.shape, -1.0, np.float32)
        index = np.zeros(a.shape, np.uint8)
        inner = tuple(slice(p, p + n) for n in a.shape)
        for i, u in enumerate(dirs):
            S = sa * sa * np.outer(u, u) + sb * sb * (np.eye(3) - np.outer(u, u))
            q = (S[0, 0] * kx * kx + S[1, 1] * ky * ky + S[2, 2] * kz * kz
                 + 2 * S[0, 1] * kx * ky + 2 * S[0, 2] * kx * kz + 2 * S[1, 2] * ky * kz)
            h = np.exp(-0.5 * q).astype(np.float32)
            r = scipy.fft.ifftn(scipy.fft.ifftshift(spectrum * h), workers=1).real[inner]
            better = r > best
            best[better] = r[better]
            index[better] = i
    elif op == "edt":
        from scipy import ndimage
        a = np.fromfile(path, np.uint8).reshape(Z, Y, X)
        sz = float(sys.argv[6])
        t = time.process_time()
        ndimage.distance_transform_edt(a != 0, sampling=None if sz == 1.0 else (sz, 1.0, 1.0))
    elif op == "balldilate":
        from scipy import ndimage
        a = np.fromfile(path, np.uint8).reshape(Z, Y, X)
        t = time.process_time()
        b = ndimage.distance_transform_edt(a == 0) < float(sys.argv[6])
    elif op == "erodecube":
        from scipy import ndimage
        a = np.fromfile(path, np.uint8).reshape(Z, Y, X)
        t = time.process_time()
        ndimage.grey_erosion(a, size=int(sys.argv[6]))
    elif op == "erodeball":
        from scipy import ndimage
        l, s = int(sys.argv[6]), int(sys.argv[7])
        steps = [(1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 1, 0), (-1, 1, 0), (1, 0, 1), (1, 0, -1), (0, 1, 1),
                 (0, -1, 1), (1, 1, 1), (-1, 1, 1), (1, -1, 1), (-1, -1, 1)]
        pts = {(0, 0, 0)}
        for dx, dy, dz in steps:
            pts = {(x + k * dx, y + k * dy, z + k * dz) for (x, y, z) in pts for k in range(-(l // 2), l // 2 + 1)}
        r = max(max(abs(c) for c in p) for p in pts)
        fp = np.zeros((2 * r + 1,) * 3, bool)
        for x, y, z in pts:
            fp[z + r, y + r, x + r] = True
        a = np.ascontiguousarray(np.fromfile(path, np.uint8).reshape(Z, Y, X)[:s, :s, :s])
        t = time.process_time()
        ndimage.grey_erosion(a, footprint=fp)
        print((time.process_time() - t) * (X * Y * Z) / a.size)
        print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024)
        return
    elif op == "skeleton":
        from skimage.morphology import skeletonize_3d
        a = np.fromfile(path, np.uint8).reshape(Z, Y, X)
        t = time.process_time()
        skeletonize_3d(a)
    elif op == "otsu":
        from skimage.filters import threshold_otsu
        a = np.fromfile(path, np.uint16).reshape(Z, Y, X)
        t = time.process_time()
        b = a > threshold_otsu(a)
    else:
        raise SystemExit("unknown operation " + op)
    print(time.process_time() - t)
    print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024)


main()
