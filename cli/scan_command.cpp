// The command line: CLI11 for the options, then the scan as a pipeline of
// parts of points (formed, evaluated and written as text on worker threads,
// written out in order by the calling thread).

#include "cli/scan_command.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <exception>
#include <functional>
#include <iostream>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/generate_command.h"
#include "cli/grid.h"
#include "cli/number_syntax.h"
#include "cli/output_file.h"
#include "cli/point_file.h"
#include "cli/progress.h"
#include "cli/table_writer.h"
#include "dirac/physical_constants.h"
#include "pep/batch.h"
#include "pep/version.h"

namespace pep {

namespace {

constexpr int usageErrorStatus = 2;
// Points formed, evaluated and written as text at a time by one thread (a
// few milliseconds of work), and the slots for parts per thread: they bound
// the memory of a scan of any length and set how often the progress bar can
// move.
constexpr std::size_t partPoints = 4096;
constexpr std::size_t slotsPerThread = 3;
// A part of a points-file scan ends early once its rows' carried text,
// counted once per point, reaches this (at least one point a part), so
// that long carried fields do not make a part large.
constexpr std::size_t partCarriedBytes = std::size_t{1} << 20;
// The most threads a scan uses, whatever --jobs asks: more than the cores
// give no speed, and each thread holds a part's arrays and text. (The
// library's batch evaluation caps its threads too; one cap for both is the
// aim.) And the most slots, whatever the threads: a slot takes well under a
// megabyte (a few with long carried text), so a scan stays below about a
// hundred megabytes with any --jobs.
constexpr unsigned largestThreads = 64;
constexpr std::size_t largestSlotCount = 96;
// The most points of a scan unless --max-points says otherwise: 10^9 points
// take hours and a table of a few hundred gigabytes.
constexpr std::size_t defaultMaxPoints = 1000000000;

const char* const programName = "pion_electroproduction";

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

// The options of `scan` as typed.
struct ScanOptions {
  std::string cutoffs;
  std::string W, Q2, minusT, theta, eps, phi;
  std::string points;
  std::string columns;
  std::string format = "csv";
  std::string output;
  unsigned jobs = 0;
  std::size_t maxPoints = defaultMaxPoints;
};

// Reads three positive cut-offs "PION,RHO,NUCLEON"; an error text, empty when read.
std::string parseCutoffs(const std::string& text, Cutoffs& cutoffs) {
  const AxisParse parsed = parseAxis(text);
  if (!parsed.error.empty()) {
    return parsed.error;
  }
  if (parsed.axis.isRange || parsed.axis.list.size() != 3) {
    return "expected three cut-offs in GeV, PION,RHO,NUCLEON (e.g. 0.6,0.8,0.843)";
  }
  for (double value : parsed.axis.list) {
    if (!(value > 0.0)) {
      return "the cut-offs must be positive (GeV)";
    }
  }
  cutoffs = Cutoffs{parsed.axis.list[0], parsed.axis.list[1], parsed.axis.list[2]};
  return {};
}

// A CLI11 check that runs a parser of ours on the option's text.
CLI::Validator textCheck(std::string (*check)(const std::string&), const std::string& name) {
  return CLI::Validator([check](std::string& text) { return check(text); }, "", name);
}

std::string axisError(const std::string& text) { return parseAxis(text).error; }
std::string cutoffsError(const std::string& text) {
  Cutoffs ignored{};
  return parseCutoffs(text, ignored);
}
std::string columnsError(const std::string& text) {
  ColumnChoice ignored;
  return parseColumnChoice(text, ignored);
}

const char* const valuesHelp =
    "Values: a number (2.22), a comma list (1.6,2.45) or a range start:stop:step (0.01:1:0.01),\n"
    "whose values are start + i*step, i = 0, 1, ..., up to stop (stop included when it lies on a\n"
    "step, within rounding).\n"
    "\n"
    "Grid order: the points are the outer product of the axes with W outermost, then Q2, then\n"
    "-t (or theta), then eps, then phi innermost (varying fastest).\n"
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
    "starts; --jobs above 64 uses 64 threads.\n"
    "\n"
    "Exit status: 0 when the table is written, 2 on any usage, input or output error and when\n"
    "memory runs out (nothing written to an output file then).";

struct ScanRun {
  Cutoffs cutoffs{};
  bool fromFile = false;
  Grid grid;               // the grid, or (fromFile) only its eps and phi axes
  PointFileReader reader;  // fromFile: the points file, read as the parts need its rows
  std::size_t perRow = 1;  // fromFile: the points of each row (the --eps and --phi values)
  bool angleIsTheta = false;
  bool haveEps = false;
  bool havePhi = false;
  std::size_t points = 0;
  TableFormat format = TableFormat::csv;
  std::string outputPath;
  unsigned threads = 0;
  TableMetadata metadata;
};

std::string valueCount(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " value" : " values");
}

// Everything of the run from the options, or an error text.
std::string prepareRun(const ScanOptions& o, ScanRun& run) {
  if (o.cutoffs.empty()) {
    return "--cutoffs is required (the model has no default cut-offs)";
  }
  if (std::string e = parseCutoffs(o.cutoffs, run.cutoffs); !e.empty()) {
    return "--cutoffs: " + e;
  }
  run.fromFile = !o.points.empty();
  if (!run.fromFile) {
    for (const auto& [text, name] : {std::pair{&o.W, "--W"}, std::pair{&o.Q2, "--Q2"}}) {
      if (text->empty()) {
        return std::string(name) + " is required (or --points FILE)";
      }
    }
    if (o.minusT.empty() && o.theta.empty()) {
      return "--t or --theta is required (or --points FILE)";
    }
    run.grid.W = parseAxis(o.W).axis;
    run.grid.Q2 = parseAxis(o.Q2).axis;
    run.angleIsTheta = !o.theta.empty();
    run.grid.angle = parseAxis(run.angleIsTheta ? o.theta : o.minusT).axis;
    run.grid.angleIsTheta = run.angleIsTheta;
  } else {
    ColumnChoice choice;
    if (!o.columns.empty()) {
      parseColumnChoice(o.columns, choice);
    }
    if (std::string e = run.reader.open(o.points, choice); !e.empty()) {
      return e;
    }
    run.angleIsTheta = run.reader.columns().angleIsTheta;
  }
  const PointColumns& file = run.reader.columns();
  if (!o.eps.empty()) {
    if (run.fromFile && file.haveEps) {
      return "--eps: the points file '" + o.points + "' has an eps column ('" +
             file.usedNames[static_cast<int>(PointQuantity::eps)] + "')";
    }
    run.grid.eps = parseAxis(o.eps).axis;
  }
  if (!o.phi.empty()) {
    if (run.fromFile && file.havePhi) {
      return "--phi: the points file '" + o.points + "' has a phi column ('" +
             file.usedNames[static_cast<int>(PointQuantity::phi)] + "')";
    }
    run.grid.phi = parseAxis(o.phi).axis;
  }
  run.haveEps = run.grid.eps.size() != 0 || file.haveEps;
  run.havePhi = run.grid.phi.size() != 0 || file.havePhi;
  if (run.havePhi && !run.haveEps) {
    return "--phi needs --eps (or an eps column in the points file)";
  }

  // The number of points and how they are formed.
  std::string pointsText;
  if (run.fromFile) {
    std::size_t perRow = std::max<std::size_t>(1, run.grid.eps.size());
    if (__builtin_mul_overflow(perRow, std::max<std::size_t>(1, run.grid.phi.size()), &perRow) ||
        perRow > o.maxPoints) {
      return "--eps, --phi: more than " + std::to_string(o.maxPoints) +
             " points for each row of the points file (--max-points sets the limit)";
    }
    run.perRow = perRow;
    if (std::string e = run.reader.countRows(o.maxPoints / perRow); !e.empty()) {
      return e;
    }
    if (run.reader.beyondLimit()) {
      return "the points file '" + o.points + "' gives more than " + std::to_string(o.maxPoints) +
             " points (--max-points sets the limit)";
    }
    run.points = run.reader.rowCount() * perRow;
    const auto& used = file.usedNames;
    pointsText = "the " + std::to_string(run.reader.rowCount()) + " rows of the points file '" +
                 o.points + "' in file order (W from its column '" +
                 used[static_cast<int>(PointQuantity::W)] + "', Q2 from '" +
                 used[static_cast<int>(PointQuantity::Q2)] + "', " +
                 (run.angleIsTheta ? "theta from '" + used[static_cast<int>(PointQuantity::theta)]
                                   : "-t from '" + used[static_cast<int>(PointQuantity::t)]) +
                 "'";
    if (file.haveEps) {
      pointsText += ", eps from '" + used[static_cast<int>(PointQuantity::eps)] + "'";
    }
    if (file.havePhi) {
      pointsText += ", phi from '" + used[static_cast<int>(PointQuantity::phi)] + "'";
    }
    pointsText += ")";
    if (run.grid.eps.size() != 0 || run.grid.phi.size() != 0) {
      pointsText += ", each row with ";
      if (run.grid.eps.size() != 0) {
        pointsText += "eps (" + valueCount(run.grid.eps.size()) + ")";
      }
      if (run.grid.phi.size() != 0) {
        pointsText += std::string(run.grid.eps.size() != 0 ? " then " : "") + "phi (" +
                      valueCount(run.grid.phi.size()) + ")";
      }
      pointsText += ", the last varying fastest";
    }
  } else {
    if (!gridPointCount(run.grid, run.points)) {
      return "the grid has too many points";
    }
    if (run.points > o.maxPoints) {
      return "the grid has " + std::to_string(run.points) + " points, more than " +
             std::to_string(o.maxPoints) + " (--max-points sets the limit)";
    }
    pointsText = "the outer product of W (" + valueCount(run.grid.W.size()) + "), Q2 (" +
                 valueCount(run.grid.Q2.size()) + "), " + (run.angleIsTheta ? "theta (" : "-t (") +
                 valueCount(run.grid.angle.size()) + ")";
    if (run.grid.eps.size() != 0) {
      pointsText += ", eps (" + valueCount(run.grid.eps.size()) + ")";
    }
    if (run.grid.phi.size() != 0) {
      pointsText += ", phi (" + valueCount(run.grid.phi.size()) + ")";
    }
    pointsText += " in this order, the last varying fastest";
  }
  if (run.points == 0) {
    return "the grid is empty";
  }
  run.format = o.format == "json" ? TableFormat::json : TableFormat::csv;
  run.outputPath = o.output;
  run.threads = std::min(o.jobs != 0 ? o.jobs : std::max(1U, std::thread::hardware_concurrency()),
                         largestThreads);
  run.metadata.version = version;
  run.metadata.cutoffs = run.cutoffs;
  run.metadata.points = run.points;
  run.metadata.pointsText = pointsText;
  run.metadata.angleText = "theta and phi in degrees become radians as deg * " + shortestText(pi) +
                           " / " + shortestText(degreesPerHalfTurn) +
                           ", with the model's single-precision pi";
  return {};
}

// The arrays of one part: the points and the results of pep::evaluateBatch.
struct ChunkArrays {
  std::vector<double> W, Q2, angleGiven, angleRad, eps, phi;
  std::vector<double> dsigT, dsigL, dsigTT, dsigLT, theta, minusT, minusTMin, minusTMax, dsigU,
      dsigPhi;
  std::vector<Status> status;
  std::vector<std::size_t> carriedRow;
};

void sizeChunk(ChunkArrays& a, const ScanRun& run, std::size_t n) {
  for (std::vector<double>* v : {&a.W, &a.Q2, &a.angleGiven, &a.dsigT, &a.dsigL, &a.dsigTT,
                                 &a.dsigLT, &a.theta, &a.minusTMin, &a.minusTMax}) {
    v->resize(n);
  }
  a.status.resize(n);
  if (run.angleIsTheta) {
    a.angleRad.resize(n);
    a.minusT.resize(n);
  }
  if (run.haveEps) {
    a.eps.resize(n);
    a.dsigU.resize(n);
  }
  if (run.havePhi) {
    a.phi.resize(n);
    a.dsigPhi.resize(n);
  }
  if (run.fromFile) {
    a.carriedRow.resize(n);
  }
}

// The points [begin, begin + n) of the run into the part's arrays from
// index `at` on; from a points file, whose `rows` hold those of the points.
void fillPoints(const ScanRun& run, const PointRows& rows, std::size_t begin, std::size_t n,
                ChunkArrays& a, std::size_t at) {
  if (!run.fromFile) {
    gridPoints(run.grid, begin, n, a.W.data() + at, a.Q2.data() + at, a.angleGiven.data() + at,
               run.haveEps ? a.eps.data() + at : nullptr,
               run.havePhi ? a.phi.data() + at : nullptr);
  } else {
    const std::size_t nPhi = std::max<std::size_t>(1, run.grid.phi.size());
    const std::size_t nEps = std::max<std::size_t>(1, run.grid.eps.size());
    for (std::size_t k = at; k < at + n; ++k) {
      const std::size_t i = begin + (k - at);
      const std::size_t row = i / (nEps * nPhi) - rows.first;
      const std::size_t iEps = (i / nPhi) % nEps;
      const std::size_t iPhi = i % nPhi;
      a.W[k] = rows.W[row];
      a.Q2[k] = rows.Q2[row];
      a.angleGiven[k] = rows.angle[row];
      if (run.haveEps) {
        a.eps[k] = run.grid.eps.size() != 0 ? run.grid.eps[iEps] : rows.eps[row];
      }
      if (run.havePhi) {
        a.phi[k] = run.grid.phi.size() != 0 ? run.grid.phi[iPhi] : rows.phi[row];
      }
      a.carriedRow[k] = row;
    }
  }
  if (run.angleIsTheta) {
    // As the console's angle grid: i * pi / 180 with the model's pi.
    for (std::size_t k = at; k < at + n; ++k) {
      a.angleRad[k] = a.angleGiven[k] * pi / degreesPerHalfTurn;
    }
  }
}

// Elements [at, at + n) of `v`; empty when `v` is (a result not asked for).
template <typename T>
std::span<T> part(std::vector<T>& v, std::size_t at, std::size_t n) {
  return v.empty() ? std::span<T>{} : std::span<T>(v.data() + at, n);
}

ChunkValues chunkValues(const ScanRun& run, ChunkArrays& a, const PointRows& rows) {
  ChunkValues values;
  auto set = [&](ColumnSource s, const std::vector<double>& v) {
    values.numbers[static_cast<int>(s)] = v.empty() ? nullptr : v.data();
  };
  set(ColumnSource::W, a.W);
  set(ColumnSource::Q2, a.Q2);
  if (run.angleIsTheta) {
    set(ColumnSource::thetaDeg, a.angleGiven);
    set(ColumnSource::minusT, a.minusT);
  } else {
    set(ColumnSource::minusT, a.angleGiven);
  }
  set(ColumnSource::thetaRad, a.theta);
  set(ColumnSource::eps, a.eps);
  set(ColumnSource::phi, a.phi);
  set(ColumnSource::minusTMin, a.minusTMin);
  set(ColumnSource::minusTMax, a.minusTMax);
  set(ColumnSource::dsigT, a.dsigT);
  set(ColumnSource::dsigL, a.dsigL);
  set(ColumnSource::dsigTT, a.dsigTT);
  set(ColumnSource::dsigLT, a.dsigLT);
  set(ColumnSource::dsigU, a.dsigU);
  set(ColumnSource::dsigPhi, a.dsigPhi);
  values.status = a.status.data();
  if (run.fromFile) {
    values.carriedRow = a.carriedRow.data();
    values.carriedTexts = &rows.carriedTexts;
  }
  return values;
}

// The scan runs as a pipeline: the points are cut into parts of partPoints
// consecutive points (from a points file fewer when the rows' carried text
// is long); worker threads claim the parts in order, reading a points
// file's rows for each as they claim it, then each forms its part's
// points, evaluates them (pep::evaluateBatch on that thread) and writes
// their rows as text into one of a few slots; the calling thread writes the
// slots' text in part order and frees each slot for a later part. No thread
// waits for another except for a free slot, the next part, or the claim
// (and file reading) of the one before, and the text is the same whichever
// thread forms a part.
struct PartSlot {
  ChunkArrays arrays;
  PointRows rows;  // from a points file: the rows of the part's points
  TextBuffer text;
  BatchSummary summary;
  std::string error;      // empty unless claiming or forming the part failed
  std::size_t part = 0;   // the part held
  std::size_t begin = 0;  // its first point
  std::size_t n = 0;      // its points
  bool ready = false;     // formed, not yet written
};

struct Pipeline {
  Pipeline(ScanRun& scanRun, const TableLayout& tableLayout) : run(scanRun), layout(tableLayout) {}
  ScanRun& run;
  const TableLayout& layout;
  std::vector<PartSlot> slots;
  std::mutex claimMutex;  // held while a part is claimed and its rows are read
  std::mutex mutex;
  std::condition_variable slotFreed;
  std::condition_variable partFormed;
  std::size_t nextPart = 0;  // the next part to claim
  std::size_t claimed = 0;   // the points of the parts claimed
  std::size_t written = 0;   // parts written: part k may use its slot once k < written + slots
  bool stop = false;
};

// The rows of the part of at most `most` points from slot.begin on, read
// into slot.rows; returns the part's points (fewer where the carried text
// reaches partCarriedBytes), 0 with slot.error on failure.
std::size_t readPartRows(ScanRun& run, PartSlot& slot, std::size_t most) {
  slot.rows.clear(slot.begin / run.perRow);
  std::size_t n = 0;
  std::size_t textBytes = 0;
  while (n < most) {
    const std::size_t point = slot.begin + n;
    const std::size_t row = point / run.perRow;
    const std::size_t r = slot.rows.count;
    if (std::string e = run.reader.readRow(row, slot.rows); !e.empty()) {
      slot.error = std::move(e);
      return 0;
    }
    const std::size_t available = std::min((row + 1) * run.perRow - point, most - n);
    std::size_t take = available;
    if (const std::size_t bytes = slot.rows.carriedBytes[r]; bytes != 0) {
      const std::size_t room = textBytes < partCarriedBytes ? partCarriedBytes - textBytes : 0;
      take = std::min(take, std::max<std::size_t>(n == 0 ? 1 : 0, room / bytes));
      textBytes += take * bytes;
    }
    // A row read but not (wholly) taken is the first of the next part.
    n += take;
    if (take < available) {
      break;
    }
  }
  return n;
}

// Claims the next part for its slot: its points and, from a points file,
// its rows. Null when every point is claimed or the scan stops.
PartSlot* claimPart(Pipeline& line) {
  const std::lock_guard<std::mutex> claimLock(line.claimMutex);
  ScanRun& run = line.run;
  PartSlot* slot = nullptr;
  {
    std::unique_lock<std::mutex> lock(line.mutex);
    line.slotFreed.wait(lock, [&] {
      return line.stop || line.claimed >= run.points ||
             line.nextPart < line.written + line.slots.size();
    });
    if (line.stop || line.claimed >= run.points) {
      return nullptr;
    }
    const std::size_t k = line.nextPart++;
    slot = &line.slots[k % line.slots.size()];
    slot->part = k;
    slot->begin = line.claimed;
  }
  slot->error.clear();
  slot->n = std::min(partPoints, run.points - slot->begin);
  if (run.fromFile) {
    try {
      slot->n = readPartRows(run, *slot, slot->n);
    } catch (const std::bad_alloc&) {
      slot->n = 0;
      slot->error = "out of memory";
    }
  }
  const std::lock_guard<std::mutex> lock(line.mutex);
  // After a failure no part follows.
  line.claimed = slot->error.empty() ? slot->begin + slot->n : run.points;
  return slot;
}

void formPart(Pipeline& line, PartSlot& slot, NumberTexts& numberTexts) {
  const ScanRun& run = line.run;
  const std::size_t begin = slot.begin;
  const std::size_t n = slot.n;
  if (!slot.error.empty()) {
    return;
  }
  try {
    ChunkArrays& a = slot.arrays;
    sizeChunk(a, run, n);
    fillPoints(run, slot.rows, begin, n, a, 0);
    const PointArrays points{part(a.W, 0, n),
                             part(a.Q2, 0, n),
                             run.angleIsTheta ? part(a.angleRad, 0, n) : part(a.angleGiven, 0, n),
                             run.angleIsTheta ? AngleVariable::theta : AngleVariable::minusT,
                             part(a.eps, 0, n),
                             part(a.phi, 0, n)};
    const ResultArrays results{
        part(a.dsigT, 0, n),     part(a.dsigL, 0, n),     part(a.dsigTT, 0, n),
        part(a.dsigLT, 0, n),    part(a.theta, 0, n),     part(a.minusT, 0, n),
        part(a.minusTMin, 0, n), part(a.minusTMax, 0, n), part(a.dsigU, 0, n),
        part(a.dsigPhi, 0, n),   part(a.status, 0, n)};
    slot.summary =
        evaluateBatch(run.cutoffs, points, results, BatchOptions{1, Arithmetic::checked});
    if (slot.summary.error != BatchError::none) {
      slot.error = std::string("evaluation failed: ") + batchErrorText(slot.summary.error);
      return;
    }
    slot.text.size = 0;
    appendRows(run.format, line.layout, chunkValues(run, a, slot.rows), 0, n, begin, slot.text,
               numberTexts);
  } catch (const std::bad_alloc&) {
    slot.error = "out of memory";
  }
}

void formParts(Pipeline& line) {
  NumberTexts numberTexts;
  while (PartSlot* slot = claimPart(line)) {
    formPart(line, *slot, numberTexts);
    {
      const std::lock_guard<std::mutex> lock(line.mutex);
      slot->ready = true;
    }
    line.partFormed.notify_all();
  }
}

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

// Evaluates and writes the whole table; an error text, empty on success.
std::string executeRun(ScanRun& run, const TableLayout& layout, OutputFile& out,
                       std::size_t (&counts)[statusCount]) {
  if (std::string e = writeOutput(out, tableHead(run.format, layout, run.metadata)); !e.empty()) {
    return e;
  }
  Pipeline line{run, layout};
  const std::size_t gridParts = (run.points + partPoints - 1) / partPoints;
  line.slots.resize(std::min({gridParts, slotsPerThread * run.threads, largestSlotCount}));
  std::vector<std::thread> workers;
  // The workers stop and are joined however this function ends.
  struct Joined {
    Pipeline& line;
    std::vector<std::thread>& workers;
    ~Joined() {
      {
        const std::lock_guard<std::mutex> lock(line.mutex);
        line.stop = true;
      }
      line.slotFreed.notify_all();
      for (std::thread& w : workers) {
        w.join();
      }
    }
  } joined{line, workers};
  try {
    workers.reserve(run.threads);
    for (unsigned t = 0; t < run.threads && t < gridParts; ++t) {
      workers.emplace_back(formParts, std::ref(line));
    }
  } catch (const std::exception&) {
    // Fewer threads; with none, this thread forms each part itself.
  }
  NumberTexts numberTexts;  // for the parts formed by this thread
  ProgressBar bar = startProgress(run.points);
  std::string error;
  std::size_t done = 0;  // points written
  for (std::size_t k = 0; done < run.points && error.empty(); ++k) {
    PartSlot* slot = nullptr;
    if (workers.empty()) {
      slot = claimPart(line);
      if (slot == nullptr) {
        break;
      }
      formPart(line, *slot, numberTexts);
    } else {
      slot = &line.slots[k % line.slots.size()];
      std::unique_lock<std::mutex> lock(line.mutex);
      line.partFormed.wait(lock, [&] { return slot->ready && slot->part == k; });
    }
    error = slot->error;
    if (error.empty()) {
      for (int s = 0; s < statusCount; ++s) {
        counts[s] += slot->summary.statusCounts[s];
      }
      error = writeOutput(out, slot->text.view());
    }
    done += slot->n;
    {
      const std::lock_guard<std::mutex> lock(line.mutex);
      slot->ready = false;
      ++line.written;
      line.stop = !error.empty();
    }
    line.slotFreed.notify_all();
    showProgress(bar, done);
  }
  if (!error.empty()) {
    stopProgress(bar);
    return error;
  }
  finishProgress(bar);
  return writeOutput(out, tableTail(run.format, run.points));
}

int runScan(const ScanOptions& options, const std::vector<std::string>& commandLine) {
  ScanRun run;
  if (std::string e = prepareRun(options, run); !e.empty()) {
    reportError("scan: " + e);
    return usageErrorStatus;
  }
  run.metadata.commandLine = commandLine;
  const TableLayout layout = makeTableLayout(run.angleIsTheta, run.haveEps, run.havePhi,
                                             run.reader.columns().carriedNames);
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
  std::size_t counts[statusCount]{};
  std::string error;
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

  ScanOptions o;
  CLI::App* scan = app.add_subcommand(
      "scan",
      "Evaluate the model on a grid or on the points of a CSV file; write one CSV or JSON table");
  scan->footer(valuesHelp);
  scan->add_option("--cutoffs", o.cutoffs,
                   "Cut-offs of the pion, rho, nucleon form factors, GeV (required)")
      ->type_name("PION,RHO,NUCLEON")
      ->check(textCheck(cutoffsError, "CUTOFFS"));
  const CLI::Validator axis = textCheck(axisError, "VALUES");
  CLI::Option* optW = scan->add_option("--W", o.W, "W, GeV")->type_name("VALUES")->check(axis);
  CLI::Option* optQ2 =
      scan->add_option("--Q2", o.Q2, "Q^2, GeV^2")->type_name("VALUES")->check(axis);
  CLI::Option* optT =
      scan->add_option("--t,--minus-t", o.minusT, "-t, GeV^2")->type_name("VALUES")->check(axis);
  CLI::Option* optTheta =
      scan->add_option("--theta", o.theta, "Pion angle theta, degrees (instead of -t)")
          ->type_name("VALUES")
          ->check(axis)
          ->excludes(optT);
  scan->add_option("--eps", o.eps, "Photon polarisation epsilon (adds dsigma_U/dt)")
      ->type_name("VALUES")
      ->check(axis);
  scan->add_option("--phi", o.phi, "Azimuth phi, degrees (with eps: adds dsigma/dt)")
      ->type_name("VALUES")
      ->check(axis);
  CLI::Option* optPoints =
      scan->add_option("--points", o.points, "CSV file of points (instead of --W, --Q2, --t)")
          ->type_name("FILE")
          ->excludes(optW)
          ->excludes(optQ2)
          ->excludes(optT)
          ->excludes(optTheta);
  scan->add_option("--columns", o.columns,
                   "Columns of the points file to use (keys W, Q2, t, theta, eps, phi)")
      ->type_name("KEY=NAME,...")
      ->needs(optPoints)
      ->check(textCheck(columnsError, "COLUMNS"));
  scan->add_option("--format", o.format, "Output format (default csv)")
      ->type_name("csv|json")
      ->check(CLI::IsMember({"csv", "json"}));
  scan->add_option("--output,-o", o.output, "Write to FILE (replaced when complete), not stdout")
      ->type_name("FILE");
  scan->add_option("--jobs,-j", o.jobs,
                   "Threads (default all cores, at most 64); same table for any N")
      ->type_name("N")
      ->check(CLI::PositiveNumber);
  scan->add_option("--max-points", o.maxPoints,
                   "Refuse a scan of more than N points (default 1000000000)")
      ->type_name("N")
      ->check(CLI::PositiveNumber);
  GenerateOptions generateOptions;
  CLI::App* generate = addGenerateCommand(app, generateOptions);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      app.exit(e);  // --help or --version, on standard output
      std::cout.flush();
      return std::cout ? 0 : usageErrorStatus;
    }
    const std::string where = scan->parsed() ? "scan: " : (generate->parsed() ? "generate: " : "");
    reportError(where + e.what() + " (see --help)");
    return usageErrorStatus;
  }
  if (generate->parsed()) {
    return runGenerate(generateOptions, *generate);
  }
  if (!scan->parsed()) {
    reportError("a subcommand is required: scan or generate (see --help)");
    return usageErrorStatus;
  }
  std::vector<std::string> commandLine{programName};
  for (int i = 1; i < argc; ++i) {
    commandLine.emplace_back(argv[i]);
  }
  return runScan(o, commandLine);
}

}  // namespace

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
