"""Writing figures: PNG (the default), PDF or SVG, through a temporary file
renamed over the old one.

A path without a suffix gets the format's (``figure`` -> ``figure.png``)
unless it names an existing file that is not a regular file or an open
descriptor (``/dev/stdout``, ``/dev/null``, a named pipe): those are written
as given, never replaced. A folder is refused. A failed write leaves the old
figure as it was (`OutputError`, an `OSError`, naming the path and why).
"""

from __future__ import annotations

import os
import pathlib
from typing import Any, Optional, Tuple

from matplotlib.figure import Figure

from .._output_files import OutputError, Target, plan_target, replace_file
from ._common import PathLike

__all__ = [
    "FORMATS",
    "PNG_DPI",
    "OutputError",
    "figure_format",
    "figure_target",
    "write_figure",
    "save_figure",
    "write_png_stream",
]

#: The file formats that :func:`save_figure` writes.
FORMATS = ("png", "pdf", "svg")

#: Resolution of PNG files, dots per inch.
PNG_DPI = 150


def figure_format(path: PathLike, format: Optional[str] = None) -> str:
    """The format a figure is written in: ``format``, else the suffix of ``path``, else png.

    Raises
    ------
    ValueError
        A format not in :data:`FORMATS`, or one that contradicts the suffix.
    """
    suffix = pathlib.Path(path).suffix.lower().lstrip(".")
    if format is not None:
        format = format.lower()
        if format not in FORMATS:
            raise ValueError(f"format must be one of {', '.join(FORMATS)}, got {format!r}")
        if suffix in FORMATS and suffix != format:
            raise ValueError(f"the file {os.fspath(path)!r} does not end in .{format}")
        return format
    if suffix in FORMATS:
        return suffix
    if suffix:
        raise ValueError(
            f"cannot tell the format from the suffix .{suffix}; use .png, .pdf or .svg"
        )
    return "png"


def figure_target(path: PathLike, format: Optional[str] = None) -> Tuple[Target, str]:
    """Where and in which format :func:`save_figure` writes a figure.

    The format is ``format`` or the suffix of ``path`` (default png). A path
    without a suffix gets the format's, unless it names an existing file that
    is not a regular file or an open descriptor (``/dev/stdout``,
    ``/dev/full``, a named pipe): those are written as given. Nothing is
    written.

    Raises
    ------
    ValueError
        The format cannot be told or contradicts the suffix.
    OutputError
        The path cannot be written: a folder, a missing folder, ...
    """
    chosen = figure_format(path, format)
    text = os.fspath(path)
    target = plan_target(text)
    if not pathlib.Path(text).suffix and target.kind == "replace":
        target = plan_target(text + "." + chosen)
    return target, chosen


# The metadata keys of the formats: the program, and a description of what
# the figure shows and how it was made.
_METADATA_KEYS = {"png": ("Software", "Description"), "pdf": ("Creator", "Subject"),
                  "svg": ("Creator", "Description")}


def write_figure(figure: Figure, target: Target, format: str,
                 description: Optional[str] = None) -> None:
    """Writes ``figure`` in ``format`` to a target of :func:`figure_target`
    (through a temporary file renamed over a regular file). A ``description``
    (the command, options and seed that made the figure) goes into the file's
    metadata with the program and its version."""
    metadata = None
    if description is not None:
        from .. import __version__

        program, text = _METADATA_KEYS[format]
        metadata = {program: f"pion_electroproduction {__version__}", text: description}
    with replace_file(target) as stream:
        figure.savefig(stream, format=format, dpi=PNG_DPI if format == "png" else None,
                       metadata=metadata)


def save_figure(figure: Figure, path: PathLike, format: Optional[str] = None) -> pathlib.Path:
    """Writes ``figure`` to ``path`` as PNG (default), PDF or SVG.

    The format is ``format`` or the suffix of ``path``; a path without a
    suffix gets the format's (see :func:`figure_target`). The file is written
    to a temporary file in its folder and renamed over the old one, so that a
    failure leaves the old figure as it was. Returns the path written.

    Raises
    ------
    ValueError
        The format cannot be told or contradicts the suffix.
    OutputError
        The figure cannot be written (the message names the path and why).
    """
    target, chosen = figure_target(path, format)
    write_figure(figure, target, chosen)
    return pathlib.Path(target.path)


def write_png_stream(figure: Figure, stream: Any, *, dpi: int = 110, **options: Any) -> None:
    """Writes ``figure`` as PNG into an open binary stream (e.g. a file of the
    folder that the ``fit`` and ``compare`` commands write, which puts it into place
    atomically)."""
    figure.savefig(stream, format="png", dpi=dpi, **options)
