#!/usr/bin/env python3
"""Fails when a source folder includes a header of a folder above it.

Every `#include "folder/..."` in the program's own folders is checked against
the order below. A folder may include its own headers and those of folders
of a lower rank; a folder of the same rank or higher is refused, naming the
file and line. Headers without a folder (version.h, Qt's generated ui_*.h)
are not ours to order. tests/, bench/ and fuzz/ may include anything.

The build enforces the same order where it can: each folder is a library that
links only the folders below it that it uses (see quandor_library in the top
CMakeLists.txt), but a header that holds only declarations or inline code
would slip past the linker; this check does not let it.
"""

import pathlib
import re
import sys

# folder: rank. Lowest first; the rank says who may include whom, the order
# of the rows is only for reading.
LAYERS = {
    "common": 0,  # files, paths, numbers: nothing of ours below it
    "link": 1,  # reports, packets, exchanges with the servo
    "table": 2,  # the control table, its rules and parameter files
    "ops": 3,  # servo operations both front ends run
    "firmware": 4,  # firmware files, the bootloader's blocks, the upgrade
    "motion": 4,  # goal, live status, the position cycle
    "sim": 5,  # the simulated adapter speaks the bootloader's blocks
    "link/hidapi": 6,  # the real adapter's backend, for the front ends only
    "sim/gadget": 6,  # the simulator behind a USB gadget
    "transport": 6,  # the real adapter or the simulated one
    "cli": 7,  # quandorctl
    "python": 7,  # the quandor Python module
    "ui": 7,  # the windows' toolkit: no page, no servo operation
    "pages": 8,  # the desktop program's pages
    "app": 9,  # the desktop program's main window and start
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inl"}


def folder_of(path):
    """The longest folder of LAYERS that holds path, or None."""
    best = None
    for folder in LAYERS:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    problems = []
    checked = 0
    top_folders = sorted({folder.split("/")[0] for folder in LAYERS})
    for top in top_folders:
        for file in sorted((root / top).rglob("*")):
            if file.suffix not in SOURCE_SUFFIXES or not file.is_file():
                continue
            relative = file.relative_to(root).as_posix()
            here = folder_of(relative)
            checked += 1
            lines = file.read_text(encoding="utf-8", errors="replace").splitlines()
            for number, line in enumerate(lines, start=1):
                match = INCLUDE.match(line)
                if not match or "/" not in match.group(1):
                    continue
                target = match.group(1)
                there = folder_of(target)
                if there is None:
                    problems.append(f"{relative}:{number}: includes {target}, whose folder "
                                    "is not in the order of scripts/check-layers.sh")
                elif there != here and LAYERS[there] >= LAYERS[here]:
                    problems.append(f"{relative}:{number}: {here} (rank {LAYERS[here]}) "
                                    f"includes {target} of {there} (rank {LAYERS[there]})")
    if problems:
        print("check-layers: a folder includes one at or above its own rank:", file=sys.stderr)
        for problem in problems:
            print("  " + problem, file=sys.stderr)
        return 1
    print(f"check-layers: {checked} files include only folders below their own")
    return 0


if __name__ == "__main__":
    sys.exit(main())
