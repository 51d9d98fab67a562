#!/usr/bin/env python3
"""Checks that the folders of src/ depend on each other in one direction only.

Reads every #include "folder/file" of the tree, draws an arrow from the
including file's folder to the included file's folder, and fails when a
folder reaches itself through the arrows (directly or through others),
naming the files whose includes make up each loop. The public header
lives in include/, outside the tree, and may be included from anywhere.

Usage: check_layering.py [SRC_DIR]   (default: the src/ of this checkout)
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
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
    edges = read_edges(root)
    groups = loops(edges)
    if not groups:
        print("layering: %d folder arrows, no folder includes one that includes it" % len(edges))
        return 0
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
