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

The files: :func:`run_record` gives the run's record (as HepMC3's GenRunInfo
keeps it), :func:`write_hepmc3`, :func:`write_lund` and
:func:`write_kinematics_table` write a sample of :func:`generate_events` with
the bytes ``generate`` writes for the same options and seed, and
:func:`read_hepmc3` reads a HepMC3 file of the project back into the same
structured array (through HepMC3's reader).
"""

from __future__ import annotations

import dataclasses
import io
import os
from concurrent.futures import ThreadPoolExecutor
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike

from . import _core, lepton
from .output_files import replace_file

__all__ = [
    "CHUNK_TRIALS",
    "HISTOGRAM_VARIABLES",
    "generator_config",
    "find_envelope",
    "generate_chunk",
    "generate_events",
    "KinematicsTable",
    "read_kinematics_table",
    "config_from_options",
    "kinematics_of",
    "beams_of",
    "expected_bin_sigmas",
    "HistogramComparison",
    "compare_histogram",
]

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


_SLOPE_TOO_STEEP = 5  # GeneratorStatus::minusTSlopeTooSteep


def _slope_message(config: Dict[str, Any], trials: int, whose: str) -> str:
    low, high = config["minus_t_GeV2"]
    return (f"t_slope_perGeV2 {config['t_slope_perGeV2']:g} is too steep for the -t range "
            f"{low:g}:{high:g}: {whose} {trials} trials would see less than one trial in the far "
            f"half of the range (at most {_core.largest_t_slope(config, trials):.3g} GeV^-2 for "
            "them)")


def find_envelope(config: Dict[str, Any], trials: int = 20000, safety: float = 1.5) -> float:
    """The envelope, nb: the largest weight of a pre-scan times ``safety``."""
    found = _core.find_envelope(config, int(trials), float(safety))
    if found["status"] == _SLOPE_TOO_STEEP:
        raise ValueError(_slope_message(config, int(trials), "the pre-scan's"))
    if found["status"] != 0:
        raise ValueError("envelope not found: no trial of the pre-scan has a positive weight")
    return float(found["envelope_nb"])


def generate_chunk(config: Dict[str, Any], envelope_nb: float, first: int,
                   count: int = CHUNK_TRIALS) -> Tuple[np.ndarray, Dict[str, Any]]:
    """The events of the trials [first, first + count) and their totals."""
    array, totals = _core.generate_trials(config, float(envelope_nb), int(first), int(count))
    return array, totals


RUNNING_DTYPE = np.dtype([("sigma_nb", np.float64), ("error_nb", np.float64),
                          ("events", np.uint64), ("trials", np.uint64)])
"""The running estimate an event carries (HepMC3's GenCrossSection, in nb):
σ and its error with the events and trials counted up to its chunk."""


def _estimate(totals: Mapping[str, Any]) -> Tuple[float, float]:
    """σ and its error (nb) of totals: the mean weight and its standard error."""
    n = float(totals["trials"])
    sigma = totals["sum_weight_nb"] / n
    variance = max(0.0, totals["sum_weight2_nb2"] / n - sigma * sigma)
    return sigma, float(np.sqrt(variance / n))


def generate_events(config: Dict[str, Any], events: int, weighted: bool = False,
                    envelope_nb: Optional[float] = None) -> Tuple[np.ndarray, Dict[str, Any]]:
    """``events`` events (a structured array) and the run's totals with sigma_nb and error_nb.

    Unweighted unless ``weighted``; the envelope is found as the command line
    finds it unless given. The events are those of the command line with the
    same options and seed, and so are the totals: the trials up to the one
    that gave the last event (none after it). ``totals["running"]`` holds the
    running estimate each event carries in the command's HepMC3 file (a
    `RUNNING_DTYPE` array, one row per event), which :func:`write_hepmc3`
    writes.
    """
    if weighted:
        trials = -(-int(events) // CHUNK_TRIALS) * CHUNK_TRIALS
        if config["t_slope_perGeV2"] > _core.largest_t_slope(config, trials):
            raise ValueError(_slope_message(config, trials, "the run's"))
    envelope = 0.0 if weighted else (find_envelope(config) if envelope_nb is None
                                     else float(envelope_nb))
    parts = []
    running = []
    have = 0
    totals: Dict[str, Any] = {"trials": 0, "events": 0, "overweights": 0, "sum_weight_nb": 0.0,
                              "sum_weight2_nb2": 0.0, "largest_overweight": 0.0}
    chunk = 0
    while have < events:
        if totals["trials"] >= 1000000 + 10000 * events:
            raise RuntimeError("the window's efficiency is too low")
        first = chunk * CHUNK_TRIALS
        array, t = generate_chunk(config, envelope, first)
        chunk += 1
        part = array[: events - have]
        if len(part) and have + len(part) == events:
            # The chunk that completes the events counts its trials through the
            # last event's, none after it.
            _, t = generate_chunk(config, envelope, first, int(part["index"][-1]) + 1 - first)
        for key in ("trials", "events", "overweights", "sum_weight_nb", "sum_weight2_nb2"):
            totals[key] += t[key]
        totals["largest_overweight"] = max(totals["largest_overweight"], t["largest_overweight"])
        parts.append(part)
        have += len(part)
        row = np.zeros(len(part), RUNNING_DTYPE)
        row["sigma_nb"], row["error_nb"] = _estimate(totals)
        row["events"], row["trials"] = totals["events"], totals["trials"]
        running.append(row)
    totals["sigma_nb"], totals["error_nb"] = _estimate(totals)
    totals["envelope_nb"] = envelope
    totals["running"] = np.concatenate(running)
    return np.concatenate(parts), totals


@dataclasses.dataclass(frozen=True)
class RunRecord:
    """The record of a run, as HepMC3's GenRunInfo keeps it (pep/event_files.h).

    Attributes
    ----------
    tool, version, description : str
        The tool that made the events.
    weight_names : tuple of str
        ``("weight",)`` for unweighted events, ``("weight_nb",)`` for weighted ones.
    options : tuple of (str, str)
        The options that decide the events by their long names (the seed among
        them), in the command line's order; read back from HepMC3, in the order
        of its attributes (by name).
    flux_convention : str
        The flux convention of the weights.
    """

    tool: str
    version: str
    description: str
    weight_names: Tuple[str, ...]
    options: Tuple[Tuple[str, str], ...]
    flux_convention: str

    @property
    def weighted(self) -> bool:
        """Whether the weights are in nb."""
        return self.weight_names == ("weight_nb",)

    @property
    def seed(self) -> int:
        """The seed of the random numbers."""
        return int(dict(self.options)["seed"])

    def _as_dict(self) -> Dict[str, Any]:
        return {"tool": self.tool, "version": self.version, "description": self.description,
                "weight_names": list(self.weight_names), "options": list(self.options),
                "flux_convention": self.flux_convention}


def _record_of(d: Mapping[str, Any]) -> RunRecord:
    return RunRecord(d["tool"], d["version"], d["description"], tuple(d["weight_names"]),
                     tuple((str(k), str(v)) for k, v in d["options"]), d["flux_convention"])


def _text(x: float) -> str:
    return _core.shortest_text(float(x))


def _range_text(pair: Sequence[float]) -> str:
    return f"{_text(pair[0])}:{_text(pair[1])}"


def run_record(config: Mapping[str, Any], events: int, weighted: bool = False,
               envelope_trials: int = 20000, envelope_safety: float = 1.5,
               format: str = "hepmc3") -> RunRecord:
    """The record ``generate`` gives a run of this configuration: its options in the
    command line's order, each number as its shortest text (the command records
    the text given, the same for ``--Q2 0.5:3``, not for ``--Q2 0.50:3``)."""
    if format not in ("hepmc3", "lund"):
        raise ValueError(f"format must be hepmc3 or lund, got {format!r}")
    options: List[Tuple[str, str]] = [
        ("cutoffs", ",".join(_text(config[k]) for k in ("pion", "rho", "nucleon")))]
    if config["setup"] == 0:
        options.append(("beam-energy", _text(config["electron_energy_GeV"])))
    else:
        options += [("electron-energy", _text(config["electron_energy_GeV"])),
                    ("proton-energy", _text(config["proton_energy_GeV"]))]
    options += [("Q2", _range_text(config["Q2_GeV2"])), ("W", _range_text(config["W_GeV"])),
                ("t", _range_text(config["minus_t_GeV2"])),
                ("phi", _range_text(config["phi_deg"])),
                ("t-slope", _text(config["t_slope_perGeV2"])),
                ("Q2-power", _text(config["Q2_power"])), ("events", str(int(events))),
                ("weighted", "true" if weighted else "false"), ("seed", str(int(config["seed"]))),
                ("envelope-trials", str(int(envelope_trials))),
                ("envelope-safety", _text(envelope_safety)), ("format", format)]
    return _record_of(_core.run_record(options, bool(weighted)))


_PIECE = 4096  # events per piece of text


def _write_file(path: Union[str, "os.PathLike[str]"], kind: int, sample: np.ndarray,
                running: Optional[np.ndarray], record: Optional[RunRecord]) -> None:
    rec = (record or RunRecord("", "", "", ("weight",), (), ""))._as_dict()
    none = np.zeros(0, RUNNING_DTYPE)
    if running is not None and len(running) != len(sample):
        raise ValueError(f"{len(running)} running estimates for {len(sample)} events")
    with replace_file(path) as out:
        out.write(_core.event_file_start(kind, rec))
        for begin in range(0, len(sample), _PIECE):
            piece = none if running is None else running[begin:begin + _PIECE]
            out.write(_core.event_text(kind, rec, sample[begin:begin + _PIECE], piece, begin))
        out.write(_core.event_file_end(kind))


def write_hepmc3(path: Union[str, "os.PathLike[str]"], sample: np.ndarray,
                 totals: Mapping[str, Any], record: RunRecord) -> None:
    """Writes a sample of :func:`generate_events` (with its totals, whose
    ``running`` estimates the events carry) as HepMC3, the bytes ``generate``
    writes. The file is complete or left as it was (a temporary file renamed)."""
    _write_file(path, 0, sample, np.asarray(totals["running"]), record)


def write_lund(path: Union[str, "os.PathLike[str]"], sample: np.ndarray) -> None:
    """Writes a sample as LUND text, the bytes ``generate --format lund`` writes."""
    _write_file(path, 1, sample, None, None)


def write_kinematics_table(path: Union[str, "os.PathLike[str]"], sample: np.ndarray,
                           record: RunRecord) -> None:
    """Writes a sample's kinematics table, the bytes of ``generate --kinematics-csv``."""
    _write_file(path, 2, sample, None, record)


def read_hepmc3(
        path: Union[str, "os.PathLike[str]"]) -> Tuple[np.ndarray, np.ndarray, RunRecord]:
    """Reads a HepMC3 file of ``generate`` through HepMC3's reader.

    Returns the events as the structured array of :func:`generate_events` (the
    four-momenta and the event weight from the file; Q², W, −t, the model's φ,
    the electron's azimuth and ε formed from the four-momenta; ``index`` the
    event number, since the file keeps no trial index; ``trialWeight_nb`` the
    weight for weighted events, NaN for unweighted ones), the running estimate
    of each event (its GenCrossSection in nb, a `RUNNING_DTYPE` array) and the
    run's record. Raises OSError for a file that cannot be read and ValueError
    for one that is not a HepMC3 file of ``generate``.
    """
    name = os.fspath(path)
    with open(name, "rb"):
        pass  # the reader itself only prints why it cannot open a file
    array, running, record = _core.read_hepmc3(name)
    return array, running, _record_of(record)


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
                        relative_tolerance: float = 1e-3) -> np.ndarray:
    """σ (nb) of each bin [edges[i], edges[i + 1]] of ``variable`` (one of
    `HISTOGRAM_VARIABLES`) with the other variables over the configuration's
    window, by the model's quadrature; 0 for a bin without a physical point.

    The bins' σ in proportion are the expected shares of the events of the
    window that fall into them (the sampling densities of the configuration
    change the trials, not the events). The bins are integrated on threads.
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

    def sigma(low: float, high: float) -> float:
        ranges: Dict[str, Any] = {**window, variable: (low, high)}
        try:
            return lepton.integrate_window(cutoffs, beams, **ranges,
                                           relative_tolerance=relative_tolerance).sigma_nb
        except lepton.EmptyWindowError:
            return 0.0

    with ThreadPoolExecutor(max_workers=min(len(bounds) - 1, os.cpu_count() or 1)) as pool:
        return np.array(list(pool.map(sigma, bounds[:-1], bounds[1:])), dtype=np.float64)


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
