"""Tables of measured separated cross sections of p(e,e'pi+)n.

A table is a CSV file with one header line and one line per measured point.
The unit of every quantity is part of its column name; the loader checks the
names, the units and every entry, and refuses a table that does not match
with a message naming the file, the line and the column.

Columns (any order; further columns are allowed and ignored):

=========================  ===========  ==========================================
column                     unit         meaning
=========================  ===========  ==========================================
set                        (text)       label of the experiment or series
Q2_nominal_GeV2            GeV^2        nominal Q^2 of the setting
W_nominal_GeV              GeV          nominal W of the setting
Q2_GeV2                    GeV^2        Q^2 of the bin centre
W_GeV                      GeV          W of the bin centre
minus_t_GeV2               GeV^2        -t of the bin centre
dsigL_dt_ub_per_GeV2       ub/GeV^2     dsigma_L/dt
dsigL_dt_err1              ub/GeV^2     first uncertainty of dsigma_L/dt
dsigL_dt_err2              ub/GeV^2     second uncertainty of dsigma_L/dt
dsigT_dt_ub_per_GeV2       ub/GeV^2     dsigma_T/dt
dsigT_dt_err               ub/GeV^2     its uncertainty
dsigLT_dt_ub_per_GeV2      ub/GeV^2     dsigma_LT/dt
dsigLT_dt_err              ub/GeV^2     its uncertainty
dsigTT_dt_ub_per_GeV2      ub/GeV^2     dsigma_TT/dt
dsigTT_dt_err              ub/GeV^2     its uncertainty
=========================  ===========  ==========================================

The uncertainty columns carry the unit of their cross section. A setting is
the group of points with the same set label, nominal W and nominal Q^2; the
points of a setting are the -t bins of one measurement. The model is to be
evaluated at each point's own W, Q^2 and -t (the bin centre), which move with
-t, not at the nominal values.
"""

from __future__ import annotations

import codecs
import csv
import functools
import math
import re
from array import array
from dataclasses import dataclass
from pathlib import Path

import numpy as np

__all__ = [
    "SHIPPED_TABLE_NAME",
    "OBSERVABLES",
    "ERROR_MODELS",
    "MAX_LINE_BYTES",
    "MAX_LINES",
    "REQUIRED_COLUMNS",
    "DataFormatError",
    "Setting",
    "MeasuredCrossSections",
    "shipped_table",
    "load_cross_sections",
]

#: The table shipped with the project (data/ of the source tree).
SHIPPED_TABLE_NAME = "separated-cross-sections.csv"

#: The four observables: name -> (value column, uncertainty columns, label).
OBSERVABLES = {
    "dsigL_dt": ("dsigL_dt_ub_per_GeV2", ("dsigL_dt_err1", "dsigL_dt_err2"), "σ_L"),
    "dsigT_dt": ("dsigT_dt_ub_per_GeV2", ("dsigT_dt_err",), "σ_T"),
    "dsigLT_dt": ("dsigLT_dt_ub_per_GeV2", ("dsigLT_dt_err",), "σ_LT"),
    "dsigTT_dt": ("dsigTT_dt_ub_per_GeV2", ("dsigTT_dt_err",), "σ_TT"),
}

#: How the two uncertainties of dsigma_L/dt make the one used in a chi^2.
ERROR_MODELS = {
    "quadrature": "the two uncertainties of σ_L combined in quadrature, √(err1² + err2²)",
    "first": "the first uncertainty of σ_L only (err1)",
    "second": "the second uncertainty of σ_L only (err2)",
    "linear": "the two uncertainties of σ_L added linearly, err1 + err2",
}

# The numeric columns: (base name, unit suffix or None for an uncertainty
# column, human-readable unit). A column name is base + "_" + unit suffix;
# an uncertainty column has no suffix and the unit of its cross section.
_NUMERIC_COLUMNS = (
    ("Q2_nominal", "GeV2", "GeV²"),
    ("W_nominal", "GeV", "GeV"),
    ("Q2", "GeV2", "GeV²"),
    ("W", "GeV", "GeV"),
    ("minus_t", "GeV2", "GeV²"),
    ("dsigL_dt", "ub_per_GeV2", "μb/GeV²"),
    ("dsigL_dt_err1", None, "μb/GeV²"),
    ("dsigL_dt_err2", None, "μb/GeV²"),
    ("dsigT_dt", "ub_per_GeV2", "μb/GeV²"),
    ("dsigT_dt_err", None, "μb/GeV²"),
    ("dsigLT_dt", "ub_per_GeV2", "μb/GeV²"),
    ("dsigLT_dt_err", None, "μb/GeV²"),
    ("dsigTT_dt", "ub_per_GeV2", "μb/GeV²"),
    ("dsigTT_dt_err", None, "μb/GeV²"),
)
_LABEL_COLUMN = "set"
_UNCERTAINTY_COLUMNS = tuple(base for base, suffix, _ in _NUMERIC_COLUMNS if suffix is None)
# The kinematics that must be positive: column -> what it is.
_POSITIVE_COLUMNS = {
    "Q2_nominal_GeV2": "a nominal Q²",
    "W_nominal_GeV": "a nominal W",
    "Q2_GeV2": "a Q²",
    "W_GeV": "a W",
}

#: The longest line of a table the loader reads, bytes (without its line end).
MAX_LINE_BYTES = 65536
#: The most lines a table may have (blank lines included).
MAX_LINES = 1_000_000

# A plain decimal number: no "nan", "inf", hexadecimal or digit separators.
_NUMBER = re.compile(r"[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?")


class DataFormatError(ValueError):
    """A table of measured cross sections that does not have the expected form."""


def _column_name(base: str, suffix: str | None) -> str:
    return base if suffix is None else f"{base}_{suffix}"


#: Every column the loader requires, in the order of the shipped table.
REQUIRED_COLUMNS = (_LABEL_COLUMN,) + tuple(_column_name(b, s) for b, s, _ in _NUMERIC_COLUMNS)


@dataclass(frozen=True)
class Setting:
    """One measurement setting: the points of a set at one nominal W and Q^2.

    Attributes
    ----------
    label : str
        The set label of its points (e.g. ``"W1.95"``).
    W_nominal_GeV : float
        Nominal W, GeV.
    Q2_nominal_GeV2 : float
        Nominal Q^2, GeV^2.
    """

    label: str
    W_nominal_GeV: float
    Q2_nominal_GeV2: float

    @property
    def name(self) -> str:
        """A short name such as ``"W1.95 Q2=0.60"``."""
        return f"{self.label} Q2={self.Q2_nominal_GeV2:.2f}"

    @property
    def slug(self) -> str:
        """The name in a form usable in file names (``"W1.95_Q2-0.60"``)."""
        return re.sub(r"[^A-Za-z0-9.]+", "_", self.label) + f"_Q2-{self.Q2_nominal_GeV2:.2f}"


@dataclass(frozen=True)
class MeasuredCrossSections:
    """The points of a table, one NumPy array per column (length n each).

    Attributes
    ----------
    source : str
        The file the table was read from.
    set_label : ndarray of str
        Set label of each point.
    Q2_nominal_GeV2, W_nominal_GeV : ndarray
        Nominal Q^2 (GeV^2) and W (GeV) of each point's setting.
    Q2_GeV2, W_GeV, minus_t_GeV2 : ndarray
        Q^2 (GeV^2), W (GeV) and -t (GeV^2) of each point (the bin centre).
    values : dict of str to ndarray
        Measured cross section per observable name (``"dsigL_dt"``, ...), ub/GeV^2.
    uncertainties : dict of str to tuple of ndarray
        The uncertainties of each observable as given (two for dsigL_dt,
        one for the others), ub/GeV^2.
    settings : tuple of Setting
        The settings in the order of their first point in the file.
    setting_index : ndarray of int
        Index into `settings` of each point.
    line_number : ndarray of int or None
        The line of the file each point was read from.
    """

    source: str
    set_label: np.ndarray
    Q2_nominal_GeV2: np.ndarray
    W_nominal_GeV: np.ndarray
    Q2_GeV2: np.ndarray
    W_GeV: np.ndarray
    minus_t_GeV2: np.ndarray
    values: dict
    uncertainties: dict
    settings: tuple
    setting_index: np.ndarray
    line_number: np.ndarray | None = None

    def __len__(self) -> int:
        return int(self.W_GeV.shape[0])

    @functools.cached_property
    def _setting_positions(self) -> dict:
        return {setting: k for k, setting in enumerate(self.settings)}

    @functools.cached_property
    def _points_by_setting(self) -> list:
        order = np.argsort(self.setting_index, kind="stable")
        ends = np.cumsum(np.bincount(self.setting_index, minlength=len(self.settings)))
        return np.split(order, ends[:-1])

    def setting_position(self, setting: Setting) -> int:
        """The index of `setting` in `settings` (ValueError if it is none of them)."""
        try:
            return self._setting_positions[setting]
        except KeyError:
            raise ValueError(f"{setting!r} is not a setting of {self.source}") from None

    def points_of(self, setting: Setting) -> np.ndarray:
        """Indices of the points of `setting`, in file order."""
        return self._points_by_setting[self.setting_position(setting)]

    def select(self, settings) -> "MeasuredCrossSections":
        """The points of the given settings only, in file order."""
        wanted = {self.setting_position(s) for s in settings}
        kept_positions = sorted(wanted)
        renumber = np.full(len(self.settings), -1, dtype=int)
        renumber[kept_positions] = np.arange(len(kept_positions))
        chosen = renumber[self.setting_index] >= 0
        return MeasuredCrossSections(
            source=self.source,
            set_label=self.set_label[chosen],
            Q2_nominal_GeV2=self.Q2_nominal_GeV2[chosen],
            W_nominal_GeV=self.W_nominal_GeV[chosen],
            Q2_GeV2=self.Q2_GeV2[chosen],
            W_GeV=self.W_GeV[chosen],
            minus_t_GeV2=self.minus_t_GeV2[chosen],
            values={k: v[chosen] for k, v in self.values.items()},
            uncertainties={k: tuple(e[chosen] for e in v) for k, v in self.uncertainties.items()},
            settings=tuple(self.settings[i] for i in kept_positions),
            setting_index=renumber[self.setting_index[chosen]],
            line_number=None if self.line_number is None else self.line_number[chosen],
        )

    def describe_point(self, i: int) -> str:
        """Point `i` for a message: its setting, line and kinematics."""
        setting = self.settings[self.setting_index[i]]
        line = "" if self.line_number is None else f" line {self.line_number[i]}"
        return (
            f"{setting.name}{line} (W = {self.W_GeV[i]:g} GeV, Q² = {self.Q2_GeV2[i]:g} GeV², "
            f"−t = {self.minus_t_GeV2[i]:g} GeV²)"
        )

    def uncertainty(self, observable: str, error_model: str = "quadrature") -> np.ndarray:
        """The uncertainty used in a chi^2 for `observable`, ub/GeV^2.

        Parameters
        ----------
        observable : str
            ``"dsigL_dt"``, ``"dsigT_dt"``, ``"dsigLT_dt"`` or ``"dsigTT_dt"``.
        error_model : str
            How the two uncertainties of dsigma_L/dt are combined (a key of
            `ERROR_MODELS`); the other observables have one uncertainty and
            ignore it.
        """
        if error_model not in ERROR_MODELS:
            raise ValueError(
                f"unknown error model {error_model!r}; choose one of {', '.join(ERROR_MODELS)}"
            )
        errors = self.uncertainties[observable]
        if len(errors) == 1:
            return errors[0]
        first, second = errors
        if error_model == "quadrature":
            return np.hypot(first, second)
        if error_model == "first":
            return first
        if error_model == "second":
            return second
        return first + second


def shipped_table() -> Path:
    """The path of the table shipped in the project's ``data/`` folder.

    It is looked for in ``data/`` next to the package (the build tree and an
    installation carry a copy there), then in ``data/`` of the folders above
    the package (the source tree, for the package in ``python/``).
    """
    here = Path(__file__).resolve().parent
    candidates = [here / "data" / SHIPPED_TABLE_NAME]
    candidates += [parent / "data" / SHIPPED_TABLE_NAME for parent in here.parents]
    for candidate in candidates:
        if candidate.is_file():
            return candidate
    raise FileNotFoundError(
        f"the shipped table {SHIPPED_TABLE_NAME} was not found in data/ above {here}; "
        "give the table's path"
    )


def _parse_number(text: str, where: str) -> float:
    stripped = text.strip()
    if stripped == "":
        raise DataFormatError(f"{where}: empty entry, a number is expected")
    if not _NUMBER.fullmatch(stripped):
        raise DataFormatError(f"{where}: {text!r} is not a number")
    value = float(stripped)
    if not math.isfinite(value):
        raise DataFormatError(f"{where}: {text!r} is not a finite number")
    return value


def _check_header(header: list[str], source: str) -> dict[str, int]:
    positions: dict[str, int] = {}
    for position, name in enumerate(header):
        name = name.strip()
        if name in positions:
            raise DataFormatError(f"{source}: column {name!r} appears twice in the header")
        positions[name] = position
    if _LABEL_COLUMN not in positions:
        raise DataFormatError(
            f"{source}: the column {_LABEL_COLUMN!r} (the label of each point's set) is missing"
        )
    for base, suffix, unit_text in _NUMERIC_COLUMNS:
        expected = _column_name(base, suffix)
        if expected in positions:
            continue
        if suffix is not None:
            # The same quantity in another unit: a column base_<unit> that is
            # none of the required columns, nor of a longer name such as
            # Q2_nominal_... or dsigL_dt_err....
            others = [
                name
                for name in positions
                if name.startswith(base + "_")
                and name not in REQUIRED_COLUMNS
                and not re.match(r"(nominal|err)", name[len(base) + 1 :])
            ]
            if len(others) == 1:
                found_unit = others[0][len(base) + 1 :]
                raise DataFormatError(
                    f"{source}: column {others[0]!r} has the unit {found_unit!r}; "
                    f"{base} must be given in {unit_text}, as column {expected!r}"
                )
        raise DataFormatError(
            f"{source}: the column {expected!r} ({base} in {unit_text}) is missing"
        )
    return positions


def _lines(stream, source: str):
    """The lines of a binary stream as text, each read in a bounded piece.

    Refuses a line longer than `MAX_LINE_BYTES`, a file of more than
    `MAX_LINES` lines, a NUL byte and text that is not UTF-8, naming the line.
    """
    number = 0
    while True:
        # The longest line allowed, its line end (CR LF) and one byte more.
        raw = stream.readline(MAX_LINE_BYTES + 3)
        if not raw:
            return
        number += 1
        if number > MAX_LINES:
            raise DataFormatError(
                f"{source}: more than {MAX_LINES:,} lines; a table of measured points is shorter"
            )
        if b"\0" in raw:
            raise DataFormatError(
                f"{source}, line {number}: a NUL byte at byte {raw.index(0) + 1}; "
                "the table is not a text file"
            )
        if len(raw.rstrip(b"\r\n")) > MAX_LINE_BYTES:
            raise DataFormatError(
                f"{source}, line {number}: longer than {MAX_LINE_BYTES:,} bytes; "
                "a line of a table is a few hundred"
            )
        if number == 1 and raw.startswith(codecs.BOM_UTF8):
            raw = raw[len(codecs.BOM_UTF8):]
        try:
            text = raw.decode("utf-8")
        except UnicodeDecodeError as error:
            raise DataFormatError(
                f"{source}, line {number}: byte {error.start + 1} is not UTF-8 text"
            ) from None
        yield text


def load_cross_sections(path: str | Path | None = None) -> MeasuredCrossSections:
    """Reads and checks a table of measured separated cross sections.

    The file is read a line at a time: a line longer than `MAX_LINE_BYTES`,
    more than `MAX_LINES` lines, a NUL byte or text that is not UTF-8 is
    refused at its line, so that a binary or endless file ends the reading at
    once and in bounded memory.

    Parameters
    ----------
    path : str or Path, optional
        The CSV file; the shipped table (`shipped_table`) when omitted.

    Returns
    -------
    MeasuredCrossSections

    Raises
    ------
    DataFormatError
        If the file is no table of text lines, a required column is missing
        or in another unit, a line has the wrong number of entries, an entry
        is not a finite number, a W or Q^2 (nominal or of the bin centre) is
        not positive, an uncertainty is not positive, or the table has no
        points. The message names the file and, for an entry, its line and
        column.
    OSError
        If the file cannot be read.
    """
    path = shipped_table() if path is None else Path(path)
    source = str(path)
    labels: list[str] = []
    columns: dict[str, array] = {_column_name(b, s): array("d") for b, s, _ in _NUMERIC_COLUMNS}
    # Settings by (label, nominal W, nominal Q^2), in the order of their first point.
    settings: dict[tuple[str, float, float], int] = {}
    setting_index = array("q")
    line_numbers = array("q")
    with open(path, "rb") as stream:
        reader = csv.reader(_lines(stream, source))
        try:
            header = next(reader, None)
            while header is not None and not any(field.strip() for field in header):
                header = next(reader, None)
            if header is None:
                raise DataFormatError(f"{source}: the file is empty (no header line)")
            positions = _check_header(header, source)
            for row in reader:
                line = reader.line_num
                if not any(field.strip() for field in row):
                    continue
                if len(row) != len(header):
                    raise DataFormatError(
                        f"{source}, line {line}: {len(row)} entries where the header has {len(header)}"
                    )
                label = row[positions[_LABEL_COLUMN]].strip()
                if label == "":
                    raise DataFormatError(f"{source}, line {line}, column 'set': empty set label")
                for name, values in columns.items():
                    where = f"{source}, line {line}, column {name!r}"
                    value = _parse_number(row[positions[name]], where)
                    if name in _UNCERTAINTY_COLUMNS and not value > 0.0:
                        raise DataFormatError(f"{where}: an uncertainty must be positive, not {value!r}")
                    if name in _POSITIVE_COLUMNS and not value > 0.0:
                        raise DataFormatError(
                            f"{where}: {_POSITIVE_COLUMNS[name]} must be positive, not {value!r}"
                        )
                    values.append(value)
                labels.append(label)
                line_numbers.append(line)
                key = (label, columns["W_nominal_GeV"][-1], columns["Q2_nominal_GeV2"][-1])
                setting_index.append(settings.setdefault(key, len(settings)))
        except csv.Error as error:
            raise DataFormatError(f"{source}, line {reader.line_num}: {error}") from None
    if not labels:
        raise DataFormatError(f"{source}: the table has a header but no points")

    arrays = {name: np.asarray(values, dtype=float) for name, values in columns.items()}
    return MeasuredCrossSections(
        source=source,
        set_label=np.asarray(labels, dtype=str),
        Q2_nominal_GeV2=arrays["Q2_nominal_GeV2"],
        W_nominal_GeV=arrays["W_nominal_GeV"],
        Q2_GeV2=arrays["Q2_GeV2"],
        W_GeV=arrays["W_GeV"],
        minus_t_GeV2=arrays["minus_t_GeV2"],
        values={name: arrays[value] for name, (value, _, _) in OBSERVABLES.items()},
        uncertainties={
            name: tuple(arrays[e] for e in errors) for name, (_, errors, _) in OBSERVABLES.items()
        },
        settings=tuple(Setting(*key) for key in settings),
        setting_index=np.asarray(setting_index, dtype=int),
        line_number=np.asarray(line_numbers, dtype=int),
    )
