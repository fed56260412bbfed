# What the shader engines must draw, modelled in numpy: an orthographic view
# down the z axis with one pixel per voxel (or `px` pixels per voxel), the
# volume sliced at z = 0 .. Z-1 (slice k samples half way between voxels k-1
# and k), the transfer function looked up per fragment, the alpha test
# removing fragments of alpha 0, and the blend mode combining the slices back
# to front. Reads a case list, prints one line per case with its largest
# difference against the engine's frame, and "bad <n>".
import sys
import numpy as np

def color_map(v):
    # Every voxel takes the first non-zero corner of the first cell (z
    # outermost, x innermost) that contains it and has one.
    Z, Y, X = v.shape
    out = np.zeros_like(v)
    corners = [(0, 0, 0), (0, 0, 1), (0, 1, 0), (0, 1, 1), (1, 0, 0), (1, 0, 1), (1, 1, 0), (1, 1, 1)]
    for z in range(Z - 1):
        for y in range(Y - 1):
            for x in range(X - 1):
                value = 0
                for dz, dy, dx in corners:
                    if v[z + dz, y + dy, x + dx]:
                        value = v[z + dz, y + dy, x + dx]
                        break
                for dz, dy, dx in corners:
                    if out[z + dz, y + dy, x + dx] == 0:
                        out[z + dz, y + dy, x + dx] = value
    return out

def load(path, dtype=np.uint8):
    return np.fromfile(path, dtype=dtype)

def main():
    X, Y, Z = (int(v) for v in sys.argv[1:4])
    vol = load(sys.argv[4]).reshape(Z, Y, X).astype(np.float64)
    cases = [c.split() for c in sys.argv[5].split(";") if c.strip()]
    grown = color_map(vol) if any(c[1] == "label" for c in cases) else None
    bad = 0
    for c in cases:
        name, kind, mode, tf_path, fscale, px, frame_path, tol = c[:8]
        extra = c[8:]
        fscale, px, tol = float(fscale), int(px), float(tol)
        table = load(tf_path).reshape(256, 4)[:, [2, 1, 0, 3]].astype(np.float64)
        W, H = X * px, Y * px
        frame = load(frame_path).reshape(H, W, 4).astype(np.float64)
        # pixel centres in voxel coordinates
        xs = (np.arange(W) + 0.5) / px
        ys = (np.arange(H) + 0.5) / px
        def bilinear(plane):
            # linear filtering at (xs, ys) with clamp to edge
            u, v = xs - 0.5, ys - 0.5
            x0 = np.floor(u).astype(int); fx = u - x0
            y0 = np.floor(v).astype(int); fy = v - y0
            cx = lambda i: np.clip(i, 0, X - 1)
            cy = lambda i: np.clip(i, 0, Y - 1)
            p = plane
            a = p[np.ix_(cy(y0), cx(x0))]; b = p[np.ix_(cy(y0), cx(x0 + 1))]
            d = p[np.ix_(cy(y0 + 1), cx(x0))]; e = p[np.ix_(cy(y0 + 1), cx(x0 + 1))]
            FX, FY = np.meshgrid(fx, fy)
            return (a * (1 - FX) + b * FX) * (1 - FY) + (d * (1 - FX) + e * FX) * FY
        def nearest(plane):
            xi = np.clip(np.floor(xs).astype(int), 0, X - 1)
            yi = np.clip(np.floor(ys).astype(int), 0, Y - 1)
            return plane[np.ix_(yi, xi)]
        out = np.zeros((H, W, 4))
        clip = None
        iso = None
        for e in extra:
            key, val = e.split("=")
            if key == "clip":
                clip = [float(t) for t in val.split(",")]
            if key == "iso":
                iso = [tuple(float(t) for t in p.split(":")) for p in val.split(",")]
        for k in range(Z):
            lo = vol[max(k - 1, 0)]
            hi = vol[k]
            if kind == "post" or kind == "iso":
                dens = bilinear((lo + hi) / 2)
                idx = np.clip(np.floor(dens / 255.0 * 256), 0, 255).astype(int)
                col = table[idx].copy()
                col[..., :3] = np.round(col[..., :3] * fscale)
                if iso is not None:
                    keep = np.zeros(dens.shape, bool)
                    for a, b in iso:
                        keep |= (a <= dens / 255.0) & (dens / 255.0 <= b)
                    col[~keep] = 0
            elif kind == "mono":
                spread = np.where(lo > 0, 200.0, 0.0) / 2 + np.where(hi > 0, 200.0, 0.0) / 2
                t = bilinear(spread)
                col = np.stack([np.round(t * fscale)] * 3 + [t], axis=-1)
            elif kind == "label":
                t = bilinear(np.where(hi > 0, 255.0, 0.0)) / 255.0
                fg = table[nearest(grown[k]).astype(int)]
                bg = table[0]
                col = fg * t[..., None] + bg * (1 - t[..., None])
                col[..., :3] = np.round(col[..., :3] * fscale)
            alive = col[..., 3] > 0
            if clip is not None:
                a, b, cc, d = clip
                X0 = xs - X / 2
                Y0 = ys - Y / 2
                XX, YY = np.meshgrid(X0, Y0)
                alive &= a * XX + b * YY + cc * (k - Z / 2) + d >= 0
            m = alive[..., None]
            if mode == "mip":
                out = np.where(m, np.maximum(out, col), out)
            elif mode == "xray":
                out = np.where(m, np.minimum(255, out + col), out)
            else:
                al = col[..., 3:4] / 255.0
                out = np.where(m, col * al + out * (1 - al), out)
        diff = np.abs(out[..., :3] - frame[..., :3]).max()
        print(name, "diff", diff)
        if diff > tol:
            bad += 1
            where = np.argwhere(np.abs(out[..., :3] - frame[..., :3]).max(axis=-1) > tol)[:5]
            for yx in where:
                print("  at", yx, "want", out[tuple(yx)][:3], "got", frame[tuple(yx)][:3])
    print("bad", bad)

main()
