"""`cmake --install` of the build into a fresh prefix gives an importable package
that computes the build tree's numbers, with nothing of the build on the path."""

from __future__ import annotations

import os
import pathlib
import shutil
import subprocess
import sys


import pion_electroproduction as pep
from reference_runs import CUTOFFS


def web_files(package: pathlib.Path) -> list:
    """The web subpackage's modules and the page's files under a package folder."""
    web = package / "web"
    return sorted([p.name for p in web.glob("*.py")]
                  + ["static/" + p.name for p in (web / "static").iterdir()])


def test_installed_package_imports_and_evaluates(tmp_path, build_dir, cmake_command, source_dir):
    prefix = tmp_path / "prefix"
    subprocess.run([cmake_command, "--install", str(build_dir), "--prefix", str(prefix)], check=True,
                   stdout=subprocess.DEVNULL)
    (site,) = (prefix / "lib").glob("python3.*/dist-packages")
    environment = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    environment["PYTHONPATH"] = str(site)
    script = ("import pion_electroproduction as pep, pion_electroproduction.plots, "
              "pion_electroproduction.dask_scan\n"
              "print(pep.__file__)\n"
              "print(repr(float(pep.evaluate((0.6, 0.8, 0.843), 2.2, 1.6, 0.3).dsigL_dt)))\n")
    completed = subprocess.run([sys.executable, "-c", script], env=environment, cwd=tmp_path,
                               capture_output=True, text=True)
    assert completed.returncode == 0, completed.stderr
    location, value = completed.stdout.split()
    assert pathlib.Path(location).is_relative_to(site)
    assert value == repr(float(pep.evaluate(CUTOFFS, 2.2, 1.6, 0.3).dsigL_dt))
    assert (site / "pion_electroproduction" / "py.typed").is_file()
    source_package = source_dir / "python" / "pion_electroproduction"
    assert web_files(site / "pion_electroproduction") == web_files(source_package)
    assert_commands_run(sys.executable, environment, tmp_path)


def assert_commands_run(python, environment, cwd) -> None:
    """The installed package's commands (of its subpackage _commands) and
    figures (of plots/) run: a phi figure as SVG."""
    completed = subprocess.run(
        [str(python), "-m", "pion_electroproduction", "plot", "phi", "--cutoffs", "0.6,0.8,0.843",
         "--W", "2.2", "--Q2", "1.6", "--minus-t", "0.2", "--epsilon", "0.5", "-o", "phi.svg"],
        env=environment, cwd=cwd, capture_output=True, text=True)
    assert (completed.returncode, completed.stderr) == (0, "")
    assert "<svg" in (pathlib.Path(cwd) / "phi.svg").read_text()


def test_pip_install_into_a_venv_gives_the_build_trees_numbers(tmp_path, source_dir):
    """`pip install .` (setuptools driving the project's CMake build) into a fresh
    venv with the system's site packages, from a copy of the source tree."""
    tree = tmp_path / "source"
    shutil.copytree(source_dir, tree,
                    ignore=shutil.ignore_patterns(".git", "build*", "__pycache__"))
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)],
                   check=True)
    python = venv / "bin" / "python"
    environment = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    completed = subprocess.run(
        [str(python), "-m", "pip", "install", "--no-build-isolation", "--no-index",
         "--no-cache-dir", "--quiet", str(tree)],
        env=environment, cwd=tmp_path, capture_output=True, text=True)
    assert completed.returncode == 0, completed.stdout + completed.stderr
    script = ("import importlib.metadata, pion_electroproduction as pep\n"
              "print(pep.__file__)\n"
              "print(importlib.metadata.version('pion_electroproduction'))\n"
              "print(repr(float(pep.evaluate((0.6, 0.8, 0.843), 2.2, 1.6, 0.3).dsigL_dt)))\n"
              "from pion_electroproduction import data\n"
              "print(len(data.load_cross_sections().W_GeV))\n")
    completed = subprocess.run([str(python), "-c", script], env=environment, cwd=tmp_path,
                               capture_output=True, text=True)
    assert completed.returncode == 0, completed.stderr
    location, version, value, settings = completed.stdout.split()
    assert pathlib.Path(location).is_relative_to(venv)
    assert version == pep.__version__
    assert value == repr(float(pep.evaluate(CUTOFFS, 2.2, 1.6, 0.3).dsigL_dt))
    assert int(settings) > 0
    assert_commands_run(python, environment, tmp_path)
    # The programs come with it, beside the environment's python, where the
    # web page finds the scan program for its downloads.
    version_line = subprocess.run([str(venv / "bin" / "pion_electroproduction"), "--version"],
                                  capture_output=True, text=True, check=True).stdout
    assert version_line == f"pion_electroproduction {pep.__version__}\n"
    found = subprocess.run([str(python), "-c", "from pion_electroproduction import server, web; "
                            "print(server.find_scan_program()); print(web.__file__)"],
                           env=environment, cwd=tmp_path, capture_output=True, text=True)
    program, web_module = found.stdout.split()
    assert program == str(venv / "bin" / "pion_electroproduction-cli"), found.stderr
    # The web subpackage and the page's files come with it.
    installed = pathlib.Path(web_module).parent.parent
    assert installed.is_relative_to(venv)
    assert web_files(installed) == web_files(source_dir / "python" / "pion_electroproduction")
