"""The pion cut-off fitted to measured dsigma_L/dt, and the pion form factor.

Near the pion pole dsigma_L/dt is dominated by pion exchange, whose strength
at the photon vertex is the pion form factor; the model's is the monopole

    F_pi(Q^2) = 1 / (1 + Q^2 / Lambda_pi^2).

Fitting Lambda_pi to the measured dsigma_L/dt of a setting therefore gives
F_pi at that setting's Q^2.

The fit (iminuit, Migrad then Hesse, then Minos for Lambda_pi) minimises

    chi^2 = sum_i ((sigma_i - model_i(Lambda)) / err_i)^2

over the points of the setting (or of several settings together, with one
Lambda_pi), the model evaluated at each point's own W, Q^2 and -t in one
call per step, with err_i from the chosen error model (`data.ERROR_MODELS`;
by default the two uncertainties of sigma_L in quadrature). The free
parameters are Lambda_pi and optionally Lambda_rho, each with a lower limit of
`CUTOFF_LOWER_LIMIT_GEV`; the other cut-offs stay at the given values.
ndf = points - free parameters.

Derived quantities (first-order error propagation of the Hesse error
sigma_Lambda of Lambda_pi; F_pi depends on Lambda_pi only):

    Lambda_pi^2 +- 2 Lambda_pi sigma_Lambda,
    F_pi(Q^2) +- 2 Q^2 Lambda_pi sigma_Lambda / (Lambda_pi^2 + Q^2)^2,

with Q^2 the setting's nominal Q^2. F_pi rises monotonically with Lambda_pi,
so the Minos interval of Lambda_pi maps onto an exact interval of F_pi,
which is also given.

Model uncertainty: Lambda_rho and Lambda_N are not fitted. The fit is made
again, with the same start values, under each of the other eight cut-off sets
of the band's rule (`model_uncertainty.band_cutoff_sets`: Lambda_rho +- r,
Lambda_N +- n, default 0.1 GeV each; where Lambda_rho is fitted only Lambda_N
is varied). The model uncertainty of Lambda_pi is the largest deviation
max_k abs(Lambda_pi_k - Lambda_pi) from the central fit, that of F_pi(Q^2)
max_k abs(F_pi(Q^2, Lambda_pi_k) - F_pi(Q^2, Lambda_pi)); refits under a set
with a cut-off that is not positive, or without a valid minimum, are left
out and counted. It is reported beside the statistical (Hesse) uncertainty,
not added to it. With both ranges 0 every refit is the central fit and the
model uncertainty is 0.

Optional overall scale: with a scale uncertainty sigma_s the model is
multiplied by a free s and ((s - 1)/sigma_s)^2 is added to chi^2 (a Gaussian
constraint, so ndf stays points - free cut-offs); the Hesse error of
Lambda_pi then includes the scale's. The covariance matrix of the free
parameters (Hesse) is kept in the result.
"""

from __future__ import annotations

import math
import sys
from dataclasses import dataclass
from typing import Callable, Sequence

import numpy as np

from .comparison import REFERENCE_CUTOFFS, Model, library_model
from .data import ERROR_MODELS, MeasuredCrossSections, Setting
from .evaluation import STATUS_OK, status_text
from .model_uncertainty import (
    DEFAULT_NUCLEON_RANGE_GEV,
    DEFAULT_RHO_RANGE_GEV,
    band_cutoff_sets,
)

__all__ = [
    "CUTOFF_LOWER_LIMIT_GEV",
    "FitError",
    "pion_form_factor",
    "FitResult",
    "fit_pion_cutoff",
    "fit_groups",
    "value_with_error",
    "FIT_COLUMNS",
    "fit_rows",
    "fit_table_rows",
    "covariance_rows",
    "COVARIANCE_COLUMNS",
    "covariance_markdown",
    "describe_fit",
]

#: Lower limit of a fitted cut-off, GeV (the cut-offs must stay positive).
CUTOFF_LOWER_LIMIT_GEV = 0.01

#: chi^2 returned where the model gives a non-finite value at a trial point,
#: so that Migrad steps away from it.
_NON_FINITE_CHI2 = 1.0e30


class FitError(ValueError):
    """A fit that cannot be made (points the model cannot evaluate, no points,
    residuals that are not finite numbers) or that has no valid minimum."""


def pion_form_factor(Q2_GeV2, lambda_pi_GeV):
    """The monopole F_pi(Q^2) = 1 / (1 + Q^2 / Lambda_pi^2) (Q^2 in GeV^2, Lambda_pi in GeV)."""
    Q2 = np.asarray(Q2_GeV2, dtype=float)
    square = float(lambda_pi_GeV) ** 2
    return square / (square + Q2)


@dataclass(frozen=True)
class FitResult:
    """The fit of the pion cut-off to one setting or to several together.

    Attributes
    ----------
    settings : tuple of Setting
        The settings fitted together (one for a fit per setting).
    points : int
        The number of points fitted.
    free : tuple of str
        The free parameters, ``("lambda_pi",)`` or ``("lambda_pi", "lambda_rho")``.
    cutoffs : tuple of float
        (Λπ, Λρ, ΛN) at the minimum, GeV (the fixed ones as given).
    lambda_pi_GeV, lambda_pi_error_GeV : float
        Λπ and its Hesse uncertainty, GeV.
    lambda_pi_minos_GeV : tuple of float or None
        The Minos interval (lower, upper) of Λπ as signed offsets, GeV, or
        None where Minos failed.
    lambda_rho_error_GeV : float or None
        Hesse uncertainty of Λρ where it is free.
    chi2 : float
        chi^2 at the minimum.
    ndf : int
        points - free parameters.
    valid : bool
        Whether the fit has a valid minimum: Migrad's verdict, the covariance
        accurate, and chi^2, the cut-offs and their uncertainties finite (the
        uncertainties positive).
    at_limit : tuple of str
        The free cut-offs that lie within one Hesse uncertainty of their lower
        limit: the data do not bound them from below, and their uncertainty
        is no Gaussian one.
    error_model : str
        How the uncertainties of dsigma_L/dt were formed.
    observable : str
        The fitted observable (``"dsigL_dt"``).
    evaluations : int
        Calls of the model made by the fit.
    problem : str
        Why the minimum is not valid (empty where it is).
    parameters : tuple of str
        The fit's parameters in the order of `covariance`: the free cut-offs
        and, with a scale uncertainty, ``"scale"``.
    covariance : tuple of tuple of float
        Their covariance matrix from Hesse (GeV², GeV for the scale's row).
    scale, scale_error : float or None
        The overall scale s of the model and its Hesse error, where the fit
        has one (`scale_uncertainty` = σ_s of its penalty).
    model_ranges_GeV : (float, float) or None
        The variations (r, n) of Λρ and ΛN of the model uncertainty.
    lambda_pi_model_error_GeV : float
        The model uncertainty of Λπ: the largest abs(Λπ_k − Λπ) over the refits
        under the other cut-off sets k (NaN where none was made).
    lambda_pi_variations_GeV : tuple of float
        Λπ of the valid refits, the central fit's included (in the sets' order).
    model_variations_failed : int
        Refits left out: a varied cut-off not positive, or no valid minimum.
    """

    settings: tuple
    points: int
    free: tuple
    cutoffs: tuple
    lambda_pi_GeV: float
    lambda_pi_error_GeV: float
    lambda_pi_minos_GeV: tuple | None
    lambda_rho_error_GeV: float | None
    chi2: float
    ndf: int
    valid: bool
    at_limit: tuple
    error_model: str
    observable: str
    evaluations: int
    problem: str = ""
    parameters: tuple = ()
    covariance: tuple = ()
    scale: float | None = None
    scale_error: float | None = None
    scale_uncertainty: float | None = None
    model_ranges_GeV: tuple | None = None
    lambda_pi_model_error_GeV: float = math.nan
    lambda_pi_variations_GeV: tuple = ()
    model_variations_failed: int = 0

    @property
    def name(self) -> str:
        """The settings' names joined by " + "."""
        return " + ".join(s.name for s in self.settings)

    @property
    def chi2_per_ndf(self) -> float:
        """chi^2 / ndf (NaN where ndf is 0)."""
        return self.chi2 / self.ndf if self.ndf > 0 else math.nan

    @property
    def lambda_pi_squared_GeV2(self) -> tuple[float, float]:
        """Λπ² and its uncertainty 2 Λπ σ(Λπ), GeV²."""
        value = self.lambda_pi_GeV
        return value * value, 2.0 * value * self.lambda_pi_error_GeV

    def form_factor(self, Q2_GeV2: float) -> tuple[float, float]:
        """F_pi(Q^2) and its propagated Hesse uncertainty at Q^2 (GeV^2)."""
        value = self.lambda_pi_GeV
        square = value * value
        error = 2.0 * Q2_GeV2 * value * self.lambda_pi_error_GeV / (square + Q2_GeV2) ** 2
        return float(pion_form_factor(Q2_GeV2, value)), error

    @property
    def correlation(self) -> tuple:
        """The correlation matrix of `parameters` (from `covariance`)."""
        diagonal = [math.sqrt(self.covariance[i][i]) for i in range(len(self.parameters))]
        return tuple(
            tuple(self.covariance[i][j] / (diagonal[i] * diagonal[j])
                  for j in range(len(diagonal)))
            for i in range(len(diagonal)))

    def form_factor_model_error(self, Q2_GeV2: float) -> float:
        """The model uncertainty of F_pi(Q^2): the largest abs(F_pi(Q^2, Λπ_k) −
        F_pi(Q^2, Λπ)) over the refits (NaN where none was made)."""
        if not self.lambda_pi_variations_GeV:
            return math.nan
        centre = float(pion_form_factor(Q2_GeV2, self.lambda_pi_GeV))
        return max(abs(float(pion_form_factor(Q2_GeV2, v)) - centre)
                   for v in self.lambda_pi_variations_GeV)

    def form_factor_minos(self, Q2_GeV2: float) -> tuple[float, float] | None:
        """The F_pi interval (lower, upper offsets) from the Minos interval of Λπ."""
        if self.lambda_pi_minos_GeV is None:
            return None
        lower, upper = self.lambda_pi_minos_GeV
        centre = float(pion_form_factor(Q2_GeV2, self.lambda_pi_GeV))
        return (
            float(pion_form_factor(Q2_GeV2, max(self.lambda_pi_GeV + lower, 0.0))) - centre,
            float(pion_form_factor(Q2_GeV2, self.lambda_pi_GeV + upper)) - centre,
        )


def fit_pion_cutoff(
    data: MeasuredCrossSections,
    settings: Sequence[Setting],
    *,
    cutoffs: Sequence[float] = REFERENCE_CUTOFFS,
    free_rho: bool = False,
    error_model: str = "quadrature",
    observable: str = "dsigL_dt",
    model: Model | None = None,
    minos: bool = True,
    model_ranges_GeV: tuple[float, float] | None = (
        DEFAULT_RHO_RANGE_GEV, DEFAULT_NUCLEON_RANGE_GEV),
    scale_uncertainty: float | None = None,
) -> FitResult:
    """Fits Λπ (and optionally Λρ) to the points of `settings` together.

    Parameters
    ----------
    data : MeasuredCrossSections
        The measured points.
    settings : sequence of Setting
        The settings fitted with one set of cut-offs.
    cutoffs : sequence of 3 floats
        (Λπ, Λρ, ΛN) in GeV: the start values of the free cut-offs and the
        values of the fixed ones.
    free_rho : bool
        Fit Λρ too.
    error_model : str
        How the two uncertainties of dsigma_L/dt are combined.
    observable : str
        The observable fitted (dsigma_L/dt by default).
    model : callable, optional
        The model, ``model(cutoffs, W_GeV, Q2_GeV2, minus_t_GeV2)`` (see
        `comparison`); the library's by default.
    minos : bool
        Also run Minos for Λπ.
    model_ranges_GeV : (float, float) or None
        (r, n): the variations of Λρ and ΛN, GeV, of the model uncertainty
        (the sets of `model_uncertainty.band_cutoff_sets`; r is not used where
        Λρ is fitted); None: no model uncertainty (NaN).
    scale_uncertainty : float or None
        σ_s: a free overall scale s of the model with the penalty
        ((s − 1)/σ_s)² added to χ² (None or 0: no scale).

    Returns
    -------
    FitResult

    Raises
    ------
    FitError
        If the settings have no points, or the model cannot evaluate a point
        at the start values (its status is named).
    """
    from iminuit import Minuit

    if error_model not in ERROR_MODELS:
        raise ValueError(
            f"unknown error model {error_model!r}; choose one of {', '.join(ERROR_MODELS)}"
        )
    evaluate_model: Model = library_model
    if model is not None:
        evaluate_model = model
    start = tuple(float(c) for c in cutoffs)
    if len(start) != 3:
        raise ValueError(f"three cut-offs (Λπ, Λρ, ΛN) are needed, not {len(start)}")
    indices = np.concatenate([data.points_of(s) for s in settings]) if settings else np.array([], int)
    if indices.size == 0:
        raise FitError("no points to fit")
    W = data.W_GeV[indices]
    Q2 = data.Q2_GeV2[indices]
    minus_t = data.minus_t_GeV2[indices]
    measured = data.values[observable][indices]
    error = data.uncertainty(observable, error_model)[indices]

    first = evaluate_model(start, W, Q2, minus_t)
    failed = np.flatnonzero(np.asarray(first.status) != STATUS_OK)
    if failed.size:
        described = ", ".join(
            f"W={W[i]} GeV, Q2={Q2[i]} GeV2, -t={minus_t[i]} GeV2: "
            f"{status_text(int(np.asarray(first.status)[i]))}"
            for i in failed
        )
        raise FitError(f"the model cannot be evaluated at {failed.size} point(s): {described}")
    with np.errstate(over="ignore", invalid="ignore", divide="ignore"):
        start_residuals = (measured - np.asarray(getattr(first, observable), dtype=float)) / error
        start_squares = start_residuals * start_residuals
    absurd = np.flatnonzero(~np.isfinite(start_squares))
    if absurd.size:
        i = absurd[0]
        predicted = float(np.asarray(getattr(first, observable), dtype=float)[i])
        raise FitError(
            f"the squared residual ((data − model)/uncertainty)² of {absurd.size} point(s) is not "
            f"a finite number, the first: {data.describe_point(int(indices[i]))}, "
            f"data {measured[i]!r} ± {error[i]!r}, model {predicted!r}"
        )

    evaluations = 0
    scale_free = scale_uncertainty is not None and scale_uncertainty > 0.0
    cut_names = ("lambda_pi", "lambda_rho") if free_rho else ("lambda_pi",)
    names = cut_names + (("scale",) if scale_free else ())

    def make_raw_chi2(fixed: tuple):
        def raw_chi2(parameters) -> float:
            trial = (parameters[0], parameters[1] if free_rho else fixed[1], fixed[2])
            predicted = np.asarray(getattr(evaluate_model(trial, W, Q2, minus_t), observable),
                                   dtype=float)
            with np.errstate(all="ignore"):
                if scale_free:
                    predicted = parameters[len(cut_names)] * predicted
                residuals = (measured - predicted) / error
                value = float(residuals @ residuals)
                if scale_free:
                    pull = (parameters[len(cut_names)] - 1.0) / scale_uncertainty
                    value += pull * pull
                return value
        return raw_chi2

    def minimise(fixed: tuple):
        raw_chi2 = make_raw_chi2(fixed)

        def chi2(parameters) -> float:
            nonlocal evaluations
            evaluations += 1
            value = raw_chi2(parameters)
            return value if math.isfinite(value) else _NON_FINITE_CHI2

        first_values = list(start[: len(cut_names)]) + ([1.0] if scale_free else [])
        minuit = Minuit(chi2, np.asarray(first_values), name=names)
        minuit.errordef = Minuit.LEAST_SQUARES
        for name in cut_names:
            minuit.limits[name] = (CUTOFF_LOWER_LIMIT_GEV, None)
        minuit.migrad()
        minuit.hesse()
        return minuit, raw_chi2

    if scale_uncertainty is not None and not (
            math.isfinite(scale_uncertainty) and scale_uncertainty >= 0.0):
        raise ValueError(f"the scale uncertainty must be a finite number ≥ 0, "
                         f"not {scale_uncertainty!r}")
    minuit, raw_chi2 = minimise(start)
    # Everything but the Minos interval is read before Minos runs.
    values = {n: float(minuit.values[n]) for n in names}
    errors = {n: float(minuit.errors[n]) for n in names}
    covariance = tuple(tuple(float(minuit.covariance[a, b]) for b in names) for a in names)
    chi2_minimum = float(minuit.fval)
    problem = _problem(minuit, names, raw_chi2(np.asarray(minuit.values)))
    minos_interval = None
    if minos and minuit.valid:
        try:
            minuit.minos("lambda_pi")
            error_pi = minuit.merrors["lambda_pi"]
            if error_pi.is_valid:
                minos_interval = (float(error_pi.lower), float(error_pi.upper))
        except RuntimeError:
            minos_interval = None
    lambda_pi = values["lambda_pi"]
    lambda_rho = values["lambda_rho"] if free_rho else start[1]

    # The model uncertainty: a refit under each of the other eight cut-off
    # sets of the band's rule (Λρ not varied where it is fitted).
    variations = []
    left_out = 0
    if not problem and model_ranges_GeV is not None:
        rho_range, nucleon_range = model_ranges_GeV
        sets = band_cutoff_sets(start, 0.0 if free_rho else rho_range, nucleon_range)
        for k, varied in enumerate(sets):
            if k == 4:
                variations.append(lambda_pi)
                continue
            if varied[1] <= 0.0 or varied[2] <= 0.0:
                left_out += 1
                continue
            other, other_chi2 = minimise(varied)
            if _problem(other, names, other_chi2(np.asarray(other.values))):
                left_out += 1
            else:
                variations.append(float(other.values["lambda_pi"]))
    model_error = (max(abs(v - lambda_pi) for v in variations) if variations else math.nan)
    at_limit = tuple(
        n for n in cut_names if values[n] - CUTOFF_LOWER_LIMIT_GEV < errors[n]
    )
    return FitResult(
        settings=tuple(settings),
        points=int(indices.size),
        free=cut_names,
        cutoffs=(lambda_pi, lambda_rho, start[2]),
        lambda_pi_GeV=lambda_pi,
        lambda_pi_error_GeV=errors["lambda_pi"],
        lambda_pi_minos_GeV=minos_interval,
        lambda_rho_error_GeV=errors["lambda_rho"] if free_rho else None,
        chi2=chi2_minimum,
        ndf=int(indices.size) - len(cut_names),
        valid=not problem,
        at_limit=at_limit,
        error_model=error_model,
        observable=observable,
        evaluations=evaluations,
        problem=problem,
        parameters=names,
        covariance=covariance,
        scale=values["scale"] if scale_free else None,
        scale_error=errors["scale"] if scale_free else None,
        scale_uncertainty=scale_uncertainty if scale_free else None,
        model_ranges_GeV=model_ranges_GeV,
        lambda_pi_model_error_GeV=model_error,
        lambda_pi_variations_GeV=tuple(variations),
        model_variations_failed=left_out,
    )


def _problem(minuit, names, chi2: float) -> str:
    """Why the minimum Migrad and Hesse left in `minuit` is not valid ("" if it
    is); `chi2` is the χ² computed at the minimum."""
    if not math.isfinite(chi2):
        return "χ² is not a finite number at the minimum"
    if not minuit.valid:
        fmin = minuit.fmin
        reasons = [text for flag, text in (
            (fmin.has_reached_call_limit, "the call limit was reached"),
            (fmin.is_above_max_edm, "the estimated distance to the minimum stayed above tolerance"),
            (not fmin.has_posdef_covar, "the covariance is not positive definite"),
        ) if flag]
        return "Migrad found no valid minimum" + (f" ({'; '.join(reasons)})" if reasons else "")
    for name in names:
        value, error = float(minuit.values[name]), float(minuit.errors[name])
        if not math.isfinite(value):
            return f"{_SYMBOLS[name]} = {value!r} is not a finite number"
        if not (math.isfinite(error) and error >= sys.float_info.min):
            return (f"the uncertainty of {_SYMBOLS[name]}, {error!r}, is not a positive "
                    "finite number of full precision")
    if not minuit.accurate:
        return "the covariance matrix is not accurate"
    return ""


def fit_groups(
    data: MeasuredCrossSections,
    groups: Sequence[Sequence[Setting]],
    *,
    progress: Callable[[int, int, Sequence[Setting]], None] | None = None,
    **options,
) -> list[FitResult]:
    """Fits each group of settings in turn (`fit_pion_cutoff` with `options`).

    `progress(k, n, group)` is called before the fit of group k (1-based) of n.
    """
    results = []
    for k, group in enumerate(groups, start=1):
        if progress is not None:
            progress(k, len(groups), group)
        results.append(fit_pion_cutoff(data, group, **options))
    return results


# ---------------------------------------------------------------- tables


def value_with_error(value: float, error: float) -> str:
    """``value ± error`` with the error to two significant digits."""
    if not (math.isfinite(value) and math.isfinite(error)) or error <= 0.0:
        return f"{value:.4g} ± {error:.2g}"
    digits = max(0, 1 - math.floor(math.log10(error)))
    return f"{value:.{digits}f} ± {error:.{digits}f}"


FIT_COLUMNS = (
    "settings",
    "W_nominal_GeV",
    "Q2_nominal_GeV2",
    "points",
    "lambda_pi_GeV",
    "lambda_pi_err_GeV",
    "lambda_pi_minos_lower_GeV",
    "lambda_pi_minos_upper_GeV",
    "lambda_pi_sq_GeV2",
    "lambda_pi_sq_err_GeV2",
    "lambda_rho_GeV",
    "lambda_rho_err_GeV",
    "lambda_N_GeV",
    "chi2",
    "ndf",
    "F_pi",
    "F_pi_err",
    "F_pi_minos_lower",
    "F_pi_minos_upper",
    "valid",
    "at_limit",
    "lambda_pi_model_err_GeV",
    "F_pi_model_err",
    "scale",
    "scale_err",
)


def _optional(value) -> str:
    return "" if value is None else repr(value)


def fit_rows(results: Sequence[FitResult]) -> list[list[str]]:
    """One row per fitted setting (a joint fit gives a row per setting, with
    the common cut-off and chi^2, and F_pi at each setting's nominal Q^2)."""
    rows = []
    for result in results:
        square, square_error = result.lambda_pi_squared_GeV2
        for setting in result.settings:
            form_factor, form_factor_error = result.form_factor(setting.Q2_nominal_GeV2)
            minos = result.form_factor_minos(setting.Q2_nominal_GeV2)
            rows.append(
                [
                    result.name,
                    repr(setting.W_nominal_GeV),
                    repr(setting.Q2_nominal_GeV2),
                    str(result.points),
                    repr(result.lambda_pi_GeV),
                    repr(result.lambda_pi_error_GeV),
                    "" if result.lambda_pi_minos_GeV is None else repr(result.lambda_pi_minos_GeV[0]),
                    "" if result.lambda_pi_minos_GeV is None else repr(result.lambda_pi_minos_GeV[1]),
                    repr(square),
                    repr(square_error),
                    repr(result.cutoffs[1]),
                    "" if result.lambda_rho_error_GeV is None else repr(result.lambda_rho_error_GeV),
                    repr(result.cutoffs[2]),
                    repr(result.chi2),
                    str(result.ndf),
                    repr(form_factor),
                    repr(form_factor_error),
                    "" if minos is None else repr(minos[0]),
                    "" if minos is None else repr(minos[1]),
                    "yes" if result.valid else "no",
                    " ".join(result.at_limit),
                    repr(result.lambda_pi_model_error_GeV),
                    repr(result.form_factor_model_error(setting.Q2_nominal_GeV2)),
                    _optional(result.scale),
                    _optional(result.scale_error),
                ]
            )
    return rows


_SYMBOLS = {"lambda_pi": "Λπ", "lambda_rho": "Λρ"}


def fit_table_rows(results: Sequence[FitResult]) -> tuple[list[str], list[list[str]], str]:
    """The printed table: header, rows and column alignment."""
    free_rho = any("lambda_rho" in r.free for r in results)
    header = ["setting", "W (GeV)", "Q² (GeV²)", "points", "Λπ (GeV)", "σ_model(Λπ)",
              "Λπ² (GeV²)"]
    if free_rho:
        header.append("Λρ (GeV)")
    header += ["χ²/ndf", "Fπ(Q²)", "σ_model(Fπ)"]
    rows = []
    for result in results:
        square, square_error = result.lambda_pi_squared_GeV2
        for setting in result.settings:
            form_factor, form_factor_error = result.form_factor(setting.Q2_nominal_GeV2)
            row = [
                setting.name,
                f"{setting.W_nominal_GeV:.2f}",
                f"{setting.Q2_nominal_GeV2:.2f}",
                str(result.points),
                value_with_error(result.lambda_pi_GeV, result.lambda_pi_error_GeV),
                _model_error_text(result.lambda_pi_model_error_GeV, result),
                value_with_error(square, square_error),
            ]
            if free_rho:
                row.append(
                    value_with_error(result.cutoffs[1], result.lambda_rho_error_GeV)
                    if result.lambda_rho_error_GeV is not None
                    else f"{result.cutoffs[1]:g} (fixed)"
                )
            chi2_text = (
                f"{result.chi2:.2f}/{result.ndf} = {result.chi2_per_ndf:.2f}"
                if result.ndf > 0
                else f"{result.chi2:.2f}/0"
            )
            if not result.valid:
                chi2_text += " (no valid minimum)"
            for name in result.at_limit:
                chi2_text += f" ({_SYMBOLS[name]} at its limit)"
            row += [chi2_text, value_with_error(form_factor, form_factor_error),
                    _model_error_text(result.form_factor_model_error(setting.Q2_nominal_GeV2),
                                      result)]
            rows.append(row)
    align = "lrrr" + "r" * (len(header) - 4)
    return header, rows, align


def _model_error_text(value: float, result: FitResult) -> str:
    """A model uncertainty to two significant digits (``n/a`` where none was made)."""
    if not math.isfinite(value):
        return "n/a"
    text = "0" if value == 0.0 else f"{value:.2g}"
    if result.model_variations_failed:
        text += f" ({result.model_variations_failed} refit(s) left out)"
    return text


def covariance_rows(results: Sequence[FitResult]) -> list[list[str]]:
    """Per fit, one row per pair of parameters: covariance and correlation."""
    rows = []
    for result in results:
        correlation = result.correlation
        for i, a in enumerate(result.parameters):
            for j, b in enumerate(result.parameters):
                rows.append([result.name, a, b, repr(result.covariance[i][j]),
                             repr(correlation[i][j])])
    return rows


COVARIANCE_COLUMNS = ("settings", "parameter_1", "parameter_2", "covariance", "correlation")


def covariance_markdown(results: Sequence[FitResult]) -> str:
    """The covariance and correlation matrices of each fit as Markdown."""
    out = ["## Covariance and correlation (Hesse)\n"]
    for result in results:
        names = [_SYMBOLS.get(n, n) for n in result.parameters]
        header = [result.name] + [f"cov {n}" for n in names] + [f"corr {n}" for n in names]
        rows = []
        for i, n in enumerate(names):
            rows.append([n] + [f"{c:.4g}" for c in result.covariance[i]]
                        + [f"{c:+.3f}" for c in result.correlation[i]])
        out.append("\n" + _markdown(header, rows))
    return "".join(out)


def _markdown(header, rows) -> str:
    from .comparison import markdown_table

    return markdown_table(header, rows, "l" + "r" * (len(header) - 1))


def describe_fit(results: Sequence[FitResult], cutoffs: Sequence[float]) -> str:
    """The lines above the printed table: what was fitted, what was held fixed."""
    free_rho = any("lambda_rho" in r.free for r in results)
    joint = any(len(r.settings) > 1 for r in results)
    fixed = f"ΛN = {cutoffs[2]:g} GeV" if free_rho else f"Λρ = {cutoffs[1]:g} GeV, ΛN = {cutoffs[2]:g} GeV"
    freed = "Λπ and Λρ" if free_rho else "Λπ"
    scope = "the selected settings together" if joint else "each setting"
    error_model = results[0].error_model if results else "quadrature"
    return (
        f"Fit of {freed} to dσ_L/dt of {scope} (start Λπ = {cutoffs[0]:g} GeV"
        + (f", Λρ = {cutoffs[1]:g} GeV" if free_rho else "")
        + f"; fixed: {fixed}).\n"
        f"Uncertainty of σ_L: {ERROR_MODELS[error_model]}.\n"
        "Fπ(Q²) = 1/(1 + Q²/Λπ²) at the setting's nominal Q², "
        "σ(Fπ) = 2 Q² Λπ σ(Λπ)/(Λπ² + Q²)², σ(Λπ²) = 2 Λπ σ(Λπ); σ(Λπ) from Hesse.\n"
        + _describe_model_and_scale(results)
    )


def _describe_model_and_scale(results: Sequence[FitResult]) -> str:
    if not results:
        return ""
    first = results[0]
    text = ""
    if first.model_ranges_GeV is not None:
        r, n = first.model_ranges_GeV
        varied = (f"ΛN ± {n:g} GeV" if "lambda_rho" in first.free
                  else f"Λρ ± {r:g} GeV, ΛN ± {n:g} GeV")
        text += (f"σ_model: the largest deviation of Λπ (and Fπ) over refits with {varied} "
                 "(3 × 3 sets).\n")
    if first.scale_uncertainty is not None:
        scales = ", ".join(
            value_with_error(math.nan if r.scale is None else r.scale,
                             math.nan if r.scale_error is None else r.scale_error)
            for r in results)
        text += (f"Overall scale s of the model free, penalty ((s − 1)/{first.scale_uncertainty:g})²; "
                 f"fitted s = {scales}.\n")
    return text
