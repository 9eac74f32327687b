#!/usr/bin/python3
# Writes root_locus_reference.inc: for a few textbook loops num/den, the
# open-loop poles and zeros (numpy.roots) and the points where branches of
# the root locus meet the real axis: the real roots of the derivative
# condition num(s) den'(s) - num'(s) den(s) = 0 whose gain K = -den/num is
# positive (breakaway and break-in points). The tests read the stored file;
# they run no python.
#
#   /usr/bin/python3 tests/lsysplot/root_locus_reference.py > tests/lsysplot/root_locus_reference.inc
#
# Needs Debian's python3-numpy.
import numpy as np

loops = [
    ("two real poles", [1.0], [1.0, 3.0, 2.0]),
    ("three real poles", [1.0], [1.0, 3.0, 2.0, 0.0]),
    ("complex pair and a zero", [1.0, 2.0], [1.0, 2.0, 2.0]),
    ("integrator, pole and a zero", [1.0, 3.0], [1.0, 1.0, 0.0]),
    ("pole-zero pair", [1.0, 2.0], [1.0, 1.0]),
]


def fmt(v):
    return "{" + ", ".join(repr(float(x)) for x in v) + "}"


def real_points(num, den):
    n = np.poly1d(num)
    d = np.poly1d(den)
    cond = n * d.deriv() - n.deriv() * d
    pts = []
    for r in np.roots(cond.coeffs):
        if abs(r.imag) > 1e-12:
            continue
        x = r.real
        k = -d(x) / n(x)
        if k > 0:
            pts.append(x)
    return sorted(pts)


print("// Written by tests/lsysplot/root_locus_reference.py (numpy %s): do not edit." % np.__version__)
print("// name, num, den, poles (re, im), zeros (re, im), real-axis meeting points")
print("static const LocusCase kLocusCases[] = {")
for name, num, den in loops:
    p = np.roots(den)
    z = np.roots(num) if len(num) > 1 else np.array([])
    print('  {"%s", %s, %s, %s, %s, %s, %s, %s},' % (
        name, fmt(num), fmt(den), fmt(p.real), fmt(p.imag), fmt(np.real(z)), fmt(np.imag(z)),
        fmt(real_points(num, den))))
print("};")
