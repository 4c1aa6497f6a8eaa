/*
 * Declares the `scan` subcommand's options with CLI11, binding each to a field of ScanOptions, and
 * checks option texts as they are parsed by running the project's own parsers (axis values, column
 * choice) as CLI11 validators. Conflicting inputs are refused by CLI11 itself: --Egamma against
 * --W and --Q2, --theta against --t, and --points against every grid axis. --columns needs
 * --points, and the band's two ranges need --band. parseCutoffSets turns the words given to
 * --cutoffs into one cut-off set or several, and the long help text goes in the subcommand's
 * footer.
 */
#include "cli/scan_options.h"

#include <string>

#include "cli/grid.h"
#include "cli/point_file.h"
#include "events/generator_run.h"

namespace pep {

// Clears `sets`, then picks a form. If no word holds a comma, all words are joined with commas
// into one set: "0.6" "0.8" "0.843" becomes "0.6,0.8,0.843". Otherwise each word is read as one
// set on its own. On an error, `sets` keeps the sets read before the failing word.
std::string parseCutoffSets(const std::vector<std::string>& words, std::vector<Cutoffs>& sets) {
  sets.clear();
  bool commaForm = false;
  for (const std::string& word : words) {
    // One comma in any word switches every word to the one-set-per-word form, so "0.6,0.8,0.843
    // 0.5" reads "0.5" by itself as a second set.
    commaForm = commaForm || word.find(',') != std::string::npos;
  }
  if (!commaForm) {
    std::string joined;
    for (const std::string& word : words) {
      joined += (joined.empty() ? "" : ",") + word;
    }
    Cutoffs set{};
    if (std::string e = readCutoffs(joined, set); !e.empty()) {
      return e;
    }
    sets.push_back(set);
    return {};
  }
  for (const std::string& word : words) {
    Cutoffs set{};
    if (std::string e = readCutoffs(word, set); !e.empty()) {
      // With a single word, the option's text is that word, so the error is not prefixed with it;
      // with several words, the failing word is named in quotes.
      if (words.size() == 1) {
        return e;
      }
      std::string located = "'";
      located += word;
      located += "': ";
      located += e;
      return located;
    }
    sets.push_back(set);
  }
  return {};
}

namespace {

// A CLI11 check that runs a parser of ours on the option's text.
CLI::Validator textCheck(std::string (*check)(const std::string&), const std::string& name) {
  // CLI11 takes a non-empty returned string as the failure message and an empty one as a pass;
  // `name` is the validator's name, and its description is left empty.
  return CLI::Validator([check](std::string& text) { return check(text); }, "", name);
}

// These adapters keep only the parser's error text for parse-time checking; the `true` for -t is
// what lets a --t range start at tmin, as the help text describes.
std::string axisError(const std::string& text) { return parseAxis(text).error; }
std::string minusTAxisError(const std::string& text) { return parseAxis(text, true).error; }
std::string columnsError(const std::string& text) {
  ColumnChoice ignored;
  // The parsed choice is thrown away here; only whether the text parses is checked.
  return parseColumnChoice(text, ignored);
}

// Shown after the option list in `scan --help`; it documents the value syntax, the grid order, the
// cut-off sets, the band, the degree conversion, the points file, the output and the exit status.
const char* const valuesHelp =
    "Values: a number (2.22), a comma list (1.6,2.45) or a range start:stop:step (0.01:1:0.01),\n"
    "whose values are start + i*step, i = 0, 1, ..., up to stop (stop included when it lies on a\n"
    "step, within rounding); or a comma list of numbers and ranges (0.1,0.2:1:0.1), whose values\n"
    "are those of its items in the order given. In --t a range may start at tmin (tmin:1:0.01):\n"
    "it starts at -t_min, the -t at theta = 0, of the grid's W and Q2, which must be a single\n"
    "value each (-t_min differs from one (W, Q2) to another).\n"
    "\n"
    "Grid order: the points are the outer product of the axes with W outermost, then Q2, then\n"
    "-t (or theta), then eps, then phi innermost (varying fastest).\n"
    "\n"
    "Cut-off sets: --cutoffs 0.6,0.8,0.843 0.5,0.8,0.843 (or --cutoffs repeated) scans each set\n"
    "in turn as the grid's outermost axis, each row's set in the columns Lambda_pi_GeV,\n"
    "Lambda_rho_GeV, Lambda_N_GeV (not with --points). One set may also be given as three\n"
    "words, 0.6 0.8 0.843.\n"
    "\n"
    "Band (--band): for each cross section X the columns X_min and X_max (X_dt_min_ub_per_GeV2,\n"
    "...), its least and greatest value over the nine cut-off sets (Lambda_pi, Lambda_rho + {-r,\n"
    "0, r}, Lambda_N + {-n, 0, n}) (r = --rho-range, n = --nucleon-range, GeV, default 0.1),\n"
    "Lambda_rho outer, Lambda_N inner: the first set's value, then a set's value v where\n"
    "v < min (v > max) or the edge is NaN; NaN where the point is not ok with the given set.\n"
    "\n"
    "Angles: theta and phi are in degrees; they become radians as deg * 3.1415927410125732 / 180\n"
    "with the model's single-precision pi, as the console does: --theta 0:179:1 gives the\n"
    "console's 180 angles, and theta = 180 lies beyond pi (outside the physical region).\n"
    "\n"
    "Points file: CSV with a header naming its columns; used by name: W or W_GeV; Q2 or Q2_GeV2;\n"
    "t, minus_t, minus_t_GeV2 or -t (that is -t, GeV^2) or theta or theta_deg (degrees);\n"
    "optional eps or epsilon and phi or phi_deg (degrees); or as named by --columns. The other\n"
    "columns are carried through as text, first in each row (prefixed input_ where a name is\n"
    "also an output column's). --eps and --phi, when given, combine with every row of the file.\n"
    "Blank lines and lines starting with # are skipped; a line may hold at most 1 MiB (1048576\n"
    "bytes), and a NUL byte is an error. The file is read twice, first to check it and count its\n"
    "rows, then a part at a time as its points are evaluated (a pipe is kept in a temporary "
    "file).\n"
    "\n"
    "Output: CSV ('#' metadata lines, a header, one row per point) or JSON ({\"metadata\",\n"
    "\"columns\", \"rows\"}); columns named with their units (W_GeV, minus_t_GeV2,\n"
    "dsigT_dt_ub_per_GeV2, ...) and a status column; numbers in their shortest round-trip text,\n"
    "NaN (JSON null) where the status of the point is not ok. A summary line goes to standard\n"
    "error, and a progress bar while the scan runs when standard error is a terminal.\n"
    "\n"
    "Size: a scan of more than --max-points points (default 1000000000) is refused before it\n"
    "starts; --jobs above the machine's hardware threads uses that many.\n"
    "\n"
    "Exit status: 0 when the table is written, 2 on any usage, input or output error and when\n"
    "memory runs out (nothing written to an output file then).";

}  // namespace

CLI::App* addScanCommand(CLI::App& app, ScanOptions& options) {
  CLI::App* scan = app.add_subcommand(
      "scan",
      "Evaluate the model on a grid or on the points of a CSV file; write one CSV or JSON table");
  scan->footer(valuesHelp);
  // expected(1, max) lets one --cutoffs take several words, and repeating the option adds more;
  // whether any set was given is checked after the parse, so an unknown argument is reported
  // first.
  scan->add_option("--cutoffs", options.cutoffs,
                   "Cut-offs of the pion, rho, nucleon form factors, GeV (required; several sets:\n"
                   "the outermost axis)")
      ->type_name("PION,RHO,NUCLEON")
      ->expected(1, CLI::detail::expected_max_vector_size);
  // One validator serves W, Q2, Egamma, theta, eps and phi; --t gets its own because it also
  // accepts tmin.
  const CLI::Validator axis = textCheck(axisError, "VALUES");
  CLI::Option* optW =
      scan->add_option("--W", options.W, "W, GeV")->type_name("VALUES")->check(axis);
  CLI::Option* optQ2 = scan->add_option("--Q2", options.Q2, "Q^2, GeV^2 (0: the real photon)")
                           ->type_name("VALUES")
                           ->check(axis);
  // --Egamma replaces both W and Q2, so it excludes each of them.
  CLI::Option* optEgamma =
      scan->add_option("--Egamma", options.photonEnergy,
                       "Laboratory energy of a real photon, GeV (instead of --W and --Q2:\n"
                       "Q2 = 0, W^2 = M_p^2 + 2 M_p Egamma)")
          ->type_name("VALUES")
          ->check(axis)
          ->excludes(optW)
          ->excludes(optQ2);
  CLI::Option* optT =
      scan->add_option("--t,--minus-t", options.minusT, "-t, GeV^2 (a range may start at tmin)")
          ->type_name("VALUES")
          ->check(textCheck(minusTAxisError, "VALUES"));
  CLI::Option* optTheta =
      scan->add_option("--theta", options.theta, "Pion angle theta, degrees (instead of -t)")
          ->type_name("VALUES")
          ->check(axis)
          ->excludes(optT);
  scan->add_option("--eps", options.eps, "Photon polarisation epsilon (adds dsigma_U/dt)")
      ->type_name("VALUES")
      ->check(axis);
  scan->add_option("--phi", options.phi, "Azimuth phi, degrees (with eps: adds dsigma/dt)")
      ->type_name("VALUES")
      ->check(axis);
  // --points excludes the five grid axes, but not --eps or --phi, which combine with every row of
  // the file.
  CLI::Option* optPoints =
      scan->add_option("--points", options.points, "CSV file of points (instead of --W, --Q2, --t)")
          ->type_name("FILE")
          ->excludes(optW)
          ->excludes(optQ2)
          ->excludes(optEgamma)
          ->excludes(optT)
          ->excludes(optTheta);
  scan->add_option("--columns", options.columns,
                   "Columns of the points file to use (keys W, Q2, t, theta, eps, phi)")
      ->type_name("KEY=NAME,...")
      ->needs(optPoints)
      ->check(textCheck(columnsError, "COLUMNS"));
  // IsMember rejects anything but the exact words csv and json.
  scan->add_option("--format", options.format, "Output format (default csv)")
      ->type_name("csv|json")
      ->check(CLI::IsMember({"csv", "json"}));
  scan->add_option("--output,-o", options.output,
                   "Write to FILE (replaced when complete), not stdout")
      ->type_name("FILE");
  // PositiveNumber refuses 0 and negative values; the help says values above the hardware thread
  // count are lowered to it.
  scan->add_option("--jobs,-j", options.jobs,
                   "Threads (default and most: the machine's); same table for any N")
      ->type_name("N")
      ->check(CLI::PositiveNumber);
  scan->add_flag("--beam-asymmetry", options.beamAsymmetry,
                 "Add the column beam_asymmetry, Sigma = -dsigma_TT/dt / dsigma_T/dt\n"
                 "(with --Egamma always)");
  CLI::Option* optBand =
      scan->add_flag("--band", options.band,
                     "Add the model-uncertainty band: X_min, X_max for each cross section X");
  // Both band ranges are refused unless --band is given, since they only vary the band's cut-off
  // sets.
  scan->add_option("--rho-range", options.rhoRange,
                   "The band's variation r of Lambda_rho, GeV (default 0.1)")
      ->type_name("GEV")
      ->needs(optBand);
  scan->add_option("--nucleon-range", options.nucleonRange,
                   "The band's variation n of Lambda_N, GeV (default 0.1)")
      ->type_name("GEV")
      ->needs(optBand);
  // The limit is enforced when the scan is prepared, before any point is evaluated.
  scan->add_option("--max-points", options.maxPoints,
                   "Refuse a scan of more than N points (default 1000000000)")
      ->type_name("N")
      ->check(CLI::PositiveNumber);
  return scan;
}

}  // namespace pep
