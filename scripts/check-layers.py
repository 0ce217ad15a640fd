#!/usr/bin/env python3
"""Fails on an include that points up or sideways against the layers.

The layers are declared once, in cmake/layers.cmake: each unit owns some
folders or headers and names the units it uses. A file may include the
headers of its own unit and of every unit reached through USES; "qt" stands
for the <Q...> headers, "alsa" for <alsa/...>, "pipewire" for <pipewire/...>
and <spa/...>, "pulse" for <pulse/...>, "*" for anything. A PRIVATE unit is
its target's own: no other unit may use it (those that may include anything
still do).

    scripts/check-layers.py [SOURCE_DIR]
"""

import fnmatch
import os
import re
import subprocess
import sys

LAYER_CALL = re.compile(r"veltrano_layer\(([^)]*)\)")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SYSTEM_UNITS = {
    "qt": re.compile(r"^Q[A-Zt]"),
    "alsa": re.compile(r"^alsa/"),
    "pipewire": re.compile(r"^(pipewire|spa)/"),
    "pulse": re.compile(r"^pulse/"),
}
SOURCE_SUFFIXES = (".h", ".cpp")


def read_layers(root):
    """Returns {unit: (paths, uses, private)} in the order of declaration,
    private a flag."""
    with open(os.path.join(root, "cmake", "layers.cmake"), encoding="utf-8") as f:
        text = "\n".join(line.split("#", 1)[0] for line in f)
    units = {}
    for call in LAYER_CALL.finditer(text):
        words = call.group(1).split()
        section, paths, uses, private = None, [], [], False
        for word in words[1:]:
            if word == "PRIVATE":
                private = True
            elif word in ("TARGET", "PATHS", "USES"):
                section = word
            elif section == "PATHS":
                paths.append(word)
            elif section == "USES":
                uses.append(word)
        units[words[0]] = (paths, uses, private)
    return units


def read_targets(root):
    """Returns {unit: target, or "" without one}."""
    with open(os.path.join(root, "cmake", "layers.cmake"), encoding="utf-8") as f:
        text = "\n".join(line.split("#", 1)[0] for line in f)
    targets = {}
    for call in LAYER_CALL.finditer(text):
        words = call.group(1).split()
        targets[words[0]] = words[words.index("TARGET") + 1] if "TARGET" in words else ""
    return targets


def check_table(root, units):
    """The table of units in docs/architecture.md says what layers.cmake
    declares: the same units, each with its paths, target, uses and
    privacy."""
    doc = "docs/architecture.md"
    path = os.path.join(root, doc)
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    try:
        start = lines.index("| Unit | Paths | Target | Uses |") + 2
    except ValueError:
        return [f"{doc}: no table of units (| Unit | Paths | Target | Uses |)"]
    targets = read_targets(root)
    errors, seen = [], []
    for number, line in enumerate(lines[start:], start + 1):
        if not line.startswith("|"):
            break
        cells = [cell.strip() for cell in line.strip("|").split("|")]
        if len(cells) != 4:
            errors.append(f"{doc}:{number}: a row of the table of units needs four cells")
            continue
        name, *flags = cells[0].split()
        seen.append(name)
        if name not in units:
            errors.append(f"{doc}:{number}: {name} is no unit of cmake/layers.cmake")
            continue
        paths, uses, private = units[name]
        shown = {
            "paths": re.findall(r"`([^`]+)`", cells[1]),
            "target": cells[2].strip("`") if cells[2] != "—" else "",
            "uses": [] if cells[3] == "—" else [u.strip() for u in cells[3].split(",")],
            "private": "(private)" in flags,
        }
        declared = {"paths": paths, "target": targets[name], "uses": uses, "private": private}
        for what, value in declared.items():
            if shown[what] != value:
                errors.append(f"{doc}:{number}: {name}'s {what} are {shown[what]}, cmake/layers.cmake says {value}")
    for name in units:
        if name not in seen:
            errors.append(f"{doc}: the table of units leaves out {name}")
    return errors


def check_declarations(units):
    """Names used but not declared, and cycles: the layers must form a stack."""
    errors = []
    for unit, (_, uses, _) in units.items():
        for used in uses:
            if used not in units and used not in SYSTEM_UNITS and used != "*":
                errors.append(f"cmake/layers.cmake: {unit} uses {used}, which is not declared")
            elif used in units and units[used][2]:
                errors.append(f"cmake/layers.cmake: {unit} uses {used}, which is private")
    state = {}

    def visit(unit, trail):
        if state.get(unit) == "done":
            return
        if state.get(unit) == "open":
            errors.append("cmake/layers.cmake: the units use each other: " + " -> ".join(trail + [unit]))
            return
        state[unit] = "open"
        for used in units[unit][1]:
            if used in units:
                visit(used, trail + [unit])
        state[unit] = "done"

    for unit in units:
        visit(unit, [])
    return errors


def reachable(units, unit):
    """The unit and every unit it reaches through USES."""
    seen, todo = set(), [unit]
    while todo:
        current = todo.pop()
        if current in seen:
            continue
        seen.add(current)
        todo.extend(units[current][1] if current in units else [])
    return seen


def owner(units, path):
    """The unit owning a file: its own path first, then a pattern of its
    folder, then the longest folder holding it."""
    best, best_rank = None, None
    for unit, (paths, _, _) in units.items():
        for declared in paths:
            if declared == path:
                rank = (3, len(declared))
            elif "*" in declared:
                same_folder = os.path.dirname(declared) == os.path.dirname(path)
                if not (same_folder and fnmatch.fnmatch(path, declared)):
                    continue
                rank = (2, len(declared))
            elif path.startswith(declared + "/"):
                rank = (1, len(declared))
            else:
                continue
            if best_rank is None or rank > best_rank:
                best, best_rank = unit, rank
    return best


def source_files(root):
    """The sources git knows or would add; every folder but the builds
    when the tree is no clone."""
    try:
        listed = subprocess.run(
            ["git", "-C", root, "ls-files", "--cached", "--others", "--exclude-standard", "-z"],
            check=True, capture_output=True, text=True).stdout.split("\0")
    except (OSError, subprocess.CalledProcessError):
        listed = []
        for folder, subfolders, files in os.walk(root):
            subfolders[:] = [d for d in subfolders if not d.startswith((".", "build", "fuzz-"))]
            listed += [os.path.relpath(os.path.join(folder, f), root) for f in files]
    return sorted({p for p in listed if p.endswith(SOURCE_SUFFIXES)
                   and os.path.exists(os.path.join(root, p))})


def included_unit(units, root, path, bracket, name):
    """The unit an include names, or None for headers outside the layers
    (the standard library, other system headers, generated files)."""
    if bracket == "<":
        for unit, pattern in SYSTEM_UNITS.items():
            if pattern.match(name):
                return unit
        return None
    beside = os.path.normpath(os.path.join(os.path.dirname(path), name))
    for candidate in (beside, os.path.normpath(name)):
        if os.path.isfile(os.path.join(root, candidate)):
            return owner(units, candidate) or "(no unit)"
    return None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    units = read_layers(root)
    errors = check_declarations(units) + check_table(root, units)
    for path in source_files(root):
        unit = owner(units, path)
        if unit is None:
            errors.append(f"{path}: in no unit of cmake/layers.cmake")
            continue
        allowed = reachable(units, unit)
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                bracket, name = match.groups()
                target = included_unit(units, root, path, bracket, name)
                if target is None or target in allowed or "*" in allowed:
                    continue
                errors.append(f'{path}:{number}: {unit} includes {bracket}{name}{">" if bracket == "<" else bracket}'
                              f" of {target}, which it does not use")
    for error in errors:
        print(error, file=sys.stderr)
    if errors:
        print(f"{len(errors)} problem(s) with the layers of cmake/layers.cmake", file=sys.stderr)
        return 1
    print(f"layers: {len(units)} units, every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
