#!/usr/bin/python3
"""Runs bench_algpak_xelo_LabelToolsBench and its numpy/scipy/scikit-image
peers on the same data, single-threaded, alternately (ours, then the peers,
ROUNDS times; in each round each side runs every measure REPS times in one
process and its best time counts, so that both run with warm allocators), and
prints per measure the speed-up peer time / our time as min / median / max
over the rounds, and the checksums of both results (every 4093rd byte of the
raw result summed), which must agree.

  /usr/bin/python3 algpak_xelo/bench/label_peer.py build/bin/bench_algpak_xelo_LabelToolsBench [ROUNDS [REPS]]

Peers (the data of LabelToolsBench.cpp):
  CountNeighbors    the numpy shift reference: 1 + the sum over the 26
                    offsets of (a == a shifted), each shift an in-place add
                    over the overlapping slices (the centre counts itself)
  FilterByLabeling  skimage.morphology.remove_small_objects(mask, 10,
                    connectivity=3)
  FilterSpeckles    the same on the speckled checkerboard
  RemoveWatersheds  np.where(a != 0, a, ndimage.grey_dilation(a, size=3,
                    mode='reflect'))
XELO_LABEL_BENCH_N sets the sides of all three (256 / 512 / 512 otherwise);
XELO_LABEL_BENCH_ONLY=<measure> runs that one alone.
"""
import json
import os
import statistics
import subprocess
import sys
import time

from peer_common import hashes  # first: numpy on one thread

import numpy as np
from scipy import ndimage
from skimage import morphology

SIDE = os.environ.get("XELO_LABEL_BENCH_N")
N_COUNT = int(SIDE or 256)
N_BIG = int(SIDE or 512)
NAMES = tuple(n for n in ("CountNeighbors", "FilterByLabeling", "FilterSpeckles", "RemoveWatersheds")
              if os.environ.get("XELO_LABEL_BENCH_ONLY", n) == n)


def checksum(a):
    return int(np.ascontiguousarray(a).view(np.uint8).reshape(-1)[::4093].astype(np.uint64).sum())


def count_data():
    return (hashes(N_COUNT) >> 30).astype(np.uint8).reshape(N_COUNT, N_COUNT, N_COUNT)


def filter_data():
    return ((hashes(N_BIG) >> 24) < 24).reshape(N_BIG, N_BIG, N_BIG)


def speckle_data():
    n = N_BIG
    z, y, x = np.ogrid[0:n, 0:n, 0:n]
    cubes = (((x >> 4) + (y >> 4) + (z >> 4)) & 1) != 0
    return cubes | ((hashes(n) >> 24) < 3).reshape(n, n, n)


def cell_data():
    n = N_BIG
    z, y, x = np.ogrid[0:n, 0:n, 0:n]
    cells = ((x >> 3) + 64 * (y >> 3) + 4096 * (z >> 3)) % 65535 + 1
    lines = (x % 8 == 0) | (y % 8 == 0) | (z % 8 == 0)
    return np.where(lines, 0, cells).astype(np.uint16)


def count_equal_n26(a):
    out = np.ones(a.shape, dtype=np.uint8)
    n = a.shape

    def rng(d, size):  # target and source slices of a shift by d
        return slice(max(0, -d), size - max(0, d)), slice(max(0, d), size - max(0, -d))
    for dz in (-1, 0, 1):
        for dy in (-1, 0, 1):
            for dx in (-1, 0, 1):
                if dz == dy == dx == 0:
                    continue
                (tz, sz), (ty, sy), (tx, sx) = rng(dz, n[0]), rng(dy, n[1]), rng(dx, n[2])
                out[tz, ty, tx] += a[tz, ty, tx] == a[sz, sy, sx]
    return out


def timed(f, a, reps):
    """The best time (ms) of reps runs of f(a), and the last result."""
    best = float("inf")
    for _ in range(reps):
        r = None
        t0 = time.perf_counter()
        r = f(a)
        best = min(best, (time.perf_counter() - t0) * 1000.0)
    return best, r


def run_ours(binary, reps):
    out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_repetitions=%d" % reps,
                          "--benchmark_filter=^(%s)/" % "|".join(NAMES)], check=True,
                         stdout=subprocess.PIPE, text=True).stdout
    times, sums = {}, {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        name = b["run_name"].split("/")[0]
        times[name] = min(times.get(name, float("inf")), b["real_time"])
        sums[name] = int(b.get("checksum", -1))
    return times, sums


def main(binary, rounds, reps):
    make = {"CountNeighbors": count_data, "FilterByLabeling": filter_data, "FilterSpeckles": speckle_data,
            "RemoveWatersheds": cell_data}
    data = {k: make[k]() for k in NAMES}
    peers = {
        "CountNeighbors": count_equal_n26,
        "FilterByLabeling": lambda m: morphology.remove_small_objects(m, min_size=10, connectivity=3).astype(np.uint8),
        "FilterSpeckles": lambda m: morphology.remove_small_objects(m, min_size=10, connectivity=3).astype(np.uint8),
        "RemoveWatersheds": lambda a: np.where(a != 0, a, ndimage.grey_dilation(a, size=3, mode="reflect")),
    }
    ours_t = {k: [] for k in NAMES}
    peer_t = {k: [] for k in NAMES}
    ours_sum, peer_sum = {}, {}
    for _ in range(rounds):
        t, s = run_ours(binary, reps)
        for k in NAMES:
            ours_t[k].append(t[k])
            ours_sum[k] = s[k]
        for k in NAMES:
            ms, r = timed(peers[k], data[k], reps)
            peer_t[k].append(ms)
            peer_sum[k] = checksum(r)
            del r
    print("sides: countneighbors %d^3, the others %d^3; %d alternating rounds of best-of-%d, one thread" % (
        N_COUNT, N_BIG, rounds, reps))
    print("%-18s %10s %10s %22s  %s" % ("measure", "ours ms", "peer ms", "speed-up min/med/max", "checksums"))
    ok = True
    for k in NAMES:
        ratios = sorted(p / o for p, o in zip(peer_t[k], ours_t[k]))
        same = ours_sum[k] == peer_sum[k]
        ok &= same
        print("%-18s %10.1f %10.1f %6.2f /%6.2f /%6.2f  %s" % (
            k, statistics.median(ours_t[k]), statistics.median(peer_t[k]), ratios[0], statistics.median(ratios),
            ratios[-1], "equal" if same else "DIFFER ours %d peer %d" % (ours_sum[k], peer_sum[k])))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 5, int(sys.argv[3]) if len(sys.argv) > 3 else 3))
