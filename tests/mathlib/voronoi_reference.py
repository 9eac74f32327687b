#!/usr/bin/python3
# Writes voronoi_reference.inc beside this script: random point sets (8 in
# the plane with 5 to 25 points, 3 in space with 6 to 14 points; random
# doubles, so that no d + 2 points are cospherical) with their Voronoi
# diagrams as scipy.spatial.Voronoi (Qhull) gives them: the finite vertices
# and, for every point in order, the 0-based vertex numbers of its cell,
# sorted, -1 standing for the point at infinity.
#
#   /usr/bin/python3 tests/mathlib/voronoi_reference.py
#
# Needs Debian's python3-numpy and python3-scipy; the tests read the .inc it
# wrote and do not run python.
import os
import numpy as np
from scipy.spatial import Voronoi

rng = np.random.default_rng(20261228)


def nums(v, fmt):
    return "{" + ", ".join(fmt(x) for x in np.ravel(v)) + "}"


real = lambda x: repr(float(x))
whole = lambda x: str(int(x))
lines = ["// m, d, points (row-major), vertices (row-major), cell lengths, cells (sorted vertex numbers, -1 infinite)"]
sets = [(int(rng.integers(5, 26)), 2) for _ in range(8)] + [(int(rng.integers(6, 15)), 3) for _ in range(3)]
for m, d in sets:
    p = rng.random((m, d))
    v = Voronoi(p)
    cells = [sorted(v.regions[v.point_region[i]]) for i in range(m)]
    lines.append("  {%d, %d, %s, %s, %s, %s}," % (m, d, nums(p, real), nums(v.vertices, real),
                                                 nums([len(c) for c in cells], whole),
                                                 nums([k for c in cells for k in c], whole)))

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "voronoi_reference.inc")
with open(out, "w") as f:
    f.write("// Written by tests/mathlib/voronoi_reference.py (numpy %s, scipy): do not edit.\n" % np.__version__)
    f.write("\n".join(lines) + "\n")
