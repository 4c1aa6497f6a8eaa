// Fuzz target for the numbers and axes of the scan command's options
// (events/number_syntax.h, cli/grid.h): the input is up to five lines, the
// axes W, Q2, -t, eps and phi of a grid (an empty eps or phi line: no such
// axis); every line is also read as a number and as an axis on its own.
//
// Each is checked against a model written here from the headers' rules,
// independently of the readers' code:
// - parseNumber accepts exactly [sign] digits [. digits] [e|E [sign] digits]
//   with a digit in the mantissa, whose value is finite and not a nonzero
//   number that rounds to zero, and gives the C library's nearest double;
// - the shortest text of that double (and of the double whose bits are the
//   line's first 8 bytes) reads back to the same bits, and NaN and the
//   infinities are written NaN, inf and -inf;
// - parseAxis reads a comma list item by item as parseNumber does, and a
//   range start:stop:step (positive step, start not above stop) with the
//   count floor((stop - start) / step (1 + 1e-9)) + 1 and the values
//   start + i step, and a comma list with a range among its items as the
//   values of its items in order (at most 2^53 of them); an error text
//   exactly when the model finds a fault (a range whose stop - start
//   overflows is only read without a crash);
// - gridPoints of a grid of at most 4096 points, formed in parts whose
//   lengths the input chooses, gives the outer product in grid order
//   (gridPointCount the product of the axes' sizes).
// A disagreement prints the details and aborts, which libFuzzer reports.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/grid.h"
#include "events/number_syntax.h"
#include "fuzz/decimal_model.h"
#include "fuzz/failure_report.h"

namespace pep {

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
  failFuzzCheck("gridSyntaxFuzz", what, text);
}

std::uint64_t bitsOf(double x) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

using fuzz::modelNumber;

void checkNumber(std::string_view text) {
  const std::optional<double> got = parseNumber(text);
  const std::optional<double> expected = modelNumber(text);
  if (got.has_value() != expected.has_value()) {
    fail(got ? "parseNumber accepts a text the model refuses"
             : "parseNumber refuses a text the model accepts",
         text);
  }
  if (got && bitsOf(*got) != bitsOf(*expected)) {
    fail("parseNumber's double is not the nearest one", text);
  }
}

void checkShortest(double x, std::string_view source) {
  char buffer[shortestTextCapacity + 8];
  std::memset(buffer, '#', sizeof buffer);
  const char* end = writeShortest(buffer, x);
  const std::size_t length = static_cast<std::size_t>(end - buffer);
  if (length == 0 || length > shortestTextCapacity) {
    fail("shortest text of no length or beyond its capacity", source);
  }
  const std::string_view text(buffer, length);
  if (text != shortestText(x)) {
    fail("writeShortest and shortestText differ", source);
  }
  if (std::isnan(x)) {
    if (text != "NaN") {
      fail("NaN not written NaN", source);
    }
    return;
  }
  if (std::isinf(x)) {
    if (text != (x > 0 ? "inf" : "-inf")) {
      fail("an infinity not written inf or -inf", source);
    }
    return;
  }
  const std::optional<double> back = parseNumber(text);
  if (!back || bitsOf(*back) != bitsOf(x)) {
    fail("the shortest text does not read back to the same double", text);
  }
}

// The model of an axis: its values, or nothing for a fault (a range is
// kept as start, step and count).
struct ModelAxis {
  bool ok = false;
  bool unknown = false;  // a range whose stop - start is not a finite double
  bool isRange = false;
  std::vector<double> list;
  double start = 0.0;
  double step = 0.0;
  double count = 0.0;            // of a range, as a double (it may be huge)
  std::vector<ModelAxis> items;  // of a mixed list: each item a number or a range
};

ModelAxis modelAxis(std::string_view text) {
  ModelAxis axis;
  const std::size_t colons = static_cast<std::size_t>(std::count(text.begin(), text.end(), ':'));
  if (colons != 0 && text.find(',') != std::string_view::npos) {
    double total = 0.0;
    std::size_t begin = 0;
    while (true) {
      const std::size_t comma = text.find(',', begin);
      const std::string_view item = text.substr(
          begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin);
      ModelAxis piece = modelAxis(item);
      if (piece.unknown) {
        axis.unknown = true;
        return axis;
      }
      if (!piece.ok) {
        axis.items.clear();
        return axis;
      }
      total += piece.isRange ? piece.count : 1.0;
      axis.items.push_back(std::move(piece));
      if (comma == std::string_view::npos) {
        break;
      }
      begin = comma + 1;
    }
    axis.ok = total <= 9007199254740992.0;
    axis.count = total;
    return axis;
  }
  if (colons != 0) {
    if (colons != 2) {
      return axis;
    }
    const std::size_t a = text.find(':');
    const std::size_t b = text.find(':', a + 1);
    const std::optional<double> start = modelNumber(text.substr(0, a));
    const std::optional<double> stop = modelNumber(text.substr(a + 1, b - a - 1));
    const std::optional<double> step = modelNumber(text.substr(b + 1));
    if (!start || !stop || !step || !(*step > 0.0) || *start > *stop) {
      return axis;
    }
    if (!std::isfinite(*stop - *start)) {
      axis.unknown = true;
      return axis;
    }
    const double whole = std::floor((*stop - *start) / *step * (1.0 + 1e-9));
    if (!(whole < 9007199254740992.0)) {
      return axis;
    }
    axis.ok = true;
    axis.isRange = true;
    axis.start = *start;
    axis.step = *step;
    axis.count = whole + 1.0;
    return axis;
  }
  std::size_t begin = 0;
  while (true) {
    const std::size_t comma = text.find(',', begin);
    const std::string_view item = text.substr(
        begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin);
    const std::optional<double> v = modelNumber(item);
    if (!v) {
      axis.list.clear();
      return axis;
    }
    axis.list.push_back(*v);
    if (comma == std::string_view::npos) {
      break;
    }
    begin = comma + 1;
  }
  axis.ok = true;
  return axis;
}

void checkAxis(std::string_view text, const AxisParse& parsed) {
  const ModelAxis model = modelAxis(text);
  if (model.unknown) {
    return;
  }
  if (parsed.error.empty() != model.ok) {
    fail(model.ok ? "parseAxis refuses an axis the model reads"
                  : "parseAxis reads an axis the model refuses",
         text);
  }
  if (!model.ok) {
    return;
  }
  const Axis& axis = parsed.axis;
  if (axis.isRange != model.isRange) {
    fail("parseAxis takes a list for a range or a range for a list", text);
  }
  if (!model.items.empty()) {
    if (static_cast<double>(axis.size()) != model.count) {
      fail("a mixed list's length differs from the model's", text);
    }
    std::size_t first = 0;
    for (const ModelAxis& item : model.items) {
      const std::size_t n = item.isRange ? static_cast<std::size_t>(item.count) : 1;
      for (const std::size_t i : {std::size_t{0}, n / 2, n - 1}) {
        const double expected =
            item.isRange ? item.start + static_cast<double>(i) * item.step : item.list[0];
        if (bitsOf(axis[first + i]) != bitsOf(expected)) {
          fail("a mixed list's value differs from the model's", text);
        }
      }
      first += n;
    }
    return;
  }
  if (model.isRange) {
    if (bitsOf(axis.start) != bitsOf(model.start) || bitsOf(axis.step) != bitsOf(model.step) ||
        static_cast<double>(axis.size()) != model.count) {
      fail("a range's start, step or count differs from the model's", text);
    }
    for (const std::size_t i : {std::size_t{0}, axis.size() / 2, axis.size() - 1}) {
      if (bitsOf(axis[i]) != bitsOf(model.start + static_cast<double>(i) * model.step)) {
        fail("a range's value is not start + i step", text);
      }
    }
    return;
  }
  if (axis.list.size() != model.list.size()) {
    fail("a list's length differs from the model's", text);
  }
  for (std::size_t i = 0; i < model.list.size(); ++i) {
    if (bitsOf(axis.list[i]) != bitsOf(model.list[i]) || bitsOf(axis[i]) != bitsOf(model.list[i])) {
      fail("a list's value differs from the model's", text);
    }
  }
}

// The grid of the lines, its points formed in parts of the given lengths.
void checkGrid(const std::vector<Axis>& axes, std::string_view lengths, std::string_view input) {
  Grid grid;
  grid.W = axes[0];
  grid.Q2 = axes[1];
  grid.angle = axes[2];
  grid.eps = axes[3];
  grid.phi = axes[4];
  std::size_t count = 0;
  const bool fits = gridPointCount(grid, count);
  // The product in exact integer arithmetic: a product in doubles rounds
  // above 2^53, and differently for different orders of the factors.
  std::size_t product = 1;
  bool overflows = false;
  for (std::size_t k = 0; k < 5; ++k) {
    const std::size_t n = axes[k].size();
    overflows = overflows || __builtin_mul_overflow(product, k >= 3 && n == 0 ? 1 : n, &product);
  }
  if (overflows ? fits : (!fits || count != product)) {
    fail("gridPointCount is not the product of the axes' sizes", input);
  }
  if (!fits || count == 0 || count > 4096) {
    return;
  }
  std::vector<double> W(count), Q2(count), angle(count), eps(count), phi(count);
  std::size_t begin = 0;
  for (std::size_t part = 0; begin < count; ++part) {
    const std::size_t wanted =
        part < lengths.size() ? static_cast<unsigned char>(lengths[part]) % 64 + 1 : count;
    const std::size_t n = std::min(wanted, count - begin);
    gridPoints(grid, begin, n, W.data() + begin, Q2.data() + begin, angle.data() + begin,
               eps.data() + begin, phi.data() + begin);
    begin += n;
  }
  const std::size_t nEps = std::max<std::size_t>(1, grid.eps.size());
  const std::size_t nPhi = std::max<std::size_t>(1, grid.phi.size());
  std::size_t i = 0;
  for (std::size_t a = 0; a < grid.W.size(); ++a) {
    for (std::size_t b = 0; b < grid.Q2.size(); ++b) {
      for (std::size_t c = 0; c < grid.angle.size(); ++c) {
        for (std::size_t d = 0; d < nEps; ++d) {
          for (std::size_t e = 0; e < nPhi; ++e, ++i) {
            if (bitsOf(W[i]) != bitsOf(grid.W[a]) || bitsOf(Q2[i]) != bitsOf(grid.Q2[b]) ||
                bitsOf(angle[i]) != bitsOf(grid.angle[c]) ||
                (grid.eps.size() != 0 && bitsOf(eps[i]) != bitsOf(grid.eps[d])) ||
                (grid.phi.size() != 0 && bitsOf(phi[i]) != bitsOf(grid.phi[e]))) {
              fail("gridPoints is not the outer product in grid order", input);
            }
          }
        }
      }
    }
  }
}

}  // namespace

}  // namespace pep

using namespace pep;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> lines;
  // What follows the fifth line sets the lengths of the grid's parts.
  std::string_view rest = input;
  bool more = true;
  while (lines.size() < 5 && more) {
    const std::size_t end = rest.find('\n');
    more = end != std::string_view::npos;
    lines.push_back(rest.substr(0, end));
    rest = more ? rest.substr(end + 1) : std::string_view{};
  }
  const std::string_view lengths = rest;
  std::vector<Axis> axes(5);
  bool gridRead = lines.size() >= 3;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    checkNumber(lines[k]);
    double x = 0.0;
    std::uint8_t bytes[8] = {};
    std::memcpy(bytes, lines[k].data(), std::min<std::size_t>(8, lines[k].size()));
    std::memcpy(&x, bytes, sizeof x);
    checkShortest(x, lines[k]);
    if (const std::optional<double> v = parseNumber(lines[k])) {
      checkShortest(*v, lines[k]);
    }
    const AxisParse parsed = parseAxis(lines[k]);
    checkAxis(lines[k], parsed);
    // eps and phi may be left out (an empty line).
    if (parsed.error.empty()) {
      axes[k] = parsed.axis;
    } else if (!(k >= 3 && lines[k].empty())) {
      gridRead = false;
    }
  }
  if (gridRead) {
    checkGrid(axes, lengths, input);
  }
  return 0;
}
