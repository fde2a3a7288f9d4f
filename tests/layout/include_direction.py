#!/usr/bin/env python3
"""Checks that every file under src/ includes only from its own folder and
from the folders below it.

Every target sees the whole src/ include root, so the compiler would accept an
upward include between the Qt-free libraries; this check does not.
Usage: include_direction.py SRC_DIR
"""
import pathlib
import re
import sys

# Each folder of src/ and the folders it may include from besides itself.
# "" stands for the files directly in src/ (the window program's entry).
ALLOWED = {
    "platform": set(),
    "formats": {"platform"},
    "methods": {"platform"},
    "workspace": {"platform"},
    "align": {"platform", "formats", "methods"},
    "picture_files": {"workspace", "platform"},
    "windows": {"picture_files", "workspace", "platform"},
    "pipeline": {"align", "methods", "formats", "picture_files", "workspace", "platform"},
    "studio": {"pipeline", "align", "methods", "formats", "picture_files", "workspace", "platform"},
    "cli": {"pipeline", "align", "methods", "formats", "picture_files", "workspace", "platform"},
    "": {"windows", "picture_files", "workspace", "platform"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def violations(src):
    found = []
    checked = 0
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".h", ".hpp", ".cpp", ".cc"}:
            continue
        relative = path.relative_to(src)
        folder = relative.parts[0] if len(relative.parts) > 1 else ""
        if folder not in ALLOWED:
            found.append(f"{relative}: folder '{folder}' has no row in the layout table")
            continue
        checked += 1
        for name in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if "/" not in name:
                continue  # the file's own folder, or a header generated for it
            target = name.split("/", 1)[0]
            if target == folder or target in ALLOWED[folder]:
                continue
            if target not in ALLOWED:
                found.append(f"{relative}: includes \"{name}\", which is no folder of src/")
            else:
                found.append(f"{relative}: includes \"{name}\": {folder or 'the entry'} may not depend on {target}")
    return checked, found


def main():
    src = pathlib.Path(sys.argv[1])
    checked, found = violations(src)
    if checked == 0:
        print(f"no source files under {src}")
        return 1
    for line in found:
        print(line)
    print(f"{checked} files checked, {len(found)} wrong includes")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
