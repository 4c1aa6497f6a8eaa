#include "cli/scan_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/point_file.h"
#include "cli/progress.h"
#include "pep/batch.h"

namespace pep {

namespace {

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
// The most slots, whatever the threads: a slot takes well under a megabyte
// (a few with long carried text), so a scan stays below about a hundred
// megabytes with any number of threads.
constexpr std::size_t largestSlotCount = 96;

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

// Elements [at, at + n) of each array (an empty one stays empty).
template <typename T>
std::span<T> sub(std::span<T> v, std::size_t at, std::size_t n) {
  return v.empty() ? v : v.subspan(at, n);
}
PointArrays slice(const PointArrays& p, std::size_t at, std::size_t n) {
  return PointArrays{sub(p.W_GeV, at, n), sub(p.Q2_GeV2, at, n), sub(p.angle, at, n),
                     p.variable,          sub(p.epsilon, at, n), sub(p.phi_deg, at, n)};
}
ResultArrays slice(const ResultArrays& r, std::size_t at, std::size_t n) {
  return ResultArrays{sub(r.dsigT_dt, at, n),    sub(r.dsigL_dt, at, n),  sub(r.dsigTT_dt, at, n),
                      sub(r.dsigLT_dt, at, n),   sub(r.theta, at, n),     sub(r.minusT, at, n),
                      sub(r.minusTMin, at, n),   sub(r.minusTMax, at, n), sub(r.dsigU_dt, at, n),
                      sub(r.dsig_dt_phi, at, n), sub(r.status, at, n)};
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
    // One evaluation per run of points of one cut-off set.
    slot.summary = BatchSummary{};
    for (std::size_t at = 0; at < n;) {
      const std::size_t set = run.fromFile ? 0 : (begin + at) / run.pointsPerSet;
      const std::size_t length =
          run.fromFile ? n : std::min(n, (set + 1) * run.pointsPerSet - begin) - at;
      const BatchSummary summary =
          evaluateBatch(run.cutoffSets[set], slice(points, at, length), slice(results, at, length),
                        BatchOptions{1, Arithmetic::checked});
      if (summary.error != BatchError::none) {
        slot.error = std::string("evaluation failed: ") + batchErrorText(summary.error);
        return;
      }
      for (int s = 0; s < statusCount; ++s) {
        slot.summary.statusCounts[s] += summary.statusCounts[s];
      }
      if (run.band && !evaluateBand(run, run.cutoffSets[set], a, at, length)) {
        slot.error = "evaluation failed";
        return;
      }
      at += length;
    }
    if (run.beamAsymmetry) {
      // Sigma of the library, from the point's dsigma_T/dt and dsigma_TT/dt.
      a.beamAsymmetry.resize(n);
      for (std::size_t i = 0; i < n; ++i) {
        PointResult point{};
        point.dsigT_dt = a.dsigT[i];
        point.dsigTT_dt = a.dsigTT[i];
        a.beamAsymmetry[i] = pep::beamAsymmetry(point);
      }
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

}  // namespace

std::string executeRun(ScanRun& run, const TableLayout& layout, OutputFile& out,
                       std::size_t (&counts)[statusCount]) {
  TableLayout withRun = layout;
  addRunColumns(withRun, run.cutoffSets.size() > 1, run.band);
  if (std::string e = writeOutput(out, tableHead(run.format, withRun, run.metadata)); !e.empty()) {
    return e;
  }
  Pipeline line{run, withRun};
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

}  // namespace pep
