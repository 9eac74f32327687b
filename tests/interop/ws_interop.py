#!/usr/bin/python3
"""Interoperability of the web-service messages with standard peers.

usage: ws_interop.py PROGRAM

PROGRAM is the ws_interop test program. Both ways, without a network:
- the messages it writes are parsed by Python's xmlrpc.client (XML-RPC) and
  by lxml (SOAP: well-formed, namespace-correct, typed as SOAP 1.1 section 5
  says), and must give the values it was given;
- messages written by xmlrpc.client (and the forms other peers write) are
  read by it, and the values it prints must be those Python put in.
Exits 1 with a list of the differences.
"""
import math
import os
import subprocess
import sys
import tempfile
import xmlrpc.client

from lxml import etree

ENC = "http://schemas.xmlsoap.org/soap/encoding/"
ENV = "http://schemas.xmlsoap.org/soap/envelope/"
XSD = "http://www.w3.org/1999/XMLSchema"
XSI = "http://www.w3.org/1999/XMLSchema-instance"

LONG = bytes((i * 37) % 256 for i in range(100))
STRING = "a<b&c>d]]> \u00e9\u20ac\U0001F600\r\n\t'\""

# name -> the value xmlrpc.client must read from the XML-RPC message.
XMLRPC_VALUES = {
    "double": 2.5,
    "double_whole": 100.0,
    "double_small": 1.5e-5,
    "double_negative": -0.25,
    "double_big": 1e22,
    "double_tenth": 0.1,
    "double_nan": float("nan"),
    "double_inf": float("-inf"),
    "true": True,
    "false": False,
    "string": STRING,
    "string_empty": "",
    "string_blanks": "  lead and trail  ",
    "int": -7,
    "int_min": -2147483648,
    "base64": xmlrpc.client.Binary(bytes([0, 1, 2, 255])),
    "base64_long": xmlrpc.client.Binary(LONG),
    "base64_empty": xmlrpc.client.Binary(b""),
    "datetime": xmlrpc.client.DateTime("20240131T23:59:59"),
    "list": [1.0, "a"],
    "list_empty": [],
    "cell": [1.0, 2.0, 3.0, 4.0],
    "struct": {"a": 1.0, "b": {"c": True, "d": [3]}},
    "struct_empty": {},
}

problems = []


def same(a, b):
    if isinstance(a, float) and isinstance(b, float):
        return (math.isnan(a) and math.isnan(b)) or a == b
    if isinstance(a, xmlrpc.client.Binary) or isinstance(b, xmlrpc.client.Binary):
        return isinstance(a, xmlrpc.client.Binary) and isinstance(b, xmlrpc.client.Binary) and a.data == b.data
    if isinstance(a, xmlrpc.client.DateTime) or isinstance(b, xmlrpc.client.DateTime):
        return str(a) == str(b)
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    return type(a) is type(b) and a == b


def split_http(data, name):
    head, sep, body = data.partition(b"\r\n\r\n")
    if not sep:
        problems.append(f"{name}: no empty line after the head")
        return [], body
    lines = head.decode("ascii").split("\r\n")
    length = [l for l in lines if l.lower().startswith("content-length:")]
    if len(length) != 1 or int(length[0].split(":", 1)[1]) != len(body):
        problems.append(f"{name}: Content-Length {length} for a body of {len(body)} bytes")
    return lines, body


def check_xmlrpc_written(folder):
    for name, expected in XMLRPC_VALUES.items():
        path = os.path.join(folder, f"xmlrpc_response_{name}.http")
        lines, body = split_http(open(path, "rb").read(), name)
        if lines and not lines[0].startswith("HTTP/1.1 200 OK"):
            problems.append(f"{name}: status line {lines[0]!r}")
        try:
            params, method = xmlrpc.client.loads(body, use_builtin_types=False)
        except Exception as e:  # the peer refuses the message
            problems.append(f"xmlrpc response {name}: {e!r}")
            continue
        if method is not None or len(params) != 1 or not same(params[0], expected):
            problems.append(f"xmlrpc response {name}: read {params!r}, expected {expected!r}")
    lines, body = split_http(open(os.path.join(folder, "xmlrpc_call.http"), "rb").read(), "call")
    if lines[:1] != ["POST /RPC2 HTTP/1.0"] or "Host: localhost:8080" not in lines:
        problems.append(f"xmlrpc call head {lines!r}")
    params, method = xmlrpc.client.loads(body, use_builtin_types=False)
    if method != "examples.test_1" or len(params) != len(XMLRPC_VALUES):
        problems.append(f"xmlrpc call: {method!r} with {len(params)} parameters")
    for (name, expected), got in zip(XMLRPC_VALUES.items(), params):
        if not same(got, expected):
            problems.append(f"xmlrpc call parameter {name}: read {got!r}, expected {expected!r}")
    _, body = split_http(open(os.path.join(folder, "xmlrpc_fault.http"), "rb").read(), "fault")
    try:
        xmlrpc.client.loads(body)
        problems.append("xmlrpc fault: read as a response")
    except xmlrpc.client.Fault as f:
        if f.faultCode != 4 or f.faultString != "no <such> method & more":
            problems.append(f"xmlrpc fault: {f.faultCode!r} {f.faultString!r}")


def qname(element, text):
    """The {namespace}local form of a prefixed name, by the element's bindings."""
    prefix, _, local = text.rpartition(":")
    return "{%s}%s" % (element.nsmap.get(prefix or None), local)


def soap_value(e):
    """The Python value of a typed SOAP element (checked as it is read)."""
    t = e.get("{%s}type" % XSI)
    if t is None:
        return {etree.QName(c).localname: soap_value(c) for c in e}
    t = qname(e, t)
    text = e.text or ""
    if t == "{%s}Array" % ENC:
        declared = qname(e, e.get("{%s}arrayType" % ENC).split("[")[0])
        if not declared.startswith("{%s}" % XSD):
            problems.append(f"arrayType {declared}")
        items = list(e)
        count = int(e.get("{%s}arrayType" % ENC).split("[")[1].rstrip("]"))
        if count != len(items) or any(etree.QName(i).localname != "item" for i in items):
            problems.append(f"array of {len(items)} items declared {count}")
        return [soap_value(i) for i in items]
    if t == "{%s}base64" % ENC:
        import base64
        return xmlrpc.client.Binary(base64.b64decode(text))
    if not t.startswith("{%s}" % XSD):
        problems.append(f"type {t} outside the 1999 schema")
        return None
    local = t.split("}")[1]
    if local == "double":
        return float(text)
    if local == "int":
        return int(text)
    if local == "boolean":
        return text == "1"
    if local == "string":
        return text
    if local == "timeInstant":
        return ("timeInstant", text)
    problems.append(f"unknown type {t}")
    return None


def soap_expected(name):
    v = XMLRPC_VALUES[name]
    if isinstance(v, xmlrpc.client.DateTime):
        return ("timeInstant", "2024-01-31T23:59:59-00:00")
    if name == "struct":
        return {"a": 1.0, "b": {"c": True, "d": [3]}}
    return v


def parse_envelope(path, name):
    lines, body = split_http(open(path, "rb").read(), name)
    try:
        root = etree.fromstring(body, etree.XMLParser(resolve_entities=False, no_network=True))
    except etree.XMLSyntaxError as e:
        problems.append(f"soap {name}: not well-formed: {e}")
        return lines, None
    if root.tag != "{%s}Envelope" % ENV or root.get("{%s}encodingStyle" % ENV) != ENC:
        problems.append(f"soap {name}: root {root.tag} style {root.get('{%s}encodingStyle' % ENV)}")
    for prefix, uri in (("SOAP-ENC", ENC), ("xsd", XSD), ("xsi", XSI)):
        if root.nsmap.get(prefix) != uri:
            problems.append(f"soap {name}: {prefix} bound to {root.nsmap.get(prefix)}")
    body_element = root[0]
    if body_element.tag != "{%s}Body" % ENV or len(root) != 1 or len(body_element) != 1:
        problems.append(f"soap {name}: body {body_element.tag}")
    return lines, body_element[0]


def check_soap_written(folder):
    extra = {"soap_doubles": [1.5, -2.0, 0.001], "soap_logicals": [True, False, True],
             "soap_instant": ("timeInstant", "2024-01-31T23:59:59+05:30")}
    for name in list(XMLRPC_VALUES) + list(extra):
        lines, method = parse_envelope(os.path.join(folder, f"soap_response_{name}.http"), name)
        if method is None:
            continue
        if method.tag != "{urn:calc}addResponse" or len(method) != 1 or method[0].tag != "Result":
            problems.append(f"soap {name}: response element {method.tag}")
            continue
        got = soap_value(method[0])
        expected = extra[name] if name in extra else soap_expected(name)
        if not same(got, expected):
            problems.append(f"soap response {name}: read {got!r}, expected {expected!r}")
    lines, method = parse_envelope(os.path.join(folder, "soap_call.http"), "call")
    if 'SOAPAction: "urn:calc#add"' not in lines or lines[0] != "POST /soap HTTP/1.1":
        problems.append(f"soap call head {lines!r}")
    if method is not None:
        if method.tag != "{urn:calc}add":
            problems.append(f"soap call element {method.tag}")
        for (name, _), p in zip(XMLRPC_VALUES.items(), method):
            if not same(soap_value(p), soap_expected(name)):
                problems.append(f"soap call parameter {p.tag} ({name}): {soap_value(p)!r}")
    lines, fault = parse_envelope(os.path.join(folder, "soap_fault.http"), "fault")
    if not lines or not lines[0].startswith("HTTP/1.1 500 "):
        problems.append(f"soap fault status {lines[:1]}")
    if fault is not None:
        parts = {etree.QName(c).localname: c.text for c in fault}
        if fault.tag != "{%s}Fault" % ENV or parts != {"faultcode": "SOAP-ENV:Client",
                                                        "faultstring": "no <such> method & more"}:
            problems.append(f"soap fault {fault.tag} {parts}")


def describe(v):
    """The line the reader prints for a value Python wrote."""
    if isinstance(v, bool):
        return "logical:%d" % v
    if isinstance(v, int):
        return "int32:%d" % v
    if isinstance(v, float):
        if math.isnan(v):
            return "double:nan"
        if math.isinf(v):
            return "double:inf" if v > 0 else "double:-inf"
        return "double:%s" % ("%.17g" % v)
    if isinstance(v, str):
        units = v.encode("utf-16-le")
        out = ""
        for i in range(0, len(units), 2):
            u = units[i] | units[i + 1] << 8
            out += chr(u) if 32 <= u < 127 else "\\u%04X" % u
        return "'" + out + "'"
    if isinstance(v, xmlrpc.client.Binary):
        if len(v.data) == 0:
            return "uint8[0,0]()"
        if len(v.data) == 1:
            return "uint8:%d" % v.data[0]
        return "uint8[1,%d](%s)" % (len(v.data), ",".join(str(b) for b in v.data))
    if isinstance(v, xmlrpc.client.DateTime):
        s = str(v)
        fields = [s[0:4], s[4:6], s[6:8], s[9:11], s[12:14], s[15:17]]
        return "double[1,6](%s)" % ",".join(str(int(f)) for f in fields)
    if isinstance(v, list):
        return "{" + ", ".join(describe(x) for x in v) + "}"
    if isinstance(v, dict):
        return "struct(" + ", ".join("%s=%s" % (k, describe(x)) for k, x in v.items()) + ")"
    raise TypeError(v)


def run_reader(program, folder, name, mode, message):
    path = os.path.join(folder, f"py_{name}.http")
    open(path, "wb").write(message)
    r = subprocess.run([program, "read", mode, path], capture_output=True, text=True)
    return r.stdout.splitlines()


def response_message(body, head="HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n"):
    data = body.encode("utf-8") if isinstance(body, str) else body
    return head.encode("ascii") + b"content-length: %d\r\n\r\n" % len(data) + data


def check_python_written(program, folder):
    values = {
        "int": 5, "int_negative": -2147483648, "true": True, "float": 0.1, "float_exponent": 1e20,
        "float_small": 1.5e-07, "float_negative_zero": -0.0, "inf": float("inf"), "string": STRING,
        "string_empty": "", "string_blanks": "  x  ", "bytes": xmlrpc.client.Binary(LONG),
        "datetime": xmlrpc.client.DateTime("20240131T23:59:59"), "list": [1, "two", [3.5, False]],
        "struct": {"a": 1, "b": {"c": "d"}, "e": []}, "struct_empty": {},
    }
    for name, v in values.items():
        body = xmlrpc.client.dumps((v,), methodresponse=True)
        lines = run_reader(program, folder, "response_" + name, "xmlrpc-response", response_message(body))
        want = ["logical:0", describe(v)]
        if name == "float_negative_zero":
            want = ["logical:0", "double:-0"]
        if lines != want:
            problems.append(f"python response {name}: printed {lines}, expected {want}")
    # A call with several parameters, over HTTP/1.0 as xmlrpc.client sends it.
    params = (1, "a", [2.5], {"k": True})
    body = xmlrpc.client.dumps(params, "sys.add_all").encode("utf-8")
    message = b"POST /RPC2 HTTP/1.0\r\nHost: x\r\nUser-Agent: Python-xmlrpc\r\nContent-Type: text/xml\r\n" \
              b"Content-Length: %d\r\n\r\n" % len(body) + body
    lines = run_reader(program, folder, "call", "xmlrpc-call", message)
    want = ["'/RPC2'", "'sys.add_all'", describe(list(params))]
    if lines != want:
        problems.append(f"python call: printed {lines}, expected {want}")
    # A fault.
    body = xmlrpc.client.dumps(xmlrpc.client.Fault(7, "bad <thing>"), methodresponse=True)
    lines = run_reader(program, folder, "fault", "xmlrpc-response", response_message(body))
    want = ["logical:1", "struct(faultCode=int32:7, faultString='bad <thing>')"]
    if lines != want:
        problems.append(f"python fault: printed {lines}, expected {want}")
    # Forms that other peers write and xmlrpc.client reads.
    crafted = {
        "<value>untyped text</value>": "'untyped text'",
        "<value><int>+5</int></value>": "int32:5",
        "<value><double>+1.5E+3</double></value>": "double:1500",
        "<value><i4>\n42\n</i4></value>": "int32:42",
        "<value><struct><member><name>x</name><value>1</value></member></struct></value>": "struct(x='1')",
    }
    for value, want_line in crafted.items():
        body = "<?xml version='1.0'?>\n<methodResponse>\n<params>\n<param>\n" + value + \
               "\n</param>\n</params>\n</methodResponse>\n"
        python_reads = xmlrpc.client.loads(body)[0][0]  # the peer accepts the form too
        lines = run_reader(program, folder, "crafted", "xmlrpc-response", response_message(body))
        if lines != ["logical:0", want_line]:
            problems.append(f"crafted {value}: printed {lines}, expected {want_line} (Python: {python_reads!r})")
    # A chunked answer.
    body = xmlrpc.client.dumps(("chunked \u00e9",), methodresponse=True).encode("utf-8")
    chunks = b"".join(b"%x\r\n%s\r\n" % (len(body[i:i + 10]), body[i:i + 10]) for i in range(0, len(body), 10))
    message = b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks + b"0\r\n\r\n"
    lines = run_reader(program, folder, "chunked", "xmlrpc-response", message)
    if lines != ["logical:0", describe("chunked \u00e9")]:
        problems.append(f"chunked: printed {lines}")
    # The system's own SOAP fault, read back as a fault.
    lines = run_reader(program, folder, "own_fault", "soap-response", open(os.path.join(folder, "soap_fault.http"), "rb").read())
    if lines != ["logical:1", "struct(faultcode='SOAP-ENV:Client', faultstring='no <such> method & more')"]:
        problems.append(f"own soap fault: printed {lines}")


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([program, "write", folder], check=True)
        check_xmlrpc_written(folder)
        check_soap_written(folder)
        check_python_written(program, folder)
    for p in problems:
        print(p)
    print(f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
