"""The red + cyan picture with PIL: red from the left picture, green and blue
from the right one, written as a bitmap. For bench/compare.sh.

    python3 pil_anaglyph.py LEFT RIGHT OUT.bmp
"""
import sys

from PIL import Image

left, right, out = sys.argv[1:4]
l = Image.open(left).convert("RGB")
r = Image.open(right).convert("RGB")
Image.merge("RGB", (l.getchannel("R"), r.getchannel("G"), r.getchannel("B"))).save(out, "BMP")
