#!/usr/bin/python3
"""Fuzzer of orvpad's readers of outside data.

Writes command lines for orvpad --console that feed hostile data to the
readers: format strings of sprintf and fprintf (every flag, '*', huge widths
and precisions, unknown conversions, a '%' at the end, NUL and non-ASCII
characters), sscanf formats and inputs, files of odd content read with fgetl,
fgets, fscanf and fread (--mode format); HTTP messages carrying XML-RPC and
SOAP bodies, mutated (truncated, cut, repeated, bad entities and character
references, invalid UTF-8, chunked framing and Content-Length wrong), read by
the four message readers from text and from a file (--mode messages); and
socket sessions that read what a hostile loopback peer sends (--mode sockets
for the lines, --mode peer to run the peer: with --role server it answers
each connection, with --role client it connects to orvpad's server socket).
The output is deterministic from the seed. Files are written only in the
working folder, and the peer talks to 127.0.0.1 only, for a bounded number
of connections and at most a minute; run the lines only in a scratch folder,
e.g.

  iofuzz.py --mode format --seed 7 --lines 300 > in.txt
  orvpad --console < in.txt
  iofuzz.py --mode peer --role server --port 19000 --seed 3 --connections 12 &
  iofuzz.py --mode sockets --port 19000 --seed 3 --connections 12 | orvpad --console

Usage: iofuzz.py --mode format|messages|sockets|peer [--seed N] [--lines N]
                 [--port N] [--connections N] [--role server|client]
"""
import argparse
import random
import socket
import sys
import time

# ---------------------------------------------------------------------------
# Formatted input and output, files

FLAGS = "-+ #0"
CONVERSIONS = "dioxXcsfeEgGkK%abnpuqlhLz*[]"
WIDTHS = ["", "", "*", "5", "0", "20", "999999999999", "2147483648", "1073741825", "00"]
PRECISIONS = ["", "*", "3", "0", "99999999999", "400", "17"]
ODD_CHARS = ["char(0)", "char(10)", "char(13)", "char(233)", "char(65535)", "char(55296)", "char(37)",
             "char(42)", "char(9)"]
VALUES = ["1", "-1", "0", "pi", "NaN", "Inf", "-Inf", "1e300", "-0", "2^31", "-2^31", "2^53", "1e-320",
          "int8(-128)", "uint8(255)", "int64(-2^63)", "uint64(2^64)", "int32(7)", "uint32(4294967295)",
          "single(1.5)", "'abc'", "''", "[]", "[65 66 67]", "1:5", "true", "3+4j", "char(0)", "char(65535)",
          "repmat('x',1,2000)", "1e10", "-1e10", "[1e9 -1e9]", "{1}", "struct('a',1)", "zeros(0,3)",
          "int16([1 2 3])", "uint16(65535)", "single(NaN)", "1:300"]
SCAN_INPUTS = ["'1 2 3'", "'12abc'", "'0x1F 017 9'", "'-1.5e2'", "'.5'", "'x'", "'1,2'", "''", "' '", "'-'",
               "'+'", "'1e'", "'1e+'", "'0x'", "'0'", "'00000000000000000000001'", "repmat('9',1,1000)",
               "['1.' repmat('0',1,900) '1']", "'1e999999999999999'", "'-1e-999999999999'", "'inf nan'",
               "char([0 1 2 255 65535])", "'%%%'", "'abc def'", "'\t1\t2'", "['1' char(10) '2']", "'1.2.3'",
               "'1e5e5'", "'+-1'", "'0x0x1'", "'07777777777777777777777777'", "'0xFFFFFFFFFFFFFFFFFFFFFFFFFF'",
               "'.'", "'-.e1'", "'   %'", "repmat('1 ',1,3000)", "repmat('a',1,5000)", "char(55296)"]
SCAN_PIECES = ["%d", "%i", "%o", "%x", "%f", "%e", "%g", "%s", "%c", "%*d", "%*s", "%5d", "%2c", "%%", "%",
               " ", ",", "%999999999999d", "%0d", "%1f", "%*", "%[a-z]", "%l", "%ld", "%u", "%n", "%3s", "%*c",
               "\\n", "x", "%2f", "%1i", "%1x"]
FILE_CONTENTS = ["char([10 10 10])", "char([13 13 13])", "char([13 10 13])", "repmat('a',1,100000)",
                 "char(0:255)", "char([255 254 0 10])", "''", "char([195 40 226 130 10])", "'abc'",
                 "[repmat('b',1,70000) 10 'c']", "char([240 159 152 128 10])", "char([237 160 128])",
                 "char(13)"]
FILE_READS = ["fgetl(f)", "fgets(f)", "fgetl(f, 3)", "fgets(f, 0)", "fgetl(f, -5)", "fgetl(f, 1e10)",
              "fscanf(f, '%d')", "fscanf(f, '%s')", "[a,n]=fscanf(f, '%f')", "fread(f)", "fread(f, 5)",
              "fread(f, [2 3])", "fread(f, Inf)", "fread(f, 3, 'int32')", "fread(f, 2, 'double')",
              "fread(f, 1, 'char')", "fread(f, -1)", "fread(f, 0)", "fread(f, 1e10)", "fread(f, 2, 'uint16')",
              "fread(f, 1, 'bogus')", "feof(f)", "ftell(f)", "fseek(f, 0, 'bof')", "fseek(f, -5, 'cof')",
              "fseek(f, 1e12, 'bof')", "fread(f, 3, 'int64')", "fread(f,[Inf 2])", "fread(f, [0 0])",
              "fread(f, NaN)"]
MODES = ["'r'", "'rt'", "'rb'", "'r+'", "'a+'", "'w+'"]


def quoted(s):
    return "'" + s.replace("'", "''") + "'"


def format_piece(r):
    k = r.random()
    if k < 0.6:
        s = "%" + "".join(r.choice(FLAGS) for _ in range(r.randint(0, 3))) + r.choice(WIDTHS)
        if r.random() < 0.5:
            s += "." + r.choice(PRECISIONS)
        return quoted(s + r.choice(CONVERSIONS))
    if k < 0.8:
        return quoted(r.choice(["abc", " ", "\\n", "%", "%%", "\\", "\\t", "x%", "%5"]))
    return r.choice(ODD_CHARS)


def call_arguments(r):
    values = [r.choice(VALUES) for _ in range(r.randint(0, 4))]
    return "".join(", " + v for v in values)


def format_lines(r, n):
    out = []
    while len(out) < n:
        k = r.random()
        fmt = "[" + " ".join(format_piece(r) for _ in range(r.randint(1, 5))) + "]"
        if k < 0.35:
            out.append("x = sprintf(%s%s)" % (fmt, call_arguments(r)))
        elif k < 0.45:
            out.append("n = fprintf(1, %s%s)" % (fmt, call_arguments(r)))
        elif k < 0.7:
            scan = quoted("".join(r.choice(SCAN_PIECES) for _ in range(r.randint(1, 4))))
            out.append("[a,b,c] = sscanf(%s, %s)" % (r.choice(SCAN_INPUTS), scan))
        else:
            name = "iofuzz%d.bin" % r.randint(0, 3)
            out.append("f = fopen('%s', 'wb'); fwrite(f, %s); fclose(f);" % (name, r.choice(FILE_CONTENTS)))
            out.append("f = fopen('%s', %s)" % (name, r.choice(MODES)))
            out.extend(r.choice(FILE_READS) for _ in range(r.randint(1, 5)))
            out.append("fclose(f);")
    return out


# ---------------------------------------------------------------------------
# Web-service messages

RPC_BODIES = [
    "<?xml version='1.0'?><methodResponse><params><param><value><int>42</int></value></param></params>"
    "</methodResponse>",
    "<methodResponse><params><param><value><struct><member><name>a</name><value><double>1.5e3</double>"
    "</value></member><member><name>b</name><value><array><data><value>x</value><value><boolean>1</boolean>"
    "</value></data></array></value></member></struct></value></param></params></methodResponse>",
    "<methodResponse><fault><value><struct><member><name>faultCode</name><value><i4>4</i4></value></member>"
    "<member><name>faultString</name><value><string>bad &amp; &#x10000; &lt;</string></value></member>"
    "</struct></value></fault></methodResponse>",
    "<methodResponse><params><param><value><base64>SGVsbG8=</base64></value></param></params></methodResponse>",
    "<methodResponse><params><param><value><dateTime.iso8601>20240101T12:30:00</dateTime.iso8601></value>"
    "</param></params></methodResponse>",
    "<methodCall><methodName>add</methodName><params><param><value><int>1</int></value></param><param>"
    "<value><string>a</string></value></param></params></methodCall>",
]
SOAP_BODIES = [
    "<?xml version='1.0'?><SOAP-ENV:Envelope xmlns:SOAP-ENV='http://schemas.xmlsoap.org/soap/envelope/' "
    "xmlns:xsi='http://www.w3.org/1999/XMLSchema-instance' xmlns:xsd='http://www.w3.org/1999/XMLSchema'>"
    "<SOAP-ENV:Body><ns1:AddResponse xmlns:ns1='urn:a'><return xsi:type='xsd:int'>5</return>"
    "</ns1:AddResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>",
    "<SOAP-ENV:Envelope xmlns:xsi='x'><SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>Client</faultcode>"
    "<faultstring>bad</faultstring><detail><a><b>1</b></a></detail></SOAP-ENV:Fault></SOAP-ENV:Body>"
    "</SOAP-ENV:Envelope>",
    "<E:Envelope xmlns:xsi='x' xmlns:SOAP-ENC='e'><E:Body><m:R xmlns:m='urn:a'><r xsi:type='SOAP-ENC:Array' "
    "SOAP-ENC:arrayType='xsd:double[2]'><i xsi:type='xsd:double'>1</i><i xsi:type='xsd:double'>NaN</i></r>"
    "<t xsi:type='xsd:timeInstant'>2024-01-01T12:00:00-05:00</t><b xsi:type='SOAP-ENC:base64'>AAEC</b><s>"
    "<x xsi:type='xsd:boolean'>true</x><y xsi:type='xsd:string'>q</y></s></m:R></E:Body></E:Envelope>",
    "<E:Envelope><E:Body><m:Add xmlns:m='urn:a'><x xsi:type='xsd:int'>2</x></m:Add></E:Body></E:Envelope>",
]
SNIPPETS = ["<", ">", "&", "&#0;", "&#xD800;", "&#x110000;", "&#99999999999;", "&bogus;", "&amp", "<![CDATA[",
            "]]>", "<!--", "-->", "<?", "?>", "<value>", "</value>", "<struct>", "<array><data>",
            "</data></array>", "<int>", "</int>", "2147483648", "-2147483649", "1e400", "nan", "+", "\xc3",
            "\xff\xfe", "\xe2\x82", "\xf0\x9f\x98\x80", "\xed\xa0\x80", "\x00", "\r\n", "\r", "'", '"', "=",
            " a='1'", "<b/>", "</", ":", "xsi:type='xsd:int'", "<value>" * 20, "</value>" * 20,
            "<string>" + "A" * 3000 + "</string>", "<base64>====</base64>",
            "<dateTime.iso8601>99999999T99:99:99</dateTime.iso8601>", "<double>1e-400</double>",
            "<boolean>2</boolean>"]


def is_call(body):
    return "methodCall" in body or "m:Add" in body


def mutate(r, s, most):
    s = list(s)
    for _ in range(r.randint(0, most)):
        if not s:
            break
        p = r.randrange(len(s) + 1)
        k = r.random()
        if k < 0.3:
            s[p:p] = list(r.choice(SNIPPETS))
        elif k < 0.55:
            del s[p:min(len(s), p + r.randint(1, 30))]
        elif k < 0.7:
            s = s[:p]
        elif k < 0.85 and p < len(s):
            s[p] = chr(r.randrange(256))
        else:
            s[p:p] = s[p:min(len(s), p + r.randint(1, 60))] * r.randint(1, 5)
    return "".join(s)


def http_message(r, body, call):
    """A head for the body: a request line or a status line, a length or
    chunked framing (each sometimes wrong) and an odd header."""
    if call:
        head = "POST /x HTTP/1.0\r\n"
    else:
        head = r.choice(["HTTP/1.1 200 OK\r\n"] * 8 + ["HTTP/1.0 500 Err\r\n", "HTTP/1.1 404 X\r\n",
                                                        "HTTP/1.1 20 OK\r\n", "HTTP/1.\r\n", ""])
    size = len(body.encode("latin-1", "replace"))
    k = r.random()
    if k < 0.4:
        head += "Content-Length: %d\r\n" % (size + r.choice([0, 0, 0, -1, 1, -10, 100, -size]))
    elif k < 0.55:
        head += "Content-Length: " + r.choice(["-1", "99999999999", "abc", "", " 5 ", "+3", "0"]) + "\r\n"
    elif k < 0.8:
        head += "Transfer-Encoding: chunked\r\n"
        chunks = ""
        i = 0
        while i < len(body):
            piece = body[i:i + r.randint(1, 40)]
            n = len(piece.encode("latin-1", "replace"))
            line = r.choice(["%x" % n] * 6 + ["%x;ext=1" % n, "%X " % n, "zz", "", "%x" % (n + 3),
                                              "FFFFFFFFFFFFFFFFFFFF"])
            chunks += line + r.choice(["\r\n"] * 5 + ["\n", "\r"]) + piece + r.choice(["\r\n"] * 5 + ["", "x"])
            i += len(piece)
        body = chunks + r.choice(["0\r\n\r\n", "0\r\nX: y\r\n\r\n", "", "0\r\n"])
    head += r.choice(["Content-Type: text/xml\r\n", "", "Bad header line\r\n", ":\r\n", "X:" + "y" * 5000 + "\r\n"])
    return head + r.choice(["\r\n"] * 6 + ["\n", "\r", ""]) + body


def random_message(r):
    soap = r.random() < 0.45
    body = r.choice(SOAP_BODIES if soap else RPC_BODIES)
    call = is_call(body)
    message = http_message(r, mutate(r, body, 3), call)
    if r.random() < 0.1:
        message = mutate(r, message, 3)
    return soap, call, message


def char_row(s):
    return "char([" + " ".join(str(ord(c) & 0xFFFF) for c in s) + "])"


def message_lines(r, n):
    out = []
    for _ in range(n):
        soap, call, message = random_message(r)
        if soap:
            reader = "soapreadcall" if call else "soapreadresponse"
            outputs = r.choice(["[a, b, c, d]", "[a, b]", "v"] if call else ["v", "[a, b]"])
        else:
            reader = "xmlrpcreadcall" if call else "xmlrpcreadresponse"
            outputs = r.choice(["[a, b, c]", "[a, b]", "v"] if call else ["v", "[a, b]"])
        if r.random() < 0.3:
            out.append("f = fopen('iofuzz.xml', 'wb'); fwrite(f, %s); fclose(f);" % char_row(message))
            out.append("f = fopen('iofuzz.xml', 'rb');")
            out.append("%s = %s(f)" % (outputs, reader))
            out.append("fclose(f);")
        else:
            out.append("%s = %s(%s)" % (outputs, reader, char_row(message)))
    return out


# ---------------------------------------------------------------------------
# Sockets and the hostile peer

SOCKET_READS = ["x = fgetl(f)", "x = fgets(f)", "x = fgetl(f, 7)", "x = fscanf(f, '%d')",
                "x = fscanf(f, '%s %f')", "x = fread(f, 10)", "x = fread(f)", "x = fread(f, 100000)",
                "x = fread(f, 3, 'int32')", "[a,b] = xmlrpcreadresponse(f)", "v = soapreadresponse(f)",
                "[m,p,q] = xmlrpcreadcall(f)", "[m,n,p,q] = soapreadcall(f)", "x = feof(f)",
                "x = fread(f, [2 Inf])", "x = fgetl(f, 1e9)"]


def socket_lines(r, port, connections, server):
    """orvpad's side: a client of the peer's server, or (server) a server
    socket the peer connects to."""
    out = ["o = socketset('Timeout', 1, 'TextMode', %d);" % r.randint(0, 1)]
    if server:
        out.append("srv = socketservernew(%d, o);" % port)
    for _ in range(connections):
        out.append("f = socketaccept(srv);" if server else "f = socketnew('127.0.0.1', %d, o);" % port)
        out.extend(r.choice(SOCKET_READS) for _ in range(r.randint(1, 6)))
        out.append("fclose(f);")
    return out


def junk(r):
    k = r.random()
    if k < 0.3:
        return bytes(r.randrange(256) for _ in range(r.randint(0, 300)))
    if k < 0.5:
        return r.choice([b"\r", b"\n", b"\r\n", b"\x00", b"\xff", b"\xc3", b"\xe2\x82", b"1 2 3", b"abc",
                         b"-1e400", b"0x", b"\xf0\x9f\x98\x80"]) * r.randint(1, 200)
    if k < 0.6:
        return b"y" * r.choice([1000, 70000, 300000]) + b"\n"
    return random_message(r)[2].encode("latin-1", "replace")


def serve(r, connection):
    connection.settimeout(2)
    data = b"".join(junk(r) for _ in range(r.randint(1, 3)))
    how = r.random()
    try:
        if how < 0.2:  # slowly, a few bytes at a time
            for j in range(0, min(len(data), 20000), 5):
                connection.sendall(data[j:j + 5])
                time.sleep(0.001)
        elif how < 0.3:  # in two parts with a pause
            connection.sendall(data[:len(data) // 2])
            time.sleep(0.3)
            connection.sendall(data[len(data) // 2:])
        elif how < 0.4:  # cut short
            connection.sendall(data[:r.randrange(len(data) + 1)])
        else:
            connection.sendall(data)
        time.sleep(r.choice([0, 0.1, 0.5]))
    except OSError:
        pass
    connection.close()


def run_peer(r, role, port, connections):
    deadline = time.time() + 60
    if role == "server":
        listener = socket.socket()
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", port))
        listener.listen(8)
        listener.settimeout(20)
        for _ in range(connections):
            if time.time() > deadline:
                break
            try:
                connection, _ = listener.accept()
            except OSError:
                break
            serve(r, connection)
        listener.close()
        return
    for _ in range(connections):
        while True:
            if time.time() > deadline:
                return
            try:
                connection = socket.create_connection(("127.0.0.1", port), timeout=1)
                break
            except OSError:
                time.sleep(0.1)
        serve(r, connection)
        time.sleep(0.05)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--mode", choices=["format", "messages", "sockets", "peer"], required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--lines", type=int, default=200)
    parser.add_argument("--port", type=int, default=19000)
    parser.add_argument("--connections", type=int, default=12)
    parser.add_argument("--role", choices=["server", "client"], default="server")
    a = parser.parse_args()
    r = random.Random(a.seed)
    if a.mode == "peer":
        run_peer(r, a.role, a.port, a.connections)
        return
    if a.mode == "format":
        lines = format_lines(r, a.lines)
    elif a.mode == "messages":
        lines = message_lines(r, a.lines)
    else:
        # The peer with the other role: orvpad serves when the peer is a client.
        lines = socket_lines(r, a.port, a.connections, a.role == "client")
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
