#!/usr/bin/env bash
# Installs the Debian packages that building and testing the project need and
# that this machine lacks: the compilers (C++, C, Fortran), CMake and Ninja,
# GoogleTest and Google Benchmark, Boost (its header-only Math), HepMC3,
# Random123, Highway (its SIMD headers), clang with its sanitizer runtimes and its
# format and tidy tools, flake8, mypy and codespell for the lint, CLI11 and nlohmann-json, and Python 3 with pybind11,
# NumPy, matplotlib, Dask, pytest, iminuit and scipy, FastAPI, uvicorn and
# httpx for the web page, selenium with Chromium and its driver for its
# browser test. Does nothing when all
# are there; otherwise runs apt-get (as root, or through sudo).
set -euo pipefail

packages=(gcc g++ gfortran cmake ninja-build libgtest-dev libbenchmark-dev flake8 mypy codespell
          clang libclang-rt-14-dev clang-format clang-tidy
          libcli11-dev nlohmann-json3-dev libboost-dev libhepmc3-dev librandom123-dev libhwy-dev
          python3-dev pybind11-dev python3-pybind11 python3-numpy python3-matplotlib
          python3-dask python3-distributed python3-pytest python3-iminuit python3-scipy
          python3-venv python3-pip python3-setuptools python3-wheel
          doxygen python3-sphinx python3-breathe python3-myst-parser
          python3-fastapi python3-uvicorn python3-httpx python3-selenium chromium chromium-driver)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ "${#missing[@]}" -eq 0 ] && exit 0

run=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-packages: these Debian packages are missing and this is not root: ${missing[*]}" >&2
    exit 1
  fi
  run=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${run[@]}" apt-get update
"${run[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
