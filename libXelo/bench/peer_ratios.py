"""Runs a benchmark binary of this folder several times, one process per run
(each run times every selected row once, ours and the peers in turn, so the
runs alternate between them), and prints the min / median / max over the runs
of the ratios asked for.

    peer_ratios.py BINARY RUNS [--filter REGEX] NAME=NUMERATOR/DENOMINATOR ...

NUMERATOR and DENOMINATOR are benchmark row names (as "BM_Fft3d/256"); a
peer row's time is the time its script reports. Example:

    peer_ratios.py build/bin/bench_Xelo_SpectralBench 5 \\
        "fft vs numpy=BM_NumpyFft/256/manual_time/iterations:1/BM_Fft3d/256"

A name that holds a '/' is split at the first '/' that begins another row's
name ("BM_"), so row names may contain slashes.
"""
import json
import re
import statistics
import subprocess
import sys


SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def parse_pair(spec):
    name, _, rest = spec.partition("=")
    m = re.match(r"(BM_.*?)/(BM_.*)$", rest)
    if not m:
        raise SystemExit("not NAME=ROW/ROW: " + spec)
    return name, m.group(1), m.group(2)


def main():
    args = sys.argv[1:]
    if len(args) < 3:
        raise SystemExit(__doc__)
    binary, runs = args[0], int(args[1])
    rest = args[2:]
    extra = []
    if rest[0] == "--filter":
        extra = ["--benchmark_filter=" + rest[1]]
        rest = rest[2:]
    pairs = [parse_pair(p) for p in rest]
    ratios = {name: [] for name, _, _ in pairs}
    for run in range(runs):
        out = subprocess.run([binary, "--benchmark_format=json"] + extra, check=True, capture_output=True,
                             text=True).stdout
        times = {}
        for b in json.loads(out)["benchmarks"]:
            if b.get("error_occurred"):
                raise SystemExit("row failed: %s: %s" % (b["name"], b.get("error_message")))
            # In seconds, whatever unit each row reports in.
            times[b["name"]] = b["real_time"] * SECONDS[b.get("time_unit", "ns")]
        line = []
        for name, num, den in pairs:
            r = times[num] / times[den]
            ratios[name].append(r)
            line.append("%s %.3f (%.1f / %.1f ms)" % (name, r, 1e3 * times[num], 1e3 * times[den]))
        print("run %d: %s" % (run + 1, "; ".join(line)), flush=True)
    for name, values in ratios.items():
        print("%s: min %.3f / median %.3f / max %.3f (%d runs)" %
              (name, min(values), statistics.median(values), max(values), len(values)))


main()
