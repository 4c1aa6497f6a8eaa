"""The scan's band columns (--band) against evaluate_band, bit for bit.

Whole runs of the scan command (PION_PROGRAM, which CTest gives) whose
X_min and X_max columns must be the lower and upper edges of
pion_electroproduction.evaluate_band at the rows' own points: the default
ranges, a range that takes a varied cut-off below zero (those sets' NaN
ignored), ranges of zero (the edges are the centre), and points outside the
physical region (NaN edges).
"""

import csv
import io
import math
import os
import subprocess

import numpy as np
import pytest

import pion_electroproduction as pep

PROGRAM = os.environ.get("PION_PROGRAM")
pytestmark = pytest.mark.skipif(not PROGRAM, reason="PION_PROGRAM not given; CTest gives it")

# The band's observables and the scan's column stems.
STEMS = {
    "dsigT_dt": "dsigT_dt",
    "dsigL_dt": "dsigL_dt",
    "dsigTT_dt": "dsigTT_dt",
    "dsigLT_dt": "dsigLT_dt",
    "dsigU_dt": "dsigU_dt",
    "dsig_dt_phi": "dsig_dt",
}

CASES = {
    "default ranges, eps and phi": (
        (0.6, 0.8, 0.843), None,
        ["--W", "2.22,3.1", "--Q2", "1.6", "--t", "0.01,0.1:2:0.3", "--eps", "0.3",
         "--phi", "0:180:60"]),
    "a varied cut-off below zero": (
        (0.6, 0.05, 0.843), (0.1, 0.25),
        ["--W", "2.22", "--Q2", "1.6,2.45", "--t", "0.2,0.6", "--eps", "0.7"]),
    "ranges of zero": (
        (0.5, 0.9, 1.1), (0.0, 0.0),
        ["--W", "1.95", "--Q2", "0.6", "--t", "0.05:1:0.25"]),
}


def scan_rows(cutoffs, ranges, grid):
    arguments = [PROGRAM, "scan", "--cutoffs", ",".join(repr(c) for c in cutoffs), *grid, "--band"]
    if ranges is not None:
        arguments += ["--rho-range", repr(ranges[0]), "--nucleon-range", repr(ranges[1])]
    completed = subprocess.run(arguments, capture_output=True, text=True)
    assert completed.returncode == 0, completed.stderr
    lines = [line for line in completed.stdout.splitlines() if not line.startswith("#")]
    return list(csv.DictReader(io.StringIO("\n".join(lines))))


def same(a, b):
    return (math.isnan(a) and math.isnan(b)) or float(a).hex() == float(b).hex()


@pytest.mark.parametrize("name", list(CASES))
def test_band_columns_are_evaluate_band(name):
    cutoffs, ranges, grid = CASES[name]
    rows = scan_rows(cutoffs, ranges, grid)
    assert rows

    def column(key):
        return np.array([float(r[key]) for r in rows]) if key in rows[0] else None

    eps, phi = column("eps"), column("phi_deg")
    options = {} if ranges is None else {"rho_range_GeV": ranges[0], "nucleon_range_GeV": ranges[1]}
    band = pep.evaluate_band(cutoffs, column("W_GeV"), column("Q2_GeV2"), column("minus_t_GeV2"),
                             epsilon=eps, phi_deg=phi, **options)
    compared = 0
    for key, stem in STEMS.items():
        if key not in band.lower:
            continue
        for edges, suffix in ((band.lower[key], "min"), (band.upper[key], "max")):
            values = column(f"{stem}_{suffix}_ub_per_GeV2")
            assert values is not None, f"{stem}_{suffix}_ub_per_GeV2 missing"
            for i, (got, expected) in enumerate(zip(values, np.ravel(edges))):
                assert same(got, expected), (name, key, suffix, i, got.hex(), float(expected).hex())
                compared += 1
    assert compared > 0
    statuses = {r["status"] for r in rows}
    if name == "default ranges, eps and phi":
        assert {"ok", "outside physical region"} <= statuses
    if name == "ranges of zero":
        for stem in ("dsigT_dt", "dsigL_dt", "dsigTT_dt", "dsigLT_dt"):
            centre = column(f"{stem}_ub_per_GeV2")
            for suffix in ("min", "max"):
                assert all(same(a, b) for a, b in zip(column(f"{stem}_{suffix}_ub_per_GeV2"), centre))


def test_band_contains_the_centre():
    rows = scan_rows((0.6, 0.8, 0.843), None, ["--W", "2.22", "--Q2", "1.6", "--t", "0.1:3:0.1"])
    for r in rows:
        if r["status"] != "ok":
            continue
        for stem in ("dsigT_dt", "dsigL_dt", "dsigTT_dt", "dsigLT_dt"):
            lo, c, hi = (float(r[f"{stem}{s}_ub_per_GeV2"]) for s in ("_min", "", "_max"))
            assert lo <= c <= hi
