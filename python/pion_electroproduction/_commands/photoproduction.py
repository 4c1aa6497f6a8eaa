"""The command ``compare-photoproduction`` of ``python3 -m pion_electroproduction``.

The model at Q² = 0 (the real photon) against measured dσ/dt of γ p → π⁺ n:
the shipped SLAC table (``--data`` another), W from each photon energy. It
prints χ²/N per energy and writes into the output folder

=========================  ===================================================
file                       content
=========================  ===================================================
photoproduction.csv        every point: E_γ, W, −t, data, model, residual, Σ
photoproduction.png        dσ/dt against −t (log scale), the energies overlaid,
                           data with error bars, χ² per energy in the legend
=========================  ===================================================

written all or none. A table that cannot be read or holds a bad entry (a
photon energy at or below threshold, a negative −t, ...), cut-offs that are
not three positive numbers, and a folder that cannot be written end the
command with one line on standard error and status 2, nothing written.
"""

from __future__ import annotations

import argparse
import sys

from ..comparison import REFERENCE_CUTOFFS
from ..data import DataFormatError
from ..photoproduction import (
    SHIPPED_PHOTOPRODUCTION_NAME,
    compare_photoproduction,
    load_photoproduction,
)
from .._output_files import OutputFolder
from ..plots import plot_photoproduction, write_png_stream
from .cutoff_option import OneCutoffSet

COMMAND = "compare-photoproduction"


def add_parser(subparsers) -> argparse.ArgumentParser:
    parser = subparsers.add_parser(
        COMMAND,
        help="compare the model at Q² = 0 with measured dσ/dt of γ p → π⁺ n",
        description="The model at the real photon against the measured photoproduction "
                    "cross sections (default: the shipped SLAC table, E_γ = 5 and 8 GeV).",
    )
    parser.add_argument("--data", default=None, metavar="FILE",
                        help="a photoproduction table (default: the shipped one)")
    parser.add_argument("--cutoffs", nargs="+", action=OneCutoffSet,
                        default=REFERENCE_CUTOFFS, metavar="PION,RHO,NUCLEON",
                        help="cut-offs, GeV (checked; at Q² = 0 they change no value)")
    parser.add_argument("--output-dir", "-o", default="photoproduction", metavar="DIR",
                        help="folder of the table and the figure (default photoproduction)")
    parser.set_defaults(func=run)
    return parser


def run(args, stdout=None, stderr=None) -> int:
    """Runs the command for parsed arguments; returns the exit status."""
    stdout = sys.stdout if stdout is None else stdout
    stderr = sys.stderr if stderr is None else stderr
    try:
        folder = OutputFolder(args.output_dir)
        comparison = compare_photoproduction(load_photoproduction(args.data), args.cutoffs)
        with folder:
            folder.write_text("photoproduction.csv", comparison.csv_text())
            with folder.open("photoproduction.png") as stream:
                write_png_stream(plot_photoproduction(comparison), stream, bbox_inches="tight")
        source = (f"data/{SHIPPED_PHOTOPRODUCTION_NAME} (the shipped table, SLAC)"
                  if args.data is None else str(args.data))
        stdout.write(f"Data: {source}; the model at Q² = 0 (no free parameter).\n"
                     + "\n".join(comparison.chi2_lines()) + "\n")
        stdout.flush()
    except (DataFormatError, OSError) as error:
        stderr.write(f"error: {error}\n")
        return 2
    return 0
