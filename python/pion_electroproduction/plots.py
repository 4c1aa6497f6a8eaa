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
plot_comparison
    Measured points and the model against −t, one panel per setting (the
    figures of the ``fit`` and ``compare`` commands).
plot_form_factor
    The fitted Fπ against Q², statistical and model uncertainties.
plot_event_distributions
    Histograms of generated events in −t, φ, Q² and W against the model's
    expected counts from its quadrature (the figure of ``plot events``).
matching_settings
    The settings of a data table at a curve's W and Q² (for the overlay).
save_figure
    Writes a figure; the format from the file suffix or given.

Every figure of the package comes from this module, drawn on its own Agg
canvas: the caller's matplotlib backend (``matplotlib.get_backend()``) and
pyplot's state are never touched.

The curves of `plot_separated` and `plot_phi` carry by default the model's
uncertainty band (`model_uncertainty`: Λρ and ΛN varied by ±0.1 GeV), drawn
as a lighter area of the curve's colour and named in its legend entry.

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
from .model_uncertainty import DEFAULT_NUCLEON_RANGE_GEV, DEFAULT_RHO_RANGE_GEV, evaluate_band
from .output_files import Target, plan_target, replace_file
from .result_files import read_run_directory

__all__ = [
    "FORMATS",
    "plot_separated",
    "plot_phi",
    "plot_run_directory",
    "plot_comparison",
    "plot_form_factor",
    "plot_event_distributions",
    "matching_settings",
    "MixedRunsError",
    "save_figure",
    "write_png_stream",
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

#: A curve's (W, Q²) matches a setting of a data table when its nominal W and
#: Q² lie within these of the curve's (GeV, GeV²): the data are then drawn with it.
DATA_W_TOLERANCE_GEV = 0.025
DATA_Q2_TOLERANCE_GEV2 = 0.025

#: The reaction and model, named in every model figure.
REACTION = r"$\gamma^* p \to \pi^+ n$, Regge $\pi$ + $\rho$ exchange"
# Opacity of a model-uncertainty band.
BAND_ALPHA = 0.25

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


def _decorate(axes: Any, xlabel: str, ylabel: str, *, log_x: bool = False,
              log_y: bool = False) -> None:
    if not log_y:
        axes.axhline(0.0, color="0.75", linewidth=0.8, zorder=0)
    axes.set_xlabel(xlabel)
    axes.set_ylabel(ylabel)
    axes.grid(True, color="0.92", linewidth=0.6)
    if log_x:
        axes.set_xscale("log")
    if log_y:
        axes.set_yscale("log")


def _legend_row(figure: Figure, cell: Any, handles: list, labels: list) -> None:
    axes = figure.add_subplot(cell)
    axes.axis("off")
    axes.legend(handles, labels, loc="center", frameon=False, fontsize="small")


def _model_title(title: Optional[str], band: bool, rho_range: float, nucleon_range: float) -> str:
    """The figure's title: the user's, else the reaction and the band's rule."""
    if title:
        return title
    if not band:
        return REACTION
    return (f"{REACTION}; bands: $\\Lambda_\\rho$ ± {rho_range:g} GeV, "
            f"$\\Lambda_N$ ± {nucleon_range:g} GeV")


def _separated_figure(curves: int, title: str) -> Tuple[Figure, list, Any]:
    legend_height = LEGEND_LINE * (curves + 0.6)
    figure = _new_figure(2 * PANEL_SIZE[0], 2 * PANEL_SIZE[1] + legend_height)
    grid = figure.add_gridspec(3, 2, height_ratios=[PANEL_SIZE[1], PANEL_SIZE[1], legend_height])
    axes = [figure.add_subplot(grid[i // 2, i % 2]) for i in range(4)]
    figure.suptitle(title, fontsize="medium")
    return figure, axes, grid[2, :]


def matching_settings(data: Any, W_GeV: float, Q2_GeV2: float) -> list:
    """The settings of ``data`` (a `data.MeasuredCrossSections`) whose nominal
    W and Q² lie within `DATA_W_TOLERANCE_GEV` and `DATA_Q2_TOLERANCE_GEV2`
    of (W, Q²), in the table's order."""
    return [s for s in data.settings
            if abs(s.W_nominal_GeV - W_GeV) <= DATA_W_TOLERANCE_GEV
            and abs(s.Q2_nominal_GeV2 - Q2_GeV2) <= DATA_Q2_TOLERANCE_GEV2]


def _panel_sign(values: Iterable[np.ndarray]) -> float:
    """−1 where every finite value of the panel is negative (drawn as −value
    on a log scale), else +1."""
    finite = [v[np.isfinite(v)] for v in values]
    finite = [v for v in finite if v.size]
    return -1.0 if finite and all((v < 0.0).all() for v in finite) else 1.0


def plot_separated(
    cutoffs: Any,
    W_GeV: Any,
    Q2_GeV2: Any,
    *,
    minus_t_GeV2: Any = None,
    minus_t_max_GeV2: Optional[float] = None,
    title: Optional[str] = None,
    band: bool = True,
    rho_range_GeV: float = DEFAULT_RHO_RANGE_GEV,
    nucleon_range_GeV: float = DEFAULT_NUCLEON_RANGE_GEV,
    log_x: bool = False,
    log_y: bool = False,
    data: Any = None,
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
        The figure's title; default the reaction, the model and the band's rule.
    band : bool
        Draw each curve's model-uncertainty band (`evaluate_band`, default True).
    rho_range_GeV, nucleon_range_GeV : float
        The band's variations of Λρ and ΛN, GeV (default 0.1 each).
    log_x, log_y : bool
        Logarithmic −t or cross-section axes. On a log y axis a panel whose
        values are all negative (σ_TT, σ_LT) is drawn as −value, its label
        says so; non-positive values of other panels are not drawn.
    data : data.MeasuredCrossSections, optional
        Measured points drawn with their uncertainties (the quadrature sum for
        σ_L) on the curves whose (W, Q²) matches a setting's nominal values
        (`matching_settings`), at the points' own −t.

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
    ranges: dict = dict(rho_range_GeV=rho_range_GeV, nucleon_range_GeV=nucleon_range_GeV)

    def evaluated(cut: Any, W: float, Q2: float, **where: Any) -> Tuple[Any, Any]:
        if band:
            b = evaluate_band(cut, W, Q2, **where, **ranges)
            return b.central, b
        return evaluate(cut, W, Q2, **where), None

    drawn = []
    for (W, Q2), cut in curves:
        if minus_t_GeV2 is not None:
            grid = np.asarray(minus_t_GeV2, dtype=np.float64)
            result, bands = evaluated(cut, W, Q2, minus_t_GeV2=grid)
            _refuse_failed_points(result, W, Q2,
                                  lambda i: f"−t = {np.atleast_1d(grid).ravel()[i]:g} GeV²")
        elif minus_t_max_GeV2 is not None:
            ends = evaluate(cut, W, Q2, theta_rad=0.0)
            _refuse_failed_points(ends, W, Q2, lambda i: "θ = 0 (−t_min)")
            low = float(ends.minus_t_min_GeV2)
            high = min(float(minus_t_max_GeV2), float(ends.minus_t_max_GeV2))
            grid = np.linspace(low, high, GRID_POINTS)
            result, bands = evaluated(cut, W, Q2, minus_t_GeV2=grid)
            _refuse_failed_points(result, W, Q2, lambda i: f"−t = {grid[i]:g} GeV²")
        else:
            angles = console_grid_angles()
            result, bands = evaluated(cut, W, Q2, theta_rad=angles)
            _refuse_failed_points(result, W, Q2, lambda i: f"θ = {angles[i]:g} rad")
        drawn.append(((W, Q2), cut, result, bands))

    overlays = []  # (setting, curve index) of the data drawn
    if data is not None:
        seen: list = []
        for k, ((W, Q2), _, _, _) in enumerate(drawn):
            for setting in matching_settings(data, W, Q2):
                if setting not in seen:
                    seen.append(setting)
                    overlays.append((setting, k))

    figure, axes, legend_spec = _separated_figure(
        len(curves) + len(overlays), _model_title(title, band, rho_range_GeV, nucleon_range_GeV))
    signs = []
    for ax, (field, _, name) in zip(axes, SEPARATED):
        values = [np.asarray(getattr(r, field)) for _, _, r, _ in drawn]
        sign = _panel_sign(values) if log_y else 1.0
        signs.append(sign)
        _decorate(ax, MINUS_T_LABEL,
                  f"{'−' if sign < 0 else ''}{name} ({CROSS_SECTION_UNIT})",
                  log_x=log_x, log_y=log_y)
    handles: list = []
    labels: list = []
    colours = []
    for (W, Q2), cut, result, bands in drawn:
        line: Any = None
        fill: Any = None
        for ax, sign, (field, _, _) in zip(axes, signs, SEPARATED):
            y = getattr(result, field)
            (line,) = ax.plot(result.minus_t_GeV2, y if sign > 0 else -y, linewidth=1.4,
                              color=None if line is None else line.get_color(), zorder=2)
            if bands is not None:
                low, high = bands.lower[field], bands.upper[field]
                if sign < 0:
                    low, high = -high, -low
                fill = ax.fill_between(result.minus_t_GeV2, low, high, color=line.get_color(),
                                       alpha=BAND_ALPHA, linewidth=0, zorder=1)
        colours.append(line.get_color())
        handles.append(line if fill is None else (fill, line))
        label = f"{_kinematics_label(W, Q2)}, {_cutoff_label(cut)}"
        if fill is not None:
            label += ", band"
        labels.append(label)
    for setting, k in overlays:
        points = data.points_of(setting)
        marks = None
        for ax, sign, (field, _, _) in zip(axes, signs, SEPARATED):
            marks = ax.errorbar(
                data.minus_t_GeV2[points], sign * data.values[field][points],
                yerr=data.uncertainty(field, "quadrature")[points], fmt="o",
                color=colours[k], markersize=3.5, markerfacecolor="white", capsize=2.5,
                elinewidth=1.0, barsabove=True, zorder=3)
        handles.append(marks)
        labels.append(f"data {setting.name} ($W$ = {setting.W_nominal_GeV:g} GeV, "
                      f"$Q^2$ = {setting.Q2_nominal_GeV2:g} GeV²)")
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
    band: bool = True,
    rho_range_GeV: float = DEFAULT_RHO_RANGE_GEV,
    nucleon_range_GeV: float = DEFAULT_NUCLEON_RANGE_GEV,
    log_y: bool = False,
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
        The figure's title; default the reaction, the model and the band's rule.
    band, rho_range_GeV, nucleon_range_GeV : optional
        The model-uncertainty band, as for :func:`plot_separated`.
    log_y : bool
        A logarithmic cross-section axis.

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
    _decorate(ax, PHI_LABEL, f"{FULL_NAME} ({CROSS_SECTION_UNIT})", log_y=log_y)
    _phi_ticks(ax)
    handles: list = []
    labels: list = []
    for (W, Q2, t, eps), cut in curves:
        if band:
            bands: Any = evaluate_band(cut, W, Q2, t, epsilon=eps, phi_deg=phi,
                                       rho_range_GeV=rho_range_GeV,
                                       nucleon_range_GeV=nucleon_range_GeV)
            result = bands.central
        else:
            bands, result = None, evaluate(cut, W, Q2, t, epsilon=eps, phi_deg=phi)
        _refuse_failed_points(
            result, W, Q2,
            lambda i: f"−t = {t:g} GeV², ε = {eps:g}, φ = {np.atleast_1d(phi).ravel()[i]:g}°")
        (line,) = ax.plot(phi, result.dsig_dt_phi, linewidth=1.4, zorder=2)
        label = (f"{_kinematics_label(W, Q2)}, $-t$ = {t:g} GeV², $\\varepsilon$ = {eps:g}, "
                 f"{_cutoff_label(cut)}")
        if bands is not None:
            fill = ax.fill_between(phi, bands.lower["dsig_dt_phi"], bands.upper["dsig_dt_phi"],
                                   color=line.get_color(), alpha=BAND_ALPHA, linewidth=0,
                                   zorder=1)
            handles.append((fill, line))
            labels.append(label + ", band")
        else:
            handles.append(line)
            labels.append(label)
    figure.suptitle(_model_title(title, band, rho_range_GeV, nucleon_range_GeV),
                    fontsize="medium")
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


class MixedRunsError(ValueError):
    """Result files of different runs in one directory (their −t columns differ)."""


def _refuse_mixed_runs(directory: pathlib.Path, found: dict) -> None:
    columns = [(name, found[name][0]) for name in
               ("dST_t.dat", "dSL_t.dat", "dSTT_t.dat", "dSLT_t.dat", "dSU_t.dat") if name in found]
    for name, column in columns[1:]:
        first_name, first = columns[0]
        if column.shape != first.shape or column.tobytes() != first.tobytes():
            raise MixedRunsError(
                f"{directory}: {first_name} and {name} come from different runs (their −t "
                "columns differ); draw the files of one run at a time")


def plot_run_directory(path: PathLike = ".", *, title: Optional[str] = None,
                       W_GeV: Optional[float] = None, Q2_GeV2: Optional[float] = None,
                       epsilon: Optional[float] = None) -> Figure:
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
    W_GeV, Q2_GeV2, epsilon : float, optional
        The run's kinematics as the user gives them (the files do not record
        them), named in the title.

    Returns
    -------
    matplotlib.figure.Figure

    Raises
    ------
    MixedRunsError
        Files of different runs: the −t columns of the −t files differ.
    FileNotFoundError
        No directory, or none of the six files holds records.
    ValueError
        A record that is not two numbers.
    """
    directory = pathlib.Path(path)
    found = read_run_directory(directory)
    if not found:
        raise FileNotFoundError(f"no result files with records in {directory}")
    _refuse_mixed_runs(directory, found)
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
    given = []
    if W_GeV is not None:
        given.append(f"$W$ = {W_GeV:g} GeV")
    if Q2_GeV2 is not None:
        given.append(f"$Q^2$ = {Q2_GeV2:g} GeV²")
    if epsilon is not None:
        given.append(f"$\\varepsilon$ = {epsilon:g}")
    heading = title if title is not None else f"Result files in {directory}"
    if given:
        heading += "\n" + ", ".join(given)
    figure.suptitle(heading)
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


# The metadata keys of the formats: the program, and a description of what
# the figure shows and how it was made.
_METADATA_KEYS = {"png": ("Software", "Description"), "pdf": ("Creator", "Subject"),
                  "svg": ("Creator", "Description")}


def write_figure(figure: Figure, target: Target, format: str,
                 description: Optional[str] = None) -> None:
    """Writes ``figure`` in ``format`` to a target of :func:`figure_target`
    (through a temporary file renamed over a regular file). A ``description``
    (the command, options and seed that made the figure) goes into the file's
    metadata with the program and its version."""
    metadata = None
    if description is not None:
        from . import __version__

        program, text = _METADATA_KEYS[format]
        metadata = {program: f"pion_electroproduction {__version__}", text: description}
    with replace_file(target) as stream:
        figure.savefig(stream, format=format, dpi=PNG_DPI if format == "png" else None,
                       metadata=metadata)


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


def write_png_stream(figure: Figure, stream: Any, *, dpi: int = 110, **options: Any) -> None:
    """Writes ``figure`` as PNG into an open binary stream (e.g. a file of an
    `output_files.OutputFolder`, which puts it into place atomically)."""
    figure.savefig(stream, format="png", dpi=dpi, **options)


# ---------------------------------------------------------------- data and fits

_AXIS_LABELS = {
    "dsigL_dt": r"$d\sigma_L/dt$ ($\mu$b/GeV$^2$)",
    "dsigT_dt": r"$d\sigma_T/dt$ ($\mu$b/GeV$^2$)",
    "dsigLT_dt": r"$d\sigma_{LT}/dt$ ($\mu$b/GeV$^2$)",
    "dsigTT_dt": r"$d\sigma_{TT}/dt$ ($\mu$b/GeV$^2$)",
}


def plot_comparison(
    observable: str,
    comparisons: Sequence[Tuple[str, Any]],
    *,
    model: Any = None,
    curve_points: int = 101,
) -> Figure:
    """`observable` against −t, one panel per setting: data and model.

    Each panel shows the data with their uncertainties (error bars above the
    markers), and for each (label, `comparison.Comparison`) the model at the
    points' own W, Q², −t (markers) and a curve at the setting's nominal W and
    Q² over the −t range of the data (line). Write it with
    :func:`write_png_stream` (``bbox_inches="tight"``) or :func:`save_figure`.
    """
    from .comparison import model_curve

    data = comparisons[0][1].data
    settings = data.settings
    columns = min(3, len(settings))
    rows = -(-len(settings) // columns)
    figure = Figure(figsize=(max(4.2 * columns, 6.4), 3.4 * rows + 1.0))
    FigureCanvasAgg(figure)
    axes = figure.subplots(rows, columns, squeeze=False)
    styles = [
        dict(color="tab:blue", marker="o", linestyle="--"),
        dict(color="tab:red", marker="s", linestyle="-"),
        dict(color="tab:green", marker="^", linestyle=":"),
    ]
    handles: dict = {}
    for k, setting in enumerate(settings):
        axis = axes[k // columns][k % columns]
        points = data.points_of(setting)
        t = data.minus_t_GeV2[points]
        span = t.max() - t.min()
        grid = np.linspace(max(t.min() - 0.15 * span, 0.0), t.max() + 0.15 * span, curve_points)
        error = comparisons[0][1].uncertainty(observable)[points]
        handles["data"] = axis.errorbar(
            t, data.values[observable][points], yerr=error, fmt="o", color="black",
            markersize=4, capsize=2, zorder=3, barsabove=True,
        )
        for (label, comparison), style in zip(comparisons, styles):
            triple = comparison.cutoffs[k]
            curve = model_curve(setting, triple, grid, model=model)[observable]
            (line,) = axis.plot(grid, curve, color=style["color"], linestyle=style["linestyle"])
            marks = axis.plot(
                t, comparison.model[observable][points], linestyle="none",
                marker=style["marker"], markerfacecolor="none", color=style["color"],
            )[0]
            handles[label] = (line, marks)
        axis.set_title(
            f"{setting.label}: W={setting.W_nominal_GeV:.2f} GeV, "
            f"Q$^2$={setting.Q2_nominal_GeV2:.2f} GeV$^2$",
            fontsize=10,
        )
        axis.set_xlabel(r"$-t$ (GeV$^2$)")
        axis.set_ylabel(_AXIS_LABELS[observable])
        axis.axhline(0.0, color="grey", linewidth=0.5)
        axis.grid(alpha=0.3)
    for k in range(len(settings), rows * columns):
        axes[k // columns][k % columns].set_visible(False)
    legend_handles = [handles["data"]]
    legend_labels = [
        f"data (σ_L uncertainty: {comparisons[0][1].error_model})"
        if observable == "dsigL_dt"
        else "data"
    ]
    for label, _ in comparisons:
        line, marks = handles[label]
        legend_handles += [marks, line]
        legend_labels += [
            f"model at each point's own W, Q², −t; {label}",
            f"model at the setting's nominal W, Q²; {label}",
        ]
    legend_columns = 2 if columns >= 3 else 1
    legend_rows = -(-len(legend_labels) // legend_columns)
    height = figure.get_figheight() + (0.25 * legend_rows if legend_columns == 1 else 0.0)
    figure.set_figheight(height)
    figure.legend(legend_handles, legend_labels, loc="lower center", ncol=legend_columns,
                  fontsize=9, frameon=False, bbox_to_anchor=(0.5, 0.0))
    figure.tight_layout(rect=(0, (0.15 + 0.25 * legend_rows) / height, 1, 1))
    return figure


def plot_form_factor(results: Sequence[Any], *, reference_lambda_pi_GeV: float) -> Figure:
    """The fitted Fπ against Q² and the monopole of the reference Λπ.

    Each fit (`form_factor_fit.FitResult`) gives a point per setting with its
    statistical (Hesse) error bar and, where the fit has one, an outer bar of
    the statistical and model uncertainties in quadrature.
    """
    from .form_factor_fit import pion_form_factor

    figure = Figure(figsize=(6.4, 4.6))
    FigureCanvasAgg(figure)
    axis = figure.subplots()
    points: dict = {}
    for result in results:
        for setting in result.settings:
            value, error = result.form_factor(setting.Q2_nominal_GeV2)
            model_error = result.form_factor_model_error(setting.Q2_nominal_GeV2)
            points.setdefault(setting.label, []).append(
                (setting.Q2_nominal_GeV2, value, error, model_error))
    markers = ["o", "s", "^", "D", "v", "P"]
    top = 0.0
    outer_drawn = False
    for (label, entries), marker in zip(sorted(points.items()), markers * 4):
        Q2, value, error, model_error = (np.asarray(c, dtype=float) for c in zip(*entries))
        top = max(top, float(Q2.max()))
        inner = axis.errorbar(Q2, value, yerr=error, fmt=marker, capsize=3, barsabove=True,
                              zorder=3, label=f"fitted to σ_L: {label} (stat.)")
        has_model = np.isfinite(model_error) & (model_error > 0.0)
        if has_model.any():
            total = np.hypot(error, np.where(has_model, model_error, 0.0))
            axis.errorbar(Q2, value, yerr=total, fmt="none", capsize=6, elinewidth=0.8,
                          color=inner[0].get_color(), alpha=0.6, zorder=2,
                          label=None if outer_drawn else "stat. ⊕ model (Λρ, ΛN varied)")
            outer_drawn = True
    grid = np.linspace(0.0, 1.15 * max(top, 0.1), 200)
    axis.plot(
        grid,
        pion_form_factor(grid, reference_lambda_pi_GeV),
        color="grey",
        linestyle="--",
        label=rf"monopole, reference $\Lambda_\pi$ = {reference_lambda_pi_GeV:g} GeV",
    )
    axis.set_xlabel(r"$Q^2$ (GeV$^2$)")
    axis.set_ylabel(r"$F_\pi(Q^2) = 1/(1 + Q^2/\Lambda_\pi^2)$")
    axis.set_xlim(0.0, grid[-1])
    axis.set_ylim(0.0, 1.05)
    axis.grid(alpha=0.3)
    axis.legend(fontsize=9)
    figure.tight_layout()
    return figure


# ---------------------------------------------------------------- events

#: The panels of :func:`plot_event_distributions`: the variable and its axis label.
EVENT_PANELS = (
    ("minus_t_GeV2", MINUS_T_LABEL),
    ("phi_deg", PHI_LABEL),
    ("Q2_GeV2", "Q² (GeV²)"),
    ("W_GeV", "W (GeV)"),
)


#: A panel whose expected counts span more than this factor gets a log scale.
EVENT_LOG_RANGE = 30.0


def _beams_text(config: Any) -> str:
    if config["setup"] == 0:
        return f"{config['electron_energy_GeV']:g} GeV electrons on protons at rest"
    return (f"{config['electron_energy_GeV']:g} GeV electrons on "
            f"{config['proton_energy_GeV']:g} GeV protons")


def plot_event_distributions(
    kinematics: Any,
    config: Any,
    *,
    bins: int = 20,
    title: Optional[str] = None,
    relative_tolerance: float = 1e-3,
) -> Figure:
    """Histograms of generated events in −t, φ, Q² and W against the model.

    Each panel shows the events' histogram over the window of the run (the
    sum of the event weights per bin with its error √Σw²; a logarithmic
    axis where the model's counts span more than `EVENT_LOG_RANGE`) and the model's
    expected counts: the cross section of each bin, with the other variables
    over the whole window, by the model's quadrature
    (`events.expected_bin_sigmas`), scaled to the events; the legend gives
    the χ² of the two (`events.compare_histogram`).

    Parameters
    ----------
    kinematics : mapping of str to array_like
        The columns ``minus_t_GeV2``, ``phi_deg``, ``Q2_GeV2``, ``W_GeV`` and
        ``weight`` (unweighted events: 1, or w/envelope for an overweight) or
        ``weight_nb`` (weighted), as `events.read_kinematics_table` gives
        them (``.columns``) or `events.kinematics_of` makes them.
    config : dict
        The run's configuration (`events.generator_config`,
        `events.config_from_options`): the window, the beams, the cut-offs
        and the seed.
    bins : int
        Bins per panel, over the window's range of the variable.
    title : str, optional
        The figure's title; default the reaction, the beams, the events and
        the seed.
    relative_tolerance : float
        The quadrature's tolerance per bin.

    Returns
    -------
    matplotlib.figure.Figure
    """
    from .events import compare_histogram, expected_bin_sigmas

    if not isinstance(bins, (int, np.integer)) or bins < 2:
        raise ValueError(f"bins must be an integer of at least 2, got {bins!r}")
    weighted = "weight_nb" in kinematics
    weights = np.asarray(kinematics["weight_nb" if weighted else "weight"], dtype=np.float64)
    count = weights.size
    figure = _new_figure(2 * PANEL_SIZE[0], 2 * PANEL_SIZE[1] + 0.9)
    grid = figure.add_gridspec(2, 2)
    y_label = "Σ weights per bin (nb)" if weighted else "events per bin"
    for k, (variable, label) in enumerate(EVENT_PANELS):
        ax = figure.add_subplot(grid[k // 2, k % 2])
        low, high = config[variable]
        edges = np.linspace(float(low), float(high), bins + 1)
        comparison = compare_histogram(
            kinematics[variable], weights, edges,
            expected_bin_sigmas(config, variable, edges, relative_tolerance=relative_tolerance))
        centres = 0.5 * (edges[:-1] + edges[1:])
        reached = comparison.expected[comparison.expected > 0.0]
        log_y = reached.size > 0 and reached.max() > EVENT_LOG_RANGE * reached.min()
        ax.stairs(comparison.expected, edges, baseline=None, color="tab:red", linewidth=1.4,
                  zorder=2,
                  label=f"model: σ of each bin by quadrature, scaled\n"
                        f"(χ²/ndf = {comparison.chi2:.1f}/{comparison.ndf})")
        ax.errorbar(centres, comparison.counts, yerr=comparison.errors, fmt="o", color="black",
                    markersize=3, capsize=0, elinewidth=0.9, zorder=3, label="generated events")
        _decorate(ax, label, y_label, log_y=log_y)
        ax.set_xlim(edges[0], edges[-1])
        if not log_y:
            ax.set_ylim(bottom=0.0)
        if variable == "phi_deg" and tuple(config[variable]) == (0.0, 360.0):
            _phi_ticks(ax)
        ax.legend(loc="best", fontsize="small")
    if title is None:
        title = (f"e p → e′ π⁺ n, {_beams_text(config)}: {count} "
                 f"{'weighted' if weighted else 'unweighted'} events, seed {config['seed']}\n"
                 f"{REACTION}, "
                 f"{_cutoff_label((config['pion'], config['rho'], config['nucleon']))}")
    figure.suptitle(title, fontsize="medium")
    return figure
