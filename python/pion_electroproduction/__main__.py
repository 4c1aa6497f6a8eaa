"""The commands of the package: ``python3 -m pion_electroproduction COMMAND ...``.

Every module of the internal package ``_commands`` that defines
``add_parser(subparsers)`` adds a command: it calls ``subparsers.add_parser``
and sets ``func`` (a callable taking the parsed arguments and returning the
exit status) with ``set_defaults``. ``_commands.plot`` adds ``plot``,
``_commands.fit`` adds ``fit`` and ``compare``, ``_commands.photoproduction``
adds ``compare-photoproduction``. A module ``<name>_cli.py`` at
the top of the package adds its commands the same way (``serve_cli``:
``serve``). The commands come in the order of the modules' names (``fit``,
``photoproduction``, ``plot``, ``serve``, with ``_cli`` left out); where both have a name, the
one of ``_commands`` counts.

Run as a program, a signal that ends a process by default (SIGTERM, SIGHUP,
SIGINT, SIGUSR1, SIGUSR2, SIGALRM) unwinds the command first, so that the
temporary files of its outputs are removed, and then ends the process by that
signal; a signal the process inherited as ignored stays ignored (``nohup``). A
failed memory allocation ends a command with one line and status 2.
"""

from __future__ import annotations

import argparse
import importlib
import os
import pkgutil
import signal
import sys
from typing import List, Optional

from . import __version__

__all__ = ["ENDING_SIGNALS", "build_parser", "command_modules", "main", "run_program"]


_PACKAGE = __package__ or "pion_electroproduction"


def command_modules() -> List[str]:
    """The full names of the package's command modules: those of ``_commands``
    and the top-level ``*_cli`` ones, in the order of their names without
    ``_cli``. Modules without ``add_parser`` are among them (``build_parser``
    skips those)."""
    package = importlib.import_module(_PACKAGE)
    commands = importlib.import_module(f"{_PACKAGE}._commands")
    found = {m.name: f"{_PACKAGE}._commands.{m.name}"
             for m in pkgutil.iter_modules(commands.__path__)}
    for m in pkgutil.iter_modules(package.__path__):
        # A top-level module of a name that _commands has is an older
        # install's copy of it (plot_cli.py, fit_cli.py), left out.
        if m.name.endswith("_cli") and m.name[:-len("_cli")] not in found:
            found[m.name[:-len("_cli")]] = f"{_PACKAGE}.{m.name}"
    return [found[name] for name in sorted(found)]


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python3 -m pion_electroproduction",
        description="Cross sections of gamma* p -> pi+ n in a Regge-exchange model.",
    )
    parser.add_argument("--version", action="version", version=f"%(prog)s {__version__}")
    subparsers = parser.add_subparsers(title="commands", dest="command", metavar="COMMAND")
    for name in command_modules():
        module = importlib.import_module(name)
        if hasattr(module, "add_parser"):
            module.add_parser(subparsers)
    return parser


def main(argv: Optional[List[str]] = None) -> int:
    parser = build_parser()
    arguments = parser.parse_args(argv)
    if getattr(arguments, "func", None) is None:
        parser.print_help(sys.stderr)
        return 2
    return int(arguments.func(arguments) or 0)


#: The signals that end the process by default and unwind a command first.
ENDING_SIGNALS = tuple(
    getattr(signal, name)
    for name in ("SIGTERM", "SIGHUP", "SIGINT", "SIGUSR1", "SIGUSR2", "SIGALRM")
    if hasattr(signal, name)
)


class _Ended(BaseException):
    """Raised by an ending signal's handler: unwinds the command."""

    def __init__(self, number: int):
        super().__init__(number)
        self.number = number


def _end(number: int, frame) -> None:
    raise _Ended(number)


def run_program(argv: Optional[List[str]] = None) -> int:
    """`main` as the program runs it: ending signals unwind the command (its
    temporary files removed) and then end the process by the same signal."""
    for number in ENDING_SIGNALS:
        handler = signal.getsignal(number)
        if handler is signal.SIG_IGN:
            continue
        if number == signal.SIGINT or handler is signal.SIG_DFL:
            signal.signal(number, _end)
    try:
        return main(argv)
    except (_Ended, KeyboardInterrupt) as ended:
        number = ended.number if isinstance(ended, _Ended) else signal.SIGINT
        for other in ENDING_SIGNALS:  # no second unwinding while this one ends
            if signal.getsignal(other) is _end:
                signal.signal(other, signal.SIG_IGN)
        try:
            sys.stdout.flush()
        except (OSError, ValueError):
            pass
        signal.signal(number, signal.SIG_DFL)
        os.kill(os.getpid(), number)
        return 128 + number
    except MemoryError:
        print("error: out of memory", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(run_program())
