"""The routes of the HTTP API on an :class:`~fastapi.APIRouter`: the
evaluation, the scan command's table and the server's information."""

from __future__ import annotations

import time
from dataclasses import dataclass
from typing import Any, Callable, Dict, Optional

from fastapi import APIRouter, Query
from fastapi.responses import Response

from .. import __version__
from ..evaluation import status_text
from .admission import Lanes
from .columns import NUMBERS_TEXT, SETTING_TOLERANCE, encode_response, evaluate_plan
from .planning import Plan, Refusal, plan_request
from .scan import CLI_ENVIRONMENT, CLI_NAME, run_scan
from .schemas import ErrorResponse, EvaluateRequest, EvaluateResponse, InfoResponse, TableFormat

__all__ = ["ApiSettings", "api_router"]


@dataclass(frozen=True)
class ApiSettings:
    """What the routes need: the scan program (None: not found), the limits,
    the lanes and the instrumentation hook."""

    scan_program: Optional[str]
    max_points: int
    max_body_bytes: int
    time_limit_s: float
    lanes: Lanes
    before_evaluation: Optional[Callable[[int], None]] = None


def _refusals(*codes: int) -> Dict[Any, Dict[str, Any]]:
    texts = {
        400: "More points than the limit",
        413: "A body larger than the limit",
        415: "A body not sent as application/json",
        422: "A bad value: one item per field, with the library's status text",
        503: "More requests in flight than the server takes (with Retry-After), or the "
             "evaluation took longer than the limit"}
    return {code: {"model": ErrorResponse, "description": texts[code]} for code in codes}


def api_router(settings: ApiSettings) -> APIRouter:
    """The API's routes with these settings."""
    router = APIRouter()
    lanes = settings.lanes
    limit = settings.time_limit_s

    async def planned(request: EvaluateRequest, deadline: float) -> Plan:
        return await lanes.plan(plan_request, request, settings.max_points, deadline=deadline,
                                time_limit_s=limit)

    @router.get("/api/info", response_model=InfoResponse)
    def info() -> Dict[str, Any]:
        """The version, the limits per request and whether downloads are available."""
        return {"version": __version__, "max_body_bytes": settings.max_body_bytes,
                "max_points": settings.max_points, "time_limit_s": limit,
                "max_points_in_flight": lanes.max_points_in_flight,
                "small_points": lanes.small_points,
                "max_small_in_flight": lanes.small.bound, "in_flight": lanes.in_flight(),
                "scan_available": settings.scan_program is not None, "numbers": NUMBERS_TEXT,
                "setting_tolerance": SETTING_TOLERANCE,
                "statuses": [status_text(code) for code in range(6)]}

    @router.post("/api/evaluate", response_model=EvaluateResponse,
                 responses=_refusals(400, 413, 415, 422, 503))
    async def evaluate_route(request: EvaluateRequest) -> Response:
        """The model at a grid of points: W and Q² fixed, a −t or θ axis, optionally ε
        and a φ axis (φ varying fastest). Every number is the library's double."""
        deadline = time.monotonic() + limit
        plan = await planned(request, deadline)

        def work(stop: Callable[[], bool]) -> bytes:
            if settings.before_evaluation is not None:
                settings.before_evaluation(plan.points)
            return encode_response(evaluate_plan(plan, stop), stop)

        body = await lanes.run(plan.points, work, deadline, limit)
        return Response(body, media_type="application/json")

    @router.post("/api/scan", response_class=Response, responses={
        200: {"description": "The scan command's table (CSV or JSON), byte for byte",
              "content": {"text/csv": {"schema": {"type": "string"}},
                          "application/json": {"schema": {"type": "object"}}}},
        **_refusals(400, 413, 415, 422, 503)})
    async def scan_route(request: EvaluateRequest,
                         format: TableFormat = Query(TableFormat.csv)) -> Response:
        """The table that `pion_electroproduction scan` writes for the same points
        (the command is in the response header X-Scan-Command)."""
        deadline = time.monotonic() + limit
        plan = await planned(request, deadline)
        if settings.scan_program is None:
            raise Refusal(503, f"the scan command ({CLI_NAME}) was not found: give it with "
                               f"serve --cli PATH or ${CLI_ENVIRONMENT}")
        program: str = settings.scan_program
        table_format = format.value
        arguments = plan.scan_arguments(table_format)

        def work(stop: Callable[[], bool]) -> bytes:
            return run_scan(program, arguments, max(0.0, deadline - time.monotonic()), stop)

        table = await lanes.run(plan.points, work, deadline, limit)
        media_type = "text/csv" if table_format == "csv" else "application/json"
        return Response(table, media_type=media_type, headers={
            "Content-Disposition": f'attachment; filename="scan.{table_format}"',
            "X-Scan-Command": plan.scan_command(table_format)})

    return router
