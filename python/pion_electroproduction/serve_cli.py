"""The ``serve`` command: the web page and the HTTP API of the model.

::

    python3 -m pion_electroproduction serve [--host 127.0.0.1] [--port 8000] [--cli PATH]
                                            [--allow-host NAME ...]

It binds 127.0.0.1 (this machine only) unless ``--host`` says otherwise,
prints the page's address and serves until interrupted (Ctrl-C). It answers
only requests whose Host header names a name it listens on (the loopback
names for 127.0.0.1; ``--allow-host`` adds one). Needs FastAPI and uvicorn
(Debian: python3-fastapi, python3-uvicorn).
"""

from __future__ import annotations

import argparse
import sys
from typing import Any

__all__ = ["add_parser"]


def add_parser(subparsers: Any) -> argparse.ArgumentParser:
    """Adds the ``serve`` command to the package's command line."""
    parser = subparsers.add_parser(
        "serve", help="the web page and HTTP API on a local address",
        description="Serves the model's web page (a form, figures, a table, downloads) and its "
                    "HTTP API (POST /api/evaluate, POST /api/scan; described at /openapi.json) "
                    "until interrupted, and prints the address.")
    parser.add_argument("--host", default="127.0.0.1",
                        help="the address to listen on (default 127.0.0.1: this machine only; "
                             "0.0.0.0 for every network interface)")
    parser.add_argument("--port", type=int, default=8000,
                        help="the TCP port (default 8000; 0 picks a free one)")
    parser.add_argument("--cli", default=None, metavar="PATH",
                        help="the scan program pion_electroproduction-cli, which writes the "
                             "downloads (default: $PION_CLI, else beside the package's build "
                             "tree or installation, beside the Python interpreter, or on PATH)")
    parser.add_argument("--allow-host", action="append", default=[], metavar="NAME",
                        help="a name the Host header of a request may give besides those the "
                             "server listens on (127.0.0.1, localhost and [::1] on loopback; "
                             "also the machine's names for 0.0.0.0), e.g. the name of a proxy "
                             "in front; repeatable; * for any")
    parser.set_defaults(func=_serve)
    return parser


def _serve(arguments: argparse.Namespace) -> int:
    if not 0 <= arguments.port <= 65535:
        print(f"serve: --port {arguments.port} is not a TCP port (0 ... 65535)", file=sys.stderr)
        return 2
    try:
        from . import web
    except ImportError as error:
        print(f"serve: {error}; the web page needs FastAPI and uvicorn "
              "(Debian: apt-get install python3-fastapi python3-uvicorn)", file=sys.stderr)
        return 2
    try:
        return web.serve(arguments.host, arguments.port, arguments.cli, arguments.allow_host)
    except KeyboardInterrupt:
        return 0
