#!/usr/bin/env python3
"""The source folders are layers: each may include only the layers below it, and no header may
include itself round a circle. Prints every include that breaks this and exits 1."""
import os
import re
import sys

# What each layer may include besides itself.
ALLOWED = {
    "dsp": set(),
    "plugin": {"dsp"},
    "gui": {"plugin", "dsp"},
    "files": {"plugin", "dsp"},
    "standalone": {"files", "gui", "plugin", "dsp"},
    # A format's own code sits on everything it wraps: our LV2 wrapper, and the framework's
    # formats' (VST3 and the app's) factory.
    "plugin/lv2": {"plugin", "gui", "dsp"},
    "plugin/formats": {"plugin", "gui", "dsp"},
}


def layer_of(path, root):
    folder = os.path.relpath(os.path.dirname(path), root)
    for format_folder in ("plugin/lv2", "plugin/formats"):
        if folder.startswith(format_folder):
            return format_folder
    return folder.split(os.sep)[0]


def includes(root):
    graph = {}
    for folder, _, names in os.walk(root):
        for name in names:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.normpath(os.path.join(folder, name))
            graph[path] = []
            with open(path, encoding="utf-8") as source:
                for match in re.finditer(r'^\s*#include "([^"]+)"', source.read(), re.M):
                    for candidate in (os.path.join(folder, match.group(1)), os.path.join(root, match.group(1))):
                        if os.path.exists(candidate):
                            graph[path].append(os.path.normpath(candidate))
                            break
    return graph


def circles(graph):
    found, state = [], {}

    def visit(node, trail):
        state[node] = "open"
        trail.append(node)
        for nxt in graph.get(node, []):
            if state.get(nxt) == "open":
                found.append(trail[trail.index(nxt):] + [nxt])
            elif nxt not in state:
                visit(nxt, trail)
        trail.pop()
        state[node] = "done"

    for node in graph:
        if node not in state:
            visit(node, [])
    return found


def main():
    root = os.path.normpath(sys.argv[1])
    graph = includes(root)
    problems = []
    for path, targets in sorted(graph.items()):
        here = layer_of(path, root)
        if here not in ALLOWED:
            problems.append(f"{path}: folder '{here}' is no known layer")
            continue
        for target in targets:
            there = layer_of(target, root)
            if there != here and there not in ALLOWED[here]:
                problems.append(f"{path} includes {target}: '{here}' may not include '{there}'")
    for circle in circles(graph):
        problems.append("include circle: " + " -> ".join(circle))
    for problem in problems:
        print(problem)
    print(f"{len(graph)} files, {sum(len(t) for t in graph.values())} includes, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
