"""Events of e p -> e' pi+ n as a NumPy structured array (pep/generator.h).

The same events as ``pion_electroproduction generate``: the trials are counted
from 0 in chunks of 1024, each the same wherever it is computed (Philox4x64
keyed by the seed and the trial's index), so that one seed gives the same
events here, on any number of threads and in chunks on a Dask cluster
(:func:`generate_chunk` is the unit of work: the trials [first, first + count)).

Units: GeV, GeV^2, the model's phi in degrees, weights in nb (weighted) or 1
and w / envelope for an overweight (unweighted). The flux is Hand's, with
K = (W^2 - M^2)/(2M) (see pep/lepton.h).
"""

from __future__ import annotations

from typing import Any, Dict, Optional, Sequence, Tuple

import numpy as np

from . import _core

CHUNK_TRIALS = 1024
"""Trials per chunk, as the command line's."""


def generator_config(
    cutoffs: Sequence[float],
    Q2_GeV2: Tuple[float, float],
    W_GeV: Tuple[float, float],
    minus_t_GeV2: Tuple[float, float],
    seed: int,
    beam_energy_GeV: Optional[float] = None,
    electron_energy_GeV: Optional[float] = None,
    proton_energy_GeV: Optional[float] = None,
    phi_deg: Tuple[float, float] = (0.0, 360.0),
    t_slope_perGeV2: float = 5.0,
    Q2_power: float = 3.0,
) -> Dict[str, Any]:
    """The configuration of a generation (the command line's defaults).

    Give ``beam_energy_GeV`` (fixed target) or ``electron_energy_GeV`` and
    ``proton_energy_GeV`` (collider). Raises ValueError for a configuration the
    library refuses (invalid beams or window, an empty window).
    """
    pion, rho, nucleon = (float(c) for c in cutoffs)
    if beam_energy_GeV is not None:
        if electron_energy_GeV is not None or proton_energy_GeV is not None:
            raise ValueError("give beam_energy_GeV or the collider's two energies, not both")
        setup, electron, proton = 0, float(beam_energy_GeV), 0.0
    elif electron_energy_GeV is not None and proton_energy_GeV is not None:
        setup, electron, proton = 1, float(electron_energy_GeV), float(proton_energy_GeV)
    else:
        raise ValueError("give beam_energy_GeV or electron_energy_GeV and proton_energy_GeV")
    config = {
        "pion": pion, "rho": rho, "nucleon": nucleon, "setup": setup,
        "electron_energy_GeV": electron, "proton_energy_GeV": proton,
        "Q2_GeV2": tuple(map(float, Q2_GeV2)), "W_GeV": tuple(map(float, W_GeV)),
        "minus_t_GeV2": tuple(map(float, minus_t_GeV2)), "phi_deg": tuple(map(float, phi_deg)),
        "t_slope_perGeV2": float(t_slope_perGeV2), "Q2_power": float(Q2_power),
        "seed": int(seed),
    }
    status = _core.generator_status(config)
    if status != 0:
        raise ValueError("the generator's configuration: " + _core.generator_status_text(status))
    return config


def find_envelope(config: Dict[str, Any], trials: int = 20000, safety: float = 1.5) -> float:
    """The envelope, nb: the largest weight of a pre-scan times ``safety``."""
    found = _core.find_envelope(config, int(trials), float(safety))
    if found["status"] != 0:
        raise ValueError("envelope not found: no trial of the pre-scan has a positive weight")
    return float(found["envelope_nb"])


def generate_chunk(config: Dict[str, Any], envelope_nb: float, first: int,
                   count: int = CHUNK_TRIALS) -> Tuple[np.ndarray, Dict[str, Any]]:
    """The events of the trials [first, first + count) and their totals."""
    array, totals = _core.generate_trials(config, float(envelope_nb), int(first), int(count))
    return array, totals


def generate_events(config: Dict[str, Any], events: int, weighted: bool = False,
                    envelope_nb: Optional[float] = None) -> Tuple[np.ndarray, Dict[str, Any]]:
    """``events`` events (a structured array) and the run's totals with sigma_nb and error_nb.

    Unweighted unless ``weighted``; the envelope is found as the command line
    finds it unless given. The events are those of the command line with the
    same options and seed.
    """
    envelope = 0.0 if weighted else (find_envelope(config) if envelope_nb is None
                                     else float(envelope_nb))
    parts = []
    have = 0
    totals = {"trials": 0, "events": 0, "overweights": 0, "sum_weight_nb": 0.0,
              "sum_weight2_nb2": 0.0, "largest_overweight": 0.0}
    chunk = 0
    while have < events:
        if totals["trials"] >= 1000000 + 10000 * events:
            raise RuntimeError("the window's efficiency is too low")
        array, t = generate_chunk(config, envelope, chunk * CHUNK_TRIALS)
        chunk += 1
        for key in ("trials", "events", "overweights", "sum_weight_nb", "sum_weight2_nb2"):
            totals[key] += t[key]
        totals["largest_overweight"] = max(totals["largest_overweight"], t["largest_overweight"])
        parts.append(array[: events - have])
        have += len(parts[-1])
    n = totals["trials"]
    sigma = totals["sum_weight_nb"] / n
    variance = max(0.0, totals["sum_weight2_nb2"] / n - sigma * sigma)
    totals["sigma_nb"] = sigma
    totals["error_nb"] = float(np.sqrt(variance / n))
    totals["envelope_nb"] = envelope
    return np.concatenate(parts), totals
