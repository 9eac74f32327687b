#!/usr/bin/python3
# Writes freq_reference.inc beside this script: the reference values of the
# frequency-response kernels and of the default frequency ranges and time
# spans.
# - Transfer functions (degrees 0 to 8) at complex points (on the imaginary
#   axis, on the unit circle and elsewhere): num(s)/den(s) by numpy.polyval;
#   at the points s = i*w the values are checked here against
#   scipy.signal.freqresp of the same system.
# - State-space models (0 to 7 states, 1 to 4 inputs and outputs, D present
#   or absent) at complex points: G = C (sI - A)^-1 B + D by numpy.linalg.solve
#   and its singular values by numpy.linalg.svd (padded with zeros to m); the
#   single-input columns are checked against scipy.signal.freqresp.
# - Denominators and state matrices with their poles by numpy.roots and
#   numpy.linalg.eigvals (discrete denominators from poles at least 0.05
#   apart, since clustered poles near z = 1 leave ln(z) to the last bits), and the ranges and spans those poles give by the
#   rules of the kernels (numpy.roots is the independent part here). Cases
#   whose poles lie within 2% of a threshold of the rules are skipped, since
#   any root finder's last bits decide them.
# Coefficients and matrices are multiples of 1/16, or written with repr, so
# that they are exact in text.
#
#   /usr/bin/python3 tests/mathlib/freq_reference.py
#
# Needs Debian's python3-numpy and python3-scipy; the tests read the .inc it
# wrote and do not run python.
import os
import numpy as np
import scipy
import scipy.signal as sig
import warnings

warnings.simplefilter("ignore", sig.BadCoefficients)  # scipy's own ss2tf inside freqresp

np.seterr(divide="ignore", invalid="ignore")  # ln(0) = -inf: a discrete pole at 0 adds nothing
rng = np.random.default_rng(20261227)


def entries(*shape):
    return rng.integers(-48, 49, size=shape) / 16.0


def nums(v):
    return "{" + ", ".join(repr(float(x)) for x in np.ravel(v)) + "}"


def points(k):
    """k complex points: i*w, e^(i*t) and general ones."""
    out = []
    for j in range(k):
        kind = j % 3
        if kind == 0:
            out.append(1j * float(np.exp(rng.uniform(-3, 3))))
        elif kind == 1:
            t = rng.uniform(0, np.pi)
            out.append(complex(np.cos(t), np.sin(t)))
        else:
            out.append(complex(rng.uniform(-3, 3), rng.uniform(-3, 3)))
    return out


# Transfer functions.
rational = []
for _ in range(80):
    dd = int(rng.integers(0, 9))
    nd = int(rng.integers(0, dd + 1))
    den = entries(dd + 1)
    while den[0] == 0:
        den[0] = 1.0
    num = entries(nd + 1)
    while num[0] == 0:
        num[0] = -1.0
    s = points(6)
    val = [np.polyval(num, x) / np.polyval(den, x) for x in s]
    if dd > 0:
        w = [x.imag for x in s if x.real == 0]
        _, h = sig.freqresp(sig.lti(num, den), w)
        for a, b in zip(h, [v for v, x in zip(val, s) if x.real == 0]):
            assert abs(a - b) <= 1e-9 * max(1, abs(b)), (a, b)
    rational.append((num, den, s, val))

# State-space models.
statespace = []
for _ in range(60):
    n = int(rng.integers(0, 8))
    m = int(rng.integers(1, 5))
    p = int(rng.integers(1, 5))
    A = entries(n, n) - 2.0 * np.eye(n)
    B = entries(n, m)
    C = entries(p, n)
    hasD = rng.random() < 0.6
    D = entries(p, m) if hasD else np.zeros((p, m))
    s = points(3)
    G, sv = [], []
    for x in s:
        g = C @ np.linalg.solve(x * np.eye(n) - A, B) + D if n else D.astype(complex)
        G.append(g)
        v = np.zeros(m)
        v[:min(p, m)] = np.linalg.svd(g, compute_uv=False)
        sv.append(v)
        if n and x.real == 0:
            for i in range(p):
                _, h = sig.freqresp(sig.StateSpace(A, B[:, :1], C[i:i + 1], D[i:i + 1, :1]), [x.imag])
                assert abs(h[0] - g[i, 0]) <= 1e-8 * max(1, abs(g[i, 0])), (h, g[i, 0])
    statespace.append((n, m, p, A, B, C, hasD, D, s, G, sv))


# Ranges and spans from poles (the rules of the kernels).
def range_rule(poles, degree, log_axis):
    q = [abs(r) ** 2 for r in poles]
    lo, hi = 1e30, 0.0
    for x in q:
        hi = max(hi, x)
        lo = min(lo, x)
    if hi == 0:
        hi = 10.0
    elif degree > 6 and hi > 1e12:
        hi, lo = 1e6, 0.0
    else:
        lo, hi = 0.1 * np.sqrt(lo), 10 * np.sqrt(hi)
    ratio = abs(hi / lo) if lo else np.inf
    if log_axis:
        if ratio > 1e4:
            lo = 1e-4 * hi
    elif ratio > 10:
        lo = 0.0
    return lo, hi


def span_rule(poles, ts=None):
    T = 0.0
    for r in poles:
        q = abs(np.log(r + 0j) / ts) ** 2 if ts else abs(r) ** 2
        if q > 1e-6:
            T += 10 / np.sqrt(q)
    T = min(T, 1e6)
    return T if T else 10.0


def near_threshold(poles, degree, ts):
    q = np.array([abs(r) ** 2 for r in poles])
    if ts:
        qd = np.array([abs(np.log(r + 0j) / ts) ** 2 for r in poles])
        if np.any(np.abs(qd / 1e-6 - 1) < 0.02):
            return True
    if np.any(np.abs(q / 1e-6 - 1) < 0.02) or (degree > 6 and abs(q.max() / 1e12 - 1) < 0.02):
        return True
    lo, hi = q.min(), q.max()
    if hi == 0 or (degree > 6 and hi > 1e12) or lo == 0:
        return False
    ratio = (10 * np.sqrt(hi)) / (0.1 * np.sqrt(lo))
    return abs(ratio / 1e4 - 1) < 0.02 or abs(ratio / 10 - 1) < 0.02


def chosen_poles(d):
    """d poles, real or in conjugate pairs, with moduli over many decades."""
    out = []
    while len(out) < d:
        mag = 10 ** rng.uniform(-4, 4)
        if len(out) + 2 <= d and rng.random() < 0.5:
            ang = rng.uniform(0.1, 3.0)
            out += [mag * np.exp(1j * ang), mag * np.exp(-1j * ang)]
        else:
            out.append(mag * (-1 if rng.random() < 0.8 else 1))
    return np.array(out)


def discrete_poles(d):
    """d discrete poles, real or in conjugate pairs, at least 0.05 apart,
    inside and outside the unit circle, now and then one at 0 or at 1."""
    out = []
    while len(out) < d:
        if rng.random() < 0.08:
            z = [float(rng.choice([0.0, 1.0]))]
        else:
            mag = rng.uniform(0.02, 0.98) if rng.random() < 0.8 else rng.uniform(1.02, 3)
            if len(out) + 2 <= d and rng.random() < 0.5:
                ang = rng.uniform(0.05, 3.0)
                z = [mag * np.exp(1j * ang), mag * np.exp(-1j * ang)]
            else:
                z = [mag * (1 if rng.random() < 0.6 else -1)]
        if all(abs(a - b) >= 0.05 for a in z for b in out):
            out += z
    return np.array(out)


ranges = []
while len(ranges) < 60:
    d = int(rng.integers(1, 10))
    den = np.real(np.poly(chosen_poles(d))) * float(rng.choice([1, -2, 0.5]))
    if rng.random() < 0.2:
        den = np.concatenate([den, [0.0]])  # a pole at 0
        d += 1
    ts = float(rng.choice([0.1, 1.0, 2.5]))
    zden = np.real(np.poly(discrete_poles(d)))
    r, zr = np.roots(den), np.roots(zden)
    if near_threshold(r, d, None) or near_threshold(zr, d, ts):
        continue
    ranges.append((den, range_rule(r, d, True), range_rule(r, d, False), span_rule(r), zden, ts,
                   span_rule(zr, ts)))

eigen = []
while len(eigen) < 40:
    n = int(rng.integers(1, 9))
    A = entries(n, n) * float(rng.choice([0.01, 1, 30]))
    ts = float(rng.choice([0.1, 1.0]))
    Az = np.eye(n) + ts * A / 4  # a discrete model near the identity
    e, ez = np.linalg.eigvals(A), np.linalg.eigvals(Az)
    if near_threshold(e, n, None) or near_threshold(ez, n, ts) or np.any(np.abs(ez) == 0):
        continue
    eigen.append((n, A, range_rule(e, n, True), range_rule(e, n, False), span_rule(e), Az, ts, span_rule(ez, ts)))

lines = ["// rational: num, den, points (re, im), values (re, im)"]
lines.append("static const RationalCase kRationalCases[] = {")
for num, den, s, val in rational:
    lines.append("  {%s, %s, %s, %s, %s, %s}," % (nums(num), nums(den), nums(np.real(s)), nums(np.imag(s)),
                                                  nums(np.real(val)), nums(np.imag(val))))
lines.append("};")
lines.append("// state space: n, m, p, A, B, C, hasD, D, points (re, im), G per point (re, im), singular values")
lines.append("static const StateSpaceCase kStateSpaceCases[] = {")
for n, m, p, A, B, C, hasD, D, s, G, sv in statespace:
    lines.append("  {%d, %d, %d, %s, %s, %s, %d, %s, %s, %s, %s, %s, %s}," % (
        n, m, p, nums(A), nums(B), nums(C), int(hasD), nums(D), nums(np.real(s)), nums(np.imag(s)),
        nums(np.real(G)), nums(np.imag(G)), nums(sv)))
lines.append("};")
lines.append("// ranges: den, [wmin wmax] log, [wmin wmax] linear, T; discrete den, Ts, T")
lines.append("static const PolyRangeCase kPolyRangeCases[] = {")
for den, lg, ln, T, zden, ts, zT in ranges:
    lines.append("  {%s, %s, %s, %r, %s, %r, %r}," % (nums(den), nums(lg), nums(ln), float(T), nums(zden), ts,
                                                      float(zT)))
lines.append("};")
lines.append("// eigen: n, A, [wmin wmax] log, [wmin wmax] linear, T; discrete A, Ts, T")
lines.append("static const EigenRangeCase kEigenRangeCases[] = {")
for n, A, lg, ln, T, Az, ts, zT in eigen:
    lines.append("  {%d, %s, %s, %s, %r, %s, %r, %r}," % (n, nums(A), nums(lg), nums(ln), float(T), nums(Az), ts,
                                                          float(zT)))
lines.append("};")

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "freq_reference.inc")
with open(out, "w") as f:
    f.write("// Written by tests/mathlib/freq_reference.py (numpy %s, scipy %s): do not edit.\n" %
            (np.__version__, scipy.__version__))
    f.write("\n".join(lines) + "\n")
