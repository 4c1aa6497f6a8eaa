"""The web page and its HTTP API, as this module gave them before they became
the subpackage :mod:`pion_electroproduction.web` (which see): the same names,
for the code that imports them from here."""

from __future__ import annotations

from .web import (
    CLI_ENVIRONMENT,
    CLI_NAME,
    CONTENT_SECURITY_POLICY,
    MANY_POINTS,
    MAX_BODY_BYTES,
    MAX_POINTS,
    NUMBERS_TEXT,
    OBSERVABLES,
    PI_F,
    SETTING_TOLERANCE,
    STEP_COUNT_TOLERANCE,
    TIME_LIMIT_S,
    Axis,
    BodyLimit,
    Column,
    Cutoffs,
    DegreeAxis,
    EvaluateRequest,
    MinusTAxis,
    Plan,
    RangeStart,
    Real,
    Refusal,
    create_app,
    evaluate_plan,
    find_scan_program,
    measured_points,
    plan_request,
    run_scan,
    serve,
)
from .web.static import static_files as _static_files

__all__ = [
    "create_app", "serve", "plan_request", "evaluate_plan", "measured_points",
    "find_scan_program", "run_scan", "Refusal", "Axis", "Plan", "Column", "BodyLimit",
    "Real", "RangeStart", "Cutoffs", "MinusTAxis", "DegreeAxis", "EvaluateRequest",
    "OBSERVABLES", "MAX_BODY_BYTES", "MAX_POINTS", "TIME_LIMIT_S", "MANY_POINTS",
    "SETTING_TOLERANCE", "PI_F", "STEP_COUNT_TOLERANCE", "CLI_NAME", "CLI_ENVIRONMENT",
    "NUMBERS_TEXT", "CONTENT_SECURITY_POLICY", "WEB_FILES",
]

#: The page's files: route → (file name in web/static/, media type).
WEB_FILES = {route: ("index.html" if route == "/" else route[1:], f"{media_type}; charset=utf-8")
             for route, (_, media_type) in _static_files().items()}
