"""The web page of the model and its HTTP API (FastAPI), served by
``python3 -m pion_electroproduction serve``.

Routes
------
``GET /``
    The page (``static/index.html``, its ES modules ``app.js``, ``state.js``,
    ``api.js``, ``chart.js``, ``table.js`` and ``style.css``).
``POST /api/evaluate``
    The model on a grid of points: JSON in, JSON out. The values are those of
    :func:`pion_electroproduction.evaluate` bit for bit.
``POST /api/scan?format=csv|json``
    The same points as a table written by the scan command
    (``pion_electroproduction-cli scan``), byte for byte what it writes.
``GET /api/info``
    The version, the limits and whether the scan command was found.
``GET /openapi.json``
    The OpenAPI description of the API, with the schemas of the requests and
    the answers.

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
list, needs ``eps``) adds dσ/dt(ε, φ). ``E_gamma_GeV`` instead of ``W_GeV``
is a real photon of that laboratory energy (Q² = 0, W² = M_p² + 2 M_p E_γ;
``Q2_GeV2`` then 0 or left out); at Q² = 0 ``eps`` is the degree of linear
polarisation P, ``phi_deg`` the angle ψ to the reaction plane, and the
response has the column ``beam_asymmetry`` (Σ) and ``photon`` (E_γ and W).
A range has the values start + i·step,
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
with it. More points than :data:`MAX_POINTS` give 400 (also a range of more
values than the doubles count), a body larger than :data:`MAX_BODY_BYTES` 413
(checked while it is read, before it is parsed), a body not sent as
``application/json`` 415, a Host header that names none of the server's
names 400, a request beyond the bounds of the requests in flight 503 at once
with Retry-After, one that takes longer than :data:`TIME_LIMIT_S` 503.

Safety
------
No file system path comes from a request: the page's files are read once at
start and served from memory, the scan command is found at start (``--cli``,
``$PION_CLI``, beside the package in a build tree or an installation, beside
the Python interpreter, or on ``PATH``) and its arguments are built from
validated numbers; its table goes to a pipe, and nothing is written to disk.
The evaluation runs on worker threads (the library releases the GIL), the
small requests on threads of their own (:mod:`.admission`), so that a large
request does not stall the others.

Modules
-------
:mod:`.schemas` (the request and response models), :mod:`.planning` (a
request's points, or its refusal), :mod:`.columns` (the evaluation in pieces
and the columns' JSON), :mod:`.scan` (the scan command), :mod:`.admission`
(the ways to the worker threads and their bounds), :mod:`.middleware` (Host,
media type, body size), :mod:`.static` (the page's files), :mod:`.routes`
(the API's routes), :mod:`.app` (:func:`create_app`), :mod:`.serving`
(:func:`serve`).
"""

from __future__ import annotations

from .admission import (
    MAX_POINTS_IN_FLIGHT,
    MAX_SMALL_IN_FLIGHT,
    RETRY_AFTER_S,
    SMALL_POINTS,
    TIME_LIMIT_S,
    Lanes,
)
from .app import create_app
from .columns import (
    EVALUATION_PIECE_POINTS,
    MANY_POINTS,
    NUMBERS_TEXT,
    PIECE_POINTS,
    SETTING_TOLERANCE,
    Column,
    Stopped,
    encode_response,
    evaluate_plan,
    measured_points,
)
from .middleware import LOOPBACK_HOSTS, MAX_BODY_BYTES, AllowedHosts, BodyLimit, JsonBodies
from .planning import (
    MAX_POINTS,
    PI_F,
    STEP_COUNT_TOLERANCE,
    Axis,
    Plan,
    Refusal,
    plan_body,
    plan_request,
)
from .scan import CLI_ENVIRONMENT, CLI_NAME, find_scan_program, run_scan
from .schemas import (
    OBSERVABLES,
    Cutoffs,
    DegreeAxis,
    EvaluateRequest,
    EvaluateResponse,
    InfoResponse,
    MinusTAxis,
    RangeStart,
    Real,
    TableFormat,
)
from .serving import listening_hosts, serve
from .static import CONTENT_SECURITY_POLICY, STATIC_FOLDER, static_files

__all__ = [
    "create_app", "serve", "listening_hosts",
    "plan_body", "plan_request", "evaluate_plan", "encode_response", "measured_points",
    "find_scan_program", "run_scan", "static_files",
    "Refusal", "Stopped", "Axis", "Plan", "Column", "Lanes",
    "BodyLimit", "AllowedHosts", "JsonBodies",
    "Real", "RangeStart", "Cutoffs", "MinusTAxis", "DegreeAxis", "EvaluateRequest",
    "EvaluateResponse", "InfoResponse", "TableFormat", "OBSERVABLES",
    "MAX_BODY_BYTES", "MAX_POINTS", "TIME_LIMIT_S", "MAX_POINTS_IN_FLIGHT", "SMALL_POINTS",
    "MAX_SMALL_IN_FLIGHT", "RETRY_AFTER_S", "MANY_POINTS", "PIECE_POINTS",
    "EVALUATION_PIECE_POINTS",
    "SETTING_TOLERANCE", "PI_F", "STEP_COUNT_TOLERANCE", "CLI_NAME", "CLI_ENVIRONMENT",
    "NUMBERS_TEXT", "LOOPBACK_HOSTS", "CONTENT_SECURITY_POLICY", "STATIC_FOLDER",
]
