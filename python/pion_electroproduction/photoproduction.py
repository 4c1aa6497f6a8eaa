"""The model against measured dσ/dt of γ p → π⁺ n (real photons, Q² = 0).

The shipped table (``data/photoproduction-cross-sections.csv``; A. M. Boyarski
et al. (SLAC), Phys. Rev. Lett. 20, 300 (1968), as recorded by HEPData, record
ins51151) has the columns ``E_gamma_GeV`` (the photon's laboratory energy,
proton at rest), ``minus_t_GeV2``, ``dsigma_dt_ub_per_GeV2`` and
``dsigma_dt_err`` (μb/GeV²). The model is evaluated at Q² = 0 and
W = :func:`~pion_electroproduction.w_from_photon_energy` (E_γ), where its form
factors are 1 and no cut-off changes a value: the comparison is a prediction,
with nothing adjusted. χ² per energy is the sum of ((data − model)/uncertainty)²
over the points where the model's status is ok.
"""

from __future__ import annotations

import csv
import math
from dataclasses import dataclass
from pathlib import Path
from typing import Sequence

import numpy as np

from .comparison import REFERENCE_CUTOFFS
from .data import DataFormatError
from .evaluation import STATUS_OK, evaluate, w_from_photon_energy

__all__ = [
    "SHIPPED_PHOTOPRODUCTION_NAME",
    "PHOTOPRODUCTION_COLUMNS",
    "PhotoproductionData",
    "PhotoproductionComparison",
    "shipped_photoproduction_table",
    "load_photoproduction",
    "compare_photoproduction",
]

#: The photoproduction table shipped with the project (data/ of the source tree).
SHIPPED_PHOTOPRODUCTION_NAME = "photoproduction-cross-sections.csv"

#: The columns the table must have, in any order.
PHOTOPRODUCTION_COLUMNS = ("E_gamma_GeV", "minus_t_GeV2", "dsigma_dt_ub_per_GeV2",
                           "dsigma_dt_err")


@dataclass(frozen=True)
class PhotoproductionData:
    """The measured points: photon energy (GeV), −t (GeV²), dσ/dt and its
    uncertainty (μb/GeV²), in file order."""

    path: str
    E_gamma_GeV: np.ndarray
    minus_t_GeV2: np.ndarray
    dsigma_dt: np.ndarray
    error: np.ndarray

    def energies(self) -> list:
        """The photon energies of the table, in the order they first occur."""
        return list(dict.fromkeys(self.E_gamma_GeV.tolist()))


def shipped_photoproduction_table() -> Path:
    """The path of the shipped photoproduction table (as ``data.shipped_table``
    finds the separated one: data/ beside the package, then above it)."""
    here = Path(__file__).resolve().parent
    for folder in [here, *here.parents]:
        candidate = folder / "data" / SHIPPED_PHOTOPRODUCTION_NAME
        if candidate.is_file():
            return candidate
    raise FileNotFoundError(
        f"the shipped table {SHIPPED_PHOTOPRODUCTION_NAME} was not found in data/ above {here}")


def load_photoproduction(path=None) -> PhotoproductionData:
    """Reads a photoproduction table (default: the shipped one). A missing
    column, an entry that is not a finite number, a photon energy at or below
    the π⁺ n threshold, a negative −t or an uncertainty that is not positive
    raises :class:`~pion_electroproduction.data.DataFormatError` naming the
    file, the line and the column."""
    path = Path(path) if path is not None else shipped_photoproduction_table()
    columns: dict[str, list[float]] = {name: [] for name in PHOTOPRODUCTION_COLUMNS}
    with open(path, newline="", encoding="utf-8") as handle:
        reader = csv.DictReader(handle)
        missing = [c for c in PHOTOPRODUCTION_COLUMNS if c not in (reader.fieldnames or [])]
        if missing:
            raise DataFormatError(f"{path}: no column {', '.join(missing)}")
        for row in reader:
            line = reader.line_num
            for name in PHOTOPRODUCTION_COLUMNS:
                where = f"{path}:{line}: column {name!r}"
                try:
                    value = float(row[name])
                except (TypeError, ValueError):
                    raise DataFormatError(f"{where}: {row[name]!r} is not a number") from None
                if not math.isfinite(value):
                    raise DataFormatError(f"{where}: {row[name]!r} is not finite")
                columns[name].append(value)
            e, t, err = row["E_gamma_GeV"], row["minus_t_GeV2"], row["dsigma_dt_err"]
            if not w_from_photon_energy(float(e)) > 1.079135009765625:
                raise DataFormatError(f"{path}:{line}: column 'E_gamma_GeV': E_γ = {e} GeV is "
                                      "at or below the π⁺ n threshold, 0.15144 GeV")
            if float(t) < 0:
                raise DataFormatError(f"{path}:{line}: column 'minus_t_GeV2': −t = {t} < 0")
            if not float(err) > 0:
                raise DataFormatError(f"{path}:{line}: column 'dsigma_dt_err': {err} is not "
                                      "positive")
    if not columns["E_gamma_GeV"]:
        raise DataFormatError(f"{path}: no measured point")
    arrays = {name: np.array(values, dtype=np.float64) for name, values in columns.items()}
    return PhotoproductionData(str(path), arrays["E_gamma_GeV"], arrays["minus_t_GeV2"],
                               arrays["dsigma_dt_ub_per_GeV2"], arrays["dsigma_dt_err"])


@dataclass(frozen=True)
class PhotoproductionComparison:
    """The model at each measured point: dσ_T/dt at Q² = 0 (μb/GeV²), its
    status, the beam asymmetry Σ, and χ² per energy."""

    data: PhotoproductionData
    cutoffs: tuple
    model: np.ndarray
    status: np.ndarray
    beam_asymmetry: np.ndarray

    def residuals(self) -> np.ndarray:
        """(data − model)/uncertainty at each point (NaN where the model failed)."""
        return (self.data.dsigma_dt - self.model) / self.data.error

    def chi2(self, energy: float) -> tuple:
        """χ² over the points of photon energy ``energy`` where the model's
        status is ok, and the number of those points."""
        used = (self.data.E_gamma_GeV == energy) & (self.status == STATUS_OK)
        return float(np.sum(self.residuals()[used] ** 2)), int(np.count_nonzero(used))

    def chi2_lines(self) -> list:
        """One line per energy: ``E_gamma = 5 GeV: chi2 = ... for N points (chi2/N = ...)``."""
        lines = []
        for energy in self.data.energies():
            chi2, n = self.chi2(energy)
            lines.append(f"E_gamma = {energy:g} GeV: chi2 = {chi2:.1f} for {n} points "
                         f"(chi2/N = {chi2 / n if n else float('nan'):.2f})")
        return lines

    def csv_text(self) -> str:
        """The points with the model: E_gamma_GeV, W_GeV, minus_t_GeV2, the data,
        the model's dsigT_dt, the residual, the beam asymmetry and the status."""
        rows = ["E_gamma_GeV,W_GeV,minus_t_GeV2,dsigma_dt_ub_per_GeV2,dsigma_dt_err,"
                "model_dsigma_dt_ub_per_GeV2,residual,model_beam_asymmetry,status"]
        W = w_from_photon_energy(self.data.E_gamma_GeV)
        for i in range(len(self.model)):
            rows.append(",".join([
                repr(float(self.data.E_gamma_GeV[i])), repr(float(W[i])),
                repr(float(self.data.minus_t_GeV2[i])), repr(float(self.data.dsigma_dt[i])),
                repr(float(self.data.error[i])), repr(float(self.model[i])),
                repr(float(self.residuals()[i])), repr(float(self.beam_asymmetry[i])),
                str(int(self.status[i]))]))
        return "\n".join(rows) + "\n"


def compare_photoproduction(data: PhotoproductionData | None = None,
                            cutoffs: Sequence[float] = REFERENCE_CUTOFFS
                            ) -> PhotoproductionComparison:
    """The model at every point of ``data`` (default: the shipped table), at
    Q² = 0 and W from the photon energy; the cut-offs are checked but change
    no value there."""
    from .evaluation import beam_asymmetry

    data = data if data is not None else load_photoproduction()
    result = evaluate(tuple(cutoffs), w_from_photon_energy(data.E_gamma_GeV), 0.0,
                      data.minus_t_GeV2)
    return PhotoproductionComparison(data, tuple(float(c) for c in cutoffs),
                                     np.asarray(result.dsigT_dt), np.asarray(result.status),
                                     np.asarray(beam_asymmetry(result)))
