#pragma once
// The kinematic grid of a scan: one axis per coordinate (W, Q^2, -t or
// theta, eps, phi), each a single value, a comma list or a range, and the
// points as the outer product of the axes.
//
// Conventions
// - Units as on the command line: W in GeV, Q^2 and -t in GeV^2, theta and
//   phi in degrees, eps a pure number.
// - A range "start:stop:step" has the values start + i step (each formed
//   from i, not accumulated), i = 0 .. count - 1, with
//   count = floor((stop - start) / step (1 + 1e-9)) + 1: the stop is included when it
//   lies on a step within rounding. step must be positive and finite, start
//   not above stop. Where stop - start or i step alone overflows
//   (-1e308:1e308:1e308) both are formed in halves, exactly as they would be
//   without the overflow.
// - A mixed list "item,item,..." (at least one item a range) has the values
//   of its items in the order given, each item a number or a range with the
//   values above.
// - In -t alone, a range may start at the keyword "tmin" (tmin:stop:step):
//   its start is -t_min of the grid's one W and Q^2 value, given to
//   resolveMinusTMin before the values are read.
// - Grid order: W outermost, then Q^2, then -t (or theta), then eps, then
//   phi innermost (point index = ((((iW nQ2 + iQ2) nA + iA) nEps + iEps) nPhi + iPhi)).
//   An axis that is not given (eps, phi) has one empty slot.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pep {

// The i-th value start + i step of a range.
inline double rangeValue(double start, double step, std::size_t i) {
  const double offset = static_cast<double>(i) * step;
  // Where i step alone overflows (-1e308:1e308:1e308) the same sum in
  // halves, which are exact there.
  return std::isfinite(offset) ? start + offset
                               : (start / 2 + static_cast<double>(i) * (step / 2)) * 2;
}

// One item of a mixed list: a number (count 1, isRange false) or a range.
struct AxisPiece {
  bool isRange = false;
  bool startsAtMinusTMin = false;  // "tmin:stop:step": start and count set by resolveMinusTMin
  double start = 0.0;              // the number, or the range's start
  double stop = 0.0;
  double step = 0.0;
  std::size_t count = 1;
  std::size_t first = 0;  // the index of its first value in the axis
};

// The values along one coordinate: a list, or a range kept as its formula
// (a range of any length takes no memory), or a mixed list of pieces.
struct Axis {
  std::vector<double> list;  // the values of a single value or a comma list
  bool isRange = false;      // true: the values are start + i step
  double start = 0.0;
  double step = 0.0;
  std::size_t rangeCount = 0;
  std::vector<AxisPiece> pieces;  // a mixed list (or a range from tmin), in order
  std::size_t piecesCount = 0;    // the values of the pieces

  std::size_t size() const {
    return !pieces.empty() ? piecesCount : isRange ? rangeCount : list.size();
  }
  double operator[](std::size_t i) const {
    if (!pieces.empty()) {
      // The last piece whose first value is at or before i.
      const AxisPiece& p = *(std::upper_bound(pieces.begin(), pieces.end(), i,
                                              [](std::size_t index, const AxisPiece& piece) {
                                                return index < piece.first;
                                              }) -
                             1);
      return p.isRange ? rangeValue(p.start, p.step, i - p.first) : p.start;
    }
    if (!isRange) {
      return list[i];
    }
    return rangeValue(start, step, i);
  }
  bool startsAtMinusTMin() const {
    for (const AxisPiece& p : pieces) {
      if (p.startsAtMinusTMin) {
        return true;
      }
    }
    return false;
  }
};

// The result of reading an axis: the axis, or an error text (empty when read).
struct AxisParse {
  Axis axis;
  std::string error;
};

// Reads "x", "x1,x2,..." or "start:stop:step". The error text describes what
// is wrong without naming the option (the caller adds it).
// With allowMinusTMin, a range may start at "tmin" (see above).
AxisParse parseAxis(std::string_view text, bool allowMinusTMin = false);

// Sets the start of every range from tmin to minusTMin (GeV^2) and counts
// its values; an error text naming the range, empty when done.
std::string resolveMinusTMin(Axis& axis, double minusTMin);

// The grid's coordinate axes in grid order; eps and phi may be absent.
struct Grid {
  Axis W;                        // GeV, or the laboratory photon energy (see wIsPhotonEnergy)
  bool wIsPhotonEnergy = false;  // --Egamma: W = pep::wFromPhotonEnergy of the value
  Axis Q2;                       // GeV^2
  Axis angle;                    // -t in GeV^2, or theta in degrees (see angleIsTheta)
  bool angleIsTheta = false;
  Axis eps;  // empty when not given
  Axis phi;  // degrees, empty when not given
};

// The number of points of the grid, false when it does not fit in size_t.
bool gridPointCount(const Grid& grid, std::size_t& count);

// The coordinates of consecutive points [begin, begin + n) written into the
// arrays (each of length >= n; eps and phi only when the grid has them).
// theta is written in degrees as given.
void gridPoints(const Grid& grid, std::size_t begin, std::size_t n, double* W, double* Q2,
                double* angle, double* eps, double* phi);

}  // namespace pep
