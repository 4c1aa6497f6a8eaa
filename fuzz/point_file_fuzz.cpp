// Fuzz target for the points-file reader (cli/point_file.h): the input's
// first four bytes set the reading, the rest is the file.
//   byte 0: the line limit (8, 16, 64 bytes or 1 MiB) and, bit 2, a
//           --columns choice W=w (else the columns are found by name);
//   byte 1: the size of each read, 1 .. 16 bytes, or 64 KiB from 0xf0 on;
//   byte 2: the row limit of the first reading (0 .. 62, or none for 0xff);
//   byte 3: how the rows are read again: parts of 1 .. 4 rows, each part
//           but the first reading the last row before it again when its
//           bit (of the byte, turned) is set.
// The file is read twice: from a memory file (read twice in place) and,
// when it fits in a pipe, from a pipe (copied as it is read first).
//
// Each reading is checked against a model that applies the rules of
// point_file.h to the whole text at once (lines, NUL bytes, the line limit,
// the byte order mark, skipped lines, quotes, the header's columns, the
// numbers): the same outcome (a fault at the same line, or none), the same
// columns, the same row count, and the rows read again bit for bit and
// text for text in file order.
// A disagreement prints the details and aborts, which libFuzzer reports.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/point_file.h"
#include "fuzz/decimal_model.h"

namespace pep {

namespace {

using fuzz::modelNumber;

[[noreturn]] void fail(const char* what, std::string_view detail, std::string_view file) {
  std::fprintf(stderr, "pointFileFuzz: %s\n  %.*s\n  file (%zu bytes)\n", what,
               static_cast<int>(detail.size()), detail.data(), file.size());
  std::abort();
}

// ---------------------------------------------------------------------------
// The model.

struct ModelRow {
  std::array<double, 5> values{};  // W, Q2, angle, eps, phi
  std::vector<std::string> carried;
};

struct Model {
  bool ok = false;
  std::size_t faultLine = 0;  // 0: a fault of the whole file (no header, no rows)
  bool angleIsTheta = false;
  bool haveEps = false;
  bool havePhi = false;
  std::vector<std::string> carriedNames;
  std::vector<ModelRow> rows;
  bool beyondLimit = false;
};

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  return s;
}

bool skippedLine(std::string_view line) {
  const std::string_view t = trimmed(line);
  return t.empty() || t.front() == '#';
}

std::optional<std::vector<std::string>> modelFields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  const auto blanks = [&] {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
      ++i;
    }
  };
  while (true) {
    blanks();
    std::string field;
    if (i < line.size() && line[i] == '"') {
      for (++i;; ++i) {
        if (i >= line.size()) {
          return std::nullopt;
        }
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            field += '"';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        field += line[i];
      }
      blanks();
      if (i < line.size() && line[i] != ',') {
        return std::nullopt;
      }
    } else {
      const std::size_t comma = std::min(line.find(',', i), line.size());
      field = std::string(trimmed(line.substr(i, comma - i)));
      i = comma;
    }
    fields.push_back(field);
    if (i >= line.size()) {
      return fields;
    }
    ++i;
  }
}

Model modelRead(std::string_view text, std::size_t lineLimit, bool chooseW, std::size_t rowLimit) {
  Model m;
  // The lines, each with its number; a last line without an end counts.
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  std::size_t l = 0;
  // The line's text, or nothing for a fault there.
  const auto take = [&](std::size_t index) -> std::optional<std::string_view> {
    std::string_view line = lines[index];
    if (line.find('\0') != std::string_view::npos) {
      return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (line.size() > lineLimit) {
      return std::nullopt;
    }
    if (index == 0 && line.substr(0, 3) == "\xEF\xBB\xBF") {
      line.remove_prefix(3);
    }
    return line;
  };
  const auto faultAt = [&](std::size_t line) {
    m.faultLine = line;
    return m;
  };
  std::optional<std::string_view> headerText;
  for (; l < lines.size(); ++l) {
    headerText = take(l);
    if (!headerText) {
      return faultAt(l + 1);
    }
    if (!skippedLine(*headerText)) {
      break;
    }
  }
  if (l == lines.size()) {
    return faultAt(0);
  }
  const std::size_t headerLine = l + 1;
  const std::optional<std::vector<std::string>> header = modelFields(*headerText);
  if (!header) {
    return faultAt(headerLine);
  }
  const std::vector<std::string>& names = *header;
  for (std::size_t c = 0; c < names.size(); ++c) {
    if (names[c].empty() || std::count(names.begin(), names.end(), names[c]) > 1) {
      return faultAt(headerLine);
    }
  }
  const std::vector<std::vector<std::string>> aliases = {
      {"W", "W_GeV"},         {"Q2", "Q2_GeV2"},  {"t", "minus_t", "minus_t_GeV2", "-t"},
      {"theta", "theta_deg"}, {"eps", "epsilon"}, {"phi", "phi_deg"}};
  std::array<std::optional<std::size_t>, 6> column;
  for (std::size_t k = 0; k < 6; ++k) {
    const std::vector<std::string> wanted =
        k == 0 && chooseW ? std::vector<std::string>{"w"} : aliases[k];
    std::size_t found = 0;
    for (std::size_t c = 0; c < names.size(); ++c) {
      if (std::find(wanted.begin(), wanted.end(), names[c]) != wanted.end()) {
        column[k] = c;
        ++found;
      }
    }
    if (found > 1) {
      return faultAt(headerLine);
    }
  }
  if (!column[0] || !column[1] || column[2].has_value() == column[3].has_value() ||
      (column[5] && !column[4])) {
    return faultAt(headerLine);
  }
  m.angleIsTheta = column[3].has_value();
  m.haveEps = column[4].has_value();
  m.havePhi = column[5].has_value();
  std::vector<std::size_t> used = {*column[0], *column[1],
                                   m.angleIsTheta ? *column[3] : *column[2]};
  if (m.haveEps) {
    used.push_back(*column[4]);
  }
  if (m.havePhi) {
    used.push_back(*column[5]);
  }
  std::vector<std::size_t> carried;
  for (std::size_t c = 0; c < names.size(); ++c) {
    if (std::find(used.begin(), used.end(), c) == used.end()) {
      carried.push_back(c);
      m.carriedNames.push_back(names[c]);
    }
  }
  for (++l; l < lines.size(); ++l) {
    const std::optional<std::string_view> line = take(l);
    if (!line) {
      return faultAt(l + 1);
    }
    if (skippedLine(*line)) {
      continue;
    }
    if (m.rows.size() == rowLimit) {
      m.beyondLimit = true;
      break;
    }
    const std::optional<std::vector<std::string>> fields = modelFields(*line);
    if (!fields || fields->size() != names.size()) {
      return faultAt(l + 1);
    }
    ModelRow row;
    for (std::size_t u = 0; u < used.size(); ++u) {
      const std::optional<double> v = modelNumber((*fields)[used[u]]);
      if (!v) {
        return faultAt(l + 1);
      }
      row.values[u] = *v;
    }
    for (const std::size_t c : carried) {
      row.carried.push_back((*fields)[c]);
    }
    m.rows.push_back(row);
  }
  if (m.rows.empty() && !m.beyondLimit) {
    return faultAt(0);
  }
  m.ok = true;
  return m;
}

// ---------------------------------------------------------------------------
// The reader against the model.

struct Settings {
  std::size_t lineLimit;
  std::size_t readBytes;
  bool chooseW;
  std::size_t rowLimit;
  unsigned pattern;
};

// The line of a fault as its text names it ("PATH:LINE: ..."), 0 for none.
std::size_t faultLine(const std::string& error, const std::string& path) {
  if (error.compare(0, path.size() + 1, path + ":") != 0) {
    return std::numeric_limits<std::size_t>::max();
  }
  std::size_t line = 0;
  std::size_t i = path.size() + 1;
  for (; i < error.size() && error[i] >= '0' && error[i] <= '9'; ++i) {
    line = line * 10 + static_cast<std::size_t>(error[i] - '0');
  }
  return i < error.size() && error[i] == ':' ? line : 0;
}

bool sameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

void checkReading(const std::string& path, const Settings& s, const Model& m,
                  std::string_view file) {
  PointFileReader reader;
  reader.setSizes(s.lineLimit, s.readBytes);
  ColumnChoice choice;
  if (s.chooseW) {
    choice.names[static_cast<std::size_t>(PointQuantity::W)] = "w";
  }
  std::string error = reader.open(path, choice);
  if (error.empty()) {
    error = reader.countRows(s.rowLimit);
  }
  if (error.empty() != m.ok) {
    fail(m.ok ? "the reader finds a fault the model does not" : "the reader misses a fault",
         m.ok ? std::string_view(error) : std::string_view("(the model's fault line below)"), file);
  }
  if (!m.ok) {
    if (faultLine(error, path) != m.faultLine) {
      fail("the fault is named at another line than the model's", error, file);
    }
    return;
  }
  const PointColumns& columns = reader.columns();
  if (columns.angleIsTheta != m.angleIsTheta || columns.haveEps != m.haveEps ||
      columns.havePhi != m.havePhi || columns.carriedNames != m.carriedNames) {
    fail("the columns differ from the model's", path, file);
  }
  if (reader.rowCount() != m.rows.size() || reader.beyondLimit() != m.beyondLimit) {
    fail("the row count differs from the model's", path, file);
  }
  if (m.beyondLimit) {
    return;
  }
  const std::size_t usedCount = m.havePhi ? 5 : m.haveEps ? 4 : 3;
  PointRows rows;
  std::size_t next = 0;
  for (unsigned part = 0; next < m.rows.size(); ++part) {
    const bool again = next > 0 && ((s.pattern >> (part % 8)) & 1U) != 0;
    const std::size_t first = again ? next - 1 : next;
    const std::size_t count = 1 + (s.pattern + part) % 4;
    rows.clear(first);
    std::size_t row = first;
    for (; row < first + count && row < m.rows.size(); ++row) {
      error = reader.readRow(row, rows);
      if (!error.empty()) {
        fail("reading a row again fails", error, file);
      }
      const std::size_t r = rows.count - 1;
      const ModelRow& expected = m.rows[row];
      const std::vector<double>* arrays[5] = {&rows.W, &rows.Q2, &rows.angle, &rows.eps, &rows.phi};
      std::size_t bytes = 0;
      for (std::size_t u = 0; u < usedCount; ++u) {
        if (!sameBits((*arrays[u])[r], expected.values[u])) {
          fail("a row's number differs from the model's", path, file);
        }
      }
      const std::size_t n = m.carriedNames.size();
      for (std::size_t c = 0; c < n; ++c) {
        if (rows.carriedTexts[r * n + c] != expected.carried[c]) {
          fail("a row's carried text differs from the model's", rows.carriedTexts[r * n + c], file);
        }
        bytes += expected.carried[c].size() + 1;
      }
      if (rows.carriedBytes[r] != bytes || rows.first != first) {
        fail("a row's carried bytes or the rows' first row are wrong", path, file);
      }
    }
    next = row;
  }
}

std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n <= 0) {
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

}  // namespace pep

using namespace pep;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) {
    return 0;
  }
  constexpr std::size_t lineLimits[4] = {8, 16, 64, pointFileLineLimit};
  Settings s{};
  s.lineLimit = lineLimits[data[0] & 3U];
  s.chooseW = (data[0] & 4U) != 0;
  s.readBytes = data[1] >= 0xf0 ? 65536 : 1 + data[1] % 16;
  s.rowLimit = data[2] == 0xff ? std::numeric_limits<std::size_t>::max() : data[2] % 63;
  s.pattern = data[3];
  const std::string_view file(reinterpret_cast<const char*>(data + 4), size - 4);
  const Model m = modelRead(file, s.lineLimit, s.chooseW, s.rowLimit);

  const int memory = ::memfd_create("points", MFD_CLOEXEC);
  if (memory < 0 || !writeAll(memory, file)) {
    std::abort();
  }
  checkReading(descriptorPath(memory), s, m, file);
  ::close(memory);

  // A pipe takes the whole file at once when it is shorter than its buffer.
  if (file.size() < 65536) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0 || !writeAll(ends[1], file)) {
      std::abort();
    }
    ::close(ends[1]);
    checkReading(descriptorPath(ends[0]), s, m, file);
    ::close(ends[0]);
  }
  return 0;
}
