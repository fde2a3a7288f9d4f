#!/usr/bin/python3
"""An independent aligner to compare zorvel-cli --align with (OpenCV).

  reference_align.py LEFT RIGHT OUT_LEFT OUT_RIGHT [--row-shift PX]    prints JSON

AKAZE features on the pictures scaled to at most 2000 pixels, Lowe's ratio
test 0.8, then a RANSAC fit (1.5 px at that size, 4000 draws) of the rows of
a similarity, the disparity left free: the left row as a linear function of
the right point, v = p xr + q yr + r, least squares over its inliers. The
right view is resampled (bilinear) so that matching points lie on the same
rows, both views cut to their common rectangle and written. --row-shift moves the
resampled right view's rows by PX beyond the fit (the measure's sensitivity
to a change far below what any fit resolves). Needs Debian's python3-opencv
and python3-numpy.
"""
import json, sys
import cv2
import numpy as np


def fit_rows(pl, pr, threshold, draws=4000):
    """RANSAC then least squares of yl = p xr + q yr + r; returns (p, q, r), inliers."""
    rng = np.random.default_rng(1)
    a = np.column_stack([pr[:, 0], pr[:, 1], np.ones(len(pr))])
    best = None
    for _ in range(draws):
        pick = rng.choice(len(pr), 3, replace=False)
        try:
            coef = np.linalg.solve(a[pick], pl[pick, 1])
        except np.linalg.LinAlgError:
            continue
        inl = np.abs(a @ coef - pl[:, 1]) < threshold
        if best is None or inl.sum() > best.sum():
            best = inl
    for _ in range(3):
        coef, *_ = np.linalg.lstsq(a[best], pl[best, 1], rcond=None)
        best = np.abs(a @ coef - pl[:, 1]) < threshold
    return coef, best


def main():
    args = sys.argv[1:]
    row_shift = 0.0
    if len(args) == 6 and args[4] == "--row-shift":
        row_shift = float(args[5])
        args = args[:4]
    if len(args) != 4:
        sys.exit(__doc__)
    left, right = cv2.imread(args[0]), cv2.imread(args[1])
    f = min(1.0, 2000 / max(left.shape[:2]))
    def gray(im):
        g = cv2.cvtColor(im, cv2.COLOR_BGR2GRAY)
        return cv2.resize(g, None, fx=f, fy=f, interpolation=cv2.INTER_AREA) if f < 1 else g
    akaze = cv2.AKAZE_create()
    kl, dl = akaze.detectAndCompute(gray(left), None)
    kr, dr = akaze.detectAndCompute(gray(right), None)
    pairs = cv2.BFMatcher(cv2.NORM_HAMMING).knnMatch(dl, dr, k=2) if dl is not None and dr is not None else []
    good = [m[0] for m in pairs if len(m) == 2 and m[0].distance < 0.8 * m[1].distance]
    if len(good) < 8:
        print(json.dumps({"matches": len(good), "inliers": 0}))
        sys.exit(1)
    # Full-size pixels, from each view's centre.
    hl, wl = left.shape[:2]
    hr, wr = right.shape[:2]
    pl = np.float64([kl[m.queryIdx].pt for m in good]) / f
    pr = np.float64([kr[m.trainIdx].pt for m in good]) / f
    pl -= [(wl - 1) / 2, (hl - 1) / 2]
    pr -= [(wr - 1) / 2, (hr - 1) / 2]
    (p, q, r), inliers = fit_rows(pl, pr, 1.5 / f)
    # The right point of left (u, v): (b u - a v, a u + b v + c) with the disparity in u.
    d = p * p + q * q
    a, b, c = -p / d, q / d, -r / q
    c += row_shift
    # Left pixel (x, y) samples the right view at this place.
    m = np.float64([[b, -a, (wr - 1) / 2 - b * (wl - 1) / 2 + a * (hl - 1) / 2],
                    [a, b, (hr - 1) / 2 - a * (wl - 1) / 2 - b * (hl - 1) / 2 + c]])
    warped = cv2.warpAffine(right, m, (wl, hl), flags=cv2.INTER_LINEAR | cv2.WARP_INVERSE_MAP,
                            borderMode=cv2.BORDER_CONSTANT)
    # The common rectangle: where the right view's corners fall in the left view.
    inverse = cv2.invertAffineTransform(m)
    corners = np.float64([[0, 0], [wr - 1, 0], [wr - 1, hr - 1], [0, hr - 1]])
    c2 = corners @ inverse[:, :2].T + inverse[:, 2]
    x0 = int(np.ceil(max(0, c2[0, 0], c2[3, 0]))) + 1
    x1 = int(np.floor(min(wl - 1, c2[1, 0], c2[2, 0]))) - 1
    y0 = int(np.ceil(max(0, c2[0, 1], c2[1, 1]))) + 1
    y1 = int(np.floor(min(hl - 1, c2[2, 1], c2[3, 1]))) - 1
    cv2.imwrite(args[2], left[y0:y1 + 1, x0:x1 + 1])
    cv2.imwrite(args[3], warped[y0:y1 + 1, x0:x1 + 1])
    dy = c + (hr - 1) / 2 - (hl - 1) / 2
    print(json.dumps({"matches": len(good), "inliers": int(inliers.sum()), "dy_px": round(dy, 2),
                      "rotation_deg": round(float(np.degrees(np.arctan2(-a, b))), 3),
                      "scale": round(float(np.hypot(a, b)), 5)}))


if __name__ == "__main__":
    main()
