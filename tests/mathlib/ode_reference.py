#!/usr/bin/python3
# Writes ode_reference.inc beside this script: solutions of a few standard
# initial-value problems as ode45 and ode23 must give them, from two
# independent sources:
#   - a second implementation of the integrators in Python floats, with the
#     same Dormand-Prince 5(4) and Bogacki-Shampine 3(2) tables, the same
#     step rules (initial step 1e-5 of the span, factor 0.8 (RelTol/err)^p
#     within [0.5, 1.6], MaxStep 0.1 of the span, Refine points per step
#     from the continuous extension, the end test ten rounding units short
#     of tspan(2)) and the same order of operations, so that the number of
#     output rows and the output times are the integrators' own;
#   - scipy.integrate.solve_ivp (RK45 or RK23, rtol 1e-12, atol 1e-14)
#     evaluated at those times through its dense output, and the closed form
#     where the problem has one.
#
#   /usr/bin/python3 tests/mathlib/ode_reference.py
#
# Needs Debian's python3-numpy and python3-scipy; the tests read the .inc it
# wrote and do not run python.
import math
import os

import numpy as np
import scipy
from scipy.integrate import solve_ivp
from scipy.linalg import expm

DP = dict(
    n=5, k=4, p=1 / 5, refine=4,
    c=[1 / 5, 3 / 10, 4 / 5, 8 / 9, 1],
    b=[35 / 384, 0, 500 / 1113, 125 / 192, -2187 / 6784, 11 / 84],
    e=[71 / 57600, 0, -71 / 16695, 71 / 1920, -17253 / 339200, 22 / 525, -1 / 40],
    a=[[1 / 5, 0, 0, 0, 0],
       [3 / 40, 9 / 40, 0, 0, 0],
       [44 / 45, -56 / 15, 32 / 9, 0, 0],
       [19372 / 6561, -25360 / 2187, 64448 / 6561, -212 / 729, 0],
       [9017 / 3168, -355 / 33, 46732 / 5247, 49 / 176, -5103 / 18656]],
    d=[[1, -183 / 64, 37 / 12, -145 / 128],
       [0, 0, 0, 0],
       [0, 1500 / 371, -1000 / 159, 1000 / 371],
       [0, -125 / 32, 125 / 12, -375 / 64],
       [0, 9477 / 3392, -729 / 106, 25515 / 6784],
       [0, -11 / 7, 11 / 3, -55 / 28],
       [0, 3 / 2, -4, 5 / 2]],
)
BS = dict(
    n=2, k=3, p=1 / 3, refine=1,
    c=[1 / 2, 3 / 4],
    b=[2 / 9, 1 / 3, 4 / 9],
    e=[-5 / 72, 1 / 12, 1 / 9, -1 / 8],
    a=[[1 / 2, 0], [0, 3 / 4]],
    d=[[1, -4 / 3, 5 / 9], [0, 1, -2 / 3], [0, 4 / 3, -8 / 9], [0, -1, 1]],
)
EPS = 2.0 ** -52


def integrate(tb, f, t0, tf, y0, rtol=1e-3, atol=1e-6, refine=None, norm_control=False, max_step=None,
              initial_step=None):
    """The integrator's rules, operation by operation (real problems)."""
    n, k = tb["n"], tb["k"]
    m = n + 2
    d = len(y0)
    span = tf - t0
    h, min_step = 1e-5 * span, 1e-6 * span
    max_step = 0.1 * span if max_step is None else max_step
    h = h if initial_step is None else initial_step
    refine = tb["refine"] if refine is None else refine
    rtol, atol = max(rtol, EPS), max(atol, EPS)
    min_step = max(min_step, EPS)
    max_step = max(max_step, min_step)
    h = max(h, min_step)
    h = min(h, max_step, span)
    thr = atol / rtol
    t, y = t0, list(y0)
    K = [[0.0] * m for _ in range(d)]

    def put(j, v):
        for i in range(d):
            K[i][j] = v[i]

    out = [[t0] + list(y0)]
    put(0, f(t, y))
    evals = 1
    end = tf * (1 - 10 * EPS) if tf >= 0 else tf * (1 + 10 * EPS)
    while True:
        for i in range(2, n + 2):
            coef = tb["a"][i - 2]
            arg = []
            for r in range(d):
                s = 0.0
                for l in range(i - 1):
                    s += coef[l] * K[r][l]
                arg.append(y[r] + h * s)
            put(i - 1, f(t + tb["c"][i - 2] * h, arg))
            evals += 1
        ynew = []
        for r in range(d):
            s = 0.0
            for l in range(n + 1):
                s += tb["b"][l] * K[r][l]
            ynew.append(y[r] + h * s)
        put(m - 1, f(t + h, ynew))
        evals += 1
        E = []
        for r in range(d):
            s = 0.0
            for j in range(m):
                s += K[r][j] * tb["e"][j]
            E.append(s)
        if norm_control:
            se = sy = 0.0
            for r in range(d):
                se += abs(E[r]) * abs(E[r])
                sy += abs(ynew[r]) * abs(ynew[r])
            ny = math.sqrt(sy)
            err = h * math.sqrt(se) / (ny if ny > thr else thr)
        else:
            err = 0.0
            for r in range(d):
                my = abs(ynew[r])
                v = h * abs(E[r]) / (my if my > thr else thr)
                if not v <= err:
                    err = v
        accepted = err < rtol
        if accepted:
            rows = []
            for p in range(1, refine + 1):
                rows.append([t + p * h / refine if p < refine else t + h])
            for r in range(d):
                kd = []
                for q in range(k):
                    s = 0.0
                    for j in range(m):
                        s += K[r][j] * tb["d"][j][q]
                    kd.append(s)
                for p in range(1, refine + 1):
                    if p < refine:
                        sgm = p / refine
                        power, s = sgm, 0.0
                        for q in range(k):
                            s += power * kd[q]
                            power *= sgm
                        rows[p - 1].append(y[r] + h * s)
                    else:
                        rows[p - 1].append(ynew[r])
            out.extend(rows)
            t = t + h
            y = ynew
            for r in range(d):
                K[r][0] = K[r][m - 1]
        if err == 0:
            q = 1.6
        else:
            q = 0.8 * (rtol / err) ** tb["p"]
            q = max(q, 0.5)
            q = min(q, 1.6)
        h = h * q
        floor = 2.0 ** -48 * (t + 1)
        if h > max_step:
            h = max_step
        elif h < floor:
            h = floor
        if not t < end:
            break
        if not h >= min_step:
            raise RuntimeError("step size below MinStep")
        if t + h > tf:
            h = tf - t
    return out, evals


def decay(t, y):
    return [-y[0]]


def oscillator(t, y):
    return [y[1], -y[0]]


def vanderpol(t, y):
    return [y[1], (1 - y[0] * y[0]) * y[1] - y[0]]


LIN = [[-0.5, 2.0], [-2.0, -0.5]]


def linear(t, y):
    return [LIN[0][0] * y[0] + LIN[0][1] * y[1], LIN[1][0] * y[0] + LIN[1][1] * y[1]]


def closed_decay(t):
    return [math.exp(-t)]


def closed_oscillator(t):
    return [math.cos(t), -math.sin(t)]


def closed_linear(t):
    return list(expm(np.array(LIN) * t) @ np.array([1.0, 0.0]))


# Each case: the language's text of the problem (its right-hand side is
# defined by the test under the name given), the method, the Python
# function, the span, y0, the options, the closed form or None.
cases = [
    ("decay", "ode45", "[0 1]", "1", "[]", decay, (0.0, 1.0), [1.0], {}, closed_decay),
    ("decay", "ode23", "[0 1]", "1", "[]", decay, (0.0, 1.0), [1.0], {}, closed_decay),
    ("oscillator", "ode45", "[0 10]", "[1; 0]", "odeset('RelTol', 1e-6, 'AbsTol', 1e-9)", oscillator,
     (0.0, 10.0), [1.0, 0.0], dict(rtol=1e-6, atol=1e-9), closed_oscillator),
    ("oscillator", "ode23", "[0 10]", "[1; 0]", "odeset('RelTol', 1e-6, 'AbsTol', 1e-9)", oscillator,
     (0.0, 10.0), [1.0, 0.0], dict(rtol=1e-6, atol=1e-9), closed_oscillator),
    ("linear", "ode45", "[0 5]", "[1; 0]", "odeset('RelTol', 1e-7, 'AbsTol', 1e-10, 'Refine', 2)", linear,
     (0.0, 5.0), [1.0, 0.0], dict(rtol=1e-7, atol=1e-10, refine=2), closed_linear),
    ("vanderpol", "ode45", "[0 10]", "[2; 0]", "odeset('RelTol', 1e-6, 'AbsTol', 1e-9)", vanderpol,
     (0.0, 10.0), [2.0, 0.0], dict(rtol=1e-6, atol=1e-9), None),
    ("vanderpol", "ode23", "[0 10]", "[2; 0]", "odeset('RelTol', 1e-5, 'AbsTol', 1e-8, 'NormControl', true)",
     vanderpol, (0.0, 10.0), [2.0, 0.0], dict(rtol=1e-5, atol=1e-8, norm_control=True), None),
    ("vanderpol", "ode45", "[-1 2]", "[2; 0]", "odeset('MaxStep', 0.05, 'InitialStep', 0.5, 'Refine', 3)",
     vanderpol, (-1.0, 2.0), [2.0, 0.0], dict(refine=3, max_step=0.05, initial_step=0.5), None),
]


def nums(v):
    return "{" + ", ".join(repr(float(x)) for x in v) + "}"


lines = [
    "// Written by tests/mathlib/ode_reference.py (numpy %s, scipy %s): do not edit." % (np.__version__,
                                                                                        scipy.__version__),
    "// function, method, tspan, y0, options, d, evaluations, RelTol, rows [t y] of the integrator's rules,",
    "// solve_ivp at those times, the closed form at those times (empty: none)",
]
for name, method, span_text, y0_text, opt_text, f, span, y0, opts, closed in cases:
    tb = DP if method == "ode45" else BS
    out, evals = integrate(tb, f, span[0], span[1], y0, **opts)
    times = [r[0] for r in out]
    flat = [x for r in out for x in r]
    sol = solve_ivp(lambda t, y: f(t, y), span, y0, method="RK45" if method == "ode45" else "RK23", rtol=1e-12,
                    atol=1e-14, dense_output=True)
    ref = [x for t in times for x in sol.sol(t)]
    exact = [x for t in times for x in closed(t)] if closed else []
    lines.append('  {"%s", "%s", "%s", "%s", "%s", %d, %d, %r, %s, %s, %s},' %
                 (name, method, span_text, y0_text, opt_text, len(y0), evals, opts.get("rtol", 1e-3), nums(flat),
                  nums(ref), nums(exact)))
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "ode_reference.inc"), "w") as out:
    out.write("\n".join(lines) + "\n")
