"""Figures: the README's worked example through the command, what the figures
show (the model's values, units, legends, nothing clipped), the figures of a
console run's result files, the file formats, and no display needed."""

from __future__ import annotations

import os
import pathlib
import resource
import shutil
import stat
import subprocess
import sys
import tempfile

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
    # The files of one run at W = 2.22 GeV, Q^2 = 1.6 GeV^2 (choice 1 and 3);
    # dSU_t.dat of the same -t grid, made from the choice-1 files' -t column.
    runs = ["choice1-W2.22-Q1.60", "choice3-W2.22-Q1.60-t0.20"]
    directory = make_run_directory(tmp_path / "run", runs)
    t = run_file(runs[0], "dST_t.dat")[:, 0]
    unseparated = np.column_stack([t, np.linspace(1.0, 2.0, t.size)])
    (directory / "dSU_t.dat").write_text(
        "".join(f" {a!r} {b!r}\r\n" for a, b in unseparated))
    figure = plots.plot_run_directory(directory, W_GeV=2.22, Q2_GeV2=1.6, epsilon=0.5)
    axes = data_axes(figure)
    assert len(axes) == 6
    files = [(runs[0], "dST_t.dat"), (runs[0], "dSL_t.dat"), (runs[0], "dSTT_t.dat"),
             (runs[0], "dSLT_t.dat"), (None, "dSU_t.dat"), (runs[1], "dS_t.dat")]
    for ax, (run, name) in zip(axes, files):
        (line,) = ax.get_lines()[1:]
        assert line.get_label() == name
        records = unseparated if run is None else run_file(run, name)
        assert_bitwise_equal(line.get_xdata(), records[:, 0])
        assert_bitwise_equal(line.get_ydata(), records[:, 1])
    assert [ax.get_xlabel() for ax in axes] == ["−t (GeV²)"] * 5 + ["φ (deg)"]
    assert figure._suptitle.get_text() == (
        f"Result files in {directory}\n"
        "$W$ = 2.22 GeV, $Q^2$ = 1.6 GeV², $\\varepsilon$ = 0.5")
    assert_nothing_clipped(figure)


def test_run_directory_with_files_of_different_runs_is_refused(tmp_path, capsys):
    # A choice-1 run at W = 2.22 GeV beside a choice-2 run at W = 1.95 GeV:
    # their -t columns differ, and the figure would mix two kinematics.
    directory = make_run_directory(tmp_path / "run", ["choice1-W2.22-Q1.60",
                                                      "choice2-W1.95-Q0.60"])
    with pytest.raises(plots.MixedRunsError):
        plots.plot_run_directory(directory)
    assert main(["plot", "run", str(directory), "--W", "2.22", "-o",
                 str(tmp_path / "x.png")]) == 2
    assert capsys.readouterr() == ("", (
        f"{COMMAND}: error: {directory}: dST_t.dat and dSU_t.dat come from different runs "
        "(their −t columns differ); draw the files of one run at a time\n"))
    assert not (tmp_path / "x.png").exists()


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
    (empty / "dSU_t.dat").write_bytes(b"\0" * 100_000)  # no line end: read in bounded pieces
    with pytest.raises(ValueError, match="record 1 is longer than 4096 bytes"):
        plots.plot_run_directory(empty)
    err = capsys.readouterr().err
    assert "no result files with records" in err and "no such directory" in err
    assert not (tmp_path / "x.png").exists()


def test_whole_console_run_then_its_figure(tmp_path, console_program):
    run = tmp_path / "run"
    run.mkdir()
    subprocess.run([str(console_program)], input=b"0.6\n0.8\n0.843\n1\n2.2\n1.6\n", cwd=run, check=True,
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


COMMAND = "python3 -m pion_electroproduction plot"
SEPARATED = ["plot", "separated", "--cutoffs", "0.6", "0.8", "0.843"]
PHI = ["plot", "phi", *EXAMPLE_ARGS]
NOT_DRAWN = "; a figure shows only points where the model has a value"
# W = 0.5 GeV lies below threshold, which the library tells only once it
# checks W against M_n + m_pi itself (before, the arithmetic called it ok).
BELOW_THRESHOLD_CHECKED = pep.evaluate(CUTOFFS, 0.5, 1.6, theta_rad=0.0).status != pep.STATUS_OK


# Figures of points where the model has no value are refused, with the point and
# its status: (arguments, the message after "cannot draw ").
@pytest.mark.parametrize("arguments, message", [
    (SEPARATED + ["--W", "1.0", "--Q2", "1.6"],
     "W = 1 GeV, Q² = 1.6 GeV², θ = 0 rad: below threshold (180 of the curve's 180 points are not ok)"),
    pytest.param(
        SEPARATED + ["--W", "0.5", "--Q2", "1.6"],
        "W = 0.5 GeV, Q² = 1.6 GeV², θ = 0 rad: below threshold (180 of the curve's 180 points are not ok)",
        marks=pytest.mark.xfail(not BELOW_THRESHOLD_CHECKED, strict=True,
                                reason="the library calls W = 0.5 GeV ok")),
    (SEPARATED + ["--W", "nan", "--Q2", "1.6"],
     "W = nan GeV, Q² = 1.6 GeV², θ = 0 rad: non-finite input (180 of the curve's 180 points are not ok)"),
    (SEPARATED + ["--W", "2.2", "3.0", "--Q2", "1.6", "-1.6"],
     "W = 3 GeV, Q² = -1.6 GeV², θ = 0 rad: unphysical input (180 of the curve's 180 points are not ok)"),
    (SEPARATED + ["--W", "1.0", "--Q2", "1.6", "--minus-t-max", "2"],
     "W = 1 GeV, Q² = 1.6 GeV², θ = 0 (−t_min): below threshold"),
    (SEPARATED + ["--W", "2.2", "--Q2", "1.6", "--minus-t-max", "nan"],
     "W = 2.2 GeV, Q² = 1.6 GeV², −t = nan GeV²: non-finite input "
     "(200 of the curve's 200 points are not ok)"),
    (PHI + ["--minus-t", "0.2", "50", "--epsilon", "0.5"],
     "W = 2.2 GeV, Q² = 1.6 GeV², −t = 50 GeV², ε = 0.5, φ = 1°: outside physical region "
     "(360 of the curve's 360 points are not ok)"),
])
def test_figures_of_points_without_a_value_are_refused(tmp_path, capsys, arguments, message):
    assert main(arguments + ["-o", str(tmp_path / "figure.png")]) == 2
    assert capsys.readouterr() == ("", f"{COMMAND}: error: cannot draw {message}{NOT_DRAWN}\n")
    assert list(tmp_path.iterdir()) == []


def test_a_curve_with_one_point_without_a_value_is_refused():
    with pytest.raises(ValueError) as raised:
        plots.plot_separated(CUTOFFS, 2.2, 1.6, minus_t_GeV2=[0.2, 50.0])
    assert str(raised.value) == ("cannot draw W = 2.2 GeV, Q² = 1.6 GeV², −t = 50 GeV²: outside "
                                 "physical region (1 of the curve's 2 points are not ok)" + NOT_DRAWN)


# Outputs that cannot be written: (output, message after "cannot write "), with
# {tmp} the test's folder; nothing is written anywhere.
@pytest.mark.parametrize("output, message", [
    ("{tmp}", "{tmp}: it is a folder"),
    ("{tmp}/folder", "{tmp}/folder: it is a folder"),         # no suffix added to a folder
    ("{tmp}/missing/figure.png", "{tmp}/missing/figure.png: the folder {tmp}/missing does not exist"),
    ("{tmp}/file.png/figure.png", "{tmp}/file.png/figure.png: a folder on its path is a file"),
    ("{tmp}/new/", "{tmp}/new/: the path names a folder"),
    ("/dev/full", "/dev/full: No space left on device"),      # written as it is, no /dev/full.png
])
def test_outputs_that_cannot_be_written(tmp_path, capsys, output, message):
    (tmp_path / "folder").mkdir()
    (tmp_path / "file.png").write_bytes(b"old")
    output, message = (text.format(tmp=tmp_path) for text in (output, message))
    made_by_mistake = not os.path.exists("/dev/full.png")
    try:
        status = main(SEPARATED + ["--W", "2.2", "--Q2", "1.6", "-o", output])
    finally:
        if made_by_mistake and os.path.exists("/dev/full.png"):
            os.unlink("/dev/full.png")
            pytest.fail("/dev/full.png was made")
    assert status == 2
    assert capsys.readouterr() == ("", f"{COMMAND}: error: cannot write {message}\n")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["file.png", "folder"]
    assert list((tmp_path / "folder").iterdir()) == []
    assert (tmp_path / "file.png").read_bytes() == b"old"


def run_plot(arguments, cwd, **options):
    return subprocess.run([sys.executable, "-m", "pion_electroproduction", *arguments],
                          cwd=cwd, capture_output=True, **options)


def test_a_failed_write_leaves_the_old_figure_as_it_was(tmp_path):
    # A file size limit below the figure's size (a full disk): the old figure
    # stays whole, no temporary file is left, one line and status 2.
    old = tmp_path / "figure.png"
    old.write_bytes(b"the old figure")
    run = run_plot(SEPARATED + ["--W", "2.2", "--Q2", "1.6", "-o", "figure.png"], tmp_path,
                   preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (20_000, 20_000)))
    assert run.returncode == 2
    assert run.stderr.decode() == f"{COMMAND}: error: cannot write figure.png: File too large\n"
    assert run.stdout == b""
    assert [p.name for p in tmp_path.iterdir()] == ["figure.png"]
    assert old.read_bytes() == b"the old figure"


def test_how_an_existing_output_is_replaced(tmp_path):
    arguments = SEPARATED + ["--W", "2.2", "--Q2", "1.6", "--format", "svg", "-o"]
    # A file of another user, readable by its owner only, keeps owner and mode
    # (where the process may give it away: as root).
    private = tmp_path / "private.svg"
    private.write_text("old")
    os.chmod(private, 0o600)
    owner = (65534, 65534) if os.geteuid() == 0 else (os.geteuid(), os.getegid())
    os.chown(private, *owner)
    # A symbolic link is followed (the file it names is replaced, the link
    # stays), a dangling one makes the file it names; a hard link's other name
    # keeps the old content.
    (tmp_path / "target.svg").write_text("old")
    (tmp_path / "link.svg").symlink_to("target.svg")
    (tmp_path / "dangling.svg").symlink_to("made.svg")
    (tmp_path / "hard.svg").write_text("old")
    os.link(tmp_path / "hard.svg", tmp_path / "other-name.svg")
    for name in ("private.svg", "link.svg", "dangling.svg", "hard.svg"):
        run = run_plot(arguments + [name], tmp_path)
        assert (run.returncode, run.stderr, run.stdout) == (0, b"", f"{name}\n".encode())
    status = private.stat()
    assert (stat.S_IMODE(status.st_mode), status.st_uid, status.st_gid) == (0o600, *owner)
    assert (tmp_path / "link.svg").readlink() == pathlib.Path("target.svg")
    assert (tmp_path / "dangling.svg").readlink() == pathlib.Path("made.svg")
    for name in ("private.svg", "target.svg", "made.svg", "hard.svg"):
        assert "<svg" in (tmp_path / name).read_text(), name
    assert (tmp_path / "other-name.svg").read_text() == "old"
    assert not [p for p in tmp_path.iterdir() if p.name.endswith(".tmp")]
    # Standard output named as a file is written through, from its position:
    # appended to a log, which is never replaced; the figure's name is not printed.
    log = tmp_path / "log.txt"
    log.write_text("old log\n")
    with open(log, "ab") as stream:
        run = subprocess.run([sys.executable, "-m", "pion_electroproduction", *arguments,
                              "/dev/stdout"], cwd=tmp_path, stdout=stream, stderr=subprocess.PIPE)
    assert (run.returncode, run.stderr) == (0, b"")
    content = log.read_bytes()
    assert content.startswith(b"old log\n<?xml") and content.rstrip().endswith(b"</svg>")


def test_an_unprivileged_user_cannot_write_into_a_folder_of_roots():
    if os.geteuid() != 0:
        pytest.skip("needs root to run as another user")
    # A folder the user may enter and read but not write (pytest's own folders
    # are closed to other users).
    outer = pathlib.Path(tempfile.mkdtemp(prefix="pion-plot-"))
    try:
        os.chmod(outer, 0o755)
        folder = outer / "roots"
        folder.mkdir(mode=0o755)
        (folder / "figure.png").write_bytes(b"old")
        settings = outer / "matplotlib"  # matplotlib's own files, written by the user
        settings.mkdir()
        os.chmod(settings, 0o777)
        run = subprocess.run(
            ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", sys.executable, "-m",
             "pion_electroproduction", *SEPARATED, "--W", "2.2", "--Q2", "1.6", "-o",
             str(folder / "figure.png")], cwd="/", capture_output=True, text=True,
            env=dict(os.environ, MPLCONFIGDIR=str(settings)))
        assert run.returncode == 2
        assert run.stderr == f"{COMMAND}: error: cannot write {folder}/figure.png: Permission denied\n"
        assert [p.name for p in folder.iterdir()] == ["figure.png"]
        assert (folder / "figure.png").read_bytes() == b"old"
    finally:
        shutil.rmtree(outer)


def test_figures_leave_the_callers_matplotlib_backend_alone():
    # A backend chosen by the caller (not the Agg that the figures draw on)
    # stays chosen through every figure function, the fit's and comparison's too.
    script = """
import matplotlib
matplotlib.use("svg")
from pion_electroproduction import plots
from pion_electroproduction.comparison import compare
from pion_electroproduction.data import load_cross_sections
from pion_electroproduction.form_factor_fit import fit_pion_cutoff
data = load_cross_sections()
data = data.select(data.settings[:1])
plots.plot_separated((0.6, 0.8, 0.843), 2.2, 1.6, minus_t_max_GeV2=1.0, data=data)
plots.plot_phi((0.6, 0.8, 0.843), 2.2, 1.6, 0.2, 0.5)
plots.plot_comparison("dsigL_dt", [("given", compare(data))])
plots.plot_form_factor([fit_pion_cutoff(data, data.settings, model_ranges_GeV=None)],
                       reference_lambda_pi_GeV=0.6)
from pion_electroproduction import events
run = events.generator_config((0.6, 0.8, 0.843), (0.5, 3.0), (1.9, 2.4), (0.0, 0.5), seed=1,
                              beam_energy_GeV=6.0)
sample, _ = events.generate_events(run, 200)
plots.plot_event_distributions(events.kinematics_of(sample), run, bins=4)
import sys
print(matplotlib.get_backend(), "matplotlib.pyplot" in sys.modules)
"""
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == ["svg", "False"]


def test_bands_log_axes_and_data_on_a_figure_of_a_measured_setting():
    from pion_electroproduction.data import load_cross_sections
    data = load_cross_sections()
    figure = plots.plot_separated(CUTOFFS, 2.22, 1.6, minus_t_max_GeV2=0.6, log_y=True,
                                  data=data)
    axes = data_axes(figure)
    labels = legend_texts(figure)
    assert labels[0].endswith(", band") and labels[1].startswith("data W2.22 Q2=1.60")
    ends = pep.evaluate(CUTOFFS, 2.22, 1.6, theta_rad=0.0)
    band = pep.evaluate_band(CUTOFFS, 2.22, 1.6,
                             np.linspace(float(ends.minus_t_min_GeV2), 0.6, 200))
    for ax, field in zip(axes, ("dsigT_dt", "dsigL_dt", "dsigTT_dt", "dsigLT_dt")):
        assert ax.get_yscale() == "log"
        # One band, one curve, the data's error bars drawn above their markers.
        (fill,) = [c for c in ax.collections if c.get_paths() and len(c.get_paths()) == 1
                   and len(c.get_paths()[0].vertices) > 100]
        line = ax.get_lines()[0]
        sign = -1.0 if ax.get_ylabel().startswith("−") else 1.0
        assert_bitwise_equal(line.get_ydata(), sign * getattr(band.central, field))
        top = fill.get_paths()[0].vertices[:, 1]
        assert np.nanmax(top) == pytest.approx(np.nanmax(sign * np.concatenate(
            [band.lower[field], band.upper[field]])))
    # sigma_TT and sigma_LT are negative over the range (sigma_LT exactly zero at
    # theta = 0): drawn as -sigma on the log axis, and each panel says so; the
    # measured sigma_LT of this setting is positive, which that panel cannot show.
    assert [ax.get_ylabel().startswith("−") for ax in axes] == [False, False, True, True]
    (setting,) = plots.matching_settings(data, 2.22, 1.6)
    positive = int((data.values["dsigLT_dt"][data.points_of(setting)] >= 0).sum())
    assert [[t.get_text() for t in ax.texts] for ax in axes] == [
        [], [], [r"model values all negative: −d$\sigma_{TT}$/d$t$ drawn"],
        [r"model values all negative: −d$\sigma_{LT}$/d$t$ drawn" + "\n"
         f"{positive} data points ≥ 0 not drawn (log scale)"]]
    # No setting at W = 3 GeV: no data, one legend entry.
    assert len(legend_texts(plots.plot_separated(CUTOFFS, 3.0, 1.6, data=data))) == 1


# What a panel of a log axis shows and says: (model values, data values, the
# panel's sign, its note with X the quantity's name).
@pytest.mark.parametrize("model, measured, sign, note", [
    ([[0.3, 0.1], [0.2]], [], 1.0, None),
    ([[-0.3, -0.1], [-0.2]], [], -1.0, "model values all negative: −X drawn"),
    ([[-0.0, -0.1]], [], -1.0, "model values all negative: −X drawn"),   # sigma_LT at theta = 0
    ([[0.0, -0.1], [np.nan]], [], -1.0, "model values all negative: −X drawn"),
    ([[0.3, -0.1]], [], 1.0, "model values ≤ 0 not drawn (log scale)"),
    ([[0.0, 0.0]], [], 1.0, "no model value > 0: none on a log scale"),
    ([[0.3]], [[0.2, -0.1], [0.0]], 1.0, "2 data points ≤ 0 not drawn (log scale)"),
    ([[-0.3]], [[0.2, -0.1]], -1.0,
     "model values all negative: −X drawn\n1 data point ≥ 0 not drawn (log scale)"),
])
def test_what_a_panel_of_a_log_axis_says(model, measured, sign, note):
    from pion_electroproduction.plots import _common
    model = [np.array(v) for v in model]
    assert _common.log_panel_sign(model) == sign
    assert _common.log_panel_note("X", sign, model, [np.array(v) for v in measured]) == note


@pytest.mark.parametrize("cutoffs", [
    ["--cutoffs", "0.6,0.8,0.843", "--cutoffs", "0.5", "0.8", "0.843"],
    ["--cutoffs", "0.6,0.8,0.843", "0.5,0.8,0.843"],
])
def test_the_plot_command_takes_cutoffs_in_either_form_one_curve_per_set(tmp_path, cutoffs):
    output = tmp_path / "f.svg"
    assert main(["plot", "separated", *cutoffs, "--W", "2.22", "--Q2", "1.6", "--log-y",
                 "--log-x", "-o", str(output)]) == 0
    assert "<svg" in output.read_text()
    figure = plots.plot_separated([CUTOFFS, (0.5, 0.8, 0.843)], 2.22, 1.6, band=False)
    assert len(legend_texts(figure)) == 2


@pytest.mark.parametrize("arguments, message", [
    (["--cutoffs", "0.6,0.8"], "argument --cutoffs: '0.6,0.8': three numbers"),
    (["--cutoffs", "0.6", "0.8"], "argument --cutoffs: '0.6 0.8': three numbers"),
    (["--cutoffs", "0.6,0.8,0.843", "0.5"], "argument --cutoffs: '0.5': three numbers"),
    # The library's reader: no nan, and each cut-off positive.
    (["--cutoffs", "nan,0.8,0.843"], "'nan,0.8,0.843': three numbers Λπ,Λρ,ΛN in GeV are needed, "
     "e.g. 0.6,0.8,0.843 (malformed number 'nan' in 'nan,0.8,0.843')"),
    (["--cutoffs", "0.6", "0", "0.843"], "(the cut-offs must be positive (GeV))"),
])
def test_cutoffs_that_are_not_sets_of_three_are_refused(capsys, arguments, message):
    with pytest.raises(SystemExit) as ended:
        main(["plot", "separated", *arguments, "--W", "2.2", "--Q2", "1.6"])
    assert ended.value.code == 2
    assert message in capsys.readouterr().err


# ---------------------------------------------------------------- events

EVENT_RUN = ["--cutoffs", "0.6,0.8,0.843", "--beam-energy", "6", "--Q2", "0.5:3", "--W", "1.9:2.4",
             "--t", "0:0.5", "--seed", "4"]


def png_text(path):
    """The tEXt entries of a PNG file."""
    data = pathlib.Path(path).read_bytes()
    entries, at = {}, 8
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        if data[at + 4:at + 8] == b"tEXt":
            key, _, value = data[at + 8:at + 8 + length].partition(b"\0")
            entries[key.decode()] = value.decode("latin-1")
        at += 12 + length
    return entries


def test_event_figure_shows_the_histograms_against_the_models_bins():
    from pion_electroproduction import events
    run = events.generator_config(CUTOFFS, (0.5, 3.0), (1.9, 2.4), (0.0, 0.5), seed=4,
                                  beam_energy_GeV=6.0)
    sample, _ = events.generate_events(run, 3000)
    kinematics = events.kinematics_of(sample)
    figure = plots.plot_event_distributions(kinematics, run, bins=8)
    axes = data_axes(figure)
    assert [ax.get_xlabel() for ax in axes] == ["−t (GeV²)", "φ (deg)", "Q² (GeV²)", "W (GeV)"]
    assert all(ax.get_ylabel() == "events per bin" for ax in axes)
    for ax, variable in zip(axes, events.HISTOGRAM_VARIABLES):
        edges = np.linspace(*run[variable], 9)
        want = events.compare_histogram(kinematics[variable], kinematics["weight"], edges,
                                        events.expected_bin_sigmas(run, variable, edges))
        (stairs,) = [p for p in ax.patches if hasattr(p, "get_data")]
        assert_bitwise_equal(stairs.get_data().values, want.expected)
        assert_bitwise_equal(stairs.get_data().edges, edges)
        (points,) = ax.containers
        assert_bitwise_equal(points.lines[0].get_ydata(), np.histogram(kinematics[variable],
                                                                       edges)[0].astype(float))
        model, generated = (t.get_text() for t in ax.get_legend().get_texts())
        assert f"χ²/ndf = {want.chi2:.1f}/{want.ndf}" in model and generated == "generated events"
    # Q^2 falls by more than EVENT_LOG_RANGE over the window: a log axis there only.
    assert [ax.get_yscale() for ax in axes] == ["linear", "linear", "log", "linear"]
    assert "3000 unweighted events, seed 4" in figure.texts[0].get_text()
    assert_nothing_clipped(figure)


def test_event_figure_from_the_generate_commands_table(tmp_path, console_program, capsys):
    table = tmp_path / "kinematics.csv"
    subprocess.run([str(console_program), "generate", *EVENT_RUN, "--events", "2000",
                    "-o", str(tmp_path / "events.hepmc"), "--kinematics-csv", str(table)],
                   check=True, capture_output=True)
    figure = tmp_path / "events"
    assert main(["plot", "events", str(table), "--bins", "6", "-o", str(figure)]) == 0
    assert capsys.readouterr().out == f"{figure}.png\n"
    text = png_text(f"{figure}.png")
    assert text["Software"] == f"pion_electroproduction {pep.__version__}"
    for part in (f"plot events {table} --bins 6", f"pion_electroproduction {pep.__version__} "
                 "generate --cutoffs=0.6,0.8,0.843 --beam-energy=6", "--seed=4", "--events=2000"):
        assert part in text["Description"], (part, text["Description"])
    # A failed write (a file size limit below the figure's size) leaves the old
    # figure whole and no temporary file.
    old = tmp_path / "old.png"
    old.write_bytes(b"the old figure")
    failed = run_plot(["plot", "events", str(table), "--bins", "6", "-o", "old.png"], tmp_path,
                      preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE,
                                                            (20_000, 20_000)))
    assert failed.returncode == 2
    assert failed.stderr.decode() == f"{COMMAND}: error: cannot write old.png: File too large\n"
    assert sorted(p.name for p in tmp_path.iterdir()) == [
        "events.hepmc", "events.png", "kinematics.csv", "old.png"]
    assert old.read_bytes() == b"the old figure"


@pytest.mark.parametrize("content, message", [
    ("event,trial\n0,1\n", "is not a kinematics table of generate: no options line"),
    ("# options: --seed=1\nevent,trial,Q2_GeV2\n", "the columns W_GeV, minus_t_GeV2"),
])
def test_a_file_that_is_no_kinematics_table_is_refused(tmp_path, capsys, content, message):
    table = tmp_path / "table.csv"
    table.write_text(content)
    assert main(["plot", "events", str(table), "-o", str(tmp_path / "f.png")]) == 2
    out, err = capsys.readouterr()
    assert out == "" and err.startswith(f"{COMMAND}: error: {table}") and message in err
    assert err.count("\n") == 1
    assert sorted(p.name for p in tmp_path.iterdir()) == ["table.csv"]
