"""The ASGI application: FastAPI with the API's and the page's routes, behind
the Host check, the JSON media type check and the body-size limit."""

from __future__ import annotations

from typing import Any, Callable, Optional, Sequence

from fastapi import FastAPI, Request
from fastapi.exceptions import RequestValidationError
from fastapi.responses import JSONResponse

from .. import __version__
from .admission import (
    MAX_POINTS_IN_FLIGHT,
    MAX_SMALL_IN_FLIGHT,
    SMALL_POINTS,
    TIME_LIMIT_S,
    Lanes,
)
from .columns import NUMBERS_TEXT
from .middleware import LOOPBACK_HOSTS, MAX_BODY_BYTES, AllowedHosts, BodyLimit, JsonBodies
from .planning import MAX_POINTS, Refusal, validation_detail
from .routes import ApiSettings, api_router
from .scan import find_scan_program
from .static import static_files, static_router

__all__ = ["create_app"]


def create_app(*, scan_program: Optional[str] = None, max_points: int = MAX_POINTS,
               max_body_bytes: int = MAX_BODY_BYTES, time_limit_s: float = TIME_LIMIT_S,
               max_points_in_flight: int = MAX_POINTS_IN_FLIGHT,
               small_points: int = SMALL_POINTS, max_small_in_flight: int = MAX_SMALL_IN_FLIGHT,
               allowed_hosts: Sequence[str] = LOOPBACK_HOSTS,
               before_evaluation: Optional[Callable[[int], None]] = None) -> Any:
    """The ASGI application (FastAPI behind the Host check, the JSON media
    type check and the body-size limit).

    Parameters
    ----------
    scan_program : str, optional
        The scan program for the downloads; found by :func:`.find_scan_program`
        when omitted. The download routes answer 503 when there is none.
    max_points, max_body_bytes, time_limit_s
        The limits per request.
    max_points_in_flight, small_points, max_small_in_flight
        The bounds of the requests in flight (see :mod:`.admission`);
        ``max_points_in_flight`` at least ``max_points``.
    allowed_hosts : sequence of str
        The names the Host header may give (default: the loopback names
        127.0.0.1, localhost, [::1]); "*" for any.
    before_evaluation : callable, optional
        Called on the worker thread with the number of points just before each
        evaluation (for instrumentation).
    """
    if max_points_in_flight < max_points:
        raise ValueError(f"max_points_in_flight ({max_points_in_flight}) is below max_points "
                         f"({max_points}): a request of the most points could never be taken")
    program = find_scan_program(scan_program)
    lanes = Lanes(max_points_in_flight=max_points_in_flight, small_points=small_points,
                  max_small_in_flight=max_small_in_flight)
    app = FastAPI(
        title="pion_electroproduction",
        version=__version__,
        description=(
            "Cross sections of γ* p → π⁺ n in a Regge-exchange model (π and ρ exchange). "
            "POST /api/evaluate evaluates a grid of points (values bit for bit those of "
            "pion_electroproduction.evaluate); POST /api/scan gives the scan command's table "
            f"of the same points. Units in the names. Numbers: {NUMBERS_TEXT}. Limits: "
            f"{max_body_bytes} bytes of body (413), {max_points} points (400), "
            f"{time_limit_s:g} s (503) per request; {max_points_in_flight} points of large "
            f"requests in flight (beyond: 503 with Retry-After); a bad value gives 422 naming "
            "its field; a body must be sent as application/json (415)."),
        docs_url=None, redoc_url=None)

    @app.exception_handler(Refusal)
    async def refused(request: Request, refusal: Refusal) -> JSONResponse:
        return JSONResponse(status_code=refusal.status_code, content={"detail": refusal.detail},
                            headers=refusal.headers or None)

    @app.exception_handler(RequestValidationError)
    async def invalid(request: Request, error: RequestValidationError) -> JSONResponse:
        return JSONResponse(status_code=422, content={"detail": validation_detail(error.errors())})

    settings = ApiSettings(scan_program=program, max_points=max_points,
                           max_body_bytes=max_body_bytes, time_limit_s=time_limit_s,
                           lanes=lanes, before_evaluation=before_evaluation)
    app.include_router(api_router(settings))
    app.include_router(static_router(static_files()))
    return AllowedHosts(JsonBodies(BodyLimit(app, max_body_bytes)), allowed_hosts)
