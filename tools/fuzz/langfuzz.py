#!/usr/bin/python3
"""Fuzzer of the language pipeline (lexer, parser, code generation, virtual
machine and control flow) through the real program.

It builds programs from the typed lines of tests/transcripts/*.orvt and the
libraries of tests/libraries/*.orl, mutated token by token (deletion,
duplication, swap, insertion of keywords, brackets, quotes and odd bytes,
truncation at a random byte, splicing), from a small grammar of nested
control structures, functions, assignment targets of every shape, eval and
str2obj texts, from deep nesting of brackets, blocks and recursion, and from
sessions that step through the debugger or start threads that wait, fail and
kill each other. Each case runs in `orvpad --console` (its lines typed one
after the other) or as `orvpad FILE`, in a scratch folder of its own with its
own settings (engine block of 1 or 4 MB), under a time limit. A run that ends
by a signal or an exit status other than 0 and 1, a sanitizer report, an
error message with an unfilled placeholder, a failure without any message,
or a run past the time limit that the break key (SIGINT, as Ctrl-C) cannot
stop is a finding, and its input is kept in the output folder; a program
that merely loops takes the break and is not one. Everything follows from the
seed, so `--seed S --count N` always makes the same cases; `--show K` prints
case K without running it, `--kind` keeps one kind of case, `--bulk N` types N
unrelated mutated lines into each session. Generated text never names a
built-in that opens sockets, devices or extension files, nor a file outside
the scratch folder.

  /usr/bin/python3 tools/fuzz/langfuzz.py --orvpad build-asan/orvpad \\
      --seed 1 --count 2000 --jobs 6 --out /tmp/langfuzz
"""

import argparse
import glob
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Names that reach outside the scratch folder or wait for long.
FORBIDDEN = re.compile(
    r"socket|serial|device|gethost|xmlrpccall|soapcall|sleep|linkopen|urldownload|ext(load|unload|eval)|"
    r"pagelens|audio|pause|system|unix|delete|orvpath|\bpath\b|redirect|imagewrite|zwrite|arrpack")
FOPEN = re.compile(r"fopen")
SAFE_FOPEN = re.compile(r"fopen\('[A-Za-z0-9_]{1,20}(\.[a-z]{1,4})?'")

KEYWORDS = ["break", "case", "catch", "continue", "else", "elseif", "end", "endfunction", "for", "function",
            "global", "if", "otherwise", "persistent", "repeat", "return", "switch", "try", "until", "while",
            "define", "use", "private", "public"]
ODD = ["(", ")", "[", "]", "{", "}", "'", "''", ",", ";", ":", "=", "==", ".", "..", "...", "@", "?", "~", "!",
       "\\", "\"", "%", "/*", "*/", "//", "&&", "||", ".^", ".'", "'", "end", "beginning", "matrixrow",
       "matrixcol", "nargin", "nargout", "varargin", "varargout", "ans", "\t", "\n", "\r", "\x00", "\x7f",
       "\xc3", "\xff", "\xe2\x82", "1e308", "1e309", "0x", "0b2", "09", "5int12", "255uint8", "1e-400",
       "123456789012345678901234567890", "0xffffffffffffffffffuint64", "2isingle", "1.5.", "3..4", "'\\u",
       "'\\x", "'\\", "a" * 33, "_", "i", "j", "inf", "NaN", "x", "y", "s", "c", "f", "s.a", "c{1}", "x(2)", ":", "{:}"]
TOKEN = re.compile(r"'(?:[^'\n]|'')*'|\.\.\.|[0-9]+(?:\.[0-9]*)?(?:[eE][+-]?[0-9]+)?[a-z0-9]*|"
                   r"[A-Za-z_][A-Za-z0-9_]*|==|~=|<=|>=|&&|\|\||\.[*/\\^']|\s+|.", re.S)


def load_corpus():
    cases = []
    for path in sorted(glob.glob(os.path.join(REPO, "tests", "transcripts", "*.orvt"))):
        case = []
        with open(path, encoding="utf-8", errors="surrogateescape") as f:
            for line in f:
                line = line.rstrip("\n")
                if line.startswith(">> ") or line == ">>":
                    case.append(line[3:])
                elif (line.startswith(".. ") or line == "..") and case:
                    case[-1] += "\n" + line[3:]
                elif line == "" and case:
                    cases.append(case)
                    case = []
        if case:
            cases.append(case)
    libs = {}
    for path in sorted(glob.glob(os.path.join(REPO, "tests", "libraries", "*.orl"))):
        with open(path, encoding="utf-8", errors="surrogateescape") as f:
            libs[os.path.basename(path)[:-4]] = f.read()
    return cases, libs


def safe(text):
    if FORBIDDEN.search(text):
        return False
    if FOPEN.search(text) and len(FOPEN.findall(text)) != len(SAFE_FOPEN.findall(text)):
        return False
    return ".." + "/" not in text and "'/" not in text and "~/" not in text


def tokens(text):
    return TOKEN.findall(text)


def mutate_tokens(rnd, text, pool):
    t = tokens(text)
    if not t:
        t = [""]
    for _ in range(rnd.choice([1, 1, 1, 2, 3, 5])):
        if not t:
            t = [rnd.choice(ODD)]
        op = rnd.randrange(9)
        k = rnd.randrange(len(t))
        if op == 0 and len(t) > 1:
            del t[k]
        elif op == 1:
            t.insert(k, t[k])
        elif op == 2:
            j = rnd.randrange(len(t))
            t[k], t[j] = t[j], t[k]
        elif op == 3:
            t.insert(k, rnd.choice(ODD))
        elif op == 4:
            t.insert(k, " " + rnd.choice(KEYWORDS) + " ")
        elif op == 5:
            other = tokens(rnd.choice(pool))
            if other:
                a = rnd.randrange(len(other))
                t[k:k] = other[a:a + rnd.randrange(1, 6)]
        elif op == 6:
            t[k] = rnd.choice(ODD)
        elif op == 7:
            t[k:k + rnd.randrange(1, 4)] = []
        else:
            j = rnd.randrange(len(t))
            t.insert(k, t[j] * rnd.randrange(2, 6))
    out = "".join(t)
    if rnd.random() < 0.15:
        out = out[:rnd.randrange(len(out) + 1)]
    if rnd.random() < 0.05:
        b = bytearray(out.encode("utf-8", "surrogateescape"))
        if b:
            b[rnd.randrange(len(b))] = rnd.randrange(256)
        out = b.decode("utf-8", "surrogateescape")
    return out


# ---- grammar of programs ----------------------------------------------------

NAMES = ["x", "y", "z", "a", "b", "s", "c", "k", "n", "ans", "v"]
FUNS = ["f1", "f2", "g"]
BUILTINS = ["size", "numel", "length", "zeros", "ones", "sum", "disp", "class", "isempty", "struct", "cell",
            "num2list", "fieldnames", "max", "min", "abs", "sqrt", "repmat", "reshape", "sprintf", "eval",
            "feval", "error", "lasterr", "rethrow", "isfield", "rmfield", "setfield", "getfield", "int8",
            "uint16", "single", "logical", "char", "double", "deal", "nargin", "nargout", "inline", "str2fun",
            "fun2str", "exist", "which", "iskeyword", "isglobal", "str2obj", "dumpvar", "variables", "map",
            "cellfun", "apply", "subsref", "subsasgn", "join", "replist", "find", "sort", "unique", "magic"]


class Gen:
    def __init__(self, rnd, depth_limit=4):
        self.rnd = rnd
        self.limit = depth_limit

    def name(self):
        return self.rnd.choice(NAMES)

    def literal(self):
        r = self.rnd
        return r.choice(["0", "1", "2", "-1", "3.5", "1e3", "1e308", "1e309", "-0", "2i", "5int8", "300uint8",
                         "0x1f", "017", "'ab'", "''", "'it''s'", "'\\n'", "[]", "{}", "[1 2 3]", "[1;2]",
                         "[1 2; 3 4]", "{1, 'a'}", "true", "false", "pi", "inf", "NaN", "1:3", "3:-1:1",
                         "1:0", "@sin", "@" + r.choice(FUNS), "'" + "q" * r.randrange(0, 300) + "'",
                         str(r.randrange(-40000, 40000)), "65535uint16", "2isingle", "4294967296int64"])

    def index(self, d):
        r = self.rnd
        parts = []
        for _ in range(r.randrange(0, 4)):
            parts.append(r.choice([":", "end", "1", "2", "end-1", "beginning", "[1 2]", "[]", "0", "-1", "1.5",
                                   "true", "'a'", self.expr(d + 1), "end+1", "matrixrow", "matrixcol"]))
        return ", ".join(parts)

    def postfix(self, d):
        r = self.rnd
        return r.choice(["(" + self.index(d) + ")", "{" + self.index(d) + "}", "." + r.choice(["a", "b", "f"]),
                         ".(" + r.choice(["'a'", "'b'", "x", "1"]) + ")", "'", ".'", "{:}"])

    def lvalue(self, d=0):
        r = self.rnd
        s = self.name()
        for _ in range(r.choice([0, 0, 1, 1, 2, 3, 5])):
            s += r.choice(["(" + self.index(d) + ")", "{" + self.index(d) + "}", "." + r.choice(["a", "b", "f"]),
                           ".(" + r.choice(["'a'", "'b'", "'x y'", "1", "''"]) + ")"])
        return s

    def expr(self, d=0):
        r = self.rnd
        if d >= self.limit:
            return r.choice([self.literal(), self.name()])
        c = r.randrange(13)
        if c == 0:
            return self.literal()
        if c == 1:
            s = self.name()
            for _ in range(r.randrange(0, 3)):
                s += self.postfix(d + 1)
            return s
        if c == 2:
            return self.expr(d + 1) + r.choice(["+", "-", "*", ".*", "/", "\\", "^", ".^", "==", "~=", "<", ">=",
                                                "&", "|", "&&", "||", ":"]) + self.expr(d + 1)
        if c == 3:
            return r.choice(["-", "~", "+", "!"]) + self.expr(d + 1)
        if c == 4:
            return "(" + self.expr(d + 1) + ")"
        if c == 5:
            rows = [", ".join(self.expr(d + 1) for _ in range(r.randrange(0, 3))) for _ in range(r.randrange(1, 3))]
            return "[" + "; ".join(rows) + "]"
        if c == 6:
            rows = [", ".join(self.expr(d + 1) for _ in range(r.randrange(0, 3))) for _ in range(r.randrange(1, 3))]
            return "{" + "; ".join(rows) + "}"
        if c == 7:
            f = r.choice(BUILTINS + FUNS)
            args = ", ".join(self.expr(d + 1) for _ in range(r.randrange(0, 4)))
            return f + "(" + args + ")"
        if c == 8:
            return self.expr(d + 1) + " ? " + self.expr(d + 1) + " : " + self.expr(d + 1)
        if c == 9:
            return r.choice(["eval", "str2obj", "inline"]) + "(" + quote(self.stmt_text(d + 1)) + ")"
        if c == 10:
            return r.choice(FUNS + BUILTINS[:10]) + "(" + self.name() + "{:})"
        if c == 11:
            return "feval(" + r.choice(["'f1'", "@f2", "'g'", "@sin", "inline('x+1')"]) + ", " + self.expr(d + 1) + ")"
        return self.name()

    def stmt_text(self, d):
        return "; ".join(self.simple(d) for _ in range(self.rnd.randrange(1, 3)))

    def simple(self, d):
        r = self.rnd
        c = r.randrange(10)
        if c < 4:
            return self.lvalue(d) + " = " + self.expr(d)
        if c == 4:
            outs = ", ".join(r.choice([self.lvalue(d), "~", self.name()]) for _ in range(r.randrange(1, 4)))
            return "[" + outs + "] = " + self.expr(d)
        if c == 5:
            return r.choice(["break", "continue", "return", "error('m:x', 'boom %d', 3)", "error(lasterr)",
                             "rethrow(lasterror)", "clear", "clear x", "global " + self.name(),
                             "persistent " + self.name(), "end", "else", "catch", "x(end+1) = 1",
                             "s(2).a{3}(2) = 5", "c{3}.b(2,:) = [1 2]"])
        if c == 6:
            return self.lvalue(d) + "(" + self.index(d) + ") = []"
        return self.expr(d)

    def block(self, d, n=None):
        r = self.rnd
        lines = []
        for _ in range(n if n is not None else r.randrange(1, 4)):
            lines.extend(self.stmt(d + 1))
        return lines

    def stmt(self, d=0):
        r = self.rnd
        if d >= self.limit:
            return [self.simple(d)]
        c = r.randrange(12)
        e = self.expr
        if c == 0:
            out = ["if " + e(d)] + self.block(d)
            for _ in range(r.randrange(0, 3)):
                out += ["elseif " + e(d)] + self.block(d)
            if r.random() < 0.5:
                out += ["else"] + self.block(d)
            return out + ["end"]
        if c == 1:
            v = self.name()
            return ["for " + v + " = " + r.choice(["1:3", "[]", "{1,2}", "'ab'", "[1 2; 3 4]", e(d), "1:1e9",
                                                   "struct('a', {1, 2})", "zeros(0,3)", "3:-1:1"])] + self.block(d) + ["end"]
        if c == 2:
            v = self.name()
            return [v + " = 0", "while " + v + " < " + str(r.randrange(0, 5)), v + " = " + v + " + 1"] + \
                self.block(d) + ["end"]
        if c == 3:
            out = ["switch " + e(d)]
            for _ in range(r.randrange(0, 3)):
                out += ["case " + r.choice([e(d), "{1, 'a'}", "'a'", "1"])] + self.block(d)
            if r.random() < 0.5:
                out += ["otherwise"] + self.block(d)
            return out + ["end"]
        if c == 4:
            out = ["try"] + self.block(d)
            if r.random() < 0.7:
                out += [r.choice(["catch", "catch err", "catch e, disp(e.message)"])] + self.block(d)
            return out + ["end"]
        if c == 5:
            v = self.name()
            return [v + " = 0", "repeat", v + " = " + v + " + 1"] + self.block(d) + ["until " + v + " > 2"]
        return [self.simple(d)]

    def function(self, name):
        r = self.rnd
        outs = r.choice(["", "y = ", "[y, z] = ", "varargout = ", "[y, varargout] = ", "[] = ", "[y z] = "])
        ins = r.choice(["", "()", "(x)", "(x, y)", "(varargin)", "(x, varargin)", "(x, y=2)", "(x=1, y=x+1)"])
        body = []
        if "y" in outs:
            body.append("y = 0;")
        if "z" in outs:
            body.append("z = 1;")
        if r.random() < 0.3:
            body.append("if nargin > 5, y = " + name + "(x); end")
        body += self.block(1, r.randrange(1, 4))
        return ["function " + outs + name + ins] + body


# Variables of every kind for the generated statements to work on.
PROLOGUE = ["x = magic(4);", "y = 'hello';", "z = {1, 'a', [1 2 3]};", "s = struct('a', {1, 2});",
            "s(1).b = {3, 'q'};", "c = {s, {1, 2}, 'w'};", "k = 2;", "n = int8(5);", "a = single([1 2; 3 4]);",
            "b = true;", "v = 1:5;", "s(2).f = @sin;", "c{4} = inline('x+1');", "z{2}(2) = 'b';",
            "global G; G = 3;", "m = zeros(2, 3, 2);"]


def quote(text):
    return "'" + text.replace("'", "''").replace("\n", " ") + "'"


def deep(rnd):
    kind = rnd.randrange(14)
    n = rnd.choice([29, 30, 31, 32, 50, 100, 200, 1000, 5000, 40000])
    if kind in (9, 10):
        n = min(n, 5000)  # each step of a path walks the path from the variable's head
    if kind == 0:
        return "(" * n + "1" + ")" * n
    if kind == 1:
        return "[" * n + "1" + "]" * n
    if kind == 2:
        return "{" * n + "1" + "}" * n
    if kind == 3:
        return "\n".join(["if 1"] * n + ["x = 1"] + ["end"] * n)
    if kind == 4:
        return "\n".join(["for k%d = 1:1" % (i % 50) for i in range(n)] + ["x = 1"] + ["end"] * n)
    if kind == 5:
        return "\n".join(["try"] * n + ["error('x')"] + ["catch", "end"] * n)
    if kind == 6:
        return "x = " + "-" * n + "1"
    if kind == 7:
        return "x = 1" + " + 1" * n
    if kind == 8:
        return "x = " + "a" * rnd.choice([32, 33, 100, 5000]) + " = 1"
    if kind == 9:
        return "s" + ".a" * n + " = 1"
    if kind == 10:
        return "c" + "{1}" * n + " = 1"
    if kind == 11:
        return "x = '" + "a" * n * 10 + "'"
    if kind == 12:
        m = min(n, 300)
        return "\n".join(["while 1"] * m + ["break"] + ["end", "break"] * (m - 1) + ["end"])
    return "x = " + "eval('" * min(n, 40) + "1" + "')" * min(n, 40)


def recursion(rnd):
    body = rnd.choice(["y = r(x + 1);", "y = [r(x) 1];", "y = r(x){1};", "try, y = r(x); catch, y = r(x); end",
                       "y = eval('r(x)');", "y = feval(@r, x);", "y = map(@r, {x});", "y = str2obj('r(1)');",
                       "s.a = r(x); y = s;", "for k = 1:2, y = r(k); end", "y = inline('r(x)')(x);",
                       "y = cellfun(@r, {x});", "global G; G = r(x); y = G;"])
    return ["function y = r(x)", body, "end" if rnd.random() < 0.3 else "", "r(1)", "disp(1)", "r(2)"]


# Typed lines for a session that stops in the debugger and steps, resumes,
# quits, errs and redefines while code is stopped.
DEBUG_LINES = ["dbstep", "dbcont", "dbquit", "", "dbstack", "dbstatus", "dbclear", "x = 1", "a", "b", "y",
               "error('inside')", "clear -f", "clear", "outer(2)", "inner(3)", "halting(1)", "dbstop('inner')",
               "dbstop('outer')", "dbstop('halting')", "dbstop('inner', 5)", "dbstop('outer', 8)", "dbtype('inner')",
               "function y = inner(x), y = 0;", "use dbg_steps", "try, outer(1), catch, disp(lasterr), end",
               "eval('dbstep')", "for k = 1:3, inner(k); end", "echo('on')", "echo('off')", "z = outer(1) + inner(2)",
               "info('v')", "return", "break", "dbcont; dbcont", "dbstep; dbstep; dbstep", "dbhalt"]

THREAD_LINES = ["function tw(n), for i = 1:n, x = i; end", "function te(n), error('boom %d', n)",
                "function tr(n), tr(n + 1)", "function tl(s), semaphorelock(s); disp('got')",
                "function tk(), threadkill(threadnew('tk'))", "function tt(n), try, tt(n + 1); catch, disp(n); end",
                "function tn(n), if n > 0, threadnew('tn', [], n - 1); end, x = zeros(50)",
                "id = threadnew('tw', [], 500)", "threadnew('te', [], 1)", "threadnew('tr', [], 1)",
                "s = semaphorenew(); semaphorelock(s); threadnew('tl', [], s)", "semaphoreunlock(s)",
                "semaphoredelete(s)", "threadkill(id)", "threadnew('tk')", "threadnew('tt', [], 1)",
                "threadnew('tn', [], 20)", "for k = 1:3000, y = k; end", "info('t')", "threadkill(99)",
                "threadnew('tw', threadset('StackSize', 1024), 10)", "threadnew('tw', threadset('Priority', 50), 100)",
                "threadnew(@tw, [], 1)", "threadnew('nosuch')", "threadnew('tw', [], zeros(100))",
                "clear -f", "threadsleep(0.001)", "semaphorelock(s)"]


def make_case(seed, corpus, bulk=0, only=None):
    cases, libs = corpus
    rnd = random.Random(seed)
    pool = [line for case in cases for line in case]
    mem = rnd.choice([1, 1, 4, 4, 4])
    kind = rnd.randrange(12) if bulk == 0 else -1
    if only is not None:
        kind = only
    files = {}
    mode = "console"
    if kind == -1:
        # many unrelated mutated lines typed into one session
        lines = [mutate_tokens(rnd, rnd.choice(pool), pool) for _ in range(bulk)]
    elif kind <= 2:
        base = list(rnd.choice(cases))
        for _ in range(rnd.randrange(1, 4)):
            k = rnd.randrange(len(base))
            base[k] = mutate_tokens(rnd, base[k], pool)
        lines = base
    elif kind == 3:
        name = rnd.choice(sorted(libs))
        text = libs[name]
        for _ in range(rnd.randrange(1, 6)):
            text = mutate_tokens(rnd, text, pool)
        files["fz.orl"] = text
        funs = re.findall(r"function\s+(?:[^=\n]*=\s*)?([A-Za-z_][A-Za-z0-9_:]*)", libs[name])
        lines = ["use fz"] + [f.split("::")[-1] + "(" + rnd.choice(["", "1", "1, 2", "'a'", "{}"]) + ")"
                              for f in rnd.sample(funs, min(len(funs), 4))] + ["info('f')", "clear -f", "use fz"]
    elif kind <= 6:
        g = Gen(rnd, rnd.choice([2, 3, 4, 5]))
        lines = []
        text_lines = []
        for f in FUNS:
            if rnd.random() < 0.8:
                text_lines += g.function(f)
        text_lines += [ln for ln in PROLOGUE if rnd.random() < 0.8]
        for _ in range(rnd.randrange(2, 8)):
            text_lines += g.stmt()
        if rnd.random() < 0.5:
            mode = "file"
            lines = ["\n".join(text_lines)]
            if rnd.random() < 0.3:
                lines = [mutate_tokens(rnd, lines[0], pool)]
        else:
            lines = text_lines
            if rnd.random() < 0.3:
                k = rnd.randrange(len(lines))
                lines[k] = mutate_tokens(rnd, lines[k], pool)
    elif kind == 7:
        mode = rnd.choice(["file", "console"])
        lines = [deep(rnd)]
        if rnd.random() < 0.3:
            lines = [mutate_tokens(rnd, lines[0], pool)]
        if lines[0].count("\n") > 1000:
            mode = "file"  # the terminal looks at the whole collected text at every typed line
    elif kind == 8:
        mode = "file"
        lines = ["\n".join(recursion(rnd))]
    elif kind == 10:
        lines = ["use dbg_steps", rnd.choice(["dbstop('inner')", "dbstop('outer')", "dbstop('halting')"]),
                 rnd.choice(["outer(1)", "halting(1)", "inner(1)", "z = outer(1)"])]
        lines += [rnd.choice(DEBUG_LINES) for _ in range(rnd.randrange(3, 30))]
        if rnd.random() < 0.3:
            k = rnd.randrange(len(lines))
            lines[k] = mutate_tokens(rnd, lines[k], pool)
    elif kind == 11:
        lines = THREAD_LINES[:7] + [rnd.choice(THREAD_LINES[7:]) for _ in range(rnd.randrange(3, 20))]
        lines.append("for k = 1:3000, y = k; end")
    else:
        g = Gen(rnd, 3)
        text = "\n".join(g.stmt() + g.stmt())
        lines = ["eval(" + quote(mutate_tokens(rnd, text, pool)) + ")",
                 "try, eval(" + quote(mutate_tokens(rnd, text, pool)) + "), catch, disp(lasterr), end",
                 "x = str2obj(" + quote(mutate_tokens(rnd, g.expr(), pool)) + ")"]
    lines = [ln for ln in lines if safe(ln)]
    for name, text in list(files.items()):
        if not safe(text):
            files[name] = "function y = fzsafe(x)\n y = x;\n"
    if mode == "console":
        # every typed line is one line of standard input
        lines = [part for ln in lines for part in ln.replace("\r", " ").split("\n")]
    return {"seed": seed, "mem": mem, "mode": mode, "lines": lines, "files": files}


BAD_OUTPUT = re.compile(r"AddressSanitizer|LeakSanitizer|runtime error:|%[vifncsS]\b|\(null\)|DEADLYSIGNAL")


def run_case(orvpad, case, timeout, keep_dir=None, loops=False):
    d = keep_dir or tempfile.mkdtemp(prefix="langfuzz-")
    try:
        cfg = os.path.join(d, "home", "cfg", "Quorvel")
        os.makedirs(cfg, exist_ok=True)
        with open(os.path.join(cfg, "OrvPad.conf"), "w") as f:
            f.write("mem=%d\npath=%s\n" % (case["mem"], d))
        for path in glob.glob(os.path.join(REPO, "tests", "libraries", "*.orl")):
            shutil.copy(path, d)
        for name, text in case["files"].items():
            with open(os.path.join(d, name), "w", encoding="utf-8", errors="surrogateescape") as f:
                f.write(text)
        env = {"PATH": "/usr/bin:/bin", "ORVPAD_HOME": os.path.join(d, "home"),
               "XDG_CONFIG_HOME": os.path.join(d, "home", "cfg"), "ORVPAD_FAKE_CLOCK": "0.125",
               "ASAN_OPTIONS": "detect_leaks=1:abort_on_error=1:allocator_may_return_null=1",
               "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1"}
        if case["mode"] == "file":
            with open(os.path.join(d, "prog.txt"), "w", encoding="utf-8", errors="surrogateescape") as f:
                f.write(case["lines"][0] if case["lines"] else "")
            argv = [orvpad, "prog.txt"]
            stdin = b""
        else:
            argv = [orvpad, "--console"]
            stdin = "".join(ln + "\n" for ln in case["lines"]).encode("utf-8", "surrogateescape")
        with tempfile.TemporaryFile() as fo, tempfile.TemporaryFile() as fe:
            p = subprocess.Popen(["nice", "-n", "10"] + argv, stdin=subprocess.PIPE, stdout=fo, stderr=fe, cwd=d,
                                 env=env)
            try:
                p.communicate(stdin, timeout=timeout)
                rc = p.returncode
            except subprocess.TimeoutExpired:
                # A program that loops takes the break key and goes on; one
                # stuck outside the machine's loop ends at the third press.
                rc = "timeout"
                for _ in range(40):
                    p.send_signal(signal.SIGINT)
                    try:
                        p.wait(0.5)
                        rc = "stuck" if p.returncode == 130 else "loop"
                        break
                    except subprocess.TimeoutExpired:
                        pass
                if p.poll() is None:
                    p.kill()
                    p.wait()
            fo.seek(0)
            fe.seek(0)
            out, err = fo.read(), fe.read()
        text = err.decode("utf-8", "replace")
        verdict = None
        if rc == "loop":
            verdict = "loop" if loops else None
        elif rc in ("timeout", "stuck"):
            verdict = rc
        elif rc not in (0, 1):
            verdict = "status %s" % rc
        elif BAD_OUTPUT.search(text):
            verdict = "report"
        elif rc == 1 and not text.strip():
            verdict = "failure without a message"
        return verdict, rc, out, err
    finally:
        if keep_dir is None:
            shutil.rmtree(d, ignore_errors=True)


def write_case(path, case):
    with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write("# seed %d mem %d mode %s\n" % (case["seed"], case["mem"], case["mode"]))
        for name, text in case["files"].items():
            f.write("## file %s\n%s\n## end\n" % (name, text))
        for ln in case["lines"]:
            f.write(ln + "\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--orvpad", default=os.path.join(REPO, "build-asan", "orvpad"))
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=100)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--timeout", type=float, default=20)
    ap.add_argument("--out", default="langfuzz-findings")
    ap.add_argument("--bulk", type=int, default=0, help="cases of this many unrelated mutated lines each")
    ap.add_argument("--kind", type=int, default=None, help="only cases of this kind (0-11)")
    ap.add_argument("--show", type=int, default=None, help="print the case of this seed and stop")
    a = ap.parse_args()
    a.orvpad = os.path.abspath(a.orvpad)  # every case runs in its own folder
    corpus = load_corpus()
    if a.show is not None:
        case = make_case(a.show, corpus, a.bulk, a.kind)
        write_case("/dev/stdout", case)
        return 0
    os.makedirs(a.out, exist_ok=True)
    found = 0

    def one(seed):
        case = make_case(seed, corpus, a.bulk, a.kind)
        verdict, rc, out, err = run_case(a.orvpad, case, a.timeout)
        return seed, case, verdict, err

    with ThreadPoolExecutor(max_workers=a.jobs) as ex:
        for seed, case, verdict, err in ex.map(one, range(a.seed, a.seed + a.count)):
            if verdict is None:
                continue
            found += 1
            base = os.path.join(a.out, "case-%d" % seed)
            write_case(base + ".txt", case)
            with open(base + ".err", "wb") as f:
                f.write(err[-20000:])
            print("seed %d: %s" % (seed, verdict), flush=True)
    print("%d findings in %d cases" % (found, a.count))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
