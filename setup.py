"""Builds the compiled module of pion_electroproduction with the project's CMake
build for `pip install .` (the metadata is in pyproject.toml).

The module is the CMake target pepPythonCore, built for the interpreter that
runs the build, in the build type of the project's default preset so that its
numbers are those of every other interface bit for bit. The shipped table of
measured cross sections goes into the package as pion_electroproduction/data/.
The console program and its command line (which the web page runs for its
downloads) are built in the same tree and installed into the environment's
bin/, beside its python.
"""

from __future__ import annotations

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.build_py import build_py

ROOT = pathlib.Path(__file__).resolve().parent
DATA_FILES = ("separated-cross-sections.csv", "photoproduction-cross-sections.csv", "README.md")


def project_version() -> str:
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"project\(PionElectroproduction VERSION (\d+\.\d+\.\d+)", text)
    if found is None:
        raise RuntimeError("CMakeLists.txt names no project version")
    return found.group(1)


class CMakeExtension(Extension):
    def __init__(self, name: str) -> None:
        super().__init__(name, sources=[])


# setuptools' own build folder and metadata stay out of the source tree and
# out of the CMake presets' build/ (pip builds in the source tree); the CMake
# build has a fixed folder there, so that the programs it makes can be named
# as data files.
BUILD_BASE = ROOT / "build-python"
CMAKE_BUILD = BUILD_BASE / "cmake"
PROGRAMS = ("pion_electroproduction", "pion_electroproduction-cli")


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        build_dir = CMAKE_BUILD
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
            "-DPION_BUILD_PROGRAMS=ON", "-DPION_BUILD_TESTS=OFF", "-DPION_BUILD_PYTHON=ON",
            f"-DPython3_EXECUTABLE={sys.executable}",
        ]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        environment = dict(os.environ)
        environment.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "pepPythonCore",
                        *PROGRAMS], check=True, env=environment)
        (built,) = (build_dir / "python" / "pion_electroproduction").glob("_core*.so")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


class BuildWithData(build_py):
    def run(self) -> None:
        super().run()
        data = pathlib.Path(self.build_lib) / "pion_electroproduction" / "data"
        data.mkdir(parents=True, exist_ok=True)
        for name in DATA_FILES:
            shutil.copyfile(ROOT / "data" / name, data / name)


BUILD_BASE.mkdir(exist_ok=True)

setup(
    version=project_version(),
    options={"build": {"build_base": str(BUILD_BASE)}, "egg_info": {"egg_base": str(BUILD_BASE)}},
    ext_modules=[CMakeExtension("pion_electroproduction._core")],
    cmdclass={"build_ext": CMakeBuild, "build_py": BuildWithData},
    data_files=[("bin", [f"build-python/cmake/{name}" for name in PROGRAMS])],
)
