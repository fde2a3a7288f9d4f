# Shared by run.sh and test.sh: installs the Debian packages that are missing
# and builds, each step one line on the terminal; apt's and the build's own
# output go to $SETUP_LOG, whose last lines are shown when a step fails.
# Usage: ensure_packages PACKAGE...; configure_and_build (below).

# A caller that names its log (run.sh, test.sh) starts it afresh; other
# scripts (the fuzz replay, which the tests run) add to build/setup.log.
if [ -n "${SETUP_LOG:-}" ]; then
    mkdir -p "$(dirname "$SETUP_LOG")"
    : >"$SETUP_LOG"
else
    SETUP_LOG=build/setup.log
fi

# step_run WHAT COMMAND...: runs the command with its output in the log; on
# failure shows the log's last lines and stops the script.
step_run() {
    local what=$1
    shift
    local started=$SECONDS
    mkdir -p "$(dirname "$SETUP_LOG")"
    echo "== $*" >>"$SETUP_LOG"
    if ! "$@" >>"$SETUP_LOG" 2>&1; then
        {
            echo "Failed: $what. Its errors, from $SETUP_LOG:"
            grep -E -m 20 '^E: |error:|CMake Error' "$SETUP_LOG" || true
            echo "The last lines of $SETUP_LOG:"
            tail -n 30 "$SETUP_LOG"
        } >&2
        exit 1
    fi
    STEP_SECONDS=$((SECONDS - started))
}

# "12 s" or "3 min 5 s".
step_time() {
    local s=$1
    if [ "$s" -ge 60 ]; then echo "$((s / 60)) min $((s % 60)) s"; else echo "$s s"; fi
}

ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo=(sudo)
        else
            echo "Missing packages. Install them as root, then run this again:" >&2
            echo "  apt-get install -y --no-install-recommends ${missing[*]}" >&2
            exit 1
        fi
    fi
    local count="${#missing[@]} Debian packages"
    [ ${#missing[@]} -eq 1 ] && count="1 Debian package"
    echo "Installing $count: ${missing[*]} (apt-get's output in $SETUP_LOG)"
    export DEBIAN_FRONTEND=noninteractive
    # A fresh machine may have no package lists yet, or stale ones.
    local started=$SECONDS
    mkdir -p "$(dirname "$SETUP_LOG")"
    echo "== apt-get install ${missing[*]}" >>"$SETUP_LOG"
    if ! "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}" >>"$SETUP_LOG" 2>&1; then
        echo "  apt-get install failed: updating the package lists, then trying again"
        step_run "apt-get update" "${sudo[@]}" apt-get update
        step_run "apt-get install ${missing[*]}" "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
    fi
    echo "  installed in $(step_time $((SECONDS - started)))"
}

# What making the Debian package needs (cpack -G DEB): dpkg-shlibdeps from
# dpkg-dev, which needs file to tell the programs' kind.
PACKAGE_PACKAGES=(dpkg-dev file)

# What building and running the program needs.
BUILD_PACKAGES=(cmake make g++ ccache pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
                qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
                libjpeg62-turbo-dev libpng-dev libtiff-dev zlib1g-dev libdeflate-dev libgif-dev fonts-liberation)
# What the tests need besides: GoogleTest, the reference tools the tests
# compare with, a real X server for the end-to-end tests (xclip reads the
# clipboard the studio copies its command line to), strace to see
# that results are flushed to the disk, the locales' sources (a Turkish
# locale is made for the test of letter case), GNU time to measure memory,
# man to render the man pages, and exiftool to read the MPO index and JPS
# descriptor we write.
TEST_PACKAGES=(libgtest-dev googletest libjpeg-turbo-progs imagemagick python3-pil
               xvfb xauth xdotool xclip desktop-file-utils appstream strace locales time man-db
               libimage-exiftool-perl)

# configure_and_build BUILD_DIR [CMAKE_ARGS...] [-- TARGETS...]
configure_and_build() {
    local build_dir=$1
    shift
    local cmake_args=() targets=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do cmake_args+=("$1"); shift; done
    [ $# -gt 0 ] && shift
    targets=("$@")
    # ccache keeps a second build fast, also in another clone of the tree:
    # paths are taken relative to the tree and the folder is not hashed.
    local launcher=()
    if command -v ccache >/dev/null 2>&1; then
        export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    local what="everything"
    [ ${#targets[@]} -gt 0 ] && what="${targets[*]}"
    local fresh=""
    [ -f "$build_dir/CMakeCache.txt" ] || fresh=", a few minutes the first time"
    echo "Building $what in $build_dir/ ($(nproc) cores$fresh; output in $SETUP_LOG)"
    step_run "cmake configure in $build_dir/" cmake -S . -B "$build_dir" -Wno-dev "${launcher[@]}" "${cmake_args[@]}"
    local configured=$STEP_SECONDS
    if [ ${#targets[@]} -gt 0 ]; then
        step_run "building $what in $build_dir/" cmake --build "$build_dir" -j "$(nproc)" --target "${targets[@]}"
    else
        step_run "building $what in $build_dir/" cmake --build "$build_dir" -j "$(nproc)"
    fi
    echo "  built in $(step_time $((configured + STEP_SECONDS)))"
}
