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

With --mode mutate the lines come instead from the typed lines of the
transcripts (--corpus DIR, every *.orvt file, one case at a time, the cases
separated by "clear") and extra one-line cases (--extra FILE): in each case
one or two calls get an argument replaced by an awkward value, dropped,
doubled or added, or a number replaced.

With --mode callbacks the lines hand built-ins that call a function argument
back callbacks that misbehave.

Usage: argfuzz.py --names FILE [--seed N] [--lines N] [--mode calls|ops|index|mutate|callbacks]
                  [--corpus DIR] [--extra FILE]
"""
import argparse
import glob
import os
import random
import re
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
    # Large enough that a small engine block runs out in the middle.
    "rand(150)", "ones(60,60,3)", "1:20000", "repmat('ab',1,20000)", "num2list(1:500)",
    "cell(1,2000)", "struct('a',num2list(1:300))",
]

# Names never called: they read standard input, wait, sleep, start programs,
# reach the network, play or record sound, or end the program.
SKIP = {
    "threadsleep", "semaphorelock", "urldownload", "linkopen", "xmlrpccall", "soapcall",
    "socketconnect", "socketaccept", "gethostbyname", "socketservernew", "socketnew",
    "audioplay", "audiorecord", "serialdevopen", "opendevice", "dbhalt", "quit", "exit",
}

# Readers that would take the fuzz's own input when handed descriptor 0.
READERS = {"fgetl", "fgets", "fscanf", "fread", "feof", "sread", "fseek", "ftell", "zread", "flushdevice",
           "xmlrpcreadcall", "xmlrpcreadresponse", "soapreadcall", "soapreadresponse", "arrpackdecode"}

BINARY = ["+", "-", "*", ".*", "/", "./", "\\", ".\\", "^", ".^", "==", "~=", "<", "<=", ">", ">=",
          "&", "|", "&&", "||", ":", "===", "~=="]
UNARY = ["-", "+", "~", "'", ".'"]


def call_line(rng, name):
    nargs = rng.choice([0, 1, 1, 2, 2, 3, 4, 5])
    args = [rng.choice(VALUES) for _ in range(nargs)]
    if name in READERS and args and args[0] in ("0", "-0", "false", "uint8(0)", "complex(0,0)", "[0 0;0 0]", "-0"):
        args[0] = "3"
    nout = rng.choice([0, 0, 1, 1, 2, 3])
    # Half the calls take their arguments from variables, so that the
    # compiler cannot fold them.
    setup = ""
    if args and rng.random() < 0.5:
        setup = "".join("a%d = %s; " % (i, v) for i, v in enumerate(args))
        args = ["a%d" % i for i in range(len(args))]
    text = "%s(%s)" % (name, ",".join(args))
    if nout == 0:
        return setup + text
    outs = ",".join("o%d" % i for i in range(1, nout + 1))
    return "%s[%s] = %s;" % (setup, outs, text)


def op_line(rng):
    if rng.random() < 0.2:
        if rng.random() < 0.3:
            return "a = %s; %sa" % (rng.choice(VALUES), rng.choice(UNARY[:3]))
        return "%s(%s)" % (rng.choice(UNARY), rng.choice(VALUES)) if rng.random() < 0.5 else \
            "(%s)%s" % (rng.choice(VALUES), rng.choice(["'", ".'"]))
    if rng.random() < 0.5:
        return "a = %s; b = %s; a %s b" % (rng.choice(VALUES), rng.choice(VALUES), rng.choice(BINARY))
    return "(%s) %s (%s)" % (rng.choice(VALUES), rng.choice(BINARY), rng.choice(VALUES))


# Subscripts: mostly ones that nearly fit, with the awkward values mixed in.
SUBSCRIPTS = ["1", "2", "3", "10", "end", ":", "end+1", "end+100", "end-5", "0", "-1", "1.5", "NaN", "2^31",
              "1e9", "[1 1]", "[2 1]", "1:3", "[1;2]", "[true false]", "true", "logical([1 0 1])", "[]",
              "zeros(1,0)", "'a'", "int8(1)", "uint64(2^64)", "single(2)", "2^31-1", "-2^31"]


def index_line(rng):
    subs = ",".join(rng.choice(SUBSCRIPTS) if rng.random() < 0.8 else rng.choice(VALUES)
                    for _ in range(rng.choice([0, 1, 1, 2, 2, 3, 17])))
    kind = rng.random()
    if kind < 0.35:
        return "x = %s; x(%s)" % (rng.choice(VALUES), subs)
    if kind < 0.7:
        return "x = %s; x(%s) = %s" % (rng.choice(VALUES), subs, rng.choice(VALUES))
    if kind < 0.85:
        return "x = %s; x{%s}" % (rng.choice(VALUES), subs)
    return "x = %s; x.%s = %s; x" % (rng.choice(VALUES), rng.choice(["a", "b", "zz"]), rng.choice(VALUES))


# Transcripts whose cases talk to devices or servers.
CORPUS_SKIP = {"sockets.orvt", "webservices.orvt", "serial.orvt"}
NUMBER = re.compile(r"(?<![\w.])\d+(\.\d*)?(e[-+]?\d+)?")
CALL = re.compile(r"\b([A-Za-z_]\w*)\(")


def allowed(line):
    words = set(re.findall(r"[A-Za-z_]\w*", line))
    return not (words & SKIP) and "'/" not in line and not (words & READERS and re.search(r"\(\s*0\b", line))


def read_corpus(folder, extra):
    cases = []
    for path in sorted(glob.glob(os.path.join(folder, "*.orvt"))):
        if os.path.basename(path) in CORPUS_SKIP:
            continue
        case, broken = [], False
        with open(path, encoding="utf-8") as f:
            for raw in f.read().split("\n") + [""]:
                if raw.startswith(">> "):
                    case.append(raw[3:])
                elif raw.startswith(".."):
                    broken = True
                elif raw == "":
                    if case and not broken and all(allowed(l) for l in case):
                        cases.append(case)
                    case, broken = [], False
    if extra:
        with open(extra, encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if line and allowed(line):
                    cases.append([line])
    return cases


def call_args(line, open_at):
    """Spans of the top-level arguments of the call whose '(' is at open_at,
    and the position of its ')' (None when unbalanced or inside a string)."""
    depth, start, spans, quote = 0, open_at + 1, [], False
    for i in range(open_at, len(line)):
        c = line[i]
        if quote:
            if c == "'":
                quote = False
            continue
        if c == "'" and i > 0 and not (line[i - 1].isalnum() or line[i - 1] in ")]}'._"):
            quote = True
        elif c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                if line[start:i].strip():
                    spans.append((start, i))
                return spans, i
        elif c == "," and depth == 1:
            spans.append((start, i))
            start = i + 1
    return None, None


def mutate_line(rng, line):
    sites = [m for m in CALL.finditer(line)]
    if sites and rng.random() < 0.8:
        m = rng.choice(sites)
        spans, close = call_args(line, m.end() - 1)
        if spans is not None:
            op = rng.random()
            v = rng.choice(VALUES)
            if spans and op < 0.6:
                a, b = rng.choice(spans)
                return line[:a] + v + line[b:]
            if spans and op < 0.7:
                k = rng.randrange(len(spans))
                a, b = spans[k]
                if len(spans) == 1:
                    return line[:a] + line[b:]
                if k + 1 < len(spans):
                    return line[:a] + line[spans[k + 1][0]:]
                return line[:spans[k - 1][1]] + line[b:]
            if spans and op < 0.8:
                a, b = rng.choice(spans)
                return line[:close] + "," + line[a:b] + line[close:]
            return line[:close] + ("," if spans else "") + v + line[close:]
    nums = list(NUMBER.finditer(line))
    if nums:
        m = rng.choice(nums)
        return line[:m.start()] + rng.choice(VALUES) + line[m.end():]
    return line


LOOP = re.compile(r"\b(while|for|repeat|until)\b")


STATEMENT_CALL = re.compile(r"^[A-Za-z_]\w*\(.*\)$")


def mutate_case(rng, case):
    """The case with one or two of its lines mutated; loops are left as they
    are, so that a mutated bound does not make a case run without end."""
    out = list(case)
    plain = [k for k, l in enumerate(out) if not LOOP.search(l)]
    for _ in range(rng.choice([1, 1, 2]) if plain else 0):
        k = rng.choice(plain)
        out[k] = mutate_line(rng, out[k])
        if STATEMENT_CALL.match(out[k]) and rng.random() < 0.3:
            out[k] = "[%s] = %s;" % (",".join("o%d" % i for i in range(1, rng.choice([2, 3, 4]))), out[k])
    return [l for l in out if allowed(l)] + ["clear"]


# Built-ins that call a function argument back (F), and the callbacks handed
# to them: ones that fail, answer the wrong kind or size, give no result,
# nest another such call, recurse without end or fill the engine block.
CALLBACK_USES = [
    "fzero(F, 1)", "fzero(F, [0 2])", "fminbnd(F, 0, 1)", "fminsearch(F, [1 2])", "quad(F, 0, 1)",
    "quad(F, 0, Inf)", "quad(F, 0, 1, 1e-300)", "ode45(F, [0 1], 1)", "ode23(F, [0 1], [1;2])",
    "[t,y] = ode45(F, [0 1], 1);", "ode45(F, [0 1], 1, odeset('RelTol', 1e-300))", "ode23(F, [0 1e9], 1)",
    "map(F, {1,2})", "map(F, [1 2 3])", "x = map(F, num2list(1:200));", "cellfun(F, {1,'a'})",
    "cellfun(F, {1,2}, {3,4})", "[a,b] = cellfun(F, {1,2});", "apply(F, {1})", "apply(F, {1, 2}, 2)",
    "fevalx(F, [1 2], [3;4])", "funm(magic(3), F)", "fplot(F, [0 1])", "feval(F, 1)", "[a,b] = feval(F, 1, 2);",
    "fzero(F, 1, optimset('Display', true))", "threadnew(F, 1)", "fminsearch(F, 1, optimset('MaxIter', 1e9))",
]
CALLBACKS = [
    "inline('[]')", "inline('x*[1 2]')", "inline('error(''e'')')", "inline('''abc''')", "inline('{1}')",
    "inline('NaN')", "inline('Inf*x')", "inline('int8(x)')", "inline('single(x)')", "inline('x+1j')",
    "inline('fzero(inline(''y-1'',''y''),0)')", "inline('zeros(1e9)')", "inline('ones(200)')",
    "inline('struct(''a'',x)')", "inline('y')", "inline('x','x','y','z')", "inline('x(1)-0.5')",
    "@sin", "@size", "@deal", "@error", "@disp", "@fzero", "@map", "@ode45", "@lasterror", "@cellfun",
    "'sin'", "'nonexistent'", "'cbclear'", "'cbrec'", "'cbmany'", "'cbnone'", "'cbthrow'", "'cbbig'",
    "'cbmap'", "@cbrec", "@cbnone", "@cbmany", "[]", "1", "{}",
]
CALLBACK_DEFINITIONS = [
    "function y = cbclear(varargin), clear; y = 1;",
    "function y = cbrec(varargin), y = fzero(@cbrec, 1);",
    "function varargout = cbmany(varargin), varargout = {1, 2, 3};",
    "function cbnone(varargin), x = 1;",
    "function y = cbthrow(varargin), error('cb:boom', 'boom');",
    "function y = cbbig(varargin), y = ones(300);",
    "function y = cbmap(varargin), y = map(inline('x+1'), {1, 2});",
]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--names", required=True)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--lines", type=int, default=1000)
    p.add_argument("--mode", default="calls", choices=["calls", "ops", "index", "mutate", "callbacks"])
    p.add_argument("--corpus", default="")
    p.add_argument("--extra", default="")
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
    if a.mode == "callbacks":
        out = list(CALLBACK_DEFINITIONS)
        while len(out) < a.lines:
            line = rng.choice(CALLBACK_USES).replace("F", rng.choice(CALLBACKS), 1)
            out.append(mutate_line(rng, line) if rng.random() < 0.3 else line)
        sys.stdout.write("\n".join(out) + "\n")
        return
    if a.mode == "mutate":
        cases = read_corpus(a.corpus, a.extra)
        while len(out) < a.lines:
            out.extend(mutate_case(rng, rng.choice(cases)))
        sys.stdout.write("\n".join(out) + "\n")
        return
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
