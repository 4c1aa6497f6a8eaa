"""Serving the application with uvicorn on a socket of its own (``serve``)."""

from __future__ import annotations

import ipaddress
import socket
import sys
from typing import Iterable, List, Optional

from .app import create_app
from .middleware import LOOPBACK_HOSTS
from .scan import CLI_ENVIRONMENT, CLI_NAME, find_scan_program

__all__ = ["listening_hosts", "serve"]


def _bracketed(address: str) -> str:
    return f"[{address}]" if ":" in address else address


def listening_hosts(host: str) -> List[str]:
    """The Host names of a server listening on `host`: the loopback names for a
    loopback address, the address itself for another one, and for every
    interface (0.0.0.0, ::) also the machine's name, its fully qualified name
    and their addresses."""
    names = [_bracketed(host)]
    try:
        address = ipaddress.ip_address(host)
    except ValueError:  # a name, e.g. localhost
        address = None
    loopback = address is not None and (address.is_loopback or address.is_unspecified)
    if host == "localhost" or loopback:
        names += LOOPBACK_HOSTS
    if address is not None and address.is_unspecified:
        machine = socket.gethostname()
        names += [machine, socket.getfqdn(machine)]
        try:
            names += [_bracketed(str(info[4][0])) for info in
                      socket.getaddrinfo(machine, None, type=socket.SOCK_STREAM)]
        except OSError:
            pass
    return list(dict.fromkeys(name.lower() for name in names if name))


def serve(host: str = "127.0.0.1", port: int = 8000, scan_program: Optional[str] = None,
          allowed_hosts: Optional[Iterable[str]] = None) -> int:
    """Serves the page and the API at host:port (port 0: a free port) until
    interrupted; prints the address first. The Host header may name the names
    :func:`listening_hosts` gives and those of `allowed_hosts` ("*": any)."""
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
    hosts = listening_hosts(host) + list(allowed_hosts or ())
    app = create_app(scan_program=scan_program, allowed_hosts=hosts)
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
