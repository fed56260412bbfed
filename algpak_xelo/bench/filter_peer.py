#!/usr/bin/env python3
"""Runs bench_algpak_xelo_FilterBench and scipy.ndimage on the same N^3 8-bit
data in one run, single-threaded, and prints the times and ratios.

  /usr/bin/python3 algpak_xelo/bench/filter_peer.py build/bin/bench_algpak_xelo_FilterBench [N] [--skip-peer-median=5,7]
  /usr/bin/python3 algpak_xelo/bench/filter_peer.py build/bin/bench_algpak_xelo_FilterBench [N] --gauss-pairs=5
  taskset -c 3 /usr/bin/python3 algpak_xelo/bench/filter_peer.py build/bin/bench_algpak_xelo_FilterBench \
      --size=400,300,200 --mean-pairs=5 [--mean=3]

Peers: median_filter(size=n, mode='reflect'); uniform_filter(size=7,
mode='reflect') for the separable mean and uniform_filter(size=3 and 5) for
the non-separable means; three correlate1d passes with the
binomial weights / 2^(n-1) for the separable binomial (each into a
preallocated uint8 output); correlate with the 3x3x3 Gauss mask / 10
(mode='reflect', into a preallocated uint8 output) for the Gauss mask. With
--gauss-pairs=R only the Gauss mask runs, R alternating pairs (ours, then
scipy), and the min / median / max of our time / scipy's are printed. With
--mean-pairs=R the same for the non-separable mean of 3^3 (--mean=5: 5^3)
against uniform_filter(size, mode='reflect') into a preallocated uint8
output, on the X x Y x Z volume of --size (N^3 without it). Both
sides run once per measure (the volumes are
large); the checksums over every 4093rd pixel of the median results are
printed for both.
"""
import json
import os
import subprocess
import sys
import time

from peer_common import hashes  # first: numpy on one thread

import numpy as np
from scipy import ndimage as ndi


def data(n):
    return (hashes(n) >> 24).astype(np.uint8).reshape(n, n, n)


def box_data(x, y, z):
    """The X x Y x Z volume of BenchVolumes.h's HashVolume (pixel i = Hash(i) >> 24, x fastest)."""
    i = np.arange(x * y * z, dtype=np.uint64)
    h = ((i * np.uint64(2654435761)) & np.uint64(0xFFFFFFFF)).astype(np.uint32)
    return (h >> 24).astype(np.uint8).reshape(z, y, x)


def timed(f):
    t0 = time.perf_counter()
    r = f()
    return (time.perf_counter() - t0) * 1000.0, r


def binomial(n):
    w = np.array([1.0])
    for _ in range(n - 1):
        w = np.convolve(w, [1.0, 1.0])
    return w / w.sum()


def gauss_weights():
    w = np.zeros((3, 3, 3))
    w[1, 1, 1] = 4.0
    for d in ((0, 1, 1), (2, 1, 1), (1, 0, 1), (1, 2, 1), (1, 1, 0), (1, 1, 2)):
        w[d] = 1.0
    return w / 10.0


def gauss_pairs(binary, n, runs):
    import statistics
    env = dict(os.environ, XELO_FILTER_BENCH_N=str(n))
    a = data(n)
    o = np.empty_like(a)
    w = gauss_weights()
    ratios, times, peers = [], [], []
    for run in range(runs):
        out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_filter=GaussMask"], check=True,
                             capture_output=True, text=True, env=env).stdout
        ours = json.loads(out)["benchmarks"][0]["real_time"]
        peer, _ = timed(lambda: ndi.correlate(a, w, mode="reflect", output=o))
        ratios.append(ours / peer)
        times.append(ours)
        peers.append(peer)
        print("run %d: ours %.1f ms, scipy correlate %.1f ms, ratio %.2f" % (run + 1, ours, peer, ratios[-1]), flush=True)
    print("Gauss 3x3x3 mask / scipy correlate, N = %d: min %.2f / median %.2f / max %.2f (%d pairs)" %
          (n, min(ratios), statistics.median(ratios), max(ratios), runs))
    return 0


def mean_pairs(binary, box, width, runs):
    import statistics
    x, y, z = box
    env = dict(os.environ, XELO_FILTER_BENCH_SIZE="%d,%d,%d" % box)
    a = box_data(x, y, z)
    o = np.empty_like(a)
    ratios, times, peers = [], [], []
    for run in range(runs):
        out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_filter=^Mean/%d/" % width], check=True,
                             capture_output=True, text=True, env=env).stdout
        ours = json.loads(out)["benchmarks"][0]["real_time"]
        peer, _ = timed(lambda: ndi.uniform_filter(a, width, mode="reflect", output=o))
        ratios.append(ours / peer)
        times.append(ours)
        peers.append(peer)
        print("run %d: ours %.1f ms, scipy uniform_filter %.1f ms, ratio %.3f" % (run + 1, ours, peer, ratios[-1]),
              flush=True)
    for name, v in (("ours", times), ("scipy uniform_filter", peers)):
        print("%s: min %.1f / median %.1f / max %.1f ms" % (name, min(v), statistics.median(v), max(v)))
    print("mean %d^3 / scipy uniform_filter, %d x %d x %d: min %.3f / median %.3f / max %.3f (%d pairs)" %
          (width, x, y, z, min(ratios), statistics.median(ratios), max(ratios), runs))
    return 0


def main(binary, n, skip):
    env = dict(os.environ, XELO_FILTER_BENCH_N=str(n))
    out = subprocess.run([binary, "--benchmark_format=json"], check=True, capture_output=True, text=True,
                         env=env).stdout
    ours, sums = {}, {}
    for b in json.loads(out)["benchmarks"]:
        name = "/".join(b["run_name"].split("/")[:2])
        ours[name] = b["real_time"]
        sums[name] = b.get("checksum")

    a = data(n)
    o = np.empty_like(a)
    peer = {}
    for m in (3, 5, 7):
        if m in skip:
            continue
        peer["Median/%d" % m], r = timed(lambda: ndi.median_filter(a, size=m, mode="reflect", output=o))
        print("median %d checksum ours %d scipy %d" % (m, sums["Median/%d" % m],
                                                        int(o.reshape(-1)[::4093].astype(np.uint64).sum())))
    peer["SeparableMean/7"], _ = timed(lambda: ndi.uniform_filter(a, size=7, mode="reflect", output=o))
    for m in (3, 5):
        peer["Mean/%d" % m], _ = timed(lambda: ndi.uniform_filter(a, size=m, mode="reflect", output=o))

    def passes(w):
        t = a
        for axis in (0, 1, 2):
            ndi.correlate1d(t, w, axis=axis, mode="reflect", output=o)
            t = o.copy() if axis < 2 else o
    for m in (5, 7):
        peer["SeparableBinomial/%d" % m], _ = timed(lambda: passes(binomial(m)))

    print("N = %d (8-bit, %d voxels)" % (n, n ** 3))
    print("%-24s %12s %12s %8s" % ("measure", "ours ms", "scipy ms", "ratio"))
    for k in sorted(ours):
        p = peer.get(k)
        if p is None:
            print("%-24s %12.1f %12s %8s" % (k, ours[k], "-", "-"))
        else:
            print("%-24s %12.1f %12.1f %7.2fx" % (k, ours[k], p, p / ours[k]))
    return 0


if __name__ == "__main__":
    args = [x for x in sys.argv[1:] if not x.startswith("--")]
    skip = set()
    for x in sys.argv[1:]:
        if x.startswith("--skip-peer-median="):
            skip = {int(v) for v in x.split("=", 1)[1].split(",") if v}
    binary = args[0] if args else "build/bin/bench_algpak_xelo_FilterBench"
    n = int(args[1]) if len(args) > 1 else 512
    box, width = (n, n, n), 3
    for x in sys.argv[1:]:
        if x.startswith("--size="):
            box = tuple(int(v) for v in x.split("=", 1)[1].split(","))
        if x.startswith("--mean="):
            width = int(x.split("=", 1)[1])
    for x in sys.argv[1:]:
        if x.startswith("--gauss-pairs="):
            sys.exit(gauss_pairs(binary, n, int(x.split("=", 1)[1])))
        if x.startswith("--mean-pairs="):
            sys.exit(mean_pairs(binary, box, width, int(x.split("=", 1)[1])))
    sys.exit(main(binary, n, skip))
