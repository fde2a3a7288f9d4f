#!/usr/bin/env python3
"""Writes the PNG and TIFF fixtures of tests/formats with a small writer of
its own (zlib and struct only, no imaging library), each beside the PPM of
the pixels a reader must give: alpha dropped, 16-bit samples scaled to 8
bits rounded (v * 255 / 65535), gray as gray RGB.

Usage: tests/data/make_png_tiff.py   (rewrites tests/data/png and tests/data/tiff)
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 7, 5


def sample16(x, y, c):
    # Values that differ in the low byte, so that the scaling shows.
    return (x * 9001 + y * 7919 + c * 12345 + 77) % 65536


def sample8(x, y, c):
    return (x * 37 + y * 71 + c * 101 + 13) % 256


def to8(v):
    return (v * 255 + 32767) // 65535


def picture(bits, channels):
    """Rows of samples, and the expected RGB rows."""
    f = sample16 if bits == 16 else sample8
    rows = [[[f(x, y, c) for c in range(channels)] for x in range(W)] for y in range(H)]
    expected = []
    for row in rows:
        out = []
        for px in row:
            colour = px[:3] if channels >= 3 else [px[0]] * 3
            out.append([to8(v) if bits == 16 else v for v in colour])
        expected.append(out)
    return rows, expected


def ppm(path, expected):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (W, H))
        for row in expected:
            for px in row:
                f.write(bytes(px))


def pack(px, bits):
    return b"".join(struct.pack(">H", v) if bits == 16 else bytes([v]) for v in px)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def write_png(name, colour_type, bits, channels, interlace=False, palette=False):
    rows, expected = picture(bits, channels)
    extra = b""
    if palette:
        # Palette: entry i is a colour; pixels index it.
        colours = [[(i * 53) % 256, (i * 97) % 256, (i * 151) % 256] for i in range(16)]
        idx = [[(x + y * 3) % 16 for x in range(W)] for y in range(H)]
        expected = [[colours[i] for i in row] for row in idx]
        extra = png_chunk(b"PLTE", b"".join(bytes(c) for c in colours))
        extra += png_chunk(b"tRNS", bytes([0, 128]))  # transparency, dropped
        rows = [[[i] for i in row] for row in idx]
        bits = 4

    def raw_row(row):
        if bits == 4:
            data = bytearray()
            for i in range(0, W, 2):
                hi = row[i][0]
                lo = row[i + 1][0] if i + 1 < W else 0
                data.append(hi << 4 | lo)
            return bytes(data)
        return b"".join(pack(px, bits) for px in row)

    if interlace:
        # Adam7 passes: (x0, y0, dx, dy)
        passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
        raw = b""
        for x0, y0, dx, dy in passes:
            for y in range(y0, H, dy):
                sub = [rows[y][x] for x in range(x0, W, dx)]
                if sub:
                    raw += b"\0" + b"".join(pack(px, bits) for px in sub)
    else:
        raw = b"".join(b"\0" + raw_row(row) for row in rows)
    ihdr = struct.pack(">IIBBBBB", W, H, bits, colour_type, 0, 0, 1 if interlace else 0)
    data = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + extra
    data += png_chunk(b"IDAT", zlib.compress(raw))
    data += png_chunk(b"IEND", b"")
    with open(os.path.join(HERE, "png", name + ".png"), "wb") as f:
        f.write(data)
    ppm(os.path.join(HERE, "png", name + ".ppm"), expected)


def write_tiff(name, bits, channels, photometric, tiles=False, compress=False, extra_samples=0, big=False):
    rows, expected = picture(bits, channels)
    if photometric == 0:  # white is zero
        expected = [[[255 - v for v in px] for px in row] for row in expected]
    e = ">" if big else "<"

    def sample_bytes(px):
        return b"".join(struct.pack(e + "H", v) if bits == 16 else bytes([v]) for v in px)

    blocks = []
    if tiles:
        tw, th = 16, 16  # tiles must be multiples of 16: one tile, larger than the picture
        data = b""
        for y in range(th):
            for x in range(tw):
                px = rows[y][x] if y < H and x < W else [0] * channels
                data += sample_bytes(px)
        blocks.append(data)
    else:
        per_strip = 2
        for top in range(0, H, per_strip):
            blocks.append(b"".join(sample_bytes(px) for row in rows[top:top + per_strip] for px in row))
    if compress:
        blocks = [zlib.compress(b) for b in blocks]
    body = b""
    offsets = []
    for b in blocks:
        offsets.append(8 + len(body))
        body += b
    if len(body) % 2:
        body += b"\0"
    ifd_at = 8 + len(body)
    entries = [
        (256, 4, 1, W), (257, 4, 1, H), (258, 3, channels, [bits] * channels),
        (259, 3, 1, 8 if compress else 1), (262, 3, 1, photometric), (277, 3, 1, channels),
        (284, 3, 1, 1),
    ]
    if tiles:
        entries += [(322, 3, 1, 16), (323, 3, 1, 16), (324, 4, len(offsets), offsets), (325, 4, len(blocks), [len(b) for b in blocks])]
    else:
        entries += [(273, 4, len(offsets), offsets), (278, 3, 1, 2), (279, 4, len(blocks), [len(b) for b in blocks])]
    if extra_samples:
        entries.append((338, 3, 1, 2))  # unassociated alpha
    entries.sort()
    arrays_at = ifd_at + 2 + 12 * len(entries) + 4
    ifd = struct.pack(e + "H", len(entries))
    arrays = b""
    for tag, kind, count, value in entries:
        values = value if isinstance(value, list) else [value]
        fmt = "H" if kind == 3 else "I"
        packed = b"".join(struct.pack(e + fmt, v) for v in values)
        if len(packed) <= 4:
            ifd += struct.pack(e + "HHI", tag, kind, count) + packed.ljust(4, b"\0")
        else:
            ifd += struct.pack(e + "HHII", tag, kind, count, arrays_at + len(arrays))
            arrays += packed
    ifd += struct.pack(e + "I", 0)
    header = (b"MM\0*" if big else b"II*\0") + struct.pack(e + "I", ifd_at)
    with open(os.path.join(HERE, "tiff", name + ".tif"), "wb") as f:
        f.write(header + body + ifd + arrays)
    ppm(os.path.join(HERE, "tiff", name + ".ppm"), expected)


os.makedirs(os.path.join(HERE, "png"), exist_ok=True)
os.makedirs(os.path.join(HERE, "tiff"), exist_ok=True)
write_png("rgb8", 2, 8, 3)
write_png("rgb16", 2, 16, 3)
write_png("rgba8", 6, 8, 4)
write_png("rgba16", 6, 16, 4)
write_png("gray8", 0, 8, 1)
write_png("gray16", 0, 16, 1)
write_png("graya8", 4, 8, 2)
write_png("palette4_trns", 3, 8, 1, palette=True)
write_png("rgb8_interlaced", 2, 8, 3, interlace=True)
write_tiff("rgb8_strips", 8, 3, 2)
write_tiff("rgb16_strips", 16, 3, 2)
write_tiff("rgb16_strips_bigendian", 16, 3, 2, big=True)
write_tiff("rgba8_strips", 8, 4, 2, extra_samples=1)
write_tiff("gray8_strips", 8, 1, 1)
write_tiff("gray16_strips", 16, 1, 1)
write_tiff("gray8_whiteiszero", 8, 1, 0)
write_tiff("rgb8_tiles", 8, 3, 2, tiles=True)
write_tiff("rgb16_tiles_deflate", 16, 3, 2, tiles=True, compress=True)
write_tiff("rgb8_strips_deflate", 8, 3, 2, compress=True)
