"""Every public C++ function has its C function or a stated reason.

The public functions are those that a header of include/pep/ marks PEP_API:
in the C headers (the ones with an extern "C" block) the C functions, in the
others the C++ ones. docs/library.md's table of them (its header "C++
function | C function | Python | without a C function because") must hold
every C++ function once, with a C function that its C headers declare or
"—" and a reason, and a Python name that the package has or "—"; every C
function must be some row's. CONTRIBUTING.md states the rule and points to
the table."""

from __future__ import annotations

import functools
import importlib
import pathlib
import re


ROOT = pathlib.Path(__file__).resolve().parents[2]
HEADERS = ROOT / "include" / "pep"
PAGE = ROOT / "docs" / "library.md"
DECLARATION = re.compile(r"PEP_API\s+[^;{}]*?\b(\w+)\s*\(")
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
INLINE = re.compile(r"(?:constexpr|inline)\s+[\w:<>]+\s+(\w+)\s*\(")


@functools.lru_cache(maxsize=None)
def _declared() -> tuple:
    """(C++ PEP_API names, C PEP_API names, C++ inline function names)."""
    cxx, c, inline = set(), set(), set()
    for header in sorted(HEADERS.glob("*.h")):
        text = COMMENT.sub(" ", header.read_text(encoding="utf-8"))
        if header.name == "export.h":  # defines PEP_API itself
            continue
        names = set(DECLARATION.findall(text))
        if 'extern "C"' in text:
            c |= names
        else:
            cxx |= names
            inline |= set(INLINE.findall(text))
    return cxx, c, inline


def _rows() -> list:
    rows, in_table, past_separator = [], False, False
    for line in PAGE.read_text(encoding="utf-8").splitlines():
        if not line.startswith("|"):
            in_table = False
            continue
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if not in_table:
            in_table, past_separator = cells[0] == "C++ function", False
            continue
        if not past_separator:
            past_separator = True
            continue
        rows.append(cells)
    return rows


def _name(cell: str) -> str:
    if cell == "—":
        return ""
    match = re.fullmatch(r"`([\w.]+)`", cell)
    assert match, f"a cell of the table is neither `name` nor —: {cell!r}"
    return match[1]


def test_the_headers_declare_functions_of_both_kinds():
    cxx, c, _ = _declared()
    assert {"evaluateBatch", "integrateWindow", "prepareGenerator"} <= cxx
    assert {"pep_evaluate_batch", "pep_integrate_window"} <= c
    assert not {name for name in cxx if name.startswith("pep_")}


def test_every_public_cxx_function_has_its_c_function_or_a_reason():
    cxx, c, inline = _declared()
    rows = _rows()
    assert rows, "docs/library.md has no table of the public functions"
    listed, mirrored = [], set()
    for row in rows:
        assert len(row) == 4, row
        cxx_name, c_name, python_name = (_name(cell) for cell in row[:3])
        reason = row[3]
        listed.append(cxx_name)
        assert cxx_name in cxx or cxx_name in inline, \
            f"{cxx_name} is not a function of include/pep/"
        if c_name:
            assert c_name in c, f"{c_name} is not declared by the C headers"
            assert not reason, f"{cxx_name} has a C function and a reason against one"
            mirrored.add(c_name)
        else:
            assert reason, f"{cxx_name} has no C function and no reason"
        if python_name:
            module, _, attribute = python_name.rpartition(".")
            target = importlib.import_module(
                "pion_electroproduction" + (f".{module}" if module else ""))
            assert hasattr(target, attribute), f"the package has no {python_name}"
    assert len(listed) == len(set(listed)), "a function has two rows"
    missing = sorted(cxx - set(listed))
    assert not missing, f"public C++ functions without a row in docs/library.md: {missing}"
    unlisted = sorted(c - mirrored)
    assert not unlisted, f"C functions that no row names: {unlisted}"


def test_contributing_states_the_rule():
    text = " ".join((ROOT / "CONTRIBUTING.md").read_text(encoding="utf-8").split())
    assert "every public C++ function" in text
    assert "docs/library.md" in text
