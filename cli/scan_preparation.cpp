/*
 * Turns the typed `scan` options into a ScanRun and supplies the per-part steps that the pipeline
 * runs on each slot's arrays. prepareRun checks and parses the axes, or opens and counts a points
 * file. It sizes the run against --max-points and writes the metadata texts. For each part,
 * sizeChunk comes first, then fillPoints, then the main evaluation that fills a.status, then
 * evaluateBand, and last chunkValues. evaluateBand reads a.status, so it must follow the main
 * evaluation of the same points. Arrays left empty by sizeChunk mark quantities a run lacks; later
 * steps skip them or hand them on as null.
 */
#include "cli/scan_preparation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>

#include "events/number_syntax.h"
#include "pep/angles.h"
#include "pep/evaluation.h"
#include "pep/version.h"

namespace pep {

namespace {

// The photon energies of --Egamma, each above the pi+ n threshold: its
// smallest value (a range's start, ranges rising) must be; a text naming the
// first that is not, empty when all are.
std::string checkPhotonEnergies(const Axis& energies) {
  // Used only to word the error text: the threshold in W is turned into the photon energy a reader
  // would type.
  const double threshold = photonEnergyFromW(1.079135009765625);
  std::vector<double> firsts = energies.list;
  for (const AxisPiece& p : energies.pieces) {
    firsts.push_back(p.start);
  }
  // Only starts are gathered: list values, each piece's start and a whole range's start, since a
  // rising range is lowest at its start.
  if (energies.isRange) {
    firsts.push_back(energies.start);
  }
  for (const double e : firsts) {
    // Checked before the conversion so that a negative or non-finite energy gets its own message.
    if (!std::isfinite(e) || e < 0.0) {
      return "a photon energy must be a finite number >= 0 GeV, not " + shortestText(e);
    }
    // Written negated so that a NaN from the conversion also fails the check.
    if (!(wFromPhotonEnergy(e) > 1.079135009765625)) {
      return "Egamma = " + shortestText(e) +
             " GeV is at or below the pi+ n threshold, Egamma = " + shortestText(threshold) +
             " GeV";
    }
  }
  return "";
}

// Every Q^2 of the grid 0: the real photon (a range's second value is above
// its first, so no axis is walked beyond its first nonzero value).
bool allRealPhotons(const Axis& Q2) {
  // Stops at the first nonzero value, so a long range starting above 0 is not walked.
  for (std::size_t i = 0; i < Q2.size(); ++i) {
    if (Q2[i] != 0.0) {
      return false;
    }
  }
  // An empty axis gives false: no Q2 at all is not taken as the real photon.
  return Q2.size() != 0;
}

// The first value of an axis outside [0, 1] (a range's ends, ranges rising),
// or NaN when there is none.
double firstOutsideUnitInterval(const Axis& axis) {
  std::vector<double> ends = axis.list;
  for (const AxisPiece& p : axis.pieces) {
    ends.push_back(p.start);
    // A range piece adds its last value, start + (count - 1) steps. A single value adds its start
    // twice, which does no harm.
    ends.push_back(p.isRange ? rangeValue(p.start, p.step, p.count - 1) : p.start);
  }
  // A range with no values adds no ends.
  if (axis.isRange && axis.rangeCount != 0) {
    ends.push_back(axis.start);
    ends.push_back(rangeValue(axis.start, axis.step, axis.rangeCount - 1));
  }
  for (const double v : ends) {
    // Written negated so that a NaN value also counts as outside the interval.
    if (!(v >= 0.0 && v <= 1.0)) {
      return v;
    }
  }
  return std::numeric_limits<double>::quiet_NaN();
}

// 1 gives "1 value", 3 gives "3 values".
std::string valueCount(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " value" : " values");
}

}  // namespace

// Everything of the run from the options, or an error text.
std::string prepareRun(const ScanOptions& o, ScanRun& run) {
  if (o.cutoffs.empty()) {
    return "--cutoffs is required (the model has no default cut-offs)";
  }
  if (std::string e = parseCutoffSets(o.cutoffs, run.cutoffSets); !e.empty()) {
    return "--cutoffs: " + e;
  }
  // The first set serves for the -t_min lookup of a tmin axis and for the metadata's cut-offs.
  run.cutoffs = run.cutoffSets.front();
  run.fromFile = !o.points.empty();
  // A points file gives one list of points, so only a grid can be repeated per cut-off set.
  if (run.fromFile && run.cutoffSets.size() > 1) {
    return "--cutoffs: several cut-off sets need a grid (--W, --Q2, --t), not --points";
  }
  std::string minusTMinText;  // for a -t axis from tmin
  // When --Egamma is given, it decides W and Q2 and any --W or --Q2 text is not read.
  if (!run.fromFile && !o.photonEnergy.empty()) {
    // The real photon by its laboratory energy: Q2 = 0, W from each value.
    run.grid.W = parseAxis(o.photonEnergy).axis;
    run.grid.wIsPhotonEnergy = true;
    // A single Q2 value, 0.
    run.grid.Q2 = parseAxis("0").axis;
    if (std::string e = checkPhotonEnergies(run.grid.W); !e.empty()) {
      return "--Egamma: " + e;
    }
  } else if (!run.fromFile) {
    for (const auto& [text, name] : {std::pair{&o.W, "--W"}, std::pair{&o.Q2, "--Q2"}}) {
      if (text->empty()) {
        return std::string(name) + " is required (or --Egamma, or --points FILE)";
      }
    }
  }
  if (!run.fromFile) {
    if (o.minusT.empty() && o.theta.empty()) {
      return "--t or --theta is required (or --points FILE)";
    }
    // The --Egamma branch has already filled W and Q2.
    if (!run.grid.wIsPhotonEnergy) {
      run.grid.W = parseAxis(o.W).axis;
      run.grid.Q2 = parseAxis(o.Q2).axis;
    }
    run.angleIsTheta = !o.theta.empty();
    run.grid.angle = parseAxis(run.angleIsTheta ? o.theta : o.minusT, !run.angleIsTheta).axis;
    run.grid.angleIsTheta = run.angleIsTheta;
    // -t_min depends on W and Q2, so a range from tmin needs exactly one of each. It is found by
    // evaluating at -t = 0 with the first cut-off set.
    if (run.grid.angle.startsAtMinusTMin()) {
      if (run.grid.W.size() != 1 || run.grid.Q2.size() != 1) {
        return "--t: a range from tmin needs a single --W and a single --Q2 value (-t_min "
               "differs from one (W, Q2) to another)";
      }
      // The W axis holds photon energies under --Egamma, so the model's W is derived from it.
      const double W = run.grid.wIsPhotonEnergy ? wFromPhotonEnergy(run.grid.W[0]) : run.grid.W[0];
      const double Q2 = run.grid.Q2[0];
      const PointResult p = evaluateAtMinusT(run.cutoffs, W, Q2, 0.0);
      if (!std::isfinite(p.minusTMin)) {
        return "--t: tmin: -t_min is not defined at W = " + shortestText(W) +
               " GeV, Q2 = " + shortestText(Q2) + " GeV^2 (" + statusText(p.status) + ")";
      }
      if (std::string e = resolveMinusTMin(run.grid.angle, p.minusTMin); !e.empty()) {
        return "--t: " + e;
      }
      minusTMinText = ", from -t_min = " + shortestText(p.minusTMin) + " GeV^2";
    }
  } else {
    // The column choice is read only when --columns is given. The kind of angle then comes from
    // the file's columns, not from --t or --theta.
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
    // A grid eps and a file eps column cannot both apply to a row, so a run with both is refused.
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
  // eps or phi is present when either the grid or the file gives it.
  run.haveEps = run.grid.eps.size() != 0 || file.haveEps;
  run.havePhi = run.grid.phi.size() != 0 || file.havePhi;
  if (run.havePhi && !run.haveEps) {
    return "--phi needs --eps (or an eps column in the points file)";
  }
  // The real photon: --eps is the degree of linear polarisation P, and the
  // column of Sigma is asked for or comes with --Egamma.
  const bool realPhotons = !run.fromFile && allRealPhotons(run.grid.Q2);
  // Only a grid eps is range-checked, and only when every Q2 is 0.
  if (realPhotons && run.grid.eps.size() != 0) {
    if (const double p = firstOutsideUnitInterval(run.grid.eps); !std::isnan(p)) {
      return "--eps: at Q2 = 0 eps is the degree of linear polarisation P of the photons, which "
             "must lie in [0, 1], not P = " +
             shortestText(p);
    }
  }
  if (o.beamAsymmetry && !realPhotons) {
    return "--beam-asymmetry: the column is the real photon's: it needs --Egamma, or --Q2 0 "
           "(every value 0)";
  }
  // The Sigma column is always on with --Egamma.
  run.beamAsymmetry = o.beamAsymmetry || run.grid.wIsPhotonEnergy;

  // The number of points and how they are formed.
  std::string pointsText;
  if (run.fromFile) {
    // Points per row are the eps count times the phi count, each at least 1. For example, 3 eps
    // and 4 phi values give 12. Overflow of the product, or a product above --max-points, is
    // refused.
    std::size_t perRow = std::max<std::size_t>(1, run.grid.eps.size());
    if (__builtin_mul_overflow(perRow, std::max<std::size_t>(1, run.grid.phi.size()), &perRow) ||
        perRow > o.maxPoints) {
      return "--eps, --phi: more than " + std::to_string(o.maxPoints) +
             " points for each row of the points file (--max-points sets the limit)";
    }
    run.perRow = perRow;
    // The row limit is maxPoints / perRow. With 10^9 and 12 points per row that is 83333333 rows,
    // so rows × perRow stays within the limit.
    if (std::string e = run.reader.countRows(o.maxPoints / perRow); !e.empty()) {
      return e;
    }
    if (run.reader.beyondLimit()) {
      return "the points file '" + o.points + "' gives more than " + std::to_string(o.maxPoints) +
             " points (--max-points sets the limit)";
    }
    // For example, 500 rows with 12 points each give 6000 points.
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
    // The grid's point count times the number of cut-off sets, since the grid is repeated per set.
    // Overflow in either step is refused.
    if (!gridPointCount(run.grid, run.points) ||
        __builtin_mul_overflow(run.points, run.cutoffSets.size(), &run.points)) {
      return "the grid has too many points";
    }
    if (run.points > o.maxPoints) {
      return "the grid has " + std::to_string(run.points) + " points, more than " +
             std::to_string(o.maxPoints) + " (--max-points sets the limit)";
    }
    pointsText = "the outer product of " +
                 (run.cutoffSets.size() > 1
                      ? "the cut-off sets (" + std::to_string(run.cutoffSets.size()) + " sets), "
                      : std::string()) +
                 (run.grid.wIsPhotonEnergy ? "W from Egamma (" : "W (") +
                 valueCount(run.grid.W.size()) + "), Q2 (" + valueCount(run.grid.Q2.size()) +
                 "), " + (run.angleIsTheta ? "theta (" : "-t (") +
                 valueCount(run.grid.angle.size()) + minusTMinText + ")";
    if (run.grid.eps.size() != 0) {
      pointsText += ", eps (" + valueCount(run.grid.eps.size()) + ")";
    }
    if (run.grid.phi.size() != 0) {
      pointsText += ", phi (" + valueCount(run.grid.phi.size()) + ")";
    }
    pointsText += " in this order, the last varying fastest";
  }
  // Reached by both branches: an empty grid, or a file with no rows.
  if (run.points == 0) {
    return "the grid is empty";
  }
  run.band = o.band;
  if (run.band) {
    // Each band range is read as a decimal. The negated test refuses NaN as well as negative
    // values.
    for (const auto& [text, name, value] :
         {std::tuple{&o.rhoRange, "--rho-range", &run.rhoRange},
          std::tuple{&o.nucleonRange, "--nucleon-range", &run.nucleonRange}}) {
      const NumberReading v = readDecimal(*text);
      if (v.fault != NumberFault::none) {
        return std::string(name) + ": " + numberFaultText(*text, v.fault, "");
      }
      if (!(v.value >= 0.0)) {
        return std::string(name) + ": the range must not be negative (GeV)";
      }
      *value = v.value;
    }
    run.metadata.bandText =
        "each cross section X has X_min and X_max, its least and greatest value over the nine "
        "cut-off sets (Lambda_pi, Lambda_rho + {-r, 0, r}, Lambda_N + {-n, 0, n}) with r = " +
        shortestText(run.rhoRange) + " GeV, n = " + shortestText(run.nucleonRange) +
        " GeV, Lambda_rho outer, Lambda_N inner: the first set's value, then set k's v where v < "
        "min (v > max) or the edge is NaN; NaN where the point is not ok with the given set";
  }
  // Any format text other than "json" gives CSV.
  run.format = o.format == "json" ? TableFormat::json : TableFormat::csv;
  run.outputPath = o.output;
  // At most the machine's hardware threads, as every batch evaluation of
  // the library (pep::maxBatchThreads): more would not run at once, and each
  // holds a part's arrays and text.
  run.threads = std::min(o.jobs != 0 ? o.jobs : maxBatchThreads(), maxBatchThreads());
  run.metadata.version = version;
  run.metadata.cutoffs = run.cutoffs;
  if (run.cutoffSets.size() > 1) {
    run.metadata.cutoffSets = run.cutoffSets;
  }
  // Exact, since a grid's points are its grid count times the sets. A file run has one set, so
  // this equals all its points.
  run.pointsPerSet = run.points / run.cutoffSets.size();
  run.metadata.points = run.points;
  run.metadata.pointsText = pointsText;
  run.metadata.angleText = "theta and phi in degrees become radians as deg * " +
                           shortestText(modelPi) + " / 180" +
                           ", with the model's single-precision pi";
  return {};
}

// Each array gets n elements. Arrays of quantities the run lacks are left as they are (empty in a
// fresh slot), and chunkValues and evaluateBand treat emptiness as absence.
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
  if (run.cutoffSets.size() > 1) {
    for (std::vector<double>* v : {&a.lambdaPi, &a.lambdaRho, &a.lambdaN}) {
      v->resize(n);
    }
  }
  if (run.band) {
    for (int q = 0; q < bandQuantityCount; ++q) {
      // Band quantities 0–3 always exist. Quantity 4 needs eps and quantity 5 needs phi; absent
      // ones are sized 0 so that evaluateBand skips them.
      const bool present = (q < 4) || (q == 4 && run.haveEps) || (q == 5 && run.havePhi);
      for (std::vector<double>* v : {&a.bandMin[q], &a.bandMax[q], &a.bandValues[q]}) {
        v->resize(present ? n : 0);
      }
    }
    a.bandStatus.resize(n);
  }
}

// Set 3*i + j pairs rho value i with nucleon value j, rho outer. With rho 0.8 and range 0.1, the
// rho values are 0.7, 0.8 and 0.9. Set 4 is the centre itself.
void bandCutoffSets(const ScanRun& run, const Cutoffs& centre, Cutoffs (&sets)[9]) {
  const double rhos[3] = {centre.rho - run.rhoRange, centre.rho, centre.rho + run.rhoRange};
  const double nucleons[3] = {centre.nucleon - run.nucleonRange, centre.nucleon,
                              centre.nucleon + run.nucleonRange};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      sets[3 * i + j] = Cutoffs{centre.pion, rhos[i], nucleons[j]};
    }
  }
}

// The nine sets are evaluated one after another into the shared bandValues scratch, each folded
// into bandMin and bandMax. The result spans for theta, -t and the -t bounds are left empty, so
// those are not written here.
bool evaluateBand(const ScanRun& run, const Cutoffs& centre, ChunkArrays& a, std::size_t at,
                  std::size_t n) {
  Cutoffs sets[9];
  bandCutoffSets(run, centre, sets);
  const PointArrays points{part(a.W, at, n),
                           part(a.Q2, at, n),
                           run.angleIsTheta ? part(a.angleRad, at, n) : part(a.angleGiven, at, n),
                           run.angleIsTheta ? AngleVariable::theta : AngleVariable::minusT,
                           part(a.eps, at, n),
                           part(a.phi, at, n)};
  std::vector<double>* const values = a.bandValues;
  const ResultArrays results{part(values[0], at, n),
                             part(values[1], at, n),
                             part(values[2], at, n),
                             part(values[3], at, n),
                             {},
                             {},
                             {},
                             {},
                             part(values[4], at, n),
                             part(values[5], at, n),
                             part(a.bandStatus, at, n)};
  for (int k = 0; k < 9; ++k) {
    if (evaluateBatch(sets[k], points, results, BatchOptions{1, Arithmetic::checked}).error !=
        BatchError::none) {
      // The first failing evaluation ends the band, with the part's min and max only partly
      // folded.
      return false;
    }
    for (int q = 0; q < bandQuantityCount; ++q) {
      if (values[q].empty()) {
        continue;
      }
      double* const lo = a.bandMin[q].data() + at;
      double* const hi = a.bandMax[q].data() + at;
      const double* const v = values[q].data() + at;
      for (std::size_t i = 0; i < n; ++i) {
        // The first set's value sets both edges, even when it is NaN.
        if (k == 0) {
          lo[i] = v[i];
          hi[i] = v[i];
          continue;
        }
        // A NaN edge is replaced by any later value, but a NaN value never replaces a number. For
        // example, values 2, NaN and 1 give a minimum of 2, then 2, then 1.
        if (v[i] < lo[i] || std::isnan(lo[i])) {
          lo[i] = v[i];
        }
        if (v[i] > hi[i] || std::isnan(hi[i])) {
          hi[i] = v[i];
        }
      }
    }
  }
  for (int q = 0; q < bandQuantityCount; ++q) {
    for (std::size_t i = 0; i < n && !values[q].empty(); ++i) {
      // a.status holds the main evaluation with the centre set, so a point not ok there gets NaN
      // edges whatever the nine sets gave.
      if (a.status[at + i] != Status::ok) {
        a.bandMin[q][at + i] = std::numeric_limits<double>::quiet_NaN();
        a.bandMax[q][at + i] = std::numeric_limits<double>::quiet_NaN();
      }
    }
  }
  return true;
}

void fillPoints(const ScanRun& run, const PointRows& rows, std::size_t begin, std::size_t n,
                ChunkArrays& a, std::size_t at) {
  if (!run.fromFile) {
    // The grid again for each cut-off set, in runs of points of one set.
    for (std::size_t i = begin; i < begin + n;) {
      // A grid index restarts with each set. With 100 points per set, begin 95 and n 10, the first
      // run is points 95–99 of set 0 and the second is grid points 0–4 of set 1.
      const std::size_t set = i / run.pointsPerSet;
      const std::size_t length = std::min(begin + n, (set + 1) * run.pointsPerSet) - i;
      const std::size_t k = at + (i - begin);
      gridPoints(run.grid, i - set * run.pointsPerSet, length, a.W.data() + k, a.Q2.data() + k,
                 a.angleGiven.data() + k, run.haveEps ? a.eps.data() + k : nullptr,
                 run.havePhi ? a.phi.data() + k : nullptr);
      if (run.cutoffSets.size() > 1) {
        const Cutoffs& c = run.cutoffSets[set];
        std::fill_n(a.lambdaPi.begin() + static_cast<std::ptrdiff_t>(k), length, c.pion);
        std::fill_n(a.lambdaRho.begin() + static_cast<std::ptrdiff_t>(k), length, c.rho);
        std::fill_n(a.lambdaN.begin() + static_cast<std::ptrdiff_t>(k), length, c.nucleon);
      }
      i += length;
    }
  } else {
    const std::size_t nPhi = std::max<std::size_t>(1, run.grid.phi.size());
    const std::size_t nEps = std::max<std::size_t>(1, run.grid.eps.size());
    for (std::size_t k = at; k < at + n; ++k) {
      const std::size_t i = begin + (k - at);
      // Point i of the file runs belongs to row i / (nEps*nPhi), taken relative to the part's
      // first row, and phi varies fastest. With 2 eps and 3 phi values, point 7 is row 1, eps 0,
      // phi 1.
      const std::size_t row = i / (nEps * nPhi) - rows.first;
      const std::size_t iEps = (i / nPhi) % nEps;
      const std::size_t iPhi = i % nPhi;
      a.W[k] = rows.W[row];
      a.Q2[k] = rows.Q2[row];
      a.angleGiven[k] = rows.angle[row];
      if (run.haveEps) {
        // A grid eps applies to every row. prepareRun refuses a grid eps together with an eps
        // column, so only one source is ever set.
        a.eps[k] = run.grid.eps.size() != 0 ? run.grid.eps[iEps] : rows.eps[row];
      }
      if (run.havePhi) {
        a.phi[k] = run.grid.phi.size() != 0 ? run.grid.phi[iPhi] : rows.phi[row];
      }
      // The relative row lets the writer find that row's carried text.
      a.carriedRow[k] = row;
    }
  }
  // Done after filling, since both branches leave the degrees in angleGiven.
  if (run.angleIsTheta) {
    // As the console's angle grid: i * pi / 180 with the model's pi.
    for (std::size_t k = at; k < at + n; ++k) {
      a.angleRad[k] = radiansFromDegrees(a.angleGiven[k]);
    }
  }
}

// An empty array becomes a null pointer for its column. Band columns are addressed as offsets from
// dsigTMin and dsigTMax, so their ColumnSource order must match the band quantity order.
ChunkValues chunkValues(const ScanRun& run, ChunkArrays& a, const PointRows& rows) {
  ChunkValues values;
  auto set = [&](ColumnSource s, const std::vector<double>& v) {
    values.numbers[static_cast<int>(s)] = v.empty() ? nullptr : v.data();
  };
  set(ColumnSource::W, a.W);
  set(ColumnSource::Q2, a.Q2);
  // With theta given, angleGiven is the degrees column and -t is the computed one. With -t given,
  // angleGiven is itself the -t column.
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
  set(ColumnSource::beamAsymmetry, a.beamAsymmetry);
  set(ColumnSource::lambdaPi, a.lambdaPi);
  set(ColumnSource::lambdaRho, a.lambdaRho);
  set(ColumnSource::lambdaN, a.lambdaN);
  for (int q = 0; q < bandQuantityCount; ++q) {
    set(static_cast<ColumnSource>(static_cast<int>(ColumnSource::dsigTMin) + q), a.bandMin[q]);
    set(static_cast<ColumnSource>(static_cast<int>(ColumnSource::dsigTMax) + q), a.bandMax[q]);
  }
  values.status = a.status.data();
  // The carried texts are referenced through `rows`, which must stay alive until the rows are
  // written.
  if (run.fromFile) {
    values.carriedRow = a.carriedRow.data();
    values.carriedTexts = &rows.carriedTexts;
  }
  return values;
}

}  // namespace pep
