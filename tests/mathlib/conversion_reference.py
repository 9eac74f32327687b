#!/usr/bin/python3
# Writes conversion_reference.inc beside this script: random stable
# continuous systems and what scipy.signal makes of them.
#
# - Transfer functions (orders 1 to 6, numerator degrees 0 to n, leading
#   coefficients not 1, poles real or in complex pairs with negative real
#   parts) with the discrete numerator and denominator that
#   scipy.signal.cont2discrete gives for 'zoh', 'bilinear' and 'foh', and
#   for matched poles and zeros one computed here from the method's
#   definition (numpy.roots, e^(r*Ts), the surplus zeros at infinity but
#   one at z = -1, gains equal at s = 0 and z = 1), since scipy has none.
# - State-space models (orders 1 to 5, 1 to 3 inputs and outputs) with
#   cont2discrete's 'zoh', 'foh' and 'bilinear' matrices and, for each
#   input, the discrete transfer function that scipy.signal.ss2tf gives for
#   them (the Tustin realisations differ, so those compare through these).
# - ss2tf of the continuous models for each input (D zero in some), and
#   tf2ss of the transfer functions (scipy's controllable canonical form).
# Every polynomial is scaled so that its denominator is monic.
#
#   /usr/bin/python3 tests/mathlib/conversion_reference.py
#
# Needs Debian's python3-numpy and python3-scipy; the tests read the .inc
# it wrote and do not run python.
import os
import numpy as np
import scipy.signal as ss

rng = np.random.default_rng(20261227)


def nums(v):
    # A vector as its length and its elements, so that the data are one flat
    # array of doubles (which compiles at once; nested initialiser lists do
    # not).
    v = np.ravel(v)
    return ", ".join([str(len(v))] + [repr(float(x)) for x in v])


def stable_poles(n):
    p = []
    while len(p) < n:
        if n - len(p) >= 2 and rng.random() < 0.4:
            a, b = -rng.integers(1, 17) / 4.0, rng.integers(1, 17) / 4.0
            p += [a + 1j * b, a - 1j * b]
        else:
            p.append(-rng.integers(1, 17) / 4.0)
    return np.array(p)


def tf_system(n):
    den = np.real(np.poly(stable_poles(n))) * (rng.integers(1, 9) / 4.0)
    nd = int(rng.integers(0, n + 1))
    num = rng.integers(-32, 33, size=nd + 1) / 8.0
    if num[0] == 0:
        num[0] = 1.0
    return num, den


def matched(num, den, ts):
    n, nd = len(den) - 1, len(num) - 1
    zp = np.exp(np.roots(den) * ts)
    zz = np.exp(np.roots(num) * ts) if nd > 0 else np.array([])
    if nd < n:
        zz = np.concatenate([zz, -np.ones(n - nd - 1)])
    dd = np.real(np.poly(zp))
    nn = np.real(np.poly(zz)) if len(zz) else np.array([1.0])
    # q zeros at s = 0 (z = 1) are left out of the gains: s^-q G(s) at s = 0
    # against ((z - 1)/Ts)^-q Gd(z) at z = 1.
    q = len(num) - len(np.trim_zeros(num, "b"))
    rest = np.delete(zz, np.nonzero(zz == 1.0)[0][:q])
    g = (num[-1 - q] / den[-1]) / (np.real(np.prod(1 - rest)) / np.sum(dd)) * ts ** -q
    return nn * g, dd


def monic(num, den):
    num, den = np.atleast_1d(np.squeeze(num)), np.atleast_1d(np.squeeze(den))
    return num / den[0], den / den[0]


lines = ["// Each vector is its length, then its elements.",
         "// Transfer functions: method ('z', 't', 'f', 'm' as character codes), Ts, num, den, numd, dend"]
for n in range(1, 7):
    for _ in range(30):
        num, den = tf_system(n)
        ts = rng.integers(1, 21) / 20.0
        for method, name in (("z", "zoh"), ("t", "bilinear"), ("f", "foh")):
            nd, dd, _ = ss.cont2discrete((num, den), ts, method=name)
            nd, dd = monic(nd, dd)
            lines.append("  %d, %r, %s, %s, %s, %s," % (ord(method), ts, nums(num), nums(den), nums(nd), nums(dd)))
        nd, dd = matched(num, den, ts)
        lines.append("  %d, %r, %s, %s, %s, %s," % (ord("m"), ts, nums(num), nums(den), nums(nd), nums(dd)))
tf_lines = lines

lines = ["// State space: method, Ts, n, m, p, A, B, C, D, Ad, Bd, Cd, Dd, then for each input the discrete",
         "// numerators (p rows of n + 1) and the denominator (n + 1)"]
for n in range(1, 6):
    for _ in range(16):
        m, p = int(rng.integers(1, 4)), int(rng.integers(1, 4))
        a = rng.integers(-16, 17, size=(n, n)) / 16.0
        shift = np.ceil((np.max(np.real(np.linalg.eigvals(a))) + 0.25) * 16) / 16
        a = a - shift * np.eye(n)
        b = rng.integers(-16, 17, size=(n, m)) / 16.0
        c = rng.integers(-16, 17, size=(p, n)) / 16.0
        d = rng.integers(-16, 17, size=(p, m)) / 16.0 if rng.random() < 0.6 else np.zeros((p, m))
        ts = rng.integers(1, 21) / 20.0
        for method, name in (("z", "zoh"), ("f", "foh"), ("t", "bilinear")):
            ad, bd, cd, dd, _ = ss.cont2discrete((a, b, c, d), ts, method=name)
            tfs = []
            for i in range(m):
                tn, td = ss.ss2tf(ad, bd, cd, dd, input=i)
                tfs.append(nums(tn / td[0]) + ", " + nums(td / td[0]))
            lines.append("  %d, %r, %d, %d, %d, %s, %s, %s, %s, %s, %s, %s, %s, %s," % (
                ord(method), ts, n, m, p, nums(a), nums(b), nums(c), nums(d), nums(ad), nums(bd), nums(cd), nums(dd),
                ", ".join(tfs)))
ss_lines = lines

lines = ["// ss2tf: n, m, p, A, B, C, D, then for each input num (p rows of n + 1) and den"]
for n in range(1, 7):
    for _ in range(10):
        m, p = int(rng.integers(1, 4)), int(rng.integers(1, 4))
        a = rng.integers(-32, 33, size=(n, n)) / 16.0
        b = rng.integers(-16, 17, size=(n, m)) / 16.0
        c = rng.integers(-16, 17, size=(p, n)) / 16.0
        d = rng.integers(-16, 17, size=(p, m)) / 16.0 if rng.random() < 0.6 else np.zeros((p, m))
        tfs = []
        for i in range(m):
            tn, td = ss.ss2tf(a, b, c, d, input=i)
            tfs.append(nums(tn) + ", " + nums(td))
        lines.append("  %d, %d, %d, %s, %s, %s, %s, %s," % (n, m, p, nums(a), nums(b), nums(c), nums(d),
                                                                 ", ".join(tfs)))
ss2tf_lines = lines

lines = ["// tf2ss: p, num (p rows), den, A, B, C, D"]
for n in range(0, 7):
    for _ in range(10):
        p = int(rng.integers(1, 4))
        den = rng.integers(-32, 33, size=n + 1) / 8.0
        den[0] = rng.integers(1, 17) / 4.0
        nd = int(rng.integers(0, n + 1))
        num = rng.integers(-32, 33, size=(p, nd + 1)) / 8.0
        a, b, c, d = ss.tf2ss(num, den)
        if n == 0:
            a, b, c = np.zeros((0, 0)), np.zeros((0, 1)), np.zeros((p, 0))
        lines.append("  %d, %s, %s, %s, %s, %s, %s," % (p, nums(num), nums(den), nums(a), nums(b), nums(c),
                                                          nums(d)))
tf2ss_lines = lines

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "conversion_reference.inc")
with open(out, "w") as f:
    f.write("// Written by tests/mathlib/conversion_reference.py (numpy %s, scipy): do not edit.\n" % np.__version__)
    f.write("#if defined(CONVERSION_TF)\n" + "\n".join(tf_lines) + "\n")
    f.write("#elif defined(CONVERSION_SS)\n" + "\n".join(ss_lines) + "\n")
    f.write("#elif defined(CONVERSION_SS2TF)\n" + "\n".join(ss2tf_lines) + "\n")
    f.write("#elif defined(CONVERSION_TF2SS)\n" + "\n".join(tf2ss_lines) + "\n")
    f.write("#endif\n")
