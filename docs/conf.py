"""Sphinx site of the project: the user guide and physics pages of docs/ (Markdown,
through MyST) and the API reference, the C++ and C headers through Breathe from
Doxygen's XML and the Python package through autodoc from its docstrings.

Built by the CMake target `docs` (docs/CMakeLists.txt), which gives the
Doxygen XML folder in PION_DOXYGEN_XML and puts the build tree's package on
PYTHONPATH; every warning is an error there (sphinx-build -W)."""

from __future__ import annotations

import os

import pion_electroproduction

project = "pion_electroproduction"
author = "The pion_electroproduction developers"
copyright = "2026, The pion_electroproduction developers"
release = pion_electroproduction.__version__
version = release

extensions = [
    "sphinx.ext.autodoc",
    "sphinx.ext.napoleon",
    "breathe",
    "myst_parser",
]
source_suffix = {".rst": "restructuredtext", ".md": "markdown"}
root_doc = "index"
exclude_patterns = ["_build", "Doxyfile.in", "CMakeLists.txt"]
myst_heading_anchors = 3
suppress_warnings = ["myst.header"]

breathe_projects = {"pep": os.environ.get("PION_DOXYGEN_XML", "")}
breathe_default_project = "pep"
breathe_domain_by_extension = {"h": "cpp"}

autodoc_member_order = "bysource"
autodoc_typehints = "description"
napoleon_numpy_docstring = True
napoleon_google_docstring = False

html_theme = "alabaster"
html_static_path: list[str] = []
