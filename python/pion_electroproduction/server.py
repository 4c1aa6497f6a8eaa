"""The web page of the model and its HTTP API (FastAPI), served by
``python3 -m pion_electroproduction serve``.

Routes
------
``GET /``
    The page (``web/index.html`` with ``web/app.js`` and ``web/style.css``).
``POST /api/evaluate``
    The model on a grid of points: JSON in, JSON out. The values are those of
    :func:`pion_electroproduction.evaluate` bit for bit.
``POST /api/scan?format=csv|json``
    The same points as a table written by the scan command
    (``pion_electroproduction-cli scan``), byte for byte what it writes.
``GET /api/info``
    The version, the limits and whether the scan command was found.
``GET /openapi.json``
    The OpenAPI description of the API.

A request
---------
::

    {"cutoffs_GeV": {"pion": 0.6, "rho": 0.8, "nucleon": 0.843},
     "W_GeV": 2.22, "Q2_GeV2": 1.6,
     "minus_t_GeV2": {"start": "tmin", "stop": 1.0, "step": 0.01},
     "eps": 0.5}

The angle axis is ``minus_t_GeV2`` (−t, GeV²) or ``theta_deg`` (the pion
angle, degrees), each a range ``{"start", "stop", "step"}`` or a list
``{"values": [...]}``; ``minus_t_GeV2.start`` may be ``"tmin"`` (the default),
−t at θ = 0 for the request's W and Q². ``phi_deg`` (degrees, a range or a
list, needs ``eps``) adds dσ/dt(ε, φ). A range has the values start + i·step,
i = 0 … ⌊(stop − start)/step · (1 + 10⁻⁹)⌋, as the scan command forms them,
and the points are the outer product of the angle axis and φ with φ varying
fastest, so that the scan command the response names evaluates exactly the
same points.

The response holds the columns of the scan's table (``columns``: name, unit,
meaning; ``values``: one array per column), the per-point status texts, the
physical −t range, the equivalent scan command and Python call, and the
measured points of the shipped data at a matching setting. Numbers are the
shortest decimal text that reads back to the same double; JSON having no NaN,
a NaN (or infinite) value is ``null``.

Refusals
--------
A bad value gives 422 with ``{"detail": [{"loc", "field", "msg", "type",
...}]}``, one item per bad field; a value the model refuses carries the
library's status text (``"status"``: ``non-finite input``, ``unphysical
input``, ``below threshold``, ``outside physical region``) and ``msg`` starts
with it. More points than :data:`MAX_POINTS` give 400, a body larger than
:data:`MAX_BODY_BYTES` 413 (checked while it is read, before it is parsed),
an evaluation or scan that takes longer than :data:`TIME_LIMIT_S` 503.

Safety
------
No file system path comes from a request: the page's three files are read
once at start and served from memory, the scan command is found at start
(``--cli``, ``$PION_CLI``, beside the package in a build tree or an
installation, beside the Python interpreter, or on ``PATH``) and its
arguments are built from validated numbers; its table goes to a pipe, and
nothing is written to disk. The evaluation runs on worker threads (the
library releases the GIL), so that a large request does not stall the others.
"""

from __future__ import annotations

import json
import math
import os
import shutil
import socket
import subprocess
import sys
from dataclasses import dataclass
from functools import lru_cache
from pathlib import Path
from typing import Any, Callable, Coroutine, Dict, Iterator, List, Optional, Sequence, Tuple

import anyio
import anyio.to_thread
import numpy as np
from fastapi import FastAPI, Query, Request
from fastapi.exceptions import RequestValidationError
from fastapi.responses import JSONResponse, Response
from pydantic import BaseModel, Extra, Field

from . import __version__
from .evaluation import (
    STATUS_BELOW_THRESHOLD,
    STATUS_NON_FINITE_INPUT,
    STATUS_OK,
    STATUS_OUTSIDE_PHYSICAL_REGION,
    STATUS_UNPHYSICAL_INPUT,
    evaluate,
    status_text,
)

#: The largest request body, bytes (checked while the body is read).
MAX_BODY_BYTES = 64 * 1024
#: The most points of one request (evaluation or scan table).
MAX_POINTS = 100_000
#: The longest an evaluation or a scan of one request may take, seconds.
TIME_LIMIT_S = 30.0
#: Points from which an evaluation uses every core rather than one thread.
MANY_POINTS = 4096
#: The measured points of a setting are shown when W and Q² lie this close to
#: its nominal values (GeV, GeV²).
SETTING_TOLERANCE = 0.005

#: The model's single-precision π as a double: θ and φ in degrees become
#: radians as deg · PI_F / 180, as the console and the scan command form them.
PI_F = 3.1415927410125732
#: The relative tolerance of a range's step count (the scan command's).
STEP_COUNT_TOLERANCE = 1e-9

#: The name of the scan program, and the environment variable that names it.
CLI_NAME = "pion_electroproduction-cli"
CLI_ENVIRONMENT = "PION_CLI"

#: The numbers convention of every response.
NUMBERS_TEXT = ("shortest decimal text that reads back to the same double; "
                "NaN and infinities are written null (JSON has no NaN)")

WEB_FILES = {"/": ("index.html", "text/html; charset=utf-8"),
             "/app.js": ("app.js", "text/javascript; charset=utf-8"),
             "/style.css": ("style.css", "text/css; charset=utf-8")}
# The page loads nothing from elsewhere.
CONTENT_SECURITY_POLICY = ("default-src 'self'; img-src 'self' data:; style-src 'self'; "
                           "script-src 'self'; connect-src 'self'; frame-ancestors 'none'")

# A reference point that the model accepts, against which one field at a
# time is checked (the README's point).
_REFERENCE_CUTOFFS = (0.6, 0.8, 0.843)
_REFERENCE_W_GEV = 2.2
_REFERENCE_Q2_GEV2 = 1.6


# ---------------------------------------------------------------------------
# The request


class Real(float):
    """A JSON number (an integer or a real, not a boolean or a string)."""

    @classmethod
    def __get_validators__(cls) -> Iterator[Callable[[Any], float]]:
        yield cls.validate

    @classmethod
    def __modify_schema__(cls, schema: Dict[str, Any]) -> None:
        schema.update(type="number")

    @classmethod
    def validate(cls, value: Any) -> float:
        if isinstance(value, bool) or not isinstance(value, (int, float)):
            raise TypeError("a number is expected")
        try:
            return float(value)
        except OverflowError:  # an integer beyond the doubles
            return math.inf if value > 0 else -math.inf


class RangeStart(float):
    """The start of a −t range: a number, or "tmin" for −t at θ = 0."""

    @classmethod
    def __get_validators__(cls) -> Iterator[Callable[[Any], Any]]:
        yield cls.validate

    @classmethod
    def __modify_schema__(cls, schema: Dict[str, Any]) -> None:
        schema.update(anyOf=[{"type": "number"}, {"type": "string", "enum": ["tmin"]}])

    @classmethod
    def validate(cls, value: Any) -> Any:
        if value == "tmin" and isinstance(value, str):
            return "tmin"
        try:
            return Real.validate(value)
        except TypeError:
            raise TypeError('a number or "tmin" is expected') from None


class _Strict(BaseModel):
    class Config:
        extra = Extra.forbid


class Cutoffs(_Strict):
    pion: Real = Field(..., description="Λπ, the cut-off of the pion form factor, GeV")
    rho: Real = Field(..., description="Λρ, the cut-off of the rho form factor, GeV")
    nucleon: Real = Field(..., description="ΛN, the cut-off of the proton's Dirac form factor, GeV")


class MinusTAxis(_Strict):
    """−t in GeV²: a range start:stop:step or a list of values."""

    start: RangeStart = Field("tmin", description='first value, GeV², or "tmin" (−t at θ = 0)')
    stop: Optional[Real] = Field(None, description="last value (included when on a step), GeV²")
    step: Optional[Real] = Field(None, description="step, GeV², positive")
    values: Optional[List[Real]] = Field(None, description="a list of values instead, GeV²")


class DegreeAxis(_Strict):
    """An angle in degrees: a range start:stop:step or a list of values."""

    start: Optional[Real] = Field(None, description="first value, degrees")
    stop: Optional[Real] = Field(None, description="last value (included when on a step), degrees")
    step: Optional[Real] = Field(None, description="step, degrees, positive")
    values: Optional[List[Real]] = Field(None, description="a list of values instead, degrees")


OBSERVABLES = ("dsigT_dt", "dsigL_dt", "dsigTT_dt", "dsigLT_dt", "dsigU_dt", "dsig_dt")


class EvaluateRequest(_Strict):
    """The model at the points of one grid (W and Q² fixed)."""

    cutoffs_GeV: Cutoffs
    W_GeV: Real = Field(..., description="W, the photon-proton centre-of-mass energy, GeV")
    Q2_GeV2: Real = Field(..., description="Q², the photon virtuality, GeV²")
    minus_t_GeV2: Optional[MinusTAxis] = Field(
        None, description="the −t axis (give this or theta_deg)")
    theta_deg: Optional[DegreeAxis] = Field(
        None, description="the pion centre-of-mass angle θ axis, degrees (or minus_t_GeV2)")
    eps: Optional[Real] = Field(None, description="photon polarisation ε, 0 ≤ ε ≤ 1; adds dσ_U/dt")
    phi_deg: Optional[DegreeAxis] = Field(
        None, description="the azimuth φ axis, degrees; needs eps; adds dσ/dt(ε, φ)")
    observables: Optional[List[str]] = Field(
        None, description="the cross sections to return among " + ", ".join(OBSERVABLES)
        + " (default: all that the request allows)")

    class Config:
        extra = Extra.forbid
        schema_extra = {"example": {
            "cutoffs_GeV": {"pion": 0.6, "rho": 0.8, "nucleon": 0.843},
            "W_GeV": 2.22, "Q2_GeV2": 1.6,
            "minus_t_GeV2": {"start": "tmin", "stop": 1.0, "step": 0.01},
            "eps": 0.5}}


# ---------------------------------------------------------------------------
# Refusals


class Refusal(Exception):
    """A request that is not evaluated: the HTTP status and the detail."""

    def __init__(self, status_code: int, detail: Any) -> None:
        super().__init__(detail)
        self.status_code = status_code
        self.detail = detail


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

    @property
    def points(self) -> int:
        return len(self.angle.values) * (1 if self.phi is None else len(self.phi.values))

    def scan_arguments(self, table_format: str = "csv") -> List[str]:
        """The arguments of the scan command (after the program) for these points."""
        arguments = ["scan", "--cutoffs", ",".join(repr(c) for c in self.cutoffs),
                     "--W", repr(self.W_GeV), "--Q2", repr(self.Q2_GeV2),
                     "--theta" if self.angle_is_theta else "--t", self.angle.text]
        if self.eps is not None:
            arguments += ["--eps", repr(self.eps)]
        if self.phi is not None:
            arguments += ["--phi", self.phi.text]
        if table_format == "json":
            arguments += ["--format", "json"]
        return arguments

    def scan_command(self, table_format: str = "csv") -> str:
        return " ".join(["pion_electroproduction", *self.scan_arguments(table_format)])

    def python_call(self) -> str:
        """A Python script that evaluates the same points with the package."""

        def axis_code(axis: Axis) -> str:
            if axis.is_range:
                return f"{axis.start!r} + np.arange({len(axis.values)}) * {axis.step!r}"
            return "np.array([" + ", ".join(repr(float(v)) for v in axis.values) + "])"

        lines = ["import numpy as np", "import pion_electroproduction as pep", ""]
        if self.angle_is_theta:
            lines.append(f"theta_deg = {axis_code(self.angle)}  # degrees")
            angle = "theta_deg * 3.1415927410125732 / 180"
        else:
            lines.append(f"minus_t_GeV2 = {axis_code(self.angle)}  # -t, GeV^2")
            angle = "minus_t_GeV2"
        if self.phi is not None:
            lines.append(f"phi_deg = {axis_code(self.phi)}  # degrees")
            angle = f"({angle})[:, None]"
        arguments = [repr(self.cutoffs), repr(self.W_GeV), repr(self.Q2_GeV2)]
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
        if self.phi is not None:
            lines.append("# (arrays of shape (points of the angle axis, points of phi))")
        return "\n".join(lines) + "\n"


def _probe(cutoffs: Sequence[float], W: float, Q2: float, *, minus_t: Any = None,
           theta_rad: Any = None, eps: Optional[float] = None):
    if minus_t is None and theta_rad is None:
        theta_rad = 0.0
    return evaluate(tuple(cutoffs), W, Q2, minus_t, theta_rad=theta_rad, epsilon=eps, threads=1)


def _range_count(start: float, stop: float, step: float) -> float:
    """The number of values of start:stop:step, as the scan command counts them."""
    return math.floor((stop - start) / step * (1.0 + STEP_COUNT_TOLERANCE)) + 1.0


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
        raise Refusal(400, [_field_error(
            [name, "step"], f"the range {start!r}:{stop!r}:{step!r} has {count:.17g} values, "
            f"more than the limit of {max_points} points per request", "limit.points")])
    values = start + np.arange(int(count), dtype=np.float64) * step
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
                      Q2: float, eps: Optional[float]) -> None:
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
    if check.finite(["W_GeV"], W, "W"):
        status = int(_probe(_REFERENCE_CUTOFFS, W, _REFERENCE_Q2_GEV2).status)
        if status != STATUS_OK:
            check.errors.append(_value_error(["W_GeV"], status, "W", W, "GeV",
                                             "W must be positive"))
    if check.finite(["Q2_GeV2"], Q2, "Q²"):
        status = int(_probe(_REFERENCE_CUTOFFS, _REFERENCE_W_GEV, Q2).status)
        if status != STATUS_OK:
            check.errors.append(_value_error(["Q2_GeV2"], status, "Q²", Q2, "GeV²",
                                             "Q² must be positive"))
    if eps is not None and check.finite(["eps"], eps, "ε"):
        status = int(_probe(_REFERENCE_CUTOFFS, _REFERENCE_W_GEV, _REFERENCE_Q2_GEV2,
                            eps=eps).status)
        if status == STATUS_OK and not 0.0 <= eps <= 1.0:
            status = STATUS_UNPHYSICAL_INPUT
        if status != STATUS_OK:
            check.errors.append(_value_error(["eps"], status, "ε", eps, "",
                                             "ε must lie in [0, 1]"))


def plan_request(request: EvaluateRequest, max_points: int = MAX_POINTS) -> Plan:
    """Checks a request and forms its points; raises :class:`Refusal`."""
    check = _Checker()
    given_cutoffs = (request.cutoffs_GeV.pion, request.cutoffs_GeV.rho,
                     request.cutoffs_GeV.nucleon)
    W, Q2, eps = request.W_GeV, request.Q2_GeV2, request.eps

    # The values together (one evaluation at θ = 0); when the library refuses
    # them, each alone against the reference point names the bad field.
    together = None
    if all(math.isfinite(v) for v in (*given_cutoffs, W, Q2, 0.0 if eps is None else eps)):
        together = _probe(given_cutoffs, W, Q2, eps=eps)
        if int(together.status) != STATUS_OK or (eps is not None and not 0.0 <= eps <= 1.0):
            _check_each_value(check, given_cutoffs, W, Q2, eps)
            if not check.errors:
                check.errors.append(_status_error(
                    [], int(together.status), "the model refuses these values together"))
            together = None
    else:
        _check_each_value(check, given_cutoffs, W, Q2, eps)
    cutoffs_ok = not any(e["field"].startswith("cutoffs_GeV") for e in check.errors)
    probe_cutoffs = given_cutoffs if cutoffs_ok else _REFERENCE_CUTOFFS
    kinematics_ok = not any(e["field"].startswith(("cutoffs_GeV", "W_GeV", "Q2_GeV2"))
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
        statuses = (_probe(probe_cutoffs, W, Q2, theta_rad=where * PI_F / 180.0).status
                    if angle_is_theta else _probe(probe_cutoffs, W, Q2, minus_t=where).status)
        for (loc, at), status in zip(probes, statuses.tolist()):
            if status == STATUS_OUTSIDE_PHYSICAL_REGION:
                if angle_is_theta:
                    explanation = (f"θ = {float(at)!r}° lies outside [0°, 180°) "
                                   "(θ = 180° is beyond the model's single-precision π)")
                else:
                    explanation = (f"−t = {float(at)!r} GeV² lies outside [−t_min, −t_max] = "
                                   f"[{t_min!r}, {t_max!r}] GeV² at W = {W!r} GeV, "
                                   f"Q² = {Q2!r} GeV²")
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
                minus_t_max_GeV2=t_max, observables=observables)


# ---------------------------------------------------------------------------
# Evaluation and the response

#: The columns of the scan's table: name, unit, meaning.
_COLUMNS = {
    "W_GeV": ("GeV", "W, the photon-proton centre-of-mass energy (as given)"),
    "Q2_GeV2": ("GeV^2", "Q^2, the photon virtuality (as given)"),
    "theta_deg": ("deg", "pion centre-of-mass angle theta (as given)"),
    "minus_t_GeV2": ("GeV^2", "-t (as given)"),
    "theta_rad": ("rad", "pion centre-of-mass angle theta"),
    "eps": ("1", "photon polarisation epsilon (as given)"),
    "phi_deg": ("deg", "azimuth phi between the electron scattering plane and the reaction "
                "plane (as given)"),
    "minus_t_min_GeV2": ("GeV^2", "-t at theta = 0"),
    "minus_t_max_GeV2": ("GeV^2", "-t at theta = pi"),
    "dsigT_dt_ub_per_GeV2": ("ub/GeV^2", "dsigma_T/dt"),
    "dsigL_dt_ub_per_GeV2": ("ub/GeV^2", "dsigma_L/dt"),
    "dsigTT_dt_ub_per_GeV2": ("ub/GeV^2", "dsigma_TT/dt"),
    "dsigLT_dt_ub_per_GeV2": ("ub/GeV^2", "dsigma_LT/dt"),
    "dsigU_dt_ub_per_GeV2": ("ub/GeV^2", "dsigma_U/dt = dsigma_T/dt + eps dsigma_L/dt"),
    "dsig_dt_ub_per_GeV2": ("ub/GeV^2", "dsigma/dt at (eps, phi) = dsigma_U/dt + eps cos(2 phi) "
                            "dsigma_TT/dt + sqrt(2 eps (1 + eps)) cos(phi) dsigma_LT/dt"),
    "status": ("", "what became of the point: ok, non-finite input, unphysical input, below "
               "threshold, outside physical region, non-finite result"),
}
# -t in a theta scan.
_FORMED_MINUS_T = ("GeV^2", "-t of the point, formed from its four-vectors")


def _json_numbers(a: np.ndarray) -> List[Optional[float]]:
    values = a.tolist()
    if not np.isfinite(a).all():
        values = [v if math.isfinite(v) else None for v in values]
    return values


class Column:
    """The values of one column of a response, encoded as a JSON array on demand."""

    def __init__(self, values: Any) -> None:
        self.values = values

    def json(self) -> str:
        a = self.values
        if isinstance(a, np.ndarray) and a.size and math.isfinite(a[0]):
            bits = a.view(np.uint64)
            if (bits == bits[0]).all():  # one value (W, Q², ε, −t range ends): its text once
                return "[" + ",".join([repr(float(a[0]))] * a.size) + "]"
        items = _json_numbers(a) if isinstance(a, np.ndarray) else a
        return json.dumps(items, ensure_ascii=False, allow_nan=False, separators=(",", ":"))

    def tolist(self) -> List[Any]:
        return json.loads(self.json())


@lru_cache(maxsize=1)
def _measured_table() -> Any:
    from . import data

    try:
        return data.load_cross_sections()
    except (OSError, data.DataFormatError):
        return None


def measured_points(W_GeV: float, Q2_GeV2: float) -> List[dict]:
    """The measured points of the shipped table's settings at this W and Q²."""
    table = _measured_table()
    if table is None:
        return []
    found = []
    for setting in table.settings:
        if (abs(setting.W_nominal_GeV - W_GeV) > SETTING_TOLERANCE
                or abs(setting.Q2_nominal_GeV2 - Q2_GeV2) > SETTING_TOLERANCE):
            continue
        chosen = table.points_of(setting)
        item: Dict[str, Any] = {
            "setting": setting.name, "set": setting.label,
            "W_nominal_GeV": setting.W_nominal_GeV, "Q2_nominal_GeV2": setting.Q2_nominal_GeV2,
            "W_GeV": table.W_GeV[chosen].tolist(), "Q2_GeV2": table.Q2_GeV2[chosen].tolist(),
            "minus_t_GeV2": table.minus_t_GeV2[chosen].tolist()}
        for name in ("dsigT_dt", "dsigL_dt", "dsigTT_dt", "dsigLT_dt"):
            item[f"{name}_ub_per_GeV2"] = table.values[name][chosen].tolist()
            errors = table.uncertainties[name]
            if len(errors) == 1:
                item[f"{name}_err"] = errors[0][chosen].tolist()
            else:
                item[f"{name}_err1"] = errors[0][chosen].tolist()
                item[f"{name}_err2"] = errors[1][chosen].tolist()
        found.append(item)
    return found


def evaluate_plan(plan: Plan) -> Dict[str, Any]:
    """The model at the plan's points: the response of /api/evaluate as a dict."""
    n_phi = 1 if plan.phi is None else len(plan.phi.values)
    n_angle = len(plan.angle.values)
    angle = np.repeat(plan.angle.values, n_phi) if n_phi > 1 else plan.angle.values
    phi = None if plan.phi is None else np.tile(plan.phi.values, n_angle)
    threads = 0 if plan.points >= MANY_POINTS else 1
    if plan.angle_is_theta:
        r = evaluate(plan.cutoffs, plan.W_GeV, plan.Q2_GeV2, theta_rad=angle * PI_F / 180.0,
                     epsilon=plan.eps, phi_deg=phi, threads=threads)
    else:
        r = evaluate(plan.cutoffs, plan.W_GeV, plan.Q2_GeV2, angle, epsilon=plan.eps,
                     phi_deg=phi, threads=threads)
    n = plan.points
    columns: List[Tuple[str, Any]] = [("W_GeV", np.full(n, plan.W_GeV)),
                                      ("Q2_GeV2", np.full(n, plan.Q2_GeV2))]
    if plan.angle_is_theta:
        columns += [("theta_deg", angle), ("minus_t_GeV2", r.minus_t_GeV2)]
    else:
        columns.append(("minus_t_GeV2", angle))
    columns.append(("theta_rad", r.theta_rad))
    if plan.eps is not None:
        columns.append(("eps", np.full(n, plan.eps)))
    if phi is not None:
        columns.append(("phi_deg", phi))
    columns += [("minus_t_min_GeV2", r.minus_t_min_GeV2), ("minus_t_max_GeV2", r.minus_t_max_GeV2)]
    results = {"dsigT_dt": r.dsigT_dt, "dsigL_dt": r.dsigL_dt, "dsigTT_dt": r.dsigTT_dt,
               "dsigLT_dt": r.dsigLT_dt, "dsigU_dt": r.dsigU_dt, "dsig_dt": r.dsig_dt_phi}
    for name in plan.observables:
        columns.append((f"{name}_ub_per_GeV2", results[name]))
    codes = r.status.tolist()
    texts = {code: status_text(code) for code in set(codes)}
    status = [texts[code] for code in codes]
    counts = {status_text(code): codes.count(code) for code in sorted(texts)}
    described = []
    for name in [name for name, _ in columns] + ["status"]:
        formed = name == "minus_t_GeV2" and plan.angle_is_theta
        unit, meaning = _FORMED_MINUS_T if formed else _COLUMNS[name]
        described.append({"name": name, "unit": unit, "meaning": meaning})
    values: Dict[str, Column] = {name: Column(np.asarray(a, dtype=np.float64))
                                 for name, a in columns}
    values["status"] = Column(status)
    return {
        "version": __version__,
        "points": n,
        "numbers": NUMBERS_TEXT,
        "minus_t_min_GeV2": plan.minus_t_min_GeV2 if math.isfinite(plan.minus_t_min_GeV2) else None,
        "minus_t_max_GeV2": plan.minus_t_max_GeV2 if math.isfinite(plan.minus_t_max_GeV2) else None,
        "columns": described,
        "values": values,
        "status_counts": counts,
        "scan": {"command": plan.scan_command(), "arguments": plan.scan_arguments(),
                 "json_command": plan.scan_command("json")},
        "python": plan.python_call(),
        "measured": measured_points(plan.W_GeV, plan.Q2_GeV2),
    }


def _encode(content: Dict[str, Any]) -> bytes:
    """JSON of a response; a "values" item of Columns goes last."""
    values = content.get("values")
    rest = {k: v for k, v in content.items() if k != "values"}
    text = json.dumps(rest, ensure_ascii=False, allow_nan=False, separators=(",", ":"))
    if values is not None:
        columns = ",".join(json.dumps(name) + ":" + column.json()
                           for name, column in values.items())
        text = text[:-1] + (',' if rest else '') + '"values":{' + columns + "}}"
    return text.encode("utf-8")


# ---------------------------------------------------------------------------
# The scan command


def find_scan_program(explicit: Optional[str] = None) -> Optional[str]:
    """The scan program: `explicit`, else $PION_CLI, else pion_electroproduction-cli
    beside the package's build tree or installation prefix, beside the Python
    interpreter, or on PATH; None when none is found (or the one named is not
    an executable file)."""
    def runnable(path: Path) -> bool:
        return path.is_file() and os.access(path, os.X_OK)

    if explicit is not None:
        return explicit if runnable(Path(explicit)) else None
    named = os.environ.get(CLI_ENVIRONMENT)
    if named:
        return named if runnable(Path(named)) else None
    package = Path(__file__).resolve().parent
    candidates = [package.parent.parent / CLI_NAME]  # build/python/pion_electroproduction
    if len(package.parents) > 3:  # PREFIX/lib/pythonX.Y/dist-packages/pion_electroproduction
        candidates.append(package.parents[3] / "bin" / CLI_NAME)
    candidates.append(Path(sys.executable).parent / CLI_NAME)
    for candidate in candidates:
        if runnable(candidate):
            return str(candidate)
    return shutil.which(CLI_NAME)


def run_scan(program: str, arguments: Sequence[str], timeout_s: float) -> bytes:
    """The table the scan command writes to its standard output (a pipe)."""
    try:
        completed = subprocess.run([program, *arguments], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd="/",
                                   timeout=timeout_s, check=False)
    except subprocess.TimeoutExpired:
        raise Refusal(503, f"the scan took longer than the limit of {timeout_s:g} s per "
                           "request; ask for fewer points") from None
    except OSError as error:
        raise Refusal(503, f"the scan command {program} cannot be run: {error.strerror}") from None
    if completed.returncode != 0:
        message = completed.stderr.decode("utf-8", "replace").strip()
        raise Refusal(500, f"the scan command failed (exit status {completed.returncode}): "
                           f"{message}")
    return completed.stdout


# ---------------------------------------------------------------------------
# The application


class BodyLimit:
    """ASGI middleware: refuses (413) a request body larger than `limit` bytes,
    by its Content-Length or while it is read, before anything parses it."""

    def __init__(self, app: Any, limit: int) -> None:
        self.app = app
        self.limit = limit

    async def _refuse(self, send: Any, status: int, message: str) -> None:
        body = _encode({"detail": message})
        await send({"type": "http.response.start", "status": status,
                    "headers": [(b"content-type", b"application/json"),
                                (b"content-length", str(len(body)).encode()),
                                (b"connection", b"close")]})
        await send({"type": "http.response.body", "body": body})

    async def __call__(self, scope: Any, receive: Any, send: Any) -> None:
        if scope["type"] != "http":
            await self.app(scope, receive, send)
            return
        too_large = (f"the request body is larger than the limit of {self.limit} bytes")
        for key, value in scope.get("headers", []):
            if key == b"content-length":
                try:
                    declared = int(value)
                except ValueError:
                    await self._refuse(send, 400, "malformed Content-Length")
                    return
                if declared > self.limit:
                    await self._refuse(send, 413, too_large)
                    return
        chunks: List[bytes] = []
        size = 0
        while True:
            message = await receive()
            if message["type"] == "http.disconnect":
                return
            chunk = message.get("body", b"")
            size += len(chunk)
            if size > self.limit:
                await self._refuse(send, 413, too_large)
                return
            chunks.append(chunk)
            if not message.get("more_body", False):
                break
        body = b"".join(chunks)
        delivered = False

        async def replay() -> Any:
            nonlocal delivered
            if not delivered:
                delivered = True
                return {"type": "http.request", "body": body, "more_body": False}
            return await receive()

        await self.app(scope, replay, send)


def _web_files() -> Dict[str, Tuple[bytes, str]]:
    folder = Path(__file__).resolve().parent / "web"
    files = {}
    for route, (name, media_type) in WEB_FILES.items():
        files[route] = ((folder / name).read_bytes(), media_type)
    return files


def create_app(*, scan_program: Optional[str] = None, max_points: int = MAX_POINTS,
               max_body_bytes: int = MAX_BODY_BYTES, time_limit_s: float = TIME_LIMIT_S,
               before_evaluation: Optional[Callable[[int], None]] = None) -> Any:
    """The ASGI application (FastAPI wrapped in the body-size limit).

    Parameters
    ----------
    scan_program : str, optional
        The scan program for the downloads; found by :func:`find_scan_program`
        when omitted. The download routes answer 503 when there is none.
    max_points, max_body_bytes, time_limit_s
        The limits per request.
    before_evaluation : callable, optional
        Called on the worker thread with the number of points just before each
        evaluation (for instrumentation).
    """
    program = find_scan_program(scan_program)
    files = _web_files()
    app = FastAPI(
        title="pion_electroproduction",
        version=__version__,
        description=(
            "Cross sections of γ* p → π⁺ n in a Regge-exchange model (π and ρ exchange). "
            "POST /api/evaluate evaluates a grid of points (values bit for bit those of "
            "pion_electroproduction.evaluate); POST /api/scan gives the scan command's table "
            f"of the same points. Units in the names. Numbers: {NUMBERS_TEXT}. Limits: "
            f"{max_body_bytes} bytes of body (413), {max_points} points (400), "
            f"{time_limit_s:g} s (503) per request; a bad value gives 422 naming its field."),
        docs_url=None, redoc_url=None)

    @app.exception_handler(Refusal)
    async def refused(request: Request, refusal: Refusal) -> JSONResponse:
        return JSONResponse(status_code=refusal.status_code, content={"detail": refusal.detail})

    @app.exception_handler(RequestValidationError)
    async def invalid(request: Request, error: RequestValidationError) -> JSONResponse:
        detail = []
        for item in error.errors():
            if item.get("type") == "value_error.jsondecode":  # no echo of the body
                detail.append({"loc": ["body"], "field": "", "type": item["type"],
                               "msg": f"the body is not JSON: {item['msg']}"})
                continue
            loc = list(item.get("loc", ()))
            inner = loc[1:] if loc and loc[0] == "body" else loc
            entry: Dict[str, Any] = dict(item)
            entry["field"] = ".".join(str(part) for part in inner)
            detail.append(entry)
        return JSONResponse(status_code=422, content={"detail": detail})

    async def off_loop(function: Callable[..., Any], *arguments: Any) -> Any:
        with anyio.move_on_after(time_limit_s):
            return await anyio.to_thread.run_sync(function, *arguments, cancellable=True)
        raise Refusal(503, f"the evaluation took longer than the limit of {time_limit_s:g} s "
                           "per request; ask for fewer points")

    def evaluation(plan: Plan) -> bytes:
        if before_evaluation is not None:
            before_evaluation(plan.points)
        return _encode(evaluate_plan(plan))

    def page_route(content: bytes, media_type: str) -> Callable[[], Coroutine[Any, Any, Response]]:
        async def page() -> Response:
            return Response(content, media_type=media_type,
                            headers={"Content-Security-Policy": CONTENT_SECURITY_POLICY,
                                     "X-Content-Type-Options": "nosniff",
                                     "Cache-Control": "no-cache"})
        return page

    for route, (content, media_type) in files.items():
        app.add_api_route(route, page_route(content, media_type), methods=["GET"],
                          include_in_schema=False)

    @app.get("/api/info")
    def info() -> Dict[str, Any]:
        """The version, the limits per request and whether downloads are available."""
        return {"version": __version__, "max_body_bytes": max_body_bytes,
                "max_points": max_points, "time_limit_s": time_limit_s,
                "scan_available": program is not None, "numbers": NUMBERS_TEXT,
                "setting_tolerance": SETTING_TOLERANCE,
                "statuses": [status_text(code) for code in range(6)]}

    @app.post("/api/evaluate", responses={
        200: {"description": "The columns of the scan's table at the points, the statuses, "
                             "the scan command and the Python call"},
        400: {"description": "More points than the limit"},
        413: {"description": "A body larger than the limit"},
        422: {"description": "A bad value: one item per field, with the library's status text"},
        503: {"description": "The evaluation took longer than the limit"}})
    async def evaluate_route(request: EvaluateRequest) -> Response:
        """The model at a grid of points: W and Q² fixed, a −t or θ axis, optionally ε
        and a φ axis (φ varying fastest). Every number is the library's double."""
        plan = await off_loop(plan_request, request, max_points)
        body = await off_loop(evaluation, plan)
        return Response(body, media_type="application/json")

    @app.post("/api/scan", responses={
        200: {"description": "The scan command's table (CSV or JSON), byte for byte",
              "content": {"text/csv": {}, "application/json": {}}},
        503: {"description": "No scan command, or the scan took longer than the limit"}})
    async def scan_route(request: EvaluateRequest,
                         format: str = Query("csv", regex="^(csv|json)$")) -> Response:
        """The table that `pion_electroproduction scan` writes for the same points
        (the command is in the response header X-Scan-Command)."""
        plan = await off_loop(plan_request, request, max_points)
        if program is None:
            raise Refusal(503, f"the scan command ({CLI_NAME}) was not found: give it with "
                               f"serve --cli PATH or ${CLI_ENVIRONMENT}")
        arguments = plan.scan_arguments(format)
        table = await off_loop(run_scan, program, arguments, time_limit_s)
        media_type = "text/csv" if format == "csv" else "application/json"
        return Response(table, media_type=media_type, headers={
            "Content-Disposition": f'attachment; filename="scan.{format}"',
            "X-Scan-Command": plan.scan_command(format)})

    return BodyLimit(app, max_body_bytes)


def serve(host: str = "127.0.0.1", port: int = 8000, scan_program: Optional[str] = None) -> int:
    """Serves the page and the API at host:port (port 0: a free port) until
    interrupted; prints the address first."""
    import uvicorn

    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    listener = socket.socket(family, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        listener.bind((host, port))
    except OSError as error:
        print(f"serve: cannot listen on {host}:{port}: {error.strerror}", file=sys.stderr)
        listener.close()
        return 2
    listener.listen(128)
    bound = listener.getsockname()[1]
    app = create_app(scan_program=scan_program)
    shown = f"[{host}]" if family == socket.AF_INET6 else host
    print(f"Serving the pion_electroproduction page at http://{shown}:{bound}/ "
          f"(API: POST /api/evaluate, description: /openapi.json; Ctrl-C stops)", flush=True)
    if find_scan_program(scan_program) is None:
        print(f"serve: {CLI_NAME} not found (--cli PATH or ${CLI_ENVIRONMENT}): the downloads "
              "answer 503", file=sys.stderr, flush=True)
    config = uvicorn.Config(app, log_level="warning", lifespan="off")
    server = uvicorn.Server(config)
    server.run(sockets=[listener])
    return 0
