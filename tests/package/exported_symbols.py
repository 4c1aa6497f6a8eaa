"""The shared library exports exactly the functions that the public headers mark
with PEP_API: no more (an internal name would become part of the ABI), no fewer.

    python3 exported_symbols.py <libpep.so> <include/pep>

Reads the dynamic symbol table with `nm -D --defined-only` (demangled), keeps
the functions (text symbols) and compares their names, qualified and without
the parameter list, with the names declared after PEP_API in the headers (in
namespace pep for the C++ headers); weak instantiations of the standard
library's templates are not the library's own. Prints the differences; exit
status 1 if there are any."""

from __future__ import annotations

import pathlib
import re
import subprocess
import sys

ABI_TAG = re.compile(r"\[abi:\w+\]")
DECLARATION = re.compile(r"\bPEP_API\s+[^;{(]*?\b([A-Za-z_]\w*)\s*\(", re.S)


def declared_names(include_dir: pathlib.Path) -> set[str]:
    names: set[str] = set()
    for header in sorted(include_dir.glob("*.h")):
        text = re.sub(r"//[^\n]*|/\*.*?\*/", " ", header.read_text(encoding="utf-8"), flags=re.S)
        text = text.replace("#define PEP_API", "")
        prefix = "pep::" if re.search(r"\bnamespace\s+pep\b", text) else ""
        names.update(prefix + name for name in DECLARATION.findall(text))
    return names


def exported_names(library: pathlib.Path) -> set[str]:
    listing = subprocess.run(["nm", "-D", "--defined-only", "-C", str(library)], check=True,
                             capture_output=True, text=True).stdout
    names: set[str] = set()
    for line in listing.splitlines():
        parts = line.split(maxsplit=2)
        if len(parts) == 3 and parts[1] in ("T", "W", "i"):
            name = ABI_TAG.sub("", parts[2].split("(", 1)[0])
            # A weak instantiation of a standard-library template (a std::map's
            # _M_erase, say) has the default visibility that libstdc++ gives
            # namespace std; a build that does not inline it (the sanitizers')
            # exports it. It is the standard library's, not this library's ABI.
            if parts[1] == "W" and name.startswith("std::"):
                continue
            # A function returning std::string carries its ABI tag: f[abi:cxx11](...).
            names.add(name)
    return names


def main() -> int:
    library, include_dir = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    declared, exported = declared_names(include_dir), exported_names(library)
    if not declared:
        print(f"no PEP_API declaration found in {include_dir}")
        return 1
    status = 0
    for name in sorted(exported - declared):
        print(f"exported but not public: {name}")
        status = 1
    for name in sorted(declared - exported):
        print(f"public but not exported: {name}")
        status = 1
    if status == 0:
        print(f"{len(exported)} exported functions, each declared with PEP_API")
    return status


if __name__ == "__main__":
    sys.exit(main())
