#!/usr/bin/env bash
# check_translations.sh LUPDATE SOURCE_DIR TS_FILE
# Fails when a text of the studio's sources has no finished translation:
# the .ts is brought up to date with the sources in a copy (new texts come in
# unfinished) and every message of the copy must have a finished one.
set -euo pipefail
lupdate=$1 sources=$2 ts=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$ts" "$work/check.ts"
"$lupdate" -silent -no-obsolete -locations none "$sources" -ts "$work/check.ts" >"$work/lupdate.log" 2>&1 ||
    { cat "$work/lupdate.log"; exit 1; }
/usr/bin/python3 - "$work/check.ts" <<'PY'
import sys
import xml.etree.ElementTree as ET

missing = []
count = 0
for context in ET.parse(sys.argv[1]).getroot().iter("context"):
    name = context.findtext("name")
    for message in context.iter("message"):
        count += 1
        translation = message.find("translation")
        forms = [f.text for f in translation.iter("numerusform")] or [translation.text]
        if translation.get("type") in ("unfinished", "vanished", "obsolete") or not all(f and f.strip() for f in forms):
            missing.append(f"{name}: {message.findtext('source')!r}")
if count == 0:
    sys.exit("no texts found: is the source folder right?")
for line in missing:
    print("untranslated:", line)
print(f"{count} texts, {len(missing)} untranslated")
sys.exit(1 if missing else 0)
PY
