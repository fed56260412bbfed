#!/usr/bin/python3
"""Runs bench_algpak_xelo_LevelOpsBench and numpy on the same 512^3 data in
one run, single-threaded, and prints the ratios (ours / numpy; below 1 is
faster than numpy).

  /usr/bin/python3 algpak_xelo/bench/levelops_peer.py build/bin/bench_algpak_xelo_LevelOpsBench

numpy's forms are the ones one would write: spreading as a float64 affine map
clipped and cast; equalisation as bincount, cumsum and a table lookup;
restacking as np.unique with return_inverse. The peak memory of both sides is
printed too (resident set high-water mark).
"""
import json
import resource
import subprocess
import sys

from peer_common import best, hashes, ours_best  # first: numpy on one thread

import numpy as np

N = 512


def main(binary):
    proc = subprocess.Popen([binary, "--benchmark_format=json", "--benchmark_repetitions=3"],
                            stdout=subprocess.PIPE, text=True)
    out, _ = proc.communicate()
    ru = resource.getrusage(resource.RUSAGE_CHILDREN)
    benchmarks = json.loads(out)["benchmarks"]
    ours = ours_best(benchmarks)
    levels = None
    for b in benchmarks:
        if b.get("run_type") != "aggregate":
            levels = b.get("levels", levels)
    ours_peak_mb = ru.ru_maxrss / 1024.0

    h = hashes(N)
    theirs = {}
    s = (h.astype(np.float64) / 4294967296.0 * 4.0 - 2.0).astype(np.float32)
    lo, hi = -1.5, 1.5

    def spread():
        r = (s.astype(np.float64) - lo) * (255.0 / (hi - lo))
        np.clip(r, 0.0, 255.0, out=r)
        return r.astype(np.uint8)

    theirs["SpreadFloatToU8"] = best(spread, 3)
    del s
    g = (h >> 20).astype(np.uint16)

    def equalize():
        cdf = np.cumsum(np.bincount(g, minlength=65536).astype(np.float64))
        table = np.trunc(cdf * (255.0 / g.size)).astype(np.uint8)
        return table[g]

    theirs["EqualizeU16ToU8"] = best(equalize, 3)
    del g
    r = ((h >> 5) + np.uint32(0x38000000)).view(np.float32)
    del h
    uniq = None

    def restack():
        nonlocal uniq
        uniq, inv = np.unique(r, return_inverse=True)
        return inv.astype(np.uint32)

    theirs["RestackFloat"] = best(restack, 1)
    numpy_peak_mb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0

    print(f"{'operation':<18}{'ours ms':>10}{'numpy ms':>10}{'ratio':>8}")
    for name in ("SpreadFloatToU8", "EqualizeU16ToU8", "RestackFloat"):
        print(f"{name:<18}{ours[name]:>10.1f}{theirs[name]:>10.1f}{ours[name] / theirs[name]:>8.2f}")
    print(f"restack levels: ours {int(levels)}, numpy {uniq.size}")
    print(f"peak resident memory: ours {ours_peak_mb:.0f} MB, numpy {numpy_peak_mb:.0f} MB "
          f"(one 512^3 float image is {N ** 3 * 4 / 2 ** 20:.0f} MB)")


if __name__ == "__main__":
    main(sys.argv[1])
