"""Peer of the CSV benchmark: pandas writes the object table of a feature
file that the C++ benchmark wrote. Reads the first `rows` table rows after
the header line (not timed), then times DataFrame.to_csv into a file beside
it. Prints the seconds (wall time, as the disk sees it), then the peak
resident memory of the process in bytes; with CSV_PEER_RISE set, the peak is
reset before the write and a third line gives the rise of the resident
memory during the write over what the process held before it (the reset
also hides the earlier peak from /usr/bin/time).

    csv_peers.py to_csv      features.csv rows   to_csv(sep=';', index=False)
    csv_peers.py to_csv_same features.csv rows   to_csv written to give our bytes: the text columns and the
                                                 header quoted beforehand (not timed), quoting off,
                                                 float_format='%g'; prints a last line, 1 when the
                                                 output equals the header and rows of the file, else 0
"""
import csv
import os
import resource
import sys
import time

os.environ.setdefault("OMP_NUM_THREADS", "1")


def status_bytes(key):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) * 1024
    return 0


def reset_peak():
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
    except OSError:
        pass


def main():
    op, path, rows = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if op not in ("to_csv", "to_csv_same"):
        raise SystemExit("unknown operation " + op)
    import pandas as pd
    out = path + ".pandas.csv"
    if op == "to_csv":
        df = pd.read_csv(path, sep=";", nrows=rows)
        write = lambda: df.to_csv(out, sep=";", index=False)
    else:
        df = pd.read_csv(path, sep=";", nrows=rows, dtype={"object": str})
        for c in df.columns:
            if df[c].dtype == object:
                df[c] = '"' + df[c] + '"'
        header = ['"%s"' % c for c in df.columns]
        write = lambda: df.to_csv(out, sep=";", index=False, quoting=csv.QUOTE_NONE, quotechar="\x01",
                                  float_format="%g", header=header)
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    rise = os.environ.get("CSV_PEER_RISE")
    if rise:
        reset_peak()
    before = status_bytes("VmRSS")
    t = time.perf_counter()
    write()
    seconds = time.perf_counter() - t
    if rise:
        rise = status_bytes("VmHWM") - before
    peak = max(peak, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024)
    same = None
    if op == "to_csv_same":
        with open(path, "rb") as f:
            expected = b"".join(f.readline() for _ in range(rows + 1))
        with open(out, "rb") as f:
            same = 1 if f.read() == expected else 0
    os.remove(out)
    print(seconds)
    print(peak)
    if rise:
        print(rise)
    if same is not None:
        print(same)


if __name__ == "__main__":
    main()
