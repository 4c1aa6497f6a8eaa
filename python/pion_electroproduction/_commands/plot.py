"""The ``plot`` command: figures as PNG (default), PDF or SVG files.

::

    python3 -m pion_electroproduction plot separated --cutoffs 0.6,0.8,0.843 --W 2.2 --Q2 1.6
    python3 -m pion_electroproduction plot phi --cutoffs 0.6,0.8,0.843 --W 2.2 --Q2 1.6 \\
        --minus-t 0.2 --epsilon 0.5
    python3 -m pion_electroproduction plot run DIRECTORY --W 2.2 --Q2 1.6
    python3 -m pion_electroproduction plot events kinematics.csv
    python3 -m pion_electroproduction plot coverage accepted.csv
    python3 -m pion_electroproduction plot missing-mass born.hepmc radiated.csv

``--cutoffs`` takes ``0.6,0.8,0.843`` (or ``0.6 0.8 0.843``; several sets in
the comma form) and may be repeated (one curve per set); the curves carry the
model-uncertainty band (``--rho-range``, ``--nucleon-range``, ``--no-band``);
``--log-y`` (and for ``separated`` ``--log-x``) draw logarithmic axes.
``separated`` draws the measured points of the shipped table (or of ``--data
FILE``; ``--no-data`` for none) on the curves whose W and Q² match a setting
within 0.025 GeV and 0.025 GeV². ``plot run`` names the kinematics given with
``--W``, ``--Q2``, ``--eps`` in its title, and refuses the result files of
different runs (−t columns that differ). ``plot events`` draws the table of
``generate --kinematics-csv``: the events' −t, φ, Q² and W histograms over
the run's window (``--bins`` per panel) against the model's expected counts
from its quadrature, the run read from the table's options; the figure's
metadata name the table, the run's options and its seed. ``plot
missing-mass`` overlays the missing-mass spectra of runs: HepMC3 files of
``generate`` (from the four-momenta) or kinematics tables of radiating runs
(their ``missing_mass_GeV``), each named by ``--label`` (default: Born or
radiated, and the file). ``--W``, ``--Q2``
(and for ``phi`` ``--minus-t``, ``--epsilon``) take one value or equally
many. The file is ``--output`` (default separated.png, phi.png, run.png,
events.png, coverage.png, missing-mass.png), its format
``--format`` or the suffix of the file (a name without a suffix gets the
format's, unless it names a device, a pipe or an open descriptor such as
``/dev/stdout``). The figure is written to a temporary file and renamed over
the old one. A figure of a point where the model has no value (below
threshold, outside the physical region, ...), an output that cannot be
written and arguments that cannot be drawn end the command with status 2 and
one line on standard error; a run directory without result files with
status 1.
"""

from __future__ import annotations

import argparse
import sys
from typing import Any, Optional

from .. import plots
from .cutoff_option import AppendCutoffSets
from ..model_uncertainty import DEFAULT_NUCLEON_RANGE_GEV, DEFAULT_RHO_RANGE_GEV

COMMAND = "python3 -m pion_electroproduction plot"


def _output_options(parser: argparse.ArgumentParser, default_name: str) -> None:
    parser.add_argument("-o", "--output", default=None, metavar="FILE",
                        help=f"the figure file (default {default_name}.png, or .pdf/.svg "
                             "per --format)")
    parser.add_argument("--format", choices=plots.FORMATS, default=None,
                        help="png (default), pdf or svg; default from the suffix of --output")
    parser.set_defaults(default_name=default_name)


def _model_options(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--cutoffs", nargs="+", action=AppendCutoffSets, required=True,
                        metavar="LPI,LRHO,LN",
                        help="the cut-offs Lambda_pi,Lambda_rho,Lambda_N in GeV (or as three "
                             "numbers LPI LRHO LN); repeat, or give several comma sets, for "
                             "several curves")
    parser.add_argument("--W", type=float, nargs="+", required=True, metavar="GEV",
                        help="W in GeV (one value or one per curve)")
    parser.add_argument("--Q2", type=float, nargs="+", required=True, metavar="GEV2",
                        help="Q^2 in GeV^2 (one value or as many as --W)")
    parser.add_argument("--title", default=None,
                        help="a title for the figure (default: the reaction and the band's rule)")
    parser.add_argument("--no-band", dest="band", action="store_false",
                        help="no model-uncertainty bands")
    parser.add_argument("--rho-range", type=float, default=DEFAULT_RHO_RANGE_GEV, metavar="GEV",
                        help="the bands' variation of Lambda_rho, GeV "
                             f"(default {DEFAULT_RHO_RANGE_GEV:g})")
    parser.add_argument("--nucleon-range", type=float, default=DEFAULT_NUCLEON_RANGE_GEV,
                        metavar="GEV", help="the bands' variation of Lambda_N, GeV "
                                            f"(default {DEFAULT_NUCLEON_RANGE_GEV:g})")
    parser.add_argument("--log-y", action="store_true", help="a logarithmic cross-section axis")


def add_parser(subparsers: Any) -> argparse.ArgumentParser:
    """Adds the ``plot`` command to the package's command line."""
    parser = subparsers.add_parser(
        "plot", help="figures of the cross sections (PNG, PDF or SVG)",
        description="Figures of the cross sections as PNG (default), PDF or SVG files.")
    kinds = parser.add_subparsers(title="figures", dest="figure", metavar="FIGURE",
                                  required=True)

    separated = kinds.add_parser(
        "separated", help="dsigma_T,L,TT,LT/dt against -t in a 2 x 2 figure",
        description="The four separated cross sections against -t, one curve per (W, Q^2) "
                    "and cut-off set; by default at the console's 180 angles.")
    _model_options(separated)
    separated.add_argument("--minus-t-max", type=float, default=None, metavar="GEV2",
                           help="draw -t from -t_min up to this value (GeV^2) instead of "
                                "the console's 180 angles")
    separated.add_argument("--log-x", action="store_true", help="a logarithmic -t axis")
    separated.add_argument("--data", default=None, metavar="FILE",
                           help="a table of measured cross sections (default the shipped one) "
                                "drawn where W and Q^2 match a setting")
    separated.add_argument("--no-data", dest="overlay", action="store_false",
                           help="no measured points")
    _output_options(separated, "separated")
    separated.set_defaults(func=_plot_separated)

    phi = kinds.add_parser(
        "phi", help="dsigma/dt against phi at one -t",
        description="dsigma/dt(eps, phi) against phi = 1 .. 360 degrees at one -t.")
    _model_options(phi)
    phi.add_argument("--minus-t", type=float, nargs="+", required=True, metavar="GEV2",
                     help="-t in GeV^2 (one value or one per curve)")
    phi.add_argument("--epsilon", type=float, nargs="+", required=True, metavar="EPS",
                     help="the photon polarisation (one value or one per curve)")
    _output_options(phi, "phi")
    phi.set_defaults(func=_plot_phi)

    run = kinds.add_parser(
        "run", help="the result files a console run left in a directory",
        description="The figures of the result files (dST_t.dat ... dS_t.dat) in a directory.")
    run.add_argument("directory", nargs="?", default=".",
                     help="the directory of the run (default: the working directory)")
    run.add_argument("--title", default=None, help="a title for the figure")
    run.add_argument("--W", type=float, default=None, metavar="GEV",
                     help="the run's W in GeV, named in the figure")
    run.add_argument("--Q2", type=float, default=None, metavar="GEV2",
                     help="the run's Q^2 in GeV^2, named in the figure")
    run.add_argument("--eps", "--epsilon", dest="epsilon", type=float, default=None,
                     metavar="EPS", help="the run's epsilon, named in the figure")
    _output_options(run, "run")
    run.set_defaults(func=_plot_run)

    events = kinds.add_parser(
        "events", help="generated events' -t, phi, Q^2, W histograms against the model",
        description="The -t, phi, Q^2 and W histograms of the events of a kinematics table "
                    "(generate --kinematics-csv FILE) against the model's expected counts: "
                    "each bin's cross section over the rest of the run's window by the "
                    "model's quadrature, scaled to the events, with the chi^2.")
    events.add_argument("table", metavar="TABLE",
                        help="the kinematics table of generate --kinematics-csv")
    events.add_argument("--bins", type=int, default=20, metavar="N",
                        help="bins per panel over the run's window (default 20)")
    events.add_argument("--title", default=None,
                        help="a title for the figure (default: the run, its events and seed)")
    _output_options(events, "events")
    events.set_defaults(func=_plot_events)

    coverage = kinds.add_parser(
        "coverage", help="accepted events: Q^2 against W, and -t against phi (bull's-eye)",
        description="The accepted events of a table of rate --events FILE: Q^2 against W "
                    "(a 2-D histogram of their weights) and the polar bull's-eye of -t "
                    "(radius) against phi (angle).")
    coverage.add_argument("table", metavar="TABLE",
                          help="the table of accepted events of rate --events")
    coverage.add_argument("--bins", type=int, default=40, metavar="N",
                          help="bins of Q^2 and of W (default 40)")
    coverage.add_argument("--polar-bins", type=int, nargs=2, default=[12, 24],
                          metavar=("NT", "NPHI"),
                          help="bins of -t and of phi in the bull's-eye (default 12 24)")
    coverage.add_argument("--title", default=None,
                          help="a title for the figure (default: the events and their sum)")
    _output_options(coverage, "coverage")
    coverage.set_defaults(func=_plot_coverage)

    missing = kinds.add_parser(
        "missing-mass", help="the missing-mass spectra of runs, Born and radiated overlaid",
        description="The mass M_X recoiling against e' and pi+ of the events of each file, "
                    "overlaid: HepMC3 files of generate (M_X from the four-momenta) or the "
                    "kinematics tables of radiating runs (generate --radiative ... "
                    "--kinematics-csv FILE), weighted by the events' weights.")
    missing.add_argument("files", metavar="FILE", nargs="+",
                         help="a HepMC3 file of generate or a radiating run's kinematics table")
    missing.add_argument("--label", action="append", default=None, metavar="TEXT",
                         help="the legend's name of a file, one per file in order (default: "
                              "Born or radiated, and the file's name)")
    missing.add_argument("--bins", type=int, default=plots.MISSING_MASS_BINS, metavar="N",
                         help=f"bins (default {plots.MISSING_MASS_BINS})")
    missing.add_argument("--range", type=float, nargs=2, default=None, metavar=("LOW", "HIGH"),
                         help="the M_X range, GeV (default: every event's)")
    missing.add_argument("--linear", dest="log_y", action="store_false",
                         help="a linear vertical axis (default logarithmic)")
    missing.add_argument("--title", default=None, help="a title for the figure")
    _output_options(missing, "missing-mass")
    missing.set_defaults(func=_plot_missing_mass)
    return parser


def _target(arguments: argparse.Namespace) -> Any:
    output = arguments.output
    if output is None:
        output = f"{arguments.default_name}.{arguments.format or 'png'}"
    return plots.figure_target(output, arguments.format)


def _save(figure: Any, target: Any, chosen: str, description: Optional[str] = None) -> int:
    try:
        plots.write_figure(figure, target, chosen, description)
        if not target.to_standard_output:
            print(target.path, flush=True)
    except OSError as error:
        return _fail(str(error), 2)
    return 0


def _fail(message: str, status: int) -> int:
    print(f"{COMMAND}: error: {message}", file=sys.stderr)
    return status


def _plot_separated(arguments: argparse.Namespace) -> int:
    try:
        target, chosen = _target(arguments)
        data = None
        if arguments.overlay:
            from ..data import load_cross_sections

            data = load_cross_sections(arguments.data)
        figure = plots.plot_separated(arguments.cutoffs, arguments.W, arguments.Q2,
                                      minus_t_max_GeV2=arguments.minus_t_max,
                                      title=arguments.title, data=data, **_look(arguments),
                                      log_x=arguments.log_x)
    except (OSError, ValueError) as error:
        return _fail(str(error), 2)
    return _save(figure, target, chosen)


def _look(arguments: argparse.Namespace) -> dict:
    return dict(band=arguments.band, rho_range_GeV=arguments.rho_range,
                nucleon_range_GeV=arguments.nucleon_range, log_y=arguments.log_y)


def _plot_phi(arguments: argparse.Namespace) -> int:
    try:
        target, chosen = _target(arguments)
        figure = plots.plot_phi(arguments.cutoffs, arguments.W, arguments.Q2, arguments.minus_t,
                                arguments.epsilon, title=arguments.title, **_look(arguments))
    except (OSError, ValueError) as error:
        return _fail(str(error), 2)
    return _save(figure, target, chosen)


def _plot_run(arguments: argparse.Namespace) -> int:
    try:
        target, chosen = _target(arguments)
    except (OSError, ValueError) as error:
        return _fail(str(error), 2)
    try:
        figure = plots.plot_run_directory(arguments.directory, title=arguments.title,
                                          W_GeV=arguments.W, Q2_GeV2=arguments.Q2,
                                          epsilon=arguments.epsilon)
    except plots.MixedRunsError as error:
        return _fail(str(error), 2)
    except (OSError, ValueError) as error:
        return _fail(str(error), 1)
    return _save(figure, target, chosen)


def _plot_events(arguments: argparse.Namespace) -> int:
    from .. import events

    try:
        target, chosen = _target(arguments)
        table = events.read_kinematics_table(arguments.table)
        config = events.config_from_options(table.options)
        figure = plots.plot_event_distributions(table.columns, config, bins=arguments.bins,
                                                title=arguments.title)
    except (OSError, ValueError) as error:
        return _fail(str(error), 2)
    program = table.header[0].partition(":")[0] if table.header else "generate"
    run = " ".join(f"--{name}={value}" for name, value in table.options.items())
    description = (f"{COMMAND} events {arguments.table} --bins {arguments.bins}; the events of "
                   f"{program} {run}")
    return _save(figure, target, chosen, description)


def _plot_coverage(arguments: argparse.Namespace) -> int:
    from .. import events

    try:
        target, chosen = _target(arguments)
        table = events.read_kinematics_table(arguments.table)
        n_t, n_phi = arguments.polar_bins
        figure = plots.plot_coverage(table.columns, title=arguments.title,
                                     bins={"Q2_GeV2": arguments.bins, "W_GeV": arguments.bins,
                                           "minus_t_GeV2": n_t, "phi_deg": n_phi})
    except (OSError, ValueError) as error:
        return _fail(str(error), 2)
    program = table.header[0].partition(":")[0] if table.header else "rate"
    run = " ".join(f"--{name}={value}" for name, value in table.options.items())
    description = (f"{COMMAND} coverage {arguments.table}; the accepted events of "
                   f"{program} {run}")
    return _save(figure, target, chosen, description)


def _events_file(path: str) -> Any:
    """The events of a HepMC3 file of generate (its array) or the columns of a
    kinematics table, by the file's first bytes."""
    from .. import events

    with open(path, "rb") as stream:
        start = stream.read(16)
    if start.startswith(b"HepMC::"):
        return events.read_hepmc3(path)[0]
    return events.read_kinematics_table(path).columns


def _plot_missing_mass(arguments: argparse.Namespace) -> int:
    import os

    from ..plots.missing_mass import _radiates

    try:
        target, chosen = _target(arguments)
        if arguments.label is not None and len(arguments.label) != len(arguments.files):
            raise ValueError(f"--label: {len(arguments.label)} labels for "
                             f"{len(arguments.files)} files")
        samples = [_events_file(path) for path in arguments.files]
        labels = arguments.label or [
            f"{'radiated' if _radiates(s) else 'Born'}: {os.path.basename(path)}"
            for s, path in zip(samples, arguments.files)]
        figure = plots.plot_missing_mass(samples, labels, bins=arguments.bins,
                                         range_GeV=arguments.range, log_y=arguments.log_y,
                                         title=arguments.title)
    except (OSError, ValueError) as error:
        return _fail(str(error), 2)
    description = f"{COMMAND} missing-mass {' '.join(arguments.files)}"
    return _save(figure, target, chosen, description)
