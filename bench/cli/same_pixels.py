"""Whether two pictures hold the same RGB pixels (a 32-bit and a 24-bit
bitmap may): prints "same pixels" or how many pixels differ. Exit status 0
when they are the same. For bench/compare.sh.

    python3 same_pixels.py A B
"""
import sys

from PIL import Image

a, b = (Image.open(p).convert("RGB") for p in sys.argv[1:3])
if a.size != b.size:
    print(f"different sizes {a.size} and {b.size}")
    sys.exit(1)
x, y = a.tobytes(), b.tobytes()
if x == y:
    print("same pixels")
    sys.exit(0)
differing = sum(1 for i in range(0, len(x), 3) if x[i:i + 3] != y[i:i + 3])
print(f"{differing} of {a.size[0] * a.size[1]} pixels differ")
sys.exit(1)
