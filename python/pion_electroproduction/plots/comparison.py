"""Measured points and the model against −t, one panel per setting: the
figures of the ``fit`` and ``compare`` commands."""

from __future__ import annotations

from typing import Any, Dict, List, Optional, Sequence, Tuple

import numpy as np
from matplotlib.figure import Figure

from ._common import REACTION, new_figure

__all__ = ["plot_comparison"]

_AXIS_LABELS = {
    "dsigL_dt": r"$d\sigma_L/dt$ ($\mu$b/GeV$^2$)",
    "dsigT_dt": r"$d\sigma_T/dt$ ($\mu$b/GeV$^2$)",
    "dsigLT_dt": r"$d\sigma_{LT}/dt$ ($\mu$b/GeV$^2$)",
    "dsigTT_dt": r"$d\sigma_{TT}/dt$ ($\mu$b/GeV$^2$)",
}
_NAMES = {"dsigL_dt": r"d$\sigma_L$/d$t$", "dsigT_dt": r"d$\sigma_T$/d$t$",
          "dsigLT_dt": r"d$\sigma_{LT}$/d$t$", "dsigTT_dt": r"d$\sigma_{TT}$/d$t$"}

# Colour, marker of the points, line of the curve: one per comparison.
_STYLES = (
    dict(color="tab:blue", marker="o", linestyle="--"),
    dict(color="tab:red", marker="s", linestyle="-"),
    dict(color="tab:green", marker="^", linestyle=":"),
)
# Height of the figure's title, inches.
_TITLE_HEIGHT = 0.2


def _comparison_panel(axis: Any, observable: str, k: int, setting: Any,
                      comparisons: Sequence[Tuple[str, Any]], model: Any, curve_points: int,
                      handles: Dict[str, Any]) -> None:
    """Panel k: the setting's data and, per comparison, the model at the
    points (markers) and at the nominal W, Q² (a curve over the data's −t)."""
    from ..comparison import model_curve

    data = comparisons[0][1].data
    points = data.points_of(setting)
    t = data.minus_t_GeV2[points]
    span = t.max() - t.min()
    grid = np.linspace(max(t.min() - 0.15 * span, 0.0), t.max() + 0.15 * span, curve_points)
    error = comparisons[0][1].uncertainty(observable)[points]
    handles["data"] = axis.errorbar(
        t, data.values[observable][points], yerr=error, fmt="o", color="black",
        markersize=4, capsize=2, zorder=3, barsabove=True,
    )
    for (label, comparison), style in zip(comparisons, _STYLES):
        curve = model_curve(setting, comparison.cutoffs[k], grid, model=model)[observable]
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


def _legend_entries(observable: str, comparisons: Sequence[Tuple[str, Any]],
                    handles: Dict[str, Any]) -> Tuple[List[Any], List[str]]:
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
    return legend_handles, legend_labels


def plot_comparison(
    observable: str,
    comparisons: Sequence[Tuple[str, Any]],
    *,
    model: Any = None,
    curve_points: int = 101,
    title: Optional[str] = None,
) -> Figure:
    """`observable` against −t, one panel per setting: data and model.

    Each panel shows the data with their uncertainties (error bars above the
    markers), and for each (label, `comparison.Comparison`) the model at the
    points' own W, Q², −t (markers) and a curve at the setting's nominal W and
    Q² over the −t range of the data (line); the title (default: the
    observable and the reaction) heads the figure. Write it with
    :func:`write_png_stream` (``bbox_inches="tight"``) or :func:`save_figure`.
    """
    settings = comparisons[0][1].data.settings
    columns = min(3, len(settings))
    rows = -(-len(settings) // columns)
    figure = new_figure(max(4.2 * columns, 6.4), 3.4 * rows + 1.0 + _TITLE_HEIGHT, layout=None)
    axes = figure.subplots(rows, columns, squeeze=False)
    handles: Dict[str, Any] = {}
    for k, setting in enumerate(settings):
        _comparison_panel(axes[k // columns][k % columns], observable, k, setting, comparisons,
                          model, curve_points, handles)
    for k in range(len(settings), rows * columns):
        axes[k // columns][k % columns].set_visible(False)
    legend_handles, legend_labels = _legend_entries(observable, comparisons, handles)
    legend_columns = 2 if columns >= 3 else 1
    legend_rows = -(-len(legend_labels) // legend_columns)
    height = figure.get_figheight() + (0.25 * legend_rows if legend_columns == 1 else 0.0)
    figure.set_figheight(height)
    figure.legend(legend_handles, legend_labels, loc="lower center", ncol=legend_columns,
                  fontsize=9, frameon=False, bbox_to_anchor=(0.5, 0.0))
    figure.suptitle(title if title is not None else
                    f"{_NAMES[observable]} of {REACTION}: measured and model",
                    fontsize="medium")
    figure.tight_layout(rect=(0, (0.15 + 0.25 * legend_rows) / height, 1, 1))
    return figure
