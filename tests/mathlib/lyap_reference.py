#!/usr/bin/python3
# Writes lyap_reference.inc beside this script: random real A, B and C
# (orders 1 to 6; A and B shifted so that A and -B share no eigenvalue, and
# for the discrete equation scaled so that A has no eigenvalue near the unit
# circle's reciprocal pairs) with the solutions of A*X + X*A' + C = 0,
# A*X + X*B + C = 0 and A*X*A' - X + C = 0 as scipy.linalg's
# solve_continuous_lyapunov, solve_sylvester and solve_discrete_lyapunov
# give them. Entries are multiples of 1/16, so that they are exact in text.
#
#   /usr/bin/python3 tests/mathlib/lyap_reference.py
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


lines = ["// kind (0 lyap, 1 sylvester, 2 dlyap), m, n, A, B, C, X"]
for m in range(1, 7):
    for n in range(1, 7):
        a = entries(m, m) + 3 * np.eye(m)
        b = entries(n, n) + 3 * np.eye(n)
        c = entries(m, n)
        x = sl.solve_sylvester(a, b, -c)
        lines.append("  {1, %d, %d, %s, %s, %s, %s}," % (m, n, nums(a), nums(b), nums(c), nums(x)))
    for _ in range(3):
        a = entries(m, m) - 3 * np.eye(m)
        c = entries(m, m)
        x = sl.solve_continuous_lyapunov(a, -c)
        lines.append("  {0, %d, %d, %s, {}, %s, %s}," % (m, m, nums(a), nums(c), nums(x)))
        a = entries(m, m) / (2 * m)
        x = sl.solve_discrete_lyapunov(a, c)
        lines.append("  {2, %d, %d, %s, {}, %s, %s}," % (m, m, nums(a), nums(c), nums(x)))

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lyap_reference.inc")
with open(out, "w") as f:
    f.write("// Written by tests/mathlib/lyap_reference.py (numpy %s, scipy): do not edit.\n" % np.__version__)
    f.write("\n".join(lines) + "\n")
