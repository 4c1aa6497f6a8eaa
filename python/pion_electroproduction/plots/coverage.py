"""The coverage of an experiment's acceptance: the accepted events in Q²
against W (a weighted 2-D histogram) and the polar "bull's-eye" of −t (the
radius) against φ (the angle), the picture an L/T separation looks at (the
figure of ``plot coverage``)."""

from __future__ import annotations

from typing import Any, Optional

import numpy as np
from matplotlib.figure import Figure

from ._common import SINGLE_SIZE, new_figure

__all__ = ["COVERAGE_BINS", "plot_coverage"]

#: The default bins: Q² and W of the left panel, −t and φ of the bull's-eye.
COVERAGE_BINS = {"Q2_GeV2": 40, "W_GeV": 40, "minus_t_GeV2": 12, "phi_deg": 24}

_COLOURS = "viridis"


def _column(sample: Any, name: str) -> np.ndarray:
    try:
        values = sample[name]
    except (KeyError, ValueError, IndexError):
        raise ValueError(f"the events have no column {name}") from None
    return np.asarray(values, dtype=np.float64).ravel()


def _weights(sample: Any) -> "tuple[np.ndarray, bool]":
    names = sample.dtype.names if hasattr(sample, "dtype") else tuple(sample)
    if names is not None and "weight_nb" in names:
        return _column(sample, "weight_nb"), True
    if hasattr(sample, "dtype") and "trial_weight_nb" in (names or ()):
        # The structured array of planning.rate or events.generate_events: its
        # weights are in nb where the trial's weight is the event's.
        w = _column(sample, "weight")
        return w, bool(np.array_equal(w, _column(sample, "trial_weight_nb")))
    return _column(sample, "weight"), False


def _edges(values: np.ndarray, bins: int, low: Optional[float] = None) -> np.ndarray:
    finite = values[np.isfinite(values)]
    lo = float(finite.min()) if low is None else low
    hi = float(finite.max())
    if not hi > lo:
        lo, hi = lo - 0.5, hi + 0.5
    return np.linspace(lo, hi, bins + 1)


def plot_coverage(
    sample: Any,
    *,
    central: Any = None,
    bins: Optional[dict] = None,
    title: Optional[str] = None,
) -> Figure:
    """The accepted events' Q² against W and their −t against φ.

    The left panel is the weighted 2-D histogram of Q² (GeV², vertical)
    against W (GeV, horizontal); the right one the polar "bull's-eye": −t
    (GeV²) as the radius from 0 and the model's φ as the angle (degrees,
    anticlockwise from the right), each bin coloured by its sum of weights
    (a colour bar each). The central kinematics, where given, are marked in
    both panels.

    Parameters
    ----------
    sample : numpy structured array or mapping of str to array_like
        The events: ``RateResult.events`` of `planning.rate`, the array of
        `events.generate_events`, or the columns of the table of ``rate
        --events`` (`events.read_kinematics_table(...).columns`): ``Q2_GeV2``,
        ``W_GeV``, ``minus_t_GeV2``, ``phi_deg`` and ``weight_nb`` (weighted
        events, nb) or ``weight``.
    central : planning.CentralKinematics, optional
        The central rays' kinematics, marked as a cross.
    bins : dict, optional
        Bins of ``Q2_GeV2``, ``W_GeV``, ``minus_t_GeV2``, ``phi_deg``
        (default `COVERAGE_BINS`).
    title : str, optional
        The figure's title; default the events and their weights' sum.

    Returns
    -------
    matplotlib.figure.Figure

    Raises
    ------
    ValueError
        No events, a column missing, or bins that are not integers of at least 1.
    """
    counts = dict(COVERAGE_BINS)
    for name, n in (bins or {}).items():
        if name not in counts:
            raise ValueError(f"bins: no variable {name!r} (one of {', '.join(counts)})")
        if not isinstance(n, (int, np.integer)) or isinstance(n, bool) or n < 1:
            raise ValueError(f"bins: {name} must be an integer of at least 1, got {n!r}")
        counts[name] = int(n)
    Q2 = _column(sample, "Q2_GeV2")
    W = _column(sample, "W_GeV")
    minus_t = _column(sample, "minus_t_GeV2")
    phi = _column(sample, "phi_deg")
    weights, in_nb = _weights(sample)
    usable = np.isfinite(Q2) & np.isfinite(W) & np.isfinite(minus_t) & np.isfinite(phi)
    if not usable.any():
        raise ValueError("no events to draw: the coverage needs at least one accepted event")
    Q2, W, minus_t, phi, weights = (a[usable] for a in (Q2, W, minus_t, phi, weights))
    unit = "Σ weights per bin (nb)" if in_nb else "events per bin"

    figure = new_figure(2 * SINGLE_SIZE[0], SINGLE_SIZE[1] + 0.6)
    grid = figure.add_gridspec(1, 2)

    left = figure.add_subplot(grid[0, 0])
    W_edges = _edges(W, counts["W_GeV"])
    Q2_edges = _edges(Q2, counts["Q2_GeV2"])
    histogram, _, _ = np.histogram2d(W, Q2, [W_edges, Q2_edges], weights=weights)
    shown = np.ma.masked_where(histogram.T <= 0.0, histogram.T)
    mesh = left.pcolormesh(W_edges, Q2_edges, shown, cmap=_COLOURS, shading="flat")
    figure.colorbar(mesh, ax=left, label=unit)
    left.set_xlabel("W (GeV)")
    left.set_ylabel("Q² (GeV²)")
    left.set_title("Q² against W")
    left.grid(True, color="0.92", linewidth=0.6)

    right = figure.add_subplot(grid[0, 1], projection="polar")
    phi_edges = np.linspace(0.0, 360.0, counts["phi_deg"] + 1)
    t_edges = _edges(minus_t, counts["minus_t_GeV2"], low=0.0)
    polar, _, _ = np.histogram2d(np.mod(phi, 360.0), minus_t,
                                 [phi_edges, t_edges],  # type: ignore[list-item]
                                 weights=weights)
    shown = np.ma.masked_where(polar.T <= 0.0, polar.T)
    right.grid(False)  # drawn again over the bins
    wheel = right.pcolormesh(np.radians(phi_edges), t_edges, shown, cmap=_COLOURS,
                             shading="flat")
    figure.colorbar(wheel, ax=right, label=unit, pad=0.1)
    right.set_xlabel("φ (deg)")
    right.set_ylabel("−t (GeV²)", labelpad=24)
    right.set_title("−t (radius) against φ (angle)", pad=18)
    right.set_rlim(0.0, t_edges[-1])
    right.grid(True, color="0.6", linewidth=0.5, alpha=0.6)

    if central is not None and getattr(central, "physical", True):
        left.plot([central.W_GeV], [central.Q2_GeV2], marker="x", color="tab:red",
                  markersize=9, linestyle="none", label="central rays")
        right.plot([np.radians(central.phi_deg)], [central.minus_t_GeV2], marker="x",
                   color="tab:red", markersize=9, linestyle="none", label="central rays")
        left.legend(loc="upper right", fontsize="small")

    if title is None:
        total = float(weights.sum())
        title = (f"e p → e′ π⁺ n inside the acceptance: {weights.size} accepted events"
                 + (f", Σ weights {total:.4g} nb" if in_nb else ""))
    figure.suptitle(title, fontsize="medium")
    return figure
