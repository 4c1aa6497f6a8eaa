"""The comparison with measured points and the fit of the pion cut-off: the
model values of the comparison are the library's bit for bit, the fit
recovers a known cut-off from points the model generated, and the commands
fit and compare run as a user runs them.

No expectation here comes from a fit of the measured data: where the shipped
table is used, only its kinematics are (or the run is checked for its form)."""

from __future__ import annotations

import csv
import math
import os
import resource
import signal
import subprocess
import sys
from types import SimpleNamespace

import numpy as np
import pytest

import pion_electroproduction as pep
from pion_electroproduction.comparison import compare, write_comparison_csv
from pion_electroproduction.data import load_cross_sections, shipped_table
from pion_electroproduction.form_factor_fit import FitError, fit_pion_cutoff, pion_form_factor

REFERENCE = (0.6, 0.8, 0.843)
# The cut-offs the pseudo-data are made with: arbitrary values away from the
# start values of the fit (nothing to do with the measured data).
TRUE_CUTOFFS = (0.55, 0.8, 0.843)
RELATIVE_ERROR = 0.05  # uncertainty of a pseudo-data point, relative to the model value
SEED = 20240611


def bits(values) -> bytes:
    return np.ascontiguousarray(values, dtype=np.float64).tobytes()


def pseudo_table(tmp_path, cutoffs=TRUE_CUTOFFS, seed=SEED):
    """The shipped table's points with dsigma_L/dt replaced by the model at
    `cutoffs` plus Gaussian noise of RELATIVE_ERROR (fixed seed), written as
    a table in the shipped form; err1 and err2 both RELATIVE_ERROR/sqrt(2) of
    the value, so that their quadrature sum is RELATIVE_ERROR."""
    data = load_cross_sections()
    truth = pep.evaluate(cutoffs, data.W_GeV, data.Q2_GeV2, data.minus_t_GeV2).dsigL_dt
    sigma = RELATIVE_ERROR * truth
    noisy = truth + np.random.default_rng(seed).normal(0.0, 1.0, truth.shape) * sigma
    lines = shipped_table().read_text(encoding="utf-8").splitlines()
    header = lines[0].split(",")
    value, err1, err2 = (header.index(c) for c in
                         ("dsigL_dt_ub_per_GeV2", "dsigL_dt_err1", "dsigL_dt_err2"))
    out = [lines[0]]
    for i, line in enumerate(lines[1:]):
        entries = line.split(",")
        entries[value] = repr(float(noisy[i]))
        entries[err1] = entries[err2] = repr(float(sigma[i] / math.sqrt(2.0)))
        out.append(",".join(entries))
    path = tmp_path / "pseudo-data.csv"
    path.write_text("\n".join(out) + "\n", encoding="utf-8")
    return path


# ------------------------------------------------------------ comparison


def test_comparison_values_are_the_librarys_at_each_point_bit_for_bit():
    data = load_cross_sections()
    per_setting = {s: (0.5 + 0.05 * k, 0.7 + 0.02 * k, 0.843) for k, s in enumerate(data.settings)}
    for cutoffs in (REFERENCE, per_setting):
        comparison = compare(data, cutoffs)
        for i in range(len(data)):
            setting = data.settings[data.setting_index[i]]
            triple = cutoffs[setting] if isinstance(cutoffs, dict) else cutoffs
            # One point alone, at the point's own W, Q^2 and -t (not the nominal ones).
            alone = pep.evaluate(triple, data.W_GeV[i], data.Q2_GeV2[i], data.minus_t_GeV2[i])
            for name in ("dsigL_dt", "dsigT_dt", "dsigLT_dt", "dsigTT_dt"):
                assert bits(comparison.model[name][i]) == bits(getattr(alone, name)), (i, name)
            assert comparison.status[i] == pep.STATUS_OK
        # chi^2 per setting and observable from the residuals the tables print.
        setting = data.settings[2]
        chosen = data.setting_index == 2
        error = np.hypot(*data.uncertainties["dsigL_dt"])[chosen]
        expected = np.sum(((data.values["dsigL_dt"][chosen] - comparison.model["dsigL_dt"][chosen])
                           / error) ** 2)
        assert comparison.chi2("dsigL_dt", setting) == pytest.approx((expected, 5), rel=1e-12)


def test_residual_is_data_minus_model_over_the_uncertainty(tmp_path):
    # The sign is the convention the tables state: positive where the data lie
    # above the model. Checked bit for bit against the library's values, in the
    # comparison and in its per-point table.
    data = load_cross_sections()
    comparison = compare(data, REFERENCE, error_model="first")
    library = pep.evaluate(REFERENCE, data.W_GeV, data.Q2_GeV2, data.minus_t_GeV2)
    write_comparison_csv(comparison, tmp_path / "points.csv", tmp_path / "chi2.csv")
    with open(tmp_path / "points.csv", newline="", encoding="utf-8") as stream:
        rows = list(csv.DictReader(stream))
    for name in ("dsigL_dt", "dsigT_dt", "dsigLT_dt", "dsigTT_dt"):
        expected = (data.values[name] - getattr(library, name)) / data.uncertainty(name, "first")
        assert bits(comparison.residuals(name)) == bits(expected), name
        assert bits([float(r["residual"]) for r in rows if r["observable"] == name]) == bits(expected)
    # Both signs occur, so that a flipped sign cannot pass.
    assert (comparison.residuals("dsigTT_dt") < 0).any() and (comparison.residuals("dsigTT_dt") > 0).any()


# ------------------------------------------------------------ the fit


def constant_model(cutoffs, W_GeV, Q2_GeV2, minus_t_GeV2):
    """A stand-in model: dsigma_L/dt = Lambda_pi at every point."""
    value = np.full(np.shape(W_GeV), float(cutoffs[0]))
    return SimpleNamespace(dsigL_dt=value, status=np.zeros(np.shape(W_GeV), dtype=int))


def test_fit_of_a_constant_model_is_the_weighted_mean_with_its_error():
    # With sigma_L = Lambda_pi the least-squares minimum is the weighted mean
    # of the values and its error 1/sqrt(sum 1/err^2): a check of the chi^2,
    # of errordef (1 for a chi^2) and of ndf, independent of the physics.
    data = load_cross_sections()
    setting = data.settings[0]
    chosen = data.points_of(setting)
    y = data.values["dsigL_dt"][chosen]
    for error_model, e in (("quadrature", np.hypot(*data.uncertainties["dsigL_dt"])),
                           ("first", data.uncertainties["dsigL_dt"][0]),
                           ("linear", sum(data.uncertainties["dsigL_dt"]))):
        w = 1.0 / e[chosen] ** 2
        mean = np.sum(w * y) / np.sum(w)
        result = fit_pion_cutoff(data, [setting], cutoffs=(10.0, 0.8, 0.843),
                                 error_model=error_model, model=constant_model)
        error = 1.0 / math.sqrt(np.sum(w))
        assert abs(result.lambda_pi_GeV - mean) < 0.01 * error  # Migrad's tolerance
        assert result.lambda_pi_error_GeV == pytest.approx(error, rel=1e-3)
        assert result.chi2 == pytest.approx(np.sum(w * (y - mean) ** 2), rel=1e-4)
        assert (result.points, result.ndf, result.valid) == (5, 4, True)


def test_fit_recovers_the_pion_cutoff_of_model_generated_points(tmp_path):
    data = load_cross_sections(pseudo_table(tmp_path))
    pulls = []
    for setting in data.settings:
        result = fit_pion_cutoff(data, [setting], cutoffs=REFERENCE)
        assert result.valid and not result.at_limit, setting.name
        # 5 % points give Lambda_pi to a few per cent; the error must be of that size.
        assert 0.002 < result.lambda_pi_error_GeV < 0.05, setting.name
        pull = (result.lambda_pi_GeV - TRUE_CUTOFFS[0]) / result.lambda_pi_error_GeV
        assert abs(pull) < 3.0, (setting.name, result.lambda_pi_GeV, result.lambda_pi_error_GeV)
        lower, upper = result.lambda_pi_minos_GeV
        assert lower < 0.0 < upper
        assert result.cutoffs[1:] == REFERENCE[1:]
        pulls.append(pull)
        # F_pi and Lambda_pi^2 follow from Lambda_pi with the stated propagation.
        Q2 = setting.Q2_nominal_GeV2
        value, error = result.form_factor(Q2)
        assert value == pion_form_factor(Q2, result.lambda_pi_GeV)
        step = 1e-6
        slope = (pion_form_factor(Q2, result.lambda_pi_GeV + step)
                 - pion_form_factor(Q2, result.lambda_pi_GeV - step)) / (2 * step)
        assert error == pytest.approx(slope * result.lambda_pi_error_GeV, rel=1e-6)
        square, square_error = result.lambda_pi_squared_GeV2
        assert square_error == pytest.approx(2 * result.lambda_pi_GeV * result.lambda_pi_error_GeV)
    # Six independent pulls of a correct fit: not all on one side by much.
    assert abs(np.mean(pulls)) < 3.0 / math.sqrt(len(pulls))


def test_joint_fit_and_free_rho_recover_the_pion_cutoff(tmp_path):
    data = load_cross_sections(pseudo_table(tmp_path, cutoffs=(0.55, 0.9, 0.843)))
    joint = fit_pion_cutoff(data, data.settings, cutoffs=(0.6, 0.9, 0.843))
    assert (joint.points, joint.ndf) == (30, 29)
    assert abs(joint.lambda_pi_GeV - 0.55) < 3.0 * joint.lambda_pi_error_GeV < 0.02
    # A joint fit is tighter than any single setting's.
    single = fit_pion_cutoff(data, data.settings[:1], cutoffs=(0.6, 0.9, 0.843))
    assert joint.lambda_pi_error_GeV < single.lambda_pi_error_GeV
    free = fit_pion_cutoff(data, data.settings, cutoffs=(0.6, 0.8, 0.843), free_rho=True)
    assert free.free == ("lambda_pi", "lambda_rho") and free.ndf == 28
    assert free.lambda_rho_error_GeV is not None and free.lambda_rho_error_GeV > 0.0
    assert abs(free.lambda_pi_GeV - 0.55) < 3.0 * free.lambda_pi_error_GeV


def test_fit_refuses_points_the_model_cannot_evaluate(tmp_path):
    # -t = 0.001 GeV^2 lies below -t at theta = 0 for the first point's W and Q^2.
    lines = shipped_table().read_text(encoding="utf-8").splitlines()
    header = lines[0].split(",")
    entries = lines[1].split(",")
    entries[header.index("minus_t_GeV2")] = "0.001"
    path = tmp_path / "outside.csv"
    path.write_text("\n".join([lines[0], ",".join(entries)] + lines[2:6]) + "\n", encoding="utf-8")
    data = load_cross_sections(path)
    with pytest.raises(FitError) as raised:
        fit_pion_cutoff(data, data.settings)
    assert str(raised.value) == ("the model cannot be evaluated at 1 point(s): W=1.983 GeV, "
                                 "Q2=0.526 GeV2, -t=0.001 GeV2: outside physical region")
    # The comparison keeps the point, with NaN and its status, out of the chi^2.
    comparison = compare(data)
    assert np.isnan(comparison.model["dsigL_dt"][0])
    assert comparison.status[0] == pep.STATUS_OUTSIDE_PHYSICAL_REGION
    assert comparison.chi2("dsigL_dt")[1] == 4


# ------------------------------------------------------------ the commands


def run_command(*arguments, cwd):
    return subprocess.run(
        [sys.executable, "-m", "pion_electroproduction", *arguments],
        cwd=cwd, env=dict(os.environ), capture_output=True, text=True, check=False,
    )


FIT_FILES = [
    "fit-results.csv", "fit-results.md", "covariance.csv", "pion-form-factor.csv",
    "pion-form-factor.png",
    "comparison-given-cutoffs-points.csv", "comparison-given-cutoffs-chi2.csv",
    "comparison-given-cutoffs.md", "comparison-fitted-cutoffs-points.csv",
    "comparison-fitted-cutoffs-chi2.csv", "comparison-fitted-cutoffs.md",
    "dsigL_dt.png", "dsigT_dt.png", "dsigLT_dt.png", "dsigTT_dt.png",
]


def test_fit_command_on_the_shipped_table_writes_its_tables_and_figures(tmp_path):
    run = run_command("fit", "--output-dir", "out", cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    out = tmp_path / "out"
    assert sorted(p.name for p in out.iterdir()) == sorted(FIT_FILES)
    for name in FIT_FILES:
        if name.endswith(".png"):
            assert (out / name).read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    names = ["W1.95 Q2=0.60", "W1.95 Q2=0.75", "W1.95 Q2=1.00",
             "W1.95 Q2=1.60", "W2.22 Q2=1.60", "W2.22 Q2=2.45"]
    # Progress on standard error, one line per fit.
    assert [line for line in run.stderr.splitlines() if line.startswith("fitting")] == [
        f"fitting setting {k}/6 ({name})" for k, name in enumerate(names, start=1)]
    # The printed table: what was fixed, the error model, a row per setting.
    lines = run.stdout.splitlines()
    assert lines[0] == "Data: data/separated-cross-sections.csv (the shipped table) (30 points, 6 settings)"
    assert lines[1] == ("Fit of Λπ to dσ_L/dt of each setting (start Λπ = 0.6 GeV; "
                        "fixed: Λρ = 0.8 GeV, ΛN = 0.843 GeV).")
    assert lines[2] == ("Uncertainty of σ_L: the two uncertainties of σ_L combined in quadrature, "
                        "√(err1² + err2²).")
    table = [line for line in lines if line.startswith("|")]
    assert [c.strip() for c in table[0].strip("|").split("|")] == [
        "setting", "W (GeV)", "Q² (GeV²)", "points", "Λπ (GeV)", "σ_model(Λπ)", "Λπ² (GeV²)",
        "χ²/ndf", "Fπ(Q²)", "σ_model(Fπ)"]
    assert [row.split("|")[1].strip() for row in table[2:]] == names
    # The CSV tables agree with the library: the given cut-offs' model values.
    data = load_cross_sections()
    with open(out / "comparison-given-cutoffs-points.csv", newline="", encoding="utf-8") as f:
        rows = [r for r in csv.DictReader(f) if r["observable"] == "dsigT_dt"]
    library = pep.evaluate(REFERENCE, data.W_GeV, data.Q2_GeV2, data.minus_t_GeV2).dsigT_dt
    assert bits([float(r["model_ub_per_GeV2"]) for r in rows]) == bits(library)
    with open(out / "fit-results.csv", newline="", encoding="utf-8") as f:
        fits = list(csv.DictReader(f))
    assert [r["settings"] for r in fits] == names
    for r in fits:  # F_pi is the monopole of the fitted Lambda_pi at the nominal Q^2
        assert float(r["F_pi"]) == pion_form_factor(float(r["Q2_nominal_GeV2"]),
                                                    float(r["lambda_pi_GeV"]))
        assert int(r["ndf"]) == 4


def test_fit_command_recovers_the_cutoff_of_pseudo_data_jointly_with_rho_free(tmp_path):
    table = pseudo_table(tmp_path)
    run = run_command("fit", "--output-dir", str(tmp_path / "out"), "--data", str(table),
                      "--joint", "--free-rho", "--setting", "1.95:1.0", "--setting", "2.22:2.45",
                      "--error-model", "first", "--quiet", cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    assert run.stderr == ""
    assert "Uncertainty of σ_L: the first uncertainty of σ_L only (err1)." in run.stdout
    with open(tmp_path / "out" / "fit-results.csv", newline="", encoding="utf-8") as f:
        fits = list(csv.DictReader(f))
    assert [(r["settings"], r["Q2_nominal_GeV2"], r["points"], r["ndf"]) for r in fits] == [
        ("W1.95 Q2=1.00 + W2.22 Q2=2.45", "1.0", "10", "8"),
        ("W1.95 Q2=1.00 + W2.22 Q2=2.45", "2.45", "10", "8")]
    # err1 alone is 5 %/sqrt(2): the fitted error is that of such points.
    value, error = float(fits[0]["lambda_pi_GeV"]), float(fits[0]["lambda_pi_err_GeV"])
    assert abs(value - TRUE_CUTOFFS[0]) < 3.0 * error < 0.05


def test_compare_command_prints_chi2_per_setting(tmp_path):
    run = run_command("compare", "--output-dir", "out", "--cutoffs", "0.7,0.8,0.843",
                      "--setting", "2.22:1.6", cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == sorted(
        ["comparison-points.csv", "comparison-chi2.csv", "comparison.md",
         "dsigL_dt.png", "dsigT_dt.png", "dsigLT_dt.png", "dsigTT_dt.png"])
    table = [line for line in run.stdout.splitlines() if line.startswith("|")]
    assert [row.split("|")[1].strip() for row in table[2:]] == ["W2.22 Q2=1.60", "all"]
    data = load_cross_sections()
    data = data.select([data.settings[4]])
    expected = compare(data, (0.7, 0.8, 0.843)).chi2("dsigT_dt")
    assert table[2].split("|")[3].strip() == f"{expected[0]:.1f}/{expected[1]}"


def first_setting_with(column, text, points=1):
    """The shipped table's first setting (five points) with `column` of its
    first `points` points set to `text`."""
    lines = shipped_table().read_text(encoding="utf-8").splitlines()
    position = lines[0].split(",").index(column)
    out = [lines[0]]
    for k, line in enumerate(lines[1:6]):
        entries = line.split(",")
        if k < points:
            entries[position] = text
        out.append(",".join(entries))
    return "\n".join(out) + "\n"


def first_point_message(uncertainty):
    """The fit's message for a first point whose squared residual overflows."""
    data = load_cross_sections()
    model = float(pep.evaluate(REFERENCE, data.W_GeV[0], data.Q2_GeV2[0], data.minus_t_GeV2[0]).dsigL_dt)
    return (f"the first: W1.95 Q2=0.60 line 2 (W = 1.983 GeV, Q² = 0.526 GeV², −t = 0.026 GeV²), "
            f"data {{value}} ± {uncertainty!r}, model {model!r}")


@pytest.mark.parametrize("arguments, message", [
    # a table of the wrong form: the loader's message, and nothing written
    (["--data", "bad.csv"], "error: bad.csv: the column 'Q2_nominal_GeV2' (Q2_nominal in GeV²) is missing"),
    (["--data", "negative-Q2.csv"],
     "error: negative-Q2.csv, line 2, column 'Q2_nominal_GeV2': a nominal Q² must be positive, not -0.6"),
    # a setting the table does not have
    (["--setting", "2.0:1.0"], "error: no setting W:Q2 = 2:1 in {shipped} (it has 1.95:0.6, "
     "1.95:0.75, 1.95:1, 1.95:1.6, 2.22:1.6, 2.22:2.45)"),
    # points no fit can use: a squared residual that overflows, by a huge value
    # or a tiny uncertainty
    (["--data", "huge-value.csv"],
     "error: the squared residual ((data − model)/uncertainty)² of 1 point(s) is not a finite "
     "number, " + first_point_message(float(np.hypot(1.602, 1.927))).format(value="1e+308")),
    (["--data", "tiny-uncertainty.csv"],
     "error: the squared residual ((data − model)/uncertainty)² of 1 point(s) is not a finite "
     "number, " + first_point_message(float(np.hypot(1e-320, 1e-320))).format(value="31.36")),
    # a fit that has no valid minimum
    (["--data", "no-minimum.csv"],
     "error: the fit of W1.95 Q2=0.60 has no valid minimum: Migrad found no valid minimum "
     "(the estimated distance to the minimum stayed above tolerance)"),
    # an output folder that cannot be made
    (["--output-dir", "bad.csv"], "error: cannot write into bad.csv: it is a file, not a folder"),
    (["--output-dir", "missing/out"],
     "error: cannot make the folder missing/out: the folder missing does not exist"),
])
def test_fit_command_reports_bad_input_with_status_2(tmp_path, arguments, message):
    (tmp_path / "bad.csv").write_text("set,W_GeV\nW1.95,1.95\n", encoding="utf-8")
    tables = {
        "negative-Q2.csv": first_setting_with("Q2_nominal_GeV2", "-0.6", points=5),
        "huge-value.csv": first_setting_with("dsigL_dt_ub_per_GeV2", "1e308"),
        "tiny-uncertainty.csv": first_setting_with("dsigL_dt_err1", "1e-320").replace(
            "1e-320,1.927,", "1e-320,1e-320,", 1),
        "no-minimum.csv": first_setting_with("dsigL_dt_ub_per_GeV2", "-1e10", points=5),
    }
    for name, text in tables.items():
        (tmp_path / name).write_text(text, encoding="utf-8")
    before = sorted(p.name for p in tmp_path.iterdir())
    run = run_command("fit", "--output-dir", "out", *arguments, cwd=tmp_path)
    assert run.returncode == 2
    assert run.stderr.splitlines()[-1] == message.format(shipped=shipped_table())
    assert "Traceback" not in run.stderr and "Warning" not in run.stderr
    assert run.stdout == ""
    assert sorted(p.name for p in tmp_path.iterdir()) == before  # nothing written


def test_compare_command_names_the_points_it_leaves_out(tmp_path):
    # The first point below threshold (W = 1 GeV): out of chi^2, and said so.
    (tmp_path / "table.csv").write_text(first_setting_with("W_GeV", "1.0"), encoding="utf-8")
    run = run_command("compare", "--output-dir", "out", "--data", "table.csv", "--quiet",
                      cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    point = "W1.95 Q2=0.60 line 2 (W = 1 GeV, Q² = 0.526 GeV², −t = 0.026 GeV²): below threshold"
    assert run.stderr == f"note: 1 point(s) left out of χ², where the model has no value: {point}\n"
    assert run.stdout.endswith(
        f"\nLeft out of χ² (the model has no value there), 1 point(s):\n- {point}\n")
    table = [line for line in run.stdout.splitlines() if line.startswith("| W1.95")]
    assert [cell.strip().split("/")[1] for cell in table[0].strip("|").split("|")[1:]] == ["4"] * 4
    markdown = (tmp_path / "out" / "comparison.md").read_text(encoding="utf-8")
    assert f"point:\n\n- {point}\n" in markdown
    assert markdown.count("left out: below threshold") == 4  # one per observable's table


def test_compare_command_refuses_binary_files_at_their_first_line(tmp_path):
    (tmp_path / "random.csv").write_bytes(np.random.default_rng(SEED).bytes(3_000_000))
    for table in ("random.csv", "/dev/zero"):
        run = run_command("compare", "--output-dir", "out", "--data", table, cwd=tmp_path)
        assert run.returncode == 2
        (line,) = run.stderr.splitlines()
        assert line.startswith(f"error: {table}, line 1: "), line
        assert not (tmp_path / "out").exists()


def limit_file_size(limit_bytes):
    """A preexec_fn: files of the child may not grow beyond `limit_bytes`
    (Python ignores SIGXFSZ, so a write past it fails with EFBIG)."""
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit_bytes, limit_bytes))


def folder_contents(folder):
    return {p.name: p.read_bytes() for p in sorted(folder.iterdir())}


def test_fit_and_compare_write_all_their_files_or_none(tmp_path):
    # A folder of a comparison, then a fit into it that cannot write its
    # figures (a file size limit below a figure's size): the folder stays as
    # it was, byte for byte, with no fit file and no temporary file in it.
    run = run_command("compare", "--output-dir", "out", "--setting", "1.95:0.6", "--quiet",
                      cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    before = folder_contents(tmp_path / "out")
    assert len(before) == 7
    arguments = [sys.executable, "-m", "pion_electroproduction", "fit", "--setting", "1.95:0.6",
                 "--quiet", "--output-dir"]
    for folder in ("out", "new"):
        run = subprocess.run(arguments + [folder], cwd=tmp_path, capture_output=True, text=True,
                             preexec_fn=limit_file_size(40_000))
        assert run.returncode == 2
        assert run.stderr == f"error: cannot write {folder}/dsigL_dt.png: File too large\n"
        assert run.stdout == ""
        assert folder_contents(tmp_path / "out") == before
        assert sorted(p.name for p in tmp_path.iterdir()) == ["out"]  # no "new", no temporary


def test_an_ending_signal_leaves_no_file_of_the_command(tmp_path):
    # SIGTERM while the figures are drawn: the staged files are removed, and
    # the process ends by the signal. On a busy machine the command may
    # finish before the signal arrives; such a try says nothing and is made
    # again, up to five times.
    for attempt in range(5):
        folder = tmp_path / str(attempt)
        folder.mkdir()
        process = subprocess.Popen(
            [sys.executable, "-m", "pion_electroproduction", "fit", "--output-dir", "out",
             "--setting", "1.95:0.6"], cwd=folder, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True)
        assert process.stderr is not None
        for line in process.stderr:
            if line.startswith("drawing dsigT_dt.png"):
                break
        assert [p.name for p in folder.iterdir()][0].startswith(".out.")  # the staging folder
        process.send_signal(signal.SIGTERM)
        stdout, _ = process.communicate(timeout=120)
        if process.returncode == 0:
            assert [p.name for p in folder.iterdir()] == ["out"]  # finished whole
            continue
        assert process.returncode == -signal.SIGTERM
        assert stdout == ""
        assert list(folder.iterdir()) == []
        return
    pytest.skip("the command finished before the signal in five tries")


def test_fit_command_refuses_cutoffs_that_are_not_three_positive_numbers(tmp_path):
    run = run_command("fit", "--output-dir", "out", "--cutoffs", "0.6,0.8", cwd=tmp_path)
    assert run.returncode == 2
    assert ("argument --cutoffs: '0.6,0.8': three positive numbers Λπ,Λρ,ΛN in GeV are needed, "
            "e.g. 0.6,0.8,0.843") in run.stderr


# ------------------------------------------------------------ model uncertainty, scale


def test_model_uncertainty_is_zero_without_variations_and_from_the_refits_with(tmp_path):
    data = load_cross_sections(pseudo_table(tmp_path))
    setting = data.settings[4]
    fixed = fit_pion_cutoff(data, [setting], model_ranges_GeV=(0.0, 0.0))
    assert fixed.lambda_pi_model_error_GeV == 0.0
    assert fixed.form_factor_model_error(setting.Q2_nominal_GeV2) == 0.0
    assert fixed.lambda_pi_variations_GeV == (fixed.lambda_pi_GeV,) * 9
    varied = fit_pion_cutoff(data, [setting])
    assert varied.lambda_pi_GeV == fixed.lambda_pi_GeV  # the central fit is the same
    # Each refit by hand: the largest deviation over the rule's nine sets.
    refits = [fit_pion_cutoff(data, [setting], cutoffs=s, model_ranges_GeV=None, minos=False)
              for s in pep.band_cutoff_sets(REFERENCE, 0.1, 0.1)]
    assert varied.lambda_pi_variations_GeV == tuple(r.lambda_pi_GeV for r in refits)
    deviation = max(abs(r.lambda_pi_GeV - varied.lambda_pi_GeV) for r in refits)
    assert varied.lambda_pi_model_error_GeV == deviation > 0.0
    Q2 = setting.Q2_nominal_GeV2
    assert varied.form_factor_model_error(Q2) == max(
        abs(float(pion_form_factor(Q2, r.lambda_pi_GeV))
            - float(pion_form_factor(Q2, varied.lambda_pi_GeV))) for r in refits)
    # No model uncertainty asked for: NaN, and the tables say n/a.
    assert math.isnan(fit_pion_cutoff(data, [setting], model_ranges_GeV=None)
                      .lambda_pi_model_error_GeV)


@pytest.mark.parametrize("scale_uncertainty", [None, 0.05])
def test_fit_recovers_the_cutoff_of_model_made_points_with_and_without_a_scale(
        tmp_path, scale_uncertainty):
    # The model's own values at TRUE_CUTOFFS with 1 % uncertainties and no noise.
    data = load_cross_sections(pseudo_table(tmp_path))
    truth = pep.evaluate(TRUE_CUTOFFS, data.W_GeV, data.Q2_GeV2, data.minus_t_GeV2).dsigL_dt
    data.values["dsigL_dt"][:] = truth
    for errors in data.uncertainties["dsigL_dt"]:
        errors[:] = 0.01 * truth / math.sqrt(2.0)
    result = fit_pion_cutoff(data, data.settings, scale_uncertainty=scale_uncertainty,
                             model_ranges_GeV=None)
    assert result.valid, result.problem
    assert abs(result.lambda_pi_GeV - TRUE_CUTOFFS[0]) < result.lambda_pi_error_GeV
    assert result.chi2 < 1e-3
    size = 1 if scale_uncertainty is None else 2
    assert result.parameters == ("lambda_pi", "scale")[:size]
    assert len(result.covariance) == size
    assert result.covariance[0][0] == pytest.approx(result.lambda_pi_error_GeV ** 2, rel=1e-3)
    assert [result.correlation[i][i] for i in range(size)] == pytest.approx([1.0] * size)
    if scale_uncertainty is not None:
        assert abs(result.scale - 1.0) < result.scale_error < 0.05
        # The scale's freedom widens the error of Lambda_pi.
        plain = fit_pion_cutoff(data, data.settings, model_ranges_GeV=None)
        assert result.lambda_pi_error_GeV > plain.lambda_pi_error_GeV
        assert abs(result.correlation[0][1]) > 0.1


def test_fit_command_writes_covariance_and_model_uncertainty_columns(tmp_path):
    run = run_command("fit", "--output-dir", "out", "--setting", "2.22:1.6", "--quiet",
                      "--cutoffs", "0.6", "0.8", "0.843", "--scale-uncertainty", "0.05",
                      "--rho-range", "0", "--nucleon-range", "0", cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    with open(tmp_path / "out" / "covariance.csv", newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    assert [(r["parameter_1"], r["parameter_2"]) for r in rows] == [
        ("lambda_pi", "lambda_pi"), ("lambda_pi", "scale"), ("scale", "lambda_pi"),
        ("scale", "scale")]
    assert float(rows[0]["correlation"]) == pytest.approx(1.0)
    with open(tmp_path / "out" / "fit-results.csv", newline="", encoding="utf-8") as f:
        (fit,) = list(csv.DictReader(f))
    assert float(fit["lambda_pi_model_err_GeV"]) == 0.0 and float(fit["F_pi_model_err"]) == 0.0
    assert float(rows[0]["covariance"]) == pytest.approx(float(fit["lambda_pi_err_GeV"]) ** 2, rel=1e-3)
    assert fit["scale"] and fit["scale_err"]
    assert "Covariance and correlation" in (tmp_path / "out" / "fit-results.md").read_text()
    assert "penalty ((s − 1)/0.05)²" in run.stdout
