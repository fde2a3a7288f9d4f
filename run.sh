#!/usr/bin/env bash
# Installs what is missing, builds, and starts Zorvel.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh

ensure_packages "${BUILD_PACKAGES[@]}"
configure_and_build build -- Zorvel zorvel_help

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: run it under a display, for example: xvfb-run -a ./run.sh" >&2
    exit 1
fi
exec build/bin/Zorvel
