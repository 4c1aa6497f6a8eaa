"""Model-uncertainty bands: the cross sections under variations of Λρ and ΛN.

The cut-offs Λρ (of the ρ's γπρ vertex) and ΛN (of the proton's Dirac form
factor) are not fitted to data; Λπ is. A band shows what the cross sections
do when the two are varied around their given values.

The rule (reproducible bit for bit):

1. With the given cut-offs (Λπ, Λρ, ΛN) and the ranges r = ``rho_range_GeV``,
   n = ``nucleon_range_GeV`` (GeV, finite, ≥ 0), the nine cut-off sets are, in
   this order (Λρ outer, ΛN inner; k = 0 … 8)::

       k = 3 a + b,   a, b = 0, 1, 2
       (Λπ,  [Λρ − r, Λρ, Λρ + r][a],  [ΛN − n, ΛN, ΛN + n][b])

   each sum formed once in double precision (``Λρ - r``, ``Λρ + r``; the
   centre, k = 4, is the given set itself, with no arithmetic on it).
2. Each set is evaluated at every point with :func:`evaluate` (``raw=False``:
   a point that is not ok has NaN values).
3. The lower edge of each cross section starts as the value of set 0 and
   goes through k = 1 … 8, taking set k's value v where ``v < lower`` or
   ``lower`` is NaN (C++: ``if (v < lo || std::isnan(lo)) lo = v;``); the
   upper edge alike with ``v > upper``. This is ``numpy.fmin``/``fmax``
   semantics: NaN values (points that are not ok under a set, e.g. a varied
   cut-off that is not positive) are ignored; of equal values (0.0 and −0.0)
   the first, of the lowest k, is kept. Where the centre is not ok both edges
   are NaN.

With both ranges 0 the nine sets are the centre, and the edges are the
central values bit for bit.
"""

from __future__ import annotations

import dataclasses
import math
from typing import Any, Dict, Optional, Sequence, Tuple

import numpy as np
from numpy.typing import ArrayLike

from .evaluation import Result, _cutoffs, evaluate

__all__ = [
    "DEFAULT_RHO_RANGE_GEV",
    "DEFAULT_NUCLEON_RANGE_GEV",
    "BAND_OBSERVABLES",
    "Band",
    "band_cutoff_sets",
    "evaluate_band",
]

#: The default variation of Λρ around its given value, GeV.
DEFAULT_RHO_RANGE_GEV = 0.1
#: The default variation of ΛN around its given value, GeV.
DEFAULT_NUCLEON_RANGE_GEV = 0.1

#: The cross sections a band has (dsigU_dt with ε, dsig_dt_phi with ε and φ).
BAND_OBSERVABLES = ("dsigT_dt", "dsigL_dt", "dsigTT_dt", "dsigLT_dt", "dsigU_dt", "dsig_dt_phi")


def _range(name: str, value: Any) -> float:
    try:
        number = float(value)
    except (TypeError, ValueError):
        raise TypeError(f"{name} must be a real number of GeV, got {value!r}") from None
    if not (math.isfinite(number) and number >= 0.0):
        raise ValueError(f"{name} must be a finite number ≥ 0 (GeV), got {value!r}")
    return number


def band_cutoff_sets(
    cutoffs: Sequence[float],
    rho_range_GeV: float = DEFAULT_RHO_RANGE_GEV,
    nucleon_range_GeV: float = DEFAULT_NUCLEON_RANGE_GEV,
) -> Tuple[Tuple[float, float, float], ...]:
    """The nine cut-off sets of a band, in the order of the rule (the centre is the fifth).

    Raises
    ------
    TypeError, ValueError
        Cut-offs not three real numbers; a range that is negative or not finite.
    """
    pion, rho, nucleon = _cutoffs(cutoffs)
    r = _range("rho_range_GeV", rho_range_GeV)
    n = _range("nucleon_range_GeV", nucleon_range_GeV)
    rhos = (rho - r, rho, rho + r)
    nucleons = (nucleon - n, nucleon, nucleon + n)
    return tuple((pion, a, b) for a in rhos for b in nucleons)


@dataclasses.dataclass(frozen=True, eq=False)
class Band:
    """Cross sections with their model-uncertainty band.

    Attributes
    ----------
    central : Result
        The evaluation with the given cut-offs.
    lower, upper : dict of str to ndarray
        Per cross section (the names of :data:`BAND_OBSERVABLES` that the
        central Result has: the four separated ones, ``dsigU_dt`` with ε,
        ``dsig_dt_phi`` with ε and φ) the band's edges, μb/GeV², of the
        central Result's shape.
    cutoff_sets : tuple of tuple
        The nine sets evaluated (:func:`band_cutoff_sets`).
    """

    central: Result
    lower: Dict[str, np.ndarray]
    upper: Dict[str, np.ndarray]
    cutoff_sets: Tuple[Tuple[float, float, float], ...]


def evaluate_band(
    cutoffs: Sequence[float],
    W_GeV: ArrayLike,
    Q2_GeV2: ArrayLike,
    minus_t_GeV2: Optional[ArrayLike] = None,
    *,
    theta_rad: Optional[ArrayLike] = None,
    epsilon: Optional[ArrayLike] = None,
    phi_deg: Optional[ArrayLike] = None,
    rho_range_GeV: float = DEFAULT_RHO_RANGE_GEV,
    nucleon_range_GeV: float = DEFAULT_NUCLEON_RANGE_GEV,
    threads: int = 0,
) -> Band:
    """The cross sections and their band under variations of Λρ and ΛN.

    The arguments broadcast as those of :func:`evaluate`; the band follows the
    rule of this module: the minimum and maximum over the nine sets
    (Λπ, Λρ + {−r, 0, +r}, ΛN + {−n, 0, +n}), NaN values ignored
    (``numpy.fmin``/``fmax`` semantics, the first of equal values kept), NaN
    where the centre is not ok.

    Parameters
    ----------
    cutoffs : sequence of three floats
        (Λπ, Λρ, ΛN) in GeV: the centre of the band.
    rho_range_GeV, nucleon_range_GeV : float
        r and n, GeV (finite, ≥ 0; default 0.1 each). 0 for both gives the
        central values as both edges, bit for bit.
    W_GeV, Q2_GeV2, minus_t_GeV2, theta_rad, epsilon, phi_deg, threads
        As for :func:`evaluate`.

    Returns
    -------
    Band

    Examples
    --------
    >>> import pion_electroproduction as pep
    >>> b = pep.evaluate_band((0.6, 0.8, 0.843), 2.2, 1.6, [0.1, 0.2, 0.4])
    >>> bool((b.lower["dsigL_dt"] <= b.central.dsigL_dt).all())
    True
    """
    sets = band_cutoff_sets(cutoffs, rho_range_GeV, nucleon_range_GeV)
    results = [evaluate(s, W_GeV, Q2_GeV2, minus_t_GeV2, theta_rad=theta_rad, epsilon=epsilon,
                        phi_deg=phi_deg, threads=threads) for s in sets]
    central = results[4]
    ok = central.ok
    lower: Dict[str, np.ndarray] = {}
    upper: Dict[str, np.ndarray] = {}
    for name in BAND_OBSERVABLES:
        if getattr(central, name) is None:
            continue
        values = [np.asarray(getattr(r, name)) for r in results]
        low, high = values[0], values[0]
        for v in values[1:]:
            low = np.where((v < low) | np.isnan(low), v, low)
            high = np.where((v > high) | np.isnan(high), v, high)
        lower[name] = np.where(ok, low, np.nan)
        upper[name] = np.where(ok, high, np.nan)
    return Band(central=central, lower=lower, upper=upper, cutoff_sets=sets)
