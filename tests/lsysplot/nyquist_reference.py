#!/usr/bin/python3
# Writes nyquist_reference.inc beside this script: reference responses for
# the data forms of nyquist, nichols, dnyquist and dnichols at given
# frequency vectors.
# - Continuous transfer functions (numerator degree 0 to one above the
#   denominator's, denominators of degree 1 to 6) at frequencies w:
#   G(j w) by scipy.signal.freqresp, checked here against numpy.polyval.
# - Discrete transfer functions (Ts = 1) at angles w in [0, pi]: G(e^(j w))
#   by scipy.signal.freqz of the rows padded to one length, checked against
#   numpy.polyval.
# The Nichols phase is numpy.angle unwrapped by the plots' rule: against the
# previous point's phase (-pi/2 before the first), whole turns of 2 pi while
# it lies more than pi above, then below, at most 20 each.
# Coefficients are multiples of 1/16 and frequencies are written with repr,
# so that they are exact in text.
#
#   /usr/bin/python3 tests/lsysplot/nyquist_reference.py
#
# Needs Debian's python3-numpy and python3-scipy; the test reads the .inc it
# wrote and does not run python.
import os
import numpy as np
import scipy
import scipy.signal as sig

rng = np.random.default_rng(20261227)


def coefficients(n, lead=True):
    c = rng.integers(-48, 49, size=n) / 16.0
    if lead and c[0] == 0:
        c[0] = 1.0
    return c


def stable_den(degree):
    # Poles in the open left half plane, so that the responses stay moderate.
    while True:
        d = coefficients(degree + 1)
        if np.all(np.real(np.roots(d)) < -0.05):
            return d


def schur_den(degree):
    while True:
        d = coefficients(degree + 1)
        if np.all(np.abs(np.roots(d)) < 0.95):
            return d


def unwrap(phases):
    out = []
    ref = -np.pi / 2
    for phi in phases:
        for _ in range(20):
            if not phi > ref + np.pi:
                break
            phi -= 2 * np.pi
        for _ in range(20):
            if not phi < ref - np.pi:
                break
            phi += 2 * np.pi
        out.append(phi)
        ref = phi
    return np.array(out)


def nums(v):
    return "{" + ", ".join(repr(float(x)) for x in np.ravel(v)) + "}"


def case(num, den, w, G):
    return "  {%s, %s, %s, %s, %s, %s, %s},\n" % (
        nums(num), nums(den), nums(w), nums(G.real), nums(G.imag), nums(np.abs(G)), nums(unwrap(np.angle(G))))


lines = []
lines.append("// Written by tests/lsysplot/nyquist_reference.py (numpy %s, scipy %s): do not edit.\n"
             % (np.__version__, scipy.__version__))
lines.append("// num, den, frequencies, Re G, Im G, |G|, unwrapped phase\n")
lines.append("static const ResponseCase kContinuousCases[] = {\n")
for k in range(24):
    dd = 1 + k % 6
    nd = min(dd + 1, int(rng.integers(0, dd + 2)))
    num = coefficients(nd + 1)
    den = stable_den(dd)
    count = int(rng.integers(1, 9))
    w = np.sort(np.exp(rng.uniform(-3, 3, size=count)))
    if k % 5 == 0:
        w = np.concatenate(([0.0], w))
    if nd <= dd:
        _, G = sig.freqresp(sig.lti(num, den), w)
    else:  # scipy's lti wants a proper system: the improper ones by polyval alone
        G = np.polyval(num, 1j * w) / np.polyval(den, 1j * w)
    direct = np.polyval(num, 1j * w) / np.polyval(den, 1j * w)
    assert np.allclose(G, direct, rtol=1e-10, atol=1e-12)
    lines.append(case(num, den, w, G))
lines.append("};\n")
lines.append("static const ResponseCase kDiscreteCases[] = {\n")
for k in range(16):
    dd = 1 + k % 5
    nd = int(rng.integers(0, dd + 1))
    num = coefficients(nd + 1)
    den = schur_den(dd)
    count = int(rng.integers(1, 9))
    w = np.sort(rng.uniform(0, np.pi, size=count))
    if k % 4 == 0:
        w = np.concatenate(([0.0], w, [np.pi]))
    b = np.concatenate((np.zeros(dd - nd), num))
    _, G = sig.freqz(b, den, worN=w)
    z = np.exp(1j * w)
    direct = np.polyval(num, z) / np.polyval(den, z)
    assert np.allclose(G, direct, rtol=1e-10, atol=1e-12)
    lines.append(case(num, den, w, G))
lines.append("};\n")

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "nyquist_reference.inc"), "w") as f:
    f.writelines(lines)
