#!/bin/sh
# Remakes the JPEG fixtures in this folder (see README.txt).
# Needs cjpeg (libjpeg-turbo-progs), ImageMagick's convert, python3 and a C
# compiler with libjpeg's headers.
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A small photo-like picture: smooth gradients with a little noise, so that
# every upsampling and IDCT path has something to do.
python3 - "$work" <<'PY'
import random, sys
def ppm(path, w, h):
    rnd = random.Random(7)
    out = bytearray(b"P6\n%d %d\n255\n" % (w, h))
    for y in range(h):
        for x in range(w):
            n = rnd.randint(-12, 12)
            r = 255 * x // max(w - 1, 1) + n
            g = 255 * y // max(h - 1, 1) - n
            b = (x * y * 7 + 40) % 256
            out += bytes(max(0, min(255, v)) for v in (r, g, b))
    open(path, "wb").write(out)
ppm(sys.argv[1] + "/photo.ppm", 48, 32)
ppm(sys.argv[1] + "/odd.ppm", 17, 13)
PY

cjpeg -quality 85 -outfile baseline_420.jpg "$work/photo.ppm"
cjpeg -quality 85 -sample 2x1 -outfile baseline_422.jpg "$work/photo.ppm"
cjpeg -quality 85 -sample 1x1 -outfile baseline_444.jpg "$work/photo.ppm"
cjpeg -quality 85 -progressive -outfile progressive.jpg "$work/photo.ppm"
cjpeg -quality 85 -grayscale -outfile gray.jpg "$work/photo.ppm"
cjpeg -quality 85 -rgb -outfile rgb.jpg "$work/photo.ppm"
cjpeg -quality 85 -restart 2B -outfile restart.jpg "$work/photo.ppm"
cjpeg -quality 85 -outfile odd_17x13.jpg "$work/odd.ppm"
# ImageMagick writes CMYK as YCCK (Adobe transform 2), inverted as Photoshop does.
/usr/bin/convert "$work/photo.ppm" -colorspace CMYK ycck.jpg
# Cut in the middle of the scan: the scan starts at byte 609 of 1198.
head -c 900 baseline_420.jpg > truncated.jpg

# Plain CMYK (Adobe transform 0) needs libjpeg itself: cjpeg reads no CMYK.
cat > "$work/cmyk.c" <<'C'
#include <stdio.h>
#include <jpeglib.h>
int main(int argc, char** argv)
{
    struct jpeg_compress_struct c;
    struct jpeg_error_mgr e;
    unsigned char row[32 * 4];
    JSAMPROW rows[1] = {row};
    FILE* f = fopen(argv[1], "wb");
    if (!f || argc < 2) return 1;
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = 32;
    c.image_height = 24;
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, JCS_CMYK); /* writes an Adobe marker, transform 0 */
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        unsigned y = c.next_scanline;
        for (unsigned x = 0; x < 32; ++x) {
            /* Stored inverted, as Photoshop does: 255 means no ink. */
            row[x * 4 + 0] = (unsigned char)(255 - x * 8);
            row[x * 4 + 1] = (unsigned char)(255 - y * 10);
            row[x * 4 + 2] = (unsigned char)(255 - ((x + y) * 5));
            row[x * 4 + 3] = (unsigned char)(255 - (x * y) % 96);
        }
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return fclose(f) != 0;
}
C
cc -o "$work/cmyk" "$work/cmyk.c" -ljpeg
"$work/cmyk" cmyk.jpg
