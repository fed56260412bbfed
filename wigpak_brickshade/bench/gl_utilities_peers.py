# The numpy peer of the halving benchmark: the floor mean of every 2x2x2
# block as the reshape-sum shifted right by 3. Usage:
#   gl_utilities_peers.py scale <raw file> X Y Z
# prints the seconds of one halving (the load is not timed).
import sys
import time
import numpy as np

op, path = sys.argv[1], sys.argv[2]
X, Y, Z = (int(v) for v in sys.argv[3:6])
v = np.fromfile(path, np.uint8).reshape(Z, Y, X)
if op == "scale":
    t0 = time.perf_counter()
    z, y, x = Z // 2, Y // 2, X // 2
    h = (v[:2 * z, :2 * y, :2 * x].reshape(z, 2, y, 2, x, 2).sum((1, 3, 5), dtype=np.uint16) >> 3).astype(np.uint8)
    print(time.perf_counter() - t0)
else:
    print(-1)
