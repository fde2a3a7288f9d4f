# Shared by run.sh and test.sh: installs the Debian packages that are missing.
# Usage: ensure_packages PACKAGE...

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
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # A fresh machine may have no package lists yet, or stale ones.
    if ! "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
        "${sudo[@]}" apt-get update
        "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
    fi
}

# What building and running the program needs.
BUILD_PACKAGES=(cmake make g++ ccache pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
                libjpeg62-turbo-dev libpng-dev libtiff-dev zlib1g-dev libdeflate-dev fonts-liberation)
# What the tests need besides: GoogleTest, the reference tools the tests
# compare with, a real X server for the end-to-end test, strace to see
# that results are flushed to the disk, the locales' sources (a Turkish
# locale is made for the test of letter case), and GNU time to measure memory.
TEST_PACKAGES=(libgtest-dev googletest libjpeg-turbo-progs imagemagick python3-pil
               xvfb xauth xdotool desktop-file-utils appstream strace locales time)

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
    cmake -S . -B "$build_dir" -Wno-dev "${launcher[@]}" "${cmake_args[@]}" >/dev/null
    if [ ${#targets[@]} -gt 0 ]; then
        cmake --build "$build_dir" -j "$(nproc)" --target "${targets[@]}"
    else
        cmake --build "$build_dir" -j "$(nproc)"
    fi
}
