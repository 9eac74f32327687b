#!/usr/bin/python3
# Writes riccati_reference.inc beside this script: random real A (orders 1
# to 5), B (n-by-m, m from 1 to 3), positive definite Q and R, with the
# stabilising solutions of the continuous and discrete algebraic Riccati
# equations as scipy.linalg.solve_continuous_are and solve_discrete_are
# give them. Entries are multiples of 1/16, so that they are exact in text.
#
#   /usr/bin/python3 tests/mathlib/riccati_reference.py
#
# Needs Debian's python3-numpy and python3-scipy; the tests read the .inc it
# wrote and do not run python.
import os
import numpy as np
import scipy.linalg as sl

rng = np.random.default_rng(20261227)


def entries(m, n):
    return rng.integers(-32, 33, size=(m, n)) / 16.0


def nums(v):
    return "{" + ", ".join(repr(float(x)) for x in np.ravel(v)) + "}"


lines = ["// discrete, n, m, A, B, Q, R, X"]
for n in range(1, 6):
    for m in range(1, 4):
        for discrete in (0, 1):
            for _ in range(2):
                a = entries(n, n)
                b = entries(n, m)
                c = entries(n, n)
                d = entries(m, m)
                q = c.T @ c + np.eye(n)
                r = d.T @ d + np.eye(m)
                x = sl.solve_discrete_are(a, b, q, r) if discrete else sl.solve_continuous_are(a, b, q, r)
                lines.append("  {%d, %d, %d, %s, %s, %s, %s, %s}," % (discrete, n, m, nums(a), nums(b), nums(q), nums(r),
                                                                      nums(x)))

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "riccati_reference.inc")
with open(out, "w") as f:
    f.write("// Written by tests/mathlib/riccati_reference.py (numpy %s, scipy): do not edit.\n" % np.__version__)
    f.write("\n".join(lines) + "\n")
