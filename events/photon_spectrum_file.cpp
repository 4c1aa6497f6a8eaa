// The file of a tabulated photon spectrum (events/photon_spectrum_file.h).

#include "events/photon_spectrum_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

#include "events/number_syntax.h"
#include "events/shortest_text.h"

namespace pep {

namespace {

// The text is put between single quotes as it stands, with no escaping, so an error message shows
// exactly what the file held.
std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// The words of a line: separated by blanks, tabs or commas.
std::vector<std::string_view> wordsOf(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t begin = 0;
  while (begin < line.size()) {
    // Runs of separators count as one, so "0.5, ,1.2" gives two words; '\r' is a separator, so
    // lines ending in CRLF split the same as LF lines.
    const std::size_t start = line.find_first_not_of(" \t\r,", begin);
    if (start == std::string_view::npos) {
      break;
    }
    std::size_t end = line.find_first_of(" \t\r,", start);
    if (end == std::string_view::npos) {
      end = line.size();
    }
    words.push_back(line.substr(start, end - start));
    begin = end;
  }
  return words;
}

}  // namespace

// Clears both outputs first, then reads one row per '\n'-separated line. It returns an empty
// string on success, otherwise the first fault found.
std::string readPhotonSpectrumText(const std::string& path, const std::string& text,
                                   std::vector<double>& energy, std::vector<double>& intensity) {
  energy.clear();
  intensity.clear();
  const std::string named = "the photon spectrum file " + quoted(path);
  std::size_t lineNumber = 0;
  std::size_t begin = 0;
  const std::string_view all(text);
  while (begin < all.size()) {
    std::size_t end = all.find('\n', begin);
    if (end == std::string_view::npos) {
      end = all.size();
    }
    const std::string_view line = all.substr(begin, end - begin);
    // A last line without '\n' sets begin past the end and stops the loop. A trailing '\n' stops
    // it with no extra empty line counted.
    begin = end + 1;
    // Counts every line, skipped ones too, so the numbers in messages match the file as an editor
    // shows it.
    ++lineNumber;
    const std::vector<std::string_view> words = wordsOf(line);
    // A comment is a line whose first word starts with '#', so blanks before '#' are allowed. A
    // '#' after the numbers makes more than two words and fails below.
    if (words.empty() || words.front().front() == '#') {
      continue;
    }
    const std::string where = named + ", line " + std::to_string(lineNumber) + ": ";
    std::string_view shown = line;
    if (!shown.empty() && shown.back() == '\r') {
      shown.remove_suffix(1);
    }
    // Exactly two words are needed. With any other count both stay empty, so the message below
    // covers both a wrong count and a word that is not a number.
    const std::optional<double> e = words.size() == 2 ? parseNumber(words[0]) : std::nullopt;
    const std::optional<double> f = words.size() == 2 ? parseNumber(words[1]) : std::nullopt;
    if (!e || !f) {
      return where + "expected two numbers, E_gamma (GeV) and a relative intensity, got " +
             quoted(shown);
    }
    // Written as !(e > 0) so that NaN is refused along with zero and negative energies.
    if (!(*e > 0.0)) {
      return where + "E_gamma must be positive (GeV), got " + quoted(words[0]);
    }
    if (*f < 0.0) {
      return where + "the intensity must not be negative, got " + quoted(words[1]);
    }
    // Energies must rise strictly: rows 1.0 then 1.0 fail here. On any row fault the rows read
    // before it stay in the vectors.
    if (!energy.empty() && !(*e > energy.back())) {
      return where + "E_gamma " + quoted(words[0]) + " is not above the previous row's " +
             quoted(shortestText(energy.back())) + " (the rows in increasing E_gamma)";
    }
    energy.push_back(*e);
    intensity.push_back(*f);
  }
  // With fewer than two rows the vectors are cleared again, so the caller gets nothing back rather
  // than one row.
  if (energy.size() < 2) {
    const bool oneRow = energy.size() == 1;
    energy.clear();
    intensity.clear();
    return named + (oneRow ? " has one row" : " has no rows") +
           " (at least two rows: E_gamma in GeV and a relative intensity)";
  }
  return {};
}

std::string readPhotonSpectrumFile(const std::string& path, std::vector<double>& energy,
                                   std::vector<double>& intensity) {
  energy.clear();
  intensity.clear();
  const std::string named = "the photon spectrum file " + quoted(path);
  // stat is checked before opening, so a missing path, a directory or any other non-regular file,
  // or one above largestSpectrumFile, is refused without reading it.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return "cannot read " + named + ": " + std::strerror(errno);
  }
  if (!S_ISREG(st.st_mode)) {
    return named + " is not a regular file";
  }
  if (static_cast<std::uint64_t>(st.st_size) > largestSpectrumFile) {
    return named + " is larger than 16 MiB";
  }
  // Binary mode keeps each '\r', which the text parser treats as a separator.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return "cannot read " + named + ": " + std::strerror(errno);
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // bad() marks a failed read; reaching the end of the file during the read is not a failure.
  if (in.bad()) {
    return "cannot read " + named;
  }
  return readPhotonSpectrumText(path, text, energy, intensity);
}

}  // namespace pep
