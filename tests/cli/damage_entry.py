#!/usr/bin/env python3
"""Damages one entry's data in a copy of an archive.

usage: damage_entry.py IN.zip OUT.zip NAME flip|cut

flip: eight bytes in the middle of the entry's stored data are changed.
cut: the entry's compressed size, in its local and central headers, is
halved: the data then ends early.
"""
import struct
import sys

source, target, name, mode = sys.argv[1:5]
data = bytearray(open(source, "rb").read())
end = data.rfind(b"PK\x05\x06")
count, _, start = struct.unpack_from("<HII", data, end + 10)
pos = start
for _ in range(count):
    compressed = struct.unpack_from("<I", data, pos + 20)[0]
    n, e, c = struct.unpack_from("<HHH", data, pos + 28)
    local = struct.unpack_from("<I", data, pos + 42)[0]
    if data[pos + 46:pos + 46 + n].decode() == name:
        ln, le = struct.unpack_from("<HH", data, local + 26)
        at = local + 30 + ln + le
        if mode == "flip":
            for i in range(8):
                data[at + compressed // 2 + i] ^= 0x5A
        else:
            struct.pack_into("<I", data, local + 18, compressed // 2)
            struct.pack_into("<I", data, pos + 20, compressed // 2)
        open(target, "wb").write(data)
        sys.exit(0)
    pos += 46 + n + e + c
sys.exit("no entry " + name)
