"""The README's commands as a user pastes them from the raw file.

Its fenced blocks are taken in order: each ```sh block is pasted into one
shell session started in a folder that stands for the source folder (it holds
only `build`, a link to the tested build tree), each ```cpp block is a
program compiled against the build tree's library and run, and a ```text
block right after either is what that block prints (compared line by line,
trailing blanks aside). The blocks that build or install (cmake, pip) are not
run here, they take minutes and the workflow and test_install run them; they
must be the two commands and the venv line as the suite knows them. The web
page's block runs until Ctrl-C: it is started on a free port (its one
change), its page fetched, and it is stopped by SIGINT. Afterwards the
source folder holds nothing new: the examples write into their scratch
folder."""

from __future__ import annotations

import json
import os
import pathlib
import re
import shutil
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
README = ROOT / "README.md"
BUILD_AND_START = ("tools/install-packages.sh && cmake --preset default && cmake --build --preset "
                   "default && ./build/pion_electroproduction")
BUILD_AND_TEST = "tools/install-packages.sh && cmake --workflow --preset default"
VENV = ("/usr/bin/python3 -m venv --system-site-packages venv && venv/bin/pip install "
        "--no-build-isolation --no-index .")
MARK = "@@README block {}@@"


def _blocks() -> list:
    """[(language, text, expected output or None)] of the README's fenced blocks."""
    found = re.findall(r"^```(\w*)\n(.*?)^```$", README.read_text(encoding="utf-8"),
                       re.M | re.S)
    blocks = []
    for language, text in found:
        if language == "text" and blocks and blocks[-1][2] is None:
            blocks[-1] = (blocks[-1][0], blocks[-1][1], text)
        else:
            assert language in ("sh", "cpp"), f"a README block of language {language!r}"
            blocks.append((language, text, None))
    return blocks


def _builds(text: str) -> bool:
    return "cmake " in text or "pip install" in text


def _lines(text: str) -> list:
    return [line.rstrip() for line in text.replace("\r\n", "\n").rstrip("\n").split("\n")]


def test_the_two_commands_and_the_venv_line_are_the_known_ones():
    building = [text.strip() for language, text, _ in _blocks()
                if language == "sh" and _builds(text)]
    assert building == [BUILD_AND_START, BUILD_AND_TEST, VENV]
    assert os.access(ROOT / "tools" / "install-packages.sh", os.X_OK)
    presets = json.loads((ROOT / "CMakePresets.json").read_text(encoding="utf-8"))
    configure = {p["name"]: p for p in presets["configurePresets"]}
    default = configure["default"]
    assert default["binaryDir"] == "${sourceDir}/build"
    variables = {**configure[default.get("inherits", "default")]["cacheVariables"],
                 **default["cacheVariables"]}
    assert variables["Python3_EXECUTABLE"] == "/usr/bin/python3"
    assert "default" in {p["name"] for p in presets["buildPresets"]}
    assert "default" in {p["name"] for p in presets["workflowPresets"]}
    # Debian's interpreter: a pyenv or venv python3 lacks its NumPy and its wheel.
    for language, text, _ in _blocks():
        for match in re.finditer(r"\S*python3\b", text if language == "sh" else ""):
            assert match[0] == "/usr/bin/python3", match[0]


def _compile_and_run(text: str, build_dir: pathlib.Path, folder: pathlib.Path) -> str:
    compiler = shutil.which("g++")
    if compiler is None:
        pytest.skip("no g++ to build the README's program")
    source = folder / "readme.cpp"
    source.write_text(text, encoding="utf-8")
    program = folder / "readme"
    library = build_dir / "library"
    subprocess.run([compiler, "-std=c++20", "-Wall", "-Werror", f"-I{ROOT / 'include'}",
                    f"-I{build_dir / 'include'}", str(source), f"-L{library}", "-lpep",
                    f"-Wl,-rpath,{library}", "-o", str(program)], check=True, timeout=300)
    return subprocess.run([str(program)], check=True, capture_output=True, text=True,
                          timeout=60).stdout


SERVER = """{command} --port 0 > "$serve_log" 2>&1 &
server=$!
for attempt in $(seq 300); do grep -q 'http://127.0.0.1:[0-9]*/' "$serve_log" && break; sleep 0.1; done
url=$(grep -o 'http://127.0.0.1:[0-9]*/' "$serve_log")
page='import sys, urllib.request; page = urllib.request.urlopen(sys.argv[1], timeout=30).read()'
/usr/bin/python3 -c "$page; sys.exit(b'<html' not in page.lower())" "$url"
kill -INT "$server"
wait "$server" || true
"""


def test_every_example_runs_as_pasted_and_prints_what_the_readme_shows(build_dir, tmp_path):
    source = tmp_path / "source"
    source.mkdir()
    (source / "build").symlink_to(build_dir)
    scratch_parent = tmp_path / "tmp"
    scratch_parent.mkdir()
    script, expected, programs = ["set -eo pipefail"], {}, []
    for number, (language, text, output) in enumerate(_blocks()):
        if language == "cpp":
            programs.append((text, output))
            continue
        if _builds(text):
            continue
        script.append(f"echo '{MARK.format(number)}'")
        if text.rstrip().endswith(" serve"):
            script.append(SERVER.format(command=text.rstrip()))
        else:
            script.append(text)
        if output is not None:
            expected[number] = output
    env = {**os.environ, "TMPDIR": str(scratch_parent), "serve_log": str(tmp_path / "serve.log")}
    env.pop("PYTHONPATH", None)  # the README sets it itself
    done = subprocess.run(["bash", "-c", "\n".join(script)], cwd=source, env=env,
                          capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, f"{done.stdout}\n{done.stderr}"
    printed = {}
    for part in re.split(r"^@@README block (\d+)@@$", done.stdout, flags=re.M)[1:]:
        if part.isdigit():
            number = int(part)
        else:
            printed[number] = part.removeprefix("\n")
    for number, output in expected.items():
        assert _lines(printed[number]) == _lines(output), f"README block {number}"
    assert [p.name for p in source.iterdir()] == ["build"], "an example wrote into the sources"
    (scratch,) = scratch_parent.iterdir()
    for written in ("dSL_t.dat", "table.csv", "events.hepmc", "kinematics.csv", "fit-results"):
        assert (scratch / written).exists(), written
    assert programs, "the README shows no C++ program"
    for text, output in programs:
        assert _lines(_compile_and_run(text, build_dir, tmp_path)) == _lines(output or "")
