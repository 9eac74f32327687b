#!/usr/bin/python3
# Writes ode_events_reference.inc beside this file: reference solutions of
# event problems from scipy.integrate.solve_ivp (RK45 with rtol 1e-12,
# atol 1e-12, events located by its own root finder), which
# ode_events_reference_test.cpp compares the event-location integrator
# with. The test runs no python; run this script to write the file again:
#
#   /usr/bin/python3 tests/mathlib/ode_events_reference.py
#
# Needs Debian's python3-scipy. Each problem stores the event times, the
# states at the events and the states at the half units of time (where
# the test places time events, so that its output holds them).
import os
import numpy as np
from scipy.integrate import solve_ivp

TOL = dict(method="RK45", rtol=1e-12, atol=1e-12, dense_output=True)
HALVES = [0.5 * j for j in range(1, 21)]


def bouncing_ball():
    # y = [height, speed] falling from 10 m; each impact keeps 0.9 of the
    # speed (solve_ivp stops at the impact and starts again reflected).
    def fall(t, y):
        return [y[1], -9.81]

    def ground(t, y):
        return y[0]

    ground.terminal = True
    ground.direction = -1
    t, y, tend = 0.0, [10.0, 0.0], 10.0
    pieces, te, ye = [], [], []
    while t < tend:
        s = solve_ivp(fall, (t, tend), y, events=ground, **TOL)
        pieces.append((t, s.t[-1], s.sol))
        if s.status != 1:
            break
        t = s.t_events[0][0]
        yb = s.y_events[0][0]
        te.append(t)
        ye.append(list(yb))
        y = [0.0, -0.9 * yb[1]]
    at = []
    for h in HALVES:
        for lo, hi, sol in pieces:
            if lo <= h <= hi:
                at.append(list(sol(h)))
                break
    return te, ye, at


def van_der_pol():
    # mu = 1 from [2, 0]; the events are the zeros of y(1) in both directions.
    def vdp(t, y):
        return [y[1], (1 - y[0] ** 2) * y[1] - y[0]]

    def zero(t, y):
        return y[0]

    s = solve_ivp(vdp, (0, 10), [2.0, 0.0], events=zero, **TOL)
    return list(s.t_events[0]), [list(v) for v in s.y_events[0]], [list(s.sol(h)) for h in HALVES]


def rows(name, values):
    flat = np.array(values, dtype=float).reshape(len(values), -1)
    text = ",\n".join("    {" + ", ".join(repr(float(v)) for v in r) + "}" for r in flat)
    return "const double %s[][%d] = {\n%s,\n};\n" % (name, flat.shape[1], text)


out = ["// Written by ode_events_reference.py (scipy.integrate.solve_ivp, RK45,\n"
       "// rtol = atol = 1e-12); do not edit.\n"]
for prefix, problem in (("kBall", bouncing_ball), ("kVdp", van_der_pol)):
    te, ye, at = problem()
    out.append(rows(prefix + "EventTimes", [[v] for v in te]))
    out.append(rows(prefix + "EventStates", ye))
    out.append(rows(prefix + "HalfStates", at))
path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ode_events_reference.inc")
with open(path, "w") as f:
    f.write("".join(out))
