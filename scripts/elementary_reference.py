#!/usr/bin/env python3
"""Writes tests/ops/elementary_reference.inc: arguments of every element-wise
mathematical function, grouped in ranges (tiny, huge, near branch points and
poles, real and complex), with the true values from mpmath at 700 digits,
rounded to doubles. The accuracy test compares the functions with them.

Run from the top folder: python3 scripts/elementary_reference.py
The points come from a fixed seed, so the table is the same on every run.
"""
import math
import random

from mpmath import mp, mpf, mpc

mp.dps = 700  # enough that 1 + z keeps every digit of a z up to 1e300
rng = random.Random(20261227)
N = 16  # points per range


def mags(lo, hi, n=N):
    """n magnitudes spread evenly on a log scale over [lo, hi]."""
    a, b = math.log(lo), math.log(hi)
    return [math.exp(a + (b - a) * rng.random()) for _ in range(n)]


def both(xs):
    return [x if i % 2 == 0 else -x for i, x in enumerate(xs)]


def polar(lo, hi, n=N, centre=0j):
    out = []
    for r in mags(lo, hi, n):
        t = rng.uniform(-math.pi, math.pi)
        out.append(centre + complex(r * math.cos(t), r * math.sin(t)))
    return out


def near_axis(lo, hi, n=N):
    """a of magnitude in [lo, hi], b a tiny fraction of it (both signs)."""
    out = []
    for a, f in zip(mags(lo, hi, n), mags(1e-300, 1e-6, n)):
        sa = rng.choice((-1, 1))
        sb = rng.choice((-1, 1))
        out.append(complex(sa * a, sb * a * f))
    return out


def near_imag_axis(lo, hi, n=N):
    return [complex(z.imag, z.real) for z in near_axis(lo, hi, n)]


# ---------------------------------------------------------------------------
# The functions with the branches this system takes.

def acosh_sys(z):
    """log(z + sqrt(z^2 - 1)) with the principal sqrt: the principal acosh
    or its negative."""
    z = mpc(z)
    p = mp.acosh(z)
    s = mp.sqrt(z * z - 1)
    s2 = mp.sqrt(z + 1) * mp.sqrt(z - 1)
    if abs(s - s2) > abs(s + s2):
        p = -p
    return p


def real_outside(name, x):
    """Real arguments whose results are complex: (re, im)."""
    x = mpf(x)
    if name in ('log', 'log10', 'log2'):
        base = {'log': mp.e, 'log10': mpf(10), 'log2': mpf(2)}[name]
        return mp.log(-x, base), mp.pi / mp.log(base)
    if name == 'sqrt':
        return mpf(0), mp.sqrt(-x)
    if name in ('asin', 'acsc'):
        y = 1 / x if name == 'acsc' else x
        return (mp.pi / 2, -mp.acosh(y)) if y > 0 else (-mp.pi / 2, mp.acosh(-y))
    if name in ('acos', 'asec'):
        y = 1 / x if name == 'asec' else x
        return (mpf(0), mp.acosh(y)) if y > 0 else (mp.pi, -mp.acosh(-y))
    if name in ('acosh', 'asech'):
        y = 1 / x if name == 'asech' else x
        if y >= -1:
            return mpf(0), mp.acos(y)
        return -mp.acosh(-y), mp.pi
    if name == 'atanh':
        return mp.atanh(1 / x), mp.pi / 2  # Re atanh(x) = atanh(1/x) for |x| > 1
    if name == 'acoth':
        return mp.atanh(x), mp.pi / 2
    raise ValueError(name)


REAL = {
    'exp': mp.exp, 'expm1': mp.expm1, 'log': mp.log, 'log10': mp.log10,
    'log2': lambda x: mp.log(x, 2), 'log1p': mp.log1p, 'sqrt': mp.sqrt,
    'sin': mp.sin, 'cos': mp.cos, 'tan': mp.tan, 'sec': mp.sec, 'csc': mp.csc, 'cot': mp.cot,
    'asin': mp.asin, 'acos': mp.acos, 'atan': mp.atan,
    'asec': lambda x: mp.acos(1 / x), 'acsc': lambda x: mp.asin(1 / x), 'acot': lambda x: mp.atan(1 / x),
    'sinc': lambda x: mp.sin(x) / x,
    'sinh': mp.sinh, 'cosh': mp.cosh, 'tanh': mp.tanh, 'sech': mp.sech, 'csch': mp.csch, 'coth': mp.coth,
    'asinh': mp.asinh, 'acosh': mp.acosh, 'atanh': mp.atanh,
    'asech': lambda x: mp.acosh(1 / x), 'acsch': lambda x: mp.asinh(1 / x), 'acoth': lambda x: mp.atanh(1 / x),
}

COMPLEX = dict(REAL)
COMPLEX.update({
    'log2': lambda z: mp.log(z) / mp.log(2), 'log10': lambda z: mp.log(z) / mp.log(10),
    'acosh': acosh_sys, 'asech': lambda z: acosh_sys(1 / z),
})


def stays_real(name, x):
    if name in ('log', 'log10', 'log2', 'sqrt'):
        return x >= 0
    if name in ('asin', 'acos', 'atanh'):
        return -1 <= x <= 1
    if name in ('asec', 'acsc', 'acoth'):
        return abs(x) >= 1
    if name == 'acosh':
        return x >= 1
    if name == 'asech':
        return 0 < x <= 1
    return True


# Real ranges: name -> list of (range, points).
def real_ranges(name):
    std = [('tiny', both(mags(1e-300, 1e-9))), ('small', both(mags(1e-9, 0.5))),
           ('moderate', both(mags(0.5, 20)))]
    r = []
    if name in ('exp', 'expm1'):
        r = std + [('large', both(mags(20, 709))), ('huge', both(mags(709, 745)))]
    elif name in ('log', 'log10', 'log2', 'sqrt'):
        pos = [('subnormal', mags(5e-324, 2e-308)), ('tiny', mags(2e-308, 1e-9)),
               ('near 1', [1 + d for d in both(mags(1e-16, 1e-2))]), ('moderate', mags(1e-9, 1e9)),
               ('huge', mags(1e9, 1.7e308))]
        r = pos + [('negative ' + k, [-x for x in v]) for k, v in pos]
    elif name == 'log1p':
        r = std + [('near -1', [-1 + d for d in mags(1e-16, 0.5)]), ('huge', mags(20, 1.7e308))]
    elif name in ('sin', 'cos', 'tan', 'sec', 'csc', 'cot', 'sinc'):
        poles = [k * math.pi / 2 for k in range(1, 13)]
        poles = [math.nextafter(p, 0) for p in poles] + [math.nextafter(p, 100) for p in poles]
        r = std + [('large', both(mags(20, 1e5))), ('huge', both(mags(1e5, 1e300))),
                   ('multiples of pi/2', both(poles))]
    elif name in ('asin', 'acos', 'atanh'):
        r = [('tiny', both(mags(1e-300, 1e-9))), ('small', both(mags(1e-9, 0.5))),
             ('near +-1 inside', both([1 - d for d in mags(1e-16, 0.5)])),
             ('near +-1 outside', both([1 + d for d in mags(1e-15, 0.5)])),
             ('moderate outside', both(mags(1.5, 1e3))), ('huge outside', both(mags(1e3, 1.7e308)))]
    elif name in ('asec', 'acsc', 'acoth'):
        r = [('near +-1 outside', both([1 + d for d in mags(1e-15, 0.5)])),
             ('moderate', both(mags(1.5, 1e3))), ('huge', both(mags(1e3, 1.7e308))),
             ('near +-1 inside', both([1 - d for d in mags(1e-16, 0.5)])),
             ('small inside', both(mags(1e-9, 0.5))), ('tiny inside', both(mags(1e-300, 1e-9)))]
    elif name in ('acosh', 'asech'):
        r = [('near 1 above', [1 + d for d in mags(1e-15, 0.5)]), ('moderate above 1', mags(1.5, 1e3)),
             ('huge', mags(1e3, 1.7e308)), ('near 1 below', [1 - d for d in mags(1e-16, 0.5)]),
             ('inside (-1, 1)', both(mags(1e-300, 0.5))), ('near -1', both([-1 + d for d in mags(1e-15, 0.5)])),
             ('below -1', [-x for x in mags(1.5, 1.7e308)])]
        if name == 'asech':
            r = [(k, [x for x in v if x != 0]) for k, v in r]
    else:  # atan, acot, sinh, cosh, tanh, sech, csch, coth, asinh, acsch
        r = std + [('large', both(mags(20, 708))), ('huge', both(mags(708, 1.7e308)))]
        if name in ('sinh', 'cosh', 'sech', 'csch'):
            r.append(('near the overflow', both(mags(708, 711))))
    return r


def complex_ranges(name):
    std = [('tiny', polar(1e-300, 1e-9)), ('small', polar(1e-9, 0.5)), ('moderate', polar(0.5, 20)),
           ('near the real axis', near_axis(0.5, 20)), ('near the imaginary axis', near_imag_axis(0.5, 20))]
    if name in ('exp', 'expm1', 'sinh', 'cosh', 'tanh', 'sech', 'csch', 'coth'):
        big = [complex(rng.choice((-1, 1)) * a, rng.choice((-1, 1)) * b)
               for a, b in zip(mags(20, 700), mags(1e-3, 1e5))]
        return std + [('large', big)]
    if name in ('sin', 'cos', 'tan', 'sec', 'csc', 'cot', 'sinc'):
        big = [complex(rng.choice((-1, 1)) * b, rng.choice((-1, 1)) * a)
               for a, b in zip(mags(20, 700), mags(1e-3, 1e5))]
        return std + [('large', big)]
    huge = [('large', polar(20, 1e6)), ('huge', polar(1e6, 1e300))]
    if name in ('log', 'log10', 'log2', 'sqrt', 'log1p'):
        unit = [complex(math.cos(t) * (1 + d), math.sin(t) * (1 + d))
                for t, d in zip([rng.uniform(-3.1, 3.1) for _ in range(N)], both(mags(1e-16, 1e-3)))]
        extra = [('near the unit circle', unit)]
        if name == 'log1p':
            extra = [('near -1', polar(1e-15, 1e-2, centre=-1))]
        return std + huge + extra
    if name in ('asin', 'acos', 'atanh', 'acosh', 'asec', 'acsc', 'acoth', 'asech'):
        pts = [('near +1', polar(1e-15, 1e-2, centre=1)), ('near -1', polar(1e-15, 1e-2, centre=-1))]
        return std + huge + pts
    # atan, acot, asinh, acsch
    pts = [('near +i', polar(1e-15, 1e-2, centre=1j)), ('near -i', polar(1e-15, 1e-2, centre=-1j))]
    return std + huge + pts


# The stretches of the real and the imaginary axis where a function has no
# branch cut, so that the sign of a zero part does not matter there.
def axis_ok(name, x, on_real):
    if on_real:
        if name in ('log', 'log10', 'log2', 'sqrt'):
            return x > 0
        if name == 'log1p':
            return x > -1
        if name in ('asin', 'acos', 'atanh'):
            return -1 < x < 1
        if name in ('acosh',):
            return x > 1
        if name in ('asec', 'acsc', 'acoth'):
            return abs(x) > 1
        if name == 'asech':
            return 0 < x < 1
        return True
    if name in ('asinh', 'atan'):
        return -1 < x < 1
    if name in ('acsch', 'acot'):
        return abs(x) > 1
    if name in ('acosh', 'asech'):
        return False  # the sign of Re z = 0 decides the branch there
    return True


def axis_ranges(name):
    out = []
    for on_real, label in ((True, 'on the real axis'), (False, 'on the imaginary axis')):
        pts = []
        for x in both(mags(1e-300, 1e300, 2 * N)) + both([1 + d for d in mags(1e-15, 0.5)]):
            if axis_ok(name, x, on_real) and (name not in ('exp', 'expm1', 'sinh', 'cosh', 'tanh', 'sech', 'csch',
                                                            'coth') or not on_real or abs(x) < 700) and \
                    (name not in ('sin', 'cos', 'tan', 'sec', 'csc', 'cot', 'sinc') or on_real or abs(x) < 700):
                pts.append(complex(x, 0.0) if on_real else complex(0.0, x))
        out.append((label, pts))
    if name in ('exp', 'sinh', 'cosh', 'tanh', 'sech', 'csch', 'coth', 'sin', 'cos', 'tan', 'sec', 'csc', 'cot'):
        circ = name in ('sin', 'cos', 'tan', 'sec', 'csc', 'cot')
        pts = []
        for big, t in zip(mags(705, 711), [rng.uniform(-3.1, 3.1) for _ in range(N)]):
            big = rng.choice((-1, 1)) * big if name != 'exp' else big
            pts.append(complex(t, big) if circ else complex(big, t))
        out.append(('near the overflow', pts))
    return out


NAMES = list(REAL.keys())


def lit(v):
    v = float(v)
    if math.isinf(v):
        return 'kInf' if v > 0 else '-kInf'
    return v.hex()


def main():
    rows = []
    for name in NAMES:
        for rname, xs in real_ranges(name):
            for x in xs:
                if name == 'log1p' and x < -1:
                    continue  # NaN, as the C library's log of a negative number
                if stays_real(name, x):
                    v = REAL[name](mpf(x))
                    if isinstance(v, mpc):
                        assert abs(v.imag) < 1e-40 * (1 + abs(v)), (name, x, v)
                        v = v.real
                    rows.append((name, rname, 'r', x, 0.0, v, 0))
                else:
                    re, im = real_outside(name, x)
                    rows.append((name, rname, 'o', x, 0.0, re, im))
        for rname, zs in complex_ranges(name) + axis_ranges(name):
            for z in zs:
                v = mpc(COMPLEX[name](mpc(z.real, z.imag)))
                rows.append((name, rname, 'z', z.real, z.imag, v.real, v.imag))
    with open('tests/ops/elementary_reference.inc', 'w') as f:
        f.write('// Made by scripts/elementary_reference.py (mpmath, 700 digits): do not edit.\n'
                '// function, range, kind (r real, o real argument with a complex result,\n'
                '// z complex), argument re, im, true value re, im.\n')
        for name, rname, kind, a, b, re, im in rows:
            f.write('{"%s", "%s", \'%s\', %s, %s, %s, %s},\n' % (name, rname, kind, lit(a), lit(b), lit(re), lit(im)))
    print(len(rows), 'rows')


if __name__ == '__main__':
    main()
