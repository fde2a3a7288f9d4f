#!/usr/bin/env bash
# Renders the PNG sizes of the icons from their SVGs in data/icons/ (Zorvel's
# org.example.Zorvel.svg and Zorvel Studio's org.example.ZorvelStudio.svg)
# with rsvg-convert (Debian package librsvg2-bin). The PNGs are kept in the
# repository, so the build needs no SVG renderer; run this after changing an SVG.
set -euo pipefail
cd "$(dirname "$0")/.."
for id in org.example.Zorvel org.example.ZorvelStudio; do
    svg=data/icons/$id.svg
    for size in 16 24 32 48 64 128 256; do
        mkdir -p "data/icons/$size"
        rsvg-convert -w "$size" -h "$size" "$svg" -o "data/icons/$size/$id.png"
    done
done
