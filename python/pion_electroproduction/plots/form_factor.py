"""The fitted pion form factor Fπ against Q² with its statistical and model
uncertainties, and the monopole of the reference Λπ."""

from __future__ import annotations

from typing import Any, Sequence

import numpy as np
from matplotlib.figure import Figure

from ._common import REACTION, new_figure

__all__ = ["plot_form_factor"]


def plot_form_factor(results: Sequence[Any], *, reference_lambda_pi_GeV: float) -> Figure:
    """The fitted Fπ against Q² and the monopole of the reference Λπ.

    Each fit (`form_factor_fit.FitResult`) gives a point per setting with its
    statistical (Hesse) error bar and, where the fit has one, an outer bar of
    the statistical and model uncertainties in quadrature. The title names
    the reaction and the model that Fπ belongs to.
    """
    from ..form_factor_fit import pion_form_factor

    figure = new_figure(6.4, 4.6, layout=None)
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
    axis.set_title(f"$F_\\pi$ fitted to d$\\sigma_L$/d$t$ of {REACTION}", fontsize="medium")
    figure.tight_layout()
    return figure
