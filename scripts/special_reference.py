#!/usr/bin/env python3
"""Writes tests/numeric/special_reference.inc: arguments of the special
functions (erf, erfc, erfinv, gamma, gammaln, gammainc, beta, betaln,
betainc, the complete and incomplete elliptic integrals, the Jacobi
elliptic functions, the dilogarithm) and of the density, distribution and
inverse of every named distribution, with the values of scipy.special and
scipy.stats (mpmath for the incomplete elliptic integrals at any parameter).
The accuracy test compares the kernels with them, each function with the
tolerance its approximation meets.

Run from the top folder: /usr/bin/python3 scripts/special_reference.py
(Debian's python3-scipy). The points come from a fixed seed, so the table is
the same on every run.
"""
import math
import random

import mpmath
import numpy as np
from scipy import special, stats

rng = random.Random(20261227)
rows = []


def add(name, value, x, p1=0.0, p2=0.0):
    value = float(value)
    if math.isnan(value):
        return
    rows.append((name, float(x), float(p1), float(p2), value))


def uniform(lo, hi, n):
    return [rng.uniform(lo, hi) for _ in range(n)]


def logspace(lo, hi, n):
    a, b = math.log(lo), math.log(hi)
    return [math.exp(rng.uniform(a, b)) for _ in range(n)]


# The error function: both regions and the edge between them.
edges = [0.0, 1e-300, 1e-10, 1.5, -1.5, 1.5000000000000002, -1.5000000000000002, 1.6, -1.6, 5.9, -5.9]
for x in uniform(-6, 6, 300) + edges:
    add("erf", special.erf(x), x)
for x in uniform(-3, 26, 300) + edges:
    add("erfc", special.erfc(x), x)
for y in uniform(-0.999, 0.999, 200) + [0.0, 0.69999, 0.7, -0.7, 0.9999, -0.9999, 1 - 1e-9]:
    add("erfinv", special.erfinv(y), y)

# Gamma and log-gamma: small, central, both branches at 12, reflected.
for x in logspace(1e-300, 1e-3, 40) + logspace(1e-3, 171, 200) + [1, 2, 11.999, 12, 12.001, 170.5]:
    add("gamma", special.gamma(x), x)
for x in uniform(-30, 0, 160):
    if x != math.floor(x):
        add("gamma", special.gamma(x), x)
for x in logspace(1e-6, 1e6, 200) + [1.0, 2.0]:
    add("gammaln", special.gammaln(x), x)

# The regularized incomplete gamma P(a, x) (kernel order a, x).
for _ in range(400):
    a = math.exp(rng.uniform(math.log(0.05), math.log(60)))
    x = rng.uniform(0, 3 * a + 5)
    add("gammainc", special.gammainc(a, x), x, a)

# Beta, log-beta and the regularized incomplete beta I_x(a, b).
for _ in range(200):
    a, b = logspace(0.05, 60, 2)
    add("beta", special.beta(a, b), a, b)
    add("betaln", special.betaln(a, b), a, b)
for _ in range(500):
    a, b = logspace(0.1, 80, 2)
    x = rng.random()
    add("betainc", special.betainc(a, b, x), x, a, b)
for a in (0.5, 1, 3, 20, 200):
    add("betainc", 0.5, 0.5, a, a)

# Elliptic integrals: complete (m in [0, 1)), incomplete at any m (the
# real domain only), Jacobi functions for m in [0, 1].
for m in uniform(0, 1, 150) + [0.0, 1 - 1e-12]:
    add("ellipk", special.ellipk(m), m)
    add("ellipe", special.ellipe(m), m)
for _ in range(300):
    phi = rng.uniform(-4, 4)
    m = rng.uniform(-5, 1)
    add("ellipf", mpmath.ellipf(phi, m), phi, m)
    add("ellipeinc", mpmath.ellipe(phi, m), phi, m)
for _ in range(100):
    m = rng.uniform(1, 4)
    phi = rng.uniform(-1, 1) * math.asin(1 / math.sqrt(m))
    add("ellipf", mpmath.ellipf(phi, m), phi, m)
    add("ellipeinc", mpmath.ellipe(phi, m), phi, m)
for _ in range(300):
    u = rng.uniform(-10, 10)
    m = rng.uniform(0, 1)
    sn, cn, dn, ph = special.ellipj(u, m)
    add("ellipj_sn", sn, u, m)
    add("ellipj_cn", cn, u, m)
    add("ellipj_dn", dn, u, m)

# The dilogarithm: the integral of ln t / (t - 1) from 1 to x is -spence(x).
for x in logspace(1e-6, 1e6, 300) + [0.5, 1.0, 2.0]:
    add("diln", -special.spence(x), x)

# The distributions: density, distribution and inverse of each row, with
# scipy's parameterisation of each.
def dist(name, frozen, xs, ps, p1, p2=0.0, icdf=True):
    for x in xs:
        add("pdf:" + name, frozen.pdf(x), x, p1, p2)
        add("cdf:" + name, frozen.cdf(x), x, p1, p2)
    if icdf:
        for p in ps:
            add("icdf:" + name, frozen.ppf(p), p, p1, p2)


def probs(n):
    return uniform(0.001, 0.999, n)


N = 12
for _ in range(4):
    mu, s = rng.uniform(-3, 3), rng.uniform(0.2, 4)
    dist("norm", stats.norm(mu, s), uniform(mu - 5 * s, mu + 5 * s, N), probs(N), mu, s)
    a = rng.uniform(-3, 3)
    b = a + rng.uniform(0.5, 4)
    dist("unif", stats.uniform(a, b - a), uniform(a - 1, b + 1, N), probs(N), a, b)
    dist("logn", stats.lognorm(s, scale=math.exp(mu)), logspace(1e-3, 50, N), probs(N), mu, s)
    k = rng.choice([1, 2, 3, 5, 10, 30]) + rng.choice([0, 0.5])
    dist("chi2", stats.chi2(k), logspace(0.01, 4 * k + 10, N), probs(N), k)
    nu = rng.choice([1, 2, 3, 5, 10, 40])
    dist("t", stats.t(nu), uniform(-8, 8, N), probs(N), nu)
    mean = rng.uniform(0.2, 5)
    dist("exp", stats.expon(scale=mean), uniform(0, 6 * mean, N), [], mean, icdf=False)
    sc = rng.uniform(0.2, 5)
    dist("rayl", stats.rayleigh(scale=sc), uniform(0.001, 5 * sc, N), [], sc, icdf=False)
    dist("chi", stats.chi(k), uniform(0.01, 8, N), [], k, icdf=False)
    th = rng.uniform(0.2, 3)
    dist("half-normal", stats.halfnorm(scale=math.sqrt(math.pi / 2) / th), uniform(0, 6 / th, N), [], th,
         icdf=False)
    d1, d2 = rng.choice([1, 2, 5, 10, 30]), rng.choice([1, 2, 5, 10, 30])
    dist("f", stats.f(d1, d2), logspace(0.01, 10, N), probs(N), d1, d2)
    a, b = logspace(0.5, 20, 2)
    dist("beta", stats.beta(a, b), uniform(0.001, 0.999, N), probs(N), a, b)
    loc, sc = rng.uniform(-3, 3), rng.uniform(0.2, 4)
    dist("cauchy", stats.cauchy(loc, sc), uniform(loc - 20, loc + 20, N), [], loc, sc, icdf=False)
    a, b = rng.uniform(0.5, 20), rng.uniform(0.2, 4)
    dist("gamma", stats.gamma(a, scale=b), logspace(0.01 * a * b, 4 * a * b, N), probs(N), a, b)
    dist("laplace", stats.laplace(loc, sc), uniform(loc - 8 * sc, loc + 8 * sc, N), [], loc, sc, icdf=False)
    a, b = rng.uniform(0.5, 5), rng.uniform(0.2, 4)
    dist("weib", stats.weibull_min(a, scale=b), uniform(0.001, 4 * b, N), [], a, b, icdf=False)

with open("tests/numeric/special_reference.inc", "w") as out:
    out.write("// Made by scripts/special_reference.py (scipy.special, scipy.stats, mpmath): do not edit.\n")
    out.write("// function, x, p1, p2, value.\n")
    for name, x, p1, p2, v in rows:
        out.write('{"%s", %s, %s, %s, %s},\n' % (name, x.hex(), p1.hex(), p2.hex(), v.hex()))
print(len(rows), "rows")
