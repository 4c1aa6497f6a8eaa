"""The commands of the package: ``python3 -m pion_electroproduction COMMAND ...``.

Every module ``<name>_cli.py`` of the package that defines
``add_parser(subparsers)`` adds a command: it calls ``subparsers.add_parser``
and sets ``func`` (a callable taking the parsed arguments and returning the
exit status) with ``set_defaults``. ``plot_cli`` adds ``plot``.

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


def command_modules() -> List[str]:
    """The names of the package's command modules (``*_cli``), sorted."""
    package = importlib.import_module(__package__ or "pion_electroproduction")
    return sorted(m.name for m in pkgutil.iter_modules(package.__path__) if m.name.endswith("_cli"))


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python3 -m pion_electroproduction",
        description="Cross sections of gamma* p -> pi+ n in a Regge-exchange model.",
    )
    parser.add_argument("--version", action="version", version=f"%(prog)s {__version__}")
    subparsers = parser.add_subparsers(title="commands", dest="command", metavar="COMMAND")
    for name in command_modules():
        module = importlib.import_module(f".{name}", __package__ or "pion_electroproduction")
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
