"""The result files that a run of the console program leaves in its directory.

Every record is its items, each preceded by one blank, then CR LF; real items
are 25-character fields with 17 significant digits (non-finite values written
``NaN``, ``Infinity``, ``-Infinity``), integer items 11 characters.

=========== ============================ =========================================
file        column 1                     column 2
=========== ============================ =========================================
dST_t.dat   −t, GeV²                     dσ_T/dt, μb/GeV²
dSL_t.dat   −t, GeV²                     dσ_L/dt, μb/GeV²
dSTT_t.dat  −t, GeV²                     dσ_TT/dt, μb/GeV²
dSLT_t.dat  −t, GeV²                     dσ_LT/dt, μb/GeV²
dSU_t.dat   −t, GeV²                     dσ_U/dt, μb/GeV²
dS_t.dat    φ, degrees (1 … 360)         dσ/dt at φ, μb/GeV²
=========== ============================ =========================================
"""

from __future__ import annotations

import os
import pathlib
from typing import Dict, Tuple, Union

import numpy as np

__all__ = ["RESULT_FILES", "read_result_file", "read_run_directory"]

#: The result files of a run and the quantity of their second column.
RESULT_FILES: Dict[str, str] = {
    "dST_t.dat": "dsigT_dt",
    "dSL_t.dat": "dsigL_dt",
    "dSTT_t.dat": "dsigTT_dt",
    "dSLT_t.dat": "dsigLT_dt",
    "dSU_t.dat": "dsigU_dt",
    "dS_t.dat": "dsig_dt_phi",
}

PathLike = Union[str, "os.PathLike[str]"]

#: The longest record read, bytes: a record is 53 (two 25-character fields,
#: their blanks and CR LF); a longer line ends the reading with an error.
MAX_RECORD_BYTES = 4096


def read_result_file(path: PathLike) -> Tuple[np.ndarray, np.ndarray]:
    """The two columns of a result file as float64 arrays.

    Every item is read with ``float()``: the 17-digit text reads back to
    exactly the double the program wrote.

    Raises
    ------
    ValueError
        A record that is not two numbers, or longer than `MAX_RECORD_BYTES`
        (the message names file and record); the file is read a record at a
        time, so that a binary or endless file ends at its first record.
    """
    path = pathlib.Path(path)
    first, second = [], []
    with open(path, "rb") as stream:
        number = 0
        while True:
            raw = stream.readline(MAX_RECORD_BYTES + 1)
            if not raw:
                break
            number += 1
            if len(raw) > MAX_RECORD_BYTES:
                raise ValueError(
                    f"{path}: record {number} is longer than {MAX_RECORD_BYTES} bytes; "
                    "a record is two numbers"
                )
            line = raw.decode("ascii", errors="replace")
            items = line.split()
            try:
                if len(items) != 2:
                    raise ValueError(f"{len(items)} items")
                x, y = float(items[0]), float(items[1])
            except ValueError as error:
                shown = line if len(line) <= 80 else line[:80] + "…"
                reason = str(error) if len(items) != 2 else "an item is not a number"
                raise ValueError(
                    f"{path}: record {number} is not two numbers ({reason}): {shown!r}"
                ) from None
            first.append(x)
            second.append(y)
    return np.array(first, dtype=np.float64), np.array(second, dtype=np.float64)


def read_run_directory(directory: PathLike) -> Dict[str, Tuple[np.ndarray, np.ndarray]]:
    """The result files of ``directory`` that exist and hold records.

    Returns
    -------
    dict
        File name (``"dST_t.dat"``, ...) to its two columns; files that are absent
        or empty (the program opens all six at every run) are left out.
    """
    directory = pathlib.Path(directory)
    if not directory.is_dir():
        raise FileNotFoundError(f"no such directory: {directory}")
    found = {}
    for name in RESULT_FILES:
        path = directory / name
        if path.is_file() and path.stat().st_size > 0:
            found[name] = read_result_file(path)
    return found
