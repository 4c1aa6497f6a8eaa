#pragma once
// The cells of a row of a markdown table, for the tests that hold a page of
// docs/ to the code.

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

}  // namespace pep::test
