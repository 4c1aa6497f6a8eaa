#pragma once
// The cells of a row of a markdown table, for the tests that hold a page of
// docs/ to the code.

#include <sstream>
#include <string>
#include <vector>

namespace pep::test {

// s without its leading and trailing spaces.
inline std::string trim(const std::string& s) {
  const auto begin = s.find_first_not_of(' ');
  if (begin == std::string::npos) {
    return "";
  }
  return s.substr(begin, s.find_last_not_of(' ') - begin + 1);
}

// The cells of a markdown table row "| a | b | c |", trimmed.
inline std::vector<std::string> cells(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 1;
  for (std::size_t bar = line.find('|', start); bar != std::string::npos;
       bar = line.find('|', start)) {
    out.push_back(trim(line.substr(start, bar - start)));
    start = bar + 1;
  }
  return out;
}

// The rows, in order, of every table of `page` whose header's first cell is
// `firstHeader` (not the header, not the |---| line).
inline std::vector<std::vector<std::string>> tableRows(const std::string& page,
                                                       const std::string& firstHeader) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(page);
  std::string line;
  bool inTable = false;
  bool pastSeparator = false;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] != '|') {
      inTable = false;
      continue;
    }
    const std::vector<std::string> c = cells(line);
    if (!inTable) {
      inTable = !c.empty() && c[0] == firstHeader;
      pastSeparator = false;
      if (!inTable) {
        // A table of another kind: skip to its end.
        while (std::getline(lines, line) && !line.empty() && line[0] == '|') {
        }
      }
      continue;
    }
    if (!pastSeparator) {
      pastSeparator = true;  // the |---| line
      continue;
    }
    rows.push_back(c);
  }
  return rows;
}

}  // namespace pep::test
