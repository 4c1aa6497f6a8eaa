// The CSV tables read back by the tests (cli/csv_table.h).

#include "cli/csv_table.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <sstream>

namespace pep {

namespace {

// The fields of a line; a field in double quotes may hold commas.
std::vector<std::string> split(const std::string& line) {
  // Starts with one empty field, so an empty line gives one empty field and each unquoted comma
  // adds one. The quote marks are dropped: a,"b,c" gives a and b,c.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

}  // namespace

std::size_t Table::column(const std::string& name) const {
  for (std::size_t c = 0; c < header.size(); ++c) {
    if (header[c] == name) {
      return c;
    }
  }
  // The failure is recorded and the test goes on. Returning 0 makes text() read the first column.
  ADD_FAILURE() << "no column " << name;
  return 0;
}

double Table::number(std::size_t row, const std::string& name) const {
  return readNumber(text(row, name));
}

Table parseCsv(const std::string& text) {
  Table table;
  std::stringstream s(text);
  std::string line;
  while (std::getline(s, line)) {
    // rfind from position 0 matches only a leading '#'.
    if (line.rfind("#", 0) == 0) {
      EXPECT_TRUE(table.header.empty()) << "metadata after the header: " << line;
      table.comments.push_back(line);
    } else if (table.header.empty()) {
      table.header = split(line);
    } else {
      table.rows.push_back(split(line));
      EXPECT_EQ(table.rows.back().size(), table.header.size()) << line;
    }
  }
  return table;
}

double readNumber(const std::string& text) {
  if (text == "NaN") {
    return std::nan("");
  }
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed, so "1.5x" fails here even though 1.5 parses. An empty field
  // fails as well.
  EXPECT_TRUE(error == std::errc{} && end == text.data() + text.size()) << "not a number: " << text;
  return value;
}

}  // namespace pep
