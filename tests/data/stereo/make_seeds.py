#!/usr/bin/env python3
"""Writes small MPO and JPS files from the JPEG fixtures: the fuzzers' seeds
for the MP index and the JPS descriptor, replayed by the tests.

Usage: tests/data/stereo/make_seeds.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
JPEG = os.path.join(HERE, "..", "jpeg")


def read(name):
    with open(os.path.join(JPEG, name), "rb") as f:
        return f.read()


def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def mpo(pictures, attributes, big):
    e = ">" if big else "<"
    n = len(pictures)
    payload_size = 4 + 8 + 2 + 36 + 4 + 16 * n
    first_size = 2 + 4 + payload_size + len(pictures[0]) - 2
    header = 10
    entries, at = [], first_size
    for i, (p, a) in enumerate(zip(pictures, attributes)):
        size = first_size if i == 0 else len(p)
        entries.append((a, size, 0 if i == 0 else at - header))
        if i:
            at += size
    p = b"MPF\0" + (b"MM\0*" if big else b"II*\0") + struct.pack(e + "I", 8) + struct.pack(e + "H", 3)
    p += struct.pack(e + "HHI", 0xB000, 7, 4) + b"0100"
    p += struct.pack(e + "HHII", 0xB001, 4, 1, n)
    p += struct.pack(e + "HHII", 0xB002, 7, 16 * n, 50) + struct.pack(e + "I", 0)
    for a, s, o in entries:
        p += struct.pack(e + "IIIHH", a, s, o, 0, 0)
    first = pictures[0][:2] + segment(0xE2, p) + pictures[0][2:]
    return first + b"".join(pictures[1:])


def jps(picture, flags, layout):
    p = b"_JPSJPS_" + struct.pack(">H", 4) + bytes([0, flags, layout, 1]) + struct.pack(">H", 0)
    return picture[:2] + segment(0xE3, p) + picture[2:]


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


a, b, thumb = read("baseline_420.jpg"), read("baseline_444.jpg"), read("gray.jpg")
write("pair_le.mpo", mpo([a, b], [0x20030000, 0x020002], False))
write("thumbnail_be.mpo", mpo([a, thumb, b], [0x20030000, 0x010001, 0], True))
write("sbs_left_first.jps", jps(a, 4, 2))
write("over_under.jps", jps(b, 0, 3))
