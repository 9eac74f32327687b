#!/usr/bin/env bash
# Writes the MAT-files that the decoder tests read: GNU Octave saves the
# variables below as level 5 (-v6) and level 4 (-v4); Octave writes only its
# machine's byte order, so big-endian copies are made by swapping every
# number of the little-endian files, and scipy's reader checks that each
# copy holds the same values as its original. Run it from anywhere; the
# files land beside this script and are tracked.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"
octave-cli --no-gui --quiet --eval '
  d = [0.5 -1.25 3; 1e-310 -Inf 2^60];
  w = [1 2 300; 4 5 6];
  e3 = reshape(1:12, [2 3 2]) / 4;
  z = [1+2i, -3.5i; 4, 5-6i];
  c = ["abc"; "xyz"];
  l = logical([1 0; 0 1]);
  i8 = int8([-128 127 5]); u8 = uint8([0 255; 7 8]);
  i16 = int16([-32768; 32767]); u16 = uint16([65535 1]);
  i32 = int32([-2147483648 2147483647]); u32 = uint32([4294967295 3]);
  sgl = single([1.5 -2]);
  a_rather_long_variable_name = 42;
  save("-v6", "octave_v6.mat", "d", "w", "e3", "z", "c", "l", "i8", "u8", "i16", "u16", "i32", "u32", "sgl", "a_rather_long_variable_name");
  sp = sparse([1 0; 0 2]); a = 1; b = 2;
  save("-v6", "octave_sparse_v6.mat", "a", "sp", "b");
  save("-v4", "octave_v4.mat", "d", "w", "z", "c");
' 2>&1 | grep -v "execution_exception" || true
/usr/bin/python3 - <<'PY'
import struct, numpy as np, scipy.io as sio

SIZES = {1: 1, 2: 1, 3: 2, 4: 2, 5: 4, 6: 4, 7: 4, 9: 8, 12: 8, 13: 8, 16: 1, 17: 2, 18: 4}

def swap_run(data, size):
    if size == 1:
        return data
    return b"".join(data[k:k + size][::-1] for k in range(0, len(data), size))

def swap_elements(b, start, end):
    out = bytearray()
    pos = start
    while pos < end:
        first = struct.unpack_from("<I", b, pos)[0]
        if first >> 16:
            n, t = first >> 16, first & 0xFFFF
            out += struct.pack(">HH", n, t) + swap_run(b[pos + 4:pos + 4 + n], SIZES[t]) + b[pos + 4 + n:pos + 8]
            pos += 8
            continue
        t, n = struct.unpack_from("<II", b, pos)
        data = b[pos + 8:pos + 8 + n]
        body = swap_elements(b, pos + 8, pos + 8 + n) if t == 14 else swap_run(data, SIZES[t])
        padded = n if t == 14 else (n + 7) // 8 * 8
        out += struct.pack(">II", t, n) + body + b[pos + 8 + n:pos + 8 + padded]
        pos += 8 + padded
    return bytes(out)

def level5_to_big(src, dst):
    b = open(src, "rb").read()
    assert b[126:128] == b"IM"
    open(dst, "wb").write(b[:124] + b[124:126][::-1] + b"MI" + swap_elements(b, 128, len(b)))

def level4_to_big(src, dst):
    b = open(src, "rb").read()
    out, pos = bytearray(), 0
    while pos < len(b):
        mopt, m, n, imagf, namlen = struct.unpack_from("<5i", b, pos)
        size = [8, 4, 4, 2, 2, 1][(mopt // 10) % 10]
        nbytes = m * n * size * (2 if imagf else 1)
        out += struct.pack(">5i", mopt + 1000, m, n, imagf, namlen)
        out += b[pos + 20:pos + 20 + namlen]
        out += swap_run(b[pos + 20 + namlen:pos + 20 + namlen + nbytes], size)
        pos += 20 + namlen + nbytes
    open(dst, "wb").write(bytes(out))

def same(a, b):
    keys = [k for k in a if not k.startswith("__")]
    assert keys == [k for k in b if not k.startswith("__")], (keys, list(b))
    for k in keys:
        x, y = a[k], b[k]
        if hasattr(x, "toarray"):
            x, y = x.toarray(), y.toarray()
        assert x.dtype.str[1:] == y.dtype.str[1:] and x.shape == y.shape and np.array_equal(x, y), k

level5_to_big("octave_v6.mat", "octave_v6_be.mat")
level5_to_big("octave_sparse_v6.mat", "octave_sparse_v6_be.mat")
level4_to_big("octave_v4.mat", "octave_v4_be.mat")
for le, be in [("octave_v6.mat", "octave_v6_be.mat"), ("octave_sparse_v6.mat", "octave_sparse_v6_be.mat"),
               ("octave_v4.mat", "octave_v4_be.mat")]:
    same(sio.loadmat(le), sio.loadmat(be))
print("ok")
PY
