#!/usr/bin/env bash
# Lint: clang-format (a dry run; any layout difference is an error) and
# clang-tidy (the checks of .clang-tidy, every warning an error) over the
# program's sources (driver/, dirac/, model/, observables/, library/, cli/,
# python/binding/, include/pep/, main.cpp) and the fuzz targets; flake8 and
# mypy over the Python package and its tests (settings in .flake8 and
# pyproject.toml), flake8 over the Python fuzz target; codespell over the documentation. The C++ tests are not
# linted.
#
#   tools/lint.sh [build-dir]
#
# build-dir holds the compile_commands.json that clang-tidy reads (default
# `build`, the default preset's); it is configured with the default preset
# when it has none. The sources clang-tidy checks are the project's entries
# of that database; headers are checked through the files that include them.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
buildDir="${1:-build}"

if [ ! -f "$buildDir/compile_commands.json" ]; then
  cmake --preset default -B "$buildDir" >/dev/null
fi

folders=(driver dirac model observables lepton library events include/pep cli python/binding examples/cpp examples/c)
formatted=()
for folder in "${folders[@]}" fuzz; do
  while IFS= read -r file; do
    formatted+=("$file")
  done < <(find "$folder" -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
done
formatted+=(main.cpp)

failed=0

echo "== clang-format (${#formatted[@]} files)"
for file in "${formatted[@]}"; do
  if ! report="$(clang-format --dry-run --Werror "$file" 2>&1)"; then
    failed=1
    echo "$file: $(grep -c 'clang-format-violations' <<<"$report") place(s) differ from .clang-format" \
      "(see: clang-format $file | diff $file -)"
  fi
done

# Sources listed in the compilation database, within the program's folders.
pattern="^$root/(driver|dirac|model|observables|lepton|library|events|cli|python/binding)/[^/]*\\.cpp\$|^$root/main\\.cpp\$"
mapfile -t databaseSources < <(
  sed -n 's/^ *"file": *"\(.*\)",\{0,1\}$/\1/p' "$buildDir/compile_commands.json" |
    grep -E "$pattern" | sort -u)
if [ "${#databaseSources[@]}" -eq 0 ]; then
  echo "no sources of the program in $buildDir/compile_commands.json" >&2
  exit 1
fi
fuzzSources=(fuzz/*.cpp)

# clang-tidy prints "N warnings generated." for the system headers' silenced
# warnings; only the findings are shown. The files are checked on all the
# machine's cores, each file's findings printed together.
tidy() {
  local file="$1" output status=0
  shift
  output="$(clang-tidy --quiet "$file" "$@" 2>&1)" || status=$?
  output="$(grep -vE '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' <<<"$output" || true)"
  if [ -n "$output" ]; then
    printf '%s\n' "$output"
  fi
  if [ "$status" -ne 0 ]; then
    echo "clang-tidy: findings in $file" >&2
  fi
  return "$status"
}
export -f tidy

echo "== clang-tidy (${#databaseSources[@]} sources, ${#fuzzSources[@]} fuzz targets)"
jobs="$(nproc 2>/dev/null || echo 2)"
if ! printf '%s\0' "${databaseSources[@]}" |
    xargs -0 -n 1 -P "$jobs" bash -c 'tidy "$1" -p "$0"' "$buildDir"; then
  failed=1
fi
if ! printf '%s\0' "${fuzzSources[@]}" |
    xargs -0 -n 1 -P "$jobs" bash -c 'tidy "$1" -- -std=c++20 -I"$0" -I"$0/include" -I"$0/'"$buildDir"'/include"' "$root"; then
  failed=1
fi

echo "== flake8, mypy"
if ! flake8 python setup.py docs/conf.py tests/package/exported_symbols.py fuzz/web_request_fuzz.py; then
  echo "flake8: findings" >&2
  failed=1
fi
if ! mypy --no-error-summary; then
  echo "mypy: findings" >&2
  failed=1
fi

echo "== codespell"
if ! codespell README.md CHANGELOG.md CONTRIBUTING.md data/README.md docs include/pep python/pion_electroproduction; then
  echo "codespell: findings" >&2
  failed=1
fi

if [ "$failed" -ne 0 ]; then
  echo "lint: findings" >&2
else
  echo "lint: clean"
fi
exit "$failed"
