"""Histograms of generated events in −t, φ, Q² and W against the model's
expected counts from its quadrature (the figure of ``plot events``)."""

from __future__ import annotations

from typing import Any, Optional

import numpy as np
from matplotlib.figure import Figure

from ._common import (
    MINUS_T_LABEL,
    PANEL_SIZE,
    PHI_LABEL,
    REACTION,
    cutoff_label,
    decorate,
    new_figure,
    phi_ticks,
)

__all__ = ["EVENT_PANELS", "EVENT_LOG_RANGE", "plot_event_distributions"]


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


def _event_panel(ax: Any, variable: str, label: str, kinematics: Any, weights: np.ndarray,
                 weighted: bool, config: Any, bins: int, relative_tolerance: float) -> None:
    """One variable's histogram against the model's expected counts, with the χ²."""
    from ..events import compare_histogram, expected_bin_sigmas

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
    decorate(ax, label, "Σ weights per bin (nb)" if weighted else "events per bin", log_y=log_y)
    ax.set_xlim(edges[0], edges[-1])
    if not log_y:
        ax.set_ylim(bottom=0.0)
    if variable == "phi_deg" and tuple(config[variable]) == (0.0, 360.0):
        phi_ticks(ax)
    ax.legend(loc="best", fontsize="small")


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
    if not isinstance(bins, (int, np.integer)) or bins < 2:
        raise ValueError(f"bins must be an integer of at least 2, got {bins!r}")
    weighted = "weight_nb" in kinematics
    weights = np.asarray(kinematics["weight_nb" if weighted else "weight"], dtype=np.float64)
    figure = new_figure(2 * PANEL_SIZE[0], 2 * PANEL_SIZE[1] + 0.9)
    grid = figure.add_gridspec(2, 2)
    for k, (variable, label) in enumerate(EVENT_PANELS):
        _event_panel(figure.add_subplot(grid[k // 2, k % 2]), variable, label, kinematics,
                     weights, weighted, config, bins, relative_tolerance)
    if title is None:
        title = (f"e p → e′ π⁺ n, {_beams_text(config)}: {weights.size} "
                 f"{'weighted' if weighted else 'unweighted'} events, seed {config['seed']}\n"
                 f"{REACTION}, "
                 f"{cutoff_label((config['pion'], config['rho'], config['nucleon']))}")
    figure.suptitle(title, fontsize="medium")
    return figure
