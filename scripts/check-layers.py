#!/usr/bin/env python3
"""Fails when a source file includes a header of an area it does not build on.

The core library is a graph of areas, each declaring the areas it builds on;
the application sits on top of the core with its own graph. An include that
is not declared is a cycle, or a tangle, waiting to happen.

Usage: check-layers.py [ROOT]   (ROOT defaults to the project folder)
"""
import pathlib
import re
import sys

# Each area with the areas it builds on. An area may include its own
# headers, those of the areas it names, and, through them, everything they
# may include; nothing else. The declared graph must have no cycle.
CORE_AREAS = {
    "base": [],
    "json": ["base"],
    "zip": ["base"],
    "sqlite": ["json"],
    "gdal": ["json"],
    "geom": ["json"],
    "mvt": ["geom"],
    "mbtiles": ["sqlite"],
    "forms": ["json"],
    "gpkg": ["gdal", "geom", "mvt", "sqlite"],
    "survey": ["gpkg", "forms"],
    "archive": ["survey", "mbtiles", "zip"],
    "raster": ["gpkg", "mbtiles"],
    "vector": ["survey", "zip"],
    "inspect": ["raster", "vector"],
    "serve": ["base"],
    "web": ["geom", "serve", "zip"],
    "check": ["archive"],
    "convert": ["archive", "raster", "vector"],
    "tiling": ["convert"],
    "bundle": ["convert", "forms", "tiling", "vector"],
}
APP_AREAS = {
    "services": [],
    "ipc": ["services"],
    "jobs": ["ipc"],
    "routes": ["services"],
    "commands": ["jobs"],
    "shell": ["commands", "routes"],
}
LIBRARIES = {"core": CORE_AREAS, "app": APP_AREAS}


def reachable(areas):
    """Every area each area may include (itself too); fails on a cycle."""
    closure = {}

    def visit(area, trail):
        if area in trail:
            raise SystemExit("the declared areas form a cycle: " + " -> ".join(trail + [area]))
        if area not in closure:
            below = {area}
            for dep in areas[area]:
                below |= visit(dep, trail + [area])
            closure[area] = below
        return closure[area]

    for area in areas:
        visit(area, [])
    return closure


INCLUDE = re.compile(r'^\s*#\s*include\s+"((?:core|app)/[^"]+)"', re.M)


def area_of(path_parts):
    """(library, area) of a path below the root; area None outside every area, None outside both libraries."""
    if len(path_parts) < 3 or path_parts[0] not in LIBRARIES:
        return None
    top, area = path_parts[0], path_parts[1]
    return (top, area if area in LIBRARIES[top] else None)


def check(root):
    allowed = {top: reachable(areas) for top, areas in LIBRARIES.items()}
    problems = []
    for top in ("core", "app"):
        for src in sorted((root / top).rglob("*")):
            if src.suffix not in (".h", ".cpp") or not src.is_file():
                continue
            rel = src.relative_to(root).parts
            own = area_of(rel)
            if own is None or own[1] is None:
                problems.append(f"{'/'.join(rel)}: not inside a declared area of {top}/")
                continue
            for number, line in enumerate(src.read_text(errors="replace").splitlines(), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = area_of(m.group(1).split("/"))
                if target is None:
                    continue
                where = f"{'/'.join(rel)}:{number}: includes {m.group(1)}"
                if target[1] is None:
                    problems.append(f"{where}, which is not inside a declared area")
                elif own[0] == "core" and target[0] == "app":
                    problems.append(f"{where}: the core library never includes the application")
                elif own[0] == target[0] and target[1] not in allowed[own[0]][own[1]]:
                    problems.append(f"{where}: {own[1]} does not build on {target[1]}")
    return problems


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) break the layer order")
        return 1
    print("layers: every include points to an area its own builds on")
    return 0


if __name__ == "__main__":
    sys.exit(main())
