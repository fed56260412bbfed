"""Peer of the CSV benchmark: pandas writes the object table of a feature
file that the C++ benchmark wrote. Reads the first `rows` table rows after
the header line (not timed), then times DataFrame.to_csv(sep=';',
index=False) into a file beside it. Prints the seconds (wall time, as the
disk sees it), then the peak resident memory in bytes.

    csv_peers.py to_csv features.csv rows
"""
import os
import resource
import sys
import time

os.environ.setdefault("OMP_NUM_THREADS", "1")


def main():
    op, path, rows = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if op != "to_csv":
        raise SystemExit("unknown operation " + op)
    import pandas as pd
    df = pd.read_csv(path, sep=";", nrows=rows)
    out = path + ".pandas.csv"
    t = time.perf_counter()
    df.to_csv(out, sep=";", index=False)
    seconds = time.perf_counter() - t
    os.remove(out)
    print(seconds)
    print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024)


if __name__ == "__main__":
    main()
