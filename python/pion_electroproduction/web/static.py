"""The page's files (``static/``): read once at start, served from memory
under a strict content security policy; no path comes from a request."""

from __future__ import annotations

from pathlib import Path
from typing import Any, Callable, Coroutine, Dict, Tuple

from fastapi import APIRouter
from fastapi.responses import Response

__all__ = ["STATIC_FOLDER", "MEDIA_TYPES", "CONTENT_SECURITY_POLICY", "static_files",
           "static_router"]

#: The folder of the page's files.
STATIC_FOLDER = Path(__file__).resolve().parent / "static"
#: The media types of the page's files, by suffix (text: Starlette adds the
#: charset, UTF-8).
MEDIA_TYPES = {".html": "text/html", ".js": "text/javascript", ".css": "text/css"}
#: The page loads nothing from elsewhere.
CONTENT_SECURITY_POLICY = ("default-src 'self'; img-src 'self' data:; style-src 'self'; "
                           "script-src 'self'; connect-src 'self'; frame-ancestors 'none'")


def static_files(folder: Path = STATIC_FOLDER) -> Dict[str, Tuple[bytes, str]]:
    """The route, the bytes and the media type of every file of the page:
    index.html at "/", every other at "/NAME"."""
    files = {}
    for path in sorted(folder.iterdir()):
        media_type = MEDIA_TYPES.get(path.suffix)
        if media_type is None or not path.is_file():
            continue
        route = "/" if path.name == "index.html" else "/" + path.name
        files[route] = (path.read_bytes(), media_type)
    return files


def _page_route(content: bytes, media_type: str) -> Callable[[], Coroutine[Any, Any, Response]]:
    async def page() -> Response:
        return Response(content, media_type=media_type,
                        headers={"Content-Security-Policy": CONTENT_SECURITY_POLICY,
                                 "X-Content-Type-Options": "nosniff",
                                 "Cache-Control": "no-cache"})
    return page


def static_router(files: Dict[str, Tuple[bytes, str]]) -> APIRouter:
    """GET and HEAD routes of the page's files (outside the API's description)."""
    router = APIRouter()
    for route, (content, media_type) in files.items():
        router.add_api_route(route, _page_route(content, media_type), methods=["GET", "HEAD"],
                             include_in_schema=False)
    return router
