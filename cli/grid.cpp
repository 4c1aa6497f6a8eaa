// Axes from their text and the points of a grid.

#include "cli/grid.h"

#include <cmath>
#include <cstdint>

#include "events/number_syntax.h"
#include "pep/evaluation.h"

namespace pep {

namespace {

// Relative tolerance of the step count of a range: a stop that lies on a
// step up to a few roundings of (stop - start) / step is included.
constexpr double stepCountTolerance = 1e-9;
// The most values of a range (2^53: beyond it start + i step cannot tell
// consecutive i apart anyway).
constexpr double largestRangeCount = 9007199254740992.0;

// Wraps the text in single quotes for the error texts, as is: a quote inside it is not escaped.
std::string quoted(std::string_view text) {
  std::string out(1, '\'');
  out += text;
  out += '\'';
  return out;
}

// The count of start:stop:step into `count`; an error text, empty when read.
std::string countRange(std::string_view text, double start, double stop, double step,
                       std::size_t& count) {
  // The negated test refuses a NaN step as well as a zero or negative one.
  if (!(step > 0.0)) {
    return "the step of the range " + quoted(text) + " is not positive";
  }
  if (start > stop) {
    return "the range " + quoted(text) + " starts above its stop";
  }
  // (stop - start) / step, also where stop - start alone overflows (halving
  // is exact there, the numbers being far from the subnormal range).
  const double steps =
      std::isfinite(stop - start) ? (stop - start) / step : (stop / 2 - start / 2) / (step / 2);
  // For 0:0.3:0.1 the quotient is 2.9999999999999996; the tolerance lifts it just above 3, so
  // floor gives 3 and the count is 4, with 0.3 included.
  const double whole = std::floor(steps * (1.0 + stepCountTolerance));
  // Negated so that a NaN quotient is refused too, as from a NaN start or stop that passed the
  // comparison above. The limit also keeps the cast to size_t and the + 1 in range.
  if (!(whole < largestRangeCount)) {
    return "the range " + quoted(text) + " has too many values";
  }
  count = static_cast<std::size_t>(whole) + 1;
  return {};
}

// Reads start:stop:step; with allowMinusTMin the start may be "tmin" (then
// only step > 0 is checked here).
std::string parseRangePiece(std::string_view text, bool allowMinusTMin, AxisPiece& piece) {
  const std::size_t first = text.find(':');
  // When there is no colon at all, first is npos and first + 1 wraps to 0. The second search then
  // also finds none, so the text is reported as malformed.
  const std::size_t second = text.find(':', first + 1);
  if (second == std::string_view::npos || text.find(':', second + 1) != std::string_view::npos) {
    return "malformed range " + quoted(text) + " (expected start:stop:step)";
  }
  const std::string_view parts[3] = {
      text.substr(0, first), text.substr(first + 1, second - first - 1), text.substr(second + 1)};
  const char* names[3] = {"start", "stop", "step"};
  double values[3] = {};
  piece.isRange = true;
  // "tmin" is recognised only as the whole start text and only where allowed; values[0] is then
  // left unread.
  piece.startsAtMinusTMin = allowMinusTMin && parts[0] == "tmin";
  for (int k = piece.startsAtMinusTMin ? 1 : 0; k < 3; ++k) {
    const NumberReading v = readDecimal(parts[k]);
    if (v.fault != NumberFault::none) {
      return numberFaultText(parts[k], v.fault,
                             " as the " + std::string(names[k]) + " of the range " + quoted(text));
    }
    values[k] = v.value;
  }
  piece.start = values[0];
  piece.stop = values[1];
  piece.step = values[2];
  // A tmin range cannot be counted until its start is known. Count 0 keeps it out of countPieces'
  // total until resolveMinusTMin recounts it.
  if (piece.startsAtMinusTMin) {
    if (!(piece.step > 0.0)) {
      return "the step of the range " + quoted(text) + " is not positive";
    }
    piece.count = 0;
    return {};
  }
  return countRange(text, piece.start, piece.stop, piece.step, piece.count);
}

// A lone range is stored as its formula on the axis, not as a piece. The stop is dropped, its
// effect kept in rangeCount.
AxisParse parseRange(std::string_view text) {
  AxisParse result;
  AxisPiece piece;
  result.error = parseRangePiece(text, false, piece);
  if (result.error.empty()) {
    result.axis.isRange = true;
    result.axis.start = piece.start;
    result.axis.step = piece.step;
    result.axis.rangeCount = piece.count;
  }
  return result;
}

// The first values of the pieces and their total; false when it overflows.
bool countPieces(Axis& axis) {
  // Each piece's first is the running total before it, which Axis::operator[] searches. For
  // example, pieces of counts 1, 11 and 1 get firsts 0, 1 and 12 and a total of 13.
  std::size_t total = 0;
  for (AxisPiece& p : axis.pieces) {
    p.first = total;
    if (__builtin_add_overflow(total, p.count, &total) ||
        !(static_cast<double>(total) <= largestRangeCount)) {
      return false;
    }
  }
  axis.piecesCount = total;
  return true;
}

// Reads a comma list of numbers and ranges (or a range from tmin).
AxisParse parseMixed(std::string_view text, bool allowMinusTMin) {
  AxisParse result;
  std::size_t begin = 0;
  while (true) {
    const std::size_t comma = text.find(',', begin);
    const std::string_view item = text.substr(
        begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin);
    AxisPiece piece;
    // The whole list is appended to the error only when it has more than one item.
    if (item.find(':') != std::string_view::npos) {
      result.error = parseRangePiece(item, allowMinusTMin, piece);
      if (!result.error.empty() && item.size() != text.size()) {
        result.error += " in " + quoted(text);
      }
    } else {
      const NumberReading v = readDecimal(item);
      if (v.fault != NumberFault::none) {
        result.error = item.empty() ? "empty value in " + quoted(text)
                                    : numberFaultText(item, v.fault, " in " + quoted(text));
      }
      // A number piece keeps its defaults: isRange false and count 1.
      piece.start = v.value;
    }
    if (!result.error.empty()) {
      // On any error the axis is reset, so no partial pieces reach the caller.
      result.axis = Axis{};
      return result;
    }
    result.axis.pieces.push_back(piece);
    if (comma == std::string_view::npos) {
      break;
    }
    begin = comma + 1;
  }
  if (!countPieces(result.axis)) {
    result.error = quoted(text) + " has too many values";
    result.axis = Axis{};
  }
  return result;
}

}  // namespace

AxisParse parseAxis(std::string_view text, bool allowMinusTMin) {
  if (text.find(':') != std::string_view::npos) {
    // A lone range becomes a formula axis. One with commas, or one starting at tmin, becomes
    // pieces, since a tmin range must wait for resolveMinusTMin. Without allowMinusTMin,
    // "tmin:..." goes to parseRange and fails as a number.
    const bool fromMinusTMin = allowMinusTMin && text.substr(0, 5) == "tmin:";
    return text.find(',') != std::string_view::npos || fromMinusTMin
               ? parseMixed(text, allowMinusTMin)
               : parseRange(text);
  }
  // With no colon the text is a plain list of numbers. Any item that readDecimal refuses ends the
  // read with the list cleared.
  AxisParse result;
  std::size_t begin = 0;
  while (true) {
    const std::size_t comma = text.find(',', begin);
    const std::string_view item = text.substr(
        begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin);
    const NumberReading v = readDecimal(item);
    if (v.fault != NumberFault::none) {
      result.error =
          item.empty()
              ? "empty value in " + quoted(text)
              : numberFaultText(item, v.fault,
                                item.size() == text.size() ? std::string() : " in " + quoted(text));
      result.axis.list.clear();
      return result;
    }
    result.axis.list.push_back(v.value);
    if (comma == std::string_view::npos) {
      break;
    }
    begin = comma + 1;
  }
  return result;
}

std::string resolveMinusTMin(Axis& axis, double minusTMin) {
  for (AxisPiece& p : axis.pieces) {
    if (p.startsAtMinusTMin) {
      p.start = minusTMin;
      // The text is rebuilt from the numbers for the error only, since the piece keeps no copy of
      // what was typed. A -t_min above the stop gives the "starts above its stop" error.
      const std::string text = "tmin:" + shortestText(p.stop) + ":" + shortestText(p.step);
      if (std::string e = countRange(text, p.start, p.stop, p.step, p.count); !e.empty()) {
        return e + " (-t_min = " + shortestText(minusTMin) + " GeV^2)";
      }
    }
  }
  // This runs after every tmin piece is counted, so the firsts of the pieces after each are
  // shifted.
  if (!countPieces(axis)) {
    return "the -t axis has too many values";
  }
  return {};
}

bool gridPointCount(const Grid& grid, std::size_t& count) {
  // eps and phi count as 1 when absent, so they do not zero the product. For example, 2 W, 3 Q^2
  // and 11 angle values give 66 points.
  count = 1;
  for (const Axis* axis : {&grid.W, &grid.Q2, &grid.angle, &grid.eps, &grid.phi}) {
    const std::size_t n = axis == &grid.eps || axis == &grid.phi
                              ? (axis->size() == 0 ? 1 : axis->size())
                              : axis->size();
    if (__builtin_mul_overflow(count, n, &count)) {
      return false;
    }
  }
  return true;
}

void gridPoints(const Grid& grid, std::size_t begin, std::size_t n, double* W, double* Q2,
                double* angle, double* eps, double* phi) {
  const std::size_t nPhi = grid.phi.size() == 0 ? 1 : grid.phi.size();
  const std::size_t nEps = grid.eps.size() == 0 ? 1 : grid.eps.size();
  const std::size_t nAngle = grid.angle.size();
  const std::size_t nQ2 = grid.Q2.size();
  // The indices of point `begin`, then counted up like the digits of a number.
  std::size_t rest = begin;
  std::size_t iPhi = rest % nPhi;
  rest /= nPhi;
  std::size_t iEps = rest % nEps;
  rest /= nEps;
  std::size_t iAngle = rest % nAngle;
  rest /= nAngle;
  std::size_t iQ2 = rest % nQ2;
  std::size_t iW = rest / nQ2;
  for (std::size_t k = 0; k < n; ++k) {
    // The photon energy is converted to W point by point; the axis keeps the values as given.
    W[k] = grid.wIsPhotonEnergy ? wFromPhotonEnergy(grid.W[iW]) : grid.W[iW];
    Q2[k] = grid.Q2[iQ2];
    angle[k] = grid.angle[iAngle];
    // When eps or phi is absent its array is never written.
    if (grid.eps.size() != 0) {
      eps[k] = grid.eps[iEps];
    }
    if (grid.phi.size() != 0) {
      phi[k] = grid.phi[iPhi];
    }
    // The carry runs phi into eps, then angle, Q^2 and W, matching the index formula in grid.h.
    if (++iPhi == nPhi) {
      iPhi = 0;
      if (++iEps == nEps) {
        iEps = 0;
        if (++iAngle == nAngle) {
          iAngle = 0;
          if (++iQ2 == nQ2) {
            iQ2 = 0;
            ++iW;
          }
        }
      }
    }
  }
}

}  // namespace pep
