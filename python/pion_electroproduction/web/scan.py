"""The scan command, which writes the downloads: found once at start, run with
arguments formed from checked numbers, its table read from a pipe."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import time
from pathlib import Path
from typing import Callable, Optional, Sequence

from .planning import Refusal

__all__ = ["CLI_NAME", "CLI_ENVIRONMENT", "find_scan_program", "run_scan"]

#: The name of the scan program, and the environment variable that names it.
CLI_NAME = "pion_electroproduction-cli"
CLI_ENVIRONMENT = "PION_CLI"

# How often a running scan looks whether its request was given up, seconds.
_POLL_S = 0.1


def find_scan_program(explicit: Optional[str] = None) -> Optional[str]:
    """The scan program: `explicit`, else $PION_CLI, else pion_electroproduction-cli
    beside the package's build tree or installation prefix, beside the Python
    interpreter, or on PATH; None when none is found (or the one named is not
    an executable file)."""
    def runnable(path: Path) -> bool:
        return path.is_file() and os.access(path, os.X_OK)

    if explicit is not None:
        return explicit if runnable(Path(explicit)) else None
    named = os.environ.get(CLI_ENVIRONMENT)
    if named:
        return named if runnable(Path(named)) else None
    package = Path(__file__).resolve().parent.parent  # .../pion_electroproduction
    candidates = [package.parent.parent / CLI_NAME]  # build/python/pion_electroproduction
    if len(package.parents) > 3:  # PREFIX/lib/pythonX.Y/dist-packages/pion_electroproduction
        candidates.append(package.parents[3] / "bin" / CLI_NAME)
    candidates.append(Path(sys.executable).parent / CLI_NAME)
    for candidate in candidates:
        if runnable(candidate):
            return str(candidate)
    return shutil.which(CLI_NAME)


def _never() -> bool:
    return False


def run_scan(program: str, arguments: Sequence[str], timeout_s: float,
             stop: Callable[[], bool] = _never) -> bytes:
    """The table the scan command writes to its standard output (a pipe). The
    command is ended, and 503 raised, once it has run `timeout_s` seconds or
    `stop()` is true (its request given up)."""
    deadline = time.monotonic() + timeout_s
    try:
        process = subprocess.Popen([program, *arguments], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd="/")
    except OSError as error:
        raise Refusal(503, f"the scan command {program} cannot be run: {error.strerror}") from None
    with process:
        while True:
            try:
                output, errors = process.communicate(
                    timeout=max(0.0, min(_POLL_S, deadline - time.monotonic())))
                break
            except subprocess.TimeoutExpired:
                if stop() or time.monotonic() >= deadline:
                    process.kill()
                    process.communicate()
                    raise Refusal(503, f"the scan took longer than the {timeout_s:g} s left to "
                                       "its request; ask for fewer points") from None
    if process.returncode != 0:
        message = errors.decode("utf-8", "replace").strip()
        raise Refusal(500, f"the scan command failed (exit status {process.returncode}): "
                           f"{message}")
    return output
