"""Python's zlib as the other side of the ZLib extension's streams.

  zlib_peer.py write DIR   writes the plain data (NAME.bin) and streams of them
                           made by Python (NAME_KIND.z), plus hostile ones
  zlib_peer.py check DIR   inflates every orv_NAME.z and orv_NAME.zw of DIR (written
                           by deflate and zwrite) and compares with NAME.bin

Prints one line per failure and a closing "N passed, N failed" line; exits 1
on any failure.
"""
import os
import random
import sys
import zlib

rng = random.Random(20261227)

DATA = {
    "text": b"The quick brown fox jumps over the lazy dog. " * 40,
    "random": bytes(rng.getrandbits(8) for _ in range(50000)),
    "zeros": bytes(100000),
    "empty": b"",
    "one": b"\xff",
}


def streams(data):
    """Streams of one input, as differently made as zlib allows."""
    out = {f"level{level}": zlib.compress(data, level) for level in (0, 1, 6, 9)}
    for name, kwargs in (("huffman", {"strategy": zlib.Z_HUFFMAN_ONLY}),
                         ("rle", {"strategy": zlib.Z_RLE}),
                         ("fixed", {"strategy": zlib.Z_FIXED}),
                         ("smallwindow", {"wbits": 9, "memLevel": 1})):
        c = zlib.compressobj(9, zlib.DEFLATED, kwargs.pop("wbits", 15), kwargs.pop("memLevel", 8), **kwargs)
        out[name] = c.compress(data) + c.flush()
    # Many blocks: a full flush after every piece.
    c = zlib.compressobj()
    pieces = [c.compress(data[i:i + 777]) + c.flush(zlib.Z_FULL_FLUSH) for i in range(0, len(data), 777)]
    out["blocks"] = b"".join(pieces) + c.flush()
    return out


def write(folder):
    for name, data in DATA.items():
        with open(os.path.join(folder, name + ".bin"), "wb") as f:
            f.write(data)
        for kind, stream in streams(data).items():
            with open(os.path.join(folder, f"{name}_{kind}.z"), "wb") as f:
                f.write(stream)
    text = zlib.compress(DATA["text"])
    hostile = {
        # A stream followed by other bytes.
        "trailing": text + b"TRAILING BYTES",
        # A stream that needs a preset dictionary.
        "dictionary": (lambda c: c.compress(DATA["text"]) + c.flush())(zlib.compressobj(zdict=b"quick brown")),
        # Raw deflate and gzip framing are not zlib streams.
        "raw": (lambda c: c.compress(DATA["text"]) + c.flush())(zlib.compressobj(wbits=-15)),
        "gzip": (lambda c: c.compress(DATA["text"]) + c.flush())(zlib.compressobj(wbits=31)),
        # A wrong check sum at the end.
        "badcheck": text[:-1] + bytes([text[-1] ^ 1]),
        # Cut inside the data and inside the check sum.
        "cut": text[: len(text) // 2],
        "cutcheck": text[:-2],
        # Ten million zero bytes: far more than the free space of a small engine.
        "huge": zlib.compress(bytes(10_000_000), 9),
    }
    for name, stream in hostile.items():
        with open(os.path.join(folder, name + ".z"), "wb") as f:
            f.write(stream)


def check(folder):
    passed = failed = 0
    for file in sorted(os.listdir(folder)):
        stem, suffix = os.path.splitext(file)
        if not file.startswith("orv_") or suffix not in (".z", ".zw"):
            continue
        try:
            with open(os.path.join(folder, stem[4:] + ".bin"), "rb") as f:
                data = f.read()
            with open(os.path.join(folder, file), "rb") as f:
                got = zlib.decompress(f.read())
            ok = got == data
            why = f"{len(got)} bytes differ from the {len(data)} expected"
        except (OSError, zlib.error) as e:
            ok, why = False, str(e)
        if ok:
            passed += 1
        else:
            failed += 1
            print(f"{file}: {why}")
    print(f"{passed} passed, {failed} failed")
    return failed == 0


if __name__ == "__main__":
    mode, folder = sys.argv[1], sys.argv[2]
    if mode == "write":
        write(folder)
    elif not check(folder):
        sys.exit(1)
