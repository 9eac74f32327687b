#!/usr/bin/python3
# Writes matfun_reference.inc beside this script: random real and complex
# matrices (orders 1 to 7; shifted so that no eigenvalue lies on the closed
# negative real axis, plus some with negative eigenvalues, whose square roots
# and logarithms are complex) with their principal square roots and
# logarithms as scipy.linalg.sqrtm and scipy.linalg.logm give them.
# Entries are multiples of 1/16, so that the matrices are exact in text.
#
#   /usr/bin/python3 tests/mathlib/matfun_reference.py
#
# Needs Debian's python3-numpy and python3-scipy; the tests read the .inc it
# wrote and do not run python.
import os
import numpy as np
import scipy.linalg as sl

rng = np.random.default_rng(20261227)


def entries(n):
    return rng.integers(-32, 33, size=(n, n)) / 16.0


def nums(v):
    return "{" + ", ".join(repr(float(x)) for x in np.ravel(v)) + "}"


cases = []
for n in range(1, 8):
    for _ in range(6):
        cases.append(entries(n) + n * np.eye(n))
    for _ in range(2):
        cases.append(entries(n) + 1j * entries(n) + n * np.eye(n))
    cases.append(entries(n) - 2 * n * np.eye(n))

lines = ["// n, complex, A (re, im), sqrtm (re, im), logm (re, im)"]
for a in cases:
    n = a.shape[0]
    c = np.iscomplexobj(a)
    s = np.asarray(sl.sqrtm(a), dtype=complex)
    l = np.asarray(sl.logm(a), dtype=complex)
    lines.append("  {%d, %d, %s, %s, %s, %s, %s, %s}," % (n, int(c), nums(np.real(a)), nums(np.imag(a) if c else []),
                                                          nums(s.real), nums(s.imag), nums(l.real), nums(l.imag)))

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "matfun_reference.inc")
with open(out, "w") as f:
    f.write("// Written by tests/mathlib/matfun_reference.py (numpy %s, scipy): do not edit.\n" % np.__version__)
    f.write("\n".join(lines) + "\n")
