"""The four separated cross sections against −t in a 2 × 2 figure, with the
model-uncertainty bands and the measured points of a matching setting."""

from __future__ import annotations

import dataclasses
import itertools
from typing import Any, List, Optional, Sequence, Tuple

import numpy as np
from matplotlib.figure import Figure

from ..evaluation import evaluate
from ..model_uncertainty import DEFAULT_NUCLEON_RANGE_GEV, DEFAULT_RHO_RANGE_GEV, evaluate_band
from ._common import (
    BAND_ALPHA,
    CROSS_SECTION_UNIT,
    LEGEND_LINE,
    MINUS_T_LABEL,
    PANEL_SIZE,
    SEPARATED,
    console_grid_angles,
    cutoff_label,
    cutoff_sets,
    decorate,
    kinematics_label,
    legend_row,
    log_panel_note,
    log_panel_sign,
    model_title,
    new_figure,
    refuse_failed_points,
    write_note,
    zip_kinematics,
)

__all__ = [
    "GRID_POINTS",
    "DATA_W_TOLERANCE_GEV",
    "DATA_Q2_TOLERANCE_GEV2",
    "matching_settings",
    "plot_separated",
]

# Points of the -t grid when only its upper end is given.
GRID_POINTS = 200

#: A curve's (W, Q²) matches a setting of a data table when its nominal W and
#: Q² lie within these of the curve's (GeV, GeV²): the data are then drawn with it.
DATA_W_TOLERANCE_GEV = 0.025
DATA_Q2_TOLERANCE_GEV2 = 0.025


def matching_settings(data: Any, W_GeV: float, Q2_GeV2: float) -> list:
    """The settings of ``data`` (a `data.MeasuredCrossSections`) whose nominal
    W and Q² lie within `DATA_W_TOLERANCE_GEV` and `DATA_Q2_TOLERANCE_GEV2`
    of (W, Q²), in the table's order."""
    return [s for s in data.settings
            if abs(s.W_nominal_GeV - W_GeV) <= DATA_W_TOLERANCE_GEV
            and abs(s.Q2_nominal_GeV2 - Q2_GeV2) <= DATA_Q2_TOLERANCE_GEV2]


@dataclasses.dataclass(frozen=True)
class _Curve:
    """One curve of the figure: its kinematics, cut-offs, values and band."""

    W: float
    Q2: float
    cutoffs: Tuple[float, float, float]
    result: Any
    band: Any  # a model_uncertainty.Band, or None


def _evaluate_curve(W: float, Q2: float, cut: Tuple[float, float, float],
                    minus_t_GeV2: Any, minus_t_max_GeV2: Optional[float],
                    band: bool, ranges: dict) -> _Curve:
    """The curve's points (given, up to a −t, or the console's angles),
    refused where one is not ok."""
    def evaluated(**where: Any) -> Tuple[Any, Any]:
        if band:
            b = evaluate_band(cut, W, Q2, **where, **ranges)
            return b.central, b
        return evaluate(cut, W, Q2, **where), None

    if minus_t_GeV2 is not None:
        grid = np.asarray(minus_t_GeV2, dtype=np.float64)
        result, bands = evaluated(minus_t_GeV2=grid)
        refuse_failed_points(result, W, Q2,
                             lambda i: f"−t = {np.atleast_1d(grid).ravel()[i]:g} GeV²")
    elif minus_t_max_GeV2 is not None:
        ends = evaluate(cut, W, Q2, theta_rad=0.0)
        refuse_failed_points(ends, W, Q2, lambda i: "θ = 0 (−t_min)")
        low = float(ends.minus_t_min_GeV2)
        high = min(float(minus_t_max_GeV2), float(ends.minus_t_max_GeV2))
        grid = np.linspace(low, high, GRID_POINTS)
        result, bands = evaluated(minus_t_GeV2=grid)
        refuse_failed_points(result, W, Q2, lambda i: f"−t = {grid[i]:g} GeV²")
    else:
        angles = console_grid_angles()
        result, bands = evaluated(theta_rad=angles)
        refuse_failed_points(result, W, Q2, lambda i: f"θ = {angles[i]:g} rad")
    return _Curve(W, Q2, cut, result, bands)


def _data_overlays(data: Any, curves: Sequence[_Curve]) -> List[Tuple[Any, int]]:
    """The settings of ``data`` drawn, each with the first curve it matches."""
    overlays: List[Tuple[Any, int]] = []
    if data is None:
        return overlays
    for k, curve in enumerate(curves):
        for setting in matching_settings(data, curve.W, curve.Q2):
            if setting not in [drawn for drawn, _ in overlays]:
                overlays.append((setting, k))
    return overlays


def _separated_figure(curves: int, title: str) -> Tuple[Figure, list, Any]:
    legend_height = LEGEND_LINE * (curves + 0.6)
    figure = new_figure(2 * PANEL_SIZE[0], 2 * PANEL_SIZE[1] + legend_height)
    grid = figure.add_gridspec(3, 2, height_ratios=[PANEL_SIZE[1], PANEL_SIZE[1], legend_height])
    axes = [figure.add_subplot(grid[i // 2, i % 2]) for i in range(4)]
    figure.suptitle(title, fontsize="medium")
    return figure, axes, grid[2, :]


def _panel_signs(axes: list, curves: Sequence[_Curve], data: Any, overlays: list,
                 log_x: bool, log_y: bool) -> List[float]:
    """Names and scales the four panels; on a log y axis each gets its sign
    (−1: drawn as −value) and a note of what it cannot show."""
    signs = []
    for ax, (field, _, name) in zip(axes, SEPARATED):
        values = [np.asarray(getattr(c.result, field)) for c in curves]
        sign = log_panel_sign(values) if log_y else 1.0
        signs.append(sign)
        decorate(ax, MINUS_T_LABEL, f"{'−' if sign < 0 else ''}{name} ({CROSS_SECTION_UNIT})",
                 log_x=log_x, log_y=log_y)
        if log_y:
            measured = [data.values[field][data.points_of(s)] for s, _ in overlays]
            write_note(ax, log_panel_note(name, sign, values, measured))
    return signs


def _draw_curve(axes: list, signs: List[float], curve: _Curve) -> Tuple[Any, str, str]:
    """One curve (and its band) in every panel: its legend handle, label and colour."""
    line: Any = None
    fill: Any = None
    t = curve.result.minus_t_GeV2
    for ax, sign, (field, _, _) in zip(axes, signs, SEPARATED):
        y = getattr(curve.result, field)
        (line,) = ax.plot(t, y if sign > 0 else -y, linewidth=1.4,
                          color=None if line is None else line.get_color(), zorder=2)
        if curve.band is not None:
            low, high = curve.band.lower[field], curve.band.upper[field]
            if sign < 0:
                low, high = -high, -low
            fill = ax.fill_between(t, low, high, color=line.get_color(), alpha=BAND_ALPHA,
                                   linewidth=0, zorder=1)
    label = f"{kinematics_label(curve.W, curve.Q2)}, {cutoff_label(curve.cutoffs)}"
    if fill is None:
        return line, label, line.get_color()
    return (fill, line), label + ", band", line.get_color()


def _draw_data(axes: list, signs: List[float], data: Any, setting: Any,
               colour: str) -> Tuple[Any, str]:
    """The measured points of a setting in every panel: the legend handle and label."""
    points = data.points_of(setting)
    marks = None
    for ax, sign, (field, _, _) in zip(axes, signs, SEPARATED):
        marks = ax.errorbar(
            data.minus_t_GeV2[points], sign * data.values[field][points],
            yerr=data.uncertainty(field, "quadrature")[points], fmt="o",
            color=colour, markersize=3.5, markerfacecolor="white", capsize=2.5,
            elinewidth=1.0, barsabove=True, zorder=3)
    return marks, (f"data {setting.name} ($W$ = {setting.W_nominal_GeV:g} GeV, "
                   f"$Q^2$ = {setting.Q2_nominal_GeV2:g} GeV²)")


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
        model values are all negative (σ_TT, σ_LT; zeros allowed, as σ_LT at
        θ = 0) is drawn as −value (its data too), its axis label and a note in
        the panel say so; a note names what a panel cannot show on the log
        scale (model values ≤ 0, data points of the other sign).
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
    ranges = dict(rho_range_GeV=rho_range_GeV, nucleon_range_GeV=nucleon_range_GeV)
    curves = [_evaluate_curve(W, Q2, cut, minus_t_GeV2, minus_t_max_GeV2, band, ranges)
              for (W, Q2), cut in itertools.product(zip_kinematics(W_GeV=W_GeV, Q2_GeV2=Q2_GeV2),
                                                    cutoff_sets(cutoffs))]
    overlays = _data_overlays(data, curves)
    figure, axes, legend_cell = _separated_figure(
        len(curves) + len(overlays), model_title(title, band, rho_range_GeV, nucleon_range_GeV))
    signs = _panel_signs(axes, curves, data, overlays, log_x, log_y)
    handles: list = []
    labels: list = []
    colours = []
    for curve in curves:
        handle, label, colour = _draw_curve(axes, signs, curve)
        handles.append(handle)
        labels.append(label)
        colours.append(colour)
    for setting, k in overlays:
        handle, label = _draw_data(axes, signs, data, setting, colours[k])
        handles.append(handle)
        labels.append(label)
    legend_row(figure, legend_cell, handles, labels)
    return figure
