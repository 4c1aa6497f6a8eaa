"""The planning of a request: its values checked against the model and its
points formed as the scan command forms them, or a refusal.

:func:`plan_body` takes a request's body as it arrives (bytes of JSON) and
gives the :class:`Plan` of its points or raises :class:`Refusal` (400 or 422,
the detail the HTTP API answers); :func:`plan_request` does the same from a
validated :class:`~.schemas.EvaluateRequest`. A range has the values
start + i·step, i = 0 … ⌊(stop − start)/step · (1 + 10⁻⁹)⌋, formed in halves
where stop − start or i·step alone overflows, exactly as the scan command
forms them; a range of more values than the limit is refused (400) before any
is formed, however many it has.
"""

from __future__ import annotations

import json
import math
from dataclasses import dataclass
from typing import Any, Dict, Iterable, List, Mapping, Optional, Sequence, Tuple

import numpy as np
from pydantic import ValidationError
from pydantic.error_wrappers import ErrorWrapper
from pydantic.errors import MissingError

from ..evaluation import (
    STATUS_BELOW_THRESHOLD,
    STATUS_NON_FINITE_INPUT,
    STATUS_OK,
    STATUS_OUTSIDE_PHYSICAL_REGION,
    STATUS_UNPHYSICAL_INPUT,
    evaluate,
    photon_energy_from_w,
    status_text,
    w_from_photon_energy,
)
from .schemas import OBSERVABLES, EvaluateRequest

__all__ = ["MAX_POINTS", "PI_F", "STEP_COUNT_TOLERANCE", "Refusal", "Axis", "Plan",
           "plan_request", "plan_body", "validation_detail"]

#: The most points of one request (evaluation or scan table).
MAX_POINTS = 100_000
#: The model's single-precision π as a double: θ and φ in degrees become
#: radians as deg · PI_F / 180, as the console and the scan command form them.
PI_F = 3.1415927410125732
#: The relative tolerance of a range's step count (the scan command's).
STEP_COUNT_TOLERANCE = 1e-9

# A reference point that the model accepts, against which one field at a
# time is checked (the README's point).
_REFERENCE_CUTOFFS = (0.6, 0.8, 0.843)
_REFERENCE_W_GEV = 2.2
_REFERENCE_Q2_GEV2 = 1.6
#: The π⁺ n threshold, GeV (the library's M_n + m_π), and its photon energy.
_THRESHOLD_W_GEV = 1.079135009765625
_THRESHOLD_E_GAMMA_GEV = float(photon_energy_from_w(_THRESHOLD_W_GEV))


# ---------------------------------------------------------------------------
# Refusals


class Refusal(Exception):
    """A request that is not evaluated: the HTTP status, the detail and the
    headers of the answer."""

    def __init__(self, status_code: int, detail: Any,
                 headers: Optional[Mapping[str, str]] = None) -> None:
        super().__init__(detail)
        self.status_code = status_code
        self.detail = detail
        self.headers = dict(headers or {})


def _field_error(loc: Sequence[Any], msg: str, kind: str, status: Optional[int] = None) -> dict:
    item = {"loc": ["body", *loc], "field": ".".join(str(part) for part in loc), "msg": msg,
            "type": kind}
    if status is not None:
        item["status"] = status_text(status)
    return item


_STATUS_KINDS = {
    STATUS_NON_FINITE_INPUT: "model.non_finite_input",
    STATUS_UNPHYSICAL_INPUT: "model.unphysical_input",
    STATUS_BELOW_THRESHOLD: "model.below_threshold",
    STATUS_OUTSIDE_PHYSICAL_REGION: "model.outside_physical_region",
}


def _status_error(loc: Sequence[Any], status: int, explanation: str) -> dict:
    kind = _STATUS_KINDS.get(status, "model.status")
    return _field_error(loc, f"{status_text(status)}: {explanation}", kind, status)


def validation_detail(errors: Iterable[Mapping[str, Any]]) -> List[Dict[str, Any]]:
    """The detail of a 422 from pydantic's errors of a body (locations from
    "body"): each item with its "field", the path below the body; a body that
    is not JSON is not echoed."""
    detail = []
    for item in errors:
        if item.get("type") == "value_error.jsondecode":
            detail.append({"loc": ["body"], "field": "", "type": item["type"],
                           "msg": f"the body is not JSON: {item['msg']}"})
            continue
        loc = list(item.get("loc", ()))
        inner = loc[1:] if loc and loc[0] == "body" else loc
        entry: Dict[str, Any] = dict(item)
        entry["loc"] = loc
        entry["field"] = ".".join(str(part) for part in inner)
        detail.append(entry)
    return detail


# ---------------------------------------------------------------------------
# The points of a request


@dataclass(frozen=True)
class Axis:
    """The values of one axis and its text for the scan command."""

    values: np.ndarray
    text: str  # "start:stop:step" or "v1,v2,..." with repr of each number
    start: float = 0.0
    stop: float = 0.0
    step: float = 0.0
    is_range: bool = False


@dataclass(frozen=True)
class Plan:
    """A validated request: the points as the scan command forms them."""

    cutoffs: Tuple[float, float, float]
    W_GeV: float
    Q2_GeV2: float
    angle_is_theta: bool
    angle: Axis  # −t in GeV² or θ in degrees, as given
    eps: Optional[float]
    phi: Optional[Axis]
    minus_t_min_GeV2: float
    minus_t_max_GeV2: float
    observables: Tuple[str, ...]
    #: The real photon's laboratory energy as given (W formed from it), or None.
    E_gamma_GeV: Optional[float] = None

    @property
    def real_photon(self) -> bool:
        """Q² = 0: the columns get the beam asymmetry Σ."""
        return self.Q2_GeV2 == 0.0

    @property
    def points(self) -> int:
        return len(self.angle.values) * (1 if self.phi is None else len(self.phi.values))

    def scan_arguments(self, table_format: str = "csv") -> List[str]:
        """The arguments of the scan command (after the program) for these points."""
        arguments = ["scan", "--cutoffs", ",".join(repr(c) for c in self.cutoffs)]
        if self.E_gamma_GeV is not None:
            arguments += ["--Egamma", repr(self.E_gamma_GeV)]
        else:
            arguments += ["--W", repr(self.W_GeV), "--Q2", repr(self.Q2_GeV2)]
        arguments += ["--theta" if self.angle_is_theta else "--t", self.angle.text]
        if self.eps is not None:
            arguments += ["--eps", repr(self.eps)]
        if self.phi is not None:
            arguments += ["--phi", self.phi.text]
        if self.real_photon and self.E_gamma_GeV is None:
            arguments.append("--beam-asymmetry")
        if table_format == "json":
            arguments += ["--format", "json"]
        return arguments

    def scan_command(self, table_format: str = "csv") -> str:
        return " ".join(["pion_electroproduction", *self.scan_arguments(table_format)])

    def python_call(self) -> str:
        """A Python script that evaluates the same points with the package."""

        def axis_lines(name: str, axis: Axis, comment: str) -> List[str]:
            if not axis.is_range:
                values = ", ".join(repr(float(v)) for v in axis.values)
                return [f"{name} = np.array([{values}])  # {comment}"]
            n, start, step = len(axis.values), axis.start, axis.step
            simple = start + np.arange(n) * step if math.isfinite((n - 1) * step) else None
            if simple is not None and simple.tobytes() == axis.values.tobytes():
                return [f"{name} = {start!r} + np.arange({n}) * {step!r}  # {comment}"]
            # Where i step overflows, the scan command forms the value in halves.
            return [f"i = np.arange({n})",
                    "with np.errstate(over=\"ignore\"):  # i * step beyond the doubles: halves",
                    f"    {name} = np.where(np.isfinite(i * {step!r}), {start!r} + i * {step!r}, "
                    f"({start!r} / 2 + i * ({step!r} / 2)) * 2)  # {comment}"]

        lines = ["import numpy as np", "import pion_electroproduction as pep", ""]
        W = repr(self.W_GeV)
        if self.E_gamma_GeV is not None:
            lines.append(f"W = pep.w_from_photon_energy({self.E_gamma_GeV!r})  # GeV, from "
                         "E_gamma (GeV): W^2 = M_p^2 + 2 M_p E_gamma")
            W = "W"
        if self.angle_is_theta:
            lines += axis_lines("theta_deg", self.angle, "degrees")
            angle = "theta_deg * 3.1415927410125732 / 180"
        else:
            lines += axis_lines("minus_t_GeV2", self.angle, "-t, GeV^2")
            angle = "minus_t_GeV2"
        if self.phi is not None:
            lines += axis_lines("phi_deg", self.phi, "degrees")
            angle = f"({angle})[:, None]"
        arguments = [repr(self.cutoffs), W, repr(self.Q2_GeV2)]
        arguments.append(f"theta_rad={angle}" if self.angle_is_theta else angle)
        if self.eps is not None:
            arguments.append(f"epsilon={self.eps!r}")
        if self.phi is not None:
            arguments.append("phi_deg=phi_deg[None, :]")
        lines.append("r = pep.evaluate(" + ", ".join(arguments) + ")")
        shown = ["r.dsigT_dt", "r.dsigL_dt", "r.dsigTT_dt", "r.dsigLT_dt"]
        if self.eps is not None:
            shown.append("r.dsigU_dt")
        if self.phi is not None:
            shown.append("r.dsig_dt_phi")
        lines.append("# " + ", ".join(shown) + ": ub/GeV^2; r.status: 0 = ok")
        if self.real_photon:
            lines.append("sigma = pep.beam_asymmetry(r)  # the beam asymmetry, "
                         "-dsigTT_dt / dsigT_dt")
        if self.phi is not None:
            lines.append("# (arrays of shape (points of the angle axis, points of phi))")
        return "\n".join(lines) + "\n"


def _probe(cutoffs: Sequence[float], W: float, Q2: float, *, minus_t: Any = None,
           theta_rad: Any = None, eps: Optional[float] = None) -> Any:
    if minus_t is None and theta_rad is None:
        theta_rad = 0.0
    return evaluate(tuple(cutoffs), W, Q2, minus_t, theta_rad=theta_rad, epsilon=eps, threads=1)


def _range_count(start: float, stop: float, step: float) -> float:
    """The number of values of start:stop:step as the scan command counts them
    (start ≤ stop, step > 0, all finite): ⌊(stop − start)/step · (1 + 10⁻⁹)⌋ + 1,
    the quotient in halves where stop − start overflows; infinite where the
    count itself is beyond the doubles."""
    difference = stop - start
    if math.isfinite(difference):
        steps = difference / step
    else:  # (the smallest step halves to 0: a quotient beyond the doubles)
        steps = (stop / 2 - start / 2) / (step / 2) if step / 2 > 0.0 else math.inf
    scaled = steps * (1.0 + STEP_COUNT_TOLERANCE)
    return math.floor(scaled) + 1.0 if math.isfinite(scaled) else math.inf


def _range_values(start: float, step: float, count: int) -> np.ndarray:
    """start + i·step, i = 0 … count − 1, in halves where i·step alone overflows
    (the scan command's values)."""
    i = np.arange(count, dtype=np.float64)
    with np.errstate(over="ignore", invalid="ignore"):
        offsets = i * step
        values = start + offsets
        overflowing = ~np.isfinite(offsets)
        if overflowing.any():
            values[overflowing] = (start / 2 + i[overflowing] * (step / 2)) * 2
    return values


class _Checker:
    """Collects the field errors of one request."""

    def __init__(self) -> None:
        self.errors: List[dict] = []

    def finite(self, loc: Sequence[Any], value: Optional[float], label: str) -> bool:
        if value is None or math.isfinite(value):
            return True
        self.errors.append(_status_error(loc, STATUS_NON_FINITE_INPUT,
                                         f"{label} = {value!r} is not a finite number"))
        return False


def _axis_shape(check: _Checker, name: str, axis: Any, label: str,
                unit: str) -> Optional[Tuple[str, Any]]:
    """Checks the form of an axis: ("range", (start, stop, step)) or ("values", list)."""
    given = [f for f in ("start", "stop", "step") if getattr(axis, f) is not None
             and f in axis.__fields_set__]
    if axis.values is not None:
        if given:
            check.errors.append(_field_error(
                [name, given[0]], "give either a range (start, stop, step) or values, not both",
                "value_error.axis"))
            return None
        if not axis.values:
            check.errors.append(_field_error([name, "values"], "the list of values is empty",
                                             "value_error.axis"))
            return None
        ok = all([check.finite([name, "values", i], v, f"{label}[{i}]")
                  for i, v in enumerate(axis.values)])
        return ("values", list(axis.values)) if ok else None
    missing = [f for f in ("start", "stop", "step") if getattr(axis, f) is None]
    for field in missing:
        check.errors.append(_field_error([name, field], "field required (or give values)",
                                         "value_error.missing"))
    if missing:
        return None
    start, stop, step = axis.start, axis.stop, axis.step
    ok = all([check.finite([name, "start"], None if start == "tmin" else start, f"{label} start"),
              check.finite([name, "stop"], stop, f"{label} stop"),
              check.finite([name, "step"], step, f"{label} step")])
    if not ok:
        return None
    if not step > 0.0:
        check.errors.append(_field_error(
            [name, "step"], f"the step of the range is not positive ({step!r} {unit})",
            "value_error.range"))
        return None
    return ("range", (start, stop, step))


def _make_axis(check: _Checker, name: str, shape: Tuple[str, Any], unit: str,
               max_points: int) -> Optional[Axis]:
    kind, content = shape
    if kind == "values":
        values = np.asarray(content, dtype=np.float64)
        return Axis(values, ",".join(repr(float(v)) for v in content))
    start, stop, step = content
    if start > stop:
        check.errors.append(_field_error(
            [name, "start"], f"the range starts above its stop ({start!r} > {stop!r} {unit})",
            "value_error.range"))
        return None
    count = _range_count(start, stop, step)
    if count > max_points:
        how_many = f"{count:.17g} values" if math.isfinite(count) else "too many values"
        raise Refusal(400, [_field_error(
            [name, "step"], f"the range {start!r}:{stop!r}:{step!r} has {how_many}, "
            f"more than the limit of {max_points} points per request", "limit.points")])
    values = _range_values(start, step, int(count))
    if not np.isfinite(values).all():  # the last ones beyond the doubles
        at = int(np.argmin(np.isfinite(values)))
        check.errors.append(_status_error(
            [name, "stop"], STATUS_NON_FINITE_INPUT,
            f"the value {at} of the range {start!r}:{stop!r}:{step!r} {unit} overflows"))
        return None
    return Axis(values, f"{start!r}:{stop!r}:{step!r}", start, stop, step, True)


def _value_error(loc: Sequence[Any], status: int, label: str, value: float, unit: str,
                 rule: str) -> dict:
    given = f"{label} = {value!r}" + (f" {unit}" if unit else "")
    if status == STATUS_NON_FINITE_INPUT:
        explanation = f"{given} overflows in MeV"
    elif status == STATUS_BELOW_THRESHOLD:
        explanation = f"{given} is at or below the π⁺ n threshold"
    elif status == STATUS_UNPHYSICAL_INPUT:
        explanation = f"{given} ({rule})"
    else:
        explanation = given
    return _status_error(loc, status, explanation)


def _check_each_value(check: _Checker, cutoffs: Tuple[float, float, float], W: float,
                      Q2: float, eps: Optional[float], E_gamma: Optional[float] = None) -> None:
    """Each value alone against the reference point, with the library's checks."""
    labels = {"pion": "Λπ", "rho": "Λρ", "nucleon": "ΛN"}
    for k, name in enumerate(("pion", "rho", "nucleon")):
        if not check.finite(["cutoffs_GeV", name], cutoffs[k], labels[name]):
            continue
        alone = list(_REFERENCE_CUTOFFS)
        alone[k] = cutoffs[k]
        status = int(_probe(alone, _REFERENCE_W_GEV, _REFERENCE_Q2_GEV2).status)
        if status != STATUS_OK:
            check.errors.append(_value_error(["cutoffs_GeV", name], status, labels[name],
                                             cutoffs[k], "GeV", "a cut-off must be positive"))
    if E_gamma is not None:
        if check.finite(["E_gamma_GeV"], E_gamma, "E_γ"):
            if E_gamma < 0.0:
                check.errors.append(_value_error(["E_gamma_GeV"], STATUS_UNPHYSICAL_INPUT, "E_γ",
                                                 E_gamma, "GeV",
                                                 "a photon energy must not be negative"))
            elif not float(w_from_photon_energy(E_gamma)) > _THRESHOLD_W_GEV:
                check.errors.append(_status_error(
                    ["E_gamma_GeV"], STATUS_BELOW_THRESHOLD,
                    f"E_γ = {E_gamma!r} GeV is at or below the π⁺ n threshold, E_γ = "
                    f"{_THRESHOLD_E_GAMMA_GEV!r} GeV"))
    elif check.finite(["W_GeV"], W, "W"):
        status = int(_probe(_REFERENCE_CUTOFFS, W, _REFERENCE_Q2_GEV2).status)
        if status != STATUS_OK:
            check.errors.append(_value_error(["W_GeV"], status, "W", W, "GeV",
                                             "W must be positive"))
    if check.finite(["Q2_GeV2"], Q2, "Q²"):
        status = int(_probe(_REFERENCE_CUTOFFS, _REFERENCE_W_GEV, Q2).status)
        if status != STATUS_OK:
            check.errors.append(_value_error(["Q2_GeV2"], status, "Q²", Q2, "GeV²",
                                             "Q² must not be negative (0: the real photon)"))
    if eps is not None and check.finite(["eps"], eps, "P" if Q2 == 0.0 else "ε"):
        status = int(_probe(_REFERENCE_CUTOFFS, _REFERENCE_W_GEV, _REFERENCE_Q2_GEV2,
                            eps=eps).status)
        if status == STATUS_OK and not 0.0 <= eps <= 1.0:
            status = STATUS_UNPHYSICAL_INPUT
        if status != STATUS_OK and Q2 == 0.0:
            check.errors.append(_value_error(
                ["eps"], status, "P", eps, "", "at Q² = 0 eps is the photons' degree of linear "
                "polarisation P, which must lie in [0, 1]"))
        elif status != STATUS_OK:
            check.errors.append(_value_error(["eps"], status, "ε", eps, "",
                                             "ε must lie in [0, 1]"))


def plan_request(request: EvaluateRequest, max_points: int = MAX_POINTS) -> Plan:
    """Checks a request and forms its points; raises :class:`Refusal`."""
    check = _Checker()
    given_cutoffs = (request.cutoffs_GeV.pion, request.cutoffs_GeV.rho,
                     request.cutoffs_GeV.nucleon)
    W: Optional[float] = request.W_GeV
    Q2: Optional[float] = request.Q2_GeV2
    eps, E_gamma = request.eps, request.E_gamma_GeV

    # W and Q², or the real photon's laboratory energy.
    if E_gamma is not None:
        if W is not None:
            check.errors.append(_field_error(
                ["E_gamma_GeV"], "give either W_GeV or E_gamma_GeV, not both",
                "value_error.kinematics"))
        if Q2 is not None and Q2 != 0.0:
            check.errors.append(_field_error(
                ["Q2_GeV2"], f"E_gamma_GeV is the energy of a real photon: Q² must be 0 or "
                f"left out, not {Q2!r} GeV²", "value_error.kinematics"))
        if check.errors:
            raise Refusal(422, check.errors)
        Q2 = 0.0
        W = float(w_from_photon_energy(E_gamma)) if math.isfinite(E_gamma) else math.nan
    else:
        for name, value in (("W_GeV", W), ("Q2_GeV2", Q2)):
            if value is None:
                check.errors.append(_field_error(
                    [name], "field required (or E_gamma_GeV, the real photon's energy)",
                    "value_error.missing"))
        if check.errors:
            raise Refusal(422, check.errors)
    assert W is not None and Q2 is not None

    # The values together (one evaluation at θ = 0); when the library refuses
    # them, each alone against the reference point names the bad field.
    together = None
    E_ok = E_gamma is None or (math.isfinite(E_gamma) and W > _THRESHOLD_W_GEV)
    if E_ok and all(math.isfinite(v) for v in (*given_cutoffs, W, Q2,
                                               0.0 if eps is None else eps)):
        together = _probe(given_cutoffs, W, Q2, eps=eps)
        if int(together.status) != STATUS_OK or (eps is not None and not 0.0 <= eps <= 1.0):
            _check_each_value(check, given_cutoffs, W, Q2, eps, E_gamma)
            if not check.errors:
                check.errors.append(_status_error(
                    [], int(together.status), "the model refuses these values together"))
            together = None
    else:
        _check_each_value(check, given_cutoffs, W, Q2, eps, E_gamma)
    cutoffs_ok = not any(e["field"].startswith("cutoffs_GeV") for e in check.errors)
    probe_cutoffs = given_cutoffs if cutoffs_ok else _REFERENCE_CUTOFFS
    kinematics_ok = not any(e["field"].startswith(("cutoffs_GeV", "W_GeV", "Q2_GeV2",
                                                   "E_gamma_GeV"))
                            for e in check.errors)

    # The axes.
    if (request.minus_t_GeV2 is None) == (request.theta_deg is None):
        check.errors.append(_field_error(
            ["minus_t_GeV2"], "give exactly one of minus_t_GeV2 and theta_deg",
            "value_error.axis"))
        raise Refusal(422, check.errors)
    angle_is_theta = request.theta_deg is not None
    angle_name = "theta_deg" if angle_is_theta else "minus_t_GeV2"
    angle_label, angle_unit = ("θ", "deg") if angle_is_theta else ("−t", "GeV²")
    angle_spec = request.theta_deg if angle_is_theta else request.minus_t_GeV2
    angle_shape = _axis_shape(check, angle_name, angle_spec, angle_label, angle_unit)
    phi_shape = None
    if request.phi_deg is not None:
        if eps is None:
            check.errors.append(_field_error(
                ["phi_deg"], "φ needs eps (dσ/dt at φ depends on the polarisation)",
                "value_error.axis"))
        else:
            phi_shape = _axis_shape(check, "phi_deg", request.phi_deg, "φ", "deg")
    wanted = tuple(request.observables) if request.observables is not None else None
    if wanted is not None:
        for i, name in enumerate(wanted):
            if name not in OBSERVABLES:
                check.errors.append(_field_error(
                    ["observables", i], f"unknown observable {name!r}; choose among "
                    + ", ".join(OBSERVABLES), "value_error.observable"))
            elif name == "dsigU_dt" and eps is None:
                check.errors.append(_field_error(["observables", i], "dsigU_dt needs eps",
                                                 "value_error.observable"))
            elif name == "dsig_dt" and request.phi_deg is None:
                check.errors.append(_field_error(["observables", i], "dsig_dt needs phi_deg",
                                                 "value_error.observable"))
    if check.errors and not kinematics_ok:
        raise Refusal(422, check.errors)

    # The physical region at this W and Q².
    region = together if together is not None else _probe(probe_cutoffs, W, Q2)
    t_min, t_max = float(region.minus_t_min_GeV2), float(region.minus_t_max_GeV2)
    if angle_shape is not None and angle_shape[0] == "range" and angle_shape[1][0] == "tmin":
        start, stop, step = angle_shape[1]
        angle_shape = ("range", (t_min, stop, step))
    phi_axis = None
    if phi_shape is not None:
        phi_axis = _make_axis(check, "phi_deg", phi_shape, "deg", max_points)
    angle_axis = None
    if angle_shape is not None:
        angle_axis = _make_axis(check, angle_name, angle_shape, angle_unit, max_points)
    if angle_axis is not None:
        n = len(angle_axis.values) * (1 if phi_axis is None else len(phi_axis.values))
        if n > max_points:
            raise Refusal(400, [_field_error(
                ["phi_deg" if phi_axis is not None else angle_name],
                f"the request has {n} points ({len(angle_axis.values)} of {angle_name} times "
                f"{len(phi_axis.values) if phi_axis is not None else 1} of phi_deg), more than "
                f"the limit of {max_points} points per request", "limit.points")])
        # The ends of a range, or every value of a list, inside the physical region.
        probes: List[Tuple[List[Any], float]]
        if angle_axis.is_range:
            probes = [(["start"], angle_axis.start), (["stop"], angle_axis.stop)]
        else:
            probes = [(["values", i], v) for i, v in enumerate(angle_axis.values)]
        where = np.asarray([v for _, v in probes], dtype=np.float64)
        with np.errstate(over="ignore"):  # θ beyond the doubles in radians: refused below
            statuses = (_probe(probe_cutoffs, W, Q2, theta_rad=where * PI_F / 180.0).status
                        if angle_is_theta else _probe(probe_cutoffs, W, Q2, minus_t=where).status)
        for (loc, at), status in zip(probes, statuses.tolist()):
            if status == STATUS_OK:
                continue
            if status == STATUS_OUTSIDE_PHYSICAL_REGION and angle_is_theta:
                explanation = (f"θ = {float(at)!r}° lies outside [0°, 180°) "
                               "(θ = 180° is beyond the model's single-precision π)")
            elif status == STATUS_OUTSIDE_PHYSICAL_REGION:
                explanation = (f"−t = {float(at)!r} GeV² lies outside [−t_min, −t_max] = "
                               f"[{t_min!r}, {t_max!r}] GeV² at W = {W!r} GeV, "
                               f"Q² = {Q2!r} GeV²")
            elif status == STATUS_NON_FINITE_INPUT and angle_is_theta:
                explanation = f"θ = {float(at)!r}° overflows in radians"
            else:
                explanation = f"{angle_label} = {float(at)!r} {angle_unit}"
            check.errors.append(_status_error([angle_name, *loc], status, explanation))
            if not angle_axis.is_range:
                break
    if check.errors:
        raise Refusal(422, check.errors)
    assert angle_axis is not None
    available = ["dsigT_dt", "dsigL_dt", "dsigTT_dt", "dsigLT_dt"]
    if eps is not None:
        available.append("dsigU_dt")
    if phi_axis is not None:
        available.append("dsig_dt")
    observables = tuple(available) if wanted is None else tuple(
        name for name in OBSERVABLES if name in wanted)
    return Plan(cutoffs=given_cutoffs, W_GeV=W, Q2_GeV2=Q2, angle_is_theta=angle_is_theta,
                angle=angle_axis, eps=eps, phi=phi_axis, minus_t_min_GeV2=t_min,
                minus_t_max_GeV2=t_max, observables=observables, E_gamma_GeV=E_gamma)


#: FastAPI's answer to a body it cannot read as JSON for a reason other than
#: its syntax (nesting beyond the parser's depth, bytes that are no Unicode).
_UNREADABLE_BODY = "There was an error parsing the body"


def _body_errors(error: Exception, loc: Tuple[Any, ...]) -> List[Dict[str, Any]]:
    # The items FastAPI forms of an error at `loc` (its ErrorWrapper, flattened).
    return validation_detail(ValidationError([ErrorWrapper(error, loc=loc)],
                                             EvaluateRequest).errors())


def plan_body(body: bytes, max_points: int = MAX_POINTS) -> Plan:
    """The plan of a request's body (JSON bytes), read and validated as the
    routes read it; raises :class:`Refusal` with the status and the detail of
    the HTTP API's answer (422: malformed JSON, a missing or bad field, a value
    the model refuses; 400: more points than `max_points`, or a body that is
    no JSON text at all) and nothing else."""
    content: Any = None
    if body:
        try:
            content = json.loads(body)
        except json.JSONDecodeError as error:
            raise Refusal(422, _body_errors(error, ("body", error.pos))) from None
        except (ValueError, RecursionError):
            raise Refusal(400, _UNREADABLE_BODY) from None
    if content is None:
        raise Refusal(422, _body_errors(MissingError(), ("body",)))
    try:
        request = EvaluateRequest.validate(content)
    except (ValueError, TypeError, AssertionError) as error:  # as FastAPI's body field
        raise Refusal(422, _body_errors(error, ("body",))) from None
    return plan_request(request, max_points)
