"""The planning of an experiment (pep/acceptance.h, pep/target.h, pep/rate.h):
spectrometers and detectors, the target and its luminosity, and the rate of
e p → e′ π⁺ n inside an acceptance, as the command ``rate`` gives them.

The records are frozen dataclasses checked by the library when they are made
(TypeError for a field of the wrong type, ValueError for a value that breaks
its rule, each naming the field or the value):

- :class:`Spectrometer`: a central ray (``central_angle_deg`` to the beam in
  the horizontal plane, on the ``side`` "left" or "right" of the beam looking
  downstream), a central momentum and a momentum bite ``delta``, and the
  angles about the ray ``out_of_plane_mrad`` (dx/dz) and ``in_plane_mrad``
  (dy/dz) as a "rectangle" or the "ellipse" inscribed in it; :func:`hms` and
  :func:`shms` give Hall C's two spectrometers with their nominal acceptance
  (a central setting outside the preset's range is refused by name);
- :class:`Detector`: ranges of polar angle, azimuth and momentum in the
  frame of the beams (``NO_CUT`` by default);
- :class:`Acceptance`: one of them (or None: not cut) per final particle;
- :class:`Target`: its length, offset, density, molar mass and the beam's
  raster; :func:`luminosity` of a beam current on it (L = I/e · ρ L N_A / M).

:func:`rate` estimates σ inside a two-arm acceptance by the generator's
weighted trials to a relative error (the library's pep::estimateRate, bit for
bit, on any number of threads) and gives with it the rate, the counts in a
time, the accepted share, the central kinematics, the coverage (weighted
quantiles of Q², W, −t, x_B, ε, φ) and the accepted events as the structured
array of :func:`pion_electroproduction.events.generate_events`
(``plots.plot_coverage`` draws them); with ``missing_mass_max_GeV`` also σ
radiated below a missing mass and its ratio to σ (pep::RadiatedCut).

Units in the names: GeV, GeV², degrees, mrad, rad, cm, mm, g/cm³, g/mol, μA,
cm⁻² s⁻¹, nb, s, Hz.
"""

from __future__ import annotations

import dataclasses
import math
import numbers
from typing import Any, Dict, Optional, Sequence, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike

from . import _core, events, lepton

__all__ = [
    "NO_CUT",
    "ELEMENTARY_CHARGE_C",
    "AVOGADRO_NUMBER_PER_MOL",
    "LIQUID_HYDROGEN_DENSITY_G_PER_CM3",
    "HYDROGEN_MOLAR_MASS_G_PER_MOL",
    "RATE_BLOCK_TRIALS",
    "RATE_STATUS_OK",
    "RATE_STATUS_TOLERANCE_NOT_REACHED",
    "COVERAGE_VARIABLES",
    "PresetLimits",
    "Spectrometer",
    "Detector",
    "Acceptance",
    "Target",
    "CentralKinematics",
    "Quantiles",
    "Coverage",
    "RateResult",
    "EmptyAcceptanceError",
    "preset_limits",
    "hms",
    "shms",
    "acceptance_fault",
    "central_kinematics",
    "luminosity",
    "target_protons_per_cm2",
    "expected_counts",
    "vertex_of",
    "beam_energy_of",
    "poisson_count",
    "coverage",
    "rate",
    "rate_status_text",
]

#: A range that cuts nothing.
NO_CUT: Tuple[float, float] = (-math.inf, math.inf)
#: The elementary charge, C (exact).
ELEMENTARY_CHARGE_C: float = _core.elementary_charge_C
#: Avogadro's number, mol⁻¹ (exact).
AVOGADRO_NUMBER_PER_MOL: float = _core.avogadro_number_perMol
#: Liquid hydrogen's density, g/cm³ (the default target).
LIQUID_HYDROGEN_DENSITY_G_PER_CM3: float = _core.liquid_hydrogen_density_gPerCm3
#: Hydrogen's molar mass, g/mol.
HYDROGEN_MOLAR_MASS_G_PER_MOL: float = _core.hydrogen_molar_mass_gPerMol
#: Trials per block of a rate's estimate (its error is checked after each block).
RATE_BLOCK_TRIALS: int = _core.rate_block_trials
#: The estimate's relative error is within the tolerance.
RATE_STATUS_OK = 0
#: The trials' bound came first: the estimate so far.
RATE_STATUS_TOLERANCE_NOT_REACHED = 2
_RATE_STATUS_EMPTY_ACCEPTANCE = 3


class EmptyAcceptanceError(ValueError):
    """No trial of the estimate landed inside the acceptance."""


@dataclasses.dataclass(frozen=True)
class PresetLimits:
    """The limits and the nominal acceptance of a spectrometer preset.

    Attributes
    ----------
    name : str
        ``"HMS"``, ``"SHMS"`` (``"custom"``: no limits, infinite ranges).
    central_momentum_GeV, central_angle_deg : tuple of 2 float
        The central momenta (GeV) and angles (degrees) it may be set to.
    delta, out_of_plane_mrad, in_plane_mrad : tuple of 2 float
        Its momentum bite and its dx/dz and dy/dz acceptance (mrad).
    shape : str
        ``"rectangle"`` or ``"ellipse"``.
    """

    name: str
    central_momentum_GeV: Tuple[float, float]
    central_angle_deg: Tuple[float, float]
    delta: Tuple[float, float]
    out_of_plane_mrad: Tuple[float, float]
    in_plane_mrad: Tuple[float, float]
    shape: str


def preset_limits(preset: str) -> PresetLimits:
    """The limits of ``"hms"``, ``"shms"`` or ``"custom"`` (pep::presetLimits)."""
    return PresetLimits(**_core.preset_limits(preset))


def _momenta(name: str, value: ArrayLike) -> np.ndarray:
    array = np.asarray(value, dtype=np.float64)
    if array.ndim == 0 or array.shape[-1] != 4:
        raise ValueError(f"{name} must be four-momenta (E, px, py, pz), GeV: an array of "
                         f"shape (..., 4), got shape {array.shape}")
    return array


def _flat_momenta(name: str, value: ArrayLike) -> Tuple[np.ndarray, Tuple[int, ...]]:
    array = _momenta(name, value)
    return np.ascontiguousarray(array.reshape(-1, 4)), array.shape[:-1]


@dataclasses.dataclass(frozen=True)
class Spectrometer:
    """A spectrometer (fixed target only): its central ray, momentum bite and
    angular acceptance (pep::Spectrometer; the conventions of pep/acceptance.h).

    Attributes
    ----------
    preset : str
        Whose limits apply: ``"custom"`` (none), ``"hms"``, ``"shms"``.
    particle : str
        What it detects: ``"electron"`` or ``"pion"``.
    polarity : int
        The charge it is set for, −1 or +1 (the electron's −1, the pion's +1).
    side : str
        ``"left"`` (+x) or ``"right"`` (−x) of the beam, looking downstream.
    central_angle_deg : float
        θ₀, the central ray's angle to the beam, degrees, in (0, 180).
    out_of_plane_angle_deg : float
        β, the ray raised out of the horizontal plane, degrees.
    central_momentum_GeV : float
        p₀, GeV.
    delta : tuple of 2 float
        (p − p₀)/p₀, (MIN, MAX).
    out_of_plane_mrad, in_plane_mrad : tuple of 2 float
        dx/dz and dy/dz about the ray, mrad.
    shape : str
        ``"rectangle"`` of the two angle ranges or the ``"ellipse"`` inscribed in it.
    """

    preset: str = "custom"
    particle: str = "electron"
    polarity: int = -1
    side: str = "left"
    central_angle_deg: float = 0.0
    out_of_plane_angle_deg: float = 0.0
    central_momentum_GeV: float = 0.0
    delta: Tuple[float, float] = (0.0, 0.0)
    out_of_plane_mrad: Tuple[float, float] = (0.0, 0.0)
    in_plane_mrad: Tuple[float, float] = (0.0, 0.0)
    shape: str = "rectangle"

    def __post_init__(self) -> None:
        names = [f.name for f in dataclasses.fields(self)]
        for name, value in zip(names, _core.spectrometer_fields(self)):
            object.__setattr__(self, name, value)

    @property
    def solid_angle_msr(self) -> float:
        """The solid angle of its angular acceptance, msr (exact)."""
        return float(_core.spectrometer_solid_angle_msr(self))

    def coordinates(self, momenta: ArrayLike) -> Dict[str, np.ndarray]:
        """The coordinates of four-momenta (shape (..., 4), GeV) in the
        spectrometer: ``delta``, ``out_of_plane_mrad``, ``in_plane_mrad`` and
        ``forward`` (the direction has a positive component along the ray)."""
        flat, shape = _flat_momenta("momenta", momenta)
        return {k: v.reshape(shape) for k, v in _core.spectrometer_coordinates(self, flat).items()}

    def momentum(self, delta: ArrayLike, out_of_plane_mrad: ArrayLike, in_plane_mrad: ArrayLike,
                 mass_GeV: float) -> np.ndarray:
        """The four-momenta (shape (..., 4), GeV) of a particle of mass
        ``mass_GeV`` at these coordinates (the arguments broadcast)."""
        d, x, y = np.broadcast_arrays(*(np.asarray(v, dtype=np.float64)
                                        for v in (delta, out_of_plane_mrad, in_plane_mrad)))
        out = _core.spectrometer_momentum(self, np.ascontiguousarray(d.ravel()),
                                          np.ascontiguousarray(x.ravel()),
                                          np.ascontiguousarray(y.ravel()), float(mass_GeV))
        return out.reshape(d.shape + (4,))

    def direction(self, out_of_plane_mrad: ArrayLike, in_plane_mrad: ArrayLike) -> np.ndarray:
        """The unit vectors (shape (..., 3): x, y, z) of these angles, mrad."""
        x, y = np.broadcast_arrays(*(np.asarray(v, dtype=np.float64)
                                     for v in (out_of_plane_mrad, in_plane_mrad)))
        out = _core.spectrometer_direction(self, np.ascontiguousarray(x.ravel()),
                                           np.ascontiguousarray(y.ravel()))
        return out.reshape(x.shape + (3,))

    def contains(self, momenta: ArrayLike) -> np.ndarray:
        """Whether each four-momentum (shape (..., 4)) is inside (its delta
        and angles in their ranges and shape, forward)."""
        flat, shape = _flat_momenta("momenta", momenta)
        return _core.inside_spectrometer(self, flat).reshape(shape)


_HALL_C_SIDES = {"hms": "right", "shms": "left"}


def _preset(preset: str, angle_deg: float, momentum_GeV: float, particle: str,
            side: Optional[str], shape: Optional[str]) -> Spectrometer:
    if particle not in ("electron", "pion"):
        raise ValueError(f"particle: must be 'electron' or 'pion' (no spectrometer bends a "
                         f"neutron), got {particle!r}")
    fields = _core.preset_spectrometer(preset, particle, side or _HALL_C_SIDES[preset],
                                       angle_deg, momentum_GeV)
    spectrometer = Spectrometer(*fields)
    if shape is not None:
        spectrometer = dataclasses.replace(spectrometer, shape=shape)
    # The setting checked against the preset's limits by the library's rule
    # (the beams' energy plays no part in it).
    slots = {"electron": None, "pion": None, "neutron": None, particle: spectrometer}
    fault = _core.acceptance_fault(Acceptance(**slots), lepton.fixed_target(11.0))
    if fault:
        raise ValueError(fault)
    return spectrometer


def hms(angle_deg: float, momentum_GeV: float, particle: str = "electron",
        side: Optional[str] = None, shape: Optional[str] = None) -> Spectrometer:
    """Hall C's High Momentum Spectrometer set to θ₀ = ``angle_deg`` and
    p₀ = ``momentum_GeV`` with its nominal acceptance (δ ±10 %, dy/dz
    ±27.5 mrad, dx/dz ±70 mrad), detecting ``particle`` ("electron" or
    "pion", the polarity its charge's) on ``side`` (default "right", where
    Hall C has it); ``shape`` replaces the preset's. ValueError for a
    setting outside the HMS's 10.5 to 90 degrees or 0.4 to 7.4 GeV."""
    return _preset("hms", angle_deg, momentum_GeV, particle, side, shape)


def shms(angle_deg: float, momentum_GeV: float, particle: str = "pion",
         side: Optional[str] = None, shape: Optional[str] = None) -> Spectrometer:
    """Hall C's Super High Momentum Spectrometer set to θ₀ = ``angle_deg`` and
    p₀ = ``momentum_GeV`` with its nominal acceptance (δ −10 % to +22 %,
    dy/dz ±24 mrad, dx/dz ±40 mrad), detecting ``particle`` (default "pion")
    on ``side`` (default "left", where Hall C has it). ValueError for a
    setting outside the SHMS's 5.5 to 40 degrees or 2 to 11 GeV."""
    return _preset("shms", angle_deg, momentum_GeV, particle, side, shape)


@dataclasses.dataclass(frozen=True)
class Detector:
    """A large-acceptance detector: ranges in the frame of the beams
    (pep::Detector); `NO_CUT` (the default) cuts nothing.

    Attributes
    ----------
    polar_angle_rad : tuple of 2 float
        The polar angle from +z, rad.
    azimuth_rad : tuple of 2 float
        The azimuth about +z from +x, rad, in (−π, π].
    momentum_GeV : tuple of 2 float
        |p|, GeV.
    """

    polar_angle_rad: Tuple[float, float] = NO_CUT
    azimuth_rad: Tuple[float, float] = NO_CUT
    momentum_GeV: Tuple[float, float] = NO_CUT

    def __post_init__(self) -> None:
        names = [f.name for f in dataclasses.fields(self)]
        for name, value in zip(names, _core.detector_fields(self)):
            object.__setattr__(self, name, value)

    def contains(self, momenta: ArrayLike) -> np.ndarray:
        """Whether each four-momentum (shape (..., 4)) is inside every range."""
        flat, shape = _flat_momenta("momenta", momenta)
        return _core.inside_detector(self, flat).reshape(shape)


ParticleAcceptance = Optional[Union[Spectrometer, Detector]]


@dataclasses.dataclass(frozen=True)
class Acceptance:
    """The acceptance of an experiment: a :class:`Spectrometer`, a
    :class:`Detector` or None (not cut) per final particle (pep::Acceptance).
    With spectrometers for the electron and the pion it is a two-arm setting:
    events are drawn inside them."""

    electron: ParticleAcceptance = None
    pion: ParticleAcceptance = None
    neutron: ParticleAcceptance = None

    def __post_init__(self) -> None:
        for name in ("electron", "pion", "neutron"):
            value = getattr(self, name)
            if value is not None and not isinstance(value, (Spectrometer, Detector)):
                raise TypeError(f"{name}: must be None, a planning.Spectrometer or a "
                                f"planning.Detector, got {value!r}")
        if isinstance(self.neutron, Spectrometer):
            raise ValueError("neutron: no spectrometer bends a neutron; give a Detector")

    @property
    def two_arm(self) -> bool:
        """Whether the electron and the pion both have spectrometers."""
        return bool(_core.is_two_arm(self))

    def contains(self, electron: ArrayLike, pion: ArrayLike, neutron: ArrayLike) -> np.ndarray:
        """Whether each final state (four-momenta of shape (..., 4)) is inside
        every acceptance given."""
        e, shape = _flat_momenta("electron", electron)
        p, _ = _flat_momenta("pion", pion)
        n, _ = _flat_momenta("neutron", neutron)
        return _core.inside_acceptance(self, e, p, n).reshape(shape)


def acceptance_fault(acceptance: Acceptance, beams: lepton.Beams) -> str:
    """What is wrong with an acceptance for these beams, one line naming the
    particle, the field and its value; "" where it is valid."""
    return str(_core.acceptance_fault(acceptance, beams))


@dataclasses.dataclass(frozen=True)
class CentralKinematics:
    """The kinematics of a two-arm setting's central rays (pep::CentralKinematics):
    the electron at p₀ along its ray, the π⁺ along its ray with the momentum
    that makes the missing mass the neutron's (NaN and ``physical`` False
    where there is none)."""

    Q2_GeV2: float
    W_GeV: float
    x_B: float
    epsilon: float
    minus_t_GeV2: float
    phi_deg: float
    pion_momentum_GeV: float
    physical: bool


def central_kinematics(beam_energy_GeV: float, electron_arm: Spectrometer,
                       pion_arm: Spectrometer) -> CentralKinematics:
    """The central kinematics of two spectrometers on fixed-target beams of
    ``beam_energy_GeV``."""
    return CentralKinematics(**_core.central_kinematics(
        lepton.fixed_target(beam_energy_GeV), Acceptance(electron_arm, pion_arm)))


@dataclasses.dataclass(frozen=True)
class Target:
    """A target along the beam and the beam's raster on it (pep::Target).

    Attributes
    ----------
    length_cm : float
        L, cm, ≥ 0 (0: a point target).
    z_offset_cm : float
        The centre's z, cm.
    density_gPerCm3 : float
        ρ, g/cm³ (liquid hydrogen's 0.0723 by default).
    molar_mass_gPerMol : float
        Per target proton, g/mol (hydrogen's 1.00794).
    raster : str
        ``"none"`` (a pencil beam), ``"square"`` (full side ``raster_size_mm``)
        or ``"disc"`` (diameter ``raster_size_mm``).
    raster_size_mm : float
        ≥ 0, mm.
    """

    length_cm: float = 0.0
    z_offset_cm: float = 0.0
    density_gPerCm3: float = _core.liquid_hydrogen_density_gPerCm3
    molar_mass_gPerMol: float = _core.hydrogen_molar_mass_gPerMol
    raster: str = "none"
    raster_size_mm: float = 0.0

    def __post_init__(self) -> None:
        names = [f.name for f in dataclasses.fields(self)]
        for name, value in zip(names, _core.target_fields(self)):
            object.__setattr__(self, name, value)
        fault = _core.target_fault(self)
        if fault:
            raise ValueError(fault)

    @property
    def protons_per_cm2(self) -> float:
        """ρ L N_A / M: the target protons per cm² of beam."""
        return float(_core.target_protons_per_cm2(self))


def _real(name: str, value: Any) -> float:
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name}: must be a real number, got {value!r}")
    return float(value)


def luminosity(beam_current_uA: float, target_length_cm: float, *,
               density: float = LIQUID_HYDROGEN_DENSITY_G_PER_CM3,
               molar_mass: float = HYDROGEN_MOLAR_MASS_G_PER_MOL) -> float:
    """The luminosity, cm⁻² s⁻¹, of a beam current (μA) on a target of a length
    (cm), a density (g/cm³) and a molar mass per proton (g/mol):
    L = (I/e) ρ L N_A / M (50 μA on 10 cm of liquid hydrogen: 1.348·10³⁸).
    ValueError for a negative or non-finite current, length, density or mass."""
    current = _real("beam_current_uA", beam_current_uA)
    if not (math.isfinite(current) and current >= 0.0):
        raise ValueError(f"beam_current_uA: must be a finite current of at least 0 uA, "
                         f"got {beam_current_uA!r}")
    target = Target(length_cm=_real("target_length_cm", target_length_cm),
                    density_gPerCm3=_real("density", density),
                    molar_mass_gPerMol=_real("molar_mass", molar_mass))
    return float(_core.luminosity_of_beam(current, target))


def target_protons_per_cm2(target: Target) -> float:
    """ρ L N_A / M of a target (pep::targetProtons_perCm2)."""
    return target.protons_per_cm2


def expected_counts(sigma_nb: ArrayLike, luminosity_perCm2PerS: ArrayLike,
                    time_s: ArrayLike) -> np.ndarray:
    """The expected events σ L T of a cross section (nb) at a luminosity
    (cm⁻² s⁻¹) in a time (s), the library's value at each point (the
    arguments broadcast)."""
    s, lum, t = np.broadcast_arrays(*(np.asarray(v, dtype=np.float64)
                                      for v in (sigma_nb, luminosity_perCm2PerS, time_s)))
    f = np.frompyfunc(_core.expected_counts, 3, 1)
    return np.asarray(f(s, lum, t), dtype=np.float64)


def vertex_of(target: Target, u1: ArrayLike, u2: ArrayLike, u3: ArrayLike) -> np.ndarray:
    """The vertices (shape (..., 3): x, y, z in mm) of uniform numbers in (0, 1):
    x, y across the raster (u1, u2), z along the target (u3)."""
    a, b, c = np.broadcast_arrays(*(np.asarray(v, dtype=np.float64) for v in (u1, u2, u3)))
    out = _core.vertex_of(target, *(np.ascontiguousarray(v.ravel()) for v in (a, b, c)))
    return out.reshape(a.shape + (3,))


def beam_energy_of(energy_GeV: float, relative_spread: float, u: ArrayLike) -> np.ndarray:
    """E (1 + s g(u)) of uniform numbers u in (0, 1), g the inverse of the
    normal distribution function, s = σ_E/E."""
    values = np.asarray(u, dtype=np.float64)
    out = _core.beam_energy_of(_real("energy_GeV", energy_GeV),
                               _real("relative_spread", relative_spread),
                               np.ascontiguousarray(values.ravel()))
    return out.reshape(values.shape)


def poisson_count(mean: float, seed: int = 0, stream: int = 0) -> int:
    """A Poisson number of mean ``mean`` (≥ 0, finite) from the generator's
    counter-based stream (seed, stream): the same on any machine."""
    m = _real("mean", mean)
    if not (math.isfinite(m) and m >= 0.0):
        raise ValueError(f"mean: must be a finite number of at least 0, got {mean!r}")
    return int(_core.poisson_count(m, seed, stream))


@dataclasses.dataclass(frozen=True)
class Quantiles:
    """Weighted quantiles of one variable (the events' weights)."""

    min: float
    p05: float
    p25: float
    median: float
    p75: float
    p95: float
    max: float
    mean: float


#: The variables of a coverage, by the kinematics table's names.
COVERAGE_VARIABLES = ("Q2_GeV2", "W_GeV", "minus_t_GeV2", "x_B", "epsilon", "phi_deg")


@dataclasses.dataclass(frozen=True)
class Coverage:
    """The coverage of accepted events: the weighted quantiles of Q², W, −t,
    x_B (from the four-momenta), ε and the model's φ, and the events used."""

    Q2_GeV2: Quantiles
    W_GeV: Quantiles
    minus_t_GeV2: Quantiles
    x_B: Quantiles
    epsilon: Quantiles
    phi_deg: Quantiles
    events: int


def _coverage_of(d: Dict[str, Any]) -> Coverage:
    return Coverage(**{name: Quantiles(**d[name]) for name in COVERAGE_VARIABLES},
                    events=int(d["events"]))


def coverage(sample: np.ndarray) -> Coverage:
    """The coverage of events (the structured array of :func:`rate` or
    :func:`events.generate_events`), weighted by their weights; NaN for none."""
    array = np.asarray(sample)
    if array.dtype.names is None or "weight" not in array.dtype.names:
        raise TypeError("sample must be the structured array of events of planning.rate or "
                        "events.generate_events")
    return _coverage_of(_core.coverage_of(np.ascontiguousarray(array)))


def rate_status_text(code: int) -> str:
    """The library's short text of a rate's status."""
    return str(_core.rate_status_text(code))


@dataclasses.dataclass(frozen=True)
class RateResult:
    """The rate of e p → e′ π⁺ n inside an acceptance.

    Attributes
    ----------
    sigma_nb, error_nb : float
        σ inside the acceptance and its statistical error, nb.
    luminosity_perCm2PerS : float
        The luminosity it was given.
    time_s : float
        The time of the counts, s.
    rate_Hz : float
        σ L, events per second.
    counts : float
        σ L T, the events expected in the time.
    events_per_hour : float
        σ L · 3600 s.
    accepted_share : float
        The share of the trials inside the acceptance.
    trials : int
        The trials drawn (whole blocks of `RATE_BLOCK_TRIALS`).
    converged : bool
        The relative error is within the tolerance (else the trials' bound
        came first and the estimate is the one so far).
    status : int
        The library's status (`RATE_STATUS_OK`, `RATE_STATUS_TOLERANCE_NOT_REACHED`).
    central : CentralKinematics
        The kinematics of the central rays.
    coverage : Coverage
        The weighted quantiles of the accepted events kept.
    events : numpy.ndarray
        The accepted (weighted, nb) events kept, the first ``keep_events``,
        as the structured array of `events.generate_events`.
    missing_mass_max_GeV : float or None
        The cut M_X < M of the radiated cross section (None: not asked).
    radiative : str or None
        Its radiation: ``"none"``, ``"internal"`` or ``"internal+external"``
        (None: not asked).
    sigma_rad_nb, sigma_rad_error_nb : float
        σ radiated with M_X below the cut, nb, and its statistical error, over
        the same trials as σ (NaN where not asked).
    radiative_ratio, radiative_ratio_error : float
        σ_rad / σ (the Born's) over the same trials and its error (NaN where
        not asked).
    """

    sigma_nb: float
    error_nb: float
    luminosity_perCm2PerS: float
    time_s: float
    rate_Hz: float
    counts: float
    events_per_hour: float
    accepted_share: float
    trials: int
    converged: bool
    status: int
    central: CentralKinematics
    coverage: Coverage
    events: np.ndarray
    missing_mass_max_GeV: Optional[float] = None
    radiative: Optional[str] = None
    sigma_rad_nb: float = math.nan
    sigma_rad_error_nb: float = math.nan
    radiative_ratio: float = math.nan
    radiative_ratio_error: float = math.nan


def _positive(name: str, value: Any, unit: str) -> float:
    v = _real(name, value)
    if not (math.isfinite(v) and v > 0.0):
        raise ValueError(f"{name}: must be a positive finite number ({unit}), got {value!r}")
    return v


def rate(beam_energy_GeV: float, cutoffs: Sequence[float], electron_arm: Spectrometer,
         pion_arm: Spectrometer, *, luminosity: float = 1e38, time_s: float = 3600.0,
         tolerance: float = 1e-3, seed: int = 0, threads: int = 0,
         neutron: Optional[Detector] = None, target: Optional[Target] = None,
         beam_energy_spread: float = 0.0, max_trials: int = _core.rate_default_max_trials,
         keep_events: int = _core.rate_default_keep_events,
         Q2_GeV2: Optional[Tuple[float, float]] = None,
         W_GeV: Optional[Tuple[float, float]] = None,
         minus_t_GeV2: Optional[Tuple[float, float]] = None,
         phi_deg: Optional[Tuple[float, float]] = None,
         missing_mass_max_GeV: Optional[float] = None,
         radiative: Optional[str] = None,
         sampling: str = "adaptive") -> RateResult:
    """σ, the rate and the counts of e p → e′ π⁺ n inside two spectrometers.

    The fixed-target beams of ``beam_energy_GeV`` on the model of ``cutoffs``
    (Λπ, Λρ, ΛN, GeV); the events are drawn inside ``electron_arm`` and
    ``pion_arm`` (the two-arm sampling of pep/generator.h) and cut by the
    ``neutron`` detector where given, the vertex from the ``target`` and the
    beam's relative energy spread ``beam_energy_spread`` (σ_E/E). σ is the
    mean weight of the trials of the seed's stream 0 in blocks of
    `RATE_BLOCK_TRIALS` (``sampling`` "adaptive": each trial's first five
    uniform numbers mapped by the grid trained on a warm-up stream, its
    weight times the map's Jacobian; "plain": the generator's trials as
    they are), to the relative error ``tolerance`` or
    ``max_trials`` trials (then ``converged`` is False); the result is the
    library's (pep::estimateRate) bit for bit and the same on any number of
    ``threads`` (0: every core). ``luminosity`` (cm⁻² s⁻¹; :func:`luminosity`
    gives it of a beam current) and ``time_s`` give the rate and the counts.
    ``Q2_GeV2``, ``W_GeV``, ``minus_t_GeV2`` and ``phi_deg`` are ranges that
    cut the events further (None: not cut, as the command's two-arm run).

    ``missing_mass_max_GeV`` (GeV, above the neutron's mass; ``rate
    --missing-mass-max``) adds σ radiated with the missing mass M_X (the mass
    recoiling against e′ and π⁺) below it: each accepted event's closed-form
    soft-photon factor (pep::eventRadiativeFactor, the peaking approximation;
    the hard photons' migration of events is not simulated) over the same
    trials, as ``sigma_rad_nb`` and ``radiative_ratio`` = σ_rad/σ. ``radiative``
    is ``"internal"``, ``"internal+external"`` (the target's liquid before and
    after the vertex) or ``"none"``; None: as the command, internal+external
    with a target of some length, internal without.

    Raises
    ------
    ValueError
        A spectrometer's setting outside its preset's range, an acceptance
        the beams cannot have, a luminosity, time or tolerance that is not
        positive and finite (naming the value), a window the generator
        refuses, a missing mass not above the neutron's or a ``radiative``
        that is not one of its words or without ``missing_mass_max_GeV``.
    EmptyAcceptanceError
        No trial landed inside the acceptance.
    """
    lum = _positive("luminosity", luminosity, "cm^-2 s^-1")
    time = _positive("time_s", time_s, "s")
    tol = _positive("tolerance", tolerance, "relative error")
    spread = _real("beam_energy_spread", beam_energy_spread)
    if not (math.isfinite(spread) and 0.0 <= spread <= 0.1):
        raise ValueError(f"beam_energy_spread: must be sigma_E/E from 0 to 0.1, "
                         f"got {beam_energy_spread!r}")
    for name, arm in (("electron_arm", electron_arm), ("pion_arm", pion_arm)):
        if not isinstance(arm, Spectrometer):
            raise TypeError(f"{name}: must be a planning.Spectrometer, got {arm!r}")
    acceptance = Acceptance(electron_arm, pion_arm, neutron)
    found, sample = _core.estimate_rate(
        tuple(cutoffs), lepton.fixed_target(beam_energy_GeV), Q2_GeV2, W_GeV, minus_t_GeV2,
        phi_deg, seed, acceptance, target or Target(), spread, tol, max_trials, threads,
        keep_events, missing_mass_max_GeV, radiative, sampling)
    if found["status"] == _RATE_STATUS_EMPTY_ACCEPTANCE:
        raise EmptyAcceptanceError(
            f"no event of {found['trials']} trials lands inside the acceptance (an acceptance "
            "no physical event reaches)")
    sigma = float(found["sigma_nb"])
    return RateResult(
        sigma_nb=sigma, error_nb=float(found["error_nb"]), luminosity_perCm2PerS=lum,
        time_s=time, rate_Hz=sigma * 1e-33 * lum,
        counts=float(_core.expected_counts(sigma, lum, time)),
        events_per_hour=float(_core.expected_counts(sigma, lum, 3600.0)),
        accepted_share=float(found["accepted_share"]), trials=int(found["trials"]),
        converged=found["status"] == RATE_STATUS_OK, status=int(found["status"]),
        central=CentralKinematics(**found["central"]),
        coverage=_coverage_of(_core.coverage_of(sample)),
        events=events._with_old_names(sample),
        missing_mass_max_GeV=found["missing_mass_max_GeV"], radiative=found["radiative"],
        sigma_rad_nb=float(found["sigma_rad_nb"]),
        sigma_rad_error_nb=float(found["sigma_rad_error_nb"]),
        radiative_ratio=float(found["radiative_ratio"]),
        radiative_ratio_error=float(found["radiative_ratio_error"]))
