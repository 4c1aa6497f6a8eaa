"""The commands ``fit`` and ``compare`` of ``python3 -m pion_electroproduction``.

``fit`` fits the pion cut-off Λπ to the measured dσ_L/dt of each setting (or
of the selected settings together), prints the table of Λπ², χ²/ndf and
Fπ(Q²) per setting and writes into the output folder

==================================  ==================================================
file                                content
==================================  ==================================================
fit-results.csv, fit-results.md     fitted cut-offs, χ²/ndf, Fπ at the nominal Q², the
                                    model uncertainties (and the .md the covariance)
covariance.csv                      the fit's covariance and correlation matrices
pion-form-factor.csv                Fπ against Q² (the figure's numbers)
pion-form-factor.png                Fπ against Q², and the monopole of the given Λπ
comparison-given-cutoffs*.csv/.md   the model with the given cut-offs at every point
comparison-fitted-cutoffs*.csv/.md  the model with the fitted cut-offs at every point
dsigL_dt.png, dsigT_dt.png,         data and model against −t, one panel per setting
dsigLT_dt.png, dsigTT_dt.png
==================================  ==================================================

``compare`` writes the comparison tables and figures for the given cut-offs
only, and names the points it leaves out of χ² (where the model has no
value: below threshold, outside the physical region) in its tables and in
one line on standard error. Progress goes to standard error, results to
standard output. The files of a run are written all or none: staged as
temporary files (in a temporary folder beside DIR where DIR is made anew) and
put into place when all are complete, so that a failure leaves DIR as it was.
A table that cannot be read, a fit that cannot be made or has no valid
minimum, and an output folder that cannot be written end the command with
status 2 and one line on standard error, nothing written.
"""

from __future__ import annotations

import argparse
import csv
import io
import math
import sys
from pathlib import Path

import numpy as np

from ..comparison import (
    REFERENCE_CUTOFFS,
    compare,
    comparison_csv_texts,
    comparison_markdown,
    markdown_table,
)
from ..data import ERROR_MODELS, OBSERVABLES, DataFormatError, load_cross_sections
from ..evaluation import STATUS_OK
from ..form_factor_fit import (
    COVARIANCE_COLUMNS,
    FIT_COLUMNS,
    FitError,
    covariance_markdown,
    covariance_rows,
    describe_fit,
    fit_groups,
    fit_rows,
    fit_table_rows,
)
from ..model_uncertainty import DEFAULT_NUCLEON_RANGE_GEV, DEFAULT_RHO_RANGE_GEV
from .._output_files import OutputFolder
from ..plots import plot_comparison, plot_form_factor, write_png_stream
from .cutoff_option import OneCutoffSet

_DEFAULT_CUTOFFS_TEXT = ",".join(f"{c:g}" for c in REFERENCE_CUTOFFS)


def _range(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        value = math.nan
    if not (math.isfinite(value) and value >= 0.0):
        raise argparse.ArgumentTypeError(f"{text!r}: a finite number ≥ 0 is needed")
    return value


def _setting(text: str) -> tuple[float, float]:
    try:
        W, Q2 = (float(p) for p in text.split(":"))
    except ValueError:
        raise argparse.ArgumentTypeError(
            f"{text!r}: a setting is given as W:Q2 (nominal, GeV and GeV²), e.g. 1.95:0.6"
        ) from None
    return W, Q2


def _common_options(parser: argparse.ArgumentParser) -> None:
    parser.add_argument(
        "--output-dir", required=True, type=Path, metavar="DIR",
        help="folder for the tables and figures (made if absent, in a folder that exists); "
        "its files are written all or none",
    )
    parser.add_argument(
        "--data", type=Path, metavar="FILE",
        help="table of measured cross sections in the form of data/separated-cross-sections.csv "
        "(default: that table)",
    )
    parser.add_argument(
        "--cutoffs", action=OneCutoffSet, nargs="+", default=REFERENCE_CUTOFFS,
        metavar="LPI,LRHO,LN",
        help="cut-offs Λπ,Λρ,ΛN in GeV (or Λπ Λρ ΛN): the values held fixed and the fit's start "
        f"values (default: the model's reference cut-offs {_DEFAULT_CUTOFFS_TEXT}, not fitted to "
        "any data)",
    )
    parser.add_argument(
        "--error-model", choices=tuple(ERROR_MODELS), default="quadrature",
        help="how the two uncertainties of σ_L are combined: "
        + "; ".join(f"{k}: {v}" for k, v in ERROR_MODELS.items())
        + " (default: quadrature)",
    )
    parser.add_argument(
        "--setting", action="append", type=_setting, metavar="W:Q2", dest="settings",
        help="use only this setting, given by its nominal W (GeV) and Q² (GeV²); may be repeated "
        "(default: every setting of the table)",
    )
    parser.add_argument("--quiet", action="store_true", help="no progress display")


def add_parser(subparsers) -> None:
    """Adds the subcommands ``fit`` and ``compare`` to an argparse subparsers object."""
    fit = subparsers.add_parser(
        "fit",
        help="fit the pion cut-off to measured σ_L per setting and give Fπ(Q²)",
        description="Fits Λπ to the measured dσ_L/dt of each setting (Migrad, Hesse, Minos), "
        "the other cut-offs held at the given values, and writes the fit table, Fπ(Q²), the "
        "comparison of the model with the data and figures into DIR.",
    )
    _common_options(fit)
    fit.add_argument("--free-rho", action="store_true", help="fit Λρ too")
    fit.add_argument(
        "--joint", action="store_true",
        help="fit one Λπ to all selected settings together instead of one per setting",
    )
    fit.add_argument(
        "--rho-range", type=_range, default=DEFAULT_RHO_RANGE_GEV, metavar="GEV",
        help="the model uncertainty's variation of Λρ, GeV (default "
        f"{DEFAULT_RHO_RANGE_GEV:g}; 0: not varied)")
    fit.add_argument(
        "--nucleon-range", type=_range, default=DEFAULT_NUCLEON_RANGE_GEV, metavar="GEV",
        help="the model uncertainty's variation of ΛN, GeV (default "
        f"{DEFAULT_NUCLEON_RANGE_GEV:g}; 0: not varied)")
    fit.add_argument(
        "--scale-uncertainty", type=_range, default=None, metavar="SIGMA",
        help="an overall scale uncertainty of the data (e.g. 0.05): a free scale s of the model "
        "with the penalty ((s − 1)/SIGMA)² (default: none)")
    fit.set_defaults(func=run_fit)

    comparison = subparsers.add_parser(
        "compare",
        help="compare the model with measured cross sections for given cut-offs",
        description="Evaluates the model at every measured point and writes the residuals, the χ² "
        "per observable and setting and figures into DIR.",
    )
    _common_options(comparison)
    comparison.set_defaults(func=run_compare)


class _Progress:
    """Progress lines on standard error; one rewritten line with a bar on a terminal."""

    def __init__(self, stream, quiet: bool):
        self.stream = stream
        self.quiet = quiet
        self.terminal = hasattr(stream, "isatty") and stream.isatty()
        self.open_line = False

    def step(self, k: int, n: int, text: str) -> None:
        if self.quiet:
            return
        if self.terminal:
            width = 20
            filled = (width * (k - 1)) // max(n, 1)
            bar = "#" * filled + "-" * (width - filled)
            self.stream.write(f"\r[{bar}] {text}\x1b[K")
            self.open_line = True
        else:
            self.stream.write(text + "\n")
        self.stream.flush()

    def done(self, text: str) -> None:
        if self.quiet:
            return
        if self.terminal:
            self.stream.write(f"\r[{'#' * 20}] {text}\x1b[K\n")
        else:
            self.stream.write(text + "\n")
        self.open_line = False
        self.stream.flush()


def _load(args):
    data = load_cross_sections(args.data)
    if args.settings:
        chosen = []
        for W, Q2 in args.settings:
            found = [
                s for s in data.settings
                if math.isclose(s.W_nominal_GeV, W, abs_tol=1e-9)
                and math.isclose(s.Q2_nominal_GeV2, Q2, abs_tol=1e-9)
            ]
            if not found:
                known = ", ".join(f"{s.W_nominal_GeV:g}:{s.Q2_nominal_GeV2:g}" for s in data.settings)
                raise FitError(f"no setting W:Q2 = {W:g}:{Q2:g} in {data.source} (it has {known})")
            chosen += [s for s in found if s not in chosen]
        data = data.select(chosen)
    return data


def _source_text(args) -> str:
    if args.data is None:
        return "data/separated-cross-sections.csv (the shipped table)"
    return str(args.data)


def _write_comparison(comparison, folder: OutputFolder, stem: str, title: str) -> None:
    points, chi2 = comparison_csv_texts(comparison)
    folder.write_text(f"{stem}-points.csv", points)
    folder.write_text(f"{stem}-chi2.csv", chi2)
    folder.write_text(f"{stem}.md", comparison_markdown(comparison, title))


def _cutoffs_label(cutoffs) -> str:
    return "given cut-offs (" + ", ".join(f"{c:g}" for c in cutoffs) + " GeV)"


def _plot_all(comparisons, folder: OutputFolder, progress: _Progress) -> None:
    names = list(OBSERVABLES)
    for k, name in enumerate(names, start=1):
        progress.step(k, len(names), f"drawing {name}.png ({k}/{len(names)})")
        with folder.open(f"{name}.png") as stream:
            write_png_stream(plot_comparison(name, comparisons), stream, bbox_inches="tight")


def _csv_text(header, rows) -> str:
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(header)
    writer.writerows(rows)
    return out.getvalue()


def _fail(error: Exception, progress: _Progress, stderr) -> int:
    if progress.open_line:
        stderr.write("\n")
        progress.open_line = False
    stderr.write(f"error: {error}\n")
    return 2


def _print(stdout, text: str, progress: _Progress, stderr) -> int:
    try:
        stdout.write(text)
        stdout.flush()
    except OSError as error:
        return _fail(OSError(f"cannot write the results to standard output: "
                             f"{error.strerror or error}"), progress, stderr)
    return 0


def _refuse_invalid(results) -> None:
    invalid = [r for r in results if not r.valid]
    if invalid:
        more = f" (and {len(invalid) - 1} more fit(s) without one)" if len(invalid) > 1 else ""
        raise FitError(f"the fit of {invalid[0].name} has no valid minimum: "
                       f"{invalid[0].problem}{more}")


def _refuse_non_finite_residuals(comparison) -> None:
    ok = comparison.status == STATUS_OK
    for name, (_, _, label) in OBSERVABLES.items():
        with np.errstate(over="ignore", invalid="ignore"):
            squares = comparison.residuals(name) ** 2
        bad = [int(i) for i in (~np.isfinite(squares) & ok).nonzero()[0]]
        if bad:
            i = bad[0]
            raise FitError(
                f"the squared residual ((data − model)/uncertainty)² of {label} is not a finite "
                "number at "
                f"{len(bad)} point(s), the first: {comparison.data.describe_point(i)}, data "
                f"{comparison.data.values[name][i]!r} ± {comparison.uncertainty(name)[i]!r}, "
                f"model {comparison.model[name][i]!r}"
            )


def _left_out_note(comparison, stderr) -> str:
    """The points left out of chi^2: one line on standard error, the lines for
    standard output."""
    lines = comparison.left_out_lines()
    if not lines:
        return ""
    shown = "; ".join(lines[:3]) + (f"; and {len(lines) - 3} more" if len(lines) > 3 else "")
    stderr.write(f"note: {len(lines)} point(s) left out of χ², where the model has no value: "
                 f"{shown}\n")
    return (f"\nLeft out of χ² (the model has no value there), {len(lines)} point(s):\n"
            + "".join(f"- {line}\n" for line in lines))


def run_fit(args, stdout=None, stderr=None) -> int:
    """Runs ``fit`` for parsed arguments; returns the exit status."""
    stdout = sys.stdout if stdout is None else stdout
    stderr = sys.stderr if stderr is None else stderr
    progress = _Progress(stderr, args.quiet)
    try:
        folder = OutputFolder(args.output_dir)
        data = _load(args)
        groups = [list(data.settings)] if args.joint else [[s] for s in data.settings]

        def report(k, n, group):
            names = " + ".join(s.name for s in group)
            what = "settings" if len(group) > 1 else "setting"
            progress.step(k, n, f"fitting {what} {k}/{n} ({names})")

        results = fit_groups(
            data, groups, progress=report, cutoffs=args.cutoffs, free_rho=args.free_rho,
            error_model=args.error_model, model_ranges_GeV=(args.rho_range, args.nucleon_range),
            scale_uncertainty=args.scale_uncertainty or None,
        )
        progress.done(f"fitted {len(groups)} of {len(groups)}")
        _refuse_invalid(results)

        header, rows, align = fit_table_rows(results)
        table = markdown_table(header, rows, align)
        description = describe_fit(results, args.cutoffs)
        fitted = {s: r.cutoffs for r in results for s in r.settings}
        given = compare(data, args.cutoffs, error_model=args.error_model)
        best = compare(data, fitted, error_model=args.error_model)
        form_factor_rows = []
        for result in results:
            for setting in result.settings:
                value, error = result.form_factor(setting.Q2_nominal_GeV2)
                form_factor_rows.append(
                    [setting.name, repr(setting.W_nominal_GeV), repr(setting.Q2_nominal_GeV2),
                     repr(value), repr(error),
                     repr(result.form_factor_model_error(setting.Q2_nominal_GeV2))]
                )
        with folder:
            folder.write_text("fit-results.csv", _csv_text(FIT_COLUMNS, fit_rows(results)))
            folder.write_text(
                "fit-results.md",
                f"# Fit of the pion cut-off to σ_L\n\nData: {_source_text(args)}\n\n"
                + description.replace("\n", "  \n") + "\n" + table + "\n"
                + covariance_markdown(results),
            )
            folder.write_text("covariance.csv",
                              _csv_text(COVARIANCE_COLUMNS, covariance_rows(results)))
            folder.write_text("pion-form-factor.csv", _csv_text(
                ["setting", "W_nominal_GeV", "Q2_nominal_GeV2", "F_pi", "F_pi_err",
                 "F_pi_model_err"],
                form_factor_rows))
            _write_comparison(given, folder, "comparison-given-cutoffs",
                              "The model with the given cut-offs against the data")
            _write_comparison(best, folder, "comparison-fitted-cutoffs",
                              "The model with the fitted cut-offs against the data")
            freed = "Λπ, Λρ" if args.free_rho else "Λπ"
            fitted_label = f"fitted {freed}" + (" (joint)" if args.joint else " per setting")
            _plot_all([(_cutoffs_label(args.cutoffs), given), (fitted_label, best)], folder,
                      progress)
            with folder.open("pion-form-factor.png") as stream:
                write_png_stream(
                    plot_form_factor(results, reference_lambda_pi_GeV=args.cutoffs[0]), stream)
        progress.done(f"tables and figures written to {args.output_dir}")
    except (DataFormatError, FitError, OSError) as error:
        return _fail(error, progress, stderr)
    return _print(
        stdout,
        f"Data: {_source_text(args)} ({len(data)} points, {len(data.settings)} settings)\n"
        + description + "\n" + table,
        progress, stderr,
    )


def run_compare(args, stdout=None, stderr=None) -> int:
    """Runs ``compare`` for parsed arguments; returns the exit status."""
    stdout = sys.stdout if stdout is None else stdout
    stderr = sys.stderr if stderr is None else stderr
    progress = _Progress(stderr, args.quiet)
    try:
        folder = OutputFolder(args.output_dir)
        data = _load(args)
        comparison = compare(data, args.cutoffs, error_model=args.error_model)
        _refuse_non_finite_residuals(comparison)
        with folder:
            _write_comparison(comparison, folder, "comparison",
                              f"The model with {_cutoffs_label(args.cutoffs)} against the data")
            _plot_all([(_cutoffs_label(args.cutoffs), comparison)], folder, progress)
        progress.done(f"tables and figures written to {args.output_dir}")
    except (DataFormatError, FitError, OSError) as error:
        return _fail(error, progress, stderr)
    header = ["setting"] + [f"χ²({label})/points" for _, _, label in OBSERVABLES.values()]
    per_setting = {name: comparison.chi2_per_setting(name) for name in OBSERVABLES}
    rows = []
    for k, setting in enumerate(data.settings):
        rows.append([setting.name] + [
            f"{float(per_setting[name][0][k]):.1f}/{int(per_setting[name][1][k])}"
            for name in OBSERVABLES])
    row = ["all"]
    for name in OBSERVABLES:
        chi2, points = comparison.chi2(name)
        row.append(f"{chi2:.1f}/{points}")
    rows.append(row)
    note = _left_out_note(comparison, stderr)
    return _print(
        stdout,
        f"Data: {_source_text(args)}; model with {_cutoffs_label(args.cutoffs)}; "
        f"uncertainty of σ_L: {ERROR_MODELS[args.error_model]}.\n\n"
        + markdown_table(header, rows, "lrrrr") + note,
        progress, stderr,
    )
