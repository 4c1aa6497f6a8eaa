#pragma once
// The points of a CSV file with a header, read a few rows at a time.
//
// The file: UTF-8 text, one record a line (LF or CR LF), fields separated by
// commas; a field may be quoted with double quotes ("" inside for a quote,
// the quotes on one line); blanks and tabs around an unquoted field are
// ignored. Blank lines and lines that start with '#' are skipped (so the
// scan command's own CSV output can be read back). The first other line is
// the header, naming every column; each later line is one point and has as
// many fields as the header. A line holds at most pointFileLineLimit bytes
// (1 MiB, without its end); a longer line, and a NUL byte (a file that is
// not text), is an error naming the line.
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
// Numbers are finite decimal numbers (events/number_syntax.h).
//
// Reading: PointFileReader reads the header (open), then every row once to
// check it and count the rows, keeping none of them (countRows), then the
// rows again in file order as they are asked for (readRow). So the memory is
// bounded whatever the length of the file, and every fault of the file is
// found before anything is made of its rows. A file that cannot be read
// twice (a pipe, a terminal, a device) is copied as it is read the first
// time into an unnamed temporary file (in $TMPDIR, else /tmp), which the
// second reading reads.

#include <array>
#include <cstddef>
#include <memory>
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

// What the header of a points file gives.
struct PointColumns {
  bool angleIsTheta = false;  // theta in degrees; else -t in GeV^2
  bool haveEps = false;
  bool havePhi = false;
  // The header names of the columns used for each quantity (empty: not used).
  std::array<std::string, pointQuantityCount> usedNames;
  // The columns carried through, in file order.
  std::vector<std::string> carriedNames;
};

// Consecutive rows of a points file: rows first .. first + count - 1 (the
// file's first row of points is row 0). The arrays hold at least `count`
// entries and keep their storage when the rows are cleared.
struct PointRows {
  std::size_t first = 0;
  std::size_t count = 0;
  std::vector<double> W;      // GeV
  std::vector<double> Q2;     // GeV^2
  std::vector<double> angle;  // -t in GeV^2, or theta in degrees
  std::vector<double> eps;    // when the file has an eps column
  std::vector<double> phi;    // degrees, when the file has a phi column
  // The carried fields as read (without quotes): row r (from first), column
  // c at carriedTexts[r * carriedNames.size() + c].
  std::vector<std::string> carriedTexts;
  std::vector<std::size_t>
      carriedBytes;  // each row's carried fields together, with a separator each

  void clear(std::size_t firstRow) {
    first = firstRow;
    count = 0;
  }
};

// The longest line of a points file, in bytes without its end.
inline constexpr std::size_t pointFileLineLimit = std::size_t{1} << 20;

// The reading of one points file. Every error text names the file (and the
// line and column where the fault is); after an error the reader is not to
// be used further.
class PointFileReader {
 public:
  PointFileReader();
  ~PointFileReader();
  PointFileReader(const PointFileReader&) = delete;
  PointFileReader& operator=(const PointFileReader&) = delete;

  // The line limit and the size of each read (for the tests: small sizes
  // bring the cases at their edges into small files); before open.
  void setSizes(std::size_t lineLimit, std::size_t readBytes);

  // Opens the file and reads its header; an error text, empty when read.
  std::string open(const std::string& path, const ColumnChoice& choice);
  // What the header gives (after open).
  const PointColumns& columns() const;

  // Reads and checks every row, counting them, but stops after `rowLimit`
  // rows when there is another (beyondLimit() then tells so). A file
  // without rows is an error.
  std::string countRows(std::size_t rowLimit);
  std::size_t rowCount() const;
  bool beyondLimit() const;

  // Appends row `row` to `rows` (their next entry): rows are read again in
  // file order after countRows, `row` being the row after the last one
  // read, or that last one again (two parts of a scan can share a row).
  std::string readRow(std::size_t row, PointRows& rows);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pep
