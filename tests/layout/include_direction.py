#!/usr/bin/env python3
"""Checks that every file under src/ includes only from its own folder and
from the folders below it, and that the table of those folders is what CMake
links: each folder's row holds exactly the folders whose libraries its own
targets link, directly or through them.

Every target sees the whole src/ include root, so the compiler would accept an
upward include between the Qt-free libraries; this check does not.
Usage: include_direction.py SRC_DIR [CMAKELISTS...]
(the CMakeLists.txt of the folders and the top one; without them, only the
includes are checked)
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
    "align": {"platform", "formats"},
    "cards": {"align", "platform", "formats"},
    "picture_files": {"workspace", "formats", "platform"},
    "windows": {"picture_files", "workspace", "formats", "platform"},
    "pipeline": {"align", "cards", "methods", "formats", "picture_files", "workspace", "platform"},
    "studio": {"pipeline", "align", "cards", "methods", "formats", "picture_files", "workspace", "platform"},
    "cli": {"pipeline", "align", "cards", "methods", "formats", "picture_files", "workspace", "platform"},
    "": {"windows", "picture_files", "workspace", "formats", "platform"},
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


TARGET = re.compile(r"add_(?:library|executable)\(\s*([\w-]+)")
LINK = re.compile(r"target_link_libraries\(\s*([\w-]+)([^)]*)\)")


def linked_folders(cmake_files):
    """Each folder's row as CMake links it: the folders of the zorvel_
    libraries its targets link, followed through their own links. A target
    belongs to the folder of the CMakeLists.txt that adds it; the top one's
    (the window program) is the entry's ""."""
    folder_of = {}
    links = {}
    for path in cmake_files:
        text = path.read_text(encoding="utf-8")
        folder = path.parent.name if path.parent.parent.name == "src" else ""
        for target in TARGET.findall(text):
            if target.startswith("zorvel") or target == "Zorvel":
                folder_of[target] = folder
        for target, rest in LINK.findall(text):
            links.setdefault(target, set()).update(re.findall(r"\bzorvel_\w+", rest))
    direct = {}
    for target, libraries in links.items():
        if target not in folder_of:
            continue
        direct.setdefault(folder_of[target], set()).update(folder_of[lib] for lib in libraries if lib in folder_of)
    rows = {}
    for folder in direct:
        seen, todo = set(), list(direct[folder])
        while todo:
            other = todo.pop()
            if other in seen:
                continue
            seen.add(other)
            todo.extend(direct.get(other, ()))
        seen.discard(folder)
        rows[folder] = seen
    return rows


def table_differences(cmake_files):
    if not cmake_files:
        return []
    found = []
    rows = linked_folders(cmake_files)
    for folder in sorted(set(ALLOWED) | set(rows)):
        allowed = ALLOWED.get(folder, set())
        linked = rows.get(folder, set())
        name = folder or "the entry"
        for extra in sorted(allowed - linked):
            found.append(f"table: {name} may include {extra}, which CMake does not link to it")
        for missing in sorted(linked - allowed):
            found.append(f"table: {name} links {missing}, which its row does not list")
    return found


def main():
    src = pathlib.Path(sys.argv[1])
    checked, found = violations(src)
    found += table_differences([pathlib.Path(p) for p in sys.argv[2:]])
    if checked == 0:
        print(f"no source files under {src}")
        return 1
    for line in found:
        print(line)
    print(f"{checked} files checked, {len(found)} wrong includes or rows")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
