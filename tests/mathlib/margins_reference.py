#!/usr/bin/python3
# Writes margins_reference.inc beside this script: gain and phase margins of
# continuous and discrete loop transfer functions, with the frequencies (for
# discrete loops the angles on the unit circle) at which they occur.
#
# The crossings are found independently of the sweep under test: L is
# evaluated directly (numpy.polyval at s = i*w, w = tan(t/2), or at
# z = e^(i*t)) on a grid of 20000 angles in (0, pi), and every sign change of
# Im L and of |L| - 1 is refined by scipy.optimize.brentq. The crossings are
# then taken in increasing angle through the selection rules of the margins
# (the first crossing sets both gain margins, a later one replaces the upper
# or the lower one; a loop with a pole at z = 1 starts from [-Inf, +Inf] at
# [0, pi]; the value at z = -1, i.e. at infinite frequency, is offered at pi
# when Im L changes sign there and once more at the end). The phase margin
# is the smallest |atan2(-Im L, -Re L)| over the crossings of |L| = 1.
# Stability of the closed loop comes from numpy.roots of den + num. The
# discrete loops include zero-order-hold discretisations of continuous ones
# by scipy.signal.cont2discrete.
#
#   /usr/bin/python3 tests/mathlib/margins_reference.py
#
# Needs Debian's python3-numpy and python3-scipy; the tests read the .inc it
# wrote and do not run python.
import os
import numpy as np
import scipy
import scipy.signal as sig
from scipy.optimize import brentq

np.seterr(divide="ignore")  # -1/0 is an infinite margin
rng = np.random.default_rng(20261227)


def nums(v):
    return "{" + ", ".join(repr(float(x)) for x in np.ravel(v)) + "}"


def closed_loop(num, den):
    cl = np.array(den, dtype=float).copy()
    cl[len(den) - len(num):] += num
    return cl


def stable(num, den, discrete):
    r = np.roots(closed_loop(num, den))
    return bool(np.all(np.abs(r) < 1)) if discrete else bool(np.all(r.real < 0))


def margins(num, den, discrete):
    if discrete:
        def L(t):
            z = np.exp(1j * t)
            return np.polyval(num, z) / np.polyval(den, z)
        at_pi = np.polyval(num, -1.0) / np.polyval(den, -1.0)
        at_zero = np.polyval(num, 1.0) / np.polyval(den, 1.0) if np.polyval(den, 1.0) else None
    else:
        def L(t):
            s = 1j * np.tan(t / 2)
            return np.polyval(num, s) / np.polyval(den, s)
        at_pi = num[0] / den[0] if len(num) == len(den) else 0.0
        at_zero = num[-1] / den[-1] if den[-1] else None
    # A pole at z = 1 (s = 0); the loops here have it exactly or not at all.
    integrator = abs(np.sum(den) / np.sum(np.abs(den))) < 1e-6 if discrete else den[-1] == 0
    grid = np.linspace(1e-9, np.pi - 1e-9, 20001)
    vals = np.array([L(t) for t in grid])
    events = []  # (angle, kind, value)
    for k in range(len(grid) - 1):
        a, b = grid[k], grid[k + 1]
        if np.sign(vals[k].imag) != np.sign(vals[k + 1].imag):
            t = brentq(lambda x: L(x).imag, a, b, xtol=1e-15)
            events.append((t, "real", L(t).real))
        ma, mb = abs(vals[k]) - 1, abs(vals[k + 1]) - 1
        if np.sign(ma) != np.sign(mb):
            t = brentq(lambda x: abs(L(x)) - 1, a, b, xtol=1e-15)
            v = L(t)
            events.append((t, "unit", abs(np.arctan2(-v.imag, -v.real))))
    gm, wgm, init = [np.nan, np.nan], [np.nan, np.nan], False

    def inv(x):  # -1/x, an infinity signed by a zero x
        return -1 / np.float64(x)

    def replace(x, v):
        if x < inv(gm[1]) and not (x <= -1 and gm[1] >= 1):
            gm[1], wgm[1] = inv(x), v
        elif inv(gm[0]) < x and (gm[0] > 1 or x < 1):
            gm[0], wgm[0] = inv(x), v

    def cross(x, v):
        nonlocal init
        if init:
            replace(x, v)
        else:
            gm[0] = gm[1] = inv(x)
            wgm[0] = wgm[1] = v
            init = True

    if integrator:
        gm, wgm, init = [-np.inf, np.inf], [0.0, np.pi], True
    else:
        cross(at_zero, 0.0)
    pm, wpm = 10.0, None
    for t, kind, v in events:
        if kind == "real":
            cross(v, t)
        elif v < pm:
            pm, wpm = v, t
    if abs(L(np.pi - 1e-3).imag) > 1e-12:
        cross(at_pi, np.pi)
    if init:
        replace(at_pi, np.pi)
    if not discrete:
        wgm = [np.inf if w == np.pi else np.tan(w / 2) for w in wgm]
        wpm = None if wpm is None else np.tan(wpm / 2)
    return gm, wgm, (pm if wpm is not None else None), wpm


loops = []  # (what, num, den, discrete)
for K in (1.0, 2.0, 4.0):
    loops.append(("%g/(s(s+1)(s+2))" % K, [K], [1.0, 3.0, 2.0, 0.0], False))
for K in (2.0, 4.0, 7.0):
    loops.append(("%g/(s+1)^3" % K, [K], [1.0, 3.0, 3.0, 1.0], False))
loops.append(("1/(s(s+1))", [1.0], [1.0, 1.0, 0.0], False))
loops.append(("10/(s(s+1)(s+5))", [10.0], [1.0, 6.0, 5.0, 0.0], False))
loops.append(("(s+1)/(s(s+2)(s+3))", [1.0, 1.0], [1.0, 5.0, 6.0, 0.0], False))
loops.append(("2(1-s/2)/((s+1)(1+s/2))", [-1.0, 2.0], [0.5, 1.5, 1.0], False))
loops.append(("0.5(s+3)/(s+1)", [0.5, 1.5], [1.0, 1.0], False))
loops.append(("3(s+2)/((s+1)(s^2+s+4)(s+0.5))", [3.0, 6.0], list(np.polymul([1.0, 2.0, 5.0, 4.0], [1.0, 0.5])), False))
for _ in range(8):
    a, b, c = np.sort(rng.uniform(0.2, 5, 3))
    den = np.poly([-a, -b, -c])
    # The gain at which the closed loop becomes unstable, then a fraction.
    kc = den[1] * den[2] - den[3]
    loops.append(("K/((s+%.3g)(s+%.3g)(s+%.3g))" % (a, b, c), [float(rng.uniform(0.2, 0.8)) * kc], den, False))
loops.append(("0.5/z", [0.5], [1.0, 0.0], True))
loops.append(("1/(z-1)", [1.0], [1.0, -1.0], True))
loops.append(("2/(z+0.5)", [2.0], [1.0, 0.5], True))
loops.append(("0.3/(z(z-0.5))", [0.3], [1.0, -0.5, 0.0], True))
loops.append(("0.2(z+0.5)/((z-1)(z-0.6))", [0.2, 0.1], [1.0, -1.6, 0.6], True))
continuous = [c for c in loops if not c[3]]
for what, num, den, _ in continuous[:10]:
    for ts in (0.1, 0.5):
        b, a, _ = sig.cont2discrete((num, den), ts, method="zoh")
        b = np.trim_zeros(np.ravel(b), "f")
        # A pole at s = 0 maps to exactly z = 1.
        loops.append(("zoh(%s, Ts=%g)" % (what, ts), list(b), list(a), True))
# Gain crossovers at 44.7 and 70.7 rad/s: the second lies beyond the angle
# 0.99*pi, which the sweep meets again past pi.
for K in (2000.0, 5000.0):
    loops.append(("%g/(s(s+1))" % K, [K], [1.0, 1.0, 0.0], False))

cases = []
for what, num, den, discrete in loops:
    num, den = np.array(num, dtype=float), np.array(den, dtype=float)
    if not stable(num, den, discrete):
        cases.append((what, num, den, discrete, False, None))
        continue
    cases.append((what, num, den, discrete, True, margins(num, den, discrete)))


def opt(x):
    return "{}" if x is None else nums([x])


lines = ["// what, num, den, discrete, stable, [gLow gHigh], their frequencies, phase margin, its frequency"]
lines.append("static const MarginCase kMarginCases[] = {")
for what, num, den, discrete, ok, m in cases:
    if not ok:
        lines.append('  {"%s", %s, %s, %d, 0, {}, {}, {}, {}},' % (what, nums(num), nums(den), int(discrete)))
        continue
    gm, wgm, pm, wpm = m
    lines.append('  {"%s", %s, %s, %d, 1, %s, %s, %s, %s},' % (what, nums(num), nums(den), int(discrete), nums(gm),
                                                              nums(wgm), opt(pm), opt(wpm)))
lines.append("};")

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "margins_reference.inc")
with open(out, "w") as f:
    f.write("// Written by tests/mathlib/margins_reference.py (numpy %s, scipy %s): do not edit.\n" %
            (np.__version__, scipy.__version__))
    f.write("\n".join(lines) + "\n")
