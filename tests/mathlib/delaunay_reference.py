#!/usr/bin/python3
# Writes delaunay_reference.inc beside this script: random point sets (40 in
# the plane with 4 to 80 points, 10 in space with 5 to 30 points; random
# doubles, so that no four points are cocircular) with their Delaunay
# triangulations as scipy.spatial.Delaunay (Qhull) gives them, each simplex
# as its sorted 1-based point numbers, the simplices sorted.
#
#   /usr/bin/python3 tests/mathlib/delaunay_reference.py
#
# Needs Debian's python3-numpy and python3-scipy; the tests read the .inc it
# wrote and do not run python.
import os
import numpy as np
from scipy.spatial import Delaunay

rng = np.random.default_rng(20261227)


def nums(v, fmt=repr):
    return "{" + ", ".join(fmt(x) for x in np.ravel(v)) + "}"


lines = ["// m, d, points (row-major), simplices (sorted rows of 1-based numbers, sorted)"]
sets = [(int(rng.integers(4, 81)), 2) for _ in range(40)] + [(int(rng.integers(5, 31)), 3) for _ in range(10)]
for m, d in sets:
    p = rng.random((m, d))
    t = np.sort(Delaunay(p).simplices, axis=1) + 1
    t = t[np.lexsort(t.T[::-1])]
    lines.append("  {%d, %d, %s, %s}," % (m, d, nums(p, lambda x: repr(float(x))), nums(t, lambda x: str(int(x)))))

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "delaunay_reference.inc")
with open(out, "w") as f:
    f.write("// Written by tests/mathlib/delaunay_reference.py (numpy %s, scipy): do not edit.\n" % np.__version__)
    f.write("\n".join(lines) + "\n")
