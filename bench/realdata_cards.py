#!/usr/bin/python3
"""zorvel-cli --card on real card scans against their hand-marked photographs.

For each scan of bench/realdata_cards.tsv and each variant, runs
`zorvel-cli --card` and prints whether both photographs were found, the cut
boxes (top left and bottom right corner in the variant's pixels), the share
of each cut that lies outside the marked photograph (mount, caption, the
corners above an arch) and the share of the marked photograph's largest
mount-free rectangle that the cut covers; then, for each set of variants,
how many runs found both photographs, how many stayed within both targets
(at most 1 % outside, at least 85 % coverage), the most outside and the
least coverage.
The variants are made from the scans by known transforms (scaled, cropped
inside the card, scanner background added, turned, JPEG re-compressed) and
the marked photographs moved with them: the base set (the scan, twice and
half its size, dark and light background, turned 1.5 and -2.5 degrees), the
grid (turns from -3 to 3 degrees, widths of 400 to 7000 pixels, a crop
inside the card, JPEG quality 40, a few together) and a seeded random
sample of the whole grid (--samples a scan).
Needs PIL (Debian's python3-pil). Nothing is asserted: the figures are printed.
"""
import argparse, json, math, os, subprocess, sys
from PIL import Image

class Variant:
    """How a variant is made from a scan, in this order: scaled (by `scale`,
    or to `width` pixels wide), cropped inside the card (`crop`: the share
    of the mount beside the marked prints that is kept), scanner background
    of `colour` added around it (`margin`: a share of each side), turned
    counterclockwise by `degrees` on that colour, saved as JPEG of `quality`."""

    def __init__(self, scale=1.0, width=None, crop=None, margin=0.0, colour=(28, 28, 30), degrees=0.0, quality=92):
        self.scale, self.width, self.crop, self.margin = scale, width, crop, margin
        self.colour, self.degrees, self.quality = colour, degrees, quality


DARK, LIGHT = (28, 28, 30), (226, 226, 222)

# The variants the bench has always run.
BASE = {
    "1x": Variant(),
    "2x": Variant(scale=2.0),
    "0.5x": Variant(scale=0.5),
    "dark margin": Variant(margin=0.15, colour=DARK),
    "light margin": Variant(margin=0.15, colour=LIGHT),
    "turned 1.5": Variant(margin=0.1, colour=DARK, degrees=1.5),
    "turned -2.5": Variant(margin=0.1, colour=DARK, degrees=-2.5),
}


def grid():
    """Each change on its own over its range, and a few together."""
    v = {}
    for d in (-3, -2, -1, -0.5, 0.5, 1, 2, 3):
        v[f"turned {d:g}"] = Variant(margin=0.1, colour=DARK, degrees=d)
    for d in (-3, 2):
        v[f"light, turned {d:g}"] = Variant(margin=0.1, colour=LIGHT, degrees=d)
    for w in (400, 1000, 3000, 7000):
        v[f"{w} wide"] = Variant(width=w)
    v["400 wide, turned 2"] = Variant(width=400, margin=0.1, colour=DARK, degrees=2)
    v["3000 wide, light, turned -1.5"] = Variant(width=3000, margin=0.1, colour=LIGHT, degrees=-1.5)
    v["cropped inside"] = Variant(crop=0.4)
    v["cropped inside, turned 1"] = Variant(crop=0.4, margin=0.05, colour=LIGHT, degrees=1)
    v["JPEG 40"] = Variant(quality=40)
    v["JPEG 40, turned -2"] = Variant(quality=40, margin=0.1, colour=DARK, degrees=-2)
    return v


def sample(scan, count):
    """`count` variants drawn at random (seeded by the scan's name, so the
    same on every run) from the whole grid: a turn within 3 degrees either
    way, a width of 400 to 7000 pixels, a crop inside the card or not, no,
    dark or light background, JPEG quality 40 to 95."""
    import random, zlib
    rnd = random.Random(zlib.crc32(scan.encode()))
    v = {}
    for _ in range(count):
        degrees = round(rnd.uniform(-3, 3), 2)
        width = rnd.choice((400, 1000, 3000, 7000))
        crop = rnd.choice((None, None, 0.3))
        background = rnd.choice((None, DARK, LIGHT))
        quality = rnd.choice((40, 60, 92, 95))
        name = f"sample {degrees:g} deg, {width} wide{', cropped' if crop else ''}" + \
            (f", {'dark' if background == DARK else 'light'}" if background else "") + f", JPEG {quality}"
        v[name] = Variant(width=width, crop=crop, margin=0.08 if background or degrees else 0.0,
                          colour=background or DARK, degrees=degrees, quality=quality)
    return v


def read_marks(path):
    marks = {}
    for line in open(path):
        if not line.strip() or line.startswith("#"):
            continue
        scan, photo, *v = line.rstrip("\n").split("\t")
        marks.setdefault(scan, {})[photo] = [float(x) for x in v]
    return marks


def variant(src, dst, v, photos):
    """Writes the variant; gives the scale, the offset of the unturned
    picture's origin in the original's scaled pixels (margin less crop) and,
    for a turned variant, the centres of the unturned and the turned
    picture."""
    im = Image.open(src).convert("RGB")
    scale = v.width / im.size[0] if v.width else v.scale
    if scale != 1.0:
        im = im.resize((round(im.size[0] * scale), round(im.size[1] * scale)), Image.LANCZOS)
    ox = oy = 0
    if v.crop is not None:
        # Keep that share of the mount beside the outermost marked edges.
        x0 = min(p[0] for p in photos.values()) * scale
        y0 = min(p[1] for p in photos.values()) * scale
        x1 = (max(p[2] for p in photos.values()) + 1) * scale
        y1 = (max(p[3] for p in photos.values()) + 1) * scale
        box = (round(x0 * v.crop), round(y0 * v.crop), round(x1 + (im.size[0] - x1) * (1 - v.crop)),
               round(y1 + (im.size[1] - y1) * (1 - v.crop)))
        im = im.crop(box)
        ox, oy = -box[0], -box[1]
    if v.margin:
        mx, my = round(im.size[0] * v.margin), round(im.size[1] * v.margin)
        out = Image.new("RGB", (im.size[0] + 2 * mx, im.size[1] + 2 * my), v.colour)
        out.paste(im, (mx, my))
        im = out
        ox, oy = ox + mx, oy + my
    turn = None
    if v.degrees:
        before = (im.size[0] / 2, im.size[1] / 2)
        im = im.rotate(v.degrees, resample=Image.BICUBIC, expand=True, fillcolor=v.colour)
        turn = (v.degrees, before, (im.size[0] / 2, im.size[1] / 2))
    im.save(dst, quality=v.quality)
    return scale, ox, oy, turn, im.size


def unturned(turn, x, y):
    """A point of the turned variant back in the unturned one's pixels."""
    if turn is None:
        return x, y
    degrees, (bx, by), (ax, ay) = turn
    t = math.radians(degrees)
    u, v = x - ax, y - ay
    return bx + u * math.cos(t) - v * math.sin(t), by + u * math.sin(t) + v * math.cos(t)


def shape(mark, scale, mx, my):
    """The print's outline in the unturned variant's continuous pixel
    coordinates (pixel i spans i - 0.5 .. i + 0.5)."""
    x0, y0, x1, y1, rx, ry = mark
    X0, Y0 = (x0 - 0.5) * scale + mx, (y0 - 0.5) * scale + my
    X1, Y1 = (x1 + 0.5) * scale + mx, (y1 + 0.5) * scale + my
    return X0, Y0, X1, Y1, rx * scale, ry * scale


def inside_shape(s, x, y):
    X0, Y0, X1, Y1, rx, ry = s
    if not (X0 <= x <= X1 and Y0 <= y <= Y1):
        return False
    if rx > 0 and ry > 0 and y < Y0 + ry:
        cx = X0 + rx if x < X0 + rx else (X1 - rx if x > X1 - rx else None)
        if cx is not None and ((x - cx) / rx) ** 2 + ((y - Y0 - ry) / ry) ** 2 > 1:
            return False
    return True


def largest_rectangle(s):
    """The largest upright rectangle inside the outline: x0, y0, x1, y1."""
    X0, Y0, X1, Y1, rx, ry = s
    if rx <= 0 or ry <= 0:
        return X0, Y0, X1, Y1
    best, box = 0, None
    for i in range(401):
        u = rx * i / 400
        top = Y0 + ry - ry * math.sqrt(max(0.0, 1 - ((rx - u) / rx) ** 2))
        area = (X1 - X0 - 2 * u) * (Y1 - top)
        if area > best:
            best, box = area, (X0 + u, top, X1 - u, Y1)
    return box


def inside_quad(q, x, y):
    sign = 0
    for i in range(4):
        ax, ay = q[i]
        bx, by = q[(i + 1) % 4]
        c = (bx - ax) * (y - ay) - (by - ay) * (x - ax)
        if c != 0:
            if sign == 0:
                sign = 1 if c > 0 else -1
            elif (c > 0) != (sign > 0):
                return False
    return True


def measure(q, s, turn=None):
    xs, ys = [p[0] for p in q], [p[1] for p in q]
    step = max(0.25, (max(xs) - min(xs)) / 300)
    r = largest_rectangle(s)
    cut = both = covered = 0
    y = min(ys) + step / 2
    while y < max(ys):
        x = min(xs) + step / 2
        while x < max(xs):
            if inside_quad(q, x, y):
                ox, oy = unturned(turn, x, y)
                cut += 1
                both += inside_shape(s, ox, oy)
                covered += r[0] <= ox <= r[2] and r[1] <= oy <= r[3]
            x += step
        y += step
    area = step * step
    outside = (cut - both) / cut if cut else 1.0
    return outside, covered * area / ((r[2] - r[0]) * (r[3] - r[1]))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", default=os.path.join(here, "..", "build", "bin", "zorvel-cli"))
    parser.add_argument("--realdata", default=os.environ.get("REALDATA", os.path.join(here, "..", "..", "..", "shared", "realdata")))
    parser.add_argument("--marks", default=os.path.join(here, "realdata_cards.tsv"))
    parser.add_argument("--work", default="/tmp/zorvel-realdata-cards")
    parser.add_argument("--set", default="base,grid,sample",
                        help="which variants: base (the scan, 2x, 0.5x, margins, two turns), grid (each change over "
                             "its range), sample (random draws from the whole grid); comma separated")
    parser.add_argument("--samples", type=int, default=4, help="random variants a scan in the sample set")
    parser.add_argument("--only", default="", help="run only variants whose name contains this")
    parser.add_argument("--scans", default="", help="run only scans whose name contains this")
    parser.add_argument("--quiet", action="store_true", help="print only the failures and misses and the totals")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    marks = read_marks(args.marks)
    print("| scan | variant | found | left cut | left outside | left coverage | right cut | right outside | right coverage |")
    print("|---|---|---|---|---|---|---|---|---|")
    totals = {}
    for scan, photos in marks.items():
        if args.scans and args.scans not in scan:
            continue
        variants = {}
        for part in args.set.split(","):
            chosen = BASE if part == "base" else grid() if part == "grid" else sample(scan, args.samples)
            variants.update({(part, k): v for k, v in chosen.items()})
        for (part, name), v in variants.items():
            if args.only and args.only not in name:
                continue
            t = totals.setdefault(part, {"runs": 0, "found": 0, "within": 0, "out": 0.0, "cover": 1e9, "miss": []})
            src = os.path.join(args.realdata, "cards", scan)
            dst = os.path.join(args.work, "".join(c if c.isalnum() or c in "-." else "-" for c in name) + "-" + scan)
            scale, ox, oy, turn, size = variant(src, dst, v, photos)
            report = dst + ".jsonl"
            if os.path.exists(report):
                os.remove(report)
            subprocess.run([args.cli, "--card", dst, "-q", "-o", dst + ".bmp", "--align=try", "--report", report],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if os.path.exists(dst + ".bmp"):
                os.remove(dst + ".bmp")
            line = json.loads(open(report).read().splitlines()[-1])
            t["runs"] += 1
            if line.get("status") != "ok":
                t["miss"].append(f"{scan} {name}: failed")
                print(f"| {scan} | {name} | failed: {line.get('reason', '')} | | | | | | |")
                continue
            t["found"] += 1
            cells, within = [], True
            for photo in ("left", "right"):
                q = line[photo + "_photo"]
                outside, cover = measure(q, shape(photos[photo], scale, ox, oy), turn)
                t["out"], t["cover"] = max(t["out"], outside), min(t["cover"], cover)
                within = within and outside <= 0.01 and cover >= 0.85
                cells += [f"({q[0][0]:.0f},{q[0][1]:.0f})-({q[2][0]:.0f},{q[2][1]:.0f})", f"{outside * 100:.2f} %",
                          f"{cover * 100:.1f} %"]
            t["within"] += within
            if not within:
                t["miss"].append(f"{scan} {name}: " + " / ".join(cells[1:3] + cells[4:6]))
            if within and args.quiet:
                continue
            print(f"| {scan} | {name} | {'yes' if within else 'yes, MISS'} | " + " | ".join(cells) + " |")
    print()
    print("| set | runs | found | within both targets | most outside | least coverage |")
    print("|---|---|---|---|---|---|")
    for part, t in totals.items():
        print(f"| {part} | {t['runs']} | {t['found']} | {t['within']} | {t['out'] * 100:.2f} % | "
              f"{t['cover'] * 100 if t['found'] else 0:.1f} % |")
    for part, t in totals.items():
        for m in t["miss"]:
            print(f"miss ({part}): {m}")


if __name__ == "__main__":
    main()
