"""Figures: the README's worked example through the command, what the figures
show (the model's values, units, legends, nothing clipped), the figures of a
console run's result files, the file formats, and no display needed."""

from __future__ import annotations

import os
import pathlib
import shutil
import subprocess
import sys

import numpy as np
import pytest

import pion_electroproduction as pep
from pion_electroproduction import plots
from pion_electroproduction.__main__ import main
from reference_runs import CUTOFFS, REFERENCE_RUNS, assert_bitwise_equal, grid_angles, run_file

# The README's worked example.
EXAMPLE = dict(W=2.2, Q2=1.6, minus_t=0.2, epsilon=0.5)
EXAMPLE_ARGS = ["--cutoffs", "0.6", "0.8", "0.843", "--W", "2.2", "--Q2", "1.6"]
MAGIC = {"png": b"\x89PNG\r\n\x1a\n", "pdf": b"%PDF", "svg": b"<?xml"}


def data_axes(figure):
    return [ax for ax in figure.axes if ax.axison]


def assert_nothing_clipped(figure):
    # Everything drawn (labels, tick labels, legends, titles) inside the figure.
    figure.canvas.draw()
    drawn = figure.get_tightbbox(figure.canvas.get_renderer())  # inches
    width, height = figure.get_size_inches()
    assert drawn.x0 >= 0 and drawn.y0 >= 0, drawn
    assert drawn.x1 <= width and drawn.y1 <= height, drawn


def legend_texts(figure):
    return [t.get_text() for ax in figure.axes if ax.get_legend()
            for t in ax.get_legend().get_texts()]


def test_readme_example_figures_through_the_command(tmp_path, capsys):
    separated = tmp_path / "separated.png"
    phi = tmp_path / "phi.png"
    assert main(["plot", "separated", *EXAMPLE_ARGS, "--minus-t-max", "2.0",
                 "-o", str(separated)]) == 0
    assert main(["plot", "phi", *EXAMPLE_ARGS, "--minus-t", "0.2", "--epsilon", "0.5",
                 "-o", str(phi)]) == 0
    assert capsys.readouterr().out.split() == [str(separated), str(phi)]
    for path in (separated, phi):
        assert path.read_bytes().startswith(MAGIC["png"]) and path.stat().st_size > 10_000


def test_separated_figure_shows_the_model_with_units_and_legend():
    figure = plots.plot_separated(CUTOFFS, EXAMPLE["W"], EXAMPLE["Q2"])
    axes = data_axes(figure)
    assert len(axes) == 4
    result = pep.evaluate(CUTOFFS, EXAMPLE["W"], EXAMPLE["Q2"], theta_rad=grid_angles())
    for ax, field, name in zip(axes, ("dsigT_dt", "dsigL_dt", "dsigTT_dt", "dsigLT_dt"),
                               ("sigma_T", "sigma_L", "sigma_{TT}", "sigma_{LT}")):
        assert ax.get_xlabel() == "−t (GeV²)"
        assert name in ax.get_ylabel() and ax.get_ylabel().endswith("(μb/GeV²)")
        (line,) = ax.get_lines()[1:]  # after the zero line
        assert_bitwise_equal(line.get_xdata(), result.minus_t_GeV2)
        assert_bitwise_equal(line.get_ydata(), getattr(result, field))
    (label,) = legend_texts(figure)
    assert "$W$ = 2.2 GeV" in label and "$Q^2$ = 1.6 GeV²" in label
    assert "(0.6, 0.8, 0.843) GeV" in label
    assert_nothing_clipped(figure)


def test_several_curves_one_per_kinematics_and_cutoff_set():
    # Two (W, Q^2) pairs with a shared Q^2, two cut-off sets: four curves, on a -t grid
    # from -t_min of each W up to 1.5 GeV^2.
    figure = plots.plot_separated([CUTOFFS, (0.5, 0.8, 0.843)], [2.2, 3.0], 1.6,
                                  minus_t_max_GeV2=1.5, title="two W, two pion cut-offs")
    labels = legend_texts(figure)
    assert len(labels) == 4 and len(set(labels)) == 4
    for ax in data_axes(figure):
        lines = ax.get_lines()[1:]
        assert len(lines) == 4
        assert all(abs(line.get_xdata()[-1] - 1.5) < 1e-12 for line in lines)
    assert_nothing_clipped(figure)


def test_phi_figure_is_the_console_distribution():
    figure = plots.plot_phi(CUTOFFS, 2.22, 1.60, 0.20, 0.50)
    (ax,) = data_axes(figure)
    assert ax.get_xlabel() == "φ (deg)" and ax.get_ylabel().endswith("(μb/GeV²)")
    (line,) = ax.get_lines()[1:]
    records = run_file("choice3-W2.22-Q1.60-t0.20", "dS_t.dat")
    assert_bitwise_equal(line.get_xdata(), records[:, 0])
    assert_bitwise_equal(line.get_ydata(), records[:, 1])
    (label,) = legend_texts(figure)
    assert "$-t$ = 0.2 GeV²" in label and "$\\varepsilon$ = 0.5" in label
    assert_nothing_clipped(figure)


def make_run_directory(path: pathlib.Path, runs) -> pathlib.Path:
    """A directory as the console leaves it after the given reference runs:
    their result files, and the other files of the six empty."""
    path.mkdir()
    for name in ("dST_t.dat", "dSL_t.dat", "dSTT_t.dat", "dSLT_t.dat", "dSU_t.dat", "dS_t.dat"):
        (path / name).touch()
    for run in runs:
        for source in (REFERENCE_RUNS / run / "run").iterdir():
            shutil.copyfile(source, path / source.name)
    return path


def test_run_directory_figure_shows_every_file_with_records(tmp_path):
    runs = ["choice1-W2.22-Q1.60", "choice2-W1.95-Q0.60", "choice3-W2.22-Q1.60-t0.20"]
    directory = make_run_directory(tmp_path / "run", runs)
    figure = plots.plot_run_directory(directory)
    axes = data_axes(figure)
    assert len(axes) == 6
    files = [(runs[0], "dST_t.dat"), (runs[0], "dSL_t.dat"), (runs[0], "dSTT_t.dat"),
             (runs[0], "dSLT_t.dat"), (runs[1], "dSU_t.dat"), (runs[2], "dS_t.dat")]
    for ax, (run, name) in zip(axes, files):
        (line,) = ax.get_lines()[1:]
        assert line.get_label() == name
        records = run_file(run, name)
        assert_bitwise_equal(line.get_xdata(), records[:, 0])
        assert_bitwise_equal(line.get_ydata(), records[:, 1])
    assert [ax.get_xlabel() for ax in axes] == ["−t (GeV²)"] * 5 + ["φ (deg)"]
    assert_nothing_clipped(figure)


def test_run_directory_of_a_below_threshold_run_says_so(tmp_path):
    directory = make_run_directory(tmp_path / "run", ["choice1-below-threshold"])
    figure = plots.plot_run_directory(directory)
    axes = data_axes(figure)
    assert len(axes) == 4
    for ax, name in zip(axes, ("dST_t.dat", "dSL_t.dat", "dSTT_t.dat", "dSLT_t.dat")):
        assert [t.get_text() for t in ax.texts] == [f"{name}: no finite values"]


def test_run_directory_without_records_or_with_a_bad_record(tmp_path, capsys):
    empty = make_run_directory(tmp_path / "empty", [])
    with pytest.raises(FileNotFoundError, match="no result files"):
        plots.plot_run_directory(empty)
    assert main(["plot", "run", str(empty), "-o", str(tmp_path / "x.png")]) == 1
    assert main(["plot", "run", str(tmp_path / "absent")]) == 1
    (empty / "dSU_t.dat").write_text("   0.1   0.2\r\n   0.3\r\n")
    with pytest.raises(ValueError, match="record 2 is not two numbers"):
        plots.plot_run_directory(empty)
    err = capsys.readouterr().err
    assert "no result files with records" in err and "no such directory" in err
    assert not (tmp_path / "x.png").exists()


def test_whole_console_run_then_its_figure(tmp_path):
    program = os.environ.get("PION_PROGRAM")
    if not program:
        pytest.skip("PION_PROGRAM (the console program) not given; CTest gives it")
    run = tmp_path / "run"
    run.mkdir()
    subprocess.run([program], input=b"0.6\n0.8\n0.843\n1\n2.2\n1.6\n", cwd=run, check=True,
                   stdout=subprocess.DEVNULL)
    output = tmp_path / "figure.svg"
    completed = subprocess.run(
        [sys.executable, "-m", "pion_electroproduction", "plot", "run", str(run),
         "-o", str(output)], capture_output=True, text=True)
    assert completed.returncode == 0, completed.stderr
    assert "<svg" in output.read_text()


# Formats: by suffix, by --format (a path without suffix gets it), contradictions refused.
@pytest.mark.parametrize("name, options, written, status", [
    ("figure.png", [], "figure.png", 0),
    ("figure.pdf", [], "figure.pdf", 0),
    ("figure.SVG", [], "figure.SVG", 0),
    ("figure", ["--format", "pdf"], "figure.pdf", 0),
    ("figure", [], "figure.png", 0),
    ("figure.pdf", ["--format", "svg"], None, 2),  # suffix and format disagree
    ("figure.jpg", [], None, 2),                   # a format not written
])
def test_file_formats(tmp_path, name, options, written, status):
    directory = make_run_directory(tmp_path / "run", ["choice3-W2.22-Q1.60-t0.20"])
    assert main(["plot", "run", str(directory), "-o", str(tmp_path / name), *options]) == status
    if written is None:
        assert [p.name for p in tmp_path.iterdir()] == ["run"]
    else:
        kind = pathlib.Path(written).suffix.lower().lstrip(".")
        assert (tmp_path / written).read_bytes().startswith(MAGIC[kind])


def test_no_display_needed(tmp_path):
    # A GUI backend asked for and no display: the figures never go through pyplot.
    environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    environment["MPLBACKEND"] = "TkAgg"
    completed = subprocess.run(
        [sys.executable, "-m", "pion_electroproduction", "plot", "separated", *EXAMPLE_ARGS,
         "-o", str(tmp_path / "f.pdf")], env=environment, capture_output=True, text=True)
    assert completed.returncode == 0, completed.stderr
    assert (tmp_path / "f.pdf").read_bytes().startswith(MAGIC["pdf"])
