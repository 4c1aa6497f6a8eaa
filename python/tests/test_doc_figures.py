"""The figures of docs/figures: each one made by tools/make-figures.sh, each
one the pages show, and each one what that command makes today."""

from __future__ import annotations

import os
import pathlib
import re
import subprocess

import matplotlib
import numpy as np
import pytest
from matplotlib import image


def make_figures(source_dir, *arguments, **options):
    return subprocess.run([str(source_dir / "tools" / "make-figures.sh"), *arguments],
                          capture_output=True, text=True, **options)


def listed(source_dir):
    run = make_figures(source_dir, "--list")
    assert run.returncode == 0, run.stderr
    return run.stdout.split()


def test_every_figure_of_the_pages_has_its_command(source_dir):
    pages = [*sorted((source_dir / "docs").glob("*.md")), source_dir / "README.md"]
    shown = {name for page in pages
             for name in re.findall(r"figures/([\w.-]+\.png)", page.read_text(encoding="utf-8"))}
    folder = {path.name for path in (source_dir / "docs" / "figures").iterdir()}
    assert sorted(shown) == sorted(folder) == sorted(listed(source_dir))


def matplotlib_version_of(path: pathlib.Path) -> str:
    """The matplotlib version in a PNG's Software entry (matplotlib writes it)."""
    found = re.search(rb"Software\0Matplotlib version([0-9][^,]*),", path.read_bytes())
    return found.group(1).decode() if found else ""


def test_the_figures_are_those_the_command_makes(tmp_path, source_dir, build_dir):
    # Every figure but the browser's screenshot (made by the browser test),
    # into a folder of its own; pixel for pixel those of docs/figures where
    # the same matplotlib draws them.
    names = [name for name in listed(source_dir) if name != "web-page.png"]
    run = make_figures(source_dir, "--build", str(build_dir), "--output", str(tmp_path), *names)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == [str(tmp_path / name) for name in names]
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(names)
    shipped = source_dir / "docs" / "figures"
    made_with = matplotlib_version_of(shipped / "separated.png")
    if made_with != matplotlib.__version__:
        pytest.skip(f"docs/figures drawn with matplotlib {made_with or '?'}, this is "
                    f"{matplotlib.__version__}")
    differ = [name for name in names
              if not np.array_equal(image.imread(tmp_path / name), image.imread(shipped / name))]
    assert differ == [], "not current: run tools/make-figures.sh"


def test_a_failed_figure_leaves_the_old_ones(tmp_path, source_dir, build_dir):
    # The screenshot's step fails (a ctest that fails) after separated.png is
    # made: neither goes into the folder, the old files stay.
    fake = tmp_path / "bin"
    fake.mkdir()
    (fake / "ctest").write_text("#!/bin/sh\necho 'no browser here'\nexit 8\n")
    (fake / "ctest").chmod(0o755)
    output = tmp_path / "figures"
    output.mkdir()
    (output / "separated.png").write_bytes(b"old")
    run = make_figures(source_dir, "--build", str(build_dir), "--output", str(output),
                       "separated.png", "web-page.png",
                       env=dict(os.environ, PATH=f"{fake}{os.pathsep}{os.environ['PATH']}"))
    assert run.returncode == 1 and run.stdout == ""
    assert "no browser here" in run.stderr
    assert [p.name for p in output.iterdir()] == ["separated.png"]
    assert (output / "separated.png").read_bytes() == b"old"


@pytest.mark.parametrize("arguments, message", [
    (["nothing.png"], "make-figures: no figure nothing.png (tools/make-figures.sh --list names them)"),
    (["--output", "/nonexistent/folder"], "make-figures: no folder /nonexistent/folder"),
])
def test_what_the_command_refuses(source_dir, arguments, message):
    run = make_figures(source_dir, *arguments)
    assert (run.returncode, run.stdout, run.stderr) == (2, "", message + "\n")
