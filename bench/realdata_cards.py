#!/usr/bin/python3
"""zorvel-cli --card on real card scans against their hand-marked photographs.

For each scan of bench/realdata_cards.tsv and each variant (the scan itself,
twice and half its size, with a dark or a light scanner background around it,
turned by 1.5 and -2.5 degrees on a dark background),
runs `zorvel-cli --card` and prints whether both photographs were found, the
cut boxes (top left and bottom right corner in the variant's pixels), the
share of each cut that lies outside the marked photograph (mount, caption,
the corners above an arch) and the share of the marked photograph's largest
mount-free rectangle that the cut covers.
Needs PIL (Debian's python3-pil). Nothing is asserted: the figures are printed.
"""
import argparse, json, math, os, subprocess, sys
from PIL import Image

VARIANTS = {
    "1x": (1.0, 0, None, 0),
    "2x": (2.0, 0, None, 0),
    "0.5x": (0.5, 0, None, 0),
    "dark margin": (1.0, 0.15, (28, 28, 30), 0),
    "light margin": (1.0, 0.15, (226, 226, 222), 0),
    # Turned counterclockwise by this many degrees (on dark background).
    "turned 1.5": (1.0, 0.1, (28, 28, 30), 1.5),
    "turned -2.5": (1.0, 0.1, (28, 28, 30), -2.5),
}


def read_marks(path):
    marks = {}
    for line in open(path):
        if not line.strip() or line.startswith("#"):
            continue
        scan, photo, *v = line.rstrip("\n").split("\t")
        marks.setdefault(scan, {})[photo] = [float(x) for x in v]
    return marks


def variant(src, dst, scale, margin, colour, degrees):
    """Writes the variant; gives the margins and, for a turned variant, the
    centres of the unturned and the turned picture."""
    im = Image.open(src).convert("RGB")
    if scale != 1.0:
        im = im.resize((round(im.size[0] * scale), round(im.size[1] * scale)), Image.LANCZOS)
    mx = my = 0
    if margin:
        mx, my = round(im.size[0] * margin), round(im.size[1] * margin)
        out = Image.new("RGB", (im.size[0] + 2 * mx, im.size[1] + 2 * my), colour)
        out.paste(im, (mx, my))
        im = out
    turn = None
    if degrees:
        before = (im.size[0] / 2, im.size[1] / 2)
        im = im.rotate(degrees, resample=Image.BICUBIC, expand=True, fillcolor=colour)
        turn = (degrees, before, (im.size[0] / 2, im.size[1] / 2))
    im.save(dst, quality=92)
    return mx, my, turn


def unturned(turn, x, y):
    """A point of the turned variant back in the unturned one's pixels."""
    if turn is None:
        return x, y
    degrees, (bx, by), (ax, ay) = turn
    t = math.radians(degrees)
    u, v = x - ax, y - ay
    return bx + u * math.cos(t) - v * math.sin(t), by + u * math.sin(t) + v * math.cos(t)


def shape(mark, scale, mx, my):
    """The print's outline in the variant's continuous pixel coordinates
    (pixel i spans i - 0.5 .. i + 0.5)."""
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
    parser.add_argument("--variants", default=",".join(VARIANTS))
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    marks = read_marks(args.marks)
    print("| scan | variant | found | left cut | left outside | left coverage | right cut | right outside | right coverage |")
    print("|---|---|---|---|---|---|---|---|---|")
    worst_out, worst_cover, failed, runs = 0.0, 1e9, 0, 0
    for scan, photos in marks.items():
        for name in args.variants.split(","):
            scale, margin, colour, degrees = VARIANTS[name]
            src = os.path.join(args.realdata, "cards", scan)
            dst = os.path.join(args.work, name.replace(" ", "-") + "-" + scan)
            mx, my, turn = variant(src, dst, scale, margin, colour, degrees)
            report = dst + ".jsonl"
            if os.path.exists(report):
                os.remove(report)
            subprocess.run([args.cli, "--card", dst, "-q", "-o", dst + ".bmp", "--align=try", "--report", report],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            line = json.loads(open(report).read().splitlines()[-1])
            runs += 1
            if line.get("status") != "ok":
                failed += 1
                print(f"| {scan} | {name} | failed: {line.get('reason', '')} | | | | | | |")
                continue
            cells = []
            for photo in ("left", "right"):
                q = line[photo + "_photo"]
                outside, cover = measure(q, shape(photos[photo], scale, mx, my), turn)
                worst_out, worst_cover = max(worst_out, outside), min(worst_cover, cover)
                cells += [f"({q[0][0]:.0f},{q[0][1]:.0f})-({q[2][0]:.0f},{q[2][1]:.0f})", f"{outside * 100:.2f} %",
                          f"{cover * 100:.1f} %"]
            print(f"| {scan} | {name} | yes | " + " | ".join(cells) + " |")
    print()
    print(f"{runs - failed} of {runs} runs found both photographs; most outside {worst_out * 100:.2f} %, "
          f"least coverage {worst_cover * 100:.1f} %")


if __name__ == "__main__":
    main()
