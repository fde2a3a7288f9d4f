#!/usr/bin/env bash
# Installs what is missing, builds the programs (Zorvel, zorvel-cli, zorvel-studio), and
# starts Zorvel. Without a display it starts Zorvel under a virtual X display
# (xvfb-run), after installing Xvfb if it is missing. One line a step on the
# terminal; apt's and the build's output go to build/setup.log.
set -euo pipefail
cd "$(dirname "$0")"
SETUP_LOG=build/setup.log
source scripts/packages.sh

ensure_packages "${BUILD_PACKAGES[@]}"
configure_and_build build -- Zorvel zorvel-cli zorvel-studio zorvel_help
echo "Built build/bin/Zorvel, build/bin/zorvel-cli and build/bin/zorvel-studio."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    ensure_packages xvfb xauth
    echo "No display found: starting Zorvel under a virtual display (xvfb-run -a)," >&2
    echo "where nothing is seen. Stop it with Ctrl+C. On a desktop, run ./run.sh there." >&2
    exec xvfb-run -a build/bin/Zorvel
fi
echo "Starting build/bin/Zorvel."
exec build/bin/Zorvel
