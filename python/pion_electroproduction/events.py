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
:func:`config_from_options` the run, a :class:`GeneratorRun`, from its options),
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
import math
import numbers
import os
import threading
from concurrent.futures import ThreadPoolExecutor
from typing import Any, Callable, Dict, List, Mapping, Optional, Sequence, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike

from . import _core, lepton
from ._output_files import replace_file

__all__ = [
    "CHUNK_TRIALS",
    "LARGEST_CHUNK_TRIALS",
    "HISTOGRAM_VARIABLES",
    "RUNNING_DTYPE",
    "GeneratorRun",
    "RunRecord",
    "generator_config",
    "photon_beam_config",
    "find_envelope",
    "generate_chunk",
    "generate_events",
    "KinematicsTable",
    "read_kinematics_table",
    "config_from_options",
    "kinematics_of",
    "missing_mass_of",
    "beams_of",
    "expected_bin_sigmas",
    "HistogramComparison",
    "compare_histogram",
    "run_record",
    "write_hepmc3",
    "write_lund",
    "write_kinematics_table",
    "read_hepmc3",
]

CHUNK_TRIALS = 1024
"""Trials per chunk, as the command line's."""

LARGEST_CHUNK_TRIALS: int = _core.LARGEST_CHUNK_TRIALS
"""The most trials of one :func:`generate_chunk` (2^20): its memory stays bounded."""

_DEFAULTS: Dict[str, Any] = _core.RUN_DEFAULTS


def _beams(run: "GeneratorRun") -> lepton.Beams:
    """The electron beam of a run; ValueError for a photon beam's."""
    if run.beams is None:
        raise ValueError("a photon beam's run has no electron beams")
    return run.beams


#: Old dict keys of a run's configuration -> how a GeneratorRun gives them.
_OLD_KEYS: Dict[str, Callable[["GeneratorRun"], Any]] = {
    "pion": lambda r: r.cutoffs_GeV[0], "rho": lambda r: r.cutoffs_GeV[1],
    "nucleon": lambda r: r.cutoffs_GeV[2],
    "setup": lambda r: 0 if _beams(r).setup == "fixed-target" else 1,
    "electron_energy_GeV": lambda r: _beams(r).electron_energy_GeV,
    "proton_energy_GeV": lambda r: _beams(r).proton_energy_GeV,
    **{name: (lambda r, n=name: getattr(r, n)) for name in (  # type: ignore[misc]
        "Q2_GeV2", "W_GeV", "minus_t_GeV2", "phi_deg", "t_slope_perGeV2", "Q2_power", "seed")},
}


@dataclasses.dataclass(frozen=True)
class GeneratorRun:
    """A run of the generator: the library's record of a run (the command line's
    options, ``generate --help``), one field per option, checked by the library's
    rules when made.

    Attributes
    ----------
    cutoffs_GeV : tuple of 3 float
        Λπ, Λρ, ΛN, GeV, positive.
    beams : lepton.Beams
        :func:`lepton.fixed_target` or :func:`lepton.collider`.
    Q2_GeV2, W_GeV, minus_t_GeV2 : tuple of 2 float
        The window (MIN, MAX), MIN below MAX; Q² MIN positive, W and −t MIN not negative.
    phi_deg : tuple of 2 float
        The model's φ range, degrees (default (0, 360)).
    t_slope_perGeV2 : float
        b of the sampling density exp(−b(−t)), ≥ 0 (default 5; 0: −t uniform).
    Q2_power : float
        p of the sampling density (Q²)^−p, −10 to 10 (default 3).
    seed : int
        The key of the random numbers, 0 to 2^64 − 1 (default 0).
    events : int
        Events of the run, 1 to 10^15 (default 10000).
    weighted : bool
        Weighted events (nb) rather than unweighted (default False).
    envelope_trials : int
        Trials of the envelope's pre-scan, at least 1 (default 20000).
    envelope_safety : float
        The envelope over the largest weight of the pre-scan, 1 to 10^6 (default 1.5).
    format : str
        The command line's event file, ``"hepmc3"`` or ``"lund"`` (default ``"hepmc3"``).
    photon_energy_GeV : tuple of 2 float or None
        A real photon beam, γ p → π⁺ n (``generate --photon-energy``): the laboratory
        photon energy range (MIN, MAX), GeV, the proton at rest, MIN at least the π⁺ n
        threshold (0.15144 GeV). ``beams``, ``Q2_GeV2`` and ``W_GeV`` are then None
        (W follows from E_γ, Q² is 0) and ``Q2_power`` is not used; None (the default):
        the electron beam. :func:`photon_beam_config` makes such a run.
    photon_spectrum : str
        ``"bremsstrahlung"`` (density 1/E_γ, the default), ``"flat"`` or the path of a
        file of rows E_γ (GeV), relative intensity (linear between them).
    polarisation : float
        The photons' degree of linear polarisation P, 0 to 1 (default 0).
    polarisation_angle_deg : float
        φ_pol, the azimuth of the photons' electric field about the beam, degrees
        (default 0): the π⁺'s azimuth φ follows 1 − P Σ cos 2(φ − φ_pol).
    electron_arm, pion_arm : str or None
        A spectrometer for the particle, ``"hms"``, ``"shms"`` or ``"custom"``
        (``--electron-arm``; None: none); with both, events are drawn inside them
        and Q2_GeV2, W_GeV and minus_t_GeV2 may be None (not cut).
    electron_angle_deg, electron_momentum_GeV, electron_side, electron_delta,
    electron_in_plane_mrad, electron_out_of_plane_mrad, electron_shape : optional
        The arm's central angle (degrees) and momentum (GeV), ``"left"`` or
        ``"right"``, its ranges of δ and dy/dz, dx/dz (mrad, (MIN, MAX)) and
        ``"rectangle"`` or ``"ellipse"`` (the preset's where None); the same
        with ``pion_``.
    electron_theta_deg, electron_azimuth_deg, electron_p_GeV : tuple or None
        A detector's ranges of polar angle, azimuth (degrees) and momentum
        (GeV); the same with ``pion_`` and ``neutron_``.
    target_length_cm, target_density_g_per_cm3, target_molar_mass_g_per_mol,
    target_offset_cm, raster, raster_size_mm : optional
        The target and the beam's raster (``"none"``, ``"square"``, ``"disc"``).
    beam_energy_spread : float or None
        σ_E/E of the beam, 0 to 0.1.
    luminosity_per_cm2_per_s, beam_current_uA, time, poisson, tolerance,
    expected_events : optional
        The planned run: a luminosity or a beam current (on the target), a time
        (``"24h"``, or a number of seconds), a Poisson number of events, the
        rate's tolerance and the expected events recorded.
    radiative : str or None
        The electrons' radiated photons in the events (``--radiative``):
        ``"none"``, ``"internal"`` (internal bremsstrahlung in the peaking
        approximation and the virtual factor 1 + δ) or ``"internal+external"``
        (and the bremsstrahlung in the target's liquid); fixed-target beams only.
        The events' ``electron`` is then the detected one, after its photon,
        their ``incident_photon`` and ``scattered_photon`` the photons, and Q², W,
        −t and φ the vertex's. None (the default): the Born level.
    min_photon_energy_GeV, target_radius_cm, radiation_length_g_per_cm2 : float or None
        With ``radiative``: k_min, the softest photon an event carries (softer
        ones are in the weight), GeV, above 0 and below the beam energy (0.001
        where None); the target cell's radius, cm (2), and its liquid's
        radiation length X0, g/cm² (hydrogen's 63.04), for the external
        radiation.

    Every planning field is an option of ``generate`` and ``rate`` (the same
    name with ``-``), read by the command line's rules.

    A field of the wrong type raises TypeError, a value that breaks its rule
    ValueError, each naming the field. ``run["pion"]``, ``run["setup"]`` and the
    other keys of the dict that :func:`generator_config` gave before stay readable
    for one release.
    """

    cutoffs_GeV: Tuple[float, float, float]
    beams: Optional[lepton.Beams]
    Q2_GeV2: Optional[Tuple[float, float]] = None
    W_GeV: Optional[Tuple[float, float]] = None
    minus_t_GeV2: Optional[Tuple[float, float]] = None
    phi_deg: Tuple[float, float] = _DEFAULTS["phi_deg"]
    t_slope_perGeV2: float = _DEFAULTS["t_slope_perGeV2"]
    Q2_power: float = _DEFAULTS["Q2_power"]
    seed: int = _DEFAULTS["seed"]
    events: int = _DEFAULTS["events"]
    weighted: bool = _DEFAULTS["weighted"]
    envelope_trials: int = _DEFAULTS["envelope_trials"]
    envelope_safety: float = _DEFAULTS["envelope_safety"]
    format: str = _DEFAULTS["format"]
    photon_energy_GeV: Optional[Tuple[float, float]] = _DEFAULTS["photon_energy_GeV"]
    photon_spectrum: str = _DEFAULTS["photon_spectrum"]
    polarisation: float = _DEFAULTS["polarisation"]
    polarisation_angle_deg: float = _DEFAULTS["polarisation_angle_deg"]
    # The planning of an experiment (pep/acceptance.h, pep/target.h): None
    # where not given, as the command line's options.
    electron_arm: Optional[str] = None
    electron_angle_deg: Optional[float] = None
    electron_momentum_GeV: Optional[float] = None
    electron_side: Optional[str] = None
    electron_delta: Optional[Tuple[float, float]] = None
    electron_in_plane_mrad: Optional[Tuple[float, float]] = None
    electron_out_of_plane_mrad: Optional[Tuple[float, float]] = None
    electron_shape: Optional[str] = None
    electron_theta_deg: Optional[Tuple[float, float]] = None
    electron_azimuth_deg: Optional[Tuple[float, float]] = None
    electron_p_GeV: Optional[Tuple[float, float]] = None
    pion_arm: Optional[str] = None
    pion_angle_deg: Optional[float] = None
    pion_momentum_GeV: Optional[float] = None
    pion_side: Optional[str] = None
    pion_delta: Optional[Tuple[float, float]] = None
    pion_in_plane_mrad: Optional[Tuple[float, float]] = None
    pion_out_of_plane_mrad: Optional[Tuple[float, float]] = None
    pion_shape: Optional[str] = None
    pion_theta_deg: Optional[Tuple[float, float]] = None
    pion_azimuth_deg: Optional[Tuple[float, float]] = None
    pion_p_GeV: Optional[Tuple[float, float]] = None
    neutron_theta_deg: Optional[Tuple[float, float]] = None
    neutron_azimuth_deg: Optional[Tuple[float, float]] = None
    neutron_p_GeV: Optional[Tuple[float, float]] = None
    target_length_cm: Optional[float] = None
    target_density_g_per_cm3: Optional[float] = None
    target_molar_mass_g_per_mol: Optional[float] = None
    target_offset_cm: Optional[float] = None
    raster: Optional[str] = None
    raster_size_mm: Optional[float] = None
    beam_energy_spread: Optional[float] = None
    luminosity_per_cm2_per_s: Optional[float] = None
    beam_current_uA: Optional[float] = None
    time: Optional[Union[str, float]] = None
    poisson: bool = False
    tolerance: Optional[float] = None
    expected_events: Optional[float] = None
    # The electrons' radiated photons (pep/generator.h): None, the Born level.
    radiative: Optional[str] = None
    min_photon_energy_GeV: Optional[float] = None
    target_radius_cm: Optional[float] = None
    radiation_length_g_per_cm2: Optional[float] = None

    def __post_init__(self) -> None:
        for name, value in zip(_core.RUN_FIELDS, _core.run_fields_of(self)):
            object.__setattr__(self, name, lepton.Beams(*value)
                               if name == "beams" and value is not None else value)

    @classmethod
    def _of_fields(cls, fields: Sequence[Any]) -> "GeneratorRun":
        values = dict(zip(_core.RUN_FIELDS, fields))
        if values["beams"] is not None:
            values["beams"] = lepton.Beams(*values["beams"])
        return cls(**values)

    @classmethod
    def from_options(cls, options: Union[Mapping[str, str],
                                         Sequence[Tuple[str, str]]]) -> "GeneratorRun":
        """The run of its options by name (``{"cutoffs": "0.6,0.8,0.843", ...}``,
        the names without ``--``), read by the command line's rules; ValueError
        naming the option."""
        pairs = list(options.items()) if isinstance(options, Mapping) else list(options)
        return cls._of_fields(_core.read_run_options(pairs))

    @classmethod
    def from_options_text(cls, text: str) -> "GeneratorRun":
        """The run of an options text ``--name=value ...`` (the kinematics table's
        ``options:`` line, LUND's line on standard error)."""
        return cls._of_fields(_core.read_options_text(text))

    def options(self) -> List[Tuple[str, str]]:
        """The run's options, (name, value) pairs as the command line takes them."""
        return [tuple(p) for p in _core.run_options(self)]  # type: ignore[misc]

    def options_text(self) -> str:
        """The options as command-line words, ``--cutoffs=0.6,0.8,0.843 ...``."""
        return str(_core.options_text(self))

    def __getitem__(self, key: str) -> Any:
        """The value of a key of the dict of earlier versions (``"pion"``, ``"setup"``,
        ``"Q2_GeV2"``, ...); kept for one release."""
        try:
            return _OLD_KEYS[key](self)
        except KeyError:
            raise KeyError(key) from None


def _checked(run: GeneratorRun) -> GeneratorRun:
    if not isinstance(run, GeneratorRun):
        raise TypeError(f"config must be an events.GeneratorRun, got {type(run).__name__}")
    fault = _core.generator_fault(run)
    if fault is not None:
        raise ValueError("the generator's configuration: " + fault)
    return run


def generator_config(
    cutoffs: Sequence[float],
    Q2_GeV2: Tuple[float, float],
    W_GeV: Tuple[float, float],
    minus_t_GeV2: Tuple[float, float],
    seed: int,
    beam_energy_GeV: Optional[float] = None,
    electron_energy_GeV: Optional[float] = None,
    proton_energy_GeV: Optional[float] = None,
    phi_deg: Tuple[float, float] = _DEFAULTS["phi_deg"],
    t_slope_perGeV2: float = _DEFAULTS["t_slope_perGeV2"],
    Q2_power: float = _DEFAULTS["Q2_power"],
    **more: Any,
) -> GeneratorRun:
    """The run of a generation (the command line's defaults): a :class:`GeneratorRun`.

    Give ``beam_energy_GeV`` (fixed target) or ``electron_energy_GeV`` and
    ``proton_energy_GeV`` (collider); ``more`` takes the other fields (``events``,
    ``weighted``, ...). Raises ValueError for a run the library refuses (a value
    that breaks its rule, invalid beams, an empty window).
    """
    if beam_energy_GeV is not None:
        if electron_energy_GeV is not None or proton_energy_GeV is not None:
            raise ValueError("give beam_energy_GeV or the collider's two energies, not both")
        beams = lepton.fixed_target(beam_energy_GeV)
    elif electron_energy_GeV is not None and proton_energy_GeV is not None:
        beams = lepton.collider(electron_energy_GeV, proton_energy_GeV)
    else:
        raise ValueError("give beam_energy_GeV or electron_energy_GeV and proton_energy_GeV")
    return _checked(GeneratorRun(tuple(cutoffs), beams, Q2_GeV2, W_GeV,  # type: ignore[arg-type]
                                 minus_t_GeV2, phi_deg, t_slope_perGeV2, Q2_power, seed, **more))


def photon_beam_config(
    cutoffs: Sequence[float],
    photon_energy_GeV: Tuple[float, float],
    minus_t_GeV2: Tuple[float, float],
    seed: int,
    photon_spectrum: str = _DEFAULTS["photon_spectrum"],
    polarisation: float = _DEFAULTS["polarisation"],
    polarisation_angle_deg: float = _DEFAULTS["polarisation_angle_deg"],
    phi_deg: Tuple[float, float] = _DEFAULTS["phi_deg"],
    t_slope_perGeV2: float = _DEFAULTS["t_slope_perGeV2"],
    **more: Any,
) -> GeneratorRun:
    """The run of a real photon beam, γ p → π⁺ n (``generate --photon-energy``):
    a :class:`GeneratorRun` with no beams, Q² or W. ``phi_deg`` is the π⁺'s
    azimuth range; ``more`` takes the other fields (``events``, ``weighted``, ...).
    σ of its window is in nb per photon of the spectrum normalised to 1 over the
    energy range. Raises ValueError for a run the library refuses.
    """
    return _checked(GeneratorRun(tuple(cutoffs), None, None, None,  # type: ignore[arg-type]
                                 minus_t_GeV2, phi_deg, t_slope_perGeV2, seed=seed,
                                 photon_energy_GeV=photon_energy_GeV,
                                 photon_spectrum=photon_spectrum, polarisation=polarisation,
                                 polarisation_angle_deg=polarisation_angle_deg, **more))


_SLOPE_TOO_STEEP = 5  # GeneratorStatus::minusTSlopeTooSteep


def _slope_message(run: "GeneratorRun", trials: int, whose: str) -> str:
    low, high = run.minus_t_GeV2 or (math.nan, math.nan)  # a slope is a window's: it has -t
    return (f"t_slope_perGeV2 {run.t_slope_perGeV2:g} is too steep for the -t range "
            f"{low:g}:{high:g}: {whose} {trials} trials would see less than one trial in the far "
            f"half of the range (at most {_core.largest_t_slope(run, trials):.3g} GeV^-2 for "
            "them)")


def find_envelope(config: GeneratorRun, trials: Optional[int] = None,
                  safety: Optional[float] = None) -> float:
    """The envelope, nb: the largest weight of a pre-scan of ``trials`` trials
    (the run's ``envelope_trials`` unless given) times ``safety`` (its
    ``envelope_safety``)."""
    run = _checked(config)
    if trials is not None or safety is not None:
        run = dataclasses.replace(run, envelope_trials=run.envelope_trials if trials is None
                                  else trials, envelope_safety=run.envelope_safety
                                  if safety is None else safety)
    found = _core.find_envelope(run, run.envelope_trials, run.envelope_safety)
    if found["status"] == _SLOPE_TOO_STEEP:
        raise ValueError(_slope_message(run, run.envelope_trials, "the pre-scan's"))
    if found["status"] != 0:
        raise ValueError(f"envelope not found: no trial of the pre-scan ({run.envelope_trials} "
                         "trials) has a positive weight")
    return float(found["envelope_nb"])


#: The old names of the fields of the events' array, readable (as titles) for one release.
_OLD_EVENT_NAMES = {"trial": "index", "beam_electron": "beamElectron",
                    "beam_proton": "beamProton", "minus_t_GeV2": "minusT_GeV2",
                    "phi_e_rad": "electronPhi_rad", "trial_weight_nb": "trialWeight_nb",
                    "weight": "eventWeight"}


def _with_old_names(array: np.ndarray) -> np.ndarray:
    d = array.dtype
    names = list(d.names or ())
    titled = np.dtype({"names": names, "formats": [d.fields[n][0] for n in names],
                       "offsets": [d.fields[n][1] for n in names],
                       "titles": [_OLD_EVENT_NAMES.get(n) for n in names],
                       "itemsize": d.itemsize})
    return array.view(titled)


def generate_chunk(config: GeneratorRun, envelope_nb: float, first: int,
                   count: int = CHUNK_TRIALS) -> Tuple[np.ndarray, Dict[str, Any]]:
    """The events of the trials [first, first + count) and their totals.

    ``envelope_nb`` 0 gives weighted events, a positive one unweighted events
    against it; ``count`` is at most `LARGEST_CHUNK_TRIALS`. The array's fields
    are named as the kinematics table's columns: ``trial`` (the trial's index),
    ``beam_electron``, ``beam_proton``, ``photon``, ``electron``, ``pion``,
    ``neutron`` (records of ``E_GeV``, ``px_GeV``, ``py_GeV``, ``pz_GeV``),
    ``Q2_GeV2``, ``W_GeV``, ``minus_t_GeV2``, ``phi_deg``, ``phi_e_rad``,
    ``epsilon``, ``trial_weight_nb``, ``weight`` (the event's weight),
    ``physical``, ``vertex`` (``x_mm``, ``y_mm``, ``z_mm``) and the radiated
    photons ``incident_photon`` (the beam electron's, before the vertex) and
    ``scattered_photon`` (the scattered electron's, after it), all 0 where
    the event has none (no radiation, or a photon below the run's
    ``min_photon_energy_GeV``): k + p = e′ + photons + π⁺ + n. The names of
    earlier versions (``index``, ``beamElectron``, ``minusT_GeV2``,
    ``electronPhi_rad``, ``trialWeight_nb``, ``eventWeight``, ...) stay readable
    for one release. ValueError for an argument out of its range, naming it.
    """
    array, totals = _core.generate_trials(_checked(config), envelope_nb, first, count)
    return _with_old_names(array), totals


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


def generate_events(config: GeneratorRun, events: Optional[int] = None,
                    weighted: Optional[bool] = None,
                    envelope_nb: Optional[float] = None) -> Tuple[np.ndarray, Dict[str, Any]]:
    """``events`` events (the run's unless given; a structured array, fields as
    :func:`generate_chunk`'s) and the run's totals with sigma_nb and error_nb.

    Unweighted unless ``weighted`` (the run's unless given); the envelope is
    found as the command line finds it unless given (a positive number of nb).
    The events are those of the command line with the same options and seed,
    and so are the totals: the trials up to the one that gave the last event
    (none after it). ``totals["running"]`` holds the running estimate each
    event carries in the command's HepMC3 file (a `RUNNING_DTYPE` array, one
    row per event), which :func:`write_hepmc3` writes. ValueError for an
    argument that breaks its rule, naming it.
    """
    run = _checked(config)
    run = dataclasses.replace(run, events=run.events if events is None else events,
                              weighted=run.weighted if weighted is None else weighted)
    if run.weighted and envelope_nb is not None:
        raise ValueError("envelope_nb is for unweighted events; give weighted=False")
    if envelope_nb is not None and not (isinstance(envelope_nb, numbers.Real)
                                        and not isinstance(envelope_nb, (bool, np.bool_))
                                        and math.isfinite(envelope_nb) and envelope_nb > 0):
        raise ValueError(f"envelope_nb: must be a positive finite number of nb, got {envelope_nb!r}")
    if run.weighted:
        trials = -(-run.events // CHUNK_TRIALS) * CHUNK_TRIALS
        if run.t_slope_perGeV2 > _core.largest_t_slope(run, trials):
            raise ValueError(_slope_message(run, trials, "the run's"))
        envelope = 0.0
    else:
        envelope = find_envelope(run)
        if envelope_nb is not None:
            envelope = float(envelope_nb)
    parts = []
    running = []
    have = 0
    totals: Dict[str, Any] = {"trials": 0, "events": 0, "overweights": 0, "sum_weight_nb": 0.0,
                              "sum_weight2_nb2": 0.0, "largest_overweight": 0.0}
    chunk = 0
    while have < run.events:
        if totals["trials"] >= 1000000 + 10000 * run.events:
            raise RuntimeError("the window's efficiency is too low")
        first = chunk * CHUNK_TRIALS
        array, t = generate_chunk(run, envelope, first)
        chunk += 1
        part = array[: run.events - have]
        if len(part) and have + len(part) == run.events:
            # The chunk that completes the events counts its trials through the
            # last event's, none after it.
            _, t = generate_chunk(run, envelope, first, int(part["trial"][-1]) + 1 - first)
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


def run_record(config: GeneratorRun) -> RunRecord:
    """The record ``generate`` gives the run: its options in the command line's
    order (each number as its shortest text, as the run's record holds it), the
    weight's name and the flux convention."""
    run = _checked(config)
    return _record_of(_core.run_record(_core.run_options(run), bool(run.weighted)))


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


def write_lund(path: Union[str, "os.PathLike[str]"], sample: np.ndarray,
               record: Optional[RunRecord] = None) -> None:
    """Writes a sample as LUND text, the bytes ``generate --format lund`` writes.

    The vertex columns hold the events' vertices (cm) where the run's
    ``record`` (:func:`run_record`) has a target or a beam energy spread, as
    the command writes them; zeros without a record. A photon beam's sample
    (its record's, or with no record events without a beam electron) has the
    photon's lines: beam type 22, π⁺ and n."""
    if record is None and len(sample) and np.isnan(sample["beam_electron"]["E_GeV"]).all():
        record = RunRecord("", "", "", ("weight",), (("photon-energy", ""),), "")
    _write_file(path, 1, sample, None, record)


def write_kinematics_table(path: Union[str, "os.PathLike[str]"], sample: np.ndarray,
                           record: RunRecord) -> None:
    """Writes a sample's kinematics table, the bytes of ``generate --kinematics-csv``."""
    _write_file(path, 2, sample, None, record)


def read_hepmc3(
        path: Union[str, "os.PathLike[str]"]) -> Tuple[np.ndarray, np.ndarray, RunRecord]:
    """Reads a HepMC3 file of ``generate`` through HepMC3's reader.

    Returns the events as the structured array of :func:`generate_events` (the
    four-momenta and the event weight from the file; Q², W, −t, the model's φ,
    the electron's azimuth and ε formed from the four-momenta, the radiated
    photons of a radiating run in ``incident_photon`` and ``scattered_photon``; ``trial`` the
    event number, since the file keeps no trial index; ``trial_weight_nb`` the
    weight for weighted events, NaN for unweighted ones), the running estimate
    of each event (its GenCrossSection in nb, a `RUNNING_DTYPE` array) and the
    run's record. Raises OSError for a file that cannot be read and ValueError
    for one that is not a HepMC3 file of ``generate``.
    """
    name = os.fspath(path)
    with open(name, "rb"):
        pass  # the reader itself only prints why it cannot open a file
    array, running, record = _core.read_hepmc3(name)
    return _with_old_names(array), running, _record_of(record)


#: The variables of the event histograms: the kinematics table's column names,
#: which are also the window's ranges in a configuration and the keywords of
#: :func:`pion_electroproduction.lepton.integrate_window`.
HISTOGRAM_VARIABLES = ("minus_t_GeV2", "phi_deg", "Q2_GeV2", "W_GeV")

_TABLE_COLUMNS = ("event", "trial", "Q2_GeV2", "W_GeV", "minus_t_GeV2", "phi_deg", "phi_e_rad",
                  "epsilon", "x_B", "y")
#: A photon beam's table: E_gamma in place of the electron's columns.
_PHOTON_TABLE_COLUMNS = ("event", "trial", "E_gamma_GeV", "W_GeV", "minus_t_GeV2", "phi_deg")


@dataclasses.dataclass(frozen=True)
class KinematicsTable:
    """The table of ``generate --kinematics-csv``.

    Attributes
    ----------
    columns : dict of str to numpy.ndarray
        The columns by name (a photon beam's: event, trial, E_gamma_GeV, W_GeV,
        minus_t_GeV2, phi_deg and the weight): event, trial, Q2_GeV2, W_GeV, minus_t_GeV2, phi_deg,
        phi_e_rad, epsilon, x_B, y and weight (unweighted events) or weight_nb
        (weighted); with a target or a beam energy spread vx_mm, vy_mm, vz_mm and
        beam_energy_GeV; in a radiating run (``radiative``) the detected
        kinematics Q2_detected_GeV2, W_detected_GeV, minus_t_detected_GeV2,
        phi_detected_deg (of the beam, e′ and π⁺), missing_mass_GeV (the mass
        recoiling against e′ and π⁺) and the photons' energies k_incident_GeV and
        k_scattered_GeV (0: none).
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

    @property
    def run(self) -> "GeneratorRun":
        """The run of the table's options (:class:`GeneratorRun`)."""
        return GeneratorRun.from_options(self.options)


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
    expected = _PHOTON_TABLE_COLUMNS if "photon-energy" in options else _TABLE_COLUMNS
    missing = [n for n in expected if n not in names]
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


def config_from_options(options: Mapping[str, str]) -> GeneratorRun:
    """The run (:class:`GeneratorRun`) of its options as the kinematics table records
    them (``{"cutoffs": "0.6,0.8,0.843", "beam-energy": "6", ...}``), read by the
    command line's rules.

    Raises ValueError for options that are missing, unknown, break their rule or
    that the library refuses.
    """
    return _checked(GeneratorRun.from_options(options))


def kinematics_of(sample: np.ndarray) -> Dict[str, np.ndarray]:
    """The histogram variables and the weight of an array of :func:`generate_events`,
    by the kinematics table's column names (``weight``: the event weight)."""
    return {"Q2_GeV2": sample["Q2_GeV2"], "W_GeV": sample["W_GeV"],
            "minus_t_GeV2": sample["minus_t_GeV2"], "phi_deg": sample["phi_deg"],
            "weight": sample["weight"]}


_MOMENTUM = ("E_GeV", "px_GeV", "py_GeV", "pz_GeV")


def missing_mass_of(sample: Any) -> np.ndarray:
    """M_X, GeV: the mass recoiling against the detected e′ and π⁺ of each event,
    √((k + p − e′ − π⁺)²), as the kinematics table's ``missing_mass_GeV`` forms it
    (the same bits; NaN where the square is negative by rounding).

    ``sample`` is a structured array of :func:`generate_events`,
    :func:`read_hepmc3` or ``planning.rate`` (from its four-momenta: M_n for the
    Born level, M_n and the radiated photons' mass for a radiating run), or the
    columns of a radiating run's kinematics table (its ``missing_mass_GeV``);
    ValueError for anything else.
    """
    names = getattr(getattr(sample, "dtype", None), "names", None)
    if names is not None and {"beam_electron", "beam_proton", "electron", "pion"} <= set(names):
        k, p, e, pi = (sample[n] for n in ("beam_electron", "beam_proton", "electron", "pion"))
        # q = k - e', the hadrons q + p, the recoil (q + p) - pi, each component
        # in the table writer's order.
        r = [(k[c] - e[c]) + p[c] - pi[c] for c in _MOMENTUM]
        with np.errstate(invalid="ignore"):
            return np.sqrt(r[0] * r[0] - r[1] * r[1] - r[2] * r[2] - r[3] * r[3])
    if names is None and hasattr(sample, "__getitem__"):
        try:
            return np.asarray(sample["missing_mass_GeV"], dtype=np.float64)
        except (KeyError, IndexError, TypeError, ValueError):
            pass
    raise ValueError("the missing mass needs the events' four-momenta (an array of "
                     "events.generate_events or events.read_hepmc3) or a radiating run's "
                     "kinematics table (its missing_mass_GeV column; a Born run's table has "
                     "none: read its HepMC3 file)")


def beams_of(config: GeneratorRun) -> Optional[lepton.Beams]:
    """The beams of a run (None for a photon beam's)."""
    return config.beams


def expected_bin_sigmas(config: GeneratorRun, variable: str, edges: ArrayLike, *,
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
    cutoffs = config.cutoffs_GeV
    beams = _beams(config)
    window: Dict[str, Any] = {name: tuple(getattr(config, name)) for name in HISTOGRAM_VARIABLES}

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
