"""Fixtures of the pytest suite: what CTest hands the tests through the
environment (python/CMakeLists.txt), each test skipped with the reason when
it is run without it."""

from __future__ import annotations

import os
import pathlib

import pytest


def _given(name: str, what: str) -> str:
    value = os.environ.get(name)
    if not value:
        pytest.skip(f"{name} ({what}) not given; CTest gives it")
    return value


@pytest.fixture(scope="session")
def console_program() -> pathlib.Path:
    """The console program of the build tree, `pion_electroproduction`."""
    return pathlib.Path(_given("PION_PROGRAM", "the console program"))


@pytest.fixture(scope="session")
def build_dir() -> pathlib.Path:
    """The CMake build tree that the tested package comes from."""
    return pathlib.Path(_given("PION_BUILD_DIR", "the build tree"))


@pytest.fixture(scope="session")
def cmake_command() -> str:
    """The cmake of the build, for installs into a temporary prefix."""
    return _given("PION_CMAKE", "the cmake program")


@pytest.fixture(scope="session")
def source_dir() -> pathlib.Path:
    """The project's source tree, for `pip install` of a copy of it."""
    return pathlib.Path(_given("PION_SOURCE_DIR", "the source tree"))
