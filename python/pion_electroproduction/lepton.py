"""e p → e′ π⁺ n at the lepton level over NumPy arrays.

The beams (:func:`fixed_target`, :func:`collider`), the kinematics of the
scattered electron (:func:`lepton_kinematics`), the final state e′ π⁺ n
(:func:`final_state`), the lepton-level cross sections
(:func:`lepton_cross_section`) and the cross section integrated over a window
(:func:`integrate_window`), with :func:`expected_events` and
:func:`event_rate_per_s` for a luminosity.

Conventions (those of the C++ header pep/lepton.h)
---------------------------------------------------
* Frame of the beams: fixed target (proton at rest, electron along +z) or
  collider (electron along −z, proton along +z, head on); polar angles from +z.
* Units: GeV, GeV², rad; the model's φ in degrees; cross sections in nb per the
  units in the names (1 μb = 1000 nb).
* Hand's flux: K = (W² − M²)/(2M); Γ_v = α/(4π) W (W² − M²)/(M² E² Q² (1 − ε))
  per dQ² dW with E the beam energy in the proton rest frame;
  d⁴σ/(dQ² dW dt dφ) = Γ_v dσ/dt(ε, φ)/(2π), and dσ/dt(ε, φ) is the model's
  (:func:`pion_electroproduction.evaluate`).
* M is the model's proton mass; the electron has its mass in the kinematics, the
  lepton current is that of a massless electron: a point with m_e²/Q² above
  `LARGEST_ELECTRON_MASS_RATIO` (1e-6), i.e. Q² below `SMALLEST_Q2_GEV2`
  (0.2611 GeV²), has the status "electron mass not negligible". 1 − ε is
  formed as y²(1 + γ²)/(2D) (D the denominator of ε), never by subtraction, so
  that Γ_v keeps its digits where ε is within rounding of 1 (small y).
* Where a status is ok every value is finite.

Every value is the C++ library's, bit for bit; the arguments broadcast by
NumPy's rules, and every array of a result has the broadcast shape.
"""

from __future__ import annotations

import dataclasses
import math
import numbers
from typing import Any, Dict, Optional, Sequence, Tuple

import numpy as np
from numpy.typing import ArrayLike

from . import _core
from .evaluation import _broadcast_shape, _cutoffs, _flat, _real_array

__all__ = [
    "Beams",
    "fixed_target",
    "collider",
    "LeptonKinematics",
    "FinalState",
    "LeptonCrossSection",
    "WindowIntegral",
    "EmptyWindowError",
    "WindowCancelled",
    "lepton_kinematics",
    "final_state",
    "lepton_cross_section",
    "integrate_window",
    "expected_events",
    "event_rate_per_s",
    "lepton_status_text",
    "window_status_text",
    "PROTON_MASS_GEV",
    "NEUTRON_MASS_GEV",
    "PION_MASS_GEV",
    "ELECTRON_MASS_GEV",
    "LARGEST_ELECTRON_MASS_RATIO",
    "SMALLEST_Q2_GEV2",
    "DEFAULT_MAX_EVALUATIONS",
    "LEPTON_OK",
    "WINDOW_OK",
    "WINDOW_TOLERANCE_NOT_REACHED",
]

PROTON_MASS_GEV: float = _core.proton_mass_GeV
NEUTRON_MASS_GEV: float = _core.neutron_mass_GeV
PION_MASS_GEV: float = _core.pion_mass_GeV
ELECTRON_MASS_GEV: float = _core.electron_mass_GeV
#: The largest m_e²/Q² of a point (the massless lepton current).
LARGEST_ELECTRON_MASS_RATIO: float = _core.largest_electron_mass_ratio
#: The smallest Q² of a point, GeV²: m_e² / LARGEST_ELECTRON_MASS_RATIO.
SMALLEST_Q2_GEV2: float = _core.smallest_Q2_GeV2
#: The default bound on the model's evaluations of one window (some 15 to 40 s).
DEFAULT_MAX_EVALUATIONS: int = _core.default_max_model_evaluations

# The statuses of pep::LeptonStatus and pep::WindowStatus (stable numbers).
LEPTON_OK = 0  #: a point: ok (the others: see lepton_status_text)
WINDOW_OK = 0  #: a window: ok
WINDOW_TOLERANCE_NOT_REACHED = 4  #: a window: sigma and error given, the error above tolerance
_WINDOW_INVALID = (1, 2)  # invalid beams, invalid window
_WINDOW_EMPTY = 3
_WINDOW_NON_FINITE = 5

_FIXED_TARGET = 0
_COLLIDER = 1


def lepton_status_text(code: int) -> str:
    """The library's text for a point's status ("ok", "unphysical kinematics", ...)."""
    return _core.lepton_status_text(int(code))


def window_status_text(code: int) -> str:
    """The library's text for a window's status ("ok", "empty window", ...)."""
    return _core.window_status_text(int(code))


@dataclasses.dataclass(frozen=True)
class Beams:
    """The beams: ``setup`` is ``"fixed-target"`` or ``"collider"``.

    Attributes
    ----------
    setup : str
        ``"fixed-target"`` (proton at rest, electron along +z) or ``"collider"``
        (electron along −z, proton along +z).
    electron_energy_GeV : float
        The electron beam's energy, GeV.
    proton_energy_GeV : float
        The proton beam's energy, GeV (the proton mass for a fixed target).
    """

    setup: str
    electron_energy_GeV: float
    proton_energy_GeV: float

    def _code(self) -> int:
        return _FIXED_TARGET if self.setup == "fixed-target" else _COLLIDER


def _energy(name: str, value: Any) -> float:
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a real number (GeV), got {value!r}")
    v = float(value)
    if not math.isfinite(v) or v <= 0.0:
        raise ValueError(f"{name} must be a positive, finite energy in GeV, got {v!r}")
    return v


def fixed_target(electron_energy_GeV: float) -> Beams:
    """A fixed target: the proton at rest, the electron beam along +z.

    Raises ValueError for an energy not above the electron mass.
    """
    e = _energy("electron_energy_GeV", electron_energy_GeV)
    if e <= ELECTRON_MASS_GEV:
        raise ValueError(f"electron_energy_GeV must be above the electron mass, got {e!r}")
    return Beams("fixed-target", e, PROTON_MASS_GEV)


def collider(electron_energy_GeV: float, proton_energy_GeV: float) -> Beams:
    """A head-on collider: the electron along −z, the proton along +z.

    Raises ValueError for an electron energy not above its mass or a proton
    energy below the proton mass (the proton may be at rest: E_p = M).
    """
    e = _energy("electron_energy_GeV", electron_energy_GeV)
    p = _energy("proton_energy_GeV", proton_energy_GeV)
    if e <= ELECTRON_MASS_GEV:
        raise ValueError(f"electron_energy_GeV must be above the electron mass, got {e!r}")
    if p < PROTON_MASS_GEV:
        raise ValueError(f"proton_energy_GeV must be at least the proton mass, got {p!r}")
    return Beams("collider", e, p)


def _beams(beams: Any) -> Beams:
    if not isinstance(beams, Beams) or beams.setup not in ("fixed-target", "collider"):
        raise TypeError("beams must be made by fixed_target() or collider()")
    return beams


@dataclasses.dataclass(frozen=True, eq=False)
class _Record:
    """A result: NumPy arrays of the broadcast shape (four-momenta with a last axis
    of 4: E, px, py, pz, GeV) and ``status`` (int32)."""

    arrays: Dict[str, np.ndarray]

    def __getattr__(self, name: str) -> np.ndarray:
        try:
            return self.__dict__["arrays"][name]
        except KeyError:
            raise AttributeError(name) from None

    @property
    def ok(self) -> np.ndarray:
        """Boolean array: True where ``status == LEPTON_OK``."""
        return self.arrays["status"] == LEPTON_OK

    def keys(self) -> Tuple[str, ...]:
        """The names of the arrays."""
        return tuple(self.arrays)


class LeptonKinematics(_Record):
    """The scattered electron of each point: ``Q2_GeV2``, ``W_GeV``, ``nu_GeV``, ``y``,
    ``x_B``, ``epsilon``, ``beam_energy_rest_GeV``, ``photon_equivalent_energy_GeV``,
    ``flux_Q2W_perGeV3`` (Γ_v), ``flux_xBQ2_perGeV2``, ``flux_electron_perGeVSr`` (Γ, per
    dE′ dΩ in the frame of the beams), ``jacobian_Q2W_GeV2`` (|∂(Q², W)/∂(E′, cos θ_e)|),
    ``jacobian_xBQ2_perGeV``, ``scattered_energy_GeV``, ``scattered_momentum_GeV``,
    ``scattered_theta_rad``, ``scattered_phi_rad``, the four-momenta ``beam_electron``,
    ``beam_proton``, ``scattered_electron``, ``virtual_photon`` and ``status``."""


class FinalState(_Record):
    """The final state of each point: the four-momenta ``electron``, ``pion``,
    ``neutron``, the pion's ``pion_momentum_GeV``, ``pion_theta_rad``, ``pion_phi_rad``
    in the frame of the beams, the model's angle ``theta_cm_rad`` and ``status``."""


class LeptonCrossSection(_Record):
    """The cross sections of each point: ``dsigma_dt_ubPerGeV2`` (the model's
    dσ/dt(ε, φ)), ``d4sigma_dQ2dWdtdphi_nbPerGeV5Rad``, ``d4sigma_dxBdQ2dtdphi_nbPerGeV4Rad``,
    ``d5sigma_dEdOmegadtdphi_nbPerGeV3SrRad``, ``status`` and ``model_status`` (the
    model point's status, see :func:`pion_electroproduction.status_text`)."""


def _electron_variables(
    Q2_GeV2: Optional[ArrayLike],
    W_GeV: Optional[ArrayLike],
    x_B: Optional[ArrayLike],
    E_prime_GeV: Optional[ArrayLike],
    theta_e_rad: Optional[ArrayLike],
) -> Tuple[int, str, Any, str, Any]:
    given = {
        name
        for name, value in (
            ("Q2_GeV2", Q2_GeV2),
            ("W_GeV", W_GeV),
            ("x_B", x_B),
            ("E_prime_GeV", E_prime_GeV),
            ("theta_e_rad", theta_e_rad),
        )
        if value is not None
    }
    if given == {"E_prime_GeV", "theta_e_rad"}:
        return 0, "E_prime_GeV", E_prime_GeV, "theta_e_rad", theta_e_rad
    if given == {"Q2_GeV2", "W_GeV"}:
        return 1, "Q2_GeV2", Q2_GeV2, "W_GeV", W_GeV
    if given == {"x_B", "Q2_GeV2"}:
        return 2, "x_B", x_B, "Q2_GeV2", Q2_GeV2
    raise TypeError(
        "give exactly one pair of (Q2_GeV2, W_GeV), (x_B, Q2_GeV2) or (E_prime_GeV, "
        f"theta_e_rad), got {sorted(given)}"
    )


def _prepare(
    beams: Any, pair: Tuple[int, str, Any, str, Any], phi_e_rad: ArrayLike, extra: Sequence[Tuple[str, Any]]
) -> Tuple[Beams, int, Tuple[int, ...], list]:
    b = _beams(beams)
    code, name_a, a, name_b, bvalue = pair
    named = [
        (name_a, _real_array(name_a, a)),
        (name_b, _real_array(name_b, bvalue)),
        ("phi_e_rad", _real_array("phi_e_rad", phi_e_rad)),
    ]
    named += [(name, _real_array(name, value)) for name, value in extra]
    shape = _broadcast_shape(named)
    return b, code, shape, [_flat(value, shape) for _, value in named]


def _shaped(out: dict, shape: Tuple[int, ...]) -> Dict[str, np.ndarray]:
    result = {}
    for key, value in out.items():
        result[key] = value.reshape(shape + value.shape[1:])
    return result


def lepton_kinematics(
    beams: Beams,
    *,
    Q2_GeV2: Optional[ArrayLike] = None,
    W_GeV: Optional[ArrayLike] = None,
    x_B: Optional[ArrayLike] = None,
    E_prime_GeV: Optional[ArrayLike] = None,
    theta_e_rad: Optional[ArrayLike] = None,
    phi_e_rad: ArrayLike = 0.0,
) -> LeptonKinematics:
    """The scattered electron, the invariants, ε, the fluxes and the Jacobians.

    Give one pair: (``Q2_GeV2``, ``W_GeV``), (``x_B``, ``Q2_GeV2``) or the scattered
    electron's (``E_prime_GeV``, ``theta_e_rad``) in the frame of the beams; ``phi_e_rad``
    is the electron's azimuth. Points that fail give NaN and their ``status`` (see
    :func:`lepton_status_text`); nothing is raised for them.

    >>> import pion_electroproduction.lepton as lep
    >>> k = lep.lepton_kinematics(lep.fixed_target(6.0), E_prime_GeV=2.0, theta_e_rad=0.349)
    >>> round(float(k.epsilon), 3)
    0.571
    """
    b, code, shape, (a, bb, phi) = _prepare(
        beams, _electron_variables(Q2_GeV2, W_GeV, x_B, E_prime_GeV, theta_e_rad), phi_e_rad, ()
    )
    out = _core.lepton_kinematics_flat(
        b._code(), b.electron_energy_GeV, b.proton_energy_GeV, code, a, bb, phi
    )
    return LeptonKinematics(_shaped(out, shape))


def final_state(
    beams: Beams,
    minus_t_GeV2: ArrayLike,
    phi_deg: ArrayLike,
    *,
    Q2_GeV2: Optional[ArrayLike] = None,
    W_GeV: Optional[ArrayLike] = None,
    x_B: Optional[ArrayLike] = None,
    E_prime_GeV: Optional[ArrayLike] = None,
    theta_e_rad: Optional[ArrayLike] = None,
    phi_e_rad: ArrayLike = 0.0,
) -> FinalState:
    """The final state e′ π⁺ n at (−t, φ) in the frame of the beams.

    The π⁺ has the model's angle θ (from −t) about the photon in the hadronic
    centre-of-mass frame and the Trento azimuth of the model's φ (degrees);
    energy and momentum are conserved and every particle is on its mass shell.
    The electron variables as for :func:`lepton_kinematics`.
    """
    b, code, shape, (a, bb, phi_e, t, phi) = _prepare(
        beams,
        _electron_variables(Q2_GeV2, W_GeV, x_B, E_prime_GeV, theta_e_rad),
        phi_e_rad,
        (("minus_t_GeV2", minus_t_GeV2), ("phi_deg", phi_deg)),
    )
    out = _core.final_state_flat(
        b._code(), b.electron_energy_GeV, b.proton_energy_GeV, code, a, bb, phi_e, t, phi
    )
    return FinalState(_shaped(out, shape))


def lepton_cross_section(
    cutoffs: Sequence[float],
    beams: Beams,
    minus_t_GeV2: ArrayLike,
    phi_deg: ArrayLike,
    *,
    Q2_GeV2: Optional[ArrayLike] = None,
    W_GeV: Optional[ArrayLike] = None,
    x_B: Optional[ArrayLike] = None,
    E_prime_GeV: Optional[ArrayLike] = None,
    theta_e_rad: Optional[ArrayLike] = None,
    phi_e_rad: ArrayLike = 0.0,
) -> LeptonCrossSection:
    """The lepton-level cross sections at (−t, φ): d⁴σ/(dQ² dW dt dφ), d⁴σ/(dx_B dQ² dt dφ)
    (nb per GeV and rad as in their names, invariants) and d⁵σ/(dE′ dΩ_e dt dφ) (frame of
    the beams), with the model's dσ/dt(ε, φ) in μb/GeV².

    ``cutoffs`` are the model's (Λπ, Λρ, ΛN) in GeV; the electron variables as for
    :func:`lepton_kinematics`.
    """
    pion, rho, nucleon = _cutoffs(cutoffs)
    b, code, shape, (a, bb, phi_e, t, phi) = _prepare(
        beams,
        _electron_variables(Q2_GeV2, W_GeV, x_B, E_prime_GeV, theta_e_rad),
        phi_e_rad,
        (("minus_t_GeV2", minus_t_GeV2), ("phi_deg", phi_deg)),
    )
    out = _core.lepton_cross_section_flat(
        pion, rho, nucleon, b._code(), b.electron_energy_GeV, b.proton_energy_GeV, code, a, bb,
        phi_e, t, phi,
    )
    return LeptonCrossSection(_shaped(out, shape))


@dataclasses.dataclass(frozen=True)
class WindowIntegral:
    """The cross section integrated over a window.

    Attributes
    ----------
    sigma_nb, error_nb : float
        σ and its error estimate, nb.
    model_evaluations : int
        Evaluations of the model that the quadrature made.
    status : int
        ``WINDOW_OK`` or ``WINDOW_TOLERANCE_NOT_REACHED`` (the depth or the bound
        on the evaluations was reached first: σ is the estimate so far, with its
        error; the others raise).
    """

    sigma_nb: float
    error_nb: float
    model_evaluations: int
    status: int

    @property
    def converged(self) -> bool:
        """True when the error estimate is within the tolerance."""
        return self.status == WINDOW_OK


_NO_CUT = (-math.inf, math.inf)


class EmptyWindowError(ValueError):
    """A window with a volume but no physical point inside it and its cuts."""


class WindowCancelled(Exception):
    """The window integral ended because its ``cancel`` event was set."""


def _range(name: str, value: Any, default: Optional[Tuple[float, float]] = None) -> Tuple[float, float]:
    if value is None:
        if default is None:
            raise TypeError(f"{name} must be given as (low, high)")
        return default
    try:
        low, high = value
        return (float(low), float(high))
    except (TypeError, ValueError):
        raise TypeError(f"{name} must be a pair (low, high) of real numbers, got {value!r}") from None


def integrate_window(
    cutoffs: Sequence[float],
    beams: Beams,
    *,
    Q2_GeV2: Tuple[float, float],
    minus_t_GeV2: Tuple[float, float],
    W_GeV: Optional[Tuple[float, float]] = None,
    x_B: Optional[Tuple[float, float]] = None,
    phi_deg: Tuple[float, float] = (0.0, 360.0),
    electron_theta_rad: Optional[Tuple[float, float]] = None,
    electron_energy_GeV: Optional[Tuple[float, float]] = None,
    pion_theta_rad: Optional[Tuple[float, float]] = None,
    pion_momentum_GeV: Optional[Tuple[float, float]] = None,
    relative_tolerance: float = 1e-4,
    max_depth: int = 12,
    max_evaluations: int = DEFAULT_MAX_EVALUATIONS,
    cancel: Any = None,
) -> WindowIntegral:
    """σ in nb over a window of (Q², W) or (x_B, Q²), −t and φ (degrees), with optional cuts
    (frame of the beams) on the electron's polar angle and energy and the pion's polar angle
    and momentum; by nested adaptive Gauss-Kronrod quadrature (pep::integrateWindow).

    Give exactly one of ``W_GeV`` and ``x_B``. A cut is a (low, high) pair (an infinite end
    is no bound); φ spans at most 360°. The tolerance is of the whole integral (a quarter of
    it per level). Q² is cut to `SMALLEST_Q2_GEV2` and to the beams' reach.

    The quadrature evaluates the model about ``max_evaluations`` times at most: then it
    gives the estimate so far with ``WINDOW_TOLERANCE_NOT_REACHED``. It runs without the
    GIL; a signal whose handler raises (Ctrl-C: KeyboardInterrupt; SIGTERM where a handler
    is set) ends it within some 10 ms with that exception when it runs on the main thread,
    and so does a set ``cancel`` (any object with ``is_set()``, e.g. a
    ``threading.Event``) on any thread, with `WindowCancelled`.

    Raises
    ------
    ValueError
        Invalid beams or window (a NaN, low above high, Q² from 0, x_B outside (0, 1], a φ
        range longer than 360°, ...: the message names it); `EmptyWindowError` (a
        ValueError) for a window with a volume but no physical point inside the cuts.
    ArithmeticError
        The model gave a value that is not finite inside the window.
    WindowCancelled
        ``cancel`` was set.
    """
    pion, rho, nucleon = _cutoffs(cutoffs)
    b = _beams(beams)
    if (W_GeV is None) == (x_B is None):
        raise TypeError("give exactly one of W_GeV and x_B")
    ranges = [
        _range("Q2_GeV2", Q2_GeV2),
        _range("W_GeV", W_GeV, (0.0, 0.0)),
        _range("x_B", x_B, (0.0, 0.0)),
        _range("minus_t_GeV2", minus_t_GeV2),
        _range("phi_deg", phi_deg),
        _range("electron_theta_rad", electron_theta_rad, _NO_CUT),
        _range("electron_energy_GeV", electron_energy_GeV, _NO_CUT),
        _range("pion_theta_rad", pion_theta_rad, _NO_CUT),
        _range("pion_momentum_GeV", pion_momentum_GeV, _NO_CUT),
    ]
    if not isinstance(max_depth, numbers.Integral) or not 0 <= max_depth <= 30:
        raise ValueError(f"max_depth must be an integer from 0 to 30, got {max_depth!r}")
    if (not isinstance(max_evaluations, numbers.Integral) or isinstance(max_evaluations, bool)
            or max_evaluations < 1):
        raise ValueError(f"max_evaluations must be a positive integer, got {max_evaluations!r}")
    if cancel is not None and not callable(getattr(cancel, "is_set", None)):
        raise TypeError("cancel must be None or have is_set() (a threading.Event)")
    out = _core.integrate_window(
        pion, rho, nucleon, b._code(), b.electron_energy_GeV, b.proton_energy_GeV,
        0 if x_B is None else 1, ranges, float(relative_tolerance), int(max_depth),
        int(max_evaluations), cancel,
    )
    status = out["status"]
    if status in _WINDOW_INVALID:
        reason = f" ({out['reason']})" if out["reason"] else ""
        raise ValueError(f"{window_status_text(status)}{reason}: {ranges}")
    if status == _WINDOW_EMPTY:
        raise EmptyWindowError(
            f"empty window: no physical point inside the window and its cuts {ranges}")
    if status == _WINDOW_NON_FINITE:
        raise ArithmeticError("the model gave a value that is not finite inside the window")
    return WindowIntegral(out["sigma_nb"], out["error_nb"], out["model_evaluations"], status)


def expected_events(sigma_nb: ArrayLike, integrated_luminosity_per_nb: ArrayLike) -> np.ndarray:
    """σ (nb) times an integrated luminosity (nb⁻¹; 1 fb⁻¹ = 1e6 nb⁻¹)."""
    return np.multiply(sigma_nb, integrated_luminosity_per_nb)


def event_rate_per_s(sigma_nb: ArrayLike, luminosity_per_cm2_per_s: ArrayLike) -> np.ndarray:
    """Events per second: σ (nb, 1 nb = 1e-33 cm²) times a luminosity (cm⁻² s⁻¹)."""
    return np.multiply(np.multiply(sigma_nb, 1e-33), luminosity_per_cm2_per_s)
