#!/usr/bin/env bash
# Makes the figures of docs/figures from the build tree's programs, each by
# the command its page shows:
#
#   separated.png         plot separated at W = 2.2 GeV, Q² = 1.6 GeV² up to −t = 2 GeV²
#                         (bands, the measured points of W = 2.22 GeV, Q² = 1.6 GeV²)
#   phi.png               plot phi at −t = 0.2 GeV², ε = 0.5
#   fit-dsigL_dt.png      fit of the shipped table: its σ_L, σ_T and Fπ figures
#   fit-dsigT_dt.png
#   fit-pion-form-factor.png
#   photoproduction.png   compare-photoproduction: the model at Q² = 0 against the
#                         SLAC dσ/dt of γ p → π⁺ n at E_γ = 5 and 8 GeV
#   events.png            generate 100000 events of the 6 GeV fixed-target run (seed 1),
#                         then plot events of their kinematics table
#   coverage.png          rate of the HMS (17 deg, 3.04 GeV) and SHMS (16 deg, 2.9 GeV) at
#                         6 GeV (seed 1) with --events, then plot coverage of that table
#   missing-mass.png      generate 20000 events inside the HMS (14 deg, 5.7 GeV) and SHMS
#                         (15.7 deg, 4.6 GeV) at 10.6 GeV on 10 cm of liquid hydrogen (seed
#                         1), Born and with --radiative internal+external, then plot
#                         missing-mass of the two HepMC3 files
#   web-page.png          the browser test's screenshot of the web page (needs Chromium)
#
#   tools/make-figures.sh [--build DIR] [--output DIR] [--list] [FIGURE ...]
#
# --build: the build tree (default build, the default preset's, which must be
# built); --output: where the figures go (default docs/figures); --list: the
# names, one a line; FIGURE: make only these (default all). The figures are
# made in a temporary folder and moved into the output folder when every one
# is complete: a failure leaves the old ones as they were.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
output="$root/docs/figures"
all=(separated.png phi.png fit-dsigL_dt.png fit-dsigT_dt.png fit-pion-form-factor.png
     photoproduction.png events.png coverage.png missing-mass.png web-page.png)
chosen=()
while [ "$#" -gt 0 ]; do
  case "$1" in
    --build) build="$(cd "$2" && pwd)"; shift 2 ;;
    --output) output="$2"; shift 2 ;;
    --list) printf '%s\n' "${all[@]}"; exit 0 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "make-figures: unknown option $1" >&2; exit 2 ;;
    *)
      if [[ " ${all[*]} " != *" $1 "* ]]; then
        echo "make-figures: no figure $1 (tools/make-figures.sh --list names them)" >&2
        exit 2
      fi
      chosen+=("$1"); shift ;;
  esac
done
[ "${#chosen[@]}" -gt 0 ] || chosen=("${all[@]}")
if [ ! -d "$output" ]; then
  echo "make-figures: no folder $output" >&2
  exit 2
fi
program="$build/pion_electroproduction"
if [ ! -x "$program" ] || [ ! -f "$build/python/pion_electroproduction/__init__.py" ]; then
  echo "make-figures: $build holds no built program and package" \
       "(cmake --preset default && cmake --build --preset default)" >&2
  exit 2
fi

staging="$(mktemp -d "${TMPDIR:-/tmp}/make-figures.XXXXXX")"
trap 'rm -rf "$staging"' EXIT
wants() { [[ " ${chosen[*]} " == *" $1 "* ]]; }
package() { (cd "$staging" && PYTHONPATH="$build/python" /usr/bin/python3 -m pion_electroproduction "$@"); }

if wants separated.png; then
  package plot separated --cutoffs 0.6,0.8,0.843 --W 2.2 --Q2 1.6 --minus-t-max 2.0 \
    -o separated.png >/dev/null
fi
if wants phi.png; then
  package plot phi --cutoffs 0.6,0.8,0.843 --W 2.2 --Q2 1.6 --minus-t 0.2 --epsilon 0.5 -o phi.png >/dev/null
fi
if wants fit-dsigL_dt.png || wants fit-dsigT_dt.png || wants fit-pion-form-factor.png; then
  package fit --output-dir fit-results --quiet >/dev/null
  for name in dsigL_dt dsigT_dt pion-form-factor; do
    mv "$staging/fit-results/$name.png" "$staging/fit-$name.png"
  done
fi
if wants photoproduction.png; then
  package compare-photoproduction -o photoproduction-results >/dev/null
  mv "$staging/photoproduction-results/photoproduction.png" "$staging/photoproduction.png"
fi
if wants events.png; then
  (cd "$staging" && "$program" generate --cutoffs 0.6,0.8,0.843 --beam-energy 6 \
     --Q2 0.5:3 --W 1.9:2.4 --t 0:0.5 --events 100000 --seed 1 \
     -o events.hepmc --kinematics-csv kinematics.csv)
  package plot events kinematics.csv -o events.png >/dev/null
fi
if wants coverage.png; then
  (cd "$staging" && "$program" rate --cutoffs 0.6,0.8,0.843 --beam-energy 6 \
     --electron-arm hms --electron-angle 17 --electron-momentum 3.04 \
     --pion-arm shms --pion-angle 16 --pion-momentum 2.9 --tolerance 0.005 --seed 1 \
     --events accepted.csv >/dev/null)
  package plot coverage accepted.csv -o coverage.png >/dev/null
fi
if wants missing-mass.png; then
  hallC=(--cutoffs 0.6,0.8,0.843 --beam-energy 10.6 --electron-arm hms --electron-angle 14
         --electron-momentum 5.7 --pion-arm shms --pion-angle 15.7 --pion-momentum 4.6
         --target-length 10 --events 20000 --seed 1)
  (cd "$staging" && "$program" generate "${hallC[@]}" -o born.hepmc 2>/dev/null &&
     "$program" generate "${hallC[@]}" --radiative internal+external -o radiated.hepmc 2>/dev/null)
  package plot missing-mass born.hepmc radiated.hepmc --label Born \
    --label "radiated, internal + external" -o missing-mass.png >/dev/null
fi
if wants web-page.png; then
  PION_WEB_SCREENSHOT="$staging/web-page.png" ctest --test-dir "$build" -R '^python\.test_browser$' \
    --output-on-failure >"$staging/browser.log" || { cat "$staging/browser.log" >&2; exit 1; }
  if [ ! -s "$staging/web-page.png" ]; then
    echo "make-figures: the browser test made no screenshot (no Chromium?):" >&2
    cat "$staging/browser.log" >&2
    exit 1
  fi
fi

for name in "${chosen[@]}"; do
  mv "$staging/$name" "$output/$name.new"
done
for name in "${chosen[@]}"; do
  mv "$output/$name.new" "$output/$name"
  echo "$output/$name"
done
