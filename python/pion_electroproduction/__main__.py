"""The commands of the package: ``python3 -m pion_electroproduction COMMAND ...``.

Every module ``<name>_cli.py`` of the package that defines
``add_parser(subparsers)`` adds a command: it calls ``subparsers.add_parser``
and sets ``func`` (a callable taking the parsed arguments and returning the
exit status) with ``set_defaults``. ``plot_cli`` adds ``plot``.
"""

from __future__ import annotations

import argparse
import importlib
import pkgutil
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


if __name__ == "__main__":
    sys.exit(main())
