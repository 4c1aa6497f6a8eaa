#!/usr/bin/env bash
# Builds the libFuzzer targets (the `fuzz` preset, in build-fuzz) and runs
# them and the Python target of the web API's request planning
# (fuzz/web_request_fuzz.py, on the default preset's package in build/python,
# built if need be) for the given number of seconds in all (default 240),
# split evenly among them (at least one second each), each on a copy of its
# seed corpus, with its dictionary fuzz/<corpus>.dict if there is one.
# Exits non-zero when any target finds a crash, a failed check, a timeout
# or an out-of-memory input; the reproducers are kept in
# build-fuzz/fuzz-artifacts/ and printed in hex.
#
#   fuzz/run-fuzzers.sh [total-seconds]
set -euo pipefail

total="${1:-240}"
if ! [[ "$total" =~ ^[0-9]+$ ]] || [ "$total" -lt 1 ]; then
  echo "usage: $0 [total-seconds]" >&2
  exit 2
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

if [ ! -f build-fuzz/CMakeCache.txt ]; then
  cmake --preset fuzz
fi
cmake --build --preset fuzz

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
artifacts="$root/build-fuzz/fuzz-artifacts"
mkdir -p "$artifacts"

# target name, corpus folder under fuzz/corpus
targets=(
  "answerReaderFuzz answer_reader"
  "numberTextFuzz number_text"
  "gridSyntaxFuzz grid_syntax"
  "pointFileFuzz point_file"
  "generatorRunFuzz generator_run"
)
# The Python target (one more share of the seconds): the package of the
# default preset's build.
pythonTargets=("webRequestFuzz web_request fuzz/web_request_fuzz.py")
if [ ! -f build/CMakeCache.txt ]; then
  cmake --preset default >/dev/null
fi
cmake --build --preset default --target pepPythonCore >/dev/null
seconds=$((total / (${#targets[@]} + ${#pythonTargets[@]})))
if [ "$seconds" -lt 1 ]; then
  seconds=1
fi

failed=0
for entry in "${targets[@]}"; do
  read -r target corpus <<<"$entry"
  mkdir -p "$work/$corpus" "$work/artifacts-$target"
  cp fuzz/corpus/"$corpus"/* "$work/$corpus/"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048)
  if [ -f "fuzz/$corpus.dict" ]; then
    options+=(-dict="fuzz/$corpus.dict")
  fi
  echo "=== $target: ${seconds} s"
  status=0
  "build-fuzz/fuzz/$target" "${options[@]}" \
    -print_final_stats=1 -artifact_prefix="$work/artifacts-$target/" \
    "$work/$corpus" >"$work/$target.log" 2>&1 || status=$?
  # The start-up lines, the final coverage line and the statistics.
  grep -E '^(INFO: Seed|#[0-9]+[[:space:]]+(INITED|DONE))|^stat::|^Done ' "$work/$target.log" || true
  if [ "$status" -ne 0 ]; then
    failed=1
    echo "=== $target FAILED (exit $status)"
    sed -n '/^==[0-9]*==\|^[A-Za-z]*Fuzz:\|runtime error\|ERROR: libFuzzer/,$p' \
      "$work/$target.log" | head -60
    for file in "$work/artifacts-$target"/*; do
      [ -e "$file" ] || continue
      cp "$file" "$artifacts/$target-$(basename "$file")"
      echo "--- reproducer $artifacts/$target-$(basename "$file"):"
      od -An -tx1 -v "$file" | head -40
    done
  else
    echo "=== $target: no failure"
  fi
done
for entry in "${pythonTargets[@]}"; do
  read -r target corpus script <<<"$entry"
  echo "=== $target: ${seconds} s"
  status=0
  # A seed of its own each run, as libFuzzer's (printed: --seed reproduces the run).
  PYTHONPATH="$root/build/python" /usr/bin/python3 "$script" --seconds "$seconds" \
    --seed "$RANDOM$RANDOM" --artifacts "$work/artifacts-$target" "fuzz/corpus/$corpus" \
    >"$work/$target.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    failed=1
    echo "=== $target FAILED (exit $status)"
    head -80 "$work/$target.log"
    for file in "$work/artifacts-$target"/*; do
      [ -e "$file" ] || continue
      cp "$file" "$artifacts/$target-$(basename "$file")"
      echo "--- reproducer $artifacts/$target-$(basename "$file")"
    done
  else
    sed -n '1p;$p' "$work/$target.log"
    echo "=== $target: no failure"
  fi
done
exit "$failed"
