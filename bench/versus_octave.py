#!/usr/bin/python3
"""ORV against GNU Octave on the same workloads, in one run.

Run by hand (not part of the tests):

    bench/versus_octave.py [--rounds N] [--only TEXT] [ORVPAD ...]

ORVPAD is the program to measure (default build/orvpad); several may be
given to compare builds, each getting its own columns. Octave is
`octave-cli` with one BLAS thread (OPENBLAS_NUM_THREADS=1).

Every workload is a small script run as its own process, once per system per
round, the systems interleaved (their order alternating between rounds). The
script sets its data up, runs the timed part once untimed where the part is a
single operation (so that neither side pays first-touch page faults in the
timed run), then times it with tic/toc and prints the time. The table shows
the median of the rounds per workload and system and the ratio Octave time /
ORV time (above 1: ORV is faster). The `x + x` row also compares ORV with a
plain C loop doing y[i] = x[i] + x[i] over 1e7 doubles, compiled here and
run in the same rounds.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# (name, set-up, timed part, warm): the timed part runs once untimed first
# when warm is true. Written in the language both systems read.
LOOP = 300000
WORKLOADS = [
    ("scalar loop s = s + i*2 (3e5)", "N = %d;" % LOOP, "s = 0; for i = 1:N; s = s + i*2; end", False),
    (
        "while/if loop (3e5)",
        "N = %d;" % LOOP,
        "k = 0; c = 0; while k < N; k = k + 1; if k > c; c = c + 2; else; c = c - 1; end; end",
        False,
    ),
    (
        "indexing loop y(i) = x(i) + 1 (3e5)",
        "N = %d; x = rand(1, N); y = zeros(1, N);" % LOOP,
        "for i = 1:N; y(i) = x(i) + 1; end",
        False,
    ),
    ("library call loop mod(i, 7) (3e5)", "N = %d;" % LOOP, "for i = 1:N; y = mod(i, 7); end", False),
    (
        "string building (2e4)",
        "N = 20000;",
        "s = ''; for k = 1:N; s = [s sprintf('%d,', k)]; end",
        False,
    ),
    ("x + x (1e7)", "x = rand(1, 1e7);", "y = x + x;", True),
    ("x .* x (1e7)", "x = rand(1, 1e7);", "y = x .* x;", True),
    ("sum(x) (1e7)", "x = rand(1, 1e7);", "y = sum(x);", True),
    ("cumsum(x) (1e7)", "x = rand(1, 1e7);", "y = cumsum(x);", True),
    ("find(x > 0.5) (1e7)", "x = rand(1, 1e7); m = x > 0.5;", "f = find(m);", True),
    ("sort(x) (1e6)", "x = rand(1, 1e6);", "y = sort(x);", True),
    ("unique(x) (1e6, 1e5 values)", "x = round(rand(1, 1e6) * 1e5);", "y = unique(x);", True),
]
for k in (10, 14, 17, 20):
    WORKLOADS.append(("fft(x) (2^%d, complex)" % k, "x = rand(1, 2^%d) + 1i * rand(1, 2^%d);" % (k, k), "y = fft(x);", True))
WORKLOADS.append(("fft(x) (2^20, real)", "x = rand(1, 2^20);", "y = fft(x);", True))
WORKLOADS.append(("fft(x) (1000, direct)", "x = rand(1, 1000) + 1i * rand(1, 1000);", "y = fft(x);", True))
WORKLOADS.append(("roots(p) (degree 50, x 20)", "p = rand(1, 51);", "for k = 1:20; r = roots(p); end", True))
WORKLOADS.append(("delaunay(x, y) (1e4 points)", "x = rand(1, 1e4); y = rand(1, 1e4);", "t = delaunay(x, y);", False))
for n in (500, 1000):
    setup = "n = %d; A = rand(n); B = rand(n); b = rand(n, 1);" % n
    WORKLOADS += [
        ("A*B (n = %d)" % n, setup, "C = A*B;", True),
        ("A\\b (n = %d)" % n, setup, "y = A\\b;", True),
        ("inv(A) (n = %d)" % n, setup, "Y = inv(A);", True),
        ("det(A) (n = %d)" % n, setup, "d = det(A);", True),
    ]

# The factorizations (lu, qr, eig of a symmetric and of a general matrix,
# svd) at three sizes.
for n in (100, 200, 400):
    setup = "n = %d; A = rand(n) - 0.5; S = A + A';" % n
    WORKLOADS += [
        ("factor [L,U,P] = lu(A) (n = %d)" % n, setup, "[L, U, P] = lu(A);", True),
        ("factor [Q,R] = qr(A) (n = %d)" % n, setup, "[Q, R] = qr(A);", True),
        ("factor eig(S) symmetric (n = %d)" % n, setup, "e = eig(S);", True),
        ("factor eig(A) (n = %d)" % n, setup, "e = eig(A);", True),
        ("factor svd(A) (n = %d)" % n, setup, "s = svd(A);", True),
        ("factor [U,S,V] = svd(A) (n = %d)" % n, setup, "[U, s, V] = svd(A);", True),
    ]

C_ROW = "x + x (1e7)"
C_LOOP = r"""
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + 1e-9 * t.tv_nsec;
}
int main(void) {
  const size_t n = 10000000;
  double* x = malloc(n * sizeof(double));
  double* y = malloc(n * sizeof(double));
  if (!x || !y) return 1;
  for (size_t i = 0; i < n; ++i) x[i] = (double)(i % 1000) / 1000.0;
  for (size_t i = 0; i < n; ++i) y[i] = 0.0;
  double best = 1e9;
  for (int r = 0; r < 5; ++r) {
    const double t0 = now();
    for (size_t i = 0; i < n; ++i) y[i] = x[i] + x[i];
    const double t = now() - t0;
    if (t < best) best = t;
    __asm__ volatile("" : : "r"(y) : "memory");
  }
  printf("BENCHT %.9f\n", best);
  return y[n / 2] == 12345.0;
}
"""


def script(setup, body, warm):
    # One workload as a script both systems run (no function definitions,
    # no output besides the time).
    lines = [setup]
    if warm:
        lines.append(body)
    lines.append("tic; %s; t__ = toc;" % body)
    lines.append("fprintf('BENCHT %.9f\\n', t__);")
    return "\n".join(lines) + "\n"


def run_timed(cmd, env=None):
    try:
        p = subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=600)
    except subprocess.TimeoutExpired:
        return None
    for line in p.stdout.splitlines():
        if line.startswith("BENCHT "):
            try:
                return float(line.split()[1])
            except ValueError:
                return None
    return None


def fmt_time(t):
    if t is None:
        return "failed"
    if t >= 1.0:
        return "%.3f s" % t
    return "%.2f ms" % (t * 1e3)


def fmt_ratio(a, b):
    if a is None or b is None or b <= 0:
        return "-"
    return "%.2f" % (a / b)


def median(xs):
    xs = [x for x in xs if x is not None]
    return statistics.median(xs) if xs else None


def main():
    ap = argparse.ArgumentParser(description="ORV against GNU Octave, interleaved, medians of rounds")
    ap.add_argument("orvpad", nargs="*", help="ORV programs to measure (default build/orvpad)")
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--only", default="", help="run only the workloads whose name contains this text")
    ap.add_argument("--octave", default="octave-cli")
    args = ap.parse_args()

    orvs = [os.path.abspath(p) for p in (args.orvpad or [os.path.join(ROOT, "build", "orvpad")])]
    for p in orvs:
        if not os.access(p, os.X_OK):
            sys.exit("not a program: " + p)
    octave = shutil.which(args.octave)
    if octave is None:
        sys.exit("octave-cli not found")

    work = [w for w in WORKLOADS if args.only in w[0]]
    tmp = tempfile.mkdtemp(prefix="orvbench")
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1", ORVPAD_HOME=tmp)
    files = []
    for i, (name, setup, body, warm) in enumerate(work):
        orv_file = os.path.join(tmp, "w%02d.orv" % i)
        oct_file = os.path.join(tmp, "w%02d.m" % i)
        text = script(setup, body, warm)
        for f in (orv_file, oct_file):
            with open(f, "w") as fh:
                fh.write(text)
        files.append((orv_file, oct_file))

    c_exe = None
    if any(w[0] == C_ROW for w in work):
        c_src = os.path.join(tmp, "cloop.c")
        with open(c_src, "w") as fh:
            fh.write(C_LOOP)
        c_exe = os.path.join(tmp, "cloop")
        if subprocess.run(["cc", "-O3", "-ffp-contract=off", "-o", c_exe, c_src]).returncode != 0:
            c_exe = None

    times = {(i, s): [] for i in range(len(work)) for s in range(len(orvs) + 1)}
    c_times = []
    for r in range(args.rounds):
        print("round %d of %d" % (r + 1, args.rounds), file=sys.stderr, flush=True)
        for i, (orv_file, oct_file) in enumerate(files):
            systems = list(range(len(orvs) + 1))  # last one is Octave
            if (r + i) % 2:
                systems.reverse()
            for s in systems:
                if s == len(orvs):
                    cmd = [octave, "--norc", "--quiet", "--no-window-system", oct_file]
                else:
                    cmd = [orvs[s], orv_file]
                times[(i, s)].append(run_timed(cmd, env))
        if c_exe:
            c_times.append(run_timed([c_exe]))

    oc = len(orvs)
    head = ["workload", "Octave"]
    for k in range(len(orvs)):
        tag = "ORV" if len(orvs) == 1 else "ORV%d" % (k + 1)
        head += [tag, "Oct/" + tag]
    rows = []
    c_med = median(c_times)
    for i, (name, _, _, _) in enumerate(work):
        o = median(times[(i, oc)])
        row = [name, fmt_time(o)]
        for k in range(len(orvs)):
            v = median(times[(i, k)])
            row += [fmt_time(v), fmt_ratio(o, v)]
        rows.append(row)
        if name == C_ROW and c_med is not None:
            extra = ["  C loop y = x + x (1e7)", fmt_time(c_med)]
            for k in range(len(orvs)):
                v = median(times[(i, k)])
                extra += ["ORV/C", fmt_ratio(v, c_med)]
            rows.append(extra)

    widths = [max(len(r[c]) for r in rows + [head]) for c in range(len(head))]
    print("Medians of %d rounds; Octave %s with OPENBLAS_NUM_THREADS=1" % (args.rounds, octave))
    for k, p in enumerate(orvs):
        print("ORV%s: %s" % ("" if len(orvs) == 1 else str(k + 1), p))
    print("Oct/ORV = Octave time / ORV time (above 1: ORV faster)")
    print("  ".join(h.ljust(widths[c]) if c == 0 else h.rjust(widths[c]) for c, h in enumerate(head)))
    for row in rows:
        print("  ".join(x.ljust(widths[c]) if c == 0 else x.rjust(widths[c]) for c, x in enumerate(row)))
    shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
