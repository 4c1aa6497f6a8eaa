"""The request and response schemas of the HTTP API (pydantic 1 models).

The request models validate a body's form (its fields, and that each number is
a JSON number); :mod:`.planning` checks the values against the model. The
response models describe the answers in the OpenAPI description; the routes
encode their answers themselves (:mod:`.columns`), so these models document
and do not convert.
"""

from __future__ import annotations

import math
from enum import Enum
from typing import Any, Callable, Dict, Iterator, List, Optional, Union

from pydantic import BaseModel, Extra, Field

__all__ = [
    "OBSERVABLES", "Real", "RangeStart", "Cutoffs", "MinusTAxis", "DegreeAxis",
    "EvaluateRequest", "TableFormat", "ColumnDescription", "ScanCommand", "MeasuredSetting",
    "RealPhoton",
    "EvaluateResponse", "RequestsInFlight", "InfoResponse", "FieldError", "ErrorResponse",
]

#: The cross sections a request may ask for.
OBSERVABLES = ("dsigT_dt", "dsigL_dt", "dsigTT_dt", "dsigLT_dt", "dsigU_dt", "dsig_dt")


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


class EvaluateRequest(_Strict):
    """The model at the points of one grid (W and Q² fixed)."""

    cutoffs_GeV: Cutoffs
    W_GeV: Optional[Real] = Field(
        None, description="W, the photon-proton centre-of-mass energy, GeV (required unless "
        "E_gamma_GeV is given)")
    Q2_GeV2: Optional[Real] = Field(
        None, description="Q², the photon virtuality, GeV²; 0 is the real photon (required "
        "unless E_gamma_GeV is given)")
    E_gamma_GeV: Optional[Real] = Field(
        None, description="the laboratory energy E_γ of a real photon on a proton at rest, GeV, "
        "instead of W_GeV: Q² = 0 and W² = M_p² + 2 M_p E_γ")
    minus_t_GeV2: Optional[MinusTAxis] = Field(
        None, description="the −t axis (give this or theta_deg)")
    theta_deg: Optional[DegreeAxis] = Field(
        None, description="the pion centre-of-mass angle θ axis, degrees (or minus_t_GeV2)")
    eps: Optional[Real] = Field(None, description="photon polarisation ε, 0 ≤ ε ≤ 1; adds "
                                "dσ_U/dt; at Q² = 0 the degree of linear polarisation P")
    phi_deg: Optional[DegreeAxis] = Field(
        None, description="the azimuth φ axis, degrees; needs eps; adds dσ/dt(ε, φ); at Q² = 0 "
        "the angle ψ of the photons' polarisation to the reaction plane")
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


class TableFormat(str, Enum):
    """The format of the scan command's table."""

    csv = "csv"
    json = "json"


# ---------------------------------------------------------------------------
# Responses


class ColumnDescription(BaseModel):
    name: str = Field(..., description="the column's name in the scan's table")
    unit: str = Field(..., description="its unit (empty for the status)")
    meaning: str


class ScanCommand(BaseModel):
    command: str = Field(..., description="the scan command of the same points (CSV)")
    arguments: List[str] = Field(..., description="its arguments after the program")
    json_command: str = Field(..., description="the same command writing a JSON table")


class MeasuredSetting(BaseModel):
    """The measured points of one setting of the shipped table (cross sections
    in μb/GeV², each with one uncertainty ``_err`` or two, ``_err1`` and
    ``_err2``)."""

    setting: str
    set: str
    W_nominal_GeV: float
    Q2_nominal_GeV2: float
    W_GeV: List[float]
    Q2_GeV2: List[float]
    minus_t_GeV2: List[float]
    dsigT_dt_ub_per_GeV2: List[float]
    dsigT_dt_err: Optional[List[float]] = None
    dsigT_dt_err1: Optional[List[float]] = None
    dsigT_dt_err2: Optional[List[float]] = None
    dsigL_dt_ub_per_GeV2: List[float]
    dsigL_dt_err: Optional[List[float]] = None
    dsigL_dt_err1: Optional[List[float]] = None
    dsigL_dt_err2: Optional[List[float]] = None
    dsigTT_dt_ub_per_GeV2: List[float]
    dsigTT_dt_err: Optional[List[float]] = None
    dsigTT_dt_err1: Optional[List[float]] = None
    dsigTT_dt_err2: Optional[List[float]] = None
    dsigLT_dt_ub_per_GeV2: List[float]
    dsigLT_dt_err: Optional[List[float]] = None
    dsigLT_dt_err1: Optional[List[float]] = None
    dsigLT_dt_err2: Optional[List[float]] = None


class RealPhoton(BaseModel):
    """The real photon (Q² = 0): its laboratory energy and W, W² = M_p² + 2 M_p E_γ."""

    E_gamma_GeV: float = Field(..., description="as given, or pep::photonEnergyFromW of W")
    W_GeV: float = Field(..., description="as given, or pep::wFromPhotonEnergy of E_γ")
    W_from_E_gamma: bool = Field(..., description="whether W was formed from E_γ")


class EvaluateResponse(BaseModel):
    """The model at the points of a request."""

    version: str
    points: int
    numbers: str = Field(..., description="how the numbers are written")
    minus_t_min_GeV2: Optional[float] = Field(..., description="−t at θ = 0 (null if not finite)")
    minus_t_max_GeV2: Optional[float] = Field(..., description="−t at θ = π (null if not finite)")
    columns: List[ColumnDescription] = Field(..., description="those of the scan's table")
    values: Dict[str, List[Union[float, None, str]]] = Field(
        ..., description="one array per column (null for NaN; texts for the status)")
    status_counts: Dict[str, int]
    scan: ScanCommand
    python: str = Field(..., description="a Python script that evaluates the same points")
    measured: List[MeasuredSetting] = Field(
        ..., description="the settings of the shipped data at this W and Q²")
    photon: Optional[RealPhoton] = Field(
        None, description="at Q² = 0: the photon's laboratory energy and W (else null)")


class RequestsInFlight(BaseModel):
    small_requests: int = Field(..., description="small requests being evaluated or waiting")
    large_points: int = Field(..., description="points of large requests being evaluated or "
                                               "waiting (or stopping, given up)")


class InfoResponse(BaseModel):
    version: str
    max_body_bytes: int
    max_points: int = Field(..., description="the most points of one request")
    time_limit_s: float
    max_points_in_flight: int = Field(
        ..., description="the most points of large requests being evaluated or waiting; "
                         "beyond, 503 with Retry-After")
    small_points: int = Field(
        ..., description="requests of at most this many points take the small requests' own way")
    max_small_in_flight: int = Field(
        ..., description="the most small requests evaluated or waiting; beyond, 503 with "
                         "Retry-After")
    in_flight: RequestsInFlight = Field(..., description="the requests in flight now")
    scan_available: bool
    numbers: str
    setting_tolerance: float
    statuses: List[str]


class FieldError(BaseModel):
    """One bad field of a request."""

    loc: List[Union[str, int]]
    field: str = Field(..., description="the field's path, dot-separated")
    msg: str
    type: str
    status: Optional[str] = Field(None, description="the library's status text, where it "
                                                    "refuses the value")

    class Config:
        extra = Extra.allow


class ErrorResponse(BaseModel):
    """A refusal: one item per bad field, or a text."""

    detail: Union[List[FieldError], str]
