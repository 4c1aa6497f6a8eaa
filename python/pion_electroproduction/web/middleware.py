"""The ASGI middleware in front of the API, each refusing a request before
anything reads or parses its body: a Host header that names none of the
server's names (400), a body in a media type other than JSON (415), a body
larger than the limit (413)."""

from __future__ import annotations

import json
from typing import Any, Iterable, List, Optional, Tuple

__all__ = ["MAX_BODY_BYTES", "LOOPBACK_HOSTS", "BodyLimit", "AllowedHosts", "JsonBodies",
           "host_name"]

#: The largest request body, bytes (checked while the body is read).
MAX_BODY_BYTES = 64 * 1024
#: The Host names of a server on the loopback interface.
LOOPBACK_HOSTS = ("127.0.0.1", "localhost", "[::1]")

# The methods whose requests carry a body.
_WITH_BODY = frozenset({"POST", "PUT", "PATCH"})


async def _refuse(send: Any, status: int, detail: str,
                  headers: Iterable[Tuple[bytes, bytes]] = ()) -> None:
    body = json.dumps({"detail": detail}, ensure_ascii=False).encode("utf-8")
    await send({"type": "http.response.start", "status": status,
                "headers": [(b"content-type", b"application/json"),
                            (b"content-length", str(len(body)).encode()),
                            (b"connection", b"close"), *headers]})
    await send({"type": "http.response.body", "body": body})


def _header(scope: Any, name: bytes) -> Optional[bytes]:
    for key, value in scope.get("headers", []):
        if key == name:
            return bytes(value)
    return None


class BodyLimit:
    """ASGI middleware: refuses (413) a request body larger than `limit` bytes,
    by its Content-Length or while it is read, before anything parses it."""

    def __init__(self, app: Any, limit: int) -> None:
        self.app = app
        self.limit = limit

    async def __call__(self, scope: Any, receive: Any, send: Any) -> None:
        if scope["type"] != "http":
            await self.app(scope, receive, send)
            return
        too_large = f"the request body is larger than the limit of {self.limit} bytes"
        declared_text = _header(scope, b"content-length")
        if declared_text is not None:
            try:
                declared = int(declared_text)
            except ValueError:
                await _refuse(send, 400, "malformed Content-Length")
                return
            if declared > self.limit:
                await _refuse(send, 413, too_large)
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
                await _refuse(send, 413, too_large)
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


def host_name(header: str) -> str:
    """The name of a Host header, without its port, in lower case: "[::1]" of
    "[::1]:8000", "localhost" of "LocalHost:80", "" of a malformed one."""
    text = header.strip().lower()
    if text.startswith("["):
        end = text.find("]")
        rest = text[end + 1:] if end > 0 else "?"
        if end < 0 or (rest and not (rest.startswith(":") and rest[1:].isdigit())):
            return ""
        return text[:end + 1]
    name, colon, port = text.rpartition(":")
    if not colon:
        return text
    return name if port.isdigit() and ":" not in name else ""


class AllowedHosts:
    """ASGI middleware: answers 400 to a request whose Host header names no
    name in `hosts` (compared without the port and the case), so that a page
    of another site whose name was made to resolve to this server's address
    (DNS rebinding) cannot read its answers. A name "*" allows every Host."""

    def __init__(self, app: Any, hosts: Iterable[str]) -> None:
        self.app = app
        self.hosts = frozenset(host_name(h) if h != "*" else "*" for h in hosts)

    async def __call__(self, scope: Any, receive: Any, send: Any) -> None:
        if scope["type"] != "http" or "*" in self.hosts:
            await self.app(scope, receive, send)
            return
        header = _header(scope, b"host")
        name = host_name(header.decode("latin-1")) if header is not None else ""
        if name not in self.hosts or not name:
            await _refuse(send, 400, "the Host header names no name this server answers to "
                                     "(serve --allow-host NAME adds one)")
            return
        await self.app(scope, receive, send)


class JsonBodies:
    """ASGI middleware: answers 415 to a request with a body (POST, PUT, PATCH)
    whose Content-Type is not application/json, so that a page of another
    site cannot send one without the browser asking this server first (a
    preflight, which it does not grant)."""

    def __init__(self, app: Any) -> None:
        self.app = app

    async def __call__(self, scope: Any, receive: Any, send: Any) -> None:
        if scope["type"] == "http" and scope.get("method") in _WITH_BODY:
            header = _header(scope, b"content-type")
            media_type = (header or b"").split(b";", 1)[0].strip().lower()
            if media_type != b"application/json":
                await _refuse(send, 415, "the request body must be JSON, sent with "
                                         "Content-Type: application/json")
                return
        await self.app(scope, receive, send)
