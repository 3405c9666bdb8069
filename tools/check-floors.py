#!/usr/bin/env python3
"""Checks that every folder of the program includes only its own floor and the
floors beneath it (the order is TESSERINE_FLOORS in cmake/Floors.cmake), and
that no source file grows past the line limit.

    tools/check-floors.py [--max-lines N] [ROOT]

Prints one line per wrong-way include or over-long file and exits 1 when there
is any; exits 0 and prints a summary otherwise."""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def floors(root):
    text = open(os.path.join(root, 'cmake', 'Floors.cmake')).read()
    m = re.search(r'set\(TESSERINE_FLOORS\s+([^)]*)\)', text)
    if not m:
        sys.exit('check-floors: TESSERINE_FLOORS not found in cmake/Floors.cmake')
    return m.group(1).split()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--max-lines', type=int, default=600)
    ap.add_argument('root', nargs='?', default=os.path.join(os.path.dirname(__file__), '..'))
    args = ap.parse_args()
    root = os.path.abspath(args.root)
    order = floors(root)
    level = {name: i for i, name in enumerate(order)}
    problems, files = [], 0
    for folder in order:
        for dirpath, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if not name.endswith(('.h', '.cpp')):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                files += 1
                with open(path, errors='replace') as f:
                    lines = f.read().splitlines()
                if len(lines) > args.max_lines:
                    problems.append(f'{rel}: {len(lines)} lines (limit {args.max_lines})')
                for number, line in enumerate(lines, 1):
                    m = INCLUDE.match(line)
                    if not m or '/' not in m.group(1):
                        continue
                    target = m.group(1).split('/')[0]
                    if target in level and level[target] > level[folder]:
                        problems.append(f'{rel}:{number}: {folder}/ includes "{m.group(1)}" '
                                        f'from {target}/, a floor above it')
    for p in problems:
        print(p)
    print(f'check-floors: {files} files in {len(order)} floors '
          f'({" < ".join(order)}), {len(problems)} problems')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
