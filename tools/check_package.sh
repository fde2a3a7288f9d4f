#!/usr/bin/env bash
# Proves the Debian package on a fresh Debian 12: builds zorvel_*.deb with
# cpack, makes a minimal Debian 12 (debootstrap, from the mirror this
# machine's apt uses) in a temporary folder, installs the package there with
# `apt-get install ./zorvel_*.deb`, and runs zorvel-cli --version, one pair,
# Zorvel and zorvel-studio --version without a display, man zorvel-cli and
# both windows under a virtual display inside it (the studio with a pair). Removes the system it made. Needs root
# (debootstrap, chroot, mount). Not part of ./test.sh. Installs what it needs
# here first: the build's packages, what cpack needs for a Debian package
# (dpkg-dev, and file for dpkg-shlibdeps) and debootstrap.
set -euo pipefail
cd "$(dirname "$0")/.."

[ "$(id -u)" -eq 0 ] || { echo "check_package.sh needs root (debootstrap, chroot)" >&2; exit 1; }
SETUP_LOG=build-package/setup.log
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" debootstrap

# The package, from a build of its own without tests and benchmarks.
configure_and_build build-package -DZORVEL_BUILD_TESTS=OFF -DZORVEL_BUILD_BENCH=OFF -- Zorvel zorvel-cli zorvel-studio
rm -f build-package/zorvel_*.deb
(cd build-package && cpack -G DEB >cpack.log 2>&1) || { tail -20 build-package/cpack.log; exit 1; }
deb=$(ls build-package/zorvel_*.deb)
echo "package: $deb"
dpkg-deb -f "$deb" Depends | sed 's/^/  Depends: /'
dpkg-deb -f "$deb" Recommends | sed 's/^/  Recommends: /'

# The Debian mirror apt uses here (one-line or deb822 sources), not the
# security archive.
mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
    awk '/^deb / { for (i = 2; i <= NF; i++) if ($i ~ /^https?:/) { print $i; exit } }
         /^URIs:/ { print $2; exit }' | grep -v security || true)
mirror=${mirror:-http://deb.debian.org/debian}

work=$(mktemp -d /tmp/zorvel-package.XXXXXX)
root=$work/root
cleanup() {
    umount "$root/proc" 2>/dev/null || true
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT

echo "debootstrap: minimal Debian 12 (bookworm) from $mirror into $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -20 "$work/debootstrap.log"; exit 1; }
mount -t proc proc "$root/proc"
in_root() {
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}

cp "$deb" "$root/tmp/"
mkdir -p "$root/tmp/pair"
cp tests/data/jpeg/baseline_420.jpg "$root/tmp/pair/left.jpg"
cp tests/data/jpeg/baseline_444.jpg "$root/tmp/pair/right.jpg"

in_root apt-get update -qq
echo "apt-get install ./$(basename "$deb") (in the fresh system)"
in_root sh -c "cd /tmp && apt-get install -y -q ./$(basename "$deb")" >"$work/install.log" 2>&1 ||
    { tail -30 "$work/install.log"; exit 1; }
grep -E "^(Setting up|The following NEW packages)" "$work/install.log" | grep -c "^Setting up" |
    sed 's/^/  packages set up: /'
# Only for driving the check: a virtual display and a window finder.
in_root apt-get install -y -q --no-install-recommends xvfb xauth xdotool >"$work/tools.log" 2>&1 ||
    { tail -30 "$work/tools.log"; exit 1; }

checked=0
echo "check 1: zorvel-cli --version"
version=$(in_root zorvel-cli --version)
echo "  $version"
checked=$((checked + 1))

echo "check 2: one pair with the installed zorvel-cli"
in_root zorvel-cli /tmp/pair/left.jpg /tmp/pair/right.jpg -o /tmp/pair/anaglyph.bmp
build-package/bin/zorvel-cli tests/data/jpeg/baseline_420.jpg tests/data/jpeg/baseline_444.jpg -q \
    -o "$work/reference.bmp"
cmp "$root/tmp/pair/anaglyph.bmp" "$work/reference.bmp"
echo "  /tmp/pair/anaglyph.bmp: $(stat -c %s "$root/tmp/pair/anaglyph.bmp") bytes, the same as the build's own zorvel-cli makes"
checked=$((checked + 1))

echo "check 3: the window under a virtual display (xvfb-run)"
window=$(in_root timeout 60 xvfb-run -a sh -c '
    Zorvel & pid=$!
    id=$(xdotool search --sync --onlyvisible --name "^Zorvel v1.2$" | head -n 1)
    echo "$id $(xdotool getwindowgeometry "$id" | grep -o "Geometry: .*")"
    kill $pid; wait $pid 2>/dev/null; true')
[ -n "${window%% *}" ] || { echo "  no window named 'Zorvel v1.2'" >&2; exit 1; }
echo "  window 'Zorvel v1.2' shown: id $window"
checked=$((checked + 1))

echo "check 3b: Zorvel Studio under a virtual display, the pair of check 2 opened"
window=$(in_root timeout 60 xvfb-run -a sh -c '
    zorvel-studio /tmp/pair/left.jpg /tmp/pair/right.jpg & pid=$!
    id=$(xdotool search --sync --onlyvisible --name "^left.jpg - Zorvel Studio$" | head -n 1)
    echo "$id $(xdotool getwindowgeometry "$id" | grep -o "Geometry: .*")"
    kill $pid; wait $pid 2>/dev/null; true')
[ -n "${window%% *}" ] || { echo "  no window named 'left.jpg - Zorvel Studio'" >&2; exit 1; }
echo "  window 'left.jpg - Zorvel Studio' shown: id $window"
checked=$((checked + 1))

echo "check 4: installed files"
for file in /usr/share/zorvel/help/help.htm /usr/share/applications/org.example.Zorvel.desktop \
    /usr/share/metainfo/org.example.Zorvel.metainfo.xml /usr/share/man/man1/zorvel-cli.1.gz \
    /usr/share/man/man1/Zorvel.1.gz /usr/share/applications/org.example.ZorvelStudio.desktop \
    /usr/share/metainfo/org.example.ZorvelStudio.metainfo.xml /usr/share/man/man1/zorvel-studio.1.gz \
    /usr/share/icons/hicolor/48x48/apps/org.example.ZorvelStudio.png \
    /usr/share/bash-completion/completions/zorvel-cli /usr/share/doc/zorvel/LICENSE; do
    [ -f "$root$file" ] || { echo "  missing $file" >&2; exit 1; }
done
echo "  $(in_root dpkg -L zorvel | wc -l) paths listed by dpkg -L zorvel, help page, desktop entry, metainfo, man pages (gzipped), completion, licence present"
checked=$((checked + 1))

echo "check 5: Zorvel and zorvel-studio --version and --help without a display"
zorvel_version=$(in_root Zorvel --version)
in_root Zorvel --help | grep -q "^Usage: Zorvel" || { echo "  Zorvel --help printed no usage" >&2; exit 1; }
echo "  $zorvel_version; --help starts with its usage"
studio_version=$(in_root zorvel-studio --version)
in_root zorvel-studio --help | grep -q "^Usage: zorvel-studio" || { echo "  zorvel-studio --help printed no usage" >&2; exit 1; }
echo "  $studio_version; --help starts with its usage"
checked=$((checked + 1))

echo "check 6: man zorvel-cli (man-db, recommended by the package)"
man_lines=$(in_root sh -c 'MANWIDTH=80 man -P cat zorvel-cli 2>&1' | tee "$work/man.txt" | wc -l)
grep -q -- "--dir FOLDER" "$work/man.txt" || { echo "  man zorvel-cli:" >&2; head -5 "$work/man.txt" >&2; exit 1; }
echo "  $man_lines lines, --dir among them"
checked=$((checked + 1))

echo "package check passed: $checked checks in a fresh Debian $(cat "$root/etc/debian_version")"
