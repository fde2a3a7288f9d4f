"""Compares one pair's written files with its bitmap result (run by
tools/check_writers_realdata.sh with /usr/bin/python3).

Usage: compare_read_back.py CASE STEM EXTENSION...
STEM.bmp is the bitmap result; for each extension STEM.EXT is the written
file, STEM.EXT.ppm its pixels as its reference library read them and
STEM.EXT.info what tools/read_back printed. Prints a FAIL line for each file
that fails, "jpeg READER ERROR REFERENCE_ERROR" for each JPEG reading, then
"checked N".
"""
import io
import sys

import numpy as np
from PIL import Image


def pixels(source):
    return np.asarray(Image.open(source).convert("RGB"), dtype=np.int16)


def root_mean_square(a, b):
    return float(np.sqrt(((a - b) ** 2).mean()))


def main():
    case, stem = sys.argv[1], sys.argv[2]
    want = pixels(stem + ".bmp")
    checked = 0
    for extension in sys.argv[3:]:
        problems = []
        readings = [("library", pixels(stem + "." + extension + ".ppm"))]
        try:
            readings.append(("PIL", pixels(stem + "." + extension)))
        except Exception as error:  # PIL refusing the file is the finding
            problems.append("PIL cannot read it: %s" % error)
        info = open(stem + "." + extension + ".info").read()
        if extension in ("png", "tif", "tiff"):
            for reader, got in readings:
                if got.shape != want.shape:
                    problems.append("%s: size %s, the bitmap %s" % (reader, got.shape, want.shape))
                elif (got != want).any():
                    problems.append("%s: %d pixels differ" % (reader, int((got != want).any(axis=2).sum())))
            tag = {"tif": 1, "tiff": 8}.get(extension)
            if tag and "compression %d" % tag not in info:
                problems.append("compression tag: %s" % info.strip())
        else:
            # libjpeg's own encoding (through PIL) at zorvel-cli's settings:
            # quality 95, colour at full resolution.
            buffer = io.BytesIO()
            Image.fromarray(want.astype(np.uint8)).save(buffer, "JPEG", quality=95, subsampling=0)
            reference_error = root_mean_square(pixels(io.BytesIO(buffer.getvalue())), want)
            for reader, got in readings:
                if got.shape != want.shape:
                    problems.append("%s: size %s, the bitmap %s" % (reader, got.shape, want.shape))
                    continue
                error = root_mean_square(got, want)
                print("jpeg %s %.4f %.4f" % ("libjpeg" if reader == "library" else reader, error, reference_error))
                if error > reference_error * 1.1 + 0.5:
                    problems.append("%s: error %.3f, libjpeg's own at quality 95 %.3f" % (reader, error, reference_error))
        checked += 1
        if problems:
            print("FAIL %s .%s: %s" % (case, extension, "; ".join(problems)))
    print("checked %d" % checked)


main()
