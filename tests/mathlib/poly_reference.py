#!/usr/bin/python3
# Writes poly_reference.inc beside this script: random polynomials (real and
# complex coefficients, degrees 1 to 14, some with leading or trailing zeros)
# with their roots as numpy.roots gives them, polynomial values as
# numpy.polyval gives them, and random vectors (real and complex, lengths 1
# to 40 and 64, 100, 256 and 1024, padded or truncated to n) with
# their transforms as numpy.fft.fft gives them (the test takes ifft(x, n) as
# conj(fft(conj(x), n)) / n).
# Coefficients and data are multiples of 1/16, so that they are exact in text.
#
#   /usr/bin/python3 tests/mathlib/poly_reference.py
#
# Needs Debian's python3-numpy; the tests read the .inc it wrote and do not
# run python.
import os
import numpy as np

rng = np.random.default_rng(20261227)


def entries(n):
    return rng.integers(-64, 65, size=n) / 16.0


def nums(v):
    return "{" + ", ".join(repr(float(x)) for x in v) + "}"


roots = []
for deg in range(1, 15):
    for _ in range(12):
        p = entries(deg + 1)
        while p[0] == 0:
            p[0] = rng.integers(1, 65) / 16.0
        cplx = rng.random() < 0.25
        if cplx:
            p = p + 1j * entries(deg + 1)
        if rng.random() < 0.15:
            p[-1] = 0
        roots.append(p)
for _ in range(8):
    p = np.concatenate([[0.0, 0.0], entries(5)])
    p[2] = 1.0
    roots.append(p)

polyval = []
for _ in range(60):
    p = entries(rng.integers(0, 9))
    x = entries(rng.integers(1, 6))
    if rng.random() < 0.3:
        p = p + 1j * entries(len(p))
    if rng.random() < 0.3:
        x = x + 1j * entries(len(x))
    polyval.append((p, x))

fft = []
for L in list(range(1, 41)) * 3 + [64, 100, 256, 1024]:
    for _ in range(1):
        x = entries(L)
        if rng.random() < 0.4:
            x = x + 1j * entries(L)
        n = L if rng.random() < 0.6 else int(rng.integers(1, 2 * L + 2))
        fft.append((x, n))

lines = ["// roots: complex, coefficients (re, im), roots (re, im)"]
lines.append("static const RootsCase kRootsCases[] = {")
for p in roots:
    r = np.roots(p) if np.any(p) else np.array([])
    c = np.iscomplexobj(p)
    lines.append("  {%d, %s, %s, %s, %s}," % (int(c), nums(np.real(p)), nums(np.imag(p) if c else []),
                                              nums(np.real(r)), nums(np.imag(r))))
lines.append("};")
lines.append("// polyval: p (re, im), x (re, im), y (re, im)")
lines.append("static const PolyvalCase kPolyvalCases[] = {")
for p, x in polyval:
    y = np.polyval(p, x) if len(p) else np.zeros_like(x)
    y = np.asarray(y, dtype=complex)
    lines.append("  {%s, %s, %s, %s, %s, %s}," % (nums(np.real(p)), nums(np.imag(p)), nums(np.real(x)),
                                               nums(np.imag(x)), nums(np.real(y)), nums(np.imag(y))))
lines.append("};")
lines.append("// fft: x (re, im; im empty for real x), n, fft(x, n) (re, im)")
lines.append("static const FftCase kFftCases[] = {")
for x, n in fft:
    f = np.fft.fft(x, n)
    c = np.iscomplexobj(x)
    lines.append("  {%s, %s, %d, %s, %s}," % (nums(np.real(x)), nums(np.imag(x) if c else []), n,
                                             nums(f.real), nums(f.imag)))
lines.append("};")

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "poly_reference.inc")
with open(out, "w") as f:
    f.write("// Written by tests/mathlib/poly_reference.py (numpy %s): do not edit.\n" % np.__version__)
    f.write("\n".join(lines) + "\n")
