// Reading the points of a CSV file, a bounded part at a time.

#include "cli/point_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "events/number_syntax.h"

namespace pep {

namespace {

// One quantity of a point: its key, as --columns and pointQuantityKey spell it, and the header
// names that stand for it when --columns names no column.
struct QuantityNames {
  PointQuantity quantity;
  const char* key;
  std::vector<std::string_view> aliases;
};

// pointQuantityKey and the W/Q2 check look entries up as quantityNames()[index(q)], so the order
// here has to follow PointQuantity's values. The W and Q2 error message also reads aliases[0] and
// aliases[1], so those entries need at least two aliases.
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

// Only spaces and tabs are trimmed; nextLine has already removed a line's final CR.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  return s;
}

// Splits one line into fields[0 .. count) (the strings of `fields` are
// reused from line to line); false (with `error`) for a malformed quote.
bool splitFields(std::string_view line, std::vector<std::string>& fields, std::size_t& count,
                 std::string& error) {
  // Entries of `fields` past `count` keep text from earlier lines. Only the first `count` belong
  // to this line.
  count = 0;
  std::size_t i = 0;
  while (true) {
    // Blanks before a field.
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
      ++i;
    }
    if (count == fields.size()) {
      fields.emplace_back();
    }
    std::string& field = fields[count];
    field.clear();
    // A quoted field may hold commas. A doubled quote stands for one quote: "a""b" gives a"b.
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
      // A quote cannot span lines, because each line is split on its own.
      if (!closed) {
        error = "a quoted field is not closed on its line";
        return false;
      }
      // Blanks after the closing quote are allowed; after them only a comma or the line's end may
      // follow.
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
        ++i;
      }
      if (i < line.size() && line[i] != ',') {
        error = "text after a quoted field";
        return false;
      }
    } else {
      // An unquoted field runs to the next comma and is trimmed. A quote inside it is kept as
      // text.
      const std::size_t comma = line.find(',', i);
      const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
      field.assign(trimmed(line.substr(i, end - i)));
      i = end;
    }
    ++count;
    // A trailing comma yields one more, empty field. "a,b," gives three fields, the last empty,
    // and an empty line gives one empty field.
    if (i >= line.size()) {
      return true;
    }
    ++i;  // the comma
  }
}

// Blank lines and lines whose first non-blank character is # are neither header nor row.
bool skipped(std::string_view line) {
  const std::string_view t = trimmed(line);
  return t.empty() || t.front() == '#';
}

}  // namespace

const char* pointQuantityKey(PointQuantity quantity) {
  return quantityNames()[index(quantity)].key;
}

// Items are split at every comma, so a column name given here cannot hold a comma. Keys match
// exactly (W, Q2, t, theta, eps, phi, not the aliases). A later item with the same key overwrites
// the earlier one. Names set before an error stay in `choice`.
std::string parseColumnChoice(std::string_view text, ColumnChoice& choice) {
  std::size_t begin = 0;
  while (true) {
    const std::size_t comma = text.find(',', begin);
    const std::string_view item = text.substr(
        begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin);
    const std::size_t equals = item.find('=');
    // Rejects an item with no "=", with an empty key ("=x") or with an empty column ("W=").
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
  // Checked after every item, so "t=a,theta=b" fails even though each item alone is well formed.
  if (!choice.names[index(PointQuantity::t)].empty() &&
      !choice.names[index(PointQuantity::theta)].empty()) {
    return "t and theta exclude each other";
  }
  return {};
}

// The reader's whole state, shared by open, countRows and readRow, which must be called in that
// order.
struct PointFileReader::State {
  std::string path;
  std::size_t lineLimit = pointFileLineLimit;
  // The buffer is allocated in open with this size, so setSizes takes effect only before open.
  std::size_t readBytes = 65536;
  int fd = -1;      // the file
  // The copy of a pipe or device, written during the first reading and read during the second.
  int copyFd = -1;  // its copy, when the file cannot be read twice
  bool secondReading = false;

  // The bytes read and not yet taken as lines, and the start of a line
  // that began in an earlier read.
  std::unique_ptr<char[]> buffer;
  std::size_t bufferBegin = 0;
  std::size_t bufferEnd = 0;
  bool atEnd = false;
  // A line that spans two or more reads is assembled here.
  std::string pending;
  std::size_t lineNumber = 0;  // of the last line taken
  // Counts every byte consumed, including each newline and any CR. This makes rowsOffset a true
  // offset in the file for lseek.
  std::uint64_t taken = 0;     // the bytes of the lines taken, with their ends

  PointColumns columns;
  std::vector<std::string> header;
  std::size_t headerLine = 0;
  std::uint64_t rowsOffset = 0;  // where the line after the header starts
  // Holds a meaningful index only for the quantities that have a column.
  std::size_t column[pointQuantityCount] = {};
  std::vector<std::size_t> carried;  // the header's indices of the carried columns

  // The data rows found by countRows. readRow refuses a row at or past this count.
  std::size_t rows = 0;  // counted
  bool beyondLimit = false;
  std::size_t nextRow = 0;  // the row the second reading reads next
  // A copy of the line, because nextLine's view points into the buffer that the next fill
  // overwrites.
  std::string lastLine;     // the last row read again, and its line number
  std::size_t lastLineNumber = 0;
  std::vector<std::string> fields;
  std::size_t fieldCount = 0;
  // Set by fail. countRows and readRow return it unchanged from then on.
  std::string error;  // kept: every later call gives it again

  ~State() {
    for (int f : {fd, copyFd}) {
      if (f >= 0) {
        ::close(f);
      }
    }
  }

  std::string at(std::size_t line) const { return path + ":" + std::to_string(line) + ": "; }
  std::string readFailure(int errorNumber) const {
    return "cannot read the points file '" + path + "': " + std::strerror(errorNumber);
  }

  // More bytes into the empty buffer (none at the end of the file); the
  // first reading of a file that cannot be read twice also copies them.
  bool fill(std::string& fault) {
    // During the second reading a copied input is read back from its copy. A regular file is read
    // again from fd.
    const int from = secondReading && copyFd >= 0 ? copyFd : fd;
    ssize_t n = 0;
    do {
      n = ::read(from, buffer.get(), readBytes);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      fault = readFailure(errno);
      return false;
    }
    bufferBegin = 0;
    bufferEnd = static_cast<std::size_t>(n);
    // Only a read of zero bytes marks the end of the file.
    atEnd = n == 0;
    // The copy is written only during the first reading. A write of zero bytes is reported as
    // ENOSPC.
    if (!secondReading && copyFd >= 0) {
      std::size_t done = 0;
      while (done < bufferEnd) {
        const ssize_t w = ::write(copyFd, buffer.get() + done, bufferEnd - done);
        if (w < 0 && errno == EINTR) {
          continue;
        }
        if (w <= 0) {
          fault = "cannot keep the copy of the points file '" + path +
                  "' that a second reading needs: " + std::strerror(w < 0 ? errno : ENOSPC);
          return false;
        }
        done += static_cast<std::size_t>(w);
      }
    }
    return true;
  }

  enum class Line { read, end, failed };

  // The next line without its end (valid until the next call).
  Line nextLine(std::string_view& line, std::string& fault) {
    // `started` marks a line begun in an earlier buffer. Such a line is returned from `pending`,
    // while one found whole in the buffer is returned as a view into it.
    pending.clear();
    bool started = false;
    while (true) {
      if (bufferBegin == bufferEnd) {
        if (!atEnd && !fill(fault)) {
          return Line::failed;
        }
        // A last line without a newline is still a line. An empty end-of-file with nothing started
        // is the end.
        if (atEnd) {
          if (!started) {
            return Line::end;
          }
          line = pending;
          break;
        }
        continue;
      }
      const char* begin = buffer.get() + bufferBegin;
      const std::size_t available = bufferEnd - bufferBegin;
      const void* newline = std::memchr(begin, '\n', available);
      const std::size_t piece =
          newline == nullptr ? available : static_cast<const char*>(newline) - begin;
      // Checks only up to the newline. A NUL later in the buffer is found when its own line is
      // read.
      if (std::memchr(begin, '\0', piece) != nullptr) {
        fault = at(lineNumber + 1) + "a NUL byte (the file is not text)";
        return Line::failed;
      }
      // Room for a CR before the line's end.
      if (pending.size() + piece > lineLimit + 1) {
        fault = at(lineNumber + 1) + "the line is longer than " + std::to_string(lineLimit) +
                " bytes, the most a line of a points file may hold";
        return Line::failed;
      }
      if (newline != nullptr) {
        if (started) {
          pending.append(begin, piece);
          line = pending;
        } else {
          line = std::string_view(begin, piece);
        }
        // Skips the newline and counts it in `taken`.
        bufferBegin += piece + 1;
        taken += 1;
        break;
      }
      pending.append(begin, piece);
      started = true;
      bufferBegin = bufferEnd;
    }
    ++lineNumber;
    // Added before the CR is removed, so `taken` counts the CR too.
    taken += line.size();
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (line.size() > lineLimit) {
      fault = at(lineNumber) + "the line is longer than " + std::to_string(lineLimit) +
              " bytes, the most a line of a points file may hold";
      return Line::failed;
    }
    return Line::read;
  }

  // Checks one row and, with `into`, appends it there.
  bool takeRow(std::string_view line, std::size_t number, PointRows* into, std::string& fault) {
    // Splits into the reused `fields` and requires exactly as many fields as the header has.
    if (!splitFields(line, fields, fieldCount, fault)) {
      fault = at(number) + fault;
      return false;
    }
    if (fieldCount != header.size()) {
      fault = at(number) + std::to_string(fieldCount) + " fields, the header (line " +
              std::to_string(headerLine) + ") has " + std::to_string(header.size());
      return false;
    }
    const std::size_t kAngle =
        index(columns.angleIsTheta ? PointQuantity::theta : PointQuantity::t);
    const std::size_t kEps = index(PointQuantity::eps);
    const std::size_t kPhi = index(PointQuantity::phi);
    const std::size_t used[5] = {index(PointQuantity::W), index(PointQuantity::Q2), kAngle, kEps,
                                 kPhi};
    // Phi implies eps (open refuses phi without eps), so the used quantities are always a prefix
    // of `used`. For example, W, Q2, theta and eps give 4.
    const std::size_t usedCount = columns.havePhi ? 5 : columns.haveEps ? 4 : 3;
    double values[5] = {};
    for (std::size_t u = 0; u < usedCount; ++u) {
      const std::string& field = fields[column[used[u]]];
      const std::optional<double> v = parseNumber(field);
      if (!v) {
        // An empty field is reported as "no value", any other refusal as a malformed number.
        fault = at(number) + "column '" + header[column[used[u]]] + "': " +
                (field.empty() ? std::string("no value") : "malformed number '" + field + "'");
        return false;
      }
      values[u] = *v;
    }
    // When counting, every used value is still parsed, so a bad row is reported in the first pass.
    if (into == nullptr) {
      return true;
    }
    PointRows& out = *into;
    // Row r goes at index out.count. The arrays are only grown, never shrunk, so their sizes can
    // exceed count, and only indices below count are this reader's rows.
    const std::size_t r = out.count;
    std::vector<double>* arrays[5] = {&out.W, &out.Q2, &out.angle, &out.eps, &out.phi};
    for (std::size_t u = 0; u < usedCount; ++u) {
      if (arrays[u]->size() <= r) {
        arrays[u]->resize(r + 1);
      }
      (*arrays[u])[r] = values[u];
    }
    const std::size_t n = carried.size();
    // Carried texts are flat: row r's carried column c sits at r*n+c.
    if (out.carriedTexts.size() < (r + 1) * n) {
      out.carriedTexts.resize((r + 1) * n);
    }
    std::size_t bytes = 0;
    for (std::size_t c = 0; c < n; ++c) {
      const std::string& field = fields[carried[c]];
      out.carriedTexts[r * n + c].assign(field);
      // For example, carried fields "A" and "bc" give 2+3 = 5 bytes.
      bytes += field.size() + 1;  // with its separator
    }
    if (out.carriedBytes.size() <= r) {
      out.carriedBytes.resize(r + 1);
    }
    out.carriedBytes[r] = bytes;
    out.count = r + 1;
    return true;
  }

  std::string fail(std::string fault) {
    error = std::move(fault);
    return error;
  }
};

PointFileReader::PointFileReader() : state_(std::make_unique<State>()) {}
PointFileReader::~PointFileReader() = default;

// Must precede open, which allocates the buffer with readBytes. lineLimit applies to both
// readings.
void PointFileReader::setSizes(std::size_t lineLimit, std::size_t readBytes) {
  state_->lineLimit = lineLimit;
  state_->readBytes = readBytes;
}

const PointColumns& PointFileReader::columns() const { return state_->columns; }
std::size_t PointFileReader::rowCount() const { return state_->rows; }
bool PointFileReader::beyondLimit() const { return state_->beyondLimit; }

std::string PointFileReader::open(const std::string& path, const ColumnChoice& choice) {
  State& s = *state_;
  s.path = path;
  s.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (s.fd < 0) {
    return s.fail(s.readFailure(errno));
  }
  struct stat status {};
  if (::fstat(s.fd, &status) != 0) {
    return s.fail(s.readFailure(errno));
  }
  // A regular file can be read twice through its own descriptor. A folder is opened, and its first
  // read then fails with an error. Anything else is copied as it is read.
  if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
    // A pipe or a device: its bytes go into an unnamed temporary file too.
    const char* folder = std::getenv("TMPDIR");
    if (folder == nullptr || *folder == '\0') {
      folder = "/tmp";
    }
    // O_TMPFILE gives a file with no name. Where it fails, mkostemp makes a named file whose name
    // is removed at once, leaving only the descriptor.
    s.copyFd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (s.copyFd < 0) {
      std::string name = std::string(folder) + "/.pion_electroproduction-points.XXXXXX";
      s.copyFd = ::mkostemp(name.data(), O_CLOEXEC);
      if (s.copyFd >= 0) {
        ::unlink(name.c_str());
      }
    }
    if (s.copyFd < 0) {
      return s.fail("cannot keep the copy of the points file '" + path +
                    "' that a second reading needs, in '" + folder + "': " + std::strerror(errno));
    }
  }
  s.buffer = std::make_unique<char[]>(s.readBytes);

  std::string_view line;
  std::string fault;
  bool haveHeader = false;
  while (true) {
    const State::Line got = s.nextLine(line, fault);
    if (got == State::Line::failed) {
      return s.fail(fault);
    }
    if (got == State::Line::end) {
      break;
    }
    // A UTF-8 byte order mark is not part of the first name.
    if (s.lineNumber == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") {
      line.remove_prefix(3);
    }
    if (!skipped(line)) {
      haveHeader = true;
      break;
    }
  }
  if (!haveHeader) {
    return s.fail(path + ": no header line (the file has no columns)");
  }
  s.headerLine = s.lineNumber;
  // `taken` now ends after the header's newline, so the second reading starts at the first line
  // after the header.
  s.rowsOffset = s.taken;
  const auto at = [&](std::size_t n) { return s.at(n); };
  const std::size_t headerLine = s.headerLine;
  std::vector<std::string>& header = s.header;
  std::size_t headerCount = 0;
  if (!splitFields(line, header, headerCount, fault)) {
    return s.fail(at(headerLine) + fault);
  }
  // Drops the stale entries that splitFields leaves past the header's count.
  header.resize(headerCount);
  for (std::size_t c = 0; c < header.size(); ++c) {
    if (header[c].empty()) {
      return s.fail(at(headerLine) + "column " + std::to_string(c + 1) + " has no name");
    }
    for (std::size_t d = 0; d < c; ++d) {
      if (header[d] == header[c]) {
        return s.fail(at(headerLine) + "the header names column '" + header[c] + "' twice");
      }
    }
  }

  // The column of each quantity: explicit, or the one alias present.
  std::optional<std::size_t> columnOf[pointQuantityCount];
  // Duplicate header names are refused above, so an explicit name matches at most one column.
  for (const QuantityNames& q : quantityNames()) {
    const std::size_t k = index(q.quantity);
    if (!choice.names[k].empty()) {
      for (std::size_t c = 0; c < header.size(); ++c) {
        if (header[c] == choice.names[k]) {
          columnOf[k] = c;
        }
      }
      if (!columnOf[k]) {
        return s.fail(at(headerLine) + "no column '" + choice.names[k] + "' (named by --columns " +
                      q.key + "=" + choice.names[k] + ")");
      }
      continue;
    }
    // An explicit choice of one angle variable sets the other aside.
    if ((q.quantity == PointQuantity::theta && !choice.names[index(PointQuantity::t)].empty()) ||
        (q.quantity == PointQuantity::t && !choice.names[index(PointQuantity::theta)].empty())) {
      continue;
    }
    // Two aliases of one quantity in the header are ambiguous. A header with both W and W_GeV, for
    // example, fails unless --columns picks one.
    for (std::size_t c = 0; c < header.size(); ++c) {
      for (std::string_view alias : q.aliases) {
        if (header[c] == alias) {
          if (columnOf[k]) {
            return s.fail(at(headerLine) + "both '" + header[*columnOf[k]] + "' and '" + header[c] +
                          "' can be the " + q.key + " column; choose one with --columns " + q.key +
                          "=NAME");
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
      return s.fail(at(headerLine) + "no " + names.key + " column (looked for " +
                    std::string(names.aliases[0]) + ", " + std::string(names.aliases[1]) +
                    "; name it with --columns " + names.key + "=NAME)");
    }
  }
  // Exactly one of -t and theta must end up with a column.
  if (columnOf[kT] && columnOf[kTheta]) {
    return s.fail(at(headerLine) + "both a -t column ('" + header[*columnOf[kT]] +
                  "') and a theta column ('" + header[*columnOf[kTheta]] +
                  "'); choose one with --columns t=NAME or --columns theta=NAME");
  }
  if (!columnOf[kT] && !columnOf[kTheta]) {
    return s.fail(at(headerLine) +
                  "no -t column (t, minus_t, minus_t_GeV2, -t) and no theta column (theta, "
                  "theta_deg); name one with --columns t=NAME or --columns theta=NAME");
  }
  const std::size_t kEps = index(PointQuantity::eps);
  const std::size_t kPhi = index(PointQuantity::phi);
  if (columnOf[kPhi] && !columnOf[kEps]) {
    return s.fail(at(headerLine) + "a phi column ('" + header[*columnOf[kPhi]] +
                  "') needs an eps column (eps, epsilon)");
  }
  PointColumns& columns = s.columns;
  columns.angleIsTheta = columnOf[kTheta].has_value();
  columns.haveEps = columnOf[kEps].has_value();
  columns.havePhi = columnOf[kPhi].has_value();
  // Every column that no quantity uses is carried, in header order.
  std::vector<bool> used(header.size(), false);
  for (std::size_t k = 0; k < pointQuantityCount; ++k) {
    if (columnOf[k]) {
      used[*columnOf[k]] = true;
      s.column[k] = *columnOf[k];
      columns.usedNames[k] = header[*columnOf[k]];
    }
  }
  for (std::size_t c = 0; c < header.size(); ++c) {
    if (!used[c]) {
      s.carried.push_back(c);
      columns.carriedNames.push_back(header[c]);
    }
  }
  return {};
}

std::string PointFileReader::countRows(std::size_t rowLimit) {
  State& s = *state_;
  if (!s.error.empty()) {
    return s.error;
  }
  std::string_view line;
  std::string fault;
  while (true) {
    const State::Line got = s.nextLine(line, fault);
    if (got == State::Line::failed) {
      return s.fail(fault);
    }
    if (got == State::Line::end) {
      break;
    }
    if (skipped(line)) {
      continue;
    }
    // Stops at the first data row past the limit, leaving it unchecked. With rowLimit 2 and three
    // data rows, rows stays 2 and beyondLimit becomes true, and this is not an error.
    if (s.rows == rowLimit) {
      s.beyondLimit = true;
      return {};
    }
    if (!s.takeRow(line, s.lineNumber, nullptr, fault)) {
      return s.fail(fault);
    }
    ++s.rows;
  }
  // Reached only at the end of the file, so a limit hit never reports "no points".
  if (s.rows == 0) {
    return s.fail(s.path + ": no points (nothing after the header on line " +
                  std::to_string(s.headerLine) + ")");
  }
  return {};
}

std::string PointFileReader::readRow(std::size_t row, PointRows& rows) {
  State& s = *state_;
  if (!s.error.empty()) {
    return s.error;
  }
  std::string fault;
  const char* const changed = " (the file changed while the scan read it)";
  // The first call rewinds to the line after the header, in the file or its copy. lineNumber is
  // reset so that messages give the same line numbers as the first pass.
  if (!s.secondReading) {
    // From the line after the header, in the file or in its copy.
    s.secondReading = true;
    const int from = s.copyFd >= 0 ? s.copyFd : s.fd;
    if (::lseek(from, static_cast<off_t>(s.rowsOffset), SEEK_SET) < 0) {
      return s.fail(s.readFailure(errno));
    }
    s.bufferBegin = s.bufferEnd = 0;
    s.atEnd = false;
    s.lineNumber = s.headerLine;
  }
  // Asking again for the row just read parses its kept copy once more and appends it to `rows`
  // again.
  if (row + 1 == s.nextRow) {
    if (!s.takeRow(s.lastLine, s.lastLineNumber, &rows, fault)) {
      return s.fail(fault);
    }
    return {};
  }
  // Otherwise rows must come in order 0, 1, 2, ..., and below the counted number.
  if (row != s.nextRow || row >= s.rows) {
    return s.fail(s.path + ": row " + std::to_string(row + 1) + " asked for out of order");
  }
  std::string_view line;
  while (true) {
    const State::Line got = s.nextLine(line, fault);
    if (got == State::Line::failed) {
      // These lines passed the first reading, so a failure now means the file's bytes differ
      // between readings.
      return s.fail(fault + changed);
    }
    if (got == State::Line::end) {
      return s.fail(s.path + ": the rows end after " + std::to_string(row) + " of the " +
                    std::to_string(s.rows) + " counted" + changed);
    }
    if (!skipped(line)) {
      break;
    }
  }
  s.lastLine.assign(line);
  s.lastLineNumber = s.lineNumber;
  if (!s.takeRow(s.lastLine, s.lastLineNumber, &rows, fault)) {
    return s.fail(fault + changed);
  }
  ++s.nextRow;
  return {};
}

}  // namespace pep
