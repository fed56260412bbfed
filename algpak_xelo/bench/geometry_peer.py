#!/usr/bin/python3
"""Runs bench_algpak_xelo_GeometryBench and numpy on the same 256^3 data in
one run, single-threaded, and prints the ratios (ours / numpy; below 1 is
faster than numpy).

  TELV_PLUGIN_PATH=build/lib /usr/bin/python3 algpak_xelo/bench/geometry_peer.py build/bin/bench_algpak_xelo_GeometryBench

numpy's forms are the ones one would write, each producing a new contiguous
array as the tools do: np.pad with a constant; np.rot90 / np.swapaxes made
contiguous; block means as a reshape summed in float64, rounded half up;
block medians as a sort along the block axis; a slice copied; the bounding
box of the object from np.any projections, then the slice copied.
"""
import sys

from peer_common import best, hashes, ours_best, run_ours  # first: numpy on one thread

import numpy as np

N = 256


def blocks(a):
    n = N // 2
    return a.reshape(n, 2, n, 2, n, 2).transpose(0, 2, 4, 1, 3, 5).reshape(n, n, n, 8)


def autocrop(a):
    obj = a > 0
    zs = np.nonzero(obj.any(axis=(1, 2)))[0]
    ys = np.nonzero(obj.any(axis=(0, 2)))[0]
    xs = np.nonzero(obj.any(axis=(0, 1)))[0]
    return a[zs[0]:zs[-1] + 1, ys[0]:ys[-1] + 1, xs[0]:xs[-1] + 1].copy()


def main(binary):
    ours = ours_best(run_ours(binary, 3))

    h = hashes(N)
    v = (h >> 16).astype(np.uint16).reshape(N, N, N)
    lab = (h >> 29).astype(np.uint8).reshape(N, N, N)
    box = np.zeros((N, N, N), np.uint16)
    box[60:220, 50:210, 40:200] = 1000
    theirs = {
        "Pad": best(lambda: np.pad(v, 8, mode="constant", constant_values=7)),
        "RotateZ": best(lambda: np.ascontiguousarray(np.rot90(v, 1, (2, 1)))),
        "RotateX": best(lambda: np.ascontiguousarray(np.rot90(v, 1, (1, 0)))),
        "ExchangeXZ": best(lambda: np.ascontiguousarray(np.swapaxes(v, 2, 0))),
        "ShrinkMean": best(lambda: np.floor(blocks(v).sum(axis=-1, dtype=np.float64) / 8 + 0.5).astype(np.uint16)),
        "ShrinkMedian": best(lambda: np.sort(blocks(lab), axis=-1)[..., 4].copy()),
        "Crop": best(lambda: v[16:240, 16:240, 16:240].copy()),
        "AutoCrop": best(lambda: autocrop(box)),
    }
    print(f"{'operation (256^3)':<16}{'ours ms':>10}{'numpy ms':>10}{'ratio':>8}")
    for name, t in theirs.items():
        o = ours.get(name)
        if o is None:
            print(f"{name:<16}{'-':>10}{t:>10.1f}")
            continue
        print(f"{name:<16}{o:>10.1f}{t:>10.1f}{o / t:>8.2f}")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "build/bin/bench_algpak_xelo_GeometryBench")
