#!/usr/bin/env python3
"""Fails when a source file includes a header of a higher layer or of another tool folder.

Layers, lowest first: core < i18n, platform, resources < uikit < tools/<area> < app. A header is
placed by where it lives; only the project's own headers (#include "...") count.
"""
import argparse
import os
import re
import sys

LAYERS = {"core": 0, "i18n": 1, "platform": 1, "resources": 1, "uikit": 2, "tools": 3, "app": 4}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(rel):
    parts = rel.split("/")
    return "/".join(parts[:2]) if parts[0] == "tools" else parts[0]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    root = ap.parse_args().root
    headers = {}
    sources = []
    for top in LAYERS:
        for d, _, files in os.walk(os.path.join(root, top)):
            for f in files:
                rel = os.path.relpath(os.path.join(d, f), root).replace(os.sep, "/")
                if f.endswith(".h"):
                    headers.setdefault(f, folder_of(rel))
                if f.endswith((".h", ".cpp")):
                    sources.append(rel)
    wrong = []
    for rel in sorted(sources):
        src = folder_of(rel)
        with open(os.path.join(root, rel), encoding="utf-8") as fh:
            text = fh.read()
        for name in INCLUDE.findall(text):
            dst = headers.get(os.path.basename(name))
            if dst is None or dst == src:
                continue
            up = LAYERS[dst.split("/")[0]] > LAYERS[src.split("/")[0]]
            sideways = dst.startswith("tools/") and src.startswith("tools/")
            if up or sideways:
                wrong.append(f"{rel}: includes {name} from {dst}/")
    for line in wrong:
        print(line)
    if wrong:
        print(f"{len(wrong)} include(s) run against the layers core < i18n/platform < uikit < tools < app")
        return 1
    print(f"{len(sources)} files, no include runs upwards or between tool folders")
    return 0


if __name__ == "__main__":
    sys.exit(main())
