#!/usr/bin/env python3
"""Runs bench_algpak_xelo_PointOpsBench and numpy on the same 512^3 data in
one run, single-threaded, and prints the ratios.

  python3 algpak_xelo/bench/pointops_peer.py build/bin/bench_algpak_xelo_PointOpsBench

numpy's saturating 8-bit sum is np.clip of the wider sum, as one would write
it; its product is np.multiply into a preallocated array. Times are the best
of several repetitions on both sides.
"""
import sys

from peer_common import best, hashes, ours_best, run_ours  # first: numpy on one thread

import numpy as np

N = 512


def data():
    h = hashes(N)
    a8 = (h >> 24).astype(np.uint8)
    b8 = ((h >> 16) & 255).astype(np.uint8)
    af = (h.astype(np.float64) / 4294967296.0 * 4.0 - 2.0).astype(np.float32)
    bf = ((h >> 8).astype(np.float64) / 16777216.0 * 3.0 - 1.5).astype(np.float32)
    return a8, b8, af, bf


def main(binary):
    # Best of five repetitions on both sides.
    ours = ours_best(run_ours(binary, 5))

    a8, b8, af, bf = data()
    c8 = np.empty_like(a8)
    cf = np.empty_like(af)
    np.copyto(c8, a8)
    np.copyto(cf, af)
    peer = {
        "copy8": best(lambda: np.copyto(c8, a8), 7),
        "add8": best(lambda: np.clip(a8.astype(np.uint16) + b8, 0, 255).astype(np.uint8), 7),
        "multf": best(lambda: np.multiply(af, bf, out=cf), 7),
    }
    # Same results: the checksums of both sides over every 4093rd pixel.
    ref8 = np.clip(a8.astype(np.uint16) + b8, 0, 255).astype(np.uint8)
    print("numpy checksum add8  %d" % int(ref8[::4093].astype(np.uint64).sum()))
    np.multiply(af, bf, out=cf)
    print("numpy checksum multf %.6g" % float(cf[::4093].astype(np.float64).sum()))

    bytes8 = N ** 3
    print("%-34s %10s" % ("measure", "ms"))
    for k, v in sorted(ours.items()):
        print("%-34s %10.1f" % ("ours " + k, v))
    for k, v in sorted(peer.items()):
        print("%-34s %10.1f" % ("numpy " + k, v))
    memcpy_bw = 2 * bytes8 / ours["Memcpy8"]
    add_bw = 3 * bytes8 / ours["AddSaturate8"]
    print()
    print("8-bit saturating add, bandwidth vs memcpy of the same bytes: %.0f%%" % (100.0 * add_bw / memcpy_bw))
    print("8-bit saturating add, z-fastest layout, vs memcpy:         %.0f%%" %
          (100.0 * 3 * bytes8 / ours["AddSaturate8ZFastest"] / memcpy_bw))
    print("8-bit saturating add, speed-up over numpy np.clip of u16 sum: %.2fx" % (peer["add8"] / ours["AddSaturate8"]))
    print("8-bit tool run (new output image) vs numpy:                %.2fx" % (peer["add8"] / ours["AddSaturate8Tool"]))
    print("float multiply, time ratio ours/numpy:                     %.2f" % (ours["MultFloat"] / peer["multf"]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "build/bin/bench_algpak_xelo_PointOpsBench"))
