// Reading the points of a CSV file.

#include "cli/point_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "cli/number_syntax.h"

namespace pep {

namespace {

struct QuantityNames {
  PointQuantity quantity;
  const char* key;
  std::vector<std::string_view> aliases;
};

const std::vector<QuantityNames>& quantityNames() {
  static const std::vector<QuantityNames> names = {
      {PointQuantity::W, "W", {"W", "W_GeV"}},
      {PointQuantity::Q2, "Q2", {"Q2", "Q2_GeV2"}},
      {PointQuantity::t, "t", {"t", "minus_t", "minus_t_GeV2", "-t"}},
      {PointQuantity::theta, "theta", {"theta", "theta_deg"}},
      {PointQuantity::eps, "eps", {"eps", "epsilon"}},
      {PointQuantity::phi, "phi", {"phi", "phi_deg"}},
  };
  return names;
}

std::size_t index(PointQuantity q) { return static_cast<std::size_t>(q); }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  return s;
}

// Splits one line into fields; false (with `error`) for a malformed quote.
bool splitFields(std::string_view line, std::vector<std::string>& fields, std::string& error) {
  fields.clear();
  std::size_t i = 0;
  while (true) {
    // Blanks before a field.
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
      ++i;
    }
    std::string field;
    if (i < line.size() && line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        field += line[i++];
      }
      if (!closed) {
        error = "a quoted field is not closed on its line";
        return false;
      }
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
        ++i;
      }
      if (i < line.size() && line[i] != ',') {
        error = "text after a quoted field";
        return false;
      }
    } else {
      const std::size_t comma = line.find(',', i);
      const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
      field = std::string(trimmed(line.substr(i, end - i)));
      i = end;
    }
    fields.push_back(std::move(field));
    if (i >= line.size()) {
      return true;
    }
    ++i;  // the comma
  }
}

// The whole content of a file; false with errno set when it cannot be read.
bool readWholeFile(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      const int saved = errno;
      ::close(fd);
      errno = saved;
      return false;
    }
    if (n == 0) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

bool skipped(std::string_view line) {
  const std::string_view t = trimmed(line);
  return t.empty() || t.front() == '#';
}

}  // namespace

const char* pointQuantityKey(PointQuantity quantity) {
  return quantityNames()[index(quantity)].key;
}

std::string parseColumnChoice(std::string_view text, ColumnChoice& choice) {
  std::size_t begin = 0;
  while (true) {
    const std::size_t comma = text.find(',', begin);
    const std::string_view item = text.substr(
        begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin);
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos || equals == 0 || equals + 1 == item.size()) {
      return "malformed item '" + std::string(item) + "' (expected KEY=COLUMN)";
    }
    const std::string_view key = item.substr(0, equals);
    bool known = false;
    for (const QuantityNames& q : quantityNames()) {
      if (key == q.key) {
        choice.names[index(q.quantity)] = std::string(item.substr(equals + 1));
        known = true;
      }
    }
    if (!known) {
      return "unknown key '" + std::string(key) + "' (keys: W, Q2, t, theta, eps, phi)";
    }
    if (comma == std::string_view::npos) {
      break;
    }
    begin = comma + 1;
  }
  if (!choice.names[index(PointQuantity::t)].empty() &&
      !choice.names[index(PointQuantity::theta)].empty()) {
    return "t and theta exclude each other";
  }
  return {};
}

void readPointFile(const std::string& path, const ColumnChoice& choice, PointTable& table,
                   std::string& error) {
  table = PointTable{};
  std::string text;
  if (!readWholeFile(path, text)) {
    error = "cannot read the points file '" + path + "': " + std::strerror(errno);
    return;
  }
  // A UTF-8 byte order mark is not part of the first name.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    text.erase(0, 3);
  }

  std::size_t lineNumber = 0;
  std::size_t position = 0;
  // The next line without its end, false at the end of the text.
  auto nextLine = [&](std::string_view& line) {
    if (position >= text.size()) {
      return false;
    }
    const std::size_t end = text.find('\n', position);
    const std::size_t stop = end == std::string::npos ? text.size() : end;
    line = std::string_view(text).substr(position, stop - position);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    position = stop + 1;
    ++lineNumber;
    return true;
  };
  auto at = [&](std::size_t line) { return path + ":" + std::to_string(line) + ": "; };

  std::string_view line;
  bool haveHeader = false;
  while (nextLine(line)) {
    if (!skipped(line)) {
      haveHeader = true;
      break;
    }
  }
  if (!haveHeader) {
    error = path + ": no header line (the file has no columns)";
    return;
  }
  const std::size_t headerLine = lineNumber;
  std::vector<std::string> header;
  std::string fieldError;
  if (!splitFields(line, header, fieldError)) {
    error = at(headerLine) + fieldError;
    return;
  }
  for (std::size_t c = 0; c < header.size(); ++c) {
    if (header[c].empty()) {
      error = at(headerLine) + "column " + std::to_string(c + 1) + " has no name";
      return;
    }
    for (std::size_t d = 0; d < c; ++d) {
      if (header[d] == header[c]) {
        error = at(headerLine) + "the header names column '" + header[c] + "' twice";
        return;
      }
    }
  }

  // The column of each quantity: explicit, or the one alias present.
  std::optional<std::size_t> columnOf[pointQuantityCount];
  for (const QuantityNames& q : quantityNames()) {
    const std::size_t k = index(q.quantity);
    if (!choice.names[k].empty()) {
      for (std::size_t c = 0; c < header.size(); ++c) {
        if (header[c] == choice.names[k]) {
          columnOf[k] = c;
        }
      }
      if (!columnOf[k]) {
        error = at(headerLine) + "no column '" + choice.names[k] + "' (named by --columns " +
                q.key + "=" + choice.names[k] + ")";
        return;
      }
      continue;
    }
    // An explicit choice of one angle variable sets the other aside.
    if ((q.quantity == PointQuantity::theta && !choice.names[index(PointQuantity::t)].empty()) ||
        (q.quantity == PointQuantity::t && !choice.names[index(PointQuantity::theta)].empty())) {
      continue;
    }
    for (std::size_t c = 0; c < header.size(); ++c) {
      for (std::string_view alias : q.aliases) {
        if (header[c] == alias) {
          if (columnOf[k]) {
            error = at(headerLine) + "both '" + header[*columnOf[k]] + "' and '" + header[c] +
                    "' can be the " + q.key + " column; choose one with --columns " + q.key +
                    "=NAME";
            return;
          }
          columnOf[k] = c;
        }
      }
    }
  }
  const std::size_t kT = index(PointQuantity::t);
  const std::size_t kTheta = index(PointQuantity::theta);
  for (PointQuantity q : {PointQuantity::W, PointQuantity::Q2}) {
    if (!columnOf[index(q)]) {
      const QuantityNames& names = quantityNames()[index(q)];
      error = at(headerLine) + "no " + names.key + " column (looked for " +
              std::string(names.aliases[0]) + ", " + std::string(names.aliases[1]) +
              "; name it with --columns " + names.key + "=NAME)";
      return;
    }
  }
  if (columnOf[kT] && columnOf[kTheta]) {
    error = at(headerLine) + "both a -t column ('" + header[*columnOf[kT]] +
            "') and a theta column ('" + header[*columnOf[kTheta]] +
            "'); choose one with --columns t=NAME or --columns theta=NAME";
    return;
  }
  if (!columnOf[kT] && !columnOf[kTheta]) {
    error = at(headerLine) +
            "no -t column (t, minus_t, minus_t_GeV2, -t) and no theta column (theta, "
            "theta_deg); name one with --columns t=NAME or --columns theta=NAME";
    return;
  }
  const std::size_t kEps = index(PointQuantity::eps);
  const std::size_t kPhi = index(PointQuantity::phi);
  if (columnOf[kPhi] && !columnOf[kEps]) {
    error = at(headerLine) + "a phi column ('" + header[*columnOf[kPhi]] +
            "') needs an eps column (eps, epsilon)";
    return;
  }
  table.angleIsTheta = columnOf[kTheta].has_value();
  const std::size_t kAngle = table.angleIsTheta ? kTheta : kT;

  std::vector<bool> used(header.size(), false);
  for (int k = 0; k < pointQuantityCount; ++k) {
    if (columnOf[k]) {
      used[*columnOf[k]] = true;
      table.usedNames[k] = header[*columnOf[k]];
    }
  }
  std::vector<std::size_t> carried;
  for (std::size_t c = 0; c < header.size(); ++c) {
    if (!used[c]) {
      carried.push_back(c);
      table.carriedNames.push_back(header[c]);
    }
  }

  std::vector<std::string> fields;
  while (nextLine(line)) {
    if (skipped(line)) {
      continue;
    }
    if (!splitFields(line, fields, fieldError)) {
      error = at(lineNumber) + fieldError;
      return;
    }
    if (fields.size() != header.size()) {
      error = at(lineNumber) + std::to_string(fields.size()) + " fields, the header (line " +
              std::to_string(headerLine) + ") has " + std::to_string(header.size());
      return;
    }
    auto number = [&](std::size_t k, std::vector<double>& target) {
      const std::size_t c = *columnOf[k];
      const std::optional<double> v = parseNumber(fields[c]);
      if (!v) {
        error =
            at(lineNumber) + "column '" + header[c] + "': " +
            (fields[c].empty() ? std::string("no value") : "malformed number '" + fields[c] + "'");
        return false;
      }
      target.push_back(*v);
      return true;
    };
    if (!number(index(PointQuantity::W), table.W) || !number(index(PointQuantity::Q2), table.Q2) ||
        !number(kAngle, table.angle) || (columnOf[kEps] && !number(kEps, table.eps)) ||
        (columnOf[kPhi] && !number(kPhi, table.phi))) {
      return;
    }
    for (std::size_t c : carried) {
      table.carriedTexts.push_back(fields[c]);
    }
  }
  if (table.W.empty()) {
    error =
        path + ": no points (nothing after the header on line " + std::to_string(headerLine) + ")";
    return;
  }
}

}  // namespace pep
