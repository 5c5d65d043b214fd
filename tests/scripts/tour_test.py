#!/usr/bin/env python3
"""Holds docs/ARCHITECTURE.md to the tree: every path it names in backticks
exists, its table of core areas is the layer check's own (names and what
each builds on), the counts it states (commands, core areas, application
layers) are the counts of the command table and the layer check, and it shows
no command answering bare JSON once every command answers a reply record.

Usage: tour_test.py SOURCE_DIR BUILD_DIR
"""
import importlib.util
import json
import pathlib
import re
import sys

TOP = ("core/", "app/", "platform/", "ui/", "tests/", "bench/", "scripts/", "tools/", "docs/")
TOP_FILES = ("README.md", "CMakeLists.txt")
# A module may be named without its extension.
EXTENSIONS = ("", ".h", ".cpp", ".ts", ".tsx", ".js", ".py", ".sh")


def named_paths(text):
    """Backticked spans that name a file or folder of the tree (placeholders skipped)."""
    text = re.sub(r"^```.*?^```", "", text, flags=re.M | re.S)
    for span in re.findall(r"`([^`\n]+)`", text):
        if any(c in span for c in "<>*{} "):
            continue
        if span.startswith(TOP) or span in TOP_FILES:
            yield span


def section(text, start, end):
    return text[text.index(start):text.index(end)]


def main():
    src, build = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    tour = (src / "docs" / "ARCHITECTURE.md").read_text()
    spec = importlib.util.spec_from_file_location("check_layers", src / "scripts" / "check-layers.py")
    layers = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(layers)
    commands = json.loads((build / "generated" / "commands.json").read_text())["commands"]
    problems = []

    paths = sorted(set(named_paths(tour)))
    for path in paths:
        if not any((src / (path.rstrip("/") + ext)).exists() for ext in EXTENSIONS):
            problems.append(f"names `{path}`, which is not in the tree")

    def count(pattern, actual, what):
        found = re.findall(pattern, tour)
        if not found:
            problems.append(f"no longer states the number of {what}")
        for n in found:
            if int(n) != actual:
                problems.append(f"says {n} {what}; there are {actual}")

    count(r"(\d+)\s+commands", len(commands), "commands")
    count(r"(\d+)\s+core\s+areas", len(layers.CORE_AREAS), "core areas")
    count(r"application\s+has\s+(\d+)\s+layers", len(layers.APP_AREAS), "application layers")

    bodies = "".join(f.read_text() for f in sorted((src / "app" / "commands").glob("*.cpp")))
    if "Result<Json>" in tour and "Result<Json>" not in bodies:
        problems.append("shows a `Result<Json>` answer, which no command in app/commands gives: they answer a reply record")

    table = {}
    for row in re.finditer(r"^\| `(\w+)` \| ([^|]*) \|", section(tour, "### Layers", "## The road"), re.M):
        table[row.group(1)] = sorted(re.findall(r"`(\w+)`", row.group(2)))
    declared = {area: sorted(below) for area, below in layers.CORE_AREAS.items()}
    for area in sorted(declared.keys() - table.keys()):
        problems.append(f"the table of areas leaves out `{area}`")
    for area in sorted(table.keys() - declared.keys()):
        problems.append(f"the table of areas lists `{area}`, which scripts/check-layers.py does not declare")
    for area in sorted(table.keys() & declared.keys()):
        if table[area] != declared[area]:
            problems.append(f"says `{area}` builds on {table[area]}; scripts/check-layers.py says {declared[area]}")

    for p in problems:
        print(f"docs/ARCHITECTURE.md {p}")
    if problems:
        return 1
    print(f"tour: {len(paths)} paths exist; {len(commands)} commands, {len(declared)} core areas as stated")
    return 0


if __name__ == "__main__":
    sys.exit(main())
