#!/usr/bin/python3
"""Argument fuzzer for the built-in functions and operators of orvpad.

Writes command lines that call every callable name (as the running program
lists them with info('b'), given in a file) with 0 to 5 arguments drawn from
a table of awkward values and 0 to 3 requested outputs, then binary and unary
operators and index expressions over the same values. The output is
deterministic from the seed. Names that must not run in a fuzz (reading
standard input, sleeping, starting programs, the network, writing outside the
working folder) are in SKIP and are never called; run the lines only in a
scratch folder, e.g.

  argfuzz.py --names names.txt --seed 7 --lines 2000 > in.txt
  orvpad --console < in.txt

Usage: argfuzz.py --names FILE [--seed N] [--lines N] [--mode calls|ops|index]
"""
import argparse
import random
import sys

# Values of every kind the language has, with the awkward ones of each.
VALUES = [
    "[]", "zeros(0,3)", "zeros(3,0,2)", "zeros(1,0)", "0", "-1", "1", "2", "1.5", "NaN", "Inf", "-Inf",
    "1e308", "-0", "2^31", "2^53", "1e-320", "-2^31", "2^63", "0.5",
    "3+4j", "complex(NaN,Inf)", "[1+2j 3-4j]", "complex(0,0)", "1j",
    "int8(-128)", "int8(127)", "int16(-32768)", "int32(-2^31)", "int32(2^31-1)",
    "int64(-2^63)", "int64(2^63)", "uint8(255)", "uint8(0)", "uint64(2^64)", "uint8([])",
    "int32([1 2 3])", "uint16([0 65535])",
    "single(1.5)", "single(NaN)", "single([1 2;3 4])", "single(1e38)",
    "true", "false", "logical([1 0 1])", "logical(zeros(0,1))",
    "''", "'abc'", "char(0)", "['a' char(0) 'b']", "'\u00e9\u20ac'", "char(65535)",
    "repmat('x',1,3000)", "['ab';'cd']", "'sin'", "'x+1'", "'%s%d%f%c'", "'%'", "'\\n'",
    "{}", "{1,'a',{}}", "num2list([1 2])", "{[],[]}", "cell(2,2)", "{'a','b'}",
    "struct('a',1)", "struct('a',{})", "struct('a',struct('b',{1,2}))", "struct('a',{1,2})",
    "struct()", "struct('a',{{}})",
    "@sin", "@plus", "@size", "inline('x+1')", "inline('x*y','x','y')",
    "1e9", "-5", "[1e9 1e9]", "[-1 2]", "[NaN 2]", "[2 3]", "[1 2 3]", "[3;1;2]",
    "ones(2,2,2)", "ones(1,2,1,1,1,2)", "rand(3)", "magic(4)", "1:10", "(1:5)'", "eye(3)",
    "[1 NaN Inf]", "[0 0;0 0]", "[1 2;3 4]", "ones(20,20)", "reshape(1:24,2,3,4)",
    "longint('123456789012345678901234567890')", "longint(-42)", "longint(0)",
]

# Names never called: they read standard input, wait, sleep, start programs,
# reach the network, play or record sound, or end the program.
SKIP = {
    "threadsleep", "semaphorelock", "urldownload", "linkopen", "xmlrpccall", "soapcall",
    "socketconnect", "socketaccept", "gethostbyname", "socketservernew", "socketnew",
    "audioplay", "audiorecord", "serialdevopen", "opendevice", "dbhalt", "quit", "exit",
}

# Readers that would take the fuzz's own input when handed descriptor 0.
READERS = {"fgetl", "fgets", "fscanf", "fread", "feof", "sread", "fseek", "ftell", "zread", "flushdevice"}

BINARY = ["+", "-", "*", ".*", "/", "./", "\\", ".\\", "^", ".^", "==", "~=", "<", "<=", ">", ">=",
          "&", "|", "&&", "||", ":", "===", "~=="]
UNARY = ["-", "+", "~", "'", ".'"]


def call_line(rng, name):
    nargs = rng.choice([0, 1, 1, 2, 2, 3, 4, 5])
    args = [rng.choice(VALUES) for _ in range(nargs)]
    if name in READERS and args and args[0] in ("0", "-0", "false", "uint8(0)", "complex(0,0)", "[0 0;0 0]", "-0"):
        args[0] = "3"
    nout = rng.choice([0, 0, 1, 1, 2, 3])
    text = "%s(%s)" % (name, ",".join(args))
    if nout == 0:
        return text
    outs = ",".join("o%d" % i for i in range(1, nout + 1))
    return "[%s] = %s;" % (outs, text)


def op_line(rng):
    if rng.random() < 0.2:
        return "%s(%s)" % (rng.choice(UNARY), rng.choice(VALUES)) if rng.random() < 0.5 else \
            "(%s)%s" % (rng.choice(VALUES), rng.choice(["'", ".'"]))
    return "(%s) %s (%s)" % (rng.choice(VALUES), rng.choice(BINARY), rng.choice(VALUES))


def index_line(rng):
    subs = ",".join(rng.choice(VALUES + ["end", ":", "end+1", "end-5"]) for _ in range(rng.choice([0, 1, 1, 2, 3])))
    kind = rng.random()
    if kind < 0.35:
        return "x = %s; x(%s)" % (rng.choice(VALUES), subs)
    if kind < 0.7:
        return "x = %s; x(%s) = %s" % (rng.choice(VALUES), subs, rng.choice(VALUES))
    if kind < 0.85:
        return "x = %s; x{%s}" % (rng.choice(VALUES), subs)
    return "x = %s; x.%s = %s; x" % (rng.choice(VALUES), rng.choice(["a", "b", "zz"]), rng.choice(VALUES))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--names", required=True)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--lines", type=int, default=1000)
    p.add_argument("--mode", default="calls", choices=["calls", "ops", "index"])
    p.add_argument("--only", default="", help="comma-separated names to call (default all)")
    a = p.parse_args()
    rng = random.Random(a.seed)
    names = []
    with open(a.names, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if "/" not in line:
                continue
            name = line.split("/", 1)[1]
            if name and name not in SKIP and name not in names:
                names.append(name)
    if a.only:
        names = [n for n in a.only.split(",") if n not in SKIP]
    out = []
    for i in range(a.lines):
        if a.mode == "calls":
            out.append(call_line(rng, names[i % len(names)] if i < len(names) else rng.choice(names)))
        elif a.mode == "ops":
            out.append(op_line(rng))
        else:
            out.append(index_line(rng))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
