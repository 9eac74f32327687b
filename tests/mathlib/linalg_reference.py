#!/usr/bin/python3
# Writes linalg_reference.inc beside this script: a few hundred random and
# structured matrices (random, symmetric, defective, graded, rank-deficient,
# Hilbert, complex, Hermitian; square and rectangular) with their singular
# values, eigenvalues, determinants, ranks, condition numbers and norms as
# numpy and scipy compute them (LAPACK). Entries are multiples of 1/16 (or
# exact powers of two), so that the matrices are exact in text.
#
#   /usr/bin/python3 tests/mathlib/linalg_reference.py
#
# Needs Debian's python3-numpy and python3-scipy; the tests read the .inc it
# wrote and do not run python.
import os
import numpy as np
import scipy.linalg as sl

rng = np.random.default_rng(20261227)
cases = []


def entries(m, n):
    return rng.integers(-64, 65, size=(m, n)) / 16.0


def add(kind, a):
    cases.append((kind, np.array(a)))


for n in range(1, 9):
    for _ in range(5):
        add("random", entries(n, n))
for n in (12, 16, 20):
    add("random", entries(n, n))
for (m, n) in [(1, 3), (3, 1), (2, 5), (5, 2), (3, 4), (4, 3), (6, 2), (2, 6), (7, 5), (5, 7), (10, 3), (3, 10)]:
    for _ in range(2):
        add("rectangular", entries(m, n))
for n in range(1, 9):
    for _ in range(4):
        b = entries(n, n)
        add("symmetric", np.triu(b) + np.triu(b, 1).T)
for n in range(2, 7):
    for _ in range(2):
        # Upper bidiagonal with a repeated eigenvalue (a Jordan block of
        # order 2 at least): exact eigenvalues.
        lam = rng.integers(-8, 9, size=n) / 4.0
        lam[1] = lam[0]
        add("defective", np.diag(lam) + np.diag(np.ones(n - 1), 1))
for n in range(2, 6):
    for _ in range(2):
        # A Jordan block moved by a unimodular integer similarity.
        lam = float(rng.integers(-4, 5))
        j = lam * np.eye(n) + np.diag(np.ones(n - 1), 1)
        v = np.eye(n) + np.triu(rng.integers(-2, 3, size=(n, n)), 1)
        vi = np.round(np.linalg.inv(v))
        add("similar-defective", v @ j @ vi)
for n in range(2, 9):
    for _ in range(2):
        g = np.array([[2.0 ** (-(i + j)) for j in range(n)] for i in range(n)])
        add("graded", entries(n, n) * g)
for (m, n, r) in [(3, 3, 1), (3, 3, 2), (4, 4, 2), (5, 5, 3), (6, 6, 1), (4, 6, 2), (6, 4, 2), (7, 7, 4),
                  (8, 8, 5), (3, 5, 1), (5, 3, 2), (2, 2, 1)]:
    for _ in range(2):
        x = rng.integers(-4, 5, size=(m, r)) / 2.0
        y = rng.integers(-4, 5, size=(r, n)) / 2.0
        add("rank-deficient", x @ y)
add("zero", np.zeros((3, 3)))
add("zero", np.zeros((2, 4)))
add("diagonal", np.diag([3.0, -1.0, 0.5, 2.0]))
for n in range(3, 7):
    add("hilbert", np.array([[1.0 / (i + j + 1) for j in range(n)] for i in range(n)]))
for n in range(1, 9):
    for _ in range(3):
        add("complex", entries(n, n) + 1j * entries(n, n))
for (m, n) in [(1, 4), (4, 1), (2, 3), (3, 2), (5, 3), (3, 5), (6, 4), (4, 6)]:
    add("complex-rectangular", entries(m, n) + 1j * entries(m, n))
for n in range(1, 7):
    b = entries(n, n) + 1j * entries(n, n)
    h = np.triu(b) + np.conj(np.triu(b, 1)).T
    h = h - 1j * np.diag(np.diag(h).imag)
    add("hermitian", h)
for (m, n, r) in [(4, 4, 2), (5, 3, 1), (3, 6, 2)]:
    x = rng.integers(-4, 5, size=(m, r)) + 1j * rng.integers(-4, 5, size=(m, r))
    y = rng.integers(-4, 5, size=(r, n)) / 2.0
    add("complex-rank-deficient", x @ y)


def nums(v):
    return "{" + ", ".join(repr(float(x)) for x in v) + "}"


lines = []
for kind, a in cases:
    m, n = a.shape
    cplx = np.iscomplexobj(a)
    re = np.real(a).ravel()
    im = np.imag(a).ravel() if cplx else []
    s = np.linalg.svd(a, compute_uv=False)
    s1 = s[0] if len(s) else 0.0
    rank = int(np.sum(s > max(m, n) * s1 * 1e-12))
    cond = np.inf if s[-1] == 0 else s[0] / s[-1]
    norms = [np.linalg.norm(a, 1), s1, np.linalg.norm(a, np.inf), np.linalg.norm(a, "fro")]
    if m == 1 or n == 1:
        v = a.ravel()
        norms = [np.sum(np.abs(v)), np.linalg.norm(v), np.max(np.abs(v)), np.linalg.norm(v)]
    er, ei, det = [], [], [0.0, 0.0]
    if m == n:
        e = sl.eigvals(a)
        er, ei = np.real(e), np.imag(e)
        d = sl.det(a)
        det = [np.real(d), np.imag(d)]
    lines.append('  {"%s", %d, %d, %d, %s, %s, %s, %s, %s, {%r, %r}, %d, %r, %s},' % (
        kind, m, n, int(cplx), nums(re), nums(im), nums(s), nums(er), nums(ei), float(det[0]), float(det[1]),
        rank, float(cond), nums(norms)))

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "linalg_reference.inc")
with open(out, "w") as f:
    f.write("// Written by tests/mathlib/linalg_reference.py (numpy %s, scipy; LAPACK): do not edit.\n"
            "// kind, m, n, complex, re, im, singular values, eigenvalues (re, im), det (re, im), rank,\n"
            "// cond, norms (1, 2, Inf, Frobenius)\n" % np.__version__)
    f.write("\n".join(lines).replace("inf", "kInf") + "\n")
print(len(cases), "cases")
