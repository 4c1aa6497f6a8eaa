"""The commands ``fit`` and ``compare`` of ``python3 -m pion_electroproduction``.

``fit`` fits the pion cut-off Λπ to the measured dσ_L/dt of each setting (or
of the selected settings together), prints the table of Λπ², χ²/ndf and
Fπ(Q²) per setting and writes into the output folder

==================================  ==================================================
file                                content
==================================  ==================================================
fit-results.csv, fit-results.md     fitted cut-offs, χ²/ndf, Fπ at the nominal Q²
pion-form-factor.csv                Fπ against Q² (the figure's numbers)
pion-form-factor.png                Fπ against Q², and the monopole of the given Λπ
comparison-given-cutoffs*.csv/.md   the model with the given cut-offs at every point
comparison-fitted-cutoffs*.csv/.md  the model with the fitted cut-offs at every point
dsigL_dt.png, dsigT_dt.png,         data and model against −t, one panel per setting
dsigLT_dt.png, dsigTT_dt.png
==================================  ==================================================

``compare`` writes the comparison tables and figures for the given cut-offs
only. Progress goes to standard error, results to standard output; a table
that cannot be read or a fit that cannot be made ends the command with
status 2 and one line on standard error.
"""

from __future__ import annotations

import argparse
import csv
import math
import sys
from pathlib import Path

from .comparison import (
    REFERENCE_CUTOFFS,
    compare,
    comparison_markdown,
    markdown_table,
    plot_comparison,
    write_comparison_csv,
)
from .data import ERROR_MODELS, OBSERVABLES, DataFormatError, load_cross_sections
from .form_factor_fit import (
    FIT_COLUMNS,
    FitError,
    describe_fit,
    fit_groups,
    fit_rows,
    fit_table_rows,
    plot_form_factor,
)

_DEFAULT_CUTOFFS_TEXT = ",".join(f"{c:g}" for c in REFERENCE_CUTOFFS)


def _cutoffs(text: str) -> tuple[float, float, float]:
    parts = text.split(",")
    try:
        values = tuple(float(p) for p in parts)
    except ValueError:
        values = ()
    if len(values) != 3 or not all(math.isfinite(v) and v > 0.0 for v in values):
        raise argparse.ArgumentTypeError(
            f"{text!r}: three positive numbers Λπ,Λρ,ΛN in GeV are needed, e.g. {_DEFAULT_CUTOFFS_TEXT}"
        )
    return values  # type: ignore[return-value]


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
        help="folder for the tables and figures (created if absent)",
    )
    parser.add_argument(
        "--data", type=Path, metavar="FILE",
        help="table of measured cross sections in the form of data/separated-cross-sections.csv "
        "(default: that table)",
    )
    parser.add_argument(
        "--cutoffs", type=_cutoffs, default=REFERENCE_CUTOFFS, metavar="LPI,LRHO,LN",
        help="cut-offs Λπ,Λρ,ΛN in GeV: the values held fixed and the fit's start values "
        f"(default: the model's reference cut-offs {_DEFAULT_CUTOFFS_TEXT}, not fitted to any data)",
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


def _write_comparison(comparison, output_dir: Path, stem: str, title: str) -> None:
    write_comparison_csv(
        comparison, output_dir / f"{stem}-points.csv", output_dir / f"{stem}-chi2.csv"
    )
    (output_dir / f"{stem}.md").write_text(comparison_markdown(comparison, title), encoding="utf-8")


def _cutoffs_label(cutoffs) -> str:
    return "given cut-offs (" + ", ".join(f"{c:g}" for c in cutoffs) + " GeV)"


def _plot_all(comparisons, output_dir: Path, progress: _Progress) -> None:
    names = list(OBSERVABLES)
    for k, name in enumerate(names, start=1):
        progress.step(k, len(names), f"drawing {name}.png ({k}/{len(names)})")
        plot_comparison(name, comparisons, output_dir / f"{name}.png")


def run_fit(args, stdout=None, stderr=None) -> int:
    """Runs ``fit`` for parsed arguments; returns the exit status."""
    stdout = sys.stdout if stdout is None else stdout
    stderr = sys.stderr if stderr is None else stderr
    progress = _Progress(stderr, args.quiet)
    try:
        data = _load(args)
        groups = [list(data.settings)] if args.joint else [[s] for s in data.settings]

        def report(k, n, group):
            names = " + ".join(s.name for s in group)
            what = "settings" if len(group) > 1 else "setting"
            progress.step(k, n, f"fitting {what} {k}/{n} ({names})")

        results = fit_groups(
            data, groups, progress=report, cutoffs=args.cutoffs, free_rho=args.free_rho,
            error_model=args.error_model,
        )
        progress.done(f"fitted {len(groups)} of {len(groups)}")
    except (DataFormatError, FitError, OSError) as error:
        if progress.open_line:
            stderr.write("\n")
        stderr.write(f"error: {error}\n")
        return 2

    output_dir: Path = args.output_dir
    output_dir.mkdir(parents=True, exist_ok=True)
    header, rows, align = fit_table_rows(results)
    table = markdown_table(header, rows, align)
    description = describe_fit(results, args.cutoffs)
    stdout.write(f"Data: {_source_text(args)} ({len(data)} points, {len(data.settings)} settings)\n")
    stdout.write(description + "\n" + table)

    with open(output_dir / "fit-results.csv", "w", newline="", encoding="utf-8") as stream:
        writer = csv.writer(stream, lineterminator="\n")
        writer.writerow(FIT_COLUMNS)
        writer.writerows(fit_rows(results))
    (output_dir / "fit-results.md").write_text(
        f"# Fit of the pion cut-off to σ_L\n\nData: {_source_text(args)}\n\n"
        + description.replace("\n", "  \n") + "\n" + table,
        encoding="utf-8",
    )
    with open(output_dir / "pion-form-factor.csv", "w", newline="", encoding="utf-8") as stream:
        writer = csv.writer(stream, lineterminator="\n")
        writer.writerow(["setting", "W_nominal_GeV", "Q2_nominal_GeV2", "F_pi", "F_pi_err"])
        for result in results:
            for setting in result.settings:
                value, error = result.form_factor(setting.Q2_nominal_GeV2)
                writer.writerow(
                    [setting.name, repr(setting.W_nominal_GeV), repr(setting.Q2_nominal_GeV2),
                     repr(value), repr(error)]
                )

    fitted = {s: r.cutoffs for r in results for s in r.settings}
    given = compare(data, args.cutoffs, error_model=args.error_model)
    best = compare(data, fitted, error_model=args.error_model)
    _write_comparison(given, output_dir, "comparison-given-cutoffs",
                      "The model with the given cut-offs against the data")
    _write_comparison(best, output_dir, "comparison-fitted-cutoffs",
                      "The model with the fitted cut-offs against the data")
    freed = "Λπ, Λρ" if args.free_rho else "Λπ"
    fitted_label = f"fitted {freed}" + (" (joint)" if args.joint else " per setting")
    _plot_all([(_cutoffs_label(args.cutoffs), given), (fitted_label, best)], output_dir, progress)
    plot_form_factor(results, output_dir / "pion-form-factor.png",
                     reference_lambda_pi_GeV=args.cutoffs[0])
    progress.done(f"tables and figures written to {output_dir}")
    return 0


def run_compare(args, stdout=None, stderr=None) -> int:
    """Runs ``compare`` for parsed arguments; returns the exit status."""
    stdout = sys.stdout if stdout is None else stdout
    stderr = sys.stderr if stderr is None else stderr
    progress = _Progress(stderr, args.quiet)
    try:
        data = _load(args)
    except (DataFormatError, FitError, OSError) as error:
        stderr.write(f"error: {error}\n")
        return 2
    output_dir: Path = args.output_dir
    output_dir.mkdir(parents=True, exist_ok=True)
    comparison = compare(data, args.cutoffs, error_model=args.error_model)
    _write_comparison(comparison, output_dir, "comparison",
                      f"The model with {_cutoffs_label(args.cutoffs)} against the data")
    header = ["setting"] + [f"χ²({label})/points" for _, _, label in OBSERVABLES.values()]
    rows = []
    for setting in data.settings + (None,):
        row = [setting.name if setting else "all"]
        for name in OBSERVABLES:
            chi2, points = comparison.chi2(name, setting)
            row.append(f"{chi2:.1f}/{points}")
        rows.append(row)
    stdout.write(
        f"Data: {_source_text(args)}; model with {_cutoffs_label(args.cutoffs)}; "
        f"uncertainty of σ_L: {ERROR_MODELS[args.error_model]}.\n\n"
        + markdown_table(header, rows, "lrrrr")
    )
    _plot_all([(_cutoffs_label(args.cutoffs), comparison)], output_dir, progress)
    progress.done(f"tables and figures written to {output_dir}")
    return 0
