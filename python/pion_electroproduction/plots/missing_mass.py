"""The missing-mass spectrum of runs: the mass M_X recoiling against the
detected e′ and π⁺, one histogram per run (the Born level's a line at the
neutron's mass, a radiating run's with the radiative tail above it), the
figure of ``plot missing-mass``."""

from __future__ import annotations

from typing import Any, List, Mapping, Optional, Sequence, Tuple

import numpy as np
from matplotlib.figure import Figure

from ._common import SINGLE_SIZE, decorate, new_figure

__all__ = ["MISSING_MASS_BINS", "plot_missing_mass"]

#: The default bins of :func:`plot_missing_mass`.
MISSING_MASS_BINS = 60

_COLOURS = ("black", "tab:red", "tab:blue", "tab:green", "tab:orange", "tab:purple")


def _is_one_sample(samples: Any) -> bool:
    return getattr(getattr(samples, "dtype", None), "names", None) is not None or isinstance(
        samples, Mapping)


def _weights(sample: Any) -> Tuple[np.ndarray, bool]:
    """The events' weights and whether they are in nb."""
    names = getattr(getattr(sample, "dtype", None), "names", None)
    if names is None:
        if "weight_nb" in sample:
            return np.asarray(sample["weight_nb"], dtype=np.float64), True
        return np.asarray(sample["weight"], dtype=np.float64), False
    w = np.asarray(sample["weight"], dtype=np.float64)
    # An array of generate_events or planning.rate: weighted (nb) where the
    # trial's weight is the event's (read_hepmc3: NaN trial weights, unweighted).
    return w, "trial_weight_nb" in names and bool(
        np.array_equal(w, np.asarray(sample["trial_weight_nb"], dtype=np.float64)))


def _radiates(sample: Any) -> bool:
    """Whether a sample is a radiating run's: photons in its events, or the
    photons' columns in its table."""
    names = getattr(getattr(sample, "dtype", None), "names", None)
    if names is None:
        return "k_incident_GeV" in sample
    return any(name in names and bool(np.any(sample[name]["E_GeV"] != 0.0))
               for name in ("incident_photon", "scattered_photon"))


def plot_missing_mass(
    samples: Any,
    labels: Optional[Sequence[str]] = None,
    *,
    sigmas_nb: Optional[Sequence[float]] = None,
    bins: int = MISSING_MASS_BINS,
    range_GeV: Optional[Tuple[float, float]] = None,
    log_y: bool = True,
    title: Optional[str] = None,
) -> Figure:
    """The missing-mass spectra of one or more runs, overlaid.

    Each run's histogram of M_X = √((k + p − e′ − π⁺)²)
    (`events.missing_mass_of`) weighted by its events' weights: Σ w per bin
    (nb for weighted events, events for unweighted ones), or with
    ``sigmas_nb`` each run's weights scaled to its σ (the bins of a run add
    up to its σ, nb). A dashed line marks the neutron's mass, where the Born
    level's events all are; a radiating run's photons move its events above it.

    Parameters
    ----------
    samples : a sample or a sequence of samples
        Each the structured array of `events.generate_events`,
        `events.read_hepmc3` or ``planning.rate`` (the four-momenta), or the
        columns of a radiating run's kinematics table
        (`events.read_kinematics_table(...).columns`, its ``missing_mass_GeV``).
    labels : sequence of str, optional
        The legend's name of each run; default "Born" or "radiated" (a run
        whose events carry photons) and the events' number.
    sigmas_nb : sequence of float, optional
        σ of each run, nb (``totals["sigma_nb"]`` of `events.generate_events`):
        the histograms in nb per bin, each adding up to its σ.
    bins : int
        Bins over the range, at least 1.
    range_GeV : (float, float), optional
        The M_X range, GeV; default every finite M_X of the runs, and the
        neutron's mass. Events outside are not drawn (the legend counts them).
    log_y : bool
        A logarithmic vertical axis (the default: the tail is far below the peak).
    title : str, optional
        The figure's title.

    Returns
    -------
    matplotlib.figure.Figure

    Raises
    ------
    ValueError
        No runs or no events, labels or σ not one per run, a σ that is not
        positive and finite, a sample without four-momenta or missing mass
        (a Born run's table: read its HepMC3 file), bins or a range that
        cannot be drawn.
    """
    from ..events import missing_mass_of
    from ..lepton import NEUTRON_MASS_GEV

    runs: List[Any] = [samples] if _is_one_sample(samples) else list(samples)
    if not runs:
        raise ValueError("no runs to draw: give one sample or a sequence of them")
    if not isinstance(bins, (int, np.integer)) or isinstance(bins, bool) or bins < 1:
        raise ValueError(f"bins must be an integer of at least 1, got {bins!r}")
    for name, given in (("labels", labels), ("sigmas_nb", sigmas_nb)):
        if given is not None and len(given) != len(runs):
            raise ValueError(f"{name}: {len(given)} for {len(runs)} runs")
    masses = [missing_mass_of(run) for run in runs]
    weights = [_weights(run) for run in runs]
    if sigmas_nb is not None:
        for sigma in sigmas_nb:
            if not (np.isfinite(sigma) and sigma > 0):
                raise ValueError(f"sigmas_nb: must be positive finite numbers, got {sigma!r}")
    finite = np.concatenate([m[np.isfinite(m)] for m in masses])
    if finite.size == 0:
        raise ValueError("no events to draw: no finite missing mass")
    if range_GeV is None:
        low = min(float(finite.min()), NEUTRON_MASS_GEV)
        high = max(float(finite.max()), NEUTRON_MASS_GEV)
        pad = 0.02 * (high - low) if high > low else 0.005
        low, high = low - pad, high + pad
    else:
        low, high = (float(v) for v in range_GeV)
        if not (np.isfinite(low) and np.isfinite(high) and high > low):
            raise ValueError(f"range_GeV must be (LOW, HIGH) with LOW below HIGH, got "
                             f"{range_GeV!r}")
    edges = np.linspace(low, high, int(bins) + 1)

    in_nb = sigmas_nb is not None or all(nb for _, nb in weights)
    unit = ("σ per bin (nb)" if sigmas_nb is not None
            else "Σ weights per bin (nb)" if in_nb
            else "events per bin" if not any(nb for _, nb in weights)
            else "Σ weights per bin")
    figure = new_figure(*SINGLE_SIZE)
    axes = figure.add_subplot()
    for k, (run, mass, (w, _)) in enumerate(zip(runs, masses, weights)):
        scaled = w * (sigmas_nb[k] / w.sum()) if sigmas_nb is not None else w
        inside = np.isfinite(mass) & (mass >= low) & (mass <= high)
        counts, _ = np.histogram(mass[inside], edges, weights=scaled[inside])
        name = labels[k] if labels is not None else (
            f"{'radiated' if _radiates(run) else 'Born'}: {mass.size} events")
        outside = int(mass.size - np.count_nonzero(inside))
        if outside:
            name += f" ({outside} outside the range)"
        # The first run's line broad, so that a run over it leaves it seen.
        axes.stairs(counts, edges, color=_COLOURS[k % len(_COLOURS)],
                    linewidth=2.6 if k == 0 and len(runs) > 1 else 1.3, label=name)
    axes.axvline(NEUTRON_MASS_GEV, color="0.45", linestyle="--", linewidth=1.0,
                 label=f"neutron mass {NEUTRON_MASS_GEV:.5f} GeV")
    decorate(axes, "missing mass $M_X$ of e′ π⁺ (GeV)", unit, log_y=log_y)
    axes.set_xlim(low, high)
    if not log_y:
        axes.set_ylim(bottom=0.0)
    axes.legend(loc="upper right", fontsize="small")
    figure.suptitle(title if title is not None
                    else "e p → e′ π⁺ X: the mass recoiling against e′ and π⁺",
                    fontsize="medium")
    return figure
