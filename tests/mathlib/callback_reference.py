#!/usr/bin/python3
# Prints the reference values that tests/transcripts/callbacks.orvt stores
# for the solvers that call a user function: the roots of a few standard
# problems as scipy.optimize.brentq finds them (xtol 1e-15), and minima on
# an interval as scipy.optimize.fminbound finds them (xtol 1e-12), minima
# of several variables by scipy.optimize.fmin (Nelder-Mead), and integrals
# by scipy.integrate.quad (relative tolerance 1e-13). The transcript
# holds the printed values; the tests run no python.
#
#   /usr/bin/python3 tests/mathlib/callback_reference.py
#
# Needs Debian's python3-scipy.
import math
import numpy as np
from scipy.integrate import quad
from scipy.optimize import brentq, fmin, fminbound, rosen

roots = [
    ("cos(x) - x", lambda x: math.cos(x) - x, 0, 1),
    ("x^3 - 2*x - 5", lambda x: x**3 - 2 * x - 5, 2, 3),
    ("exp(-x) - x", lambda x: math.exp(-x) - x, 0, 1),
    ("atan(x - 3)", lambda x: math.atan(x - 3), 0, 10),
]
for text, f, lo, hi in roots:
    print("fzero %-16s %r" % (text, brentq(f, lo, hi, xtol=1e-15)))

minima = [
    ("sin(x)", math.sin, 0, 2 * math.pi),
    ("x^3 - 2*x - 5", lambda x: x**3 - 2 * x - 5, 0, 2),
    ("-x*exp(-x)", lambda x: -x * math.exp(-x), 0, 5),
    ("(x^2 - 2)^2 + x/2", lambda x: (x * x - 2) ** 2 + 0.5 * x, 0, 3),
]
for text, f, lo, hi in minima:
    print("fminbnd %-18s %r" % (text, fminbound(f, lo, hi, xtol=1e-12)))

bowls = [
    ("Rosenbrock from [-1.2 1]", rosen, [-1.2, 1]),
    ("(x1^2 + x2^2)^2 from [1 1]", lambda v: (v[0] ** 2 + v[1] ** 2) ** 2, [1, 1]),
    ("sum((x - [1 2 3]).^2) from 0", lambda v: float(np.sum((v - np.array([1, 2, 3])) ** 2)), [0, 0, 0]),
    ("max(abs(x - 2) - 0.5, 0) from 0", lambda v: max(abs(v[0] - 2) - 0.5, 0), [0]),
]
for text, f, x0 in bowls:
    x = fmin(f, x0, xtol=1e-12, ftol=1e-30, maxiter=10000, maxfun=10000, disp=0)
    print("fminsearch %-34s %s f=%r" % (text, list(x), f(x)))

integrals = [
    ("exp(-x^2) on [0 2]", lambda x: math.exp(-x * x), 0, 2),
    ("1/(1+x^2) on [0 1]", lambda x: 1 / (1 + x * x), 0, 1),
    ("cos(x)*exp(x) on [0 pi]", lambda x: math.cos(x) * math.exp(x), 0, math.pi),
    ("log(1+x) on [0 1]", lambda x: math.log(1 + x), 0, 1),
]
for text, f, a, b in integrals:
    print("quad %-24s %r" % (text, quad(f, a, b, epsabs=0, epsrel=1e-13)[0]))
