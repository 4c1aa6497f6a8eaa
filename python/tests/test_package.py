"""The package's layout: what each public module exports, the names and import
paths kept from its earlier layout, the commands found in a package that an
older install left files in, and the message of an interpreter without NumPy."""

from __future__ import annotations

import importlib
import os
import pathlib
import pkgutil
import shutil
import subprocess
import sys
import types

import pytest

import pion_electroproduction as pep
from pion_electroproduction import plots

# Public modules whose names are not listed yet (the web server's own).
WITHOUT_ALL: set = set()
DEPRECATED = {"pion_electroproduction.output_files": "pion_electroproduction._output_files",
              "pion_electroproduction.result_files": "pion_electroproduction._result_files"}


def public_modules():
    """Every module of the package and its subpackages without an underscored part."""
    names = ["pion_electroproduction"]
    for found in pkgutil.walk_packages(pep.__path__, "pion_electroproduction."):
        parts = found.name.split(".")[1:]
        if not any(part.startswith("_") for part in parts) and found.name not in DEPRECATED:
            names.append(found.name)
    return sorted(names)


def test_the_public_modules_are_those_of_the_layout():
    assert public_modules() == [
        "pion_electroproduction", "pion_electroproduction.comparison",
        "pion_electroproduction.dask_scan", "pion_electroproduction.data",
        "pion_electroproduction.evaluation", "pion_electroproduction.events",
        "pion_electroproduction.form_factor_fit", "pion_electroproduction.lepton",
        "pion_electroproduction.model_uncertainty", "pion_electroproduction.photoproduction",
        "pion_electroproduction.planning", "pion_electroproduction.plots",
        "pion_electroproduction.plots.comparison", "pion_electroproduction.plots.coverage",
        "pion_electroproduction.plots.events",
        "pion_electroproduction.plots.files", "pion_electroproduction.plots.form_factor",
        "pion_electroproduction.plots.missing_mass",
        "pion_electroproduction.plots.phi", "pion_electroproduction.plots.photoproduction",
        "pion_electroproduction.plots.run_directory",
        "pion_electroproduction.plots.separated", "pion_electroproduction.serve_cli",
        "pion_electroproduction.server", "pion_electroproduction.web",
        "pion_electroproduction.web.admission", "pion_electroproduction.web.app",
        "pion_electroproduction.web.columns", "pion_electroproduction.web.middleware",
        "pion_electroproduction.web.planning", "pion_electroproduction.web.routes",
        "pion_electroproduction.web.scan", "pion_electroproduction.web.schemas",
        "pion_electroproduction.web.serving", "pion_electroproduction.web.static"]


@pytest.mark.parametrize("name", sorted(set(public_modules()) - WITHOUT_ALL))
def test_every_public_module_lists_its_names(name):
    module = importlib.import_module(name)
    listed = module.__all__
    assert len(set(listed)) == len(listed), "a name listed twice"
    for item in listed:
        assert hasattr(module, item), item
        assert not isinstance(getattr(module, item), types.ModuleType), item
    # Every function and class the module defines itself (not underscored) is listed.
    own = {item for item, value in vars(module).items()
           if not item.startswith("_") and getattr(value, "__module__", None) == name
           and isinstance(value, (type, types.FunctionType))}
    assert own <= set(listed), own - set(listed)


# The names pion_electroproduction.plots had as one module: its functions,
# classes and constants and what it imported from the package and matplotlib.
PLOTS_NAMES = """
BAND_ALPHA CROSS_SECTION_UNIT DATA_Q2_TOLERANCE_GEV2 DATA_W_TOLERANCE_GEV
DEFAULT_NUCLEON_RANGE_GEV DEFAULT_RHO_RANGE_GEV EVENT_LOG_RANGE EVENT_PANELS FORMATS
FULL_NAME Figure FigureCanvasAgg GRID_POINTS LEGEND_LINE MINUS_T_LABEL MixedRunsError
PANEL_SIZE PHI_LABEL PI_SINGLE PNG_DPI PathLike REACTION SEPARATED SINGLE_SIZE STATUS_OK
Target UNSEPARATED_NAME console_grid_angles evaluate evaluate_band figure_format
figure_target matching_settings plan_target plot_comparison plot_event_distributions
plot_form_factor plot_phi plot_run_directory plot_separated read_run_directory
replace_file save_figure status_text write_figure write_png_stream
""".split()


def test_plots_keeps_every_name_of_the_single_module():
    missing = [name for name in PLOTS_NAMES if not hasattr(plots, name)]
    assert missing == []
    # The same objects as the families' modules, and the same __all__ as before
    # with figure_format and OutputError added.
    from pion_electroproduction.plots import files, run_directory, separated
    assert plots.plot_separated is separated.plot_separated
    assert plots.MixedRunsError is run_directory.MixedRunsError
    assert plots.save_figure is files.save_figure
    assert issubclass(plots.OutputError, OSError)
    assert set(plots.__all__) == {
        "FORMATS", "plot_separated", "plot_phi", "plot_run_directory", "plot_comparison",
        "plot_form_factor", "plot_event_distributions", "matching_settings",
        "MixedRunsError", "save_figure", "write_png_stream", "figure_target", "write_figure",
        "console_grid_angles", "figure_format", "OutputError", "plot_photoproduction",
        "plot_coverage", "plot_missing_mass"}


@pytest.mark.parametrize("old, new", sorted(DEPRECATED.items()))
def test_the_old_paths_of_internal_modules_import_with_a_warning(old, new):
    sys.modules.pop(old, None)
    with pytest.warns(DeprecationWarning, match=old.replace(".", r"\.") + " is internal"):
        module = importlib.import_module(old)
    internal = importlib.import_module(new)
    assert module.__all__ == internal.__all__
    for name in internal.__all__:
        assert getattr(module, name) is getattr(internal, name), name


def run_python(code, **options):
    return subprocess.run([sys.executable, *code], capture_output=True, text=True, **options)


def test_the_commands_of_a_package_with_an_older_installs_modules(tmp_path):
    # An install over an older one keeps its top-level plot_cli.py and
    # fit_cli.py (which import modules that are gone): the commands are those
    # of _commands, each once, in the same order as before.
    package = tmp_path / "pion_electroproduction"
    shutil.copytree(pathlib.Path(pep.__file__).parent, package,
                    ignore=shutil.ignore_patterns("__pycache__"))
    for name in ("plot_cli.py", "fit_cli.py"):
        (package / name).write_text("from .cutoff_option import AppendCutoffSets\n"
                                    "def add_parser(subparsers):\n"
                                    "    subparsers.add_parser('plot')\n")
    environment = dict(os.environ, PYTHONPATH=str(tmp_path))
    listed = run_python(["-m", "pion_electroproduction", "--help"], env=environment, cwd=tmp_path)
    assert listed.returncode == 0, listed.stderr
    commands = [line.split()[0] for line in listed.stdout.splitlines()
                if line.startswith("    ") and not line.startswith("     ")]
    assert commands == ["fit", "compare", "compare-photoproduction", "plot", "serve"]
    drawn = run_python(["-m", "pion_electroproduction", "plot", "phi", "--cutoffs", "0.6,0.8,0.843",
                        "--W", "2.2", "--Q2", "1.6", "--minus-t", "0.2", "--epsilon", "0.5",
                        "--no-band", "-o", "phi.svg"], env=environment, cwd=tmp_path)
    assert (drawn.returncode, drawn.stderr, drawn.stdout) == (0, "", "phi.svg\n")
    assert "<svg" in (tmp_path / "phi.svg").read_text()


# NumPy made unimportable: by a finder that refuses it, and by a folder early
# on the path whose numpy fails as it loads.
BLOCK_NUMPY = """
import sys
class Refuse:
    def find_spec(self, name, path=None, target=None):
        if name == "numpy" or name.startswith("numpy."):
            raise ModuleNotFoundError(f"No module named {name!r}", name=name)
sys.meta_path.insert(0, Refuse())
"""


@pytest.mark.parametrize("how", ["finder", "broken numpy"])
def test_an_interpreter_without_numpy_is_told_so(tmp_path, how):
    environment = dict(os.environ)
    if how == "finder":
        code = ["-c", BLOCK_NUMPY + "import pion_electroproduction"]
        cause = "No module named 'numpy'"
    else:
        (tmp_path / "shim" / "numpy").mkdir(parents=True)
        (tmp_path / "shim" / "numpy" / "__init__.py").write_text(
            "raise ImportError('this NumPy is broken')\n")
        environment["PYTHONPATH"] = os.pathsep.join(
            [str(tmp_path / "shim"), environment.get("PYTHONPATH", "")])
        code = ["-m", "pion_electroproduction", "--help"]
        cause = "this NumPy is broken"
    run = run_python(code, env=environment, cwd=tmp_path)
    assert run.returncode == 1 and run.stdout == ""
    last = run.stderr.strip().splitlines()[-1]
    assert last == (f"ImportError: pion_electroproduction needs NumPy, which this interpreter "
                    f"({sys.executable}) cannot import ({cause}); install NumPy for it "
                    "(Debian: python3-numpy, for /usr/bin/python3)")
    assert "initialization failed" not in run.stderr
