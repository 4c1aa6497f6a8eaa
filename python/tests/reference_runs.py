"""The console program's reference runs (tests/data/reference-runs) and its own points."""

from __future__ import annotations

import pathlib

import numpy as np

REFERENCE_RUNS = pathlib.Path(__file__).resolve().parents[2] / "tests" / "data" / "reference-runs"

# The cut-offs typed in every reference run, GeV.
CUTOFFS = (0.6, 0.8, 0.843)

# The model's single-precision pi as a double (0x1.921fb6p+1).
PI_F = float(np.float32(np.pi))


def grid_angles() -> np.ndarray:
    """The console's 180 pion angles theta_i = (i pi_f) / 180, rad."""
    return np.arange(180, dtype=np.float64) * PI_F / 180.0


def read_records(path: pathlib.Path) -> np.ndarray:
    """The records of a result file as an (n, 2) float array (float() of each item)."""
    rows = [[float(item) for item in line.split()] for line in path.read_text().splitlines()]
    return np.array(rows, dtype=np.float64)


def run_file(run: str, name: str) -> np.ndarray:
    return read_records(REFERENCE_RUNS / run / "run" / name)


def assert_bitwise_equal(actual, expected) -> None:
    """Equal as doubles, bit for bit (the sign of zero included); NaN where and
    only where `expected` has NaN."""
    actual = np.asarray(actual, dtype=np.float64)
    expected = np.asarray(expected, dtype=np.float64)
    assert actual.shape == expected.shape
    nan = np.isnan(expected)
    assert np.array_equal(np.isnan(actual), nan), "NaN at other places"
    differ = np.flatnonzero(actual[~nan].view(np.int64) != expected[~nan].view(np.int64))
    assert differ.size == 0, (
        f"{differ.size} value(s) differ, the first: {actual[~nan][differ[0]]!r} "
        f"!= {expected[~nan][differ[0]]!r}")
