"""The rooms of the code and the direction of their includes.

Every C++ file of a room may include the public headers (pep/...), its own
room and the rooms below it, never a room above: the γ* p model
(dirac < model < observables), the lepton level, the facade, the events,
then the interfaces. A new folder of code has to be placed here.

Run: python3 tests/layout_test.py [source-dir]; exit status 1 and one line per
include that goes upward.
"""
import pathlib
import re
import sys

# The floor of each room: a file may include rooms of its floor or lower.
FLOORS = {
    "include/pep": 0,
    "dirac": 1,
    "model": 2,
    "observables": 3,
    "lepton": 4,
    "library": 5,
    "events": 6,
    "driver": 7,
    "cli": 7,
    "python/binding": 7,
    "examples": 8,
    "bench": 8,
    "fuzz": 8,
    "tests": 8,
}
# What an include names, by its first folder ("pep/x.h" is the public API).
INCLUDED = {("pep" if room == "include/pep" else room): floor
            for room, floor in FLOORS.items() if "/" not in room or room == "include/pep"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCES = {".h", ".hpp", ".cpp", ".cc", ".c", ".in"}


def room_of(relative: pathlib.PurePosixPath):
    text = relative.as_posix()
    for room in sorted(FLOORS, key=len, reverse=True):
        if text == room or text.startswith(room + "/"):
            return room
    return None


def upward_includes(root: pathlib.Path):
    faults = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in SOURCES or not path.is_file():
            continue
        relative = pathlib.PurePosixPath(path.relative_to(root).as_posix())
        if relative.parts[0].startswith("build") or relative.parts[0].startswith("."):
            continue
        room = room_of(relative)
        if room is None:
            continue
        floor = FLOORS[room]
        for target in INCLUDE.findall(path.read_text(errors="replace")):
            first = target.split("/", 1)[0]
            if first not in INCLUDED or "/" not in target:
                continue
            own = "pep" if room == "include/pep" else room
            if first != own and INCLUDED[first] >= floor:
                faults.append(f"{relative}: includes {target}, a room not below its own")
    return faults


def main(argv):
    root = pathlib.Path(argv[1] if len(argv) > 1 else pathlib.Path(__file__).parents[1])
    faults = upward_includes(root)
    for line in faults:
        print(line)
    unplaced = [p.name for p in root.iterdir()
                if p.is_dir() and not p.name.startswith((".", "build"))
                and any(q.suffix in {".cpp", ".h"} for q in p.rglob("*"))
                and room_of(pathlib.PurePosixPath(p.name)) is None
                and p.name not in {"include", "python"}]
    for name in unplaced:
        print(f"{name}/: a folder of C++ code that has no place in the layout")
    if not faults and not unplaced:
        print("every include goes to the own room or one below it")
    return 1 if faults or unplaced else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
