#pragma once
// A list of kinematic points read from a CSV file with a header.
//
// The file: UTF-8 text, one record a line (LF or CR LF), fields separated by
// commas; a field may be quoted with double quotes ("" inside for a quote,
// the quotes on one line); blanks and tabs around an unquoted field are
// ignored. Blank lines and lines that start with '#' are skipped (so the
// scan command's own CSV output can be read back). The first other line is
// the header, naming every column; each later line is one point and has as
// many fields as the header.
//
// The columns of the point are picked by name (exact, case-sensitive):
//   W     W, W_GeV                         GeV        required
//   Q2    Q2, Q2_GeV2                      GeV^2      required
//   t     t, minus_t, minus_t_GeV2, -t     -t, GeV^2  required, or theta
//   theta theta, theta_deg                 degrees
//   eps   eps, epsilon                     1          optional
//   phi   phi, phi_deg                     degrees    optional (needs eps)
// or by an explicit choice (--columns W=NAME,...), which replaces the search
// for that quantity. Every other column is carried through as text.
// Numbers are finite decimal numbers (cli/number_syntax.h).

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pep {

// The quantities a column of a point file can give.
enum class PointQuantity : int { W = 0, Q2 = 1, t = 2, theta = 3, eps = 4, phi = 5 };
inline constexpr int pointQuantityCount = 6;

// The key of a quantity in --columns ("W", "Q2", "t", "theta", "eps", "phi").
const char* pointQuantityKey(PointQuantity quantity);

// Column names chosen explicitly per quantity; empty: found by its names.
struct ColumnChoice {
  std::array<std::string, pointQuantityCount> names;
};

// Reads "KEY=NAME,KEY=NAME,..." (keys as pointQuantityKey); the error text
// (empty when read) does not name the option.
std::string parseColumnChoice(std::string_view text, ColumnChoice& choice);

// The points of a file, in file order.
struct PointTable {
  std::vector<double> W;      // GeV
  std::vector<double> Q2;     // GeV^2
  std::vector<double> angle;  // -t in GeV^2, or theta in degrees (angleIsTheta)
  bool angleIsTheta = false;
  std::vector<double> eps;  // empty when the file has no eps column
  std::vector<double> phi;  // degrees; empty when the file has no phi column
  // The header names of the columns used for each quantity (empty: not used).
  std::array<std::string, pointQuantityCount> usedNames;
  // The columns carried through, in file order, and their fields as read
  // (without quotes): row r, column c at carriedTexts[r * carriedNames.size() + c].
  std::vector<std::string> carriedNames;
  std::vector<std::string> carriedTexts;

  std::size_t size() const { return W.size(); }
};

// Reads the file; on failure returns a one-line message naming the file (and
// the line and column where the fault is) in `error`, and `table` is not to be used.
void readPointFile(const std::string& path, const ColumnChoice& choice, PointTable& table,
                   std::string& error);

}  // namespace pep
