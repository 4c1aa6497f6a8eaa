"""The HTTP API of the web page (FastAPI's test client): the values bit for bit
those of the scan command and of `evaluate` at the same points, the downloads
byte for byte the scan command's output, every refusal with its field and the
library's status text, the limits, evaluation off the event loop, the page's
files, and the `serve` command as a user starts it."""

from __future__ import annotations

import copy
import json
import math
import os
import pathlib
import re
import signal
import socket
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.request

import anyio
import numpy as np
import pytest

pytest.importorskip("fastapi", reason="the web page needs FastAPI (Debian: python3-fastapi)")
pytest.importorskip("httpx", reason="FastAPI's test client needs httpx (Debian: python3-httpx)")

from fastapi.testclient import TestClient  # noqa: E402

import pion_electroproduction as pep  # noqa: E402
from pion_electroproduction import data, server, web  # noqa: E402
from reference_runs import CUTOFFS, PI_F, assert_bitwise_equal  # noqa: E402

PROGRAM = os.environ.get("PION_PROGRAM")
CLI = (str(pathlib.Path(PROGRAM).with_name(web.CLI_NAME)) if PROGRAM
       else web.find_scan_program())
needs_program = pytest.mark.skipif(not PROGRAM, reason="PION_PROGRAM not given; CTest gives it")

CUTS = {"pion": 0.6, "rho": 0.8, "nucleon": 0.843}


def local(app):
    """FastAPI's test client of `app`, its requests to 127.0.0.1 (a Host the app takes)."""
    return TestClient(app, base_url="http://127.0.0.1")


def region(W, Q2):
    r = pep.evaluate(CUTOFFS, W, Q2, theta_rad=0.0)
    return float(r.minus_t_min_GeV2), float(r.minus_t_max_GeV2)


def request(**fields):
    body = {"cutoffs_GeV": dict(CUTS), "W_GeV": 2.22, "Q2_GeV2": 1.6,
            "minus_t_GeV2": {"stop": 0.6, "step": 0.005}, "eps": 0.5}
    body.update(fields)
    return {k: v for k, v in body.items() if v is not None}


@pytest.fixture(scope="module")
def client():
    with local(web.create_app(scan_program=CLI)) as c:
        yield c


def scan(arguments, program=None):
    """What the scan command writes for these arguments (program defaults to PION_PROGRAM)."""
    completed = subprocess.run([program or PROGRAM, *arguments], capture_output=True)
    assert completed.returncode == 0, completed.stderr
    return completed.stdout


def numbers(values):
    return np.array([math.nan if v is None else v for v in values], dtype=np.float64)


T_MIN, T_MAX = region(2.22, 1.6)

# Requests of every form of axis, each evaluated and scanned.
REQUESTS = {
    "-t from t_min": request(),
    "-t list": request(minus_t_GeV2={"values": [0.2, 0.5, 1]}, eps=None),
    "console angles at the README's point": request(
        W_GeV=2.2, minus_t_GeV2=None, theta_deg={"start": 0, "stop": 179, "step": 1}),
    "phi distribution": request(minus_t_GeV2={"values": [0.2]},
                                phi_deg={"start": 0, "stop": 360, "step": 5}),
    "-t times phi": request(minus_t_GeV2={"start": 0.1, "stop": 0.3, "step": 0.1}, eps=0.3,
                            phi_deg={"values": [0, 90, -45.5]}),
    "last -t beyond -t_max by rounding": request(
        minus_t_GeV2={"stop": T_MAX, "step": (T_MAX - T_MIN) / 39}),
    "theta list to the last angle inside": request(
        minus_t_GeV2=None, theta_deg={"values": [0, 90.5, 179.9999]}, eps=1),
    # The scan command forms start + i step in halves where i step overflows.
    "phi range whose span overflows the doubles": request(
        minus_t_GeV2={"values": [0.2]}, phi_deg={"start": -1e308, "stop": 1e308, "step": 1e307}),
    # The real photon: Q^2 = 0, dsigma_L/dt = dsigma_LT/dt = 0.
    "the real photon": request(Q2_GeV2=0.0),
    # The real photon by its laboratory energy, linearly polarised (eps the
    # degree P, phi the angle psi to the reaction plane).
    "the real photon by its energy, polarised": request(
        W_GeV=None, Q2_GeV2=None, E_gamma_GeV=5.0, eps=0.6,
        minus_t_GeV2={"start": "tmin", "stop": 1.0, "step": 0.05}, phi_deg={"values": [30]}),
    # 33,332 points: two pieces of the evaluation, five of each column's encoding.
    "theta range of several pieces": request(
        minus_t_GeV2=None, theta_deg={"start": 0, "stop": 179.99, "step": 0.0054}),
}


@needs_program
@pytest.mark.parametrize("name", list(REQUESTS))
def test_values_are_the_scan_commands_and_evaluates_bit_for_bit(client, name):
    answer = client.post("/api/evaluate", json=REQUESTS[name])
    assert answer.status_code == 200, answer.text
    content = answer.json()
    # The scan command the response names, run directly, forms the same points
    # and writes the same columns and numbers.
    arguments = content["scan"]["arguments"] + ["--format", "json"]
    table = json.loads(scan(arguments), parse_int=float)
    assert content["columns"] == table["columns"]
    names = [c["name"] for c in table["columns"]]
    rows = list(zip(*table["rows"]))
    assert content["points"] == len(table["rows"])
    for column, scanned in zip(names, rows):
        if column == "status":
            assert content["values"]["status"] == list(scanned)
        else:
            assert_bitwise_equal(numbers(content["values"][column]), numbers(scanned))
    assert content["status_counts"] == {s: list(rows[-1]).count(s) for s in set(rows[-1])}
    real_photon = REQUESTS[name].get("Q2_GeV2", 0.0) == 0.0
    assert ("beam_asymmetry" in content["values"]) == real_photon
    if real_photon:
        assert set(content["status_counts"]) == {"ok"}
        for column in ("dsigL_dt_ub_per_GeV2", "dsigLT_dt_ub_per_GeV2"):
            assert all(v == 0.0 for v in numbers(content["values"][column])), column
        # W and the photon's energy, one formed from the other by the library.
        photon = content["photon"]
        energy = REQUESTS[name].get("E_gamma_GeV")
        W = content["values"]["W_GeV"][0]
        assert photon == {"E_gamma_GeV": energy if energy is not None
                          else float(pep.photon_energy_from_w(W)),
                          "W_GeV": W, "W_from_E_gamma": energy is not None}
        if energy is not None:
            assert W == float(pep.w_from_photon_energy(energy))
    else:
        assert content["photon"] is None
    # evaluate at the scan's own coordinates gives the same cross sections.
    column = dict(zip(names, (numbers(r) if n != "status" else r for n, r in zip(names, rows))))
    if "theta_deg" in column:
        angle = {"theta_rad": column["theta_deg"] * PI_F / 180.0}
    else:
        angle = {"minus_t_GeV2": column["minus_t_GeV2"]}
    extra = {}
    if "eps" in column:
        extra["epsilon"] = column["eps"]
    if "phi_deg" in column:
        extra["phi_deg"] = column["phi_deg"]
    r = pep.evaluate(CUTOFFS, column["W_GeV"], column["Q2_GeV2"], **angle, **extra)
    expected = {"dsigT_dt_ub_per_GeV2": r.dsigT_dt, "dsigL_dt_ub_per_GeV2": r.dsigL_dt,
                "dsigTT_dt_ub_per_GeV2": r.dsigTT_dt, "dsigLT_dt_ub_per_GeV2": r.dsigLT_dt,
                "theta_rad": r.theta_rad, "minus_t_min_GeV2": r.minus_t_min_GeV2,
                "dsigU_dt_ub_per_GeV2": r.dsigU_dt, "dsig_dt_ub_per_GeV2": r.dsig_dt_phi}
    if real_photon:
        expected["beam_asymmetry"] = pep.beam_asymmetry(r)
        if "phi_deg" in column:  # photons of degree P at the angle psi to the plane
            expected["dsig_dt_ub_per_GeV2"] = pep.polarised_photon_dsigma_dt(
                pep.evaluate(CUTOFFS, column["W_GeV"], 0.0, column["minus_t_GeV2"]),
                column["eps"], column["phi_deg"])
    for key, values in expected.items():
        if key in content["values"]:
            assert_bitwise_equal(numbers(content["values"][key]), values)
    assert content["values"]["status"] == [pep.status_text(s) for s in r.status]
    # The Python call shown beside the figure evaluates the same points.
    namespace: dict = {}
    exec(content["python"], namespace)  # noqa: S102 - the server's own text
    shown = namespace["r"]
    assert_bitwise_equal(shown.dsigL_dt.reshape(-1),
                         numbers(content["values"]["dsigL_dt_ub_per_GeV2"]))
    if "dsig_dt_ub_per_GeV2" in content["values"]:
        assert_bitwise_equal(shown.dsig_dt_phi.reshape(-1),
                             numbers(content["values"]["dsig_dt_ub_per_GeV2"]))


def test_a_point_beyond_the_region_by_rounding_keeps_its_status(client):
    content = client.post("/api/evaluate",
                          json=REQUESTS["last -t beyond -t_max by rounding"]).json()
    last = content["values"]["minus_t_GeV2"][-1]
    assert last > T_MAX
    assert content["values"]["status"][-1] == pep.status_text(pep.STATUS_OUTSIDE_PHYSICAL_REGION)
    assert content["values"]["dsigT_dt_ub_per_GeV2"][-1] is None  # NaN in JSON
    assert content["status_counts"] == {"ok": 39, "outside physical region": 1}


def test_the_range_rule_is_the_scan_commands(client):
    # 0:0.3:0.1 has four values, the last 0.30000000000000004 (from i, not accumulated).
    body = request(minus_t_GeV2=None, theta_deg={"start": 0, "stop": 0.3, "step": 0.1})
    content = client.post("/api/evaluate", json=body).json()
    assert [repr(v) for v in content["values"]["theta_deg"]] == [
        "0.0", "0.1", "0.2", "0.30000000000000004"]
    assert content["scan"]["command"] == (
        "pion_electroproduction scan --cutoffs 0.6,0.8,0.843 --W 2.22 --Q2 1.6 "
        "--theta 0.0:0.3:0.1 --eps 0.5")


@needs_program
@pytest.mark.parametrize("table_format", ["csv", "json"])
def test_downloads_are_the_scan_commands_bytes(client, table_format):
    body = request(phi_deg={"start": 0, "stop": 90, "step": 45})
    answer = client.post(f"/api/scan?format={table_format}", json=body)
    assert answer.status_code == 200, answer.text
    arguments = ["scan", "--cutoffs", "0.6,0.8,0.843", "--W", "2.22", "--Q2", "1.6",
                 "--t", f"{T_MIN!r}:0.6:0.005", "--eps", "0.5", "--phi", "0.0:90.0:45.0"]
    if table_format == "json":
        arguments += ["--format", "json"]
    assert answer.content == scan(arguments)
    assert answer.headers["content-type"].startswith(
        "text/csv" if table_format == "csv" else "application/json")
    assert answer.headers["content-disposition"] == f'attachment; filename="scan.{table_format}"'
    assert answer.headers["x-scan-command"] == " ".join(["pion_electroproduction", *arguments])


def test_downloads_without_the_scan_command_answer_503(tmp_path):
    with local(web.create_app(scan_program=str(tmp_path / "missing"))) as c:
        assert c.get("/api/info").json()["scan_available"] is False
        answer = c.post("/api/scan", json=request())
        assert c.post("/api/evaluate", json=request()).status_code == 200
    assert answer.status_code == 503
    assert "pion_electroproduction-cli" in answer.json()["detail"]
    assert "--cli" in answer.json()["detail"]


@pytest.mark.parametrize("query", ["format=csv%0a", "format=json%0a", "format=CSV",
                                   "format=", "format=csv,json"])
def test_a_table_format_other_than_csv_or_json_is_refused(client, query):
    answer = client.post(f"/api/scan?{query}", json=request())
    assert answer.status_code == 422, answer.text
    (item,) = answer.json()["detail"]
    assert item["field"] == "query.format" and item["loc"] == ["query", "format"]
    assert "'csv', 'json'" in item["msg"]


def text(code):
    return pep.status_text(code)


NON_FINITE, UNPHYSICAL = pep.STATUS_NON_FINITE_INPUT, pep.STATUS_UNPHYSICAL_INPUT
BELOW, OUTSIDE = pep.STATUS_BELOW_THRESHOLD, pep.STATUS_OUTSIDE_PHYSICAL_REGION

# (request body or raw JSON text, HTTP status, field, library status or None,
#  a text the message holds)
REFUSALS = {
    "W below threshold": (request(W_GeV=1.0), 422, "W_GeV", BELOW,
                          "W = 1.0 GeV is at or below the π⁺ n threshold"),
    "W overflowing in MeV": (request(W_GeV=1e306), 422, "W_GeV", NON_FINITE, "overflows in MeV"),
    "W zero": (request(W_GeV=0), 422, "W_GeV", UNPHYSICAL, "W = 0.0 GeV"),
    "Q2 just below zero": (request(Q2_GeV2=-1e-12), 422, "Q2_GeV2", UNPHYSICAL,
                           "must not be negative"),
    "Q2 negative": (request(Q2_GeV2=-1.6), 422, "Q2_GeV2", UNPHYSICAL, "-1.6"),
    "cut-off zero": (request(cutoffs_GeV={**CUTS, "pion": 0}), 422, "cutoffs_GeV.pion",
                     UNPHYSICAL, "Λπ"),
    "cut-off negative": (request(cutoffs_GeV={**CUTS, "nucleon": -0.843}), 422,
                         "cutoffs_GeV.nucleon", UNPHYSICAL, "ΛN"),
    "eps above one": (request(eps=1.5), 422, "eps", UNPHYSICAL, "ε = 1.5 (ε must lie in [0, 1])"),
    "eps negative": (request(eps=-0.1), 422, "eps", UNPHYSICAL, "[0, 1]"),
    "polarisation degree above one": (
        request(Q2_GeV2=0, eps=1.5), 422, "eps", UNPHYSICAL,
        "P = 1.5 (at Q² = 0 eps is the photons' degree of linear polarisation P, which must lie "
        "in [0, 1])"),
    "polarisation degree negative by the photon energy": (
        request(W_GeV=None, Q2_GeV2=None, E_gamma_GeV=5, eps=-1e-300), 422, "eps", UNPHYSICAL,
        "P = -1e-300"),
    "photon energy below threshold": (
        request(W_GeV=None, Q2_GeV2=None, E_gamma_GeV=0.15, eps=None), 422, "E_gamma_GeV", BELOW,
        "E_γ = 0.15 GeV is at or below the π⁺ n threshold, E_γ = 0.15143694094639537 GeV"),
    "photon energy negative": (request(W_GeV=None, Q2_GeV2=0, E_gamma_GeV=-5), 422,
                               "E_gamma_GeV", UNPHYSICAL, "E_γ = -5.0 GeV"),
    "photon energy infinite": (request(W_GeV=None, Q2_GeV2=None, E_gamma_GeV=10**400), 422,
                               "E_gamma_GeV", NON_FINITE, "E_γ = inf"),
    "photon energy and W": (request(Q2_GeV2=None, E_gamma_GeV=5), 422, "E_gamma_GeV", None,
                            "either W_GeV or E_gamma_GeV"),
    "photon energy and Q2 not zero": (request(W_GeV=None, E_gamma_GeV=5), 422, "Q2_GeV2", None,
                                      "Q² must be 0 or left out, not 1.6"),
    "neither W nor a photon energy": (request(W_GeV=None), 422, "W_GeV", None, "field required"),
    "W NaN": ('{"cutoffs_GeV": {"pion": 0.6, "rho": 0.8, "nucleon": 0.843}, "W_GeV": NaN, '
              '"Q2_GeV2": 1.6, "minus_t_GeV2": {"stop": 1, "step": 0.1}}',
              422, "W_GeV", NON_FINITE, "finite"),
    "Q2 overflowing": ('{"cutoffs_GeV": {"pion": 0.6, "rho": 0.8, "nucleon": 0.843}, '
                       '"W_GeV": 2.2, "Q2_GeV2": 1e999, "minus_t_GeV2": {"stop": 1, "step": 0.1}}',
                       422, "Q2_GeV2", NON_FINITE, "inf"),
    "integer beyond the doubles": (request(W_GeV=10**400), 422, "W_GeV", NON_FINITE, "inf"),
    "phi infinite": ('{"cutoffs_GeV": {"pion": 0.6, "rho": 0.8, "nucleon": 0.843}, "W_GeV": 2.2, '
                     '"Q2_GeV2": 1.6, "minus_t_GeV2": {"values": [0.2]}, "eps": 0.5, '
                     '"phi_deg": {"values": [0, -Infinity]}}',
                     422, "phi_deg.values.1", NON_FINITE, "φ[1]"),
    "-t start below t_min": (request(minus_t_GeV2={"start": 0.05, "stop": 1, "step": 0.1}),
                             422, "minus_t_GeV2.start", OUTSIDE, repr(T_MIN)),
    "-t stop above t_max": (request(minus_t_GeV2={"stop": 6, "step": 0.1}), 422,
                            "minus_t_GeV2.stop", OUTSIDE, repr(T_MAX)),
    "-t value outside": (request(minus_t_GeV2={"values": [0.2, 0.3, 7]}), 422,
                         "minus_t_GeV2.values.2", OUTSIDE, "7.0"),
    "theta 180 degrees": (request(minus_t_GeV2=None,
                                  theta_deg={"start": 0, "stop": 180, "step": 1}),
                          422, "theta_deg.stop", OUTSIDE, "single-precision π"),
    "theta negative": (request(minus_t_GeV2=None, theta_deg={"values": [-1]}), 422,
                       "theta_deg.values.0", OUTSIDE, "-1.0"),
    "a text for a number": (request(W_GeV="2.2"), 422, "W_GeV", None, "a number is expected"),
    "a boolean for a number": (request(eps=True), 422, "eps", None, "a number is expected"),
    "an empty field": (request(Q2_GeV2=""), 422, "Q2_GeV2", None, "a number is expected"),
    "a word for the start": (request(minus_t_GeV2={"start": "min", "stop": 1, "step": 0.1}),
                             422, "minus_t_GeV2.start", None, '"tmin"'),
    "step zero": (request(minus_t_GeV2={"stop": 1, "step": 0}), 422, "minus_t_GeV2.step", None,
                  "not positive"),
    "start above stop": (request(minus_t_GeV2=None,
                                 theta_deg={"start": 90, "stop": 10, "step": 1}),
                         422, "theta_deg.start", None, "starts above its stop"),
    "range without a step": (request(phi_deg={"start": 0, "stop": 90}), 422, "phi_deg.step",
                             None, "required"),
    "range and values": (request(phi_deg={"start": 0, "values": [1]}), 422, "phi_deg.start",
                         None, "not both"),
    "empty list": (request(minus_t_GeV2={"values": []}), 422, "minus_t_GeV2.values", None,
                   "empty"),
    "both angle axes": (request(theta_deg={"values": [10]}), 422, "minus_t_GeV2", None,
                        "exactly one"),
    "no angle axis": (request(minus_t_GeV2=None), 422, "minus_t_GeV2", None, "exactly one"),
    "phi without eps": (request(eps=None, phi_deg={"values": [0]}), 422, "phi_deg", None,
                        "needs eps"),
    "unknown observable": (request(observables=["dsigT_dt", "sigma"]), 422, "observables.1",
                           None, "unknown observable"),
    "sigma_U without eps": (request(eps=None, observables=["dsigU_dt"]), 422, "observables.0",
                            None, "needs eps"),
    "unknown field": (request(Wx=2.2), 422, "Wx", None, "extra fields not permitted"),
    "missing cut-off": (request(cutoffs_GeV={"pion": 0.6, "rho": 0.8}), 422,
                        "cutoffs_GeV.nucleon", None, "field required"),
    "too many -t values": (request(minus_t_GeV2={"stop": 0.6, "step": 1e-6}), 400,
                           "minus_t_GeV2.step", None, "limit of 100000 points"),
    "too many points with phi": (request(minus_t_GeV2={"stop": 0.6, "step": 0.0005},
                                         phi_deg={"start": 0, "stop": 360, "step": 1}),
                                 400, "phi_deg", None, "limit of 100000 points"),
    "a range of 10^300 values": (request(minus_t_GeV2={"stop": 1, "step": 1e-300}), 400,
                                 "minus_t_GeV2.step", None, "limit of 100000 points"),
    # Counts beyond the doubles: (stop - start) / step, or stop - start alone, overflows.
    "a range of 10^600 values": (request(minus_t_GeV2={"start": 0.1, "stop": 1e300,
                                                       "step": 1e-300}),
                                 400, "minus_t_GeV2.step", None, "has too many values, more "
                                 "than the limit of 100000 points"),
    "a theta range spanning the doubles": (request(minus_t_GeV2=None, theta_deg={
        "start": -1.7e308, "stop": 1.7e308, "step": 1}), 400, "theta_deg.step", None,
        "too many values"),
    "a phi range of 10^310 values": (request(minus_t_GeV2={"values": [0.2]}, phi_deg={
        "start": 0, "stop": 1e300, "step": 1e-10}), 400, "phi_deg.step", None,
        "too many values"),
    "the smallest step over a span beyond the doubles": (request(minus_t_GeV2={
        "start": -1e308, "stop": 1e308, "step": 5e-324}), 400, "minus_t_GeV2.step", None,
        "too many values"),
    "theta beyond the doubles in radians": (request(minus_t_GeV2=None,
                                                    theta_deg={"values": [10, 1e308]}),
                                            422, "theta_deg.values.1", NON_FINITE,
                                            "overflows in radians"),
    "malformed JSON": ('{"W_GeV": 2.2,', 422, "", None, "the body is not JSON"),
}


@pytest.mark.parametrize("route", ["/api/evaluate", "/api/scan"])
@pytest.mark.parametrize("name", list(REFUSALS))
def test_refusals_name_the_field_with_the_librarys_message(client, name, route):
    body, code, field, status, fragment = REFUSALS[name]
    if isinstance(body, str):
        answer = client.post(route, content=body.encode(),
                             headers={"content-type": "application/json"})
    else:
        answer = client.post(route, json=body)
    assert answer.status_code == code, answer.text
    detail = answer.json()["detail"]
    assert field in [item["field"] for item in detail], detail
    item = next(item for item in detail if item["field"] == field)
    assert fragment in item["msg"], item
    if status is not None:
        assert item["status"] == text(status)
        assert item["msg"].startswith(text(status) + ": ")
        assert item["loc"] == ["body", *[int(p) if p.isdigit() else p for p in field.split(".")]]


# (request fields, points) of requests of exactly LIMIT points.
LIMIT = 60
AT_THE_LIMIT = {
    "a -t range": ({"minus_t_GeV2": {"start": 0.1, "stop": 0.1 + (LIMIT - 1) * 0.005,
                                     "step": 0.005}}, LIMIT),
    "a theta list": ({"minus_t_GeV2": None, "theta_deg": {"values": [1.0] * LIMIT}}, LIMIT),
    "-t times phi": ({"minus_t_GeV2": {"values": [0.2, 0.3, 0.4]},
                      "phi_deg": {"start": 0, "stop": (LIMIT // 3 - 1) * 5, "step": 5}}, LIMIT),
}


@pytest.mark.parametrize("name", list(AT_THE_LIMIT))
def test_exactly_the_limit_of_points_is_evaluated_and_one_more_refused(name):
    fields, points = AT_THE_LIMIT[name]
    with local(web.create_app(scan_program=CLI, max_points=LIMIT)) as c:
        answer = c.post("/api/evaluate", json=request(**fields))
        assert answer.status_code == 200, answer.text
        assert answer.json()["points"] == points == LIMIT
        beyond = copy.deepcopy(fields)
        axis = beyond.get("phi_deg") or beyond.get("theta_deg") or beyond["minus_t_GeV2"]
        if "values" in axis:
            axis["values"].append(axis["values"][-1])
        else:
            axis["stop"] += axis["step"]
        for route in ("/api/evaluate", "/api/scan"):
            refused = c.post(route, json=request(**beyond))
            assert refused.status_code == 400, refused.text
            assert f"more than the limit of {LIMIT} points" in refused.json()["detail"][0]["msg"]


def test_the_planning_of_a_body_is_the_apis_answer(client, source_dir):
    """plan_body (the fuzz target) answers every seed of its corpus as the
    routes do: the same refusal and detail, or the same points."""
    corpus = sorted((source_dir / "fuzz" / "corpus" / "web_request").iterdir())
    assert len(corpus) > 20
    outcomes = set()
    for path in corpus:
        body = path.read_bytes()
        answer = client.post("/api/evaluate", content=body,
                             headers={"content-type": "application/json"})
        try:
            plan = web.plan_body(body)
        except web.Refusal as refusal:
            assert (answer.status_code, answer.json()["detail"]) == (
                refusal.status_code, json.loads(json.dumps(refusal.detail))), path.name
            outcomes.add(refusal.status_code)
        else:
            assert answer.status_code == 200, (path.name, answer.text)
            content = answer.json()
            assert (content["points"], content["scan"]["arguments"]) == (
                plan.points, plan.scan_arguments()), path.name
            outcomes.add(200)
    assert outcomes == {200, 400, 422}


def test_the_fuzz_target_runs_on_its_corpus(source_dir, tmp_path):
    fuzz = source_dir / "fuzz"
    completed = subprocess.run(
        [sys.executable, str(fuzz / "web_request_fuzz.py"), "--runs", "300", "--seed", "7",
         "--artifacts", str(tmp_path), str(fuzz / "corpus" / "web_request")],
        capture_output=True, text=True, timeout=600)
    assert completed.returncode == 0, completed.stdout + completed.stderr
    assert "no failure" in completed.stdout and not list(tmp_path.iterdir())


def test_every_bad_value_of_a_request_is_named_at_once(client):
    body = request(W_GeV=1.0, eps=2, cutoffs_GeV={**CUTS, "rho": 0})
    detail = client.post("/api/evaluate", json=body).json()["detail"]
    assert {item["field"]: item["status"] for item in detail} == {
        "cutoffs_GeV.rho": text(UNPHYSICAL), "W_GeV": text(BELOW), "eps": text(UNPHYSICAL)}


def test_observables_choose_the_columns(client):
    content = client.post("/api/evaluate",
                          json=request(observables=["dsigU_dt", "dsigL_dt"])).json()
    names = [c["name"] for c in content["columns"]]
    assert names[-3:] == ["dsigL_dt_ub_per_GeV2", "dsigU_dt_ub_per_GeV2", "status"]
    assert "dsigT_dt_ub_per_GeV2" not in content["values"]


def test_measured_points_come_with_a_matching_setting(client):
    table = data.load_cross_sections()
    (setting,) = [s for s in table.settings if s.W_nominal_GeV == 2.22 and s.Q2_nominal_GeV2 == 1.6]
    chosen = table.points_of(setting)
    for W, found in ((2.22, True), (2.224, True), (2.2, False), (2.226, False)):
        measured = client.post("/api/evaluate", json=request(W_GeV=W)).json()["measured"]
        assert [m["setting"] for m in measured] == ([setting.name] if found else [])
    (m,) = client.post("/api/evaluate", json=request()).json()["measured"]
    assert m["minus_t_GeV2"] == table.minus_t_GeV2[chosen].tolist()
    assert m["dsigL_dt_ub_per_GeV2"] == table.values["dsigL_dt"][chosen].tolist()
    assert m["dsigL_dt_err2"] == table.uncertainties["dsigL_dt"][1][chosen].tolist()
    assert m["dsigTT_dt_err"] == table.uncertainties["dsigTT_dt"][0][chosen].tolist()


# ---------------------------------------------------------------- origins

# (the hosts the app is given, or None for its default; the Host header; the status)
HOSTS = {
    "loopback address with a port": (None, "127.0.0.1:8000", 200),
    "localhost": (None, "localhost", 200),
    "localhost in capitals": (None, "LocalHost:80", 200),
    "IPv6 loopback": (None, "[::1]:8000", 200),
    "another site's name": (None, "rebound.example", 400),
    "a name that starts as loopback": (None, "127.0.0.1.rebound.example", 400),
    "a port that is not a number": (None, "localhost:http", 400),
    "an unclosed IPv6 address": (None, "[::1", 400),
    "an unbracketed IPv6 address": (None, "::1", 400),
    "a name given": (["pep.example"], "pep.example:443", 200),
    "loopback when a name is given": (["pep.example"], "localhost", 400),
    "any name": (["*"], "anything.example", 200),
}


@pytest.mark.parametrize("name", list(HOSTS))
def test_only_the_servers_host_names_are_answered(name):
    hosts, header, status = HOSTS[name]
    options = {} if hosts is None else {"allowed_hosts": hosts}
    with local(web.create_app(scan_program=CLI, **options)) as c:
        for answer in (c.get("/api/info", headers={"host": header}),
                       c.post("/api/evaluate", json=request(), headers={"host": header})):
            assert answer.status_code == status, answer.text
            if status == 400:
                assert "Host header" in answer.json()["detail"]


@pytest.mark.parametrize("host, names", [
    ("127.0.0.1", ["127.0.0.1", "localhost", "[::1]"]),
    ("::1", ["[::1]", "127.0.0.1", "localhost"]),
    ("localhost", ["localhost", "127.0.0.1", "[::1]"]),
    ("192.0.2.7", ["192.0.2.7"]),
])
def test_the_serve_command_answers_the_names_it_listens_on(host, names):
    assert sorted(web.listening_hosts(host)) == sorted(names)


def test_every_interface_adds_the_machines_names():
    names = web.listening_hosts("0.0.0.0")
    assert {"0.0.0.0", "127.0.0.1", "localhost", socket.gethostname().lower()} <= set(names)


# (Content-Type header or None for none, status)
MEDIA_TYPES = {
    "none": (None, 415),
    "text/plain (a page of another site sends it without asking)": ("text/plain", 415),
    "a form": ("application/x-www-form-urlencoded", 415),
    "multipart": ("multipart/form-data; boundary=x", 415),
    "a look-alike": ("application/jsonp", 415),
    "JSON": ("application/json", 200),
    "JSON with a charset": ("application/json; charset=utf-8", 200),
    "JSON in capitals": ("Application/JSON", 200),
}


@pytest.mark.parametrize("route", ["/api/evaluate", "/api/scan"])
@pytest.mark.parametrize("name", list(MEDIA_TYPES))
def test_a_body_must_be_sent_as_json(client, name, route):
    media_type, status = MEDIA_TYPES[name]
    if status == 200 and route == "/api/scan" and not PROGRAM:
        pytest.skip("PION_PROGRAM not given; CTest gives it")
    headers = {} if media_type is None else {"content-type": media_type}
    answer = client.post(route, content=json.dumps(request()).encode(), headers=headers)
    assert answer.status_code == status, answer.text
    if status == 415:
        assert "application/json" in answer.json()["detail"]


# ---------------------------------------------------------------- limits


def test_a_body_beyond_the_limit_is_refused_before_it_is_parsed(client):
    big = request(minus_t_GeV2={"values": [0.2] * 20000})
    text_body = json.dumps(big).encode()
    assert len(text_body) > web.MAX_BODY_BYTES
    answer = client.post("/api/evaluate", content=text_body,
                         headers={"content-type": "application/json"})
    assert answer.status_code == 413
    assert answer.json() == {"detail": "the request body is larger than the limit of 65536 bytes"}

    # Without a Content-Length (chunked), counted while it is read.
    def chunks():
        for k in range(0, len(text_body), 8192):
            yield text_body[k:k + 8192]

    answer = client.post("/api/evaluate", content=chunks(),
                         headers={"content-type": "application/json"})
    assert answer.status_code == 413
    # Just inside the limit it is read (and here refused only for its values).
    small = json.dumps(request(minus_t_GeV2={"values": [0.2] * 100})).encode()
    assert client.post("/api/evaluate", content=small,
                       headers={"content-type": "application/json"}).status_code == 200


def test_the_body_limit_stops_reading_at_the_limit():
    """The middleware reads no more than the limit (and a chunk) of an endless body."""
    received = []
    sent = []

    async def app(scope, receive, send):  # never reached
        raise AssertionError("the application was called")

    async def receive():
        received.append(1)
        return {"type": "http.request", "body": b"x" * 1000, "more_body": True}

    async def send(message):
        sent.append(message)

    limited = web.BodyLimit(app, 10_000)
    anyio.run(limited, {"type": "http", "headers": []}, receive, send)
    assert len(received) == 11
    assert sent[0]["status"] == 413


def test_a_malformed_content_length_is_refused(client):
    answer = client.post("/api/evaluate", content=b"{}",
                         headers={"content-type": "application/json", "content-length": "x"})
    assert answer.status_code == 400


def test_an_evaluation_beyond_the_time_limit_answers_503():
    release = threading.Event()
    app = web.create_app(scan_program=CLI, time_limit_s=0.2,
                         before_evaluation=lambda points: release.wait(30))
    try:
        with local(app) as c:
            answer = c.post("/api/evaluate", json=request())
    finally:
        release.set()
    assert answer.status_code == 503
    assert answer.json()["detail"].startswith("the evaluation took longer than the limit of 0.2 s")


def test_a_scan_beyond_the_time_limit_is_ended():
    with pytest.raises(web.Refusal) as refused:
        web.run_scan("/bin/sleep", ["30"], 0.2)
    assert refused.value.status_code == 503


def test_a_large_evaluation_does_not_stall_a_small_one():
    """The large request waits in its worker thread until the small one has been
    answered: were the evaluation on the event loop, the small one could not be."""
    started, release = threading.Event(), threading.Event()

    def hold_large(points):
        if points > 10_000:
            started.set()
            release.wait(60)

    app = web.create_app(scan_program=CLI, before_evaluation=hold_large)
    answers = {}
    with local(app) as c:
        def large():
            answers["large"] = c.post("/api/evaluate",
                                      json=request(minus_t_GeV2={"stop": 1.0, "step": 2e-5}))

        thread = threading.Thread(target=large)
        thread.start()
        try:
            assert started.wait(60)
            answers["small"] = c.post("/api/evaluate", json=request())
            large_still_running = thread.is_alive()
        finally:
            release.set()
            thread.join(60)
    assert answers["small"].status_code == 200
    assert large_still_running
    assert answers["large"].status_code == 200
    assert answers["large"].json()["points"] > 10_000


def answered(call, wait_s=60):
    """The answer of `call()` on a thread of its own, or None if it has none
    within `wait_s` (it waits for something the test holds)."""
    found = []
    thread = threading.Thread(target=lambda: found.append(call()), daemon=True)
    thread.start()
    thread.join(wait_s)
    return found[0] if found else None


def in_flight_becomes(c, expected, wait_s=60):
    """Whether /api/info shows `expected` in flight within `wait_s`."""
    deadline = time.monotonic() + wait_s
    while time.monotonic() < deadline:
        if c.get("/api/info").json()["in_flight"] == expected:
            return True
        time.sleep(0.02)
    return False


SMALL_BODY = request(minus_t_GeV2={"values": [0.2, 0.3]})  # 2 points
LARGE_BODY = request(minus_t_GeV2=None, theta_deg={"start": 0, "stop": 99.9, "step": 0.1})
# The lanes, each with the bounds that two requests of it fill: the app's
# options, a request of the lane and its points, what /api/info shows when it is
# full, and a request of the other lane.
LANES = {
    "large": ({"max_points": 1000, "max_points_in_flight": 2000, "small_points": 100},
              LARGE_BODY, 1000, {"small_requests": 0, "large_points": 2000}, SMALL_BODY),
    "small": ({"max_small_in_flight": 2, "small_points": 100},
              SMALL_BODY, 2, {"small_requests": 2, "large_points": 0}, LARGE_BODY),
}


@pytest.mark.parametrize("lane", list(LANES))
def test_a_request_beyond_the_bound_in_flight_is_refused_at_once(lane):
    """Two requests of a lane fill it (the large lane: one evaluated, one
    waiting; the small one: both evaluated), held in the evaluation; a third
    is answered 503 with Retry-After while they are held, and a request of the
    other lane is answered 200."""
    options, body, points, full, other = LANES[lane]
    release = threading.Event()

    def hold(n):
        if n == points:
            release.wait(60)

    app = web.create_app(scan_program=CLI, before_evaluation=hold, **options)
    with local(app) as c:
        try:
            held = [threading.Thread(target=lambda: answers.append(
                c.post("/api/evaluate", json=body))) for _ in range(2)]
            answers = []
            for thread in held:
                thread.start()
            assert in_flight_becomes(c, full)
            refused = [answered(lambda: c.post("/api/evaluate", json=body)),
                       answered(lambda: c.post("/api/scan", json=body))]
            through = answered(lambda: c.post("/api/evaluate", json=other))
            still_held = [thread.is_alive() for thread in held]
        finally:
            release.set()
            for thread in held:
                thread.join(60)
        assert in_flight_becomes(c, {"small_requests": 0, "large_points": 0})
    assert still_held == [True, True]
    for answer in refused:
        assert answer is not None and answer.status_code == 503, answer
        assert answer.headers["retry-after"] == str(web.RETRY_AFTER_S)
        assert "in flight" in answer.json()["detail"]
    assert through is not None and through.status_code == 200
    assert [a.status_code for a in answers] == [200, 200]
    assert [a.json()["points"] for a in answers] == [points, points]


def test_a_request_past_its_time_is_answered_and_its_work_stopped(monkeypatch):
    """A large request held in its first piece of evaluation and one waiting
    behind it both run out of time (503); the waiting one gives its points
    back at once, the held one when its thread stops, after its first piece:
    the other pieces are not evaluated."""
    pieces = []
    reached, release = threading.Event(), threading.Event()
    evaluate = web.columns.evaluate

    def first_piece_held(*arguments, **options):
        pieces.append(1)
        reached.set()
        release.wait(60)
        return evaluate(*arguments, **options)

    monkeypatch.setattr(web.columns, "evaluate", first_piece_held)
    body = request(minus_t_GeV2=None, theta_deg={"start": 0, "stop": 179.99, "step": 0.0025})
    points = web.plan_body(json.dumps(body).encode()).points
    assert points > 2 * web.EVALUATION_PIECE_POINTS
    app = web.create_app(scan_program=CLI, time_limit_s=5)
    with local(app) as c:
        try:
            first = threading.Thread(target=lambda: answers.append(
                c.post("/api/evaluate", json=body)))
            answers = []
            first.start()
            assert reached.wait(60)
            waiting = answered(lambda: c.post("/api/evaluate", json=body))
            first.join(60)
            left = c.get("/api/info").json()["in_flight"]
        finally:
            release.set()
        assert in_flight_becomes(c, {"small_requests": 0, "large_points": 0})
    for answer in (answers[0], waiting):
        assert answer.status_code == 503
        assert answer.json()["detail"].startswith("the evaluation took longer than the limit")
    assert left == {"small_requests": 0, "large_points": points}
    assert pieces == [1]


# ---------------------------------------------------------------- the page


def test_the_page_and_its_modules_are_served_with_a_strict_policy(client):
    folder = web.STATIC_FOLDER
    names = sorted(path.name for path in folder.iterdir())
    assert {"index.html", "style.css", "app.js", "state.js", "api.js", "chart.js",
            "table.js"} <= set(names)
    media = {".html": "text/html", ".js": "text/javascript", ".css": "text/css"}
    for name in names:
        route = "/" if name == "index.html" else "/" + name
        answer = client.get(route)
        assert answer.status_code == 200
        assert answer.content == (folder / name).read_bytes()
        assert answer.headers["content-type"] == media[pathlib.Path(name).suffix] + "; charset=utf-8"
        assert "default-src 'self'" in answer.headers["content-security-policy"]
        assert answer.headers["x-content-type-options"] == "nosniff"
        head = client.head(route)
        assert head.status_code == 200 and head.content == b""
        assert head.headers["content-length"] == str(len(answer.content))
        assert head.headers["content-type"] == answer.headers["content-type"]
    # The page loads its entry module, and every module what it imports, from here.
    assert b'<script type="module" src="app.js"></script>' in client.get("/").content
    for name in names:
        if name.endswith(".js"):
            for imported in re.findall(r'from "\./([a-z]+\.js)"', (folder / name).read_text()):
                assert client.get("/" + imported).status_code == 200, (name, imported)
    for path in ("/index.html", "/web/app.js", "/static/app.js", "/../server.py",
                 "/%2e%2e/server.py", "/data"):
        assert client.get(path).status_code == 404


def test_the_openapi_description_has_the_schemas_of_requests_and_answers(client):
    description = client.get("/openapi.json").json()
    paths = description["paths"]
    assert set(paths) == {"/api/evaluate", "/api/scan", "/api/info"}
    schemas = description["components"]["schemas"]
    assert {"cutoffs_GeV", "W_GeV", "Q2_GeV2", "minus_t_GeV2", "theta_deg", "eps",
            "phi_deg"} <= set(schemas["EvaluateRequest"]["properties"])

    def named(schema):  # the component a schema refers to
        return re.fullmatch(r'.*"#/components/schemas/(\w+)".*', json.dumps(schema)).group(1)

    def schema_of(route, method, code):
        content = paths[route][method]["responses"][str(code)]["content"]["application/json"]
        return named(content["schema"])

    assert schema_of("/api/evaluate", "post", 200) == "EvaluateResponse"
    assert schema_of("/api/info", "get", 200) == "InfoResponse"
    for route in ("/api/evaluate", "/api/scan"):
        for code in (400, 413, 415, 422, 503):
            assert schema_of(route, "post", code) == "ErrorResponse"
    (table_format,) = [p for p in paths["/api/scan"]["post"]["parameters"]
                       if p["name"] == "format"]
    assert schemas[named(table_format["schema"])]["enum"] == ["csv", "json"]
    # The answers are what the schemas say, field for field.
    content = client.post("/api/evaluate", json=request()).json()
    assert set(content) == set(web.EvaluateResponse.__fields__)
    parsed = web.EvaluateResponse.parse_obj(content)
    assert content["measured"] and set(content["measured"][0]) <= set(
        type(parsed.measured[0]).__fields__)
    info = client.get("/api/info").json()
    assert set(info) == set(web.InfoResponse.__fields__)
    web.InfoResponse.parse_obj(info)
    assert info["max_points"] == 100_000 and info["max_body_bytes"] == 65536
    assert info["max_points_in_flight"] == web.MAX_POINTS_IN_FLIGHT
    assert info["in_flight"] == {"small_requests": 0, "large_points": 0}
    assert info["statuses"] == [pep.status_text(code) for code in range(6)]
    detail = client.post("/api/evaluate", json=request(W_GeV=1.0)).json()
    web.schemas.ErrorResponse.parse_obj(detail)


def test_the_server_module_gives_the_web_packages_names():
    for name in server.__all__:
        if name != "WEB_FILES":
            assert getattr(server, name) is getattr(web, name), name
    assert server.WEB_FILES["/"] == ("index.html", "text/html; charset=utf-8")
    assert server.WEB_FILES["/chart.js"] == ("chart.js", "text/javascript; charset=utf-8")


def start_serve(*arguments):
    environment = dict(os.environ)
    if CLI:
        environment["PION_CLI"] = CLI
    process = subprocess.Popen([sys.executable, "-m", "pion_electroproduction", "serve",
                                *arguments], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True, env=environment)
    return process


def test_the_serve_command_prints_its_address_and_serves_on_loopback():
    process = start_serve("--port", "0", "--allow-host", "pep.example")
    try:
        line = []
        reader = threading.Thread(target=lambda: line.append(process.stdout.readline()))
        reader.start()
        reader.join(60)
        assert line and line[0].startswith("Serving the pion_electroproduction page at "
                                           "http://127.0.0.1:"), line
        address = line[0].split()[5]
        with urllib.request.urlopen(address + "api/info", timeout=30) as answer:
            assert json.load(answer)["version"] == pep.__version__
        with urllib.request.urlopen(address, timeout=30) as answer:
            assert b'<form id="form"' in answer.read()
        # The names it listens on, and the one it was given, but no other.
        for host, status in (("localhost", 200), ("pep.example", 200), ("rebound.example", 400)):
            asked = urllib.request.Request(address + "api/info", headers={"Host": host})
            try:
                with urllib.request.urlopen(asked, timeout=30) as answer:
                    code = answer.status
            except urllib.error.HTTPError as error:
                code = error.code
                error.close()
            assert code == status, host
    finally:
        process.send_signal(signal.SIGINT)
        try:
            _, error = process.communicate(timeout=30)
        finally:
            process.kill()
            process.communicate()
    assert process.returncode == 0, error


def test_the_serve_command_reports_a_port_it_cannot_take():
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen(1)
        port = taken.getsockname()[1]
        process = start_serve("--port", str(port))
        _, error = process.communicate(timeout=60)
    assert process.returncode == 2
    assert f"serve: cannot listen on 127.0.0.1:{port}" in error
    process = start_serve("--port", "70000")
    _, error = process.communicate(timeout=60)
    assert process.returncode == 2 and "--port 70000" in error
