#!/usr/bin/env python3
"""Checks that the folders of src/ include only folders below them.

The order is the numbered list of the tree's README.md: each item names
one or more folders ("3. `ordering/`: ..." or "9. `service/`, `platform/`:
..."), the first item the highest floor. Reads every #include "folder/file"
of the tree and draws an arrow from the including file's folder to the
included file's folder. It fails when an arrow points at a folder on the
same floor or one above, naming the file and the include; when a folder of
the tree is missing from the list; and, to show that no reordering of the
list can help, names the folders that reach themselves through the arrows.
The public header lives in include/, outside the tree, and may be included
from anywhere.

Usage: check_layering.py [SRC_DIR]   (default: the src/ of this checkout)
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
FLOOR = re.compile(r"^(\d+)\.\s+((?:`[^`/]+/`(?:,\s*)?)+):")
FOLDER = re.compile(r"`([^`/]+)/`")
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")


def node_of(path):
    """The node a file of the tree belongs to: its top folder."""
    return path.split("/", 1)[0] if "/" in path else "."


def read_edges(root):
    """{(from_folder, to_folder): [(including file, included file), ...]}"""
    edges = {}
    for folder, _, names in os.walk(root):
        for name in sorted(names):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if not m or "/" not in m.group(1):
                        continue
                    target = m.group(1)
                    if not os.path.exists(os.path.join(root, target)):
                        continue  # a header from outside the tree
                    a, b = node_of(path), node_of(target)
                    if a != b:
                        edges.setdefault((a, b), []).append((path, target))
    return edges


def read_floors(root):
    """{folder: floor} from the numbered list of the tree's README.md."""
    floors = {}
    try:
        with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
            for line in f:
                m = FLOOR.match(line)
                if m:
                    for folder in FOLDER.findall(m.group(2)):
                        floors[folder] = int(m.group(1))
    except OSError:
        pass
    return floors


def upward(edges, floors):
    """The includes whose target is on the including folder's floor or above."""
    return [(path, target)
            for (a, b), pairs in sorted(edges.items())
            if a in floors and b in floors and floors[b] <= floors[a]
            for path, target in pairs]


def unlisted(root, edges, floors):
    """The folders of the tree, or ends of an arrow, that the list leaves out."""
    folders = {name for name in os.listdir(root) if os.path.isdir(os.path.join(root, name))}
    folders.update(node for edge in edges for node in edge)
    return sorted(folders - set(floors))


def loops(edges):
    """The strongly connected groups of more than one folder (Tarjan)."""
    graph = {}
    for a, b in edges:
        graph.setdefault(a, set()).add(b)
        graph.setdefault(b, set())
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return groups


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    floors = read_floors(root)
    if not floors:
        print("layering: no numbered list of folders in %s" % os.path.join(root, "README.md"))
        return 1
    edges = read_edges(root)
    missing = unlisted(root, edges, floors)
    ups = upward(edges, floors)
    groups = loops(edges)
    if not (missing or ups or groups):
        print("layering: %d folder arrows, each down the order of README.md" % len(edges))
        return 0
    if missing:
        print("layering: folders missing from the order of README.md: %s" % ", ".join(missing))
    if ups:
        print("layering: includes of a folder on the same floor or above:")
    for path, target in ups:
        a, b = node_of(path), node_of(target)
        print("  %s includes %s (%s/ is %d. in the order, %s/ is %d.)"
              % (path, target, a, floors[a], b, floors[b]))
    for group in groups:
        print("layering: these folders include each other: %s" % ", ".join(group))
        members = set(group)
        for (a, b), pairs in sorted(edges.items()):
            if a in members and b in members:
                for path, target in pairs:
                    print("  %s includes %s" % (path, target))
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
