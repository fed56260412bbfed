"""Stable argsort of raw pixel data, the oracle of the pixel-sort tests.

usage: sort_oracle.py <dtype> <values.raw> <out.raw> [<seeds.raw> <seed dtype>]

Writes the raster indices (int64) of the pixels in ascending value order,
ties in raster order (numpy's stable sort); with a seed file only the pixels
whose seed is 0 take part. numpy sorts NaN last.
"""
import sys

import numpy as np


def main():
    dtype, values_path, out_path = sys.argv[1:4]
    values = np.fromfile(values_path, dtype=dtype)
    index = np.arange(values.size, dtype=np.int64)
    if len(sys.argv) > 4:
        seeds = np.fromfile(sys.argv[4], dtype=sys.argv[5])
        keep = seeds == 0
        values = values[keep]
        index = index[keep]
    order = np.argsort(values, kind="stable")
    index[order].astype(np.int64).tofile(out_path)


if __name__ == "__main__":
    main()
