"""The model against measured separated cross sections.

The model is evaluated at each measured point's own W, Q^2 and -t (the bin
centre), with one evaluation per set of cut-offs over all points it applies
to. Residuals are (data - model) / uncertainty and chi^2 is their sum of
squares, per observable and per setting; the uncertainty of dsigma_L/dt is
formed by the chosen error model (`data.ERROR_MODELS`). A point where the
model has no value (below threshold, outside the physical region, ...: its
status is not ok) is left out of chi^2; `Comparison.left_out` lists them and
the tables name them with their status.

The model is a parameter everywhere (`model=`): a callable
``model(cutoffs, W_GeV, Q2_GeV2, minus_t_GeV2)`` returning an object with the
arrays ``dsigL_dt``, ``dsigT_dt``, ``dsigLT_dt``, ``dsigTT_dt`` (ub/GeV^2) and
``status``, as `pion_electroproduction.evaluate` does; `library_model` is the
default.

This module computes and formats; its figures are `plots.plot_comparison`.
"""

from __future__ import annotations

import csv
import io
import math
from dataclasses import dataclass
from typing import Any, Callable, Mapping, Sequence

import numpy as np

from .data import ERROR_MODELS, OBSERVABLES, MeasuredCrossSections, Setting
from .evaluation import STATUS_OK, evaluate, status_text
from ._output_files import write_text

__all__ = [
    "REFERENCE_CUTOFFS",
    "Model",
    "library_model",
    "Comparison",
    "compare",
    "model_curve",
    "point_rows",
    "chi2_rows",
    "comparison_csv_texts",
    "write_comparison_csv",
    "markdown_table",
    "comparison_markdown",
]

#: The model's reference cut-offs (Lambda_pi, Lambda_rho, Lambda_N), GeV: the
#: values of the program's worked example, not values adjusted to any data.
REFERENCE_CUTOFFS = (0.6, 0.8, 0.843)

Model = Callable[..., Any]


def library_model(cutoffs, W_GeV, Q2_GeV2, minus_t_GeV2):
    """The library's model: `pion_electroproduction.evaluate` at (W, Q^2, -t)."""
    return evaluate(cutoffs, W_GeV, Q2_GeV2, minus_t_GeV2)


def _cutoffs_per_setting(
    data: MeasuredCrossSections, cutoffs: Sequence[float] | Mapping[Setting, Sequence[float]]
) -> list[tuple[float, float, float]]:
    if isinstance(cutoffs, Mapping):
        missing = [s.name for s in data.settings if s not in cutoffs]
        if missing:
            raise ValueError(f"no cut-offs given for the settings {', '.join(missing)}")
        return [_triple(cutoffs[s]) for s in data.settings]
    return [_triple(cutoffs)] * len(data.settings)


def _triple(cutoffs: Sequence[float]) -> tuple[float, float, float]:
    values = [float(c) for c in cutoffs]
    if len(values) != 3:
        raise ValueError(f"three cut-offs (Λπ, Λρ, ΛN) are needed, not {len(values)}")
    return (values[0], values[1], values[2])


@dataclass(frozen=True)
class Comparison:
    """The model at every measured point.

    Attributes
    ----------
    data : MeasuredCrossSections
        The measured points.
    cutoffs : tuple of tuple
        The cut-offs (Λπ, Λρ, ΛN) in GeV used for each setting of `data`.
    model : dict of str to ndarray
        The model's cross section per observable at each point, ub/GeV^2.
    status : ndarray of int
        The model's status of each point (0 = ok).
    error_model : str
        How the uncertainty of dsigma_L/dt is formed.
    """

    data: MeasuredCrossSections
    cutoffs: tuple
    model: dict
    status: np.ndarray
    error_model: str

    def uncertainty(self, observable: str) -> np.ndarray:
        """The uncertainty of `observable` used in residuals and chi^2, ub/GeV^2."""
        return self.data.uncertainty(observable, self.error_model)

    def residuals(self, observable: str) -> np.ndarray:
        """(data - model) / uncertainty at each point (NaN where the model failed)."""
        with np.errstate(over="ignore", invalid="ignore"):
            return (self.data.values[observable] - self.model[observable]) / self.uncertainty(
                observable
            )

    def left_out(self) -> np.ndarray:
        """Indices of the points left out of chi^2 (the model's status is not ok)."""
        return np.flatnonzero(self.status != STATUS_OK)

    def left_out_lines(self) -> list[str]:
        """One text per point left out of chi^2: the point and the model's status."""
        return [
            f"{self.data.describe_point(i)}: {status_text(int(self.status[i]))}"
            for i in self.left_out()
        ]

    def chi2(self, observable: str, setting: Setting | None = None) -> tuple[float, int]:
        """chi^2 of `observable` over the points of `setting` (all points if None)
        where the model has status ok, and the number of those points."""
        residuals = self.residuals(observable)
        used = self.status == STATUS_OK
        if setting is not None:
            used &= self.data.setting_index == self.data.setting_position(setting)
        with np.errstate(over="ignore"):
            return float(np.sum(residuals[used] ** 2)), int(np.count_nonzero(used))

    def chi2_per_setting(self, observable: str) -> tuple[np.ndarray, np.ndarray]:
        """chi^2 of `observable` and the number of points used, per setting
        (in the order of `data.settings`); as `chi2`, for all settings at once."""
        used = self.status == STATUS_OK
        settings = len(self.data.settings)
        index = self.data.setting_index[used]
        with np.errstate(over="ignore"):
            squares = self.residuals(observable)[used] ** 2
        return (
            np.bincount(index, weights=squares, minlength=settings),
            np.bincount(index, minlength=settings),
        )


def compare(
    data: MeasuredCrossSections,
    cutoffs: Sequence[float] | Mapping[Setting, Sequence[float]] = REFERENCE_CUTOFFS,
    *,
    error_model: str = "quadrature",
    model: Model | None = None,
) -> Comparison:
    """Evaluates the model at every point of `data`.

    Parameters
    ----------
    data : MeasuredCrossSections
        The measured points.
    cutoffs : sequence of 3 floats, or mapping of Setting to one
        (Λπ, Λρ, ΛN) in GeV for all settings, or per setting.
    error_model : str
        How the two uncertainties of dsigma_L/dt are combined.
    model : callable, optional
        The model (see the module's description); the library's by default.

    Returns
    -------
    Comparison
    """
    if error_model not in ERROR_MODELS:
        raise ValueError(
            f"unknown error model {error_model!r}; choose one of {', '.join(ERROR_MODELS)}"
        )
    model = library_model if model is None else model
    per_setting = _cutoffs_per_setting(data, cutoffs)
    n = len(data)
    values = {name: np.full(n, np.nan) for name in OBSERVABLES}
    status = np.zeros(n, dtype=int)
    # One evaluation per distinct triple, over all the points it applies to.
    triples: dict = {}
    triple_of_setting = np.asarray(
        [triples.setdefault(c, len(triples)) for c in per_setting], dtype=int
    )
    triple_of_point = triple_of_setting[data.setting_index]
    order = np.argsort(triple_of_point, kind="stable")
    ends = np.cumsum(np.bincount(triple_of_point, minlength=len(triples)))
    for triple, chosen in zip(triples, np.split(order, ends[:-1])):
        result = model(
            triple, data.W_GeV[chosen], data.Q2_GeV2[chosen], data.minus_t_GeV2[chosen]
        )
        for name in OBSERVABLES:
            values[name][chosen] = np.asarray(getattr(result, name), dtype=float)
        status[chosen] = np.asarray(result.status, dtype=int)
    return Comparison(
        data=data,
        cutoffs=tuple(per_setting),
        model=values,
        status=status,
        error_model=error_model,
    )


def model_curve(
    setting: Setting,
    cutoffs: Sequence[float],
    minus_t_GeV2: np.ndarray,
    *,
    model: Model | None = None,
) -> dict:
    """The model at the nominal W and Q^2 of `setting` on a grid of -t.

    Returns a dict of observable name to an array over `minus_t_GeV2`
    (ub/GeV^2; NaN where the point lies outside the physical region).
    """
    model = library_model if model is None else model
    grid = np.asarray(minus_t_GeV2, dtype=float)
    result = model(
        tuple(float(c) for c in cutoffs),
        np.full_like(grid, setting.W_nominal_GeV),
        np.full_like(grid, setting.Q2_nominal_GeV2),
        grid,
    )
    ok = np.asarray(result.status) == STATUS_OK
    return {
        name: np.where(ok, np.asarray(getattr(result, name), dtype=float), np.nan)
        for name in OBSERVABLES
    }


# ---------------------------------------------------------------- tables


def _number(value: float) -> str:
    """A float as the shortest text that reads back to the same double."""
    return repr(float(value)) if math.isfinite(value) else ("nan" if math.isnan(value) else str(value))


_POINT_COLUMNS = (
    "setting",
    "set",
    "W_nominal_GeV",
    "Q2_nominal_GeV2",
    "W_GeV",
    "Q2_GeV2",
    "minus_t_GeV2",
    "observable",
    "data_ub_per_GeV2",
    "uncertainty_ub_per_GeV2",
    "model_ub_per_GeV2",
    "residual",
    "model_status",
)


def point_rows(comparison: Comparison) -> list[list[str]]:
    """One row per point and observable (columns `_POINT_COLUMNS`)."""
    data = comparison.data
    rows = []
    for name in OBSERVABLES:
        uncertainty = comparison.uncertainty(name)
        residuals = comparison.residuals(name)
        for i in range(len(data)):
            setting = data.settings[data.setting_index[i]]
            rows.append(
                [
                    setting.name,
                    setting.label,
                    _number(data.W_nominal_GeV[i]),
                    _number(data.Q2_nominal_GeV2[i]),
                    _number(data.W_GeV[i]),
                    _number(data.Q2_GeV2[i]),
                    _number(data.minus_t_GeV2[i]),
                    name,
                    _number(data.values[name][i]),
                    _number(uncertainty[i]),
                    _number(comparison.model[name][i]),
                    _number(residuals[i]),
                    status_text(int(comparison.status[i])),
                ]
            )
    return rows


def chi2_rows(comparison: Comparison) -> list[list[str]]:
    """Per setting, then all settings: cut-offs, points, chi^2 of each observable."""
    per_setting = {name: comparison.chi2_per_setting(name) for name in OBSERVABLES}
    rows = []
    for k, (setting, triple) in enumerate(zip(comparison.data.settings, comparison.cutoffs)):
        row = [setting.name, *(_number(c) for c in triple)]
        for name in OBSERVABLES:
            chi2, points = per_setting[name]
            row += [str(int(points[k])), f"{float(chi2[k]):.6g}"]
        rows.append(row)
    row = ["all", "", "", ""]
    for name in OBSERVABLES:
        total_chi2, total_points = comparison.chi2(name)
        row += [str(total_points), f"{total_chi2:.6g}"]
    rows.append(row)
    return rows


def _chi2_header() -> list[str]:
    header = ["setting", "lambda_pi_GeV", "lambda_rho_GeV", "lambda_N_GeV"]
    for name in OBSERVABLES:
        header += [f"{name}_points", f"{name}_chi2"]
    return header


def _csv_text(header: Sequence[str], rows: Sequence[Sequence[str]]) -> str:
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(header)
    writer.writerows(rows)
    return out.getvalue()


def comparison_csv_texts(comparison: Comparison) -> tuple[str, str]:
    """The per-point table and the chi^2 table as CSV texts."""
    return (
        _csv_text(_POINT_COLUMNS, point_rows(comparison)),
        _csv_text(_chi2_header(), chi2_rows(comparison)),
    )


def write_comparison_csv(comparison: Comparison, points_path, chi2_path) -> None:
    """Writes the per-point table and the chi^2 table as CSV files (each to a
    temporary file renamed over its target, as a figure is; a failure raises
    `plots.OutputError`, an `OSError`)."""
    for path, text in zip((points_path, chi2_path), comparison_csv_texts(comparison)):
        write_text(path, text)


def markdown_table(header: Sequence[str], rows: Sequence[Sequence[str]], align: str = "") -> str:
    """A Markdown table with columns padded to equal width.

    `align` has one letter per column, ``l`` or ``r`` (default ``l``).
    """
    align = align.ljust(len(header), "l")
    widths = [max(len(str(c)) for c in column) for column in zip(header, *rows)]
    widths = [max(w, 3) for w in widths]

    def line(cells):
        padded = [
            str(c).rjust(w) if a == "r" else str(c).ljust(w)
            for c, w, a in zip(cells, widths, align)
        ]
        return "| " + " | ".join(padded) + " |"

    rule = "|" + "|".join(
        ("-" * (w + 1) + ":") if a == "r" else ("-" * (w + 2)) for w, a in zip(widths, align)
    ) + "|"
    return "\n".join([line(header), rule, *(line(r) for r in rows)]) + "\n"


def comparison_markdown(comparison: Comparison, title: str) -> str:
    """The chi^2 table and the per-point tables as a Markdown document."""
    out = io.StringIO()
    out.write(f"# {title}\n\n")
    out.write(
        "Model at each measured point's own W, Q² and −t (the bin centre). "
        "Residual = (data − model) / uncertainty; the uncertainty of σ_L is "
        f"{ERROR_MODELS[comparison.error_model]}. Cross sections in μb/GeV², "
        "cut-offs in GeV.\n\n## χ² per observable and setting\n\n"
    )
    header = ["setting", "Λπ", "Λρ", "ΛN"]
    for name, (_, _, label) in OBSERVABLES.items():
        header.append(f"χ²({label})/points")
    rows = []
    for row in chi2_rows(comparison):
        cells = [row[0]] + [f"{float(c):.4g}" if c else "" for c in row[1:4]]
        for k in range(len(OBSERVABLES)):
            points, chi2 = row[4 + 2 * k], row[5 + 2 * k]
            cells.append(f"{float(chi2):.1f} / {points}")
        rows.append(cells)
    out.write(markdown_table(header, rows, "lrrrrrrr"))
    left_out = comparison.left_out_lines()
    if left_out:
        out.write(
            f"\nLeft out of χ² (the model has no value there), {len(left_out)} "
            f"point{'s' if len(left_out) > 1 else ''}:\n\n"
            + "".join(f"- {line}\n" for line in left_out)
        )
    data = comparison.data
    for name, (_, _, label) in OBSERVABLES.items():
        out.write(f"\n## {label}\n\n")
        rows = []
        uncertainty = comparison.uncertainty(name)
        residuals = comparison.residuals(name)
        for i in range(len(data)):
            rows.append(
                [
                    data.settings[data.setting_index[i]].name,
                    f"{data.W_GeV[i]:.3f}",
                    f"{data.Q2_GeV2[i]:.3f}",
                    f"{data.minus_t_GeV2[i]:.3f}",
                    f"{data.values[name][i]:.4g} ± {uncertainty[i]:.2g}",
                    f"{comparison.model[name][i]:.4g}",
                    f"{residuals[i]:+.2f}"
                    if comparison.status[i] == STATUS_OK
                    else f"left out: {status_text(int(comparison.status[i]))}",
                ]
            )
        out.write(
            markdown_table(
                ["setting", "W (GeV)", "Q² (GeV²)", "−t (GeV²)", "data", "model", "residual"],
                rows,
                "lrrrrrr",
            )
        )
    return out.getvalue()
