"""The ``--cutoffs`` option, given the same way in every command.

A set of cut-offs Λπ, Λρ, ΛN (GeV) is written ``0.6,0.8,0.843`` (the form the
``scan`` command takes) or, as before, ``0.6 0.8 0.843``; several sets in one
occurrence are written in the comma form, ``--cutoffs 0.6,0.8,0.843
0.5,0.8,0.843``, and the option may be repeated where a command draws several.
"""

from __future__ import annotations

import argparse
from typing import Any, List, Sequence, Tuple

from .. import _core

EXAMPLE = "0.6,0.8,0.843"

Triple = Tuple[float, float, float]


def parse_cutoff_sets(tokens: Sequence[str], *, positive: bool = False) -> List[Triple]:
    """The sets of cut-offs in the tokens of one ``--cutoffs``.

    Tokens without commas are one set (three numbers); otherwise each token
    is one set in the comma form. Each set is read by the library's reader of
    cut-offs, the command line's: three finite decimal numbers, each positive
    (so with or without ``positive``, which names the rule in the message).

    Raises
    ------
    ValueError
        Tokens that are not sets of three numbers (positive ones, with
        ``positive``); the message names them.
    """
    if not any("," in t for t in tokens):
        groups = [list(tokens)]
        shown = " ".join(tokens)
    else:
        groups = [t.split(",") for t in tokens]
        shown = " ".join(tokens)
    sets = []
    for group in groups:
        # The library's reader of cut-offs, the command line's: three finite
        # decimal numbers, positive.
        try:
            values = _core.parse_cutoffs(",".join(group))
        except ValueError as error:
            need = "three positive numbers" if positive else "three numbers"
            text = ",".join(group) if len(groups) > 1 else shown
            why = "" if len(group) != 3 else f" ({error})"
            raise ValueError(f"{text!r}: {need} Λπ,Λρ,ΛN in GeV are needed, e.g. {EXAMPLE}"
                             f"{why}") from None
        sets.append(values)
    return sets


class AppendCutoffSets(argparse.Action):
    """``--cutoffs`` with ``nargs="+"``: appends each set given (repeatable)."""

    def __call__(self, parser: Any, namespace: Any, values: Any, option_string: Any = None) -> None:
        try:
            sets = parse_cutoff_sets(values, positive=bool(getattr(self, "positive", False)))
        except ValueError as error:
            raise argparse.ArgumentError(self, str(error)) from None
        current = getattr(namespace, self.dest, None)
        setattr(namespace, self.dest, (list(current) if current else []) + sets)


class OneCutoffSet(argparse.Action):
    """``--cutoffs`` with ``nargs="+"``: one set of three positive numbers."""

    def __call__(self, parser: Any, namespace: Any, values: Any, option_string: Any = None) -> None:
        try:
            sets = parse_cutoff_sets(values, positive=True)
        except ValueError as error:
            raise argparse.ArgumentError(self, str(error)) from None
        if len(sets) != 1:
            raise argparse.ArgumentError(self, f"{' '.join(values)!r}: one set Λπ,Λρ,ΛN is "
                                               f"needed here, e.g. {EXAMPLE}")
        setattr(namespace, self.dest, sets[0])
