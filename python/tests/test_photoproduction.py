"""The model at Q² = 0 against the shipped SLAC photoproduction table: the
table as shipped, the model's values at the points bit for bit the library's,
χ² per energy formed from them, the command's files written all or none, and
bad tables refused in one line with status 2."""

import csv
import pathlib
import subprocess
import sys

import numpy as np
import pytest

import pion_electroproduction as pe
from pion_electroproduction import photoproduction as ph
from pion_electroproduction.data import DataFormatError

SOURCE = pathlib.Path(__file__).resolve().parents[2]


def test_shipped_table_is_the_source_trees():
    shipped = ph.shipped_photoproduction_table()
    assert shipped.read_bytes() == (SOURCE / "data" / ph.SHIPPED_PHOTOPRODUCTION_NAME).read_bytes()
    data = ph.load_photoproduction()
    with open(shipped, newline="") as handle:
        rows = list(csv.DictReader(handle))
    assert len(data.E_gamma_GeV) == len(rows) == 30
    assert data.energies() == [5.0, 8.0]
    assert [float(r["dsigma_dt_ub_per_GeV2"]) for r in rows] == data.dsigma_dt.tolist()


def test_comparison_is_the_library_at_the_photon_point():
    comparison = ph.compare_photoproduction()
    data = comparison.data
    W = pe.w_from_photon_energy(data.E_gamma_GeV)
    # Point by point through the library, and any cut-offs give the same bits.
    for cutoffs in [(0.6, 0.8, 0.843), (2.0, 0.3, 5.0)]:
        for i in range(len(W)):
            r = pe.evaluate(cutoffs, W[i], 0.0, data.minus_t_GeV2[i])
            assert r.status == comparison.status[i] == pe.STATUS_OK
            assert r.dsigT_dt.tobytes() == comparison.model[i].tobytes()
    residuals = (data.dsigma_dt - comparison.model) / data.error
    for energy in (5.0, 8.0):
        chi2, n = comparison.chi2(energy)
        points = data.E_gamma_GeV == energy
        assert n == np.count_nonzero(points)
        assert chi2 == pytest.approx(np.sum(residuals[points] ** 2), rel=1e-12)
    lines = comparison.chi2_lines()
    assert [line.split(":")[0] for line in lines] == ["E_gamma = 5 GeV", "E_gamma = 8 GeV"]


def run(args, cwd):
    return subprocess.run([sys.executable, "-m", "pion_electroproduction",
                           "compare-photoproduction", *args],
                          cwd=cwd, capture_output=True, text=True)


def test_command_writes_the_table_and_the_figure(tmp_path):
    done = run(["-o", "out"], tmp_path)
    assert done.returncode == 0, done.stderr
    comparison = ph.compare_photoproduction()
    assert done.stdout.splitlines()[1:] == comparison.chi2_lines()
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == [
        "photoproduction.csv", "photoproduction.png"]
    assert (tmp_path / "out" / "photoproduction.csv").read_text() == comparison.csv_text()
    assert (tmp_path / "out" / "photoproduction.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


@pytest.mark.parametrize("content, message", [
    ("E_gamma_GeV,minus_t_GeV2,dsigma_dt_ub_per_GeV2,dsigma_dt_err\n0.1,0.2,1.0,0.1\n",
     "E_γ = 0.1 GeV is at or below the π⁺ n threshold"),
    ("E_gamma_GeV,minus_t_GeV2,dsigma_dt_ub_per_GeV2,dsigma_dt_err\n5,-0.2,1.0,0.1\n", "−t = -0.2"),
    ("E_gamma_GeV,minus_t_GeV2,dsigma_dt_ub_per_GeV2,dsigma_dt_err\n5,0.2,x,0.1\n",
     "'x' is not a number"),
    ("E_gamma_GeV,minus_t_GeV2,dsigma_dt_ub_per_GeV2\n5,0.2,1.0\n", "no column dsigma_dt_err"),
    ("E_gamma_GeV,minus_t_GeV2,dsigma_dt_ub_per_GeV2,dsigma_dt_err\n5,0.2,1.0,0\n",
     "is not positive"),
])
def test_bad_tables_are_refused_in_one_line_nothing_written(tmp_path, content, message):
    (tmp_path / "bad.csv").write_text(content)
    with pytest.raises(DataFormatError, match=message.replace("(", r"\(")):
        ph.load_photoproduction(tmp_path / "bad.csv")
    done = run(["--data", "bad.csv", "-o", "out"], tmp_path)
    assert done.returncode == 2
    assert done.stdout == ""
    assert len(done.stderr.splitlines()) == 1 and message in done.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["bad.csv"]
