#!/usr/bin/env python3
"""The peers of the load benchmark on the same file: `cat` into a buffer and
numpy.fromfile, best of N rounds (single-threaded).

  load_peer.py <file> [rounds]
"""
import os
import subprocess
import sys
import time

os.environ.setdefault("OMP_NUM_THREADS", "1")
import numpy as np  # noqa: E402


def best(fn, rounds):
    times = []
    for _ in range(rounds):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times)


def main():
    path = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    size = os.path.getsize(path)

    def cat():
        buf = bytearray(size)
        view = memoryview(buf)
        with subprocess.Popen(["cat", path], stdout=subprocess.PIPE, bufsize=0) as p:
            got = 0
            while True:
                n = p.stdout.readinto(view[got:])
                if not n:
                    break
                got += n
        assert got == size

    def fromfile():
        np.fromfile(path, dtype=np.uint8)

    for name, fn in (("cat into buffer", cat), ("numpy.fromfile", fromfile)):
        t = best(fn, rounds)
        print("%-16s %8.1f ms  %7.0f MiB/s" % (name, t * 1e3, size / t / 2**20))


if __name__ == "__main__":
    main()
