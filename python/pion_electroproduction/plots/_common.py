"""What the figures share: the Agg figure, the axis names and units, the
legend row, the titles, the checks of their arguments, and the notes of a
logarithmic panel.

Every figure is a :class:`matplotlib.figure.Figure` on its own Agg canvas:
no pyplot, no GUI backend, the caller's matplotlib backend untouched.
"""

from __future__ import annotations

import os
from typing import Any, Callable, List, Optional, Sequence, Tuple, Union

import numpy as np
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.figure import Figure

from ..evaluation import STATUS_OK, status_text

__all__ = [
    "PI_SINGLE",
    "MINUS_T_LABEL",
    "PHI_LABEL",
    "CROSS_SECTION_UNIT",
    "SEPARATED",
    "UNSEPARATED_NAME",
    "FULL_NAME",
    "PANEL_SIZE",
    "SINGLE_SIZE",
    "LEGEND_LINE",
    "REACTION",
    "BAND_ALPHA",
    "PathLike",
    "console_grid_angles",
]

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

#: The reaction and model, named in every model figure.
REACTION = r"$\gamma^* p \to \pi^+ n$, Regge $\pi$ + $\rho$ exchange"
# Opacity of a model-uncertainty band.
BAND_ALPHA = 0.25

PathLike = Union[str, "os.PathLike[str]"]


def console_grid_angles() -> np.ndarray:
    """The console program's 180 pion angles θ_i = i π_f / 180, rad (i = 0 … 179)."""
    return np.arange(180, dtype=np.float64) * PI_SINGLE / 180.0


def new_figure(width: float, height: float, *, layout: Optional[str] = "constrained") -> Figure:
    """A figure of the given size (inches) on its own Agg canvas."""
    figure = Figure(figsize=(width, height), layout=layout)
    FigureCanvasAgg(figure)
    return figure


def cutoff_sets(cutoffs: Any) -> List[Tuple[float, float, float]]:
    """One triple (Λπ, Λρ, ΛN) or a sequence of triples, as a list of triples."""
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


def zip_kinematics(**named: Any) -> List[Tuple[float, ...]]:
    """The curves' kinematics: sequences of one length taken together, a single
    value going with every curve (ValueError for other lengths)."""
    lists = {name: _values(name, value) for name, value in named.items()}
    n = max(len(v) for v in lists.values())
    for name, v in lists.items():
        if len(v) not in (1, n):
            raise ValueError(
                f"{', '.join(lists)} must have one value or {n} values each, {name} has {len(v)}"
            )
    return [tuple(v[i] if len(v) > 1 else v[0] for v in lists.values()) for i in range(n)]


def cutoff_label(cutoffs: Tuple[float, float, float]) -> str:
    return (
        r"($\Lambda_\pi$, $\Lambda_\rho$, $\Lambda_N$) = "
        f"({cutoffs[0]:g}, {cutoffs[1]:g}, {cutoffs[2]:g}) GeV"
    )


def kinematics_label(W: float, Q2: float) -> str:
    return f"$W$ = {W:g} GeV, $Q^2$ = {Q2:g} GeV²"


def refuse_failed_points(result: Any, W: float, Q2: float, point: Callable[[int], str]) -> None:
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


def decorate(axes: Any, xlabel: str, ylabel: str, *, log_x: bool = False,
             log_y: bool = False) -> None:
    """Axis names, the grid, the zero line (linear y) and the scales of a panel."""
    if not log_y:
        axes.axhline(0.0, color="0.75", linewidth=0.8, zorder=0)
    axes.set_xlabel(xlabel)
    axes.set_ylabel(ylabel)
    axes.grid(True, color="0.92", linewidth=0.6)
    if log_x:
        axes.set_xscale("log")
    if log_y:
        axes.set_yscale("log")


def phi_ticks(axes: Any) -> None:
    """φ from 0° to 360° in steps of 60°."""
    axes.set_xlim(0.0, 360.0)
    axes.set_xticks(np.arange(0.0, 361.0, 60.0))


def legend_row(figure: Figure, cell: Any, handles: list, labels: list) -> None:
    """The legend in a cell of the figure's grid of its own."""
    axes = figure.add_subplot(cell)
    axes.axis("off")
    axes.legend(handles, labels, loc="center", frameon=False, fontsize="small")


def model_title(title: Optional[str], band: bool, rho_range: float, nucleon_range: float) -> str:
    """The figure's title: the user's, else the reaction and the band's rule."""
    if title:
        return title
    if not band:
        return REACTION
    return (f"{REACTION}; bands: $\\Lambda_\\rho$ ± {rho_range:g} GeV, "
            f"$\\Lambda_N$ ± {nucleon_range:g} GeV")


def _finite(values: Sequence[Any]) -> np.ndarray:
    arrays = [np.asarray(v, dtype=np.float64).ravel() for v in values]
    joined = np.concatenate(arrays) if arrays else np.empty(0)
    return joined[np.isfinite(joined)]


def log_panel_sign(model_values: Sequence[Any]) -> float:
    """The sign a panel of a logarithmic axis is drawn with: −1 where every
    finite model value is ≤ 0 and one at least is below 0 (σ_TT, σ_LT: the
    panel shows −value; an exact zero, as σ_LT at θ = 0, stays off the axis),
    else +1."""
    finite = _finite(model_values)
    return -1.0 if finite.size and (finite <= 0.0).all() and (finite < 0.0).any() else 1.0


def log_panel_note(name: str, sign: float, model_values: Sequence[Any],
                   data_values: Sequence[Any] = ()) -> Optional[str]:
    """What a panel of a logarithmic axis says about the values it cannot
    show, or None where it shows them all.

    ``name`` names the quantity, ``sign`` is the panel's (`log_panel_sign`),
    ``model_values`` and ``data_values`` are the values before the sign.
    """
    model = sign * _finite(model_values)
    data = sign * _finite(data_values)
    lines = []
    if sign < 0:
        lines.append(f"model values all negative: −{name} drawn")
    elif model.size and not (model > 0.0).any():
        lines.append("no model value > 0: none on a log scale")
    elif (model <= 0.0).any():
        lines.append("model values ≤ 0 not drawn (log scale)")
    hidden = int((data <= 0.0).sum())
    if hidden:
        lines.append(f"{hidden} data point{'s' if hidden > 1 else ''} "
                     f"{'≥ 0' if sign < 0 else '≤ 0'} not drawn (log scale)")
    return "\n".join(lines) if lines else None


def write_note(axes: Any, note: Optional[str]) -> None:
    """A panel's note, in its upper right corner."""
    if note:
        axes.text(0.98, 0.96, note, transform=axes.transAxes, ha="right", va="top",
                  fontsize="small", color="0.25",
                  bbox=dict(facecolor="white", edgecolor="0.8", alpha=0.85, boxstyle="round"))
