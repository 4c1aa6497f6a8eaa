"""The figures of the result files that a console run left in a directory."""

from __future__ import annotations

import pathlib
from typing import Any, Optional

import numpy as np
from matplotlib.figure import Figure

from .._result_files import read_run_directory
from ._common import (
    CROSS_SECTION_UNIT,
    FULL_NAME,
    MINUS_T_LABEL,
    PANEL_SIZE,
    PHI_LABEL,
    SEPARATED,
    UNSEPARATED_NAME,
    PathLike,
    decorate,
    new_figure,
    phi_ticks,
)

__all__ = ["MixedRunsError", "plot_run_directory"]


def _plot_records(ax: Any, x: np.ndarray, y: np.ndarray, file_name: str) -> None:
    finite = np.isfinite(x) & np.isfinite(y)
    if finite.any():
        ax.plot(x, y, linewidth=1.4, label=file_name)
        ax.legend(loc="best", fontsize="small")
    else:
        ax.text(0.5, 0.5, f"{file_name}: no finite values", transform=ax.transAxes,
                ha="center", va="center", color="0.4")


def _heading(directory: pathlib.Path, title: Optional[str], W_GeV: Optional[float],
             Q2_GeV2: Optional[float], epsilon: Optional[float]) -> str:
    """The title (default: the directory) and the kinematics the user gave."""
    given = []
    if W_GeV is not None:
        given.append(f"$W$ = {W_GeV:g} GeV")
    if Q2_GeV2 is not None:
        given.append(f"$Q^2$ = {Q2_GeV2:g} GeV²")
    if epsilon is not None:
        given.append(f"$\\varepsilon$ = {epsilon:g}")
    heading = title if title is not None else f"Result files in {directory}"
    return heading + "\n" + ", ".join(given) if given else heading


class MixedRunsError(ValueError):
    """Result files of different runs in one directory (their −t columns differ)."""


def _refuse_mixed_runs(directory: pathlib.Path, found: dict) -> None:
    columns = [(name, found[name][0]) for name in
               ("dST_t.dat", "dSL_t.dat", "dSTT_t.dat", "dSLT_t.dat", "dSU_t.dat") if name in found]
    for name, column in columns[1:]:
        first_name, first = columns[0]
        if column.shape != first.shape or column.tobytes() != first.tobytes():
            raise MixedRunsError(
                f"{directory}: {first_name} and {name} come from different runs (their −t "
                "columns differ); draw the files of one run at a time")


def plot_run_directory(path: PathLike = ".", *, title: Optional[str] = None,
                       W_GeV: Optional[float] = None, Q2_GeV2: Optional[float] = None,
                       epsilon: Optional[float] = None) -> Figure:
    """The figures of the result files that a console run left in ``path``.

    Reads whichever of dST_t.dat, dSL_t.dat, dSTT_t.dat, dSLT_t.dat (choice 1),
    dSU_t.dat (choice 2) and dS_t.dat (choice 3) exist and hold records, and
    draws the separated cross sections against −t in a 2 × 2 block, dσ_U/dt
    against −t and dσ/dt against φ below it. The files do not record W, Q² or
    the cut-offs; each panel names its file.

    Parameters
    ----------
    path : str or path-like
        The directory of the run (default: the working directory).
    title : str, optional
        The figure's title; default names the directory.
    W_GeV, Q2_GeV2, epsilon : float, optional
        The run's kinematics as the user gives them (the files do not record
        them), named in the title.

    Returns
    -------
    matplotlib.figure.Figure

    Raises
    ------
    MixedRunsError
        Files of different runs: the −t columns of the −t files differ.
    FileNotFoundError
        No directory, or none of the six files holds records.
    ValueError
        A record that is not two numbers.
    """
    directory = pathlib.Path(path)
    found = read_run_directory(directory)
    if not found:
        raise FileNotFoundError(f"no result files with records in {directory}")
    _refuse_mixed_runs(directory, found)
    separated = [s for s in SEPARATED if s[1] in found]
    others = [name for name in ("dSU_t.dat", "dS_t.dat") if name in found]
    rows = (2 if separated else 0) + (1 if others else 0)
    figure = new_figure(2 * PANEL_SIZE[0], rows * PANEL_SIZE[1] + 0.4)
    grid = figure.add_gridspec(rows, 2)
    if separated:
        for i, (_, file_name, name) in enumerate(SEPARATED):
            ax = figure.add_subplot(grid[i // 2, i % 2])
            decorate(ax, MINUS_T_LABEL, f"{name} ({CROSS_SECTION_UNIT})")
            if file_name in found:
                _plot_records(ax, *found[file_name], file_name)
            else:
                ax.text(0.5, 0.5, f"{file_name}: no records", transform=ax.transAxes,
                        ha="center", va="center", color="0.4")
    for column, file_name in enumerate(others):
        ax = figure.add_subplot(grid[rows - 1, column])
        if file_name == "dSU_t.dat":
            decorate(ax, MINUS_T_LABEL, f"{UNSEPARATED_NAME} ({CROSS_SECTION_UNIT})")
        else:
            decorate(ax, PHI_LABEL, f"{FULL_NAME} ({CROSS_SECTION_UNIT})")
            phi_ticks(ax)
        _plot_records(ax, *found[file_name], file_name)
    figure.suptitle(_heading(directory, title, W_GeV, Q2_GeV2, epsilon))
    return figure
