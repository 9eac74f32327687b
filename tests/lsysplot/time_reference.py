#!/usr/bin/python3
# Writes time_reference.inc beside this script: step and impulse responses
# of random stable systems by scipy.signal, at the time points the data
# forms of step, impulse, dstep and dimpulse return with automatic limits
# on a cleared figure.
# - Continuous transfer functions (denominator degree 1 to 6, poles with
#   real parts at most -0.2) and state-space models (1 to 5 states, 1 to 3
#   outputs, A shifted to have its eigenvalues left of -0.25): scipy.signal
#   step and impulse at t = k*dt, k = 0 ... 200, dt = T/200 with T the sum of
#   10/|p| over the poles (numpy.roots, numpy.linalg.eigvals).
# - Discrete transfer functions and state-space models (poles of modulus
#   0.2 to 0.9, sampling times 0.05 to 1): scipy.signal dstep and dimpulse
#   (through dlsim with their inputs, see discrete_response) for
#   k = 0 ... Ns, Ns = ceil(T/Ts) with T the sum of 10/|ln(z)/Ts|. Cases
#   whose T/Ts lies within 1e-6 of a whole number are skipped (the last bits
#   of any root finder decide them).
# Poles of one system lie at least 0.05 apart.
# Each case keeps 21 of its rows (the rows of the data form, leading points
# counted), their times, the response values and the largest magnitude of
# the whole response, against which the tests measure the error.
# Coefficients are multiples of 1/16 or written with repr, so that they are
# exact in text.
#
#   /usr/bin/python3 tests/lsysplot/time_reference.py
#
# Needs Debian's python3-numpy and python3-scipy; the tests read the .inc it
# wrote and do not run python.
import os
import numpy as np
import scipy
import scipy.signal as sig
import warnings

warnings.simplefilter("ignore", sig.BadCoefficients)
rng = np.random.default_rng(20261227)


def num_text(v):
    return repr(float(v))


def row_text(v):
    return "[" + " ".join(num_text(x) for x in np.ravel(v)) + "]"


def matrix_text(M):
    M = np.atleast_2d(M)
    return "[" + "; ".join(" ".join(num_text(x) for x in r) for r in M) + "]"


def sixteenths(*shape):
    return rng.integers(-40, 41, size=shape) / 16.0


def span_continuous(poles):
    T = 0.0
    for p in poles:
        if abs(p) ** 2 > 1e-6:
            T += 10 / abs(p)
    if T == 0:
        T = 10.0
    return min(T, 1e6)


def span_discrete(poles, Ts):
    s = [complex(np.log(abs(z)), np.arctan2(z.imag, z.real)) / Ts for z in poles]
    return span_continuous(s)


def apart(poles):
    """Poles at least 0.05 apart: closer ones leave the root finders (and so
    the span and the time step) less than full precision."""
    return all(abs(a - b) >= 0.05 for i, a in enumerate(poles) for b in poles[i + 1:])


def stable_poles(count, lo, hi):
    while True:
        out = some_stable_poles(count, lo, hi)
        if apart(out):
            return out


def some_stable_poles(count, lo, hi):
    """count poles: real ones and conjugate pairs, real parts in [lo, hi]."""
    out = []
    while len(out) < count:
        if count - len(out) >= 2 and rng.random() < 0.5:
            re, im = rng.uniform(lo, hi), rng.uniform(0.1, 4)
            out += [complex(re, im), complex(re, -im)]
        else:
            out.append(complex(rng.uniform(lo, hi), 0))
    return out


def discrete_poles(count):
    while True:
        out = some_discrete_poles(count)
        if apart(out):
            return out


def some_discrete_poles(count):
    out = []
    while len(out) < count:
        r = rng.uniform(0.2, 0.9)
        if count - len(out) >= 2 and rng.random() < 0.5:
            a = rng.uniform(0.2, 2.8)
            out += [r * complex(np.cos(a), np.sin(a)), r * complex(np.cos(a), -np.sin(a))]
        else:
            out.append(complex(r if rng.random() < 0.7 else -r, 0))
    return out


def keep_rows(count):
    """21 rows spread over count rows, the first and the last included."""
    return sorted(set(int(round(i * (count - 1) / 20)) for i in range(21)))


cases = []


def add_case(line, t, y, lead):
    """t (N), y (N x c) of the samples; lead leading rows (time t0, value 0) come first."""
    y = np.reshape(np.asarray(y, dtype=float), (len(t), -1))
    full_t = np.concatenate([np.zeros(lead), t])
    full_y = np.vstack([np.zeros((lead, y.shape[1])), y])
    rows = keep_rows(len(full_t))
    scale = max(1.0, float(np.max(np.abs(full_y)))) if full_y.size else 1.0
    cases.append((line, len(full_t), y.shape[1], rows, full_t[rows], full_y[rows], scale))


def continuous_tf(mode):
    dd = int(rng.integers(1, 7))
    poles = stable_poles(dd, -5, -0.2)
    lead = float(rng.integers(1, 33)) / 16.0
    den = np.real(np.poly(poles)) * lead
    den = np.round(den * 2 ** 20) / 2 ** 20  # exact in text and close to the poles
    nd = int(rng.integers(0, dd + 1 if mode == "step" else dd))
    num = sixteenths(nd + 1)
    if num[0] == 0:
        num[0] = 1.0
    T = span_continuous(np.roots(den))
    dt = (T - 0) * 0.005
    t = np.array([k * dt for k in range(201)])
    if mode == "step":
        _, y = sig.step((num, den), T=t)
    else:
        _, y = sig.impulse((num, den), T=t)
    add_case("%s(%s, %s)" % (mode, row_text(num), row_text(den)), t, y, 2)


def continuous_ss(mode):
    n = int(rng.integers(1, 6))
    p = int(rng.integers(1, 4))
    A = sixteenths(n, n)
    shift = np.ceil((np.max(np.real(np.linalg.eigvals(A))) + 0.25) * 16) / 16
    A = A - max(shift, 0.0) * np.eye(n)
    if not apart(list(np.linalg.eigvals(A))):
        return
    B = sixteenths(n, 1)
    C = sixteenths(p, n)
    D = sixteenths(p, 1) if mode == "step" else np.zeros((p, 1))
    T = span_continuous(np.linalg.eigvals(A))
    dt = (T - 0) * 0.005
    t = np.array([k * dt for k in range(201)])
    if mode == "step":
        _, y = sig.step((A, B, C, D), T=t)
    else:
        _, y = sig.impulse((A, B, C, D), T=t)
    line = "%s(%s, %s, %s, %s)" % (mode, matrix_text(A), matrix_text(B), matrix_text(C), matrix_text(D))
    add_case(line, t, y, 2)


def sample_count(T, Ts):
    q = T * (1 / Ts)
    if abs(q - round(q)) < 1e-6:
        return None
    return int(np.ceil(q))


def discrete_response(system, mode, Ns):
    """dstep or dimpulse for k = 0 ... Ns: scipy's dlsim with their inputs
    (a unit step, a unit pulse), given as a sequence, since dstep and
    dimpulse with n points may lose the last one to rounding in
    floor(((n - 1) * Ts) / Ts)."""
    u = np.ones(Ns + 1) if mode == "dstep" else np.concatenate([[1.0], np.zeros(Ns)])
    y = sig.dlsim(system, u)[1]
    if Ns >= 20:  # where dstep and dimpulse keep their points, they agree
        f = sig.dstep if mode == "dstep" else sig.dimpulse
        _, (y2,) = f(system, n=Ns + 1)
        m = min(len(y2), len(y))
        assert np.allclose(y2[:m], y[:m], rtol=1e-12, atol=1e-12)
    return y


def discrete_tf(mode):
    dd = int(rng.integers(1, 6))
    poles = discrete_poles(dd)
    Ts = [0.05, 0.1, 0.25, 0.5, 1.0][int(rng.integers(0, 5))]
    den = np.real(np.poly(poles)) * float(rng.integers(1, 33)) / 16.0
    den = np.round(den * 2 ** 20) / 2 ** 20
    nd = int(rng.integers(0, dd + 1))
    num = sixteenths(nd + 1)
    if num[0] == 0:
        num[0] = 1.0
    Ns = sample_count(span_discrete(np.roots(den), Ts), Ts)
    if Ns is None:
        return
    y = discrete_response((num, den, Ts), mode, Ns)
    t = np.array([k * Ts for k in range(Ns + 1)])
    add_case("%s(%s, %s, %s)" % (mode, row_text(num), row_text(den), num_text(Ts)), t, y, 1)


def discrete_ss(mode):
    n = int(rng.integers(1, 6))
    p = int(rng.integers(1, 4))
    M = rng.uniform(-1, 1, size=(n, n))
    rho = max(abs(np.linalg.eigvals(M)))
    A = M * (rng.uniform(0.3, 0.9) / rho)
    if min(abs(np.linalg.eigvals(A))) < 0.05 or not apart(list(np.linalg.eigvals(A))):
        return  # a pole near 0 (ln|z| is huge, its term vanishes) or poles too close
    B = sixteenths(n, 1)
    C = sixteenths(p, n)
    D = sixteenths(p, 1)
    Ts = [0.05, 0.1, 0.25, 0.5, 1.0][int(rng.integers(0, 5))]
    Ns = sample_count(span_discrete(np.linalg.eigvals(A), Ts), Ts)
    if Ns is None:
        return
    y = discrete_response((A, B, C, D, Ts), mode, Ns)
    t = np.array([k * Ts for k in range(Ns + 1)])
    line = "%s(%s, %s, %s, %s, %s)" % (mode, matrix_text(A), matrix_text(B), matrix_text(C), matrix_text(D),
                                       num_text(Ts))
    add_case(line, t, y, 1)


for _ in range(70):
    continuous_tf("step")
for _ in range(60):
    continuous_tf("impulse")
for _ in range(70):
    continuous_ss("step")
for _ in range(60):
    continuous_ss("impulse")
for _ in range(50):
    discrete_tf("dstep")
for _ in range(40):
    discrete_tf("dimpulse")
for _ in range(50):
    discrete_ss("dstep")
for _ in range(40):
    discrete_ss("dimpulse")

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "time_reference.inc"), "w") as f:
    f.write("// Written by tests/lsysplot/time_reference.py (numpy %s, scipy %s): do not edit.\n"
            % (np.__version__, scipy.__version__))
    f.write("// call, rows, curves, kept rows, their times, their values (row by row), scale\n")
    f.write("static const TimeCase kTimeCases[] = {\n")
    for line, rows, cols, kept, t, y, scale in cases:
        f.write('  {"%s", %d, %d, {%s}, {%s}, {%s}, %s},\n'
                % (line, rows, cols, ", ".join(str(r) for r in kept), ", ".join(repr(float(x)) for x in t),
                   ", ".join(repr(float(x)) for x in np.ravel(y)), repr(scale)))
    f.write("};\n")
print("%d cases" % len(cases))
