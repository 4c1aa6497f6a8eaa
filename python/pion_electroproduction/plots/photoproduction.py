"""dσ/dt of γ p → π⁺ n against −t: the measured points of each photon energy
with their error bars, the model's curve at Q² = 0 of the same energy, and
χ² per energy in the legend (the figure of ``compare-photoproduction``)."""

from __future__ import annotations

from typing import Any

import numpy as np
from matplotlib.figure import Figure

from ._common import CROSS_SECTION_UNIT, MINUS_T_LABEL, new_figure

__all__ = ["plot_photoproduction"]

_COLOURS = ("tab:blue", "tab:red", "tab:green", "tab:purple", "tab:orange")


def plot_photoproduction(comparison: Any, curve_points: int = 300) -> Figure:
    """The comparison of :func:`~pion_electroproduction.photoproduction.compare_photoproduction`:
    dσ/dt on a logarithmic axis against −t, the energies overlaid."""
    from ..evaluation import evaluate, w_from_photon_energy

    data = comparison.data
    figure = new_figure(6.4, 4.6)
    axis = figure.add_subplot()
    for k, energy in enumerate(data.energies()):
        colour = _COLOURS[k % len(_COLOURS)]
        points = data.E_gamma_GeV == energy
        chi2, n = comparison.chi2(energy)
        axis.errorbar(data.minus_t_GeV2[points], data.dsigma_dt[points],
                      yerr=data.error[points], fmt="o", color=colour, markersize=4, capsize=2,
                      label=f"SLAC, E$_\\gamma$ = {energy:g} GeV")
        W = float(w_from_photon_energy(energy))
        low = float(evaluate(comparison.cutoffs, W, 0.0, 0.0).minus_t_min_GeV2)
        grid = np.linspace(low, 1.05 * data.minus_t_GeV2.max(), curve_points)
        curve = evaluate(comparison.cutoffs, W, 0.0, grid).dsigT_dt
        axis.plot(grid, curve, color=colour, linestyle="-",
                  label=f"model, E$_\\gamma$ = {energy:g} GeV: $\\chi^2$/N = {chi2:.0f}/{n}"
                        f" = {chi2 / n:.1f}")
    axis.set_yscale("log")
    axis.set_xlabel(MINUS_T_LABEL)
    axis.set_ylabel(f"dσ/dt ({CROSS_SECTION_UNIT})")
    axis.set_title("γ p → π⁺ n at Q² = 0: the model (no free parameter) and SLAC data",
                   fontsize="medium")
    axis.legend(fontsize="small")
    return figure
