#!/usr/bin/python3
"""Runs bench_algpak_xelo_HullCsvBench and its peers on the same 256^3 data in
one run, single-threaded, and prints the ratios (ours / peer; below 1 is
faster than the peer).

  /usr/bin/python3 algpak_xelo/bench/hullcsv_peer.py build/bin/bench_algpak_xelo_HullCsvBench

Peers: the convex hull image of scikit-image (convex_hull_image, a Euclidean
hull, not the discrete one: for speed only), and for the CSV files
numpy.savetxt and pandas.DataFrame.to_csv, both on one row, timed on a 64^3
part of the same data (a whole 256^3 volume takes them minutes) and compared
in values per second. TELV_CSV_BENCH_N sets the side of the CSV volumes
(256 otherwise); the peers' part is the corner of that volume.
TELV_CSV_ONLY=1 leaves out the convex hull and its peer.
"""
import os

for var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[var] = "1"

import json
import subprocess
import sys
import tempfile
import time

import numpy as np

N = 256
N_CSV = int(os.environ.get("TELV_CSV_BENCH_N") or N)


def hashes():
    i = np.arange(N ** 3, dtype=np.uint64)
    return ((i * np.uint64(2654435761)) & np.uint64(0xFFFFFFFF)).astype(np.uint32).reshape(N, N, N)


def best(f, repeat):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        f()
        times.append(time.perf_counter() - t0)
    return min(times)


def main(binary):
    csv_only = os.environ.get("TELV_CSV_ONLY") == "1"
    command = [binary, "--benchmark_format=json", "--benchmark_repetitions=3"]
    if csv_only:
        command.append("--benchmark_filter=ImageToCsv")
    proc = subprocess.run(command, stdout=subprocess.PIPE, text=True, check=True)
    ours = {}
    rate = {}
    inside = None
    for b in json.loads(proc.stdout)["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        name = b["run_name"].split("/")[0]
        ours[name] = min(ours.get(name, float("inf")), b["real_time"] / 1000.0)
        if "values_per_s" in b:
            rate[name] = max(rate.get(name, 0.0), b["values_per_s"])
        inside = b.get("inside", inside)

    if not csv_only:
        h = hashes()
        z, y, x = np.indices((N, N, N))
        ell = ((x - 128) / 100.0) ** 2 + ((y - 128) / 70.0) ** 2 + ((z - 128) / 50.0) ** 2 <= 1.0
        mask = ell & ((h >> 24) == 0)
        del x, y, z, ell, h
        from skimage.morphology import convex_hull_image
        hull = None

        def sk():
            nonlocal hull
            hull = convex_hull_image(mask)

        t_sk = best(sk, 1)
        print(f"convex hull level 3, 256^3: ours {ours['ConvexHullLevel3']:.2f} s, "
              f"skimage convex_hull_image {t_sk:.2f} s, ratio {ours['ConvexHullLevel3'] / t_sk:.2e}; "
              f"hull voxels ours {int(inside)}, skimage {int(hull.sum())}")

    import pandas as pd
    m = 64
    z, y, x = np.indices((m, m, m), dtype=np.uint64)
    corner = (((x + np.uint64(N_CSV) * (y + np.uint64(N_CSV) * z)) * np.uint64(2654435761))
              & np.uint64(0xFFFFFFFF)).astype(np.uint32)
    del x, y, z
    part16 = (corner >> 16).astype(np.uint16).reshape(1, -1)
    partf = (corner.astype(np.float64) / 4294967296.0 * 2000.0 - 1000.0).astype(np.float32).reshape(1, -1)
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "peer.csv")
        peers = {
            "ImageToCsvU16": {
                "numpy.savetxt": lambda: np.savetxt(path, part16, fmt="%d", delimiter=";"),
                "pandas.to_csv": lambda: pd.DataFrame(part16).to_csv(path, sep=";", header=False, index=False),
            },
            "ImageToCsvFloat": {
                "numpy.savetxt": lambda: np.savetxt(path, partf, fmt="%g", delimiter=";"),
                "pandas.to_csv": lambda: pd.DataFrame(partf).to_csv(path, sep=";", header=False, index=False,
                                                                      float_format="%g"),
            },
        }
        for name, table in peers.items():
            line = f"{name}: ours {rate[name] / 1e6:.1f} M values/s ({ours[name]:.2f} s for {N_CSV}^3)"
            for peer, f in table.items():
                t = best(f, 2)
                r = part16.size / t
                line += f"; {peer} {r / 1e6:.2f} M values/s (ours/peer speed {rate[name] / r:.1f})"
            print(line)


if __name__ == "__main__":
    main(sys.argv[1])
