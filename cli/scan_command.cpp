// The command line: CLI11 for the options (the scan's in scan_options), the
// scan prepared (scan_preparation) and run as a pipeline (scan_pipeline).

#include "cli/scan_command.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstddef>
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "cli/generate_command.h"
#include "cli/output_file.h"
#include "cli/rate_command.h"
#include "cli/scan_options.h"
#include "cli/scan_pipeline.h"
#include "cli/scan_preparation.h"
#include "cli/table_writer.h"
#include "pep/evaluation.h"
#include "pep/version.h"

namespace pep {

namespace {

// The one failure status: every usage, input, output or memory error returns it, and 0 is the only
// other status.
constexpr int usageErrorStatus = 2;

const char* const programName = "pion_electroproduction";

// Writes straight to the stderr descriptor, looping over partial writes. It stops without a word
// when write returns 0 or fails, since there is nowhere left to report to.
void reportError(const std::string& message) {
  const std::string line = std::string(programName) + ": " + message + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n <= 0) {
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

// counts[0] (ok) is always shown, and each other status only when it is nonzero. For example,
// points = 3 with counts {2, 1, 0, ...} gives "scan: 3 points, 2 ok, 1 " followed by statusText of
// status 1.
std::string summaryLine(std::size_t points, const std::size_t (&counts)[statusCount]) {
  std::string line = "scan: " + std::to_string(points) + (points == 1 ? " point, " : " points, ") +
                     std::to_string(counts[0]) + " ok";
  for (int s = 1; s < statusCount; ++s) {
    if (counts[s] != 0) {
      line += ", " + std::to_string(counts[s]) + " " + statusText(static_cast<Status>(s));
    }
  }
  return line + "\n";
}

// Each check runs before the output is opened, so a refused scan touches no file. After the output
// is opened, any error leads to abandonOutput, which keeps a failed run from creating or changing
// the output file.
int runScan(const ScanOptions& options, const std::vector<std::string>& commandLine) {
  ScanRun run;
  if (std::string e = prepareRun(options, run); !e.empty()) {
    reportError("scan: " + e);
    return usageErrorStatus;
  }
  run.metadata.commandLine = commandLine;
  const TableLayout layout =
      makeTableLayout(run.angleIsTheta, run.haveEps, run.havePhi, run.reader.columns().carriedNames,
                      run.grid.wIsPhotonEnergy);
  // Compares each column with every earlier one and reports the first repeated name; such a name
  // can come from a carried column of the points file.
  for (std::size_t c = 0; c < layout.columns.size(); ++c) {
    for (std::size_t d = 0; d < c; ++d) {
      if (layout.columns[c].name == layout.columns[d].name) {
        reportError("scan: the points file '" + options.points + "' gives two columns the name '" +
                    layout.columns[c].name + "' in the output");
        return usageErrorStatus;
      }
    }
  }
  // A closed pipe on standard output, and a file-size limit, are then write
  // errors with a message ("Broken pipe", "File too large").
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  OutputFile out;
  if (std::string e = openOutput(run.outputPath, out); !e.empty()) {
    reportError("scan: " + e);
    return usageErrorStatus;
  }
  // Zeroed here; executeRun adds each point's status to its slot.
  std::size_t counts[statusCount]{};
  std::string error;
  // A bad_alloc from the run or the commit becomes an ordinary error, so the output is still
  // abandoned below.
  try {
    error = executeRun(run, layout, out, counts);
    if (error.empty()) {
      error = commitOutput(out);
    }
  } catch (const std::bad_alloc&) {
    error = "out of memory";
  }
  if (!error.empty()) {
    abandonOutput(out);
  }
  if (!error.empty()) {
    reportError("scan: " + error);
    return usageErrorStatus;
  }
  // The summary is written only after the table is committed.
  const std::string summary = summaryLine(run.points, counts);
  if (::write(STDERR_FILENO, summary.data(), summary.size()) < 0) {
    // The table is written; a summary that cannot be shown changes nothing.
  }
  return 0;
}

int parseAndRun(int argc, const char* const* argv) {
  CLI::App app{
      "Differential cross sections of charged-pion electroproduction, gamma* p -> pi+ n, in a\n"
      "Regge-exchange model. Without arguments the program asks for its input on the console and\n"
      "writes its result files; with arguments it runs the subcommand given.",
      programName};
  app.set_version_flag("--version", std::string(programName) + " " + version,
                       "Print the program's version and exit");
  app.set_help_flag("-h,--help", "Print this help and exit");
  // A missing subcommand and --cutoffs are checked after the parse, so that
  // an unknown argument is what a command line with one is told about.
  app.get_formatter()->column_width(34);

  // The option structs must outlive app.parse, because CLI11 writes the parsed values into them
  // through the bindings.
  ScanOptions o;
  CLI::App* scan = addScanCommand(app, o);
  GenerateOptions generateOptions;
  CLI::App* generate = addGenerateCommand(app, generateOptions);
  RateCommandOptions rateOptions;
  CLI::App* rate = addRateCommand(app, rateOptions);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 signals --help and --version as a ParseError with the Success code; app.exit prints
    // the text, and a failed stdout turns the exit status into 2.
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      app.exit(e);  // --help or --version, on standard output
      std::cout.flush();
      return std::cout ? 0 : usageErrorStatus;
    }
    // The prefix names whichever subcommand CLI11 had recognised before the error, and is empty if
    // none was.
    const std::string where = scan->parsed()       ? "scan: "
                              : generate->parsed() ? "generate: "
                              : rate->parsed()     ? "rate: "
                                                   : "";
    reportError(where + e.what() + " (see --help)");
    return usageErrorStatus;
  }
  if (generate->parsed()) {
    return runGenerate(generateOptions, *generate);
  }
  if (rate->parsed()) {
    return runRate(rateOptions, *rate);
  }
  if (!scan->parsed()) {
    reportError("a subcommand is required: scan, generate or rate (see --help)");
    return usageErrorStatus;
  }
  // The recorded command line, kept in the table's metadata, starts with programName rather than
  // argv[0].
  std::vector<std::string> commandLine{programName};
  for (int i = 1; i < argc; ++i) {
    commandLine.emplace_back(argv[i]);
  }
  return runScan(o, commandLine);
}

}  // namespace

// Catches a bad_alloc escaping the parse or any subcommand, and reports it with a fixed literal,
// since building the message could itself allocate.
int runCommandLine(int argc, const char* const* argv) {
  try {
    return parseAndRun(argc, argv);
  } catch (const std::bad_alloc&) {
    // Said without allocating.
    constexpr std::string_view line = "pion_electroproduction: out of memory\n";
    if (::write(STDERR_FILENO, line.data(), line.size()) < 0) {
      // Nothing more can be said.
    }
    return usageErrorStatus;
  }
}

}  // namespace pep
