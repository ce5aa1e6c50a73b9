#!/usr/bin/env python3
"""Fails when a module includes or links one on a higher floor.

    scripts/check-layers.py [--root DIR] [--order FILE] [--targets FILE]

The floors come from the order file (cmake/module-order.txt under the root): a lower module
never includes a higher one, and no target links one above it. Every `#include "<folder>/..."`
of a file under src/ is checked, and, with the targets file, every link line of the targets the
order file names. The targets file is written when the build is configured (tests/layers): it
says which target compiles each file, which is how the composition root's files in src/app are
told from the application core's, and what each target links. Without --targets the script reads
build/layer-targets.txt under the root.

Each upward edge is printed as `file:line: ...` with both floors; the exit status is 1 when there
is one (or when a folder under src/ has no floor), 0 otherwise.
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hh", ".hpp", ".c", ".cc", ".cpp", ".cxx")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
TOP = float("inf")


class Row:
    def __init__(self, floor, label, folder, targets):
        self.floor = floor
        self.label = label
        self.folder = folder
        self.targets = targets

    def describe(self):
        return f"{self.folder} (floor {self.label})"


def read_order(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for number, text in enumerate(f, 1):
            fields = text.split("#", 1)[0].split()
            if not fields:
                continue
            if len(fields) < 2:
                raise SystemExit(f"{path}:{number}: a row is `floor folder [targets...]`")
            label, folder = fields[0], fields[1].strip("/")
            if label == "top":
                floor = TOP
            else:
                try:
                    floor = float(label)
                except ValueError:
                    raise SystemExit(f"{path}:{number}: `{label}` is neither a number nor `top`")
            rows.append(Row(floor, label, folder, fields[2:]))
    if not rows:
        raise SystemExit(f"{path}: no rows")
    return rows


class Target:
    def __init__(self, name, directory, sources, links):
        self.name = name
        self.directory = directory
        self.sources = sources
        self.links = links


def cmake_list(value):
    """The items of a CMake list; a property that is not set reads `...-NOTFOUND`."""
    return [item for item in value.split(";") if item and not item.endswith("-NOTFOUND")]


def read_targets(path):
    """Lines of `name<TAB>source folder<TAB>sources<TAB>link line`."""
    targets = {}
    with open(path, encoding="utf-8") as f:
        for text in f:
            fields = text.rstrip("\n").split("\t")
            if len(fields) != 4:
                continue
            name, directory, sources, links = fields
            targets[name] = Target(name, directory, cmake_list(sources), cmake_list(links))
    return targets


class Layers:
    def __init__(self, root, rows, targets):
        self.root = os.path.realpath(root)
        self.src = os.path.join(self.root, "src")
        self.rows = rows
        self.targets = targets
        self.row_of_target = {}
        for row in rows:
            for name in row.targets:
                self.row_of_target.setdefault(name, row)
        # The row of each file a named target compiles, by its path under src/.
        self.row_of_file = {}
        for name, row in self.row_of_target.items():
            target = targets.get(name)
            if target is None:
                continue
            for source in target.sources:
                if source.startswith("$<"):
                    continue
                path = os.path.realpath(os.path.join(target.directory, source))
                relative = os.path.relpath(path, self.src)
                if not relative.startswith(".."):
                    self.row_of_file.setdefault(relative, row)

    def row_of_folder(self, relative):
        """The row whose folder holds `relative` (a path under src/): the deepest folder, the lowest
        row among those naming it; None when no row does."""
        best = None
        for row in self.rows:
            if relative == row.folder or relative.startswith(row.folder + "/"):
                if best is None or len(row.folder) > len(best.folder) or (
                        len(row.folder) == len(best.folder) and row.floor < best.floor):
                    best = row
        return best

    def row_of(self, relative):
        return self.row_of_file.get(relative) or self.row_of_folder(relative)

    def check_includes(self, problems):
        for directory, folders, files in os.walk(self.src):
            folders.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, self.src)
                if "/" not in relative:
                    continue
                row = self.row_of(relative)
                if row is None:
                    problems.append(f"src/{relative}: its folder has no floor in the order file")
                    continue
                self.check_file(path, relative, row, problems)

    def check_file(self, path, relative, row, problems):
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, text in enumerate(f, 1):
                match = INCLUDE.match(text)
                if not match:
                    continue
                # As the compiler looks: beside the including file first, then from src/. A path
                # that names no module (a generated file, the tests' support) is not checked.
                included = os.path.normpath(match.group(1))
                beside = os.path.normpath(os.path.join(os.path.dirname(path), included))
                if os.path.isfile(beside):
                    included = os.path.relpath(beside, self.src)
                    if included.startswith(".."):
                        continue
                other = self.row_of(included)
                if other is None or other.floor <= row.floor:
                    continue
                problems.append(f"src/{relative}:{number}: {row.describe()} includes {included} of "
                                f"{other.describe()}")

    def check_links(self, problems):
        for name, row in self.row_of_target.items():
            target = self.targets.get(name)
            if target is None:
                continue
            for entry in target.links:
                # Generator expressions wrap the name: $<LINK_LIBRARY:WHOLE_ARCHIVE,tv_connlib>.
                for linked in re.findall(r"[A-Za-z0-9_.+-]+", entry):
                    other = self.row_of_target.get(linked)
                    if other is None or linked == name or other.floor <= row.floor:
                        continue
                    problems.append(f"{self.link_place(target, linked)}: {name} of {row.describe()} links "
                                    f"{linked} of {other.describe()}")

    def link_place(self, target, linked):
        """The CMakeLists.txt line that links `linked` into `target`, as `file:line`."""
        lists = os.path.join(target.directory, "CMakeLists.txt")
        shown = os.path.relpath(os.path.realpath(lists), self.root)
        try:
            with open(lists, encoding="utf-8") as f:
                text = f.read()
        except OSError:
            return shown
        call = re.compile(r"target_link_libraries\s*\(\s*" + re.escape(target.name) + r"\s[^)]*", re.S)
        word = re.compile(r"(?<![A-Za-z0-9_.+-])" + re.escape(linked) + r"(?![A-Za-z0-9_.+-])")
        for found in call.finditer(text):
            hit = word.search(text, found.start(), found.end())
            if hit:
                return f"{shown}:{text.count(chr(10), 0, hit.start()) + 1}"
        return shown


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
    parser.add_argument("--root", default=here, help="the source tree (default: this script's)")
    parser.add_argument("--order", help="the order file (default: ROOT/cmake/module-order.txt)")
    parser.add_argument("--targets", help="the targets file (default: ROOT/build/layer-targets.txt)")
    args = parser.parse_args()
    order = args.order or os.path.join(args.root, "cmake", "module-order.txt")
    targets_path = args.targets or os.path.join(args.root, "build", "layer-targets.txt")
    if not os.path.exists(targets_path):
        raise SystemExit(f"{targets_path}: no targets file; configure the build first, or pass --targets")

    layers = Layers(args.root, read_order(order), read_targets(targets_path))
    problems = []
    layers.check_includes(problems)
    layers.check_links(problems)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} upward edge(s) or unplaced file(s); the floors are in {order}")
        return 1
    print("No include or link runs up a floor.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
