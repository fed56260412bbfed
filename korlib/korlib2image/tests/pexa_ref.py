"""Independent reader and writer of PEXA volume files, for cross-checks.

Written from the description of the format only:
  * header lines end with LF; first line starts with "Xelo" or "Vandrolix";
  * "# KEY: value" lines (CREATOR, DESCRIPTION, HISTORY, TYPE, SPACING,
    OFFSET, LABELS), other "#" lines are comments;
  * the first line not starting with "#" holds width height depth;
  * voxels are stored with x slowest and z fastest;
  * TYPE 0 MONO is run-length coded: decimal byte count, LF, run bytes
    alternating between 1 and 0, starting with 1; runs longer than 255 are
    255,0 pairs and a rest of 1..255;
  * the other types are raw little-endian: GREY_8 u1, GREY_16 u2, GREY_32 u4,
    GREY_F f4, RGB_8 three bytes (r, g, b), COMPLEX_F two f4 (re, im).

Volumes are numpy arrays indexed [x, y, z] (plus a trailing axis of 3 for RGB).

Command line:
  pexa_ref.py check FILE DUMP      compare FILE with DUMP (voxels in memory
                                   order: x fastest, then y, then z)
  pexa_ref.py header FILE          print the header fields, one per line
  pexa_ref.py write FILE DUMP TYPE W H D [SPACING_X SPACING_Y SPACING_Z]
                                   write FILE (gzip when it ends in .gz) from DUMP
  pexa_ref.py batch COMMANDS       run the commands of a file (one per line,
                                   arguments separated by tabs), each output
                                   followed by a line "--"
"""
import gzip
import sys

import numpy as np

NAMES = ["MONO", "GREY_8", "GREY_16", "GREY_32", "GREY_F", "RGB_8", "COMPLEX_F"]
DTYPES = {1: "<u1", 2: "<u2", 3: "<u4", 4: "<f4", 5: "u1", 6: "<c8"}


def _raw(path):
    if path.lower().endswith(".gz"):
        with gzip.open(path, "rb") as f:
            return f.read()
    with open(path, "rb") as f:
        return f.read()


def parse(path):
    data = _raw(path)
    lines_end = 0

    def next_line():
        nonlocal lines_end
        stop = data.index(b"\n", lines_end)
        text = data[lines_end:stop]
        lines_end = stop + 1
        return text

    ident = next_line()
    if not (ident.startswith(b"Xelo") or ident.startswith(b"Vandrolix")):
        raise ValueError("not a PEXA file")
    head = {"ident": ident.decode(), "type": -1, "spacing": (1.0, 1.0, 1.0),
            "offset": (0, 0, 0), "labels": 0, "creator": None,
            "description": None, "history": None}
    while True:
        text = next_line()
        if not text.startswith(b"#"):
            break
        key, sep, rest = text.partition(b": ")
        if not sep:
            continue
        key = key.decode()
        if key == "# CREATOR":
            head["creator"] = rest.decode()
        elif key == "# DESCRIPTION":
            head["description"] = rest.decode()
        elif key == "# HISTORY":
            head["history"] = rest.decode()
        elif key == "# TYPE":
            word = rest.split()[0].decode()
            head["type"] = int(word) if word[0].isdigit() else (NAMES.index(word) if word in NAMES else -1)
        elif key == "# SPACING":
            head["spacing"] = tuple(float(v) for v in rest.split()[:3])
        elif key == "# OFFSET":
            head["offset"] = tuple(int(v) for v in rest.split()[:3])
        elif key == "# LABELS":
            head["labels"] = int(rest.split()[0])
    w, h, d = (int(v) for v in text.split()[:3])
    head["size"] = (w, h, d)
    return head, data, lines_end


def read(path):
    head, data, pos = parse(path)
    w, h, d = head["size"]
    n = w * h * d
    t = head["type"]
    if t == 0:
        stop = data.index(b"\n", pos)
        count = int(data[pos:stop])
        runs = np.frombuffer(data, dtype=np.uint8, count=count, offset=stop + 1)
        values = np.arange(len(runs)) % 2 == 0  # 1, 0, 1, 0, ...
        flat = np.repeat(values.astype(np.uint8), runs.astype(np.int64))
        if len(flat) < n:
            raise ValueError("run-length data too short")
        vol = flat[:n].reshape(w, h, d)
    elif t == 5:
        vol = np.frombuffer(data, dtype=np.uint8, count=3 * n, offset=pos).reshape(w, h, d, 3)
    else:
        vol = np.frombuffer(data, dtype=DTYPES[t], count=n, offset=pos).reshape(w, h, d)
    return head, vol


def from_dump(dump_path, t, w, h, d):
    raw = open(dump_path, "rb").read()
    if t == 0:
        arr = (np.frombuffer(raw, dtype=np.uint8) != 0).astype(np.uint8)
        return arr.reshape(d, h, w).transpose(2, 1, 0)
    if t == 5:
        return np.frombuffer(raw, dtype=np.uint8).reshape(d, h, w, 3).transpose(2, 1, 0, 3)
    return np.frombuffer(raw, dtype=DTYPES[t]).reshape(d, h, w).transpose(2, 1, 0)


def encode_runs(flat):
    out = bytearray()
    if len(flat) == 0:
        return bytes(out)
    if flat[0] == 0:
        out.append(0)
    change = np.flatnonzero(np.diff(flat.astype(np.int8))) + 1
    edges = np.concatenate(([0], change, [len(flat)]))
    for n in np.diff(edges):
        n = int(n)
        pairs = (n - 1) // 255
        out += bytes([255, 0]) * pairs
        out.append(n - 255 * pairs)
    return bytes(out)


def write(path, vol, t, spacing=(1.0, 1.0, 1.0)):
    w, h, d = vol.shape[:3]
    text = "Xelo, Version 2.0, TELV::ImageFormatPexa3d\n# TYPE: %s\n" % NAMES[t]
    if tuple(spacing) != (1.0, 1.0, 1.0):
        text += "# SPACING: %g %g %g\n" % tuple(spacing)
    text += "%d %d %d\n" % (w, h, d)
    if t == 0:
        runs = encode_runs((vol.reshape(-1) != 0).astype(np.uint8))
        body = ("%d\n" % len(runs)).encode() + runs
    else:
        body = np.ascontiguousarray(vol).tobytes()
    blob = text.encode() + body
    if path.lower().endswith(".gz"):
        with gzip.open(path, "wb") as f:
            f.write(blob)
    else:
        with open(path, "wb") as f:
            f.write(blob)


def main(argv):
    if argv[1] == "batch":
        # one command per line of the file, arguments separated by tabs;
        # the output of each command is followed by a line "--"
        for line in open(argv[2]).read().splitlines():
            if line:
                main(["pexa_ref.py"] + line.split("\t"))
                print("--")
    elif argv[1] == "check":
        head, vol = read(argv[2])
        w, h, d = head["size"]
        want = from_dump(argv[3], head["type"], w, h, d)
        if vol.shape != want.shape:
            print("shape", vol.shape, want.shape)
        elif head["type"] == 4 or head["type"] == 6:
            # compare bit patterns: NaN must equal NaN
            same = np.array_equal(vol.view(np.uint8), np.ascontiguousarray(want).view(np.uint8))
            print("ok" if same else "differs")
        else:
            print("ok" if np.array_equal(vol, want) else "differs")
    elif argv[1] == "header":
        head, _, _ = parse(argv[2])
        for key in ("type", "size", "spacing", "offset", "labels", "creator", "description", "history"):
            print(key, head[key])
    elif argv[1] == "write":
        t, w, h, d = (int(v) for v in argv[4:8])
        spacing = tuple(float(v) for v in argv[8:11]) if len(argv) > 8 else (1.0, 1.0, 1.0)
        write(argv[2], from_dump(argv[3], t, w, h, d), t, spacing)
        print("ok")


if __name__ == "__main__":
    main(sys.argv)
