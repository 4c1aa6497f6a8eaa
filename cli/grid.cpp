// Axes from their text and the points of a grid.

#include "cli/grid.h"

#include <cmath>
#include <cstdint>

#include "cli/number_syntax.h"

namespace pep {

namespace {

// Relative tolerance of the step count of a range: a stop that lies on a
// step up to a few roundings of (stop - start) / step is included.
constexpr double stepCountTolerance = 1e-9;
// The most values of a range (2^53: beyond it start + i step cannot tell
// consecutive i apart anyway).
constexpr double largestRangeCount = 9007199254740992.0;

std::string quoted(std::string_view text) {
  std::string out(1, '\'');
  out += text;
  out += '\'';
  return out;
}

AxisParse parseRange(std::string_view text) {
  AxisParse result;
  const std::size_t first = text.find(':');
  const std::size_t second = text.find(':', first + 1);
  if (second == std::string_view::npos || text.find(':', second + 1) != std::string_view::npos) {
    result.error = "malformed range " + quoted(text) + " (expected start:stop:step)";
    return result;
  }
  const std::string_view parts[3] = {
      text.substr(0, first), text.substr(first + 1, second - first - 1), text.substr(second + 1)};
  const char* names[3] = {"start", "stop", "step"};
  double values[3] = {};
  for (int k = 0; k < 3; ++k) {
    const NumberReading v = readDecimal(parts[k]);
    if (v.fault != NumberFault::none) {
      result.error = numberFaultText(
          parts[k], v.fault, " as the " + std::string(names[k]) + " of the range " + quoted(text));
      return result;
    }
    values[k] = v.value;
  }
  const double start = values[0];
  const double stop = values[1];
  const double step = values[2];
  if (!(step > 0.0)) {
    result.error = "the step of the range " + quoted(text) + " is not positive";
    return result;
  }
  if (start > stop) {
    result.error = "the range " + quoted(text) + " starts above its stop";
    return result;
  }
  // (stop - start) / step, also where stop - start alone overflows (halving
  // is exact there, the numbers being far from the subnormal range).
  const double steps =
      std::isfinite(stop - start) ? (stop - start) / step : (stop / 2 - start / 2) / (step / 2);
  const double whole = std::floor(steps * (1.0 + stepCountTolerance));
  if (!(whole < largestRangeCount)) {
    result.error = "the range " + quoted(text) + " has too many values";
    return result;
  }
  result.axis.isRange = true;
  result.axis.start = start;
  result.axis.step = step;
  result.axis.rangeCount = static_cast<std::size_t>(whole) + 1;
  return result;
}

}  // namespace

AxisParse parseAxis(std::string_view text) {
  if (text.find(':') != std::string_view::npos) {
    return parseRange(text);
  }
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

bool gridPointCount(const Grid& grid, std::size_t& count) {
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
    W[k] = grid.W[iW];
    Q2[k] = grid.Q2[iQ2];
    angle[k] = grid.angle[iAngle];
    if (grid.eps.size() != 0) {
      eps[k] = grid.eps[iEps];
    }
    if (grid.phi.size() != 0) {
      phi[k] = grid.phi[iPhi];
    }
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
