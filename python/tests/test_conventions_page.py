"""docs/conventions.md against the interfaces outside C++: the rows of its
table of where ε is checked that belong to Python, the scan command, the plot
command, the web page and the console program, and its units table (the
Python names, the scan's options and columns with their units, θ and φ in
degrees on the command line, the console's records against Python at the
same point). The C++ and C rows are checked by conventionsPageTest
(tests/observables/conventions_page_test.cpp). A changed statement or a
changed behaviour fails here."""

from __future__ import annotations

import csv
import dataclasses
import inspect
import io
import math
import os
import pathlib
import re
import subprocess
import sys

import numpy as np
import pytest

import pion_electroproduction as pep
from pion_electroproduction import dask_scan
from reference_runs import CUTOFFS, PI_F

PAGE = pathlib.Path(__file__).resolve().parents[2] / "docs" / "conventions.md"
W, Q2, MINUS_T, PHI = 2.22, 1.6, 0.3, 10.0
OUTSIDE = (-2.0, 1.5)  # outside [0, 1]; the raw formula is finite there


def _cells(line: str) -> list:
    return [cell.strip() for cell in line.strip().strip("|").split("|")]


def _table(first_header: str) -> list:
    """The rows of the page's table whose header's first cell is first_header."""
    rows, in_table, past_separator = [], False, False
    for line in PAGE.read_text(encoding="utf-8").splitlines():
        if not line.startswith("|"):
            in_table = False
            continue
        cells = _cells(line)
        if not in_table:
            in_table, past_separator = cells[0] == first_header, False
            continue
        if not past_separator:
            past_separator = True
            continue
        rows.append(cells)
    return rows


def _outcome(status, values, formula) -> str:
    """The page's words for what an interface made of the ε values."""
    values, formula = np.asarray(values, dtype=float), np.asarray(formula, dtype=float)
    if np.all(np.isnan(values)):
        text = "NaN"
    elif np.array_equal(values.view(np.uint64), formula.view(np.uint64)):
        text = "value"
    else:
        text = "other values"
    if status is None:
        return text
    refused = bool(np.all(np.asarray(status) == pep.STATUS_UNPHYSICAL_INPUT))
    return ("refused, " if refused else "a status other than unphysical input, ") + text


def _formula():
    """dσ_U/dt and dσ/dt(ε, φ) of the raw formula at the ε values."""
    r = pep.evaluate(CUTOFFS, W, Q2, MINUS_T, epsilon=np.array(OUTSIDE), phi_deg=PHI, raw=True)
    return np.concatenate([r.dsigU_dt, r.dsig_dt_phi])


def _python(raw: bool) -> str:
    r = pep.evaluate(CUTOFFS, W, Q2, MINUS_T, epsilon=np.array(OUTSIDE), phi_deg=PHI, raw=raw)
    return _outcome(r.status, np.concatenate([r.dsigU_dt, r.dsig_dt_phi]), _formula())


def _python_and_dask() -> str:
    local = _python(raw=False)
    scan = dask_scan.evaluate_dask(CUTOFFS, W, Q2, MINUS_T, epsilon=np.array(OUTSIDE),
                                   phi_deg=PHI)
    computed = {key: np.asarray(value.compute()) for key, value in scan.items()
                if key in ("dsigU_dt", "dsig_dt_phi", "status")}
    through_dask = _outcome(computed["status"],
                            np.concatenate([computed["dsigU_dt"], computed["dsig_dt_phi"]]),
                            _formula())
    return local if local == through_dask else f"{local} (evaluate_dask: {through_dask})"


def _helpers() -> str:
    r = pep.evaluate(CUTOFFS, W, Q2, MINUS_T)
    eps = np.array(OUTSIDE)
    values = np.concatenate([np.broadcast_to(pep.sigma_u(r, eps), eps.shape),
                             np.broadcast_to(pep.dsigma_dt_phi(r, eps, PHI), eps.shape)])
    return _outcome(None, values, _formula())


def _scan_table(program, tmp_path, *arguments) -> tuple:
    """(the '# column' units, the rows as dicts, the comment lines) of a scan."""
    done = subprocess.run([str(program), "scan", "--cutoffs", ",".join(map(str, CUTOFFS)),
                           *arguments], cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    comments = [line for line in done.stdout.splitlines() if line.startswith("#")]
    units = {}
    for line in comments:
        match = re.match(r"# column (\w+): .*, ([^,]+)$", line)
        if match:
            units[match[1]] = match[2]
    body = "\n".join(line for line in done.stdout.splitlines() if not line.startswith("#"))
    return units, list(csv.DictReader(io.StringIO(body))), comments


def _scan(program, tmp_path) -> str:
    _, rows, _ = _scan_table(program, tmp_path, "--W", str(W), "--Q2", str(Q2), "--t",
                             str(MINUS_T), "--eps", ",".join(map(repr, OUTSIDE)), "--phi",
                             str(PHI))
    status = [pep.STATUS_UNPHYSICAL_INPUT if row["status"] == "unphysical input" else -1
              for row in rows]
    values = [float(row[c]) for c in ("dsigU_dt_ub_per_GeV2", "dsig_dt_ub_per_GeV2")
              for row in rows]
    return _outcome(status, values, _formula())


def _plot(tmp_path) -> str:
    outcomes = set()
    for eps in OUTSIDE:
        done = subprocess.run(
            [sys.executable, "-m", "pion_electroproduction", "plot", "phi", "--cutoffs",
             *map(str, CUTOFFS), "--W", str(W), "--Q2", str(Q2), "--minus-t", str(MINUS_T),
             "--epsilon", repr(eps), "-o", str(tmp_path / "phi.png")],
            capture_output=True, text=True, timeout=300)
        lines = done.stderr.strip().splitlines()
        one_line = len(lines) == 1 and "unphysical input" in lines[0]
        outcomes.add("refused: one line, exit status 2" if done.returncode == 2 and one_line
                     else f"exit status {done.returncode}: {done.stderr.strip()}")
    assert not (tmp_path / "phi.png").exists()
    return " / ".join(sorted(outcomes))


def _web(program) -> str:
    pytest.importorskip("fastapi", reason="the web page needs FastAPI (Debian: python3-fastapi)")
    pytest.importorskip("httpx", reason="FastAPI's test client needs httpx (Debian: python3-httpx)")
    from fastapi.testclient import TestClient

    from pion_electroproduction import server

    cli = str(pathlib.Path(program).with_name(server.CLI_NAME))
    outcomes = set()
    with TestClient(server.create_app(scan_program=cli, allowed_hosts=["testserver"])) as client:
        outcomes |= _web_requests(client)
    return " / ".join(sorted(outcomes))


def _web_requests(client) -> set:
    outcomes = set()
    for route in ("/api/evaluate", "/api/scan?format=csv"):
        for eps in OUTSIDE:
            response = client.post(route, json={
                "cutoffs_GeV": dict(zip(("pion", "rho", "nucleon"), CUTOFFS)),
                "W_GeV": W, "Q2_GeV2": Q2, "minus_t_GeV2": {"values": [MINUS_T]}, "eps": eps})
            detail = response.json().get("detail", []) if response.status_code == 422 else []
            fields = {item.get("field") for item in detail}
            outcomes.add("refused: HTTP 422 naming `eps`" if fields == {"eps"}
                         else f"HTTP {response.status_code}: {response.text[:200]}")
    return outcomes


def _console(program, tmp_path) -> str:
    values = []
    for eps in OUTSIDE:
        answers = "\n".join(map(str, (*CUTOFFS, 3, W, Q2, eps, MINUS_T))) + "\n"
        done = subprocess.run([str(program)], input=answers, cwd=tmp_path, capture_output=True,
                              text=True, timeout=120)
        assert done.returncode == 0, done.stderr
        records = np.loadtxt(tmp_path / "dS_t.dat")
        assert np.array_equal(records[:, 0], np.arange(1, 361)), "φ = 1 … 360 degrees"
        values.append(records[PHI_INDEX, 1])
    r = pep.evaluate(CUTOFFS, W, Q2, MINUS_T, epsilon=np.array(OUTSIDE), phi_deg=PHI, raw=True)
    return _outcome(None, values, r.dsig_dt_phi)


PHI_INDEX = int(PHI) - 1  # the console's record of φ = 10°


def test_the_rows_of_python_the_commands_the_web_page_and_the_console(console_program, tmp_path):
    probes = {
        "`evaluate` (Python), `evaluate_dask`": _python_and_dask,
        "`evaluate` (Python) with `raw=True`": lambda: _python(raw=True),
        "`sigma_u`, `dsigma_dt_phi` (Python)": _helpers,
        "`scan --eps`": lambda: _scan(console_program, tmp_path),
        "`plot phi --epsilon` (Python's command)": lambda: _plot(tmp_path),
        "the web page's API (`POST /api/evaluate`, `POST /api/scan`)": lambda: _web(console_program),
        "the console program": lambda: _console(console_program, tmp_path),
    }
    rows = {row[0]: row[1] for row in _table("where")}
    assert rows, "the page has no table of where ε is checked"
    for key, probe in probes.items():
        assert key in rows, f"the page lacks the row '{key}'"
        assert rows[key] == probe(), key
    # The console's digits: its records are 17 significant digits of the library's doubles.
    assert rows["the console program"] == "value"


def _segments(cell: str) -> list:
    """[(unit, [names])] of a units-table cell such as
    "degrees (`--theta`, `theta_deg`); rad (`theta_rad`)"."""
    out = []
    for part in cell.split("; "):
        match = re.fullmatch(r"(\S+) \((.*)\)", part)
        assert match, f"a cell of the units table is not 'unit (`names`)': {cell!r}"
        out.append((match[1], re.findall(r"`([\w-]+)`", match[2])))
    return out


UNIT_OF_SUFFIX = {"_GeV": "GeV", "_GeV2": "GeV²", "_rad": "rad", "_deg": "degrees"}
SCAN_UNITS = {"GeV": "GeV", "GeV²": "GeV^2", "rad": "rad", "degrees": "deg", "μb/GeV²": "ub/GeV^2"}


def test_the_units_table(console_program, tmp_path):
    rows = {row[0]: row for row in _table("quantity")}
    assert set(rows) == {"W", "Q²", "−t", "θ", "φ", "cut-offs", "dσ/dt", "dσ/dΩ"}
    python_names = set(inspect.signature(pep.evaluate).parameters) | {
        f.name for f in dataclasses.fields(pep.Result)}
    by_theta = ("--W", str(W), "--Q2", str(Q2), "--theta", "30", "--eps", "0.5", "--phi", str(PHI))
    units_theta, theta_rows, comments = _scan_table(console_program, tmp_path, *by_theta)
    units_t, _, _ = _scan_table(console_program, tmp_path, "--W", str(W), "--Q2", str(Q2),
                                "--t", str(MINUS_T))
    scan_units = {**units_t, **units_theta}
    scan_options = {arg for arg in by_theta if arg.startswith("--")} | {"--t", "--cutoffs"}
    for quantity, row in rows.items():
        if row[2] != "—":
            for unit, names in _segments(row[2]):
                for name in names:
                    assert name in python_names, f"{quantity}: {name} is no name of evaluate or Result"
                    for suffix, suffix_unit in UNIT_OF_SUFFIX.items():
                        if name.endswith(suffix):
                            assert unit == suffix_unit, f"{quantity}: {name}"
        if row[3] != "—":
            for unit, names in _segments(row[3]):
                for name in names:
                    if name.startswith("--"):
                        assert name in scan_options, f"{quantity}: the scan was not run with {name}"
                    else:
                        assert scan_units.get(name) == SCAN_UNITS[unit], \
                            f"{quantity}: the scan's column {name} has the unit {scan_units.get(name)}"
    assert any(re.search(r"Lambda_pi = 0\.6 GeV", line) for line in comments)
    # θ and φ in degrees on the command line: the scan's point is Python's at 30 π_f/180.
    r = pep.evaluate(CUTOFFS, W, Q2, theta_rad=30 * PI_F / 180, epsilon=0.5, phi_deg=PHI)
    (scan_row,) = theta_rows
    assert float(scan_row["theta_rad"]) == float(r.theta_rad)
    assert float(scan_row["dsig_dt_ub_per_GeV2"]) == float(r.dsig_dt_phi)
    assert float(scan_row["minus_t_GeV2"]) == float(r.minus_t_GeV2)
    # The console: GeV, GeV², its grid of θ in degrees, μb/GeV²: record 31 is θ = 30°.
    assert rows["θ"][4] == "its grid 0°, 1°, …, 179°"
    assert [rows[q][4] for q in ("W", "Q²", "−t", "cut-offs", "dσ/dt")] == [
        "GeV", "GeV²", "GeV²", "GeV", "μb/GeV²"]
    answers = "\n".join(map(str, (*CUTOFFS, 1, W, Q2))) + "\n"
    done = subprocess.run([str(console_program)], input=answers, cwd=tmp_path,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    record = np.loadtxt(tmp_path / "dST_t.dat")[30]
    assert record[0] == float(r.minus_t_GeV2)
    assert record[1] == float(r.dsigT_dt)


def test_the_console_reads_eps_without_a_check(console_program, tmp_path):
    """The page's ε section: the console takes ε as typed; at ε = −0.5 its φ
    distribution is NaN (−1 < ε < 0), as the page says of the raw formula."""
    answers = "\n".join(map(str, (*CUTOFFS, 3, W, Q2, -0.5, MINUS_T))) + "\n"
    done = subprocess.run([str(console_program)], input=answers, cwd=tmp_path,
                          capture_output=True, text=True, timeout=120,
                          env={**os.environ, "LC_ALL": "C"})
    assert done.returncode == 0, done.stderr
    assert math.isnan(np.loadtxt(tmp_path / "dS_t.dat")[PHI_INDEX, 1])
