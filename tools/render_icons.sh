#!/usr/bin/env bash
# Renders the PNG sizes of the icon from data/icons/org.example.Zorvel.svg
# (rsvg-convert, Debian package librsvg2-bin). The PNGs are kept in the
# repository, so the build needs no SVG renderer; run this after changing the SVG.
set -euo pipefail
cd "$(dirname "$0")/.."
svg=data/icons/org.example.Zorvel.svg
for size in 16 24 32 48 64 128 256; do
    mkdir -p "data/icons/$size"
    rsvg-convert -w "$size" -h "$size" "$svg" -o "data/icons/$size/org.example.Zorvel.png"
done
