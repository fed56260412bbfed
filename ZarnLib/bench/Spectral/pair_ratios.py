"""Runs a Zarn benchmark binary several times, one process per run; each run
times our row and the peer's row once (the order alternating from run to
run), so every run gives one pair. Prints per run and then the min / median /
max over the runs of the ratio peer time / our time, in processor time (ours:
the row's CPU time; the peer's: the process time its script reports, which
the row carries as its manual time) and in wall time (the peer's wall time is
not known here: its manual time is used for both).

    pair_ratios.py BINARY RUNS OURS PEER [EXTRA ARGS]

    pair_ratios.py build/bin/bench_ZarnSpectral_FftBench 5 Ours Scipy
"""
import json
import os
import statistics
import subprocess
import sys


def row(benchmarks, name):
    for b in benchmarks:
        if b["name"].split("/")[0] == name:
            if b.get("error_occurred"):
                raise SystemExit("row failed: %s: %s" % (b["name"], b.get("error_message")))
            return b
    raise SystemExit("no row " + name)


def main():
    if len(sys.argv) < 5:
        raise SystemExit(__doc__)
    binary, runs, ours, peer = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    extra = sys.argv[5:]
    env = dict(os.environ, OMP_NUM_THREADS="1", OPENBLAS_NUM_THREADS="1")
    cpu, wall = [], []
    for run in range(runs):
        # Odd runs: ours first; even runs: the peer first.
        order = [ours, peer] if run % 2 == 0 else [peer, ours]
        times = {}
        for name in order:
            out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_filter=^%s/" % name] + extra,
                                 check=True, capture_output=True, text=True, env=env).stdout
            times[name] = row(json.loads(out)["benchmarks"], name)
        o, p = times[ours], times[peer]
        cpu.append(p["real_time"] / o["cpu_time"])
        wall.append(p["real_time"] / o["real_time"])
        load = os.getloadavg()[0]
        print("run %d: ours cpu %.2f s wall %.2f s, peer %.2f s: ratio cpu %.2f wall %.2f (load %.1f)" %
              (run + 1, o["cpu_time"], o["real_time"], p["real_time"], cpu[-1], wall[-1], load), flush=True)
    for label, values in (("cpu", cpu), ("wall", wall)):
        print("%s ratio peer/ours: min %.2f / median %.2f / max %.2f (%d runs)" %
              (label, min(values), statistics.median(values), max(values), len(values)))


if __name__ == "__main__":
    main()
