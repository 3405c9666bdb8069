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
    """Every stack of floors, bottom up: TESSERINE_FLOORS first, then any
    other TESSERINE_<NAME>_FLOORS (a separate program on the same base)."""
    text = open(os.path.join(root, 'cmake', 'Floors.cmake')).read()
    stacks = [m.group(2).split() for m in re.finditer(r'set\(TESSERINE_(\w+_)?FLOORS\s+([^)]*)\)', text)]
    if not stacks:
        sys.exit('check-floors: TESSERINE_FLOORS not found in cmake/Floors.cmake')
    return stacks


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--max-lines', type=int, default=600)
    ap.add_argument('root', nargs='?', default=os.path.join(os.path.dirname(__file__), '..'))
    args = ap.parse_args()
    root = os.path.abspath(args.root)
    stacks = floors(root)
    known = {name for stack in stacks for name in stack}
    # A folder in several stacks (base) is checked against the first.
    home = {}
    for stack in stacks:
        for i, name in enumerate(stack):
            home.setdefault(name, ({n: j for j, n in enumerate(stack)}, i))
    problems, files = [], 0
    for folder, (level, own) in home.items():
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
                    if target in known and (target not in level or level[target] > own):
                        problems.append(f'{rel}:{number}: {folder}/ includes "{m.group(1)}" '
                                        f'from {target}/, which is not beneath it')
    for p in problems:
        print(p)
    described = ', '.join(' < '.join(stack) for stack in stacks)
    print(f'check-floors: {files} files in {len(home)} floors ({described}), {len(problems)} problems')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
