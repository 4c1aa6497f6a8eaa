"""The model over NumPy arrays: :func:`evaluate` and the ε, φ helpers.

Units
-----
W in GeV, Q² and −t in GeV², the pion centre-of-mass angle θ in radians, φ in
degrees, cross sections dσ/dt in μb/GeV². The cut-offs (Λπ, Λρ, ΛN) are in GeV.

Every value is the C++ library's (``pep::evaluateBatch``), bit for bit: the
arrays go to the library as they are, without any arithmetic on the Python
side.
"""

from __future__ import annotations

import dataclasses
import numbers
import operator
from typing import Any, Optional, Sequence, Tuple

import numpy as np
from numpy.typing import ArrayLike

from . import _core

__all__ = [
    "Result",
    "evaluate",
    "sigma_u",
    "dsigma_dt_phi",
    "w_from_photon_energy",
    "photon_energy_from_w",
    "beam_asymmetry",
    "polarised_photon_dsigma_dt",
    "status_text",
    "STATUS_OK",
    "STATUS_NON_FINITE_INPUT",
    "STATUS_UNPHYSICAL_INPUT",
    "STATUS_BELOW_THRESHOLD",
    "STATUS_OUTSIDE_PHYSICAL_REGION",
    "STATUS_NON_FINITE_RESULT",
    "FLAG_INVALID",
    "FLAG_DIVIDE_BY_ZERO",
    "FLAG_OVERFLOW",
    "FLAG_UNDERFLOW",
    "FLAG_DENORMAL",
    "MODEL_PI",
]

# The status codes of the library (pep::Status); the numbers are stable.
# The statuses are the library's (pep::Status), bound from C++.
STATUS_OK: int = _core.status_ok  #: evaluated, every value finite
#: an input (ε, φ included) is NaN or infinite, or overflows in MeV
STATUS_NON_FINITE_INPUT: int = _core.status_non_finite_input
#: W or a cut-off not positive, Q² negative, or ε outside [0, 1]
STATUS_UNPHYSICAL_INPUT: int = _core.status_unphysical_input
#: W at or below the π⁺ n threshold, M_n + m_π = 1.079135 GeV
STATUS_BELOW_THRESHOLD: int = _core.status_below_threshold
#: −t outside [−t_min, −t_max], or θ outside [0, π]
STATUS_OUTSIDE_PHYSICAL_REGION: int = _core.status_outside_physical_region
#: evaluated, but a cross section is not finite
STATUS_NON_FINITE_RESULT: int = _core.status_non_finite_result

#: The model's π: the single-precision π, 3.1415927410125732 (pep::modelPi).
#: Angles in degrees become radians as ``deg * MODEL_PI / 180``.
MODEL_PI: float = _core.model_pi

# The IEEE flags in Result.raised_flags (bits, or-ed), as the library reports them.
FLAG_INVALID: int = _core.flag_invalid
FLAG_DIVIDE_BY_ZERO: int = _core.flag_divide_by_zero
FLAG_OVERFLOW: int = _core.flag_overflow
FLAG_UNDERFLOW: int = _core.flag_underflow
FLAG_DENORMAL: int = _core.flag_denormal


def status_text(code: int) -> str:
    """The library's short text for a status code.

    Parameters
    ----------
    code : int
        A value of :attr:`Result.status` (``STATUS_OK`` ... ``STATUS_NON_FINITE_RESULT``).

    Returns
    -------
    str
        ``"ok"``, ``"non-finite input"``, ``"unphysical input"``, ``"below threshold"``,
        ``"outside physical region"``, ``"non-finite result"``; ``"unknown status"`` for
        any other value.
    """
    return _core.status_text(operator.index(code))


@dataclasses.dataclass(frozen=True)
class _Points:
    """The broadcast inputs of a Result, kept for :func:`sigma_u` and :func:`dsigma_dt_phi`."""

    cutoffs: Tuple[float, float, float]
    W_GeV: np.ndarray
    Q2_GeV2: np.ndarray
    angle: np.ndarray
    angle_is_theta: bool
    threads: int
    raw: bool


@dataclasses.dataclass(frozen=True, eq=False)
class Result:
    """The cross sections at the points of one :func:`evaluate` call.

    Every attribute is a NumPy array of the broadcast shape of the arguments
    (a 0-d array when they all are scalars): float64, or int32 for ``status``.
    The float64 arrays of one call are views of the rows of one block of
    memory, freed when the last of them goes (``.copy()`` one to keep it
    alone). Where a point fails its checks (``status != STATUS_OK``; ε and φ,
    when given, are checked with it) its cross sections, θ and −t are NaN;
    ``minus_t_min_GeV2`` and ``minus_t_max_GeV2`` are NaN only where W or Q²
    fail.

    Attributes
    ----------
    dsigT_dt, dsigL_dt, dsigTT_dt, dsigLT_dt : ndarray
        dσ_T/dt, dσ_L/dt, dσ_TT/dt, dσ_LT/dt, μb/GeV².
    theta_rad : ndarray
        The pion centre-of-mass angle θ, rad (formed from −t when −t was given).
    minus_t_GeV2 : ndarray
        −t of the point, GeV², formed from its four-vectors (equal to a given −t
        up to rounding; the first column of the console program's files).
    minus_t_min_GeV2, minus_t_max_GeV2 : ndarray
        −t at θ = 0 and at θ = π, GeV²: the physical region at this W and Q².
    status : ndarray of int32
        What became of each point: ``STATUS_OK`` ... ``STATUS_NON_FINITE_RESULT``
        (see :func:`status_text`).
    dsigU_dt : ndarray or None
        dσ_U/dt = dσ_T/dt + ε dσ_L/dt, μb/GeV², when ``epsilon`` was given.
    dsig_dt_phi : ndarray or None
        dσ/dt at (ε, φ), μb/GeV², when ``epsilon`` and ``phi_deg`` were given.
    raised_flags : int
        The IEEE flags the evaluation raised, or-ed: ``FLAG_INVALID`` (1),
        ``FLAG_DIVIDE_BY_ZERO`` (2), ``FLAG_OVERFLOW`` (4), ``FLAG_UNDERFLOW`` (8),
        ``FLAG_DENORMAL`` (16). With ``raw=False`` the failing points are not
        evaluated and raise nothing.
    threads_used : int
        The threads the library evaluated the points on (see ``threads`` of
        :func:`evaluate`).
    """

    dsigT_dt: np.ndarray
    dsigL_dt: np.ndarray
    dsigTT_dt: np.ndarray
    dsigLT_dt: np.ndarray
    theta_rad: np.ndarray
    minus_t_GeV2: np.ndarray
    minus_t_min_GeV2: np.ndarray
    minus_t_max_GeV2: np.ndarray
    status: np.ndarray
    dsigU_dt: Optional[np.ndarray] = None
    dsig_dt_phi: Optional[np.ndarray] = None
    raised_flags: int = 0
    threads_used: int = 0
    _points: Optional[_Points] = dataclasses.field(default=None, repr=False)

    @property
    def shape(self) -> Tuple[int, ...]:
        """The broadcast shape of the points."""
        return self.status.shape

    @property
    def ok(self) -> np.ndarray:
        """Boolean array: True where ``status == STATUS_OK``."""
        return self.status == STATUS_OK


def _cutoffs(cutoffs: Any) -> Tuple[float, float, float]:
    message = "cutoffs must be three real numbers (Lambda_pi, Lambda_rho, Lambda_N) in GeV"
    if isinstance(cutoffs, (str, bytes)) or cutoffs is None:
        raise TypeError(f"{message}, got {cutoffs!r}")
    try:
        values = list(cutoffs)
    except TypeError:
        raise TypeError(f"{message}, got {type(cutoffs).__name__} {cutoffs!r}") from None
    if len(values) != 3:
        raise ValueError(f"{message}, got {len(values)} value(s): {values!r}")
    for v in values:
        real = isinstance(v, numbers.Real) or (
            isinstance(v, np.ndarray) and v.ndim == 0 and v.dtype.kind in "iuf")
        if isinstance(v, (bool, np.bool_)) or not real:
            raise TypeError(f"{message}, got {type(v).__name__} {v!r} among them")
    return (float(values[0]), float(values[1]), float(values[2]))


def _real_array(name: str, value: Any) -> np.ndarray:
    if value is None:
        raise TypeError(f"{name} must be a real number or an array of them, got None")
    try:
        a = np.asarray(value)
    except (ValueError, TypeError) as error:
        raise ValueError(f"{name} is not a rectangular array of numbers: {error}") from None
    if a.dtype.kind not in "iuf":
        raise TypeError(
            f"{name} must be real numbers (an integer or floating-point array), "
            f"got an array of dtype {a.dtype}"
        )
    return a


def _broadcast_shape(named: Sequence[Tuple[str, np.ndarray]]) -> Tuple[int, ...]:
    try:
        return np.broadcast_shapes(*(a.shape for _, a in named))
    except ValueError:
        shapes = ", ".join(f"{name} {a.shape}" for name, a in named)
        raise ValueError(f"the arguments do not broadcast to one shape: {shapes}") from None


def _threads(threads: Any) -> int:
    try:
        n = operator.index(threads)
    except TypeError:
        raise TypeError(f"threads must be an integer, got {type(threads).__name__}") from None
    if n < 0:
        raise ValueError(f"threads must be 0 (all cores) or a positive integer, got {n}")
    # The library caps every count alike; beyond its unsigned range a count
    # asks for no more than the largest one does.
    return min(n, 0xFFFFFFFF)


def _flat(a: np.ndarray, shape: Tuple[int, ...]) -> np.ndarray:
    return np.ascontiguousarray(np.broadcast_to(a, shape), dtype=np.float64).reshape(-1)


def _run(
    points: _Points,
    shape: Tuple[int, ...],
    epsilon: Optional[np.ndarray],
    phi_deg: Optional[np.ndarray],
) -> dict:
    pion, rho, nucleon = points.cutoffs
    out = _core.evaluate_flat(
        pion,
        rho,
        nucleon,
        _flat(points.W_GeV, shape),
        _flat(points.Q2_GeV2, shape),
        _flat(points.angle, shape),
        points.angle_is_theta,
        None if epsilon is None else _flat(epsilon, shape),
        None if phi_deg is None else _flat(phi_deg, shape),
        points.threads,
        points.raw,
    )
    for key, value in out.items():
        if isinstance(value, np.ndarray):
            out[key] = value.reshape(shape)
    return out


def evaluate(
    cutoffs: Sequence[float],
    W_GeV: ArrayLike,
    Q2_GeV2: ArrayLike,
    minus_t_GeV2: Optional[ArrayLike] = None,
    *,
    theta_rad: Optional[ArrayLike] = None,
    epsilon: Optional[ArrayLike] = None,
    phi_deg: Optional[ArrayLike] = None,
    threads: int = 0,
    raw: bool = False,
) -> Result:
    """The four separated cross sections of γ* p → π⁺ n at arrays of points.

    W, Q², −t (or θ), ε and φ broadcast together by NumPy's rules; every array
    of the result has the broadcast shape (0-d arrays when all are scalars).
    The points are evaluated by the C++ library on ``threads`` threads with the
    GIL released; the values are the library's, bit for bit.

    Parameters
    ----------
    cutoffs : sequence of three floats
        (Λπ, Λρ, ΛN): the cut-offs of the pion and rho monopole form factors and
        of the proton's dipole-based Dirac form factor, GeV.
    W_GeV : array_like
        Centre-of-mass energy W, GeV.
    Q2_GeV2 : array_like
        Photon virtuality Q², GeV², ≥ 0; Q² = 0 is the real photon,
        γ p → π⁺ n (dσ_L/dt = dσ_LT/dt = 0; :func:`beam_asymmetry`,
        :func:`polarised_photon_dsigma_dt`, :func:`w_from_photon_energy`).
    minus_t_GeV2 : array_like, optional
        −t, GeV². Give exactly one of ``minus_t_GeV2`` and ``theta_rad``.
    theta_rad : array_like, optional, keyword only
        Pion centre-of-mass angle θ from the photon direction, rad.
    epsilon : array_like, optional, keyword only
        Photon polarisation ε, inside [0, 1]; adds ``dsigU_dt`` to the result.
        A point with ε outside [0, 1] has ``STATUS_UNPHYSICAL_INPUT``, with a
        NaN or infinite ε ``STATUS_NON_FINITE_INPUT``.
    phi_deg : array_like, optional, keyword only
        Azimuth φ between the electron and the reaction plane, degrees; with
        ``epsilon`` adds ``dsig_dt_phi`` = dσ/dt(ε, φ) to the result. A point
        with a NaN or infinite φ has ``STATUS_NON_FINITE_INPUT``.
    threads : int, keyword only
        Threads requested for the evaluation; 0 (default) uses every core.
        The library uses at most the machine's hardware threads and at most
        one per 64 points, whatever is requested (``Result.threads_used``).
    raw : bool, keyword only
        False (default): a point that fails its checks gets NaN values and its
        status without being evaluated. True: every point is evaluated
        literally (NaN and infinities as the arithmetic gives them); the status
        is reported all the same.

    Returns
    -------
    Result
        Arrays of the broadcast shape: ``dsigT_dt``, ``dsigL_dt``, ``dsigTT_dt``,
        ``dsigLT_dt`` (μb/GeV²), ``theta_rad``, ``minus_t_GeV2``,
        ``minus_t_min_GeV2``, ``minus_t_max_GeV2``, ``status``, and ``dsigU_dt``,
        ``dsig_dt_phi`` (None unless ε, φ are given). The status of a point is
        that of the first check it fails, in the order non-finite input
        (W, Q², −t or θ, ε, φ, the cut-offs), unphysical input (W or a cut-off
        not positive, Q² negative, ε outside [0, 1]), below threshold (W ≤ M_n + m_π),
        outside the physical region.

    Raises
    ------
    TypeError
        Cut-offs not a sequence of real numbers, a non-numeric argument (strings,
        objects, complex numbers, booleans), neither or both of ``minus_t_GeV2``
        and ``theta_rad``, ``phi_deg`` without ``epsilon``.
    ValueError
        Not exactly three cut-offs, shapes that do not broadcast, ragged lists,
        a negative ``threads``.

    Points outside the physical region (below threshold, −t out of range, ε
    outside [0, 1], NaN inputs, ...) raise nothing: they give NaN and their
    ``status``.

    Examples
    --------
    >>> import numpy as np, pion_electroproduction as pep
    >>> r = pep.evaluate((0.6, 0.8, 0.843), 2.2, 1.6, np.linspace(0.1, 1.0, 10))
    >>> r.dsigL_dt.shape
    (10,)
    """
    cuts = _cutoffs(cutoffs)
    if (minus_t_GeV2 is None) == (theta_rad is None):
        raise TypeError("give exactly one of minus_t_GeV2 and theta_rad")
    if phi_deg is not None and epsilon is None:
        raise TypeError("phi_deg needs epsilon (dsigma/dt at phi depends on the polarisation)")
    angle_is_theta = theta_rad is not None
    named = [
        ("W_GeV", _real_array("W_GeV", W_GeV)),
        ("Q2_GeV2", _real_array("Q2_GeV2", Q2_GeV2)),
        (
            ("theta_rad", _real_array("theta_rad", theta_rad))
            if angle_is_theta
            else ("minus_t_GeV2", _real_array("minus_t_GeV2", minus_t_GeV2))
        ),
    ]
    if epsilon is not None:
        named.append(("epsilon", _real_array("epsilon", epsilon)))
    if phi_deg is not None:
        named.append(("phi_deg", _real_array("phi_deg", phi_deg)))
    shape = _broadcast_shape(named)
    if not isinstance(raw, (bool, np.bool_)):
        raise TypeError(f"raw must be True or False, got {raw!r}")
    points = _Points(
        cutoffs=cuts,
        W_GeV=named[0][1],
        Q2_GeV2=named[1][1],
        angle=named[2][1],
        angle_is_theta=angle_is_theta,
        threads=_threads(threads),
        raw=bool(raw),
    )
    eps = named[3][1] if epsilon is not None else None
    phi = named[4][1] if phi_deg is not None else None
    out = _run(points, shape, eps, phi)
    return Result(**out, _points=points)


def _points_of(result: Result) -> _Points:
    if not isinstance(result, Result) or result._points is None:
        raise TypeError("result must be a Result returned by evaluate()")
    return result._points


def sigma_u(result: Result, epsilon: ArrayLike) -> np.ndarray:
    """dσ_U/dt = dσ_T/dt + ε dσ_L/dt at the points of ``result``, μb/GeV².

    The points are evaluated again with ``epsilon`` (the library forms dσ_U/dt
    from dσ/dΩ, which the Result does not carry), so the values are those of
    the C++ ``pep::dsigmaU_dt``, bit for bit. NaN where ε is outside [0, 1] or
    not finite (unless the Result was evaluated with ``raw=True``).

    Parameters
    ----------
    result : Result
        What :func:`evaluate` returned.
    epsilon : array_like
        Photon polarisation ε, broadcast with the shape of ``result``.

    Returns
    -------
    ndarray
        dσ_U/dt, μb/GeV², of the broadcast shape of ``result`` and ``epsilon``.
    """
    points = _points_of(result)
    eps = _real_array("epsilon", epsilon)
    shape = _broadcast_shape([("result", result.status), ("epsilon", eps)])
    return _run(points, shape, eps, None)["dsigU_dt"]


def dsigma_dt_phi(result: Result, epsilon: ArrayLike, phi_deg: ArrayLike) -> np.ndarray:
    """dσ/dt(ε, φ) at the points of ``result``, μb/GeV².

    dσ/dt = dσ_U/dt + ε cos 2φ dσ_TT/dt + √(2ε(1+ε)) cos φ dσ_LT/dt, formed by
    the library as the console program forms its φ distribution (the points
    are evaluated again, so the values are those of ``pep::dsigma_dt``).
    NaN where ε is outside [0, 1] or ε or φ is not finite (with ``raw=True``:
    the formula at any ε and φ, NaN where ε < 0).

    Parameters
    ----------
    result : Result
        What :func:`evaluate` returned.
    epsilon : array_like
        Photon polarisation ε.
    phi_deg : array_like
        Azimuth φ, degrees.

    Returns
    -------
    ndarray
        dσ/dt, μb/GeV², of the broadcast shape of ``result``, ``epsilon`` and ``phi_deg``.
    """
    points = _points_of(result)
    eps = _real_array("epsilon", epsilon)
    phi = _real_array("phi_deg", phi_deg)
    shape = _broadcast_shape([("result", result.status), ("epsilon", eps), ("phi_deg", phi)])
    return _run(points, shape, eps, phi)["dsig_dt_phi"]


def w_from_photon_energy(photon_energy_GeV: ArrayLike) -> np.ndarray:
    """W (GeV) of real photons of laboratory energy E_γ (GeV) on a proton at rest.

    W² = M_p² + 2 M_p E_γ, the C++ ``pep::wFromPhotonEnergy`` value by value;
    NaN for a negative or non-finite E_γ. The threshold of π⁺ n is
    E_γ = 0.1514 GeV.
    """
    e = _real_array("photon_energy_GeV", photon_energy_GeV)
    return _core.w_from_photon_energy(e.reshape(-1)).reshape(e.shape)


def photon_energy_from_w(W_GeV: ArrayLike) -> np.ndarray:
    """The laboratory photon energy E_γ = (W² − M_p²)/(2 M_p), GeV, of W (GeV).

    The C++ ``pep::photonEnergyFromW`` value by value; NaN for a non-finite W.
    """
    w = _real_array("W_GeV", W_GeV)
    return _core.photon_energy_from_w(w.reshape(-1)).reshape(w.shape)


def _photon(result: Result, degree: Any, psi_deg: Any) -> dict:
    points = _points_of(result)
    p = _real_array("degree", degree)
    psi = _real_array("psi_deg", psi_deg)
    shape = _broadcast_shape([("result", result.status), ("degree", p), ("psi_deg", psi)])
    pion, rho, nucleon = points.cutoffs
    out = _core.photon_flat(
        pion,
        rho,
        nucleon,
        _flat(points.W_GeV, shape),
        _flat(points.Q2_GeV2, shape),
        _flat(points.angle, shape),
        points.angle_is_theta,
        _flat(p, shape),
        _flat(psi, shape),
        points.raw,
    )
    return {key: value.reshape(shape) for key, value in out.items()}


def beam_asymmetry(result: Result) -> np.ndarray:
    """The linearly polarised beam asymmetry Σ = (σ_⊥ − σ_∥)/(σ_⊥ + σ_∥) at ``result``'s points.

    σ_∥ (σ_⊥) is the cross section of photons polarised in (normal to) the
    reaction plane, so Σ = −dσ_TT/dt / dσ_T/dt: at Q² = 0 the real photon's
    asymmetry, at Q² > 0 that of the transverse virtual photons. The values
    of the C++ ``pep::beamAsymmetry``; NaN where the point has NaN values.
    """
    return _photon(result, 0.0, 0.0)["beam_asymmetry"]


def polarised_photon_dsigma_dt(result: Result, degree: ArrayLike,
                               psi_deg: ArrayLike) -> np.ndarray:
    """dσ/dt, μb/GeV², of photons of linear polarisation degree P at the angle ψ to the plane.

    dσ/dt = dσ_T/dt + P cos 2ψ dσ_TT/dt = dσ_T/dt (1 − P Σ cos 2ψ), ψ in
    degrees between the photon's polarisation (electric field) and the
    reaction plane; at Q² = 0 it is :func:`dsigma_dt_phi` with ε = P, φ = ψ.
    The values of the C++ ``pep::polarisedPhotonDsigma_dt``; NaN where P or
    ψ is NaN, or ψ is infinite.

    Raises
    ------
    ValueError
        For a degree P outside [0, 1] (infinities included), naming the first
        such value, unless ``result`` was evaluated with ``raw=True`` (then
        the formula at any P, as the library's raw arithmetic gives it).
    """
    points = _points_of(result)
    if not points.raw:
        p = _real_array("degree", degree)
        outside = (p < 0.0) | (p > 1.0)
        if outside.any():
            value = float(p[outside].reshape(-1)[0])
            raise ValueError(f"degree: the degree of linear polarisation P must lie in [0, 1], "
                             f"got P = {value!r}")
    return _photon(result, degree, psi_deg)["dsig_dt_polarised"]
