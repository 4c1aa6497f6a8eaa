#pragma once
// The CSV tables of the command line read back by the tests: the metadata
// lines ("#"), the column names and the rows as texts, a number read from its
// text as the shortest round-trip text reads back (std::from_chars).

#include <cstddef>
#include <string>
#include <vector>

namespace pep {

struct Table {
  std::vector<std::string> comments;  // the lines starting with '#', as they are
  std::vector<std::string> header;    // the column names
  std::vector<std::vector<std::string>> rows;

  // The index of a column (a test failure, and 0, where there is none).
  std::size_t column(const std::string& name) const;
  const std::string& text(std::size_t row, const std::string& name) const {
    return rows.at(row).at(column(name));
  }
  double number(std::size_t row, const std::string& name) const;
};

// Reads a table; a metadata line after the column names, or a row with
// another number of fields, is a test failure. A field in double quotes may
// hold commas.
Table parseCsv(const std::string& text);

// The double of a table's number text, read with from_chars (NaN for "NaN");
// any other text is a test failure.
double readNumber(const std::string& text);

}  // namespace pep
