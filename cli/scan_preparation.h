#pragma once
// A scan's preparation: everything of the run formed from its options (the
// cut-offs, the grid or the points file, the table's metadata, the threads),
// and the arrays of one part of its points with what fills them.

#include <cstddef>
#include <string>
#include <vector>

#include "cli/grid.h"
#include "cli/point_file.h"
#include "cli/scan_options.h"
#include "cli/table_writer.h"
#include "pep/batch.h"

namespace pep {

struct ScanRun {
  Cutoffs cutoffs{};                // the first (or only) set
  std::vector<Cutoffs> cutoffSets;  // every set, in grid order (outermost)
  std::size_t pointsPerSet = 0;     // the points of each set
  bool band = false;                // the band's columns (--band)
  bool beamAsymmetry = false;       // the column of Sigma (--beam-asymmetry, --Egamma)
  double rhoRange = 0.0;            // its r and n, GeV
  double nucleonRange = 0.0;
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

// Everything of the run from the options, or an error text.
std::string prepareRun(const ScanOptions& o, ScanRun& run);

// The arrays of one part: the points and the results of pep::evaluateBatch.
struct ChunkArrays {
  std::vector<double> W, Q2, angleGiven, angleRad, eps, phi;
  std::vector<double> lambdaPi, lambdaRho, lambdaN;  // with several cut-off sets
  std::vector<double> dsigT, dsigL, dsigTT, dsigLT, theta, minusT, minusTMin, minusTMax, dsigU,
      dsigPhi;
  std::vector<double> beamAsymmetry;  // with run.beamAsymmetry: Sigma of each point
  std::vector<Status> status;
  std::vector<std::size_t> carriedRow;
  // With a band: its edges and one set's values of dsigT ... dsigPhi.
  std::vector<double> bandMin[bandQuantityCount], bandMax[bandQuantityCount];
  std::vector<double> bandValues[bandQuantityCount];
  std::vector<Status> bandStatus;
};

// The nine cut-off sets of the band around `centre`, Lambda_rho outer.
void bandCutoffSets(const ScanRun& run, const Cutoffs& centre, Cutoffs (&sets)[9]);

// The band's edges of points [at, at + n) of the part, whose points and
// central status are formed, under `centre`; false when an evaluation fails.
bool evaluateBand(const ScanRun& run, const Cutoffs& centre, ChunkArrays& a, std::size_t at,
                  std::size_t n);

// Sizes the part's arrays for n points and the results the run asks for.
void sizeChunk(ChunkArrays& a, const ScanRun& run, std::size_t n);

// The points [begin, begin + n) of the run into the part's arrays from
// index `at` on; from a points file, whose `rows` hold those of the points.
void fillPoints(const ScanRun& run, const PointRows& rows, std::size_t begin, std::size_t n,
                ChunkArrays& a, std::size_t at);

// Elements [at, at + n) of `v`; empty when `v` is (a result not asked for).
template <typename T>
std::span<T> part(std::vector<T>& v, std::size_t at, std::size_t n) {
  return v.empty() ? std::span<T>{} : std::span<T>(v.data() + at, n);
}

// The part's columns as the table writer reads them.
ChunkValues chunkValues(const ScanRun& run, ChunkArrays& a, const PointRows& rows);

}  // namespace pep
