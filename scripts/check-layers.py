#!/usr/bin/env python3
"""Fails when a source file includes a header of a higher layer.

The core library is a stack of areas, each allowed to include only its own
area and the areas below it; the application sits on top of the core with its
own stack. An include that points up the stack is a cycle waiting to happen.

Usage: check-layers.py [ROOT]   (ROOT defaults to the project folder)
"""
import pathlib
import re
import sys

# Lowest first. Areas not created yet are listed so they land in their place.
CORE_LAYERS = [
    "base", "json", "zip", "sqlite", "gdal", "geom", "mvt", "mbtiles", "gpkg",
    "survey", "archive", "raster", "vector", "inspect", "serve", "web",
    "check", "convert", "tiling", "forms", "bundle",
]
APP_LAYERS = ["services", "ipc", "jobs", "routes", "commands", "shell"]

INCLUDE = re.compile(r'^\s*#\s*include\s+"((?:core|app)/[^"]+)"', re.M)


def rank(path_parts):
    """(library, level) of a path below the root, or None outside both."""
    if len(path_parts) < 3:
        return None
    top, area = path_parts[0], path_parts[1]
    if top == "core":
        return ("core", CORE_LAYERS.index(area)) if area in CORE_LAYERS else ("core", None)
    if top == "app":
        return ("app", APP_LAYERS.index(area)) if area in APP_LAYERS else ("app", None)
    return None


def check(root):
    problems = []
    for top in ("core", "app"):
        for src in sorted((root / top).rglob("*")):
            if src.suffix not in (".h", ".cpp") or not src.is_file():
                continue
            rel = src.relative_to(root).parts
            own = rank(rel)
            if own is None or own[1] is None:
                problems.append(f"{'/'.join(rel)}: not inside a declared area of {top}/")
                continue
            for number, line in enumerate(src.read_text(errors="replace").splitlines(), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = rank(m.group(1).split("/"))
                if target is None:
                    continue
                where = f"{'/'.join(rel)}:{number}: includes {m.group(1)}"
                if target[1] is None:
                    problems.append(f"{where}, which is not inside a declared area")
                elif own[0] == "core" and target[0] == "app":
                    problems.append(f"{where}: the core library never includes the application")
                elif own[0] == target[0] and target[1] > own[1]:
                    problems.append(f"{where}: {rel[1]} lies below {m.group(1).split('/')[1]}")
    return problems


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) break the layer order")
        return 1
    print("layers: every include points down or across")
    return 0


if __name__ == "__main__":
    sys.exit(main())
