#!/usr/bin/python3
# Prints the reference values that tests/transcripts/callbacks.orvt stores
# for the solvers that call a user function: the roots of a few standard
# problems as scipy.optimize.brentq finds them (xtol 1e-15), and minima on
# an interval as scipy.optimize.fminbound finds them (xtol 1e-12). The transcript
# holds the printed values; the tests run no python.
#
#   /usr/bin/python3 tests/mathlib/callback_reference.py
#
# Needs Debian's python3-scipy.
import math
from scipy.optimize import brentq, fminbound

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
