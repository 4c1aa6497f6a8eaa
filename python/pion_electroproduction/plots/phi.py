"""dσ/dt(ε, φ) against φ at one −t, with the model-uncertainty bands."""

from __future__ import annotations

import itertools
from typing import Any, Optional, Tuple

import numpy as np
from matplotlib.figure import Figure

from ..evaluation import evaluate
from ..model_uncertainty import DEFAULT_NUCLEON_RANGE_GEV, DEFAULT_RHO_RANGE_GEV, evaluate_band
from ._common import (
    BAND_ALPHA,
    CROSS_SECTION_UNIT,
    FULL_NAME,
    LEGEND_LINE,
    PHI_LABEL,
    SINGLE_SIZE,
    cutoff_label,
    cutoff_sets,
    decorate,
    kinematics_label,
    legend_row,
    log_panel_note,
    model_title,
    new_figure,
    phi_ticks,
    refuse_failed_points,
    write_note,
    zip_kinematics,
)

__all__ = ["plot_phi"]


def _draw_phi_curve(ax: Any, phi: np.ndarray, kinematics: Tuple[float, ...],
                    cut: Tuple[float, float, float], band: bool,
                    ranges: dict) -> Tuple[Any, str, np.ndarray]:
    """One curve (and its band): its legend handle, label and values."""
    W, Q2, t, eps = kinematics
    if band:
        bands: Any = evaluate_band(cut, W, Q2, t, epsilon=eps, phi_deg=phi, **ranges)
        result = bands.central
    else:
        bands, result = None, evaluate(cut, W, Q2, t, epsilon=eps, phi_deg=phi)
    refuse_failed_points(
        result, W, Q2,
        lambda i: f"−t = {t:g} GeV², ε = {eps:g}, φ = {np.atleast_1d(phi).ravel()[i]:g}°")
    (line,) = ax.plot(phi, result.dsig_dt_phi, linewidth=1.4, zorder=2)
    label = (f"{kinematics_label(W, Q2)}, $-t$ = {t:g} GeV², $\\varepsilon$ = {eps:g}, "
             f"{cutoff_label(cut)}")
    if bands is None:
        return line, label, result.dsig_dt_phi
    fill = ax.fill_between(phi, bands.lower["dsig_dt_phi"], bands.upper["dsig_dt_phi"],
                           color=line.get_color(), alpha=BAND_ALPHA, linewidth=0, zorder=1)
    return (fill, line), label + ", band", result.dsig_dt_phi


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
        A logarithmic cross-section axis; a note in the panel names values
        ≤ 0, which it cannot show.

    Returns
    -------
    matplotlib.figure.Figure

    Raises
    ------
    ValueError
        A point where the model has no value (its status is not ok), named
        with its status.
    """
    sets = cutoff_sets(cutoffs)
    kinematics = zip_kinematics(W_GeV=W_GeV, Q2_GeV2=Q2_GeV2, minus_t_GeV2=minus_t_GeV2,
                                epsilon=epsilon)
    phi = np.arange(1.0, 361.0) if phi_deg is None else np.asarray(phi_deg, dtype=np.float64)
    curves = list(itertools.product(kinematics, sets))
    legend_height = LEGEND_LINE * (len(curves) + 0.6)
    figure = new_figure(SINGLE_SIZE[0] + 1.6, SINGLE_SIZE[1] + legend_height)
    grid = figure.add_gridspec(2, 1, height_ratios=[SINGLE_SIZE[1], legend_height])
    ax = figure.add_subplot(grid[0])
    decorate(ax, PHI_LABEL, f"{FULL_NAME} ({CROSS_SECTION_UNIT})", log_y=log_y)
    phi_ticks(ax)
    ranges = dict(rho_range_GeV=rho_range_GeV, nucleon_range_GeV=nucleon_range_GeV)
    drawn = [_draw_phi_curve(ax, phi, point, cut, band, ranges) for point, cut in curves]
    if log_y:
        write_note(ax, log_panel_note(FULL_NAME, 1.0, [values for _, _, values in drawn]))
    figure.suptitle(model_title(title, band, rho_range_GeV, nucleon_range_GeV),
                    fontsize="medium")
    legend_row(figure, grid[1], [handle for handle, _, _ in drawn],
               [label for _, label, _ in drawn])
    return figure
