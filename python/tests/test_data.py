"""The loader of measured cross-section tables: the shipped table, tables of a
user's own in the same form, and the messages for tables it must refuse."""

from __future__ import annotations

import os
import re
import sys
import threading
from pathlib import Path

import numpy as np
import pytest

from pion_electroproduction import data
from pion_electroproduction.data import (
    DataFormatError,
    load_cross_sections,
    shipped_table,
)

SHIPPED = shipped_table()
HEADER = SHIPPED.read_text(encoding="utf-8").splitlines()[0]
FIRST_ROW = SHIPPED.read_text(encoding="utf-8").splitlines()[1]


def write_table(folder: Path, lines: list[str], name: str = "table.csv") -> Path:
    # Lone surrogates stand for bytes that are not UTF-8 ("\udcff" is the byte 0xff).
    path = folder / name
    path.write_bytes("".join(line + "\n" for line in lines).encode("utf-8", "surrogateescape"))
    return path


def test_shipped_table_has_six_settings_of_five_points():
    data = load_cross_sections()
    assert len(data) == 30
    assert [s.name for s in data.settings] == [
        "W1.95 Q2=0.60", "W1.95 Q2=0.75", "W1.95 Q2=1.00",
        "W1.95 Q2=1.60", "W2.22 Q2=1.60", "W2.22 Q2=2.45",
    ]
    assert np.bincount(data.setting_index).tolist() == [5] * 6
    # Line 2 of the file, read back as written (the first point of W1.95 Q2=0.60).
    assert (data.W_GeV[0], data.Q2_GeV2[0], data.minus_t_GeV2[0]) == (1.983, 0.526, 0.026)
    assert data.values["dsigL_dt"][0] == 31.36
    assert tuple(e[0] for e in data.uncertainties["dsigL_dt"]) == (1.602, 1.927)
    assert data.values["dsigTT_dt"][0] == -0.187
    assert data.source == str(SHIPPED)


def test_a_table_of_ones_own_may_order_columns_freely_and_add_columns(tmp_path):
    # The shipped header reversed, with an extra column in front and blank lines.
    shipped = SHIPPED.read_text(encoding="utf-8").splitlines()
    rows = [line.split(",") for line in shipped]
    lines = ["epsilon," + ",".join(reversed(rows[0]))]
    lines += ["0.5," + ",".join(reversed(row)) for row in rows[1:]] + [""]
    own = load_cross_sections(write_table(tmp_path, lines))
    reference = load_cross_sections(SHIPPED)
    assert own.settings == reference.settings
    assert (own.setting_index == reference.setting_index).all()
    for name in ("W_GeV", "Q2_GeV2", "minus_t_GeV2", "W_nominal_GeV", "Q2_nominal_GeV2"):
        assert (getattr(own, name) == getattr(reference, name)).all()
    for name in reference.values:
        assert (own.values[name] == reference.values[name]).all()


def _replace_header(old: str, new: str) -> list[str]:
    return [re.sub(rf"(?<![^,]){re.escape(old)}(?![^,])", new, HEADER), FIRST_ROW]


def _replace_entry(column: str, text: str) -> list[str]:
    position = HEADER.split(",").index(column)
    entries = FIRST_ROW.split(",")
    entries[position] = text
    return [HEADER, FIRST_ROW, ",".join(entries)]


# (case, table lines, expected message after the file name)
REFUSED = [
    # a required column left out
    ("missing column", _replace_header("minus_t_GeV2", "minus_t"),
     ": the column 'minus_t_GeV2' (minus_t in GeV²) is missing"),
    ("missing set label column", _replace_header("set", "series"),
     ": the column 'set' (the label of each point's set) is missing"),
    # the same quantities in other units
    ("cross section in nb", _replace_header("dsigL_dt_ub_per_GeV2", "dsigL_dt_nb_per_GeV2"),
     ": column 'dsigL_dt_nb_per_GeV2' has the unit 'nb_per_GeV2'; dsigL_dt must be given in "
     "μb/GeV², as column 'dsigL_dt_ub_per_GeV2'"),
    ("W in MeV", _replace_header("W_GeV", "W_MeV"),
     ": column 'W_MeV' has the unit 'MeV'; W must be given in GeV, as column 'W_GeV'"),
    ("nominal Q2 in MeV2", _replace_header("Q2_nominal_GeV2", "Q2_nominal_MeV2"),
     ": column 'Q2_nominal_MeV2' has the unit 'MeV2'; Q2_nominal must be given in GeV², "
     "as column 'Q2_nominal_GeV2'"),
    ("duplicate column", [HEADER + ",W_GeV", FIRST_ROW + ",2.0"],
     ": column 'W_GeV' appears twice in the header"),
    # entries
    ("non-numeric entry", _replace_entry("dsigT_dt_ub_per_GeV2", "8.6x"),
     ", line 3, column 'dsigT_dt_ub_per_GeV2': '8.6x' is not a number"),
    ("NaN entry", _replace_entry("W_GeV", "nan"),
     ", line 3, column 'W_GeV': 'nan' is not a number"),
    ("overflowing entry", _replace_entry("minus_t_GeV2", "1e400"),
     ", line 3, column 'minus_t_GeV2': '1e400' is not a finite number"),
    ("empty entry", _replace_entry("Q2_GeV2", " "),
     ", line 3, column 'Q2_GeV2': empty entry, a number is expected"),
    ("zero uncertainty", _replace_entry("dsigL_dt_err2", "0"),
     ", line 3, column 'dsigL_dt_err2': an uncertainty must be positive, not 0.0"),
    ("negative uncertainty", _replace_entry("dsigTT_dt_err", "-0.1"),
     ", line 3, column 'dsigTT_dt_err': an uncertainty must be positive, not -0.1"),
    ("empty set label", _replace_entry("set", ""), ", line 3, column 'set': empty set label"),
    ("short line", [HEADER, FIRST_ROW, FIRST_ROW.rsplit(",", 1)[0]],
     ", line 3: 14 entries where the header has 15"),
    # kinematics that no measurement has
    ("negative nominal Q2", _replace_entry("Q2_nominal_GeV2", "-0.6"),
     ", line 3, column 'Q2_nominal_GeV2': a nominal Q² must be positive, not -0.6"),
    ("zero nominal W", _replace_entry("W_nominal_GeV", "0"),
     ", line 3, column 'W_nominal_GeV': a nominal W must be positive, not 0.0"),
    ("negative bin-centre Q2", _replace_entry("Q2_GeV2", "-1e-3"),
     ", line 3, column 'Q2_GeV2': a Q² must be positive, not -0.001"),
    ("zero bin-centre W", _replace_entry("W_GeV", "-0.0"),
     ", line 3, column 'W_GeV': a W must be positive, not -0.0"),
    # not a text file: the line is named, nothing more is read
    ("NUL byte", [HEADER, FIRST_ROW, "W1.95,0.6\0" + FIRST_ROW],
     ", line 3: a NUL byte at byte 10; the table is not a text file"),
    ("bytes that are not UTF-8", [HEADER, "W1.95\udcff" + FIRST_ROW],
     ", line 2: byte 6 is not UTF-8 text"),
    ("endless line", [HEADER, FIRST_ROW + "," * 70_000],
     ", line 2: longer than 65,536 bytes; a line of a table is a few hundred"),
    ("unclosed quote", [HEADER, '"W1.95' + FIRST_ROW[5:]] + [FIRST_ROW] * 2000,
     ", line 1508: field larger than field limit (131072)"),
    # whole files
    ("empty file", [], ": the file is empty (no header line)"),
    ("header only", [HEADER], ": the table has a header but no points"),
]


@pytest.mark.parametrize("case, lines, message", REFUSED, ids=[c[0] for c in REFUSED])
def test_tables_of_the_wrong_form_are_refused_with_a_clear_message(tmp_path, case, lines, message):
    path = write_table(tmp_path, lines)
    with pytest.raises(DataFormatError) as raised:
        load_cross_sections(path)
    assert str(raised.value) == f"{path}{message}"


def test_an_endless_stream_is_refused_after_the_most_lines(tmp_path):
    # A pipe of blank lines, far more than MAX_LINES (as good as endless): the
    # loader stops at MAX_LINES lines with a message, in bounded memory.
    pipe = tmp_path / "endless"
    os.mkfifo(pipe)

    def feed():
        chunk = b"\n" * 65536
        try:
            with open(pipe, "wb") as stream:
                for _ in range(data.MAX_LINES // len(chunk) + 2):
                    stream.write(chunk)
        except BrokenPipeError:
            pass

    writer = threading.Thread(target=feed, daemon=True)
    writer.start()
    with pytest.raises(DataFormatError) as raised:
        load_cross_sections(pipe)
    writer.join(timeout=60)
    assert str(raised.value) == (
        f"{pipe}: more than {data.MAX_LINES:,} lines; a table of measured points is shorter")


def many_settings_table(folder: Path, settings: int) -> Path:
    """A table of `settings` settings of one point each (the shipped first
    point with its nominal Q^2 changed)."""
    position = HEADER.split(",").index("Q2_nominal_GeV2")
    entries = FIRST_ROW.split(",")
    lines = [HEADER]
    for k in range(settings):
        entries[position] = repr(0.5 + k * 1e-4)
        lines.append(",".join(entries))
    return write_table(folder, lines, f"settings-{settings}.csv")


def calls_while_loading(path: Path) -> int:
    """The Python function calls made while loading `path`."""
    calls = 0

    def count(frame, event, argument):
        nonlocal calls
        if event == "call":
            calls += 1

    sys.setprofile(count)
    try:
        load_cross_sections(path)
    finally:
        sys.setprofile(None)
    return calls


def test_loading_grows_linearly_with_the_settings(tmp_path):
    # Twice the settings cost at most a little more than twice the calls (each
    # point looked its setting up in a list of them before)...
    small, large = (calls_while_loading(many_settings_table(tmp_path, n)) for n in (500, 1000))
    assert large <= 2.1 * small, (small, large)
    # ... and a table of 20,000 settings is read with its settings in file
    # order (it took minutes).
    table = load_cross_sections(many_settings_table(tmp_path, 20_000))
    assert len(table.settings) == 20_000
    assert (table.setting_index == np.arange(20_000)).all()
    assert table.settings[-1].Q2_nominal_GeV2 == 0.5 + 19_999 * 1e-4
    assert (table.points_of(table.settings[12_345]) == [12_345]).all()
