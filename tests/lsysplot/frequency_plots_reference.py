#!/usr/bin/python3
# Writes frequency_plots_reference.inc beside this script: frequency
# responses of random stable linear systems at given frequencies, for the
# data forms of bodemag, bodephase, sigma and dsigma and the curves that
# dbodemag and dbodephase draw.
# - Continuous transfer functions: G(jw) by scipy.signal.freqresp.
# - Discrete transfer functions (sampling time Ts): G(e^(jwTs)) by
#   scipy.signal.dfreqresp at the angles w*Ts.
# - State-space models: G = C (sI - A)^-1 B + D by numpy.linalg.solve at
#   s = jw or e^(jwTs); each single-input output is checked here against
#   scipy.signal.freqresp / dfreqresp of that output; the singular values
#   of G by numpy.linalg.svd, padded with zeros to the number of inputs.
# Phases are numpy.angle(G) moved by whole turns to within pi of the
# previous point's phase (of -pi/2 at the first point).
# Numbers are written with repr, so that they read back exactly.
#
#   /usr/bin/python3 tests/lsysplot/frequency_plots_reference.py
#
# Needs Debian's python3-numpy and python3-scipy; the tests read the .inc it
# wrote and do not run python.
import os
import warnings

import numpy as np
import scipy
import scipy.signal as sig

warnings.simplefilter("ignore", sig.BadCoefficients)
rng = np.random.default_rng(20261227)


def nums(v):
    return "{" + ", ".join(repr(float(x)) for x in np.ravel(v)) + "}"


def stable_poles(k, discrete):
    """k poles closed under conjugation, left of -0.1 or inside |z| = 0.9."""
    out = []
    while len(out) < k:
        if discrete:
            r, t = rng.uniform(0.05, 0.9), rng.uniform(0, np.pi)
            z = r * np.exp(1j * t)
        else:
            z = complex(-rng.uniform(0.1, 5), rng.uniform(0, 5))
        if len(out) + 2 <= k and rng.uniform() < 0.6:
            out += [z, np.conj(z)]
        else:
            out.append(z.real if not discrete else rng.uniform(-0.9, 0.9))
    return out


def stable_matrix(n, discrete):
    M = rng.uniform(-2, 2, (n, n))
    e = np.linalg.eigvals(M)
    if discrete:
        return M * (rng.uniform(0.2, 0.9) / max(abs(e)))
    return M - (max(e.real) + rng.uniform(0.2, 2)) * np.eye(n)


def frequencies(k, discrete, Ts):
    top = np.pi / Ts if discrete else 100.0
    return np.sort(np.exp(rng.uniform(np.log(0.01), np.log(top * 0.999), k)))


def unwrap(phi):
    out, ref = [], -np.pi / 2
    for x in phi:
        for _ in range(20):
            if x > ref + np.pi:
                x -= 2 * np.pi
        for _ in range(20):
            if x < ref - np.pi:
                x += 2 * np.pi
        out.append(x)
        ref = x
    return np.array(out)


def ss_response(A, B, C, D, pts):
    n = A.shape[0]
    return [C @ np.linalg.solve(s * np.eye(n) - A, B) + D for s in pts]


lines = ["// Written by tests/lsysplot/frequency_plots_reference.py (numpy %s, scipy %s): do not edit."
         % (np.__version__, scipy.__version__)]

# Transfer functions: num, den, Ts (0: continuous), w, |G|, phase.
tf = []
for j in range(160):
    discrete = j >= 100
    Ts = float(rng.choice([0.1, 0.25, 0.5, 1.0])) if discrete else 0.0
    dd = int(rng.integers(1, 7))
    den = np.real(np.poly(stable_poles(dd, discrete))) * rng.uniform(0.5, 3)
    nd = int(rng.integers(0, dd + 1))
    num = rng.uniform(-3, 3, nd + 1)
    w = frequencies(6, discrete, Ts)
    if discrete:
        _, G = sig.dfreqresp(sig.dlti(num, den, dt=Ts), w * Ts)
    else:
        _, G = sig.freqresp(sig.lti(num, den), w)
    tf.append((num, den, Ts, w, np.abs(G), unwrap(np.angle(G))))
lines.append("// tf: num, den, Ts (0 continuous), w, magnitude, phase")
lines.append("static const TfCase kTfCases[] = {")
for num, den, Ts, w, mag, ph in tf:
    lines.append("  {%s, %s, %r, %s, %s, %s}," % (nums(num), nums(den), Ts, nums(w), nums(mag), nums(ph)))
lines.append("};")

# State-space models: n, m, p, A, B, C, D, Ts, w, then for a single input the
# magnitudes and phases (N x p, row by row) and always the singular values
# (N x m, row by row).
ss = []
for j in range(160):
    discrete = j >= 110
    Ts = float(rng.choice([0.1, 0.25, 0.5, 1.0])) if discrete else 0.0
    n = int(rng.integers(1, 6))
    m = 1 if j < 60 else int(rng.integers(1, 4))
    p = int(rng.integers(1, 4))
    A = stable_matrix(n, discrete)
    B = rng.uniform(-2, 2, (n, m))
    C = rng.uniform(-2, 2, (p, n))
    D = rng.uniform(-1, 1, (p, m)) if rng.uniform() < 0.7 else np.zeros((p, m))
    w = frequencies(6, discrete, Ts)
    pts = np.exp(1j * w * Ts) if discrete else 1j * w
    G = ss_response(A, B, C, D, pts)
    if m == 1:
        for i in range(p):
            sysi = (A, B, C[i:i + 1], D[i:i + 1])
            if discrete:
                _, h = sig.dfreqresp(sig.dlti(*sysi, dt=Ts), w * Ts)
            else:
                _, h = sig.freqresp(sig.lti(*sysi), w)
            for a, b in zip(h, [g[i, 0] for g in G]):
                assert abs(a - b) <= 1e-7 * max(1, abs(b)), (a, b)
        mag = np.array([[abs(g[i, 0]) for i in range(p)] for g in G])
        ph = np.array([unwrap(np.angle([g[i, 0] for g in G])) for i in range(p)]).T
    else:
        mag = ph = np.zeros(0)
    sv = np.array([np.concatenate([np.linalg.svd(g, compute_uv=False), np.zeros(max(0, m - p))]) for g in G])
    ss.append((n, m, p, A, B, C, D, Ts, w, mag, ph, sv))
lines.append("// ss: n, m, p, A, B, C, D, Ts (0 continuous), w, magnitude, phase (single input), singular values")
lines.append("static const SsCase kSsCases[] = {")
for n, m, p, A, B, C, D, Ts, w, mag, ph, sv in ss:
    lines.append("  {%d, %d, %d, %s, %s, %s, %s, %r, %s, %s, %s, %s}," %
                 (n, m, p, nums(A), nums(B), nums(C), nums(D), Ts, nums(w), nums(mag), nums(ph), nums(sv)))
lines.append("};")

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "frequency_plots_reference.inc"), "w") as f:
    f.write("\n".join(lines) + "\n")
