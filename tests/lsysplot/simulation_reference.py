#!/usr/bin/python3
# Writes simulation_reference.inc beside this script: simulated and
# initial-condition responses of random stable systems by scipy.signal, at
# the time points the commands use, for the data forms of lsim, dlsim,
# initial and dinitial.
# - lsim of transfer functions and state-space models with fewer than 200
#   given samples: the grid of 201 times T0 + k*dt (dt = span*0.005, times by
#   repeated addition), the input resampled onto it by the commands' rule
#   (linear between the bracketing samples, 0 before the first and from the
#   first grid time at or after the last given time on), then
#   scipy.signal.lsim with linear interpolation of the input on that grid,
#   which the first-order hold reproduces exactly at the grid times. The
#   recurrences start from rest with the input 0 before the first grid time,
#   as if the input rose from 0 over the interval before it; the inputs here
#   start at 0, where that is the response of the system at rest.
# - lsim of transfer functions with 200 or more samples: the samples used as
#   they are on the grid of step t(2) - t(1), 0 beyond the last.
# - dlsim: scipy.signal.dlsim on the input samples (Ts a power of two, so
#   that the sample count is the input's).
# - initial: scipy.signal.lsim from the initial state with zero input at the
#   times 0, 0, k*dt (k = 0 ... 200, dt = T*0.005), T the span from the
#   eigenvalues (sum of 10/|p|); dinitial: scipy.signal.dlsim from x0, shifted
#   by one sample (the commands show the initial state from k = 1), after the
#   leading point (0, 0), on k = 0 ... ceil(T/Ts). Cases whose T/Ts lies
#   within 1e-6 of an integer are not written.
# Each case is the command text the test types, the number of rows, and the
# times and outputs (row by row) at every seventh row and the last.
#
#   /usr/bin/python3 tests/lsysplot/simulation_reference.py
#
# Needs Debian's python3-numpy and python3-scipy; the test reads the .inc it
# wrote and does not run python.
import math
import os

import numpy as np
import scipy
import scipy.signal as sig

rng = np.random.default_rng(20261227)


def sixteenths(*shape):
    return rng.integers(-40, 41, size=shape) / 16.0


def num_text(x):
    return repr(float(x))


def mat(M):
    M = np.atleast_2d(np.asarray(M, dtype=float))
    return "[" + "; ".join(", ".join(num_text(v) for v in row) for row in M) + "]"


def col(v):
    return "[" + "; ".join(num_text(x) for x in v) + "]"


def stable_poles(k, discrete):
    out = []
    while len(out) < k:
        if k - len(out) >= 2 and rng.random() < 0.5:
            if discrete:
                r, a = rng.uniform(0.2, 0.9), rng.uniform(0.2, 2.8)
                z = r * complex(math.cos(a), math.sin(a))
            else:
                z = complex(rng.uniform(-3, -0.3), rng.uniform(0.3, 3))
            out += [z, z.conjugate()]
        else:
            out.append(rng.uniform(-0.9, 0.9) if discrete else rng.uniform(-4, -0.3))
    return out


def stable_matrix(n, discrete):
    """A real matrix with the given stable poles, in a random basis."""
    poles = stable_poles(n, discrete)
    J = np.zeros((n, n))
    i = 0
    while i < n:
        z = poles[i]
        if isinstance(z, complex) and z.imag != 0:
            J[i:i + 2, i:i + 2] = [[z.real, z.imag], [-z.imag, z.real]]
            i += 2
        else:
            J[i, i] = z.real if isinstance(z, complex) else z
            i += 1
    while True:
        S = rng.uniform(-1, 1, size=(n, n)) + 2 * np.eye(n)
        if np.linalg.cond(S) < 20:
            return S @ J @ np.linalg.inv(S)


def tf(discrete):
    dd = int(rng.integers(1, 5))
    den = np.real(np.poly(stable_poles(dd, discrete))) * rng.choice([1.0, 2.0, 0.5])
    nd = int(rng.integers(0, dd + 1))
    num = sixteenths(nd + 1)
    if num[0] == 0:
        num[0] = 1.0
    return num, den


def span(poles, Ts=None):
    T = 0.0
    for z in poles:
        s = complex(z)
        if Ts is not None:
            s = complex(math.log(abs(s)), math.atan2(s.imag, s.real)) / Ts
        if abs(s) ** 2 > 1e-6:
            T += 10 / abs(s)
    T = min(T, 1e6)
    return T if T > 0 else 10.0


def grid(T0, T1, dt):
    """ceil((T1 - T0)/dt + 1) times by repeated addition."""
    N = max(0, math.ceil((T1 - T0) / dt + 1))
    out, tau = [], T0
    for _ in range(N):
        out.append(tau)
        tau = tau + dt
    return np.array(out)


def resample(t, U, taus):
    """The commands' input rule at the grid times; U has one row a sample."""
    U = np.atleast_2d(U)
    out = np.zeros((len(taus), U.shape[1]))
    j, ended = 0, False
    for k, tau in enumerate(taus):
        if not ended and tau >= t[-1]:
            ended = True
        if ended or tau < t[0]:
            continue
        while j + 2 < len(t) and tau >= t[j + 1]:
            j += 1
        t0, t1 = t[j], t[j + 1]
        out[k] = (U[j] * (t1 - tau) + U[j + 1] * (tau - t0)) / (t1 - t0)
    return out


def lsim_on(system, taus, Ugrid, X0=None):
    if len(taus) == 1:
        taus = np.array([taus[0], taus[0] + 1.0])
        Ugrid = np.vstack([Ugrid, Ugrid])
    _, y, _ = sig.lsim(system, Ugrid, taus, X0=X0, interp=True)
    return np.atleast_2d(np.asarray(y).reshape(len(taus), -1))


def picked(N):
    return sorted(set(list(range(0, N, 7)) + [N - 1]))


cases = []


def add(command, t, Y):
    Y = np.atleast_2d(np.asarray(Y).reshape(len(t), -1))
    rows = picked(len(t))
    cases.append((command, len(t), Y.shape[1], rows, [t[r] for r in rows], [Y[r] for r in rows]))


def lsim_tf_grid():
    num, den = tf(False)
    T1 = float(rng.choice([5.0, 8.0, 10.0, 20.0]))
    t = np.array([T1 * j / 20 for j in range(21)])
    u = sixteenths(21)
    u[0] = 0
    taus = grid(0.0, T1, (T1 - 0.0) * 0.005)
    y = lsim_on((num, den), taus, resample(t, u[:, None], taus)[:, 0])
    add("lsim(%s, %s, %s, %s)" % (mat(num), mat(den), mat(u), mat(t)), taus, y)


def lsim_tf_direct():
    num, den = tf(False)
    L = int(rng.integers(200, 241))
    h = float(rng.choice([0.05, 0.04, 0.1]))
    t = np.arange(L) * h
    u = sixteenths(L)
    u[0] = 0
    dt = t[1] - t[0]
    taus = grid(t[0], t[-1], dt)
    ug = np.zeros(len(taus))
    ug[: min(L, len(taus))] = u[: len(taus)]
    y = lsim_on((num, den), taus, ug)
    add("lsim(%s, %s, %s, (0:%d)*%s)" % (mat(num), mat(den), col(u), L - 1, repr(h)), taus, y)


def lsim_ss():
    n, m, p = int(rng.integers(1, 5)), int(rng.integers(1, 3)), int(rng.integers(1, 4))
    A = stable_matrix(n, False)
    B, C, D = sixteenths(n, m), sixteenths(p, n), sixteenths(p, m)
    T1 = float(rng.choice([5.0, 10.0, 20.0]))
    t = np.array([T1 * j / 20 for j in range(21)])
    U = sixteenths(21, m)
    U[0] = 0
    taus = grid(0.0, T1, (T1 - 0.0) * 0.005)
    y = lsim_on((A, B, C, D), taus, resample(t, U, taus))
    add("lsim(%s, %s, %s, %s, %s, %s)" % (mat(A), mat(B), mat(C), mat(D), mat(U), mat(t)), taus, y)


def dlsim_tf():
    num, den = tf(True)
    Ts = float(rng.choice([1.0, 0.5, 0.25]))
    L = int(rng.integers(20, 61))
    u = sixteenths(L)
    y = sig.dlsim((num, den, Ts), u)[1]
    add("dlsim(%s, %s, %s, %s)" % (mat(num), mat(den), mat(u), repr(Ts)), np.arange(L) * Ts, y)


def dlsim_ss():
    n, m, p = int(rng.integers(1, 5)), int(rng.integers(1, 3)), int(rng.integers(1, 4))
    A = stable_matrix(n, True)
    B, C, D = sixteenths(n, m), sixteenths(p, n), sixteenths(p, m)
    Ts = float(rng.choice([1.0, 0.5, 0.25]))
    L = int(rng.integers(20, 61))
    U = sixteenths(L, m)
    y = sig.dlsim((A, B, C, D, Ts), U)[1]
    add("dlsim(%s, %s, %s, %s, %s, %s)" % (mat(A), mat(B), mat(C), mat(D), mat(U), repr(Ts)), np.arange(L) * Ts, y)


def initial_ss():
    n, p = int(rng.integers(1, 5)), int(rng.integers(1, 4))
    A = stable_matrix(n, False)
    C, x0 = sixteenths(p, n), sixteenths(n)
    T = span(np.linalg.eigvals(A))
    dt = T * 0.005
    taus = np.array([k * dt for k in range(201)])
    y = lsim_on((A, np.zeros((n, 1)), C, np.zeros((p, 1))), taus, np.zeros(201), X0=x0)
    t = np.concatenate([[0.0, 0.0], taus])
    Y = np.vstack([np.zeros((2, p)), y])
    add("initial(%s, %s, %s)" % (mat(A), mat(C), col(x0)), t, Y)


def dinitial_ss():
    while True:
        n, p = int(rng.integers(1, 5)), int(rng.integers(1, 4))
        A = stable_matrix(n, True)
        Ts = float(rng.choice([1.0, 0.5, 0.25]))
        T = span(np.linalg.eigvals(A), Ts)
        r = T * (1 / Ts)
        if abs(r - round(r)) > 1e-6:
            break
    C, x0 = sixteenths(p, n), sixteenths(n)
    Ns = math.ceil(r)
    y = sig.dlsim((A, np.zeros((n, 1)), C, np.zeros((p, 1)), Ts), np.zeros(Ns), x0=x0)[1]
    y = np.atleast_2d(np.asarray(y).reshape(Ns, p))
    t = np.concatenate([[0.0], np.arange(Ns + 1) * Ts])
    Y = np.vstack([np.zeros((2, p)), y])
    add("dinitial(%s, %s, %s, %s)" % (mat(A), mat(C), repr(Ts), col(x0)), t, Y)


for make in (lsim_tf_grid, lsim_tf_direct, lsim_ss, dlsim_tf, dlsim_ss, initial_ss, dinitial_ss):
    for _ in range(45):
        make()

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "simulation_reference.inc"), "w") as f:
    f.write("// Written by tests/lsysplot/simulation_reference.py (numpy %s, scipy %s): do not edit.\n"
            % (np.__version__, scipy.__version__))
    f.write("// command, rows, curves, picked rows, times at them, outputs at them (row by row)\n")
    f.write("static const SimulationCase kSimulationCases[] = {\n")
    for command, N, c, rows, ts, ys in cases:
        f.write('  {"%s", %d, %d, {%s}, {%s}, {%s}},\n' % (
            command, N, c, ", ".join(str(r) for r in rows), ", ".join(repr(float(x)) for x in ts),
            ", ".join(repr(float(v)) for y in ys for v in np.ravel(y))))
    f.write("};\n")
