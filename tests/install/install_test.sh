#!/usr/bin/env bash
# install_test.sh BUILD_DIR HELP_FROM_BIN VERSION
# Installs the build into a temporary prefix and checks what a desktop and a
# shell find there.
set -uo pipefail
build=$1 help_from_bin=$2 version=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log"; rm -f "$prefix.log"; echo "FAIL: cmake --install" >&2; exit 1; }
rm -f "$prefix.log"

# The desktop programs: the original window and the studio.
ids=(org.example.Zorvel org.example.ZorvelStudio)
pages=(Zorvel.1 zorvel-cli.1 zorvel-studio.1)
expected=(
    bin/Zorvel bin/zorvel-cli bin/zorvel-studio
    share/zorvel/help/help.htm
    share/bash-completion/completions/zorvel-cli
    share/doc/zorvel/LICENSE
    share/doc/zorvel/studio-help/en.html share/doc/zorvel/studio-help/ru.html
)
for page in "${pages[@]}"; do expected+=("share/man/man1/$page.gz"); done
sizes=(16 24 32 48 64 128 256)
for id in "${ids[@]}"; do
    expected+=(share/applications/$id.desktop share/metainfo/$id.metainfo.xml
               share/icons/hicolor/scalable/apps/$id.svg)
    for size in "${sizes[@]}"; do expected+=("share/icons/hicolor/${size}x$size/apps/$id.png"); done
done
for file in "${expected[@]}"; do
    [ -f "$prefix/$file" ] || fail "missing $file"
done
for program in Zorvel zorvel-cli zorvel-studio; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program is not executable"
done

# The installed programs look for the help page relative to their own folder.
[ -f "$prefix/bin/$help_from_bin/help.htm" ] || fail "no help page at bin/$help_from_bin/help.htm"

for id in "${ids[@]}"; do
    # Each PNG is as large as the folder it lies in says (width and height from the header).
    for size in "${sizes[@]}"; do
        png=$prefix/share/icons/hicolor/${size}x$size/apps/$id.png
        [ -f "$png" ] || continue
        read -r w h < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
        [ "$w x $h" = "$size x $size" ] || fail "$id.png in ${size}x$size is $w x $h"
    done

    desktop=$prefix/share/applications/$id.desktop
    metainfo=$prefix/share/metainfo/$id.metainfo.xml
    desktop-file-validate "$desktop" || fail "desktop-file-validate $id.desktop"
    appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate $id.metainfo.xml"
    grep -q "^Icon=$id\$" "$desktop" || fail "$id.desktop names another icon"
    grep -q "<id>$id</id>" "$metainfo" || fail "$id.metainfo.xml names another component"
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
        fail "$id.metainfo.xml launches another desktop entry"
    grep -q "<release version=\"$version\"" "$metainfo" || fail "$id.metainfo.xml has no release $version"

    # The entry's Exec, run as the desktop would (its field codes dropped,
    # the program found in the installed bin/), answers --version without a
    # display; the metainfo provides that program.
    exec_line=$(sed -n 's/^Exec=//p' "$desktop")
    read -r -a command <<<"${exec_line//%[fFuU]/}"
    [ ${#command[@]} -eq 1 ] || fail "$id.desktop runs '${command[*]}', not a program alone"
    grep -q "<binary>${command[0]}</binary>" "$metainfo" || fail "$id.metainfo.xml does not provide ${command[0]}"
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY PATH="$prefix/bin:/usr/bin:/bin" "${command[0]}" --version 2>&1) ||
        fail "$id.desktop's Exec ${command[0]} --version failed: $out"
    [[ $out == *"$version"* ]] || fail "$id.desktop's Exec ${command[0]} --version says '$out', not $version"
done
# The studio has an icon of its own, not the original window's.
cmp -s "$prefix/share/icons/hicolor/48x48/apps/org.example.Zorvel.png" \
    "$prefix/share/icons/hicolor/48x48/apps/org.example.ZorvelStudio.png" && fail "the studio's icon is Zorvel's"

out=$("$prefix/bin/zorvel-cli" --version 2>&1) || fail "installed zorvel-cli --version failed: $out"
[[ $out == *"$version"* ]] || fail "installed zorvel-cli --version says '$out', not $version"

# The man pages are gzipped as Debian asks (gzip -9n: no name, no time
# stamp), hold the pages as written, and man renders them without a warning.
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
for page in "${pages[@]}"; do
    gz=$prefix/share/man/man1/$page.gz
    [ -f "$gz" ] || continue
    gzip -t "$gz" 2>/dev/null || fail "$page.gz is not gzip"
    header=$(od -An -tx1 -N10 "$gz" | tr -d ' \n')
    [ "${header:6:2}" = 00 ] || fail "$page.gz keeps a name or other fields (flags ${header:6:2})"
    [ "${header:8:8}" = 00000000 ] || fail "$page.gz keeps a time stamp (${header:8:8})"
    [ "${header:16:2}" = 02 ] || fail "$page.gz is not compressed at level 9 (extra flags ${header:16:2})"
    gzip -dc "$gz" | cmp -s - "$source_dir/data/man/$page" || fail "$page.gz does not hold data/man/$page"
    warnings=$(MANWIDTH=80 man --warnings -l "$gz" 2>&1 >/dev/null) || fail "man -l $page.gz failed (man-db installed?)"
    [ -z "$warnings" ] || fail "man -l $page.gz warns: $warnings"
done
[ ! -e "$prefix/share/man/man1/zorvel-cli.1" ] || fail "an uncompressed zorvel-cli.1 is installed too"

# Every option --help lists (at the start of its entry) is in the man page.
for program in zorvel-cli zorvel-studio; do
    man_text=$(gzip -dc "$prefix/share/man/man1/$program.1.gz" 2>/dev/null)
    options=$("$prefix/bin/$program" --help | grep -oE -- '^ *(-[A-Za-z], )?--[a-z][a-z-]*' | grep -oE -- '--[a-z-]+' | sort -u)
    [ -n "$options" ] || fail "$program --help lists no options"
    for option in $options; do
        grep -q -- "${option//-/\\\\-}" <<<"$man_text" || fail "$program.1 does not mention $option"
    done
done

# The completion, as bash runs it: options from the program's --help, the
# words of --match, pictures only where pictures go.
completions() {
    local cword=$1
    shift
    bash -c 'source "$1"; shift; cd "$1"; shift; cword=$1; shift
             COMP_WORDS=("$@"); COMP_CWORD=$cword; _zorvel_cli; printf "%s\n" "${COMPREPLY[@]}"' \
        _ "$prefix/share/bash-completion/completions/zorvel-cli" "$prefix/pictures" "$cword" "$@" | sort | tr '\n' ' '
}
mkdir -p "$prefix/pictures/shots"
touch "$prefix/pictures/left.BMP" "$prefix/pictures/right.jpeg" "$prefix/pictures/notes.txt"
check_completion() {
    local want=$1
    shift
    local got
    got=$(completions "$@")
    [ "$got" = "$want" ] || fail "completing '${*:2}' gave '$got', not '$want'"
}
check_completion "--left-dir --level " 1 "$prefix/bin/zorvel-cli" --le
check_completion "left.BMP right.jpeg shots " 1 "$prefix/bin/zorvel-cli" ""
check_completion "shots " 2 "$prefix/bin/zorvel-cli" --left-dir ""
check_completion "shots " 2 "$prefix/bin/zorvel-cli" --dir ""
check_completion "- left.BMP notes.txt right.jpeg shots " 2 "$prefix/bin/zorvel-cli" --pairs ""
check_completion "deflate none " 2 "$prefix/bin/zorvel-cli" --compress ""

if [ "$failures" -ne 0 ]; then
    echo "$failures failures" >&2
    exit 1
fi
echo "installed tree checked: ${#expected[@]} files, desktop-file-validate and appstreamcli validate passed"
