"""Events of e p -> e' pi+ n as a NumPy structured array (pep/generator.h).

The same events as ``pion_electroproduction generate``: the trials are counted
from 0 in chunks of 1024, each the same wherever it is computed (Philox4x64
keyed by the seed and the trial's index), so that one seed gives the same
events here, on any number of threads and in chunks on a Dask cluster
(:func:`generate_chunk` is the unit of work: the trials [first, first + count)).

Units: GeV, GeV^2, the model's phi in degrees, weights in nb (weighted) or 1
and w / envelope for an overweight (unweighted). The flux is Hand's, with
K = (W^2 - M^2)/(2M) (see pep/lepton.h).

The sampled kinematics against the model: :func:`read_kinematics_table`
reads the table of ``generate --kinematics-csv`` (and
:func:`config_from_options` the run's configuration from its options),
:func:`kinematics_of` takes the same columns from an array of
:func:`generate_events`; :func:`expected_bin_sigmas` gives the cross section
of each bin of -t, phi, Q^2 or W over the rest of the window by the model's
quadrature (:func:`pion_electroproduction.lepton.integrate_window`), and
:func:`compare_histogram` sets a histogram of the events against it by a
chi^2.
"""

from __future__ import annotations

import dataclasses
import io
import os
import threading
from concurrent.futures import ThreadPoolExecutor
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike

from . import _core, lepton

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
        reason = _core.generator_invalid_reason(config) if status == 2 else None
        raise ValueError("the generator's configuration: " + _core.generator_status_text(status)
                         + (f": {reason}" if reason else ""))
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


#: The variables of the event histograms: the kinematics table's column names,
#: which are also the window's ranges in a configuration and the keywords of
#: :func:`pion_electroproduction.lepton.integrate_window`.
HISTOGRAM_VARIABLES = ("minus_t_GeV2", "phi_deg", "Q2_GeV2", "W_GeV")

_TABLE_COLUMNS = ("event", "trial", "Q2_GeV2", "W_GeV", "minus_t_GeV2", "phi_deg", "phi_e_rad",
                  "epsilon", "x_B", "y")


@dataclasses.dataclass(frozen=True)
class KinematicsTable:
    """The table of ``generate --kinematics-csv``.

    Attributes
    ----------
    columns : dict of str to numpy.ndarray
        The columns by name: event, trial, Q2_GeV2, W_GeV, minus_t_GeV2, phi_deg,
        phi_e_rad, epsilon, x_B, y and weight (unweighted events) or weight_nb
        (weighted).
    options : dict of str to str
        The run's options as the table records them (``{"seed": "1", ...}``).
    header : list of str
        The table's ``#`` lines, without the ``# ``.
    """

    columns: Dict[str, np.ndarray]
    options: Dict[str, str]
    header: List[str]

    @property
    def weighted(self) -> bool:
        """Whether the events are weighted (their weights in nb)."""
        return "weight_nb" in self.columns


def read_kinematics_table(path: Union[str, "os.PathLike[str]"]) -> KinematicsTable:
    """Reads the table that ``generate --kinematics-csv`` writes.

    Raises
    ------
    OSError
        The file cannot be read.
    ValueError
        The file is not such a table (no options line, a column missing, a
        row that is not numbers).
    """
    name = os.fspath(path)
    with open(name, encoding="utf-8") as stream:
        text = stream.read()
    header: List[str] = []
    lines = text.splitlines()
    while lines and lines[0].startswith("#"):
        header.append(lines.pop(0)[2:])
    options: Optional[Dict[str, str]] = None
    for line in header:
        if line.startswith("options: "):
            options = {}
            for word in line[len("options: "):].split():
                key, _, value = word.partition("=")
                options[key.removeprefix("--")] = value
    if options is None or not lines:
        raise ValueError(f"{name} is not a kinematics table of generate: no options line or "
                         "no column names")
    names = lines[0].split(",")
    weight = [n for n in names if n in ("weight", "weight_nb")]
    missing = [n for n in _TABLE_COLUMNS if n not in names]
    if missing or len(weight) != 1:
        raise ValueError(f"{name} is not a kinematics table of generate: the columns "
                         f"{', '.join(missing) or 'weight or weight_nb'} are missing")
    try:
        rows = np.loadtxt(io.StringIO("\n".join(lines[1:])), delimiter=",", ndmin=2,
                          dtype=np.float64)
    except ValueError as error:
        raise ValueError(f"{name}: a row that is not {len(names)} numbers ({error})") from None
    if rows.size == 0:
        rows = np.empty((0, len(names)))
    if rows.shape[1] != len(names):
        raise ValueError(f"{name}: rows of {rows.shape[1]} numbers under {len(names)} column names")
    columns = {n: rows[:, k].copy() for k, n in enumerate(names)}
    return KinematicsTable(columns, options, header)


def _range_option(options: Mapping[str, str], name: str) -> Tuple[float, float]:
    low, _, high = options[name].partition(":")
    return float(low), float(high)


def config_from_options(options: Mapping[str, str]) -> Dict[str, Any]:
    """The configuration (:func:`generator_config`) of a run from its options as the
    kinematics table records them (``--cutoffs``, the beams, ``--Q2``, ``--W``,
    ``--t``, ``--phi``, ``--t-slope``, ``--Q2-power``, ``--seed``).

    Raises ValueError for options that are missing or that the library refuses.
    """
    try:
        beams: Dict[str, float] = (
            {"beam_energy_GeV": float(options["beam-energy"])} if "beam-energy" in options else
            {"electron_energy_GeV": float(options["electron-energy"]),
             "proton_energy_GeV": float(options["proton-energy"])})
        return generator_config(
            [float(c) for c in options["cutoffs"].split(",")],
            Q2_GeV2=_range_option(options, "Q2"), W_GeV=_range_option(options, "W"),
            minus_t_GeV2=_range_option(options, "t"), phi_deg=_range_option(options, "phi"),
            t_slope_perGeV2=float(options["t-slope"]), Q2_power=float(options["Q2-power"]),
            seed=int(options["seed"]), **beams)
    except KeyError as missing:
        raise ValueError(f"the run's options have no {missing.args[0]}") from None


def kinematics_of(sample: np.ndarray) -> Dict[str, np.ndarray]:
    """The histogram variables and the weight of an array of :func:`generate_events`,
    by the kinematics table's column names (``weight``: the event weight)."""
    return {"Q2_GeV2": sample["Q2_GeV2"], "W_GeV": sample["W_GeV"],
            "minus_t_GeV2": sample["minusT_GeV2"], "phi_deg": sample["phi_deg"],
            "weight": sample["eventWeight"]}


def beams_of(config: Mapping[str, Any]) -> lepton.Beams:
    """The beams of a configuration."""
    if config["setup"] == 0:
        return lepton.fixed_target(config["electron_energy_GeV"])
    return lepton.collider(config["electron_energy_GeV"], config["proton_energy_GeV"])


def expected_bin_sigmas(config: Mapping[str, Any], variable: str, edges: ArrayLike, *,
                        relative_tolerance: float = 1e-3,
                        max_evaluations: int = lepton.DEFAULT_MAX_EVALUATIONS) -> np.ndarray:
    """σ (nb) of each bin [edges[i], edges[i + 1]] of ``variable`` (one of
    `HISTOGRAM_VARIABLES`) with the other variables over the configuration's
    window, by the model's quadrature; 0 for a bin without a physical point.

    The bins' σ in proportion are the expected shares of the events of the
    window that fall into them (the sampling densities of the configuration
    change the trials, not the events). The bins are integrated on threads,
    each at most ``max_evaluations`` evaluations of the model (then its
    estimate so far). An exception on the calling thread (Ctrl-C, a SIGTERM
    handler's) cancels the bins still running within some 10 ms and is raised.
    """
    if variable not in HISTOGRAM_VARIABLES:
        raise ValueError(f"variable must be one of {', '.join(HISTOGRAM_VARIABLES)}, "
                         f"got {variable!r}")
    bounds = np.asarray(edges, dtype=np.float64)
    if bounds.ndim != 1 or bounds.size < 2 or not np.all(np.diff(bounds) > 0):
        raise ValueError("edges must be at least two increasing numbers")
    cutoffs = (config["pion"], config["rho"], config["nucleon"])
    beams = beams_of(config)
    window: Dict[str, Any] = {name: (float(config[name][0]), float(config[name][1]))
                              for name in HISTOGRAM_VARIABLES}

    stop = threading.Event()

    def sigma(low: float, high: float) -> float:
        ranges: Dict[str, Any] = {**window, variable: (low, high)}
        try:
            return lepton.integrate_window(cutoffs, beams, **ranges,
                                           relative_tolerance=relative_tolerance,
                                           max_evaluations=max_evaluations,
                                           cancel=stop).sigma_nb
        except lepton.EmptyWindowError:
            return 0.0

    pool = ThreadPoolExecutor(max_workers=min(len(bounds) - 1, os.cpu_count() or 1))
    try:
        sigmas = list(pool.map(sigma, bounds[:-1], bounds[1:]))
    except BaseException:
        # The bins still running end at once; those not begun never begin.
        stop.set()
        pool.shutdown(wait=True, cancel_futures=True)
        raise
    pool.shutdown(wait=True)
    return np.array(sigmas, dtype=np.float64)


@dataclasses.dataclass(frozen=True)
class HistogramComparison:
    """A histogram of events against the model's bins.

    Attributes
    ----------
    edges : numpy.ndarray
        The bin edges.
    counts, errors : numpy.ndarray
        The sum of the weights in each bin and its error √(Σ w²).
    expected : numpy.ndarray
        The model's sum in each bin: the bins' σ scaled to the events' sum.
    chi2 : float
        Σ (counts − expected)² / variance over the bins the model reaches, the
        variance the expected sum times the bin's Σ w² / Σ w (for unweighted
        events: Pearson's χ²).
    ndf : int
        Those bins less one (the normalisation).
    """

    edges: np.ndarray
    counts: np.ndarray
    errors: np.ndarray
    expected: np.ndarray
    chi2: float
    ndf: int


def compare_histogram(values: ArrayLike, weights: ArrayLike, edges: ArrayLike,
                      bin_sigmas: ArrayLike) -> HistogramComparison:
    """The histogram of ``values`` (with ``weights``) in the bins ``edges`` against
    the model's bins' σ (:func:`expected_bin_sigmas`), normalised to the events
    inside the bins."""
    bounds = np.asarray(edges, dtype=np.float64)
    x = np.asarray(values, dtype=np.float64)
    w = np.asarray(weights, dtype=np.float64)
    counts, _ = np.histogram(x, bounds, weights=w)
    sum_w2, _ = np.histogram(x, bounds, weights=w * w)
    sigmas = np.asarray(bin_sigmas, dtype=np.float64)
    expected = sigmas / sigmas.sum() * counts.sum()
    used = expected > 0.0
    mean_weight = np.where(counts > 0, sum_w2 / np.where(counts > 0, counts, 1.0),
                           float(np.sum(w * w) / np.sum(w)) if w.size else 1.0)
    variance = expected[used] * mean_weight[used]
    chi2 = float(np.sum((counts[used] - expected[used]) ** 2 / variance))
    return HistogramComparison(bounds, counts, np.sqrt(sum_w2), expected, chi2,
                               int(np.count_nonzero(used)) - 1)
