"""Figures of the cross sections with matplotlib, without a display.

The figures are made as :class:`matplotlib.figure.Figure` objects on the Agg
canvas (no pyplot, no GUI backend, nothing that needs a display); each
function returns its Figure, and :func:`save_figure` writes it as PNG (the
default), PDF or SVG.

Functions
---------
plot_separated
    dσ_T/dt, dσ_L/dt, dσ_TT/dt, dσ_LT/dt against −t in a 2 × 2 figure, one curve
    per (W, Q²) and cut-off set.
plot_phi
    dσ/dt against φ at one −t (per curve: W, Q², −t, ε and a cut-off set).
plot_run_directory
    The same figures from the result files a console run left in a directory.
save_figure
    Writes a figure; the format from the file suffix or given.

A figure shows only points where the model has a value: `plot_separated` and
`plot_phi` refuse (ValueError) a curve with a point whose status is not ok
(below threshold, outside the physical region, a non-finite or unphysical
input, ...), naming the point and its status.

A figure file is written to a temporary file beside it and renamed over it
(`output_files.replace_file`): a failed write leaves the old figure as it was.
A path without a suffix gets the format's (``figure`` -> ``figure.png``)
unless it names an existing file that is not a regular file or an open
descriptor (``/dev/stdout``, ``/dev/null``, a named pipe): those are written
as given, never replaced. A folder is refused.

Units: W in GeV, Q² and −t in GeV², φ in degrees, cut-offs in GeV, cross
sections in μb/GeV².
"""

from __future__ import annotations

import itertools
import os
import pathlib
from typing import Any, Iterable, List, Optional, Sequence, Tuple, Union

import numpy as np
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.figure import Figure

from .evaluation import STATUS_OK, evaluate, status_text
from .output_files import Target, plan_target, replace_file
from .result_files import read_run_directory

__all__ = [
    "FORMATS",
    "plot_separated",
    "plot_phi",
    "plot_run_directory",
    "save_figure",
    "figure_target",
    "write_figure",
    "console_grid_angles",
]

#: The file formats that :func:`save_figure` writes.
FORMATS = ("png", "pdf", "svg")

#: The model's single-precision pi as a double: the console's grid angles use it.
PI_SINGLE = float(np.float32(np.pi))

MINUS_T_LABEL = "−t (GeV²)"
PHI_LABEL = "φ (deg)"
CROSS_SECTION_UNIT = "μb/GeV²"

# The four separated cross sections: Result attribute, result file, axis name.
SEPARATED = (
    ("dsigT_dt", "dST_t.dat", r"d$\sigma_T$/d$t$"),
    ("dsigL_dt", "dSL_t.dat", r"d$\sigma_L$/d$t$"),
    ("dsigTT_dt", "dSTT_t.dat", r"d$\sigma_{TT}$/d$t$"),
    ("dsigLT_dt", "dSLT_t.dat", r"d$\sigma_{LT}$/d$t$"),
)
UNSEPARATED_NAME = r"d$\sigma_U$/d$t$"
FULL_NAME = r"d$\sigma$/d$t$"

# Figure geometry, inches: a panel of the 2 x 2 figure, a single panel, one legend line.
PANEL_SIZE = (5.0, 3.6)
SINGLE_SIZE = (6.4, 4.4)
LEGEND_LINE = 0.28
# Points of the -t grid when only its upper end is given.
GRID_POINTS = 200
# Resolution of PNG files, dots per inch.
PNG_DPI = 150

PathLike = Union[str, "os.PathLike[str]"]


def console_grid_angles() -> np.ndarray:
    """The console program's 180 pion angles θ_i = i π_f / 180, rad (i = 0 … 179)."""
    return np.arange(180, dtype=np.float64) * PI_SINGLE / 180.0


def _new_figure(width: float, height: float) -> Figure:
    figure = Figure(figsize=(width, height), layout="constrained")
    FigureCanvasAgg(figure)
    return figure


def _cutoff_sets(cutoffs: Any) -> List[Tuple[float, float, float]]:
    array = np.asarray(cutoffs, dtype=np.float64)
    if array.ndim == 1:
        array = array[np.newaxis, :]
    if array.ndim != 2 or array.shape[1] != 3 or array.shape[0] == 0:
        raise ValueError(
            "cutoffs must be three values (Lambda_pi, Lambda_rho, Lambda_N) in GeV "
            f"or a sequence of such triples, got shape {np.shape(cutoffs)}"
        )
    return [tuple(float(v) for v in row) for row in array]  # type: ignore[misc]


def _values(name: str, value: Any) -> List[float]:
    array = np.atleast_1d(np.asarray(value, dtype=np.float64))
    if array.ndim != 1 or array.size == 0:
        raise ValueError(f"{name} must be a number or a flat sequence of numbers")
    return [float(v) for v in array]


def _zip_kinematics(**named: Any) -> List[Tuple[float, ...]]:
    lists = {name: _values(name, value) for name, value in named.items()}
    n = max(len(v) for v in lists.values())
    for name, v in lists.items():
        if len(v) not in (1, n):
            raise ValueError(
                f"{', '.join(lists)} must have one value or {n} values each, {name} has {len(v)}"
            )
    return [tuple(v[i] if len(v) > 1 else v[0] for v in lists.values()) for i in range(n)]


def _cutoff_label(cutoffs: Tuple[float, float, float]) -> str:
    return (
        r"($\Lambda_\pi$, $\Lambda_\rho$, $\Lambda_N$) = "
        f"({cutoffs[0]:g}, {cutoffs[1]:g}, {cutoffs[2]:g}) GeV"
    )


def _kinematics_label(W: float, Q2: float) -> str:
    return f"$W$ = {W:g} GeV, $Q^2$ = {Q2:g} GeV²"


def _refuse_failed_points(result: Any, W: float, Q2: float, point: Any) -> None:
    """Raises ValueError if a point of `result` is not ok; `point(i)` names point i."""
    status = np.atleast_1d(np.asarray(result.status))
    failed = np.flatnonzero(status != STATUS_OK)
    if failed.size == 0:
        return
    i = int(failed[0])
    count = (f" ({failed.size} of the curve's {status.size} points are not ok)"
             if status.size > 1 else "")
    raise ValueError(
        f"cannot draw W = {W:g} GeV, Q² = {Q2:g} GeV², {point(i)}: "
        f"{status_text(int(status[i]))}{count}; a figure shows only points "
        "where the model has a value"
    )


def _decorate(axes: Any, xlabel: str, ylabel: str) -> None:
    axes.axhline(0.0, color="0.75", linewidth=0.8, zorder=0)
    axes.set_xlabel(xlabel)
    axes.set_ylabel(ylabel)
    axes.grid(True, color="0.92", linewidth=0.6)


def _legend_row(figure: Figure, cell: Any, handles: list, labels: list) -> None:
    axes = figure.add_subplot(cell)
    axes.axis("off")
    axes.legend(handles, labels, loc="center", frameon=False, fontsize="small")


def _separated_figure(curves: int, title: Optional[str]) -> Tuple[Figure, list, Any]:
    legend_height = LEGEND_LINE * (curves + 0.6)
    figure = _new_figure(2 * PANEL_SIZE[0], 2 * PANEL_SIZE[1] + legend_height)
    grid = figure.add_gridspec(3, 2, height_ratios=[PANEL_SIZE[1], PANEL_SIZE[1], legend_height])
    axes = [figure.add_subplot(grid[i // 2, i % 2]) for i in range(4)]
    for ax, (_, _, name) in zip(axes, SEPARATED):
        _decorate(ax, MINUS_T_LABEL, f"{name} ({CROSS_SECTION_UNIT})")
    if title:
        figure.suptitle(title)
    return figure, axes, grid[2, :]


def plot_separated(
    cutoffs: Any,
    W_GeV: Any,
    Q2_GeV2: Any,
    *,
    minus_t_GeV2: Any = None,
    minus_t_max_GeV2: Optional[float] = None,
    title: Optional[str] = None,
) -> Figure:
    """The four separated cross sections against −t in a 2 × 2 figure.

    One curve per (W, Q²) pair and cut-off set; the legend names them.

    Parameters
    ----------
    cutoffs : three floats, or a sequence of such triples
        (Λπ, Λρ, ΛN) in GeV; several sets give several curves.
    W_GeV, Q2_GeV2 : float or sequence of floats
        W in GeV and Q² in GeV²; sequences of one length are taken in pairs
        (a single value goes with every value of the other).
    minus_t_GeV2 : array_like, optional
        The −t values of the curves, GeV².
    minus_t_max_GeV2 : float, optional
        Without ``minus_t_GeV2``: the curves run over 200 points from −t_min of
        their (W, Q²) to this −t (or −t_max, if lower).
    title : str, optional
        The figure's title.

    Without ``minus_t_GeV2`` and ``minus_t_max_GeV2`` the curves are at the
    console program's 180 angles θ = 0°, 1°, …, 179° (its choice-1 points).

    Returns
    -------
    matplotlib.figure.Figure

    Raises
    ------
    ValueError
        A point of a curve where the model has no value (its status is not
        ok: below threshold, outside the physical region, ...); the message
        names the point and the status.
    """
    sets = _cutoff_sets(cutoffs)
    kinematics = _zip_kinematics(W_GeV=W_GeV, Q2_GeV2=Q2_GeV2)
    curves = list(itertools.product(kinematics, sets))
    figure, axes, legend_spec = _separated_figure(len(curves), title)
    handles, labels = [], []
    for (W, Q2), cut in curves:
        if minus_t_GeV2 is not None:
            grid = np.asarray(minus_t_GeV2, dtype=np.float64)
            result = evaluate(cut, W, Q2, grid)
            _refuse_failed_points(result, W, Q2,
                                  lambda i: f"−t = {np.atleast_1d(grid).ravel()[i]:g} GeV²")
        elif minus_t_max_GeV2 is not None:
            ends = evaluate(cut, W, Q2, theta_rad=0.0)
            _refuse_failed_points(ends, W, Q2, lambda i: "θ = 0 (−t_min)")
            low = float(ends.minus_t_min_GeV2)
            high = min(float(minus_t_max_GeV2), float(ends.minus_t_max_GeV2))
            grid = np.linspace(low, high, GRID_POINTS)
            result = evaluate(cut, W, Q2, grid)
            _refuse_failed_points(result, W, Q2, lambda i: f"−t = {grid[i]:g} GeV²")
        else:
            angles = console_grid_angles()
            result = evaluate(cut, W, Q2, theta_rad=angles)
            _refuse_failed_points(result, W, Q2, lambda i: f"θ = {angles[i]:g} rad")
        line = None
        for ax, (field, _, _) in zip(axes, SEPARATED):
            (line,) = ax.plot(result.minus_t_GeV2, getattr(result, field), linewidth=1.4,
                              color=None if line is None else line.get_color())
        handles.append(line)
        labels.append(f"{_kinematics_label(W, Q2)}, {_cutoff_label(cut)}")
    _legend_row(figure, legend_spec, handles, labels)
    return figure


def plot_phi(
    cutoffs: Any,
    W_GeV: Any,
    Q2_GeV2: Any,
    minus_t_GeV2: Any,
    epsilon: Any,
    *,
    phi_deg: Any = None,
    title: Optional[str] = None,
) -> Figure:
    """dσ/dt(ε, φ) against φ at one −t.

    One curve per (W, Q², −t, ε) tuple and cut-off set; the legend names them.

    Parameters
    ----------
    cutoffs : three floats, or a sequence of such triples
        (Λπ, Λρ, ΛN) in GeV.
    W_GeV, Q2_GeV2, minus_t_GeV2, epsilon : float or sequence of floats
        W (GeV), Q² (GeV²), −t (GeV²) and the photon polarisation ε; sequences
        of one length are taken together, single values go with every curve.
    phi_deg : array_like, optional
        The φ values, degrees; default the console's φ = 1°, 2°, …, 360°.
    title : str, optional
        The figure's title.

    Returns
    -------
    matplotlib.figure.Figure

    Raises
    ------
    ValueError
        A point where the model has no value (its status is not ok), named
        with its status.
    """
    sets = _cutoff_sets(cutoffs)
    kinematics = _zip_kinematics(W_GeV=W_GeV, Q2_GeV2=Q2_GeV2, minus_t_GeV2=minus_t_GeV2,
                                 epsilon=epsilon)
    phi = np.arange(1.0, 361.0) if phi_deg is None else np.asarray(phi_deg, dtype=np.float64)
    curves = list(itertools.product(kinematics, sets))
    legend_height = LEGEND_LINE * (len(curves) + 0.6)
    figure = _new_figure(SINGLE_SIZE[0] + 1.6, SINGLE_SIZE[1] + legend_height)
    grid = figure.add_gridspec(2, 1, height_ratios=[SINGLE_SIZE[1], legend_height])
    ax = figure.add_subplot(grid[0])
    _decorate(ax, PHI_LABEL, f"{FULL_NAME} ({CROSS_SECTION_UNIT})")
    _phi_ticks(ax)
    handles, labels = [], []
    for (W, Q2, t, eps), cut in curves:
        result = evaluate(cut, W, Q2, t, epsilon=eps, phi_deg=phi)
        _refuse_failed_points(
            result, W, Q2,
            lambda i: f"−t = {t:g} GeV², ε = {eps:g}, φ = {np.atleast_1d(phi).ravel()[i]:g}°")
        (line,) = ax.plot(phi, result.dsig_dt_phi, linewidth=1.4)
        handles.append(line)
        labels.append(
            f"{_kinematics_label(W, Q2)}, $-t$ = {t:g} GeV², $\\varepsilon$ = {eps:g}, "
            f"{_cutoff_label(cut)}"
        )
    if title:
        figure.suptitle(title)
    _legend_row(figure, grid[1], handles, labels)
    return figure


def _phi_ticks(ax: Any) -> None:
    ax.set_xlim(0.0, 360.0)
    ax.set_xticks(np.arange(0.0, 361.0, 60.0))


def _plot_records(ax: Any, x: np.ndarray, y: np.ndarray, file_name: str) -> None:
    finite = np.isfinite(x) & np.isfinite(y)
    if finite.any():
        ax.plot(x, y, linewidth=1.4, label=file_name)
        ax.legend(loc="best", fontsize="small")
    else:
        ax.text(0.5, 0.5, f"{file_name}: no finite values", transform=ax.transAxes,
                ha="center", va="center", color="0.4")


def plot_run_directory(path: PathLike = ".", *, title: Optional[str] = None) -> Figure:
    """The figures of the result files that a console run left in ``path``.

    Reads whichever of dST_t.dat, dSL_t.dat, dSTT_t.dat, dSLT_t.dat (choice 1),
    dSU_t.dat (choice 2) and dS_t.dat (choice 3) exist and hold records, and
    draws the separated cross sections against −t in a 2 × 2 block, dσ_U/dt
    against −t and dσ/dt against φ below it. The files do not record W, Q² or
    the cut-offs; each panel names its file.

    Parameters
    ----------
    path : str or path-like
        The directory of the run (default: the working directory).
    title : str, optional
        The figure's title; default names the directory.

    Returns
    -------
    matplotlib.figure.Figure

    Raises
    ------
    FileNotFoundError
        No directory, or none of the six files holds records.
    ValueError
        A record that is not two numbers.
    """
    directory = pathlib.Path(path)
    found = read_run_directory(directory)
    if not found:
        raise FileNotFoundError(f"no result files with records in {directory}")
    separated = [s for s in SEPARATED if s[1] in found]
    others = [name for name in ("dSU_t.dat", "dS_t.dat") if name in found]
    rows = (2 if separated else 0) + (1 if others else 0)
    figure = _new_figure(2 * PANEL_SIZE[0], rows * PANEL_SIZE[1] + 0.4)
    grid = figure.add_gridspec(rows, 2)
    if separated:
        for i, (_, file_name, name) in enumerate(SEPARATED):
            ax = figure.add_subplot(grid[i // 2, i % 2])
            _decorate(ax, MINUS_T_LABEL, f"{name} ({CROSS_SECTION_UNIT})")
            if file_name in found:
                _plot_records(ax, *found[file_name], file_name)
            else:
                ax.text(0.5, 0.5, f"{file_name}: no records", transform=ax.transAxes,
                        ha="center", va="center", color="0.4")
    for column, file_name in enumerate(others):
        ax = figure.add_subplot(grid[rows - 1, column])
        if file_name == "dSU_t.dat":
            _decorate(ax, MINUS_T_LABEL, f"{UNSEPARATED_NAME} ({CROSS_SECTION_UNIT})")
        else:
            _decorate(ax, PHI_LABEL, f"{FULL_NAME} ({CROSS_SECTION_UNIT})")
            _phi_ticks(ax)
        _plot_records(ax, *found[file_name], file_name)
    figure.suptitle(title if title is not None else f"Result files in {directory}")
    return figure


def figure_format(path: PathLike, format: Optional[str] = None) -> str:
    """The format a figure is written in: ``format``, else the suffix of ``path``, else png.

    Raises
    ------
    ValueError
        A format not in :data:`FORMATS`, or one that contradicts the suffix.
    """
    suffix = pathlib.Path(path).suffix.lower().lstrip(".")
    if format is not None:
        format = format.lower()
        if format not in FORMATS:
            raise ValueError(f"format must be one of {', '.join(FORMATS)}, got {format!r}")
        if suffix in FORMATS and suffix != format:
            raise ValueError(f"the file {os.fspath(path)!r} does not end in .{format}")
        return format
    if suffix in FORMATS:
        return suffix
    if suffix:
        raise ValueError(
            f"cannot tell the format from the suffix .{suffix}; use .png, .pdf or .svg"
        )
    return "png"


def figure_target(path: PathLike, format: Optional[str] = None) -> Tuple[Target, str]:
    """Where and in which format :func:`save_figure` writes a figure.

    The format is ``format`` or the suffix of ``path`` (default png). A path
    without a suffix gets the format's, unless it names an existing file that
    is not a regular file or an open descriptor (``/dev/stdout``,
    ``/dev/full``, a named pipe): those are written as given. Nothing is
    written.

    Raises
    ------
    ValueError
        The format cannot be told or contradicts the suffix.
    output_files.OutputError
        The path cannot be written: a folder, a missing folder, ...
    """
    chosen = figure_format(path, format)
    text = os.fspath(path)
    target = plan_target(text)
    if not pathlib.Path(text).suffix and target.kind == "replace":
        target = plan_target(text + "." + chosen)
    return target, chosen


def write_figure(figure: Figure, target: Target, format: str) -> None:
    """Writes ``figure`` in ``format`` to a target of :func:`figure_target`
    (through a temporary file renamed over a regular file)."""
    with replace_file(target) as stream:
        figure.savefig(stream, format=format, dpi=PNG_DPI if format == "png" else None)


def save_figure(figure: Figure, path: PathLike, format: Optional[str] = None) -> pathlib.Path:
    """Writes ``figure`` to ``path`` as PNG (default), PDF or SVG.

    The format is ``format`` or the suffix of ``path``; a path without a
    suffix gets the format's (see :func:`figure_target`). The file is written
    to a temporary file in its folder and renamed over the old one, so that a
    failure leaves the old figure as it was. Returns the path written.

    Raises
    ------
    ValueError
        The format cannot be told or contradicts the suffix.
    output_files.OutputError
        The figure cannot be written (the message names the path and why).
    """
    target, chosen = figure_target(path, format)
    write_figure(figure, target, chosen)
    return pathlib.Path(target.path)
