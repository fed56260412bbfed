"""What the numpy peers of the tool benchmarks share. Importing it first keeps
numpy's libraries on one thread; then the volume of bench/BenchVolumes.h, a
best-of timer and the best times of our benchmark binary.
"""
import os

for var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[var] = "1"

import json
import subprocess
import time

import numpy as np


def hashes(n):
    """Hash(i) of every pixel i of an n^3 cube, x fastest (i * 2654435761 mod 2^32)."""
    i = np.arange(n ** 3, dtype=np.uint64)
    return ((i * np.uint64(2654435761)) & np.uint64(0xFFFFFFFF)).astype(np.uint32)


def best(f, repeat=3):
    """The best of repeat runs of f, in milliseconds."""
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        f()
        times.append(time.perf_counter() - t0)
    return min(times) * 1000.0


def ours_best(benchmarks):
    """The best real time (ms) of each of our benchmarks by name, over its
    repetitions, from the "benchmarks" list of Google Benchmark's JSON output."""
    ours = {}
    for b in benchmarks:
        if b.get("run_type") == "aggregate":
            continue
        name = b["run_name"].split("/")[0]
        ours[name] = min(ours.get(name, float("inf")), b["real_time"])
    return ours


def run_ours(binary, repetitions, row_filter=None):
    """Runs our benchmark binary with the repetitions (only the rows the
    regular expression selects, when given); the "benchmarks" list."""
    args = [binary, "--benchmark_format=json", "--benchmark_repetitions=%d" % repetitions]
    if row_filter:
        args.append("--benchmark_filter=" + row_filter)
    out = subprocess.run(args, check=True, stdout=subprocess.PIPE, text=True).stdout
    return json.loads(out)["benchmarks"]
