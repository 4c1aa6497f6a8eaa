"""The response of an evaluation: the model at a plan's points, in pieces,
and its columns encoded as JSON.

The points are evaluated :data:`EVALUATION_PIECE_POINTS` at a time and each
column is encoded :data:`PIECE_POINTS` values at a time, so that a large
request lets the others through between its pieces (the encoding holds the
interpreter's lock; the evaluation does not) and stops between two pieces
when asked to (:class:`Stopped`). The values are those of one :func:`~..evaluation.evaluate`
call at all the points, bit for bit: the library evaluates every point alone.
"""

from __future__ import annotations

import json
import math
from functools import lru_cache
from typing import Any, Callable, Dict, List, Optional, Tuple

import numpy as np

from .. import __version__
from ..evaluation import beam_asymmetry, evaluate, photon_energy_from_w, status_text
from .planning import PI_F, Plan

__all__ = ["NUMBERS_TEXT", "SETTING_TOLERANCE", "MANY_POINTS", "PIECE_POINTS",
           "EVALUATION_PIECE_POINTS", "Stopped",
           "Column", "measured_points", "evaluate_plan", "encode_response"]

#: The numbers convention of every response.
NUMBERS_TEXT = ("shortest decimal text that reads back to the same double; "
                "NaN and infinities are written null (JSON has no NaN)")
#: The measured points of a setting are shown when W and Q² lie this close to
#: its nominal values (GeV, GeV²).
SETTING_TOLERANCE = 0.005
#: Points beyond which an evaluation uses every core rather than one thread
#: (the large requests' way, :mod:`.admission`).
MANY_POINTS = 4096
#: The values of a column encoded at a time.
PIECE_POINTS = 8192
#: The points evaluated at a time (each piece on every core: fewer, larger
#: pieces than the encoding's, the threads being started for each).
EVALUATION_PIECE_POINTS = 4 * PIECE_POINTS


class Stopped(Exception):
    """The work of a request stopped between two pieces (it was given up)."""


def _never() -> bool:
    return False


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
    "beam_asymmetry": ("1", "linearly polarised beam asymmetry Sigma = (sigma_perp - sigma_par) / "
                       "(sigma_perp + sigma_par) = -dsigma_TT/dt / dsigma_T/dt of the real photon"),
    "status": ("", "what became of the point: ok, non-finite input, unphysical input, below "
               "threshold, outside physical region, non-finite result"),
}
# -t in a theta scan.
_FORMED_MINUS_T = ("GeV^2", "-t of the point, formed from its four-vectors")


class Column:
    """The values of one column of a response (a float64 array, or a list of
    texts), encoded as a JSON array on demand, piece by piece."""

    def __init__(self, values: Any) -> None:
        self.values = values

    def json(self, stop: Callable[[], bool] = _never) -> str:
        """The JSON array; raises :class:`Stopped` between pieces once `stop()` is true."""
        a = self.values
        if not isinstance(a, np.ndarray):
            return _pieces(a, stop, lambda part: json.dumps(
                part, ensure_ascii=False, separators=(",", ":"))[1:-1])
        if a.size and math.isfinite(a[0]):
            bits = a.view(np.uint64)
            if (bits == bits[0]).all():  # one value (W, Q², ε, −t range ends): its text once
                return "[" + ",".join([repr(float(a[0]))] * a.size) + "]"
        finite = bool(np.isfinite(a).all())

        def encode(part: np.ndarray) -> str:
            values = part.tolist()
            if finite:
                return ",".join(map(float.__repr__, values))
            return ",".join([float.__repr__(v) if math.isfinite(v) else "null" for v in values])

        return _pieces(a, stop, encode)

    def tolist(self) -> List[Any]:
        return json.loads(self.json())


def _pieces(values: Any, stop: Callable[[], bool], encode: Callable[[Any], str]) -> str:
    parts = []
    for begin in range(0, len(values), PIECE_POINTS):
        if stop():
            raise Stopped()
        parts.append(encode(values[begin:begin + PIECE_POINTS]))
    return "[" + ",".join(parts) + "]"


@lru_cache(maxsize=1)
def _measured_table() -> Any:
    from .. import data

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


_RESULTS = ("dsigT_dt", "dsigL_dt", "dsigTT_dt", "dsigLT_dt", "theta_rad", "minus_t_GeV2",
            "minus_t_min_GeV2", "minus_t_max_GeV2", "dsigU_dt", "dsig_dt_phi")


def _evaluate_in_pieces(plan: Plan, angle: np.ndarray, phi: Optional[np.ndarray],
                        stop: Callable[[], bool]) -> Dict[str, Any]:
    """The arrays of :func:`evaluate` at the points, EVALUATION_PIECE_POINTS at a time."""
    n = plan.points
    threads = 0 if n > MANY_POINTS else 1
    arrays: Dict[str, Any] = {}
    for begin in range(0, n, EVALUATION_PIECE_POINTS):
        if stop():
            raise Stopped()
        end = min(begin + EVALUATION_PIECE_POINTS, n)
        piece_phi = None if phi is None else phi[begin:end]
        if plan.angle_is_theta:
            r = evaluate(plan.cutoffs, plan.W_GeV, plan.Q2_GeV2,
                         theta_rad=angle[begin:end] * PI_F / 180.0, epsilon=plan.eps,
                         phi_deg=piece_phi, threads=threads)
        else:
            r = evaluate(plan.cutoffs, plan.W_GeV, plan.Q2_GeV2, angle[begin:end],
                         epsilon=plan.eps, phi_deg=piece_phi, threads=threads)
        if not arrays:
            arrays = {name: None if getattr(r, name) is None else np.empty(n)
                      for name in _RESULTS}
            arrays["status"] = np.empty(n, dtype=np.int32)
            arrays["beam_asymmetry"] = np.empty(n) if plan.real_photon else None
        for name, array in arrays.items():
            if array is not None and name != "beam_asymmetry":
                array[begin:end] = getattr(r, name)
        if arrays["beam_asymmetry"] is not None:
            arrays["beam_asymmetry"][begin:end] = beam_asymmetry(r)
    return arrays


def evaluate_plan(plan: Plan, stop: Callable[[], bool] = _never) -> Dict[str, Any]:
    """The model at the plan's points: the response of /api/evaluate as a dict
    (its "values" :class:`Column` objects). Raises :class:`Stopped` between two
    pieces once `stop()` is true."""
    n_phi = 1 if plan.phi is None else len(plan.phi.values)
    n_angle = len(plan.angle.values)
    angle = np.repeat(plan.angle.values, n_phi) if n_phi > 1 else plan.angle.values
    phi = None if plan.phi is None else np.tile(plan.phi.values, n_angle)
    r = _evaluate_in_pieces(plan, angle, phi, stop)
    n = plan.points
    columns: List[Tuple[str, Any]] = [("W_GeV", np.full(n, plan.W_GeV)),
                                      ("Q2_GeV2", np.full(n, plan.Q2_GeV2))]
    if plan.angle_is_theta:
        columns += [("theta_deg", angle), ("minus_t_GeV2", r["minus_t_GeV2"])]
    else:
        columns.append(("minus_t_GeV2", angle))
    columns.append(("theta_rad", r["theta_rad"]))
    if plan.eps is not None:
        columns.append(("eps", np.full(n, plan.eps)))
    if phi is not None:
        columns.append(("phi_deg", phi))
    columns += [("minus_t_min_GeV2", r["minus_t_min_GeV2"]),
                ("minus_t_max_GeV2", r["minus_t_max_GeV2"])]
    results = {"dsigT_dt": r["dsigT_dt"], "dsigL_dt": r["dsigL_dt"], "dsigTT_dt": r["dsigTT_dt"],
               "dsigLT_dt": r["dsigLT_dt"], "dsigU_dt": r["dsigU_dt"], "dsig_dt": r["dsig_dt_phi"]}
    for name in plan.observables:
        columns.append((f"{name}_ub_per_GeV2", results[name]))
    if plan.real_photon:
        columns.append(("beam_asymmetry", r["beam_asymmetry"]))
    codes = r["status"]
    found = np.unique(codes).tolist()
    texts = np.array([status_text(code) for code in range(max(found) + 1)], dtype=object)
    status = texts[codes].tolist()
    counts = {status_text(code): int(np.count_nonzero(codes == code)) for code in found}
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
        "photon": _real_photon(plan),
    }


def _real_photon(plan: Plan) -> Optional[Dict[str, Any]]:
    """At Q² = 0 the photon's laboratory energy and W (one formed from the other)."""
    if not plan.real_photon:
        return None
    formed = plan.E_gamma_GeV is not None
    energy = plan.E_gamma_GeV if formed else float(photon_energy_from_w(plan.W_GeV))
    return {"E_gamma_GeV": energy, "W_GeV": plan.W_GeV, "W_from_E_gamma": formed}


def encode_response(content: Dict[str, Any], stop: Callable[[], bool] = _never) -> bytes:
    """The JSON of a response, its "values" (Columns) last, encoded piece by
    piece; raises :class:`Stopped` between two pieces once `stop()` is true."""
    values = content.get("values")
    rest = {k: v for k, v in content.items() if k != "values"}
    text = json.dumps(rest, ensure_ascii=False, allow_nan=False, separators=(",", ":"))
    if values is not None:
        columns = ",".join(json.dumps(name) + ":" + column.json(stop)
                           for name, column in values.items())
        text = text[:-1] + (',' if rest else '') + '"values":{' + columns + "}}"
    return text.encode("utf-8")
