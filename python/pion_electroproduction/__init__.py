"""γ* p → π⁺ n in a Regge-exchange model (π and ρ exchange), over NumPy arrays.

>>> import pion_electroproduction as pep
>>> r = pep.evaluate((0.6, 0.8, 0.843), 2.2, 1.6, [0.1, 0.2, 0.4])
>>> r.dsigT_dt, r.dsigL_dt, r.dsigTT_dt, r.dsigLT_dt   # μb/GeV², arrays

Units: W in GeV, Q² and −t in GeV², θ in rad, φ in degrees, cut-offs in GeV,
cross sections dσ/dt in μb/GeV².

Contents
--------
evaluate
    The four separated cross sections, θ, the −t range and the status per point.
sigma_u, dsigma_dt_phi
    dσ_U/dt(ε) and dσ/dt(ε, φ) at the points of a result.
evaluate_band, band_cutoff_sets, Band
    The cross sections with their model-uncertainty band (Λρ, ΛN varied;
    module model_uncertainty).
Result, status_text, STATUS_*, FLAG_*, MODEL_PI
    The result record, the status codes, the IEEE flag bits and the model's
    single-precision π.
plots (package)
    Figures of the cross sections (matplotlib, no display needed).
dask_scan (module)
    The evaluation over dask arrays, for scans spread over a cluster.

``python3 -m pion_electroproduction --help`` lists the commands.
"""


def _require_numpy() -> None:
    """The compiled part needs NumPy as it loads, and fails without a word of it."""
    import sys

    try:
        import numpy  # noqa: F401
    except ImportError as error:
        raise ImportError(
            f"pion_electroproduction needs NumPy, which this interpreter ({sys.executable}) "
            f"cannot import ({error}); install NumPy for it (Debian: python3-numpy, for "
            "/usr/bin/python3)", name="numpy") from error


_require_numpy()

from . import _core, evaluation, model_uncertainty  # noqa: E402
from .evaluation import (  # noqa: E402
    FLAG_DENORMAL,
    FLAG_DIVIDE_BY_ZERO,
    FLAG_INVALID,
    FLAG_OVERFLOW,
    FLAG_UNDERFLOW,
    MODEL_PI,
    STATUS_BELOW_THRESHOLD,
    STATUS_NON_FINITE_INPUT,
    STATUS_NON_FINITE_RESULT,
    STATUS_OK,
    STATUS_OUTSIDE_PHYSICAL_REGION,
    STATUS_UNPHYSICAL_INPUT,
    Result,
    beam_asymmetry,
    dsigma_dt_phi,
    evaluate,
    photon_energy_from_w,
    polarised_photon_dsigma_dt,
    sigma_u,
    status_text,
    w_from_photon_energy,
)
from .model_uncertainty import Band, band_cutoff_sets, evaluate_band  # noqa: E402

__version__: str = _core.version

__all__ = ["__version__", *evaluation.__all__, "Band", "band_cutoff_sets", "evaluate_band"]
