#!/usr/bin/env python3
"""The numpy peers of RawImportBench on the same files, N rounds each
(min / median / max), single-threaded:

  raw_peer.py <file.raw> <file.txt> [<thin.raw> [rounds]]

  as stored       np.fromfile('<u2').reshape(D, H, W)
  swap + sign     np.fromfile('>i2') -> + 32768 as uint16 (a copy)
  turned (ZYX)    np.fromfile('<u2').reshape(D, H, W).transpose(2, 1, 0).copy()
  text            np.loadtxt / pandas.read_csv(sep=' ') of the 64^3 numbers
  thin / wide     np.fromfile('u1').reshape(n, 1, 1) / .reshape(1, 1, n)
"""
import os
import sys
import time

for v in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(v, "1")
import numpy as np  # noqa: E402

W, H, D = 512, 512, 256


def rounds_of(fn, rounds):
    times = []
    for _ in range(rounds):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return sorted(times)


def main():
    raw, text = sys.argv[1], sys.argv[2]
    thin = sys.argv[3] if len(sys.argv) > 3 else None
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    cases = [
        ("as stored", lambda: np.fromfile(raw, dtype="<u2").reshape(D, H, W)),
        ("swap + sign", lambda: (np.fromfile(raw, dtype=">i2").astype(np.int32) + 32768).astype(np.uint16)),
        ("turned (ZYX)", lambda: np.fromfile(raw, dtype="<u2").reshape(D, H, W).transpose(2, 1, 0).copy()),
    ]
    try:
        import pandas as pd
        cases.append(("text (pandas)", lambda: pd.read_csv(text, sep=" ", header=None, engine="c").to_numpy()))
    except ImportError:
        pass
    cases.append(("text (loadtxt)", lambda: np.loadtxt(text, dtype=np.float32)))
    if thin is not None:
        cases.append(("thin", lambda: np.fromfile(thin, dtype="u1").reshape(-1, 1, 1)))
        cases.append(("wide", lambda: np.fromfile(thin, dtype="u1").reshape(1, 1, -1)))
    for name, fn in cases:
        t = rounds_of(fn, rounds)
        print("%-16s %9.1f %9.1f %9.1f ms (min median max)" % (name, t[0] * 1e3, t[len(t) // 2] * 1e3, t[-1] * 1e3))


if __name__ == "__main__":
    main()
