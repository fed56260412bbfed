#!/usr/bin/env python3
"""Surface extraction of a ball plus noise: DORV's scan against
skimage.measure.marching_cubes on the same volume, in the same run, on one
thread.

  surface_vs_marching_cubes.py [--size 512] [--noise 0.01] [--bench PATH]

Writes the volume to a temporary raw file, runs the Google Benchmark binary
bench_DORV_SurfaceBench on it, times marching_cubes on the same (padded)
volume and prints times, triangle counts, triangles per second and the
ratio of the times (marching_cubes time / DORV time; above 1 means DORV is
faster).
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

for var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS", "NUMEXPR_NUM_THREADS"):
    os.environ[var] = "1"

import numpy as np  # noqa: E402
from skimage.measure import marching_cubes  # noqa: E402


def ball_plus_noise(n, noise, seed=5):
    c = (n - 1) / 2.0
    r = 0.4 * n
    z, y, x = np.ogrid[:n, :n, :n]
    ball = (x - c) ** 2 + (y - c) ** 2 + (z - c) ** 2 <= r * r
    rng = np.random.default_rng(seed)
    flip = rng.random((n, n, n), dtype=np.float32) < noise
    return (ball ^ flip).astype(np.uint8)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--size", type=int, default=512)
    ap.add_argument("--noise", type=float, default=0.01)
    ap.add_argument("--bench", default=os.path.join(here, "..", "..", "build", "bin", "bench_DORV_SurfaceBench"))
    args = ap.parse_args()
    n = args.size

    vol = ball_plus_noise(n, args.noise)
    with tempfile.TemporaryDirectory() as tmp:
        raw = os.path.join(tmp, "volume.raw")
        vol.tofile(raw)  # (z, y, x) C order: x fastest
        env = dict(os.environ, DORV_BENCH_VOLUME=raw, DORV_BENCH_NX=str(n), DORV_BENCH_NY=str(n),
                   DORV_BENCH_NZ=str(n))
        out = subprocess.run([args.bench, "--benchmark_format=json"], env=env, check=True,
                             capture_output=True, text=True).stdout
    ours = {b["name"]: b for b in json.loads(out)["benchmarks"]}

    padded = np.pad(vol, 1)
    t0 = time.perf_counter()
    verts, faces, normals, values = marching_cubes(padded, 0.5)
    t_mc = time.perf_counter() - t0
    mc_tris = len(faces)

    print(f"volume {n}^3 ball plus {args.noise:.0%} noise, one thread")
    print(f"{'method':34s} {'time [s]':>9s} {'triangles':>11s} {'Mtri/s':>8s} {'mc time / time':>15s}")
    print(f"{'skimage.measure.marching_cubes':34s} {t_mc:9.3f} {mc_tris:11d} {mc_tris / t_mc / 1e6:8.2f} {1.0:15.2f}")
    for name, b in ours.items():
        t = b["real_time"] / 1000.0 if b["time_unit"] == "ms" else b["real_time"] / 1e9
        tris = int(b.get("triangles", 0))
        rate = tris / t / 1e6 if name.startswith("wrapGlobal") else float("nan")
        print(f"{name.replace('/iterations:3', ''):34s} {t:9.3f} {tris:11d} {rate:8.2f} {t_mc / t:15.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
