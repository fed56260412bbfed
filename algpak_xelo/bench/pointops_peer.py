#!/usr/bin/env python3
"""Runs bench_algpak_xelo_PointOpsBench and numpy on the same 512^3 data,
single-threaded, in alternating runs (ours, then numpy, RUNS times), and
prints the min / median / max over the runs of each ratio (our time / numpy's
time, below 1 when we are faster).

  python3 algpak_xelo/bench/pointops_peer.py build/bin/bench_algpak_xelo_PointOpsBench [RUNS [NAME_REGEX]]

The numpy side writes into preallocated arrays where numpy can (out=): the
float sum np.add, the scale np.multiply then np.abs in place, the
thresholds np.greater_equal into a bool view, the copy np.copyto; the cast is
astype (a new array, as one writes it) and, for reference, np.copyto into a
preallocated float array. The scale, thresholds and copy are also timed
as numpy expressions that make a new array (np.abs(2.5 * v), v >= t,
v.copy()). numpy's saturating 8-bit sum is np.clip of the
wider sum. Each numpy time is the mean of five calls after one unmeasured
call; each of ours is Google Benchmark's mean over its iterations, the row run
alone in a process of its own right before numpy's measure.
"""
import re
import statistics
import sys

from peer_common import hashes, run_ours  # first: numpy on one thread

import time

import numpy as np

N = 512


def mean_ms(f, calls=5):
    f()
    t0 = time.perf_counter()
    for _ in range(calls):
        f()
    return (time.perf_counter() - t0) * 1000.0 / calls


def data():
    h = hashes(N)
    a8 = (h >> 24).astype(np.uint8)
    b8 = ((h >> 16) & 255).astype(np.uint8)
    a16 = (h >> 16).astype(np.uint16)
    af = (h.astype(np.float64) / 4294967296.0 * 4.0 - 2.0).astype(np.float32)
    bf = ((h >> 8).astype(np.float64) / 16777216.0 * 3.0 - 1.5).astype(np.float32)
    return a8, b8, a16, af, bf


def peers(a8, b8, a16, af, bf, only):
    c8 = np.zeros_like(a8)
    c8b = c8.view(np.bool_)
    cf = np.zeros_like(af)
    two_and_a_half = np.float32(2.5)

    def scale():
        np.multiply(af, two_and_a_half, out=cf)
        np.abs(cf, out=cf)

    measures = {
        "copy8": lambda: np.copyto(c8, a8),
        "add8": lambda: np.clip(a8.astype(np.uint16) + b8, 0, 255).astype(np.uint8),
        "multf": lambda: np.multiply(af, bf, out=cf),
        "addf": lambda: np.add(af, bf, out=cf),
        "scalef": scale,
        "thresholdf": lambda: np.greater_equal(af, np.float32(0.5), out=c8b),
        "threshold8": lambda: np.greater_equal(a8, np.uint8(128), out=c8b),
        "cast16f_astype": lambda: a16.astype(np.float32),
        "cast16f_out": lambda: np.copyto(cf, a16, casting="unsafe"),
        # The same as expressions (each a new array).
        "scalef_expr": lambda: np.abs(two_and_a_half * af),
        "thresholdf_expr": lambda: af >= np.float32(0.5),
        "threshold8_expr": lambda: a8 >= np.uint8(128),
        "copy8_expr": lambda: a8.copy(),
    }
    return mean_ms(measures[only])


# Name, our row, numpy's measure (None: the denominator is another of our rows).
RATIOS = [
    ("add f32 / numpy add(out=)", "AddFloat", "addf"),
    ("add f32 / memcpy of the same bytes", "AddFloat", None, "MemcpyFloatAdd"),
    ("scale f32 |2.5 v| / numpy multiply+abs (out=)", "ScaleFloat", "scalef"),
    ("threshold f32 / numpy greater_equal(out=)", "ThresholdFloat", "thresholdf"),
    ("cast u16->f32 / numpy astype", "CastU16ToFloat", "cast16f_astype"),
    ("cast u16->f32 / numpy copyto(out=)", "CastU16ToFloat", "cast16f_out"),
    ("threshold u8 / numpy greater_equal(out=)", "ThresholdU8", "threshold8"),
    ("copy u8 (full-range cast) / numpy copyto", "CopyU8", "copy8"),
    ("float multiply / numpy multiply(out=)", "MultFloat", "multf"),
    ("scale f32 / numpy np.abs(2.5 * v)", "ScaleFloat", "scalef_expr"),
    ("threshold f32 / numpy v >= t", "ThresholdFloat", "thresholdf_expr"),
    ("threshold u8 / numpy v >= t", "ThresholdU8", "threshold8_expr"),
    ("copy u8 / numpy v.copy()", "CopyU8", "copy8_expr"),
]


def ours_row(binary, row):
    """Our mean time (ms) of one benchmark row, in a process of its own."""
    for b in run_ours(binary, 1, "^%s/" % row):
        if b.get("run_type") != "aggregate":
            return b["real_time"]
    raise SystemExit("no row " + row)


def main(binary, runs, only=None):
    # Pairs follow each other row by row (ours, then numpy's measure), so
    # that both sides of a ratio see the same load of a shared machine.
    arrays = data()
    rows = [r for r in RATIOS if only is None or re.search(only, r[0])]
    ratios = {r[0]: [] for r in rows}
    for run in range(runs):
        line = []
        for r in rows:
            ours = ours_row(binary, r[1])
            den = peers(*arrays, only=r[2]) if r[2] else ours_row(binary, r[3])
            ratios[r[0]].append(ours / den)
            line.append("%s %.1f/%.1f=%.2f" % (r[1], ours, den, ratios[r[0]][-1]))
        print("run %d: %s" % (run + 1, "; ".join(line)), flush=True)
    print()
    print("%-48s %6s %6s %6s" % ("ratio (ours / peer)", "min", "median", "max"))
    for name, values in ratios.items():
        print("%-48s %6.2f %6.2f %6.2f" % (name, min(values), statistics.median(values), max(values)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "build/bin/bench_algpak_xelo_PointOpsBench",
                  int(sys.argv[2]) if len(sys.argv) > 2 else 5, sys.argv[3] if len(sys.argv) > 3 else None))
