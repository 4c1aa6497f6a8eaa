"""Figures of the cross sections with matplotlib, without a display.

The figures are made as :class:`matplotlib.figure.Figure` objects on the Agg
canvas (no pyplot, no GUI backend, nothing that needs a display); each
function returns its Figure, and :func:`save_figure` writes it as PNG (the
default), PDF or SVG.

Functions
---------
plot_separated
    dσ_T/dt, dσ_L/dt, dσ_TT/dt, dσ_LT/dt against −t in a 2 × 2 figure, one curve
    per (W, Q²) and cut-off set.
plot_phi
    dσ/dt against φ at one −t (per curve: W, Q², −t, ε and a cut-off set).
plot_run_directory
    The same figures from the result files a console run left in a directory.
plot_comparison
    Measured points and the model against −t, one panel per setting (the
    figures of the ``fit`` and ``compare`` commands).
plot_form_factor
    The fitted Fπ against Q², statistical and model uncertainties.
plot_event_distributions
    Histograms of generated events in −t, φ, Q² and W against the model's
    expected counts from its quadrature (the figure of ``plot events``).
plot_coverage
    The accepted events of an acceptance: Q² against W and the bull's-eye of
    −t against φ (the figure of ``plot coverage``).
plot_missing_mass
    The missing-mass spectra of runs, Born and radiated overlaid (the figure
    of ``plot missing-mass``).
matching_settings
    The settings of a data table at a curve's W and Q² (for the overlay).
save_figure
    Writes a figure; the format from the file suffix or given.

One module per family of figures: ``separated`` (`plot_separated`,
`matching_settings`), ``phi`` (`plot_phi`), ``run_directory``
(`plot_run_directory`), ``comparison`` (`plot_comparison`), ``form_factor``
(`plot_form_factor`), ``events`` (`plot_event_distributions`), ``coverage``
(`plot_coverage`), ``missing_mass`` (`plot_missing_mass`); ``files`` writes them.
Every name is imported from ``pion_electroproduction.plots`` itself, where it
always was.

Every figure of the package comes from this module, drawn on its own Agg
canvas: the caller's matplotlib backend (``matplotlib.get_backend()``) and
pyplot's state are never touched.

The curves of `plot_separated` and `plot_phi` carry by default the model's
uncertainty band (`model_uncertainty`: Λρ and ΛN varied by ±0.1 GeV), drawn
as a lighter area of the curve's colour and named in its legend entry.

A figure shows only points where the model has a value: `plot_separated` and
`plot_phi` refuse (ValueError) a curve with a point whose status is not ok
(below threshold, outside the physical region, a non-finite or unphysical
input, ...), naming the point and its status. On a logarithmic axis a panel
whose model values are all negative (σ_TT, σ_LT) is drawn as −value and says
so in the panel; a panel names the values it cannot show there (model values
≤ 0, data points of the other sign).

A figure file is written to a temporary file beside it and renamed over it
(`save_figure`): a failed write leaves the old figure as it was (`OutputError`).
A path without a suffix gets the format's (``figure`` -> ``figure.png``)
unless it names an existing file that is not a regular file or an open
descriptor (``/dev/stdout``, ``/dev/null``, a named pipe): those are written
as given, never replaced. A folder is refused.

Units: W in GeV, Q² and −t in GeV², φ in degrees, cut-offs in GeV, cross
sections in μb/GeV².
"""

from __future__ import annotations

from ._common import (  # noqa: F401  (names of the module this package was)
    BAND_ALPHA,
    CROSS_SECTION_UNIT,
    FULL_NAME,
    LEGEND_LINE,
    MINUS_T_LABEL,
    PANEL_SIZE,
    PHI_LABEL,
    PI_SINGLE,
    REACTION,
    SEPARATED,
    SINGLE_SIZE,
    UNSEPARATED_NAME,
    PathLike,
    console_grid_angles,
)
from .comparison import plot_comparison
from .coverage import COVERAGE_BINS, plot_coverage  # noqa: F401
from .events import EVENT_LOG_RANGE, EVENT_PANELS, plot_event_distributions  # noqa: F401
from .files import (  # noqa: F401
    FORMATS,
    PNG_DPI,
    OutputError,
    figure_format,
    figure_target,
    save_figure,
    write_figure,
    write_png_stream,
)
from .form_factor import plot_form_factor
from .missing_mass import MISSING_MASS_BINS, plot_missing_mass  # noqa: F401
from .phi import plot_phi
from .photoproduction import plot_photoproduction
from .run_directory import MixedRunsError, plot_run_directory
from .separated import (  # noqa: F401
    DATA_Q2_TOLERANCE_GEV2,
    DATA_W_TOLERANCE_GEV,
    GRID_POINTS,
    matching_settings,
    plot_separated,
)

# What the figures are made of, as this module offered them before it was a
# package.
from matplotlib.backends.backend_agg import FigureCanvasAgg  # noqa: F401
from matplotlib.figure import Figure  # noqa: F401

from .._output_files import Target, plan_target, replace_file  # noqa: F401
from .._result_files import read_run_directory  # noqa: F401
from ..evaluation import STATUS_OK, evaluate, status_text  # noqa: F401
from ..model_uncertainty import (  # noqa: F401
    DEFAULT_NUCLEON_RANGE_GEV,
    DEFAULT_RHO_RANGE_GEV,
    evaluate_band,
)

__all__ = [
    "FORMATS",
    "plot_separated",
    "plot_phi",
    "plot_run_directory",
    "plot_comparison",
    "plot_photoproduction",
    "plot_form_factor",
    "plot_event_distributions",
    "plot_coverage",
    "plot_missing_mass",
    "matching_settings",
    "MixedRunsError",
    "OutputError",
    "save_figure",
    "write_png_stream",
    "figure_format",
    "figure_target",
    "write_figure",
    "console_grid_angles",
]
