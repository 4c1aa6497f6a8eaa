// The scan's table as CSV or JSON text.

#include "cli/table_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string_view>

#include "events/number_syntax.h"

namespace pep {

namespace {

using OrderedJson = nlohmann::ordered_json;

// Appends at the end, so the order of the calls is the order of the columns. Computed columns keep
// carriedIndex 0, since only carried columns read it.
void addColumn(TableLayout& layout, const char* name, const char* unit, const char* meaning,
               ColumnSource source) {
  layout.columns.push_back(TableColumn{name, unit, meaning, source, 0});
}

// A field is quoted when it holds a comma, a quote or a line end. It is also quoted when it starts
// or ends with a space or tab, or starts with '#', so that a row's first field cannot look like a
// "# " metadata line. Empty text stays unquoted.
bool needsCsvQuotes(const std::string& text) {
  return text.find_first_of(",\"\r\n") != std::string::npos ||
         (!text.empty() && (text.front() == ' ' || text.back() == ' ' || text.front() == '\t' ||
                            text.back() == '\t' || text.front() == '#'));
}

// Inside the quotes each quote is doubled, so a"b is written "a""b".
void appendCsvText(const std::string& text, std::string& out) {
  if (!needsCsvQuotes(text)) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') {
      out += '"';
    }
    out += c;
  }
  out += '"';
}

// error_handler_t::replace writes invalid UTF-8 as U+FFFD instead of throwing. ensure_ascii false
// leaves other non-ASCII characters as they are.
void appendJsonText(const std::string& text, std::string& out) {
  out += OrderedJson(text).dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

// The texts of the numbers last written in a column, in a small table
// indexed by a hash of the double's bits, so that a value that comes again
// (grid coordinates, -t_min and -t_max, a theta of the grid) is not formed
// again. A miss costs one comparison; only the speed depends on it.
struct NumberCacheEntry {
  // The double's bit pattern, so 0.0 and -0.0 are told apart and a hit needs the exact same bits.
  std::uint64_t bits = 0;
  // Needed because an empty slot and a cached 0.0 both have bits 0.
  bool valid = false;
  // How many of the text's characters belong to the number; the text carries no terminator.
  unsigned char length = 0;
  // appendRows copies the whole array, not only `length` characters, so the array must be
  // shortestTextCapacity long.
  char text[shortestTextCapacity];
};
// 8 bits give 256 slots per column.
inline constexpr int numberCacheBits = 8;

}  // namespace

// Defined in pep rather than the anonymous namespace so that it completes the NumberCache declared
// in the header.
struct NumberCache {
  std::array<NumberCacheEntry, std::size_t{1} << numberCacheBits> entries;
};

// Defaulted here, where NumberCache is complete, because the vector's constructor and destructor
// need its full type.
NumberTexts::NumberTexts() = default;
NumberTexts::~NumberTexts() = default;

namespace {

// The bits are multiplied by an odd 64-bit constant, and the top numberCacheBits bits pick the
// slot (0..255). On a miss, or when another value holds the slot, the text is formed again and the
// slot is overwritten. In JSON a NaN or infinity is written null because JSON has no such numbers.
// CSV takes writeShortest's text.
const NumberCacheEntry& numberText(TableFormat format, double value, NumberCache& cache) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  NumberCacheEntry& entry = cache.entries[(bits * 0x9E3779B97F4A7C15ULL) >> (64 - numberCacheBits)];
  if (!entry.valid || entry.bits != bits) {
    char* const end = format == TableFormat::json && !std::isfinite(value)
                          ? std::copy_n("null", 4, entry.text)
                          : writeShortest(entry.text, value);
    entry.length = static_cast<unsigned char>(end - entry.text);
    entry.bits = bits;
    entry.valid = true;
  }
  return entry;
}

std::string csvQuotedName(const std::string& name) {
  std::string out;
  appendCsvText(name, out);
  return out;
}

}  // namespace

// The computed columns are added in their fixed order, and then the carried columns are put in
// front. A carried name equal to a computed column's name gets "input_", so W_GeV becomes
// input_W_GeV. The prefixed name is not checked again.
TableLayout makeTableLayout(bool angleIsTheta, bool haveEps, bool havePhi,
                            const std::vector<std::string>& carriedNames, bool beamAsymmetry) {
  TableLayout layout;
  addColumn(layout, "W_GeV", "GeV", "W, the photon-proton centre-of-mass energy (as given)",
            ColumnSource::W);
  addColumn(layout, "Q2_GeV2", "GeV^2", "Q^2, the photon virtuality (as given)", ColumnSource::Q2);
  // A theta scan keeps the given angle and also shows the -t formed from it. A -t scan shows -t
  // once and no degree column.
  if (angleIsTheta) {
    addColumn(layout, "theta_deg", "deg", "pion centre-of-mass angle theta (as given)",
              ColumnSource::thetaDeg);
    addColumn(layout, "minus_t_GeV2", "GeV^2", "-t of the point, formed from its four-vectors",
              ColumnSource::minusT);
  } else {
    addColumn(layout, "minus_t_GeV2", "GeV^2", "-t (as given)", ColumnSource::minusT);
  }
  addColumn(layout, "theta_rad", "rad", "pion centre-of-mass angle theta", ColumnSource::thetaRad);
  if (haveEps) {
    addColumn(layout, "eps", "1", "photon polarisation epsilon (as given)", ColumnSource::eps);
  }
  if (havePhi) {
    addColumn(layout, "phi_deg", "deg",
              "azimuth phi between the electron scattering plane and the reaction plane (as given)",
              ColumnSource::phi);
  }
  addColumn(layout, "minus_t_min_GeV2", "GeV^2", "-t at theta = 0", ColumnSource::minusTMin);
  addColumn(layout, "minus_t_max_GeV2", "GeV^2", "-t at theta = pi", ColumnSource::minusTMax);
  addColumn(layout, "dsigT_dt_ub_per_GeV2", "ub/GeV^2", "dsigma_T/dt", ColumnSource::dsigT);
  addColumn(layout, "dsigL_dt_ub_per_GeV2", "ub/GeV^2", "dsigma_L/dt", ColumnSource::dsigL);
  addColumn(layout, "dsigTT_dt_ub_per_GeV2", "ub/GeV^2", "dsigma_TT/dt", ColumnSource::dsigTT);
  addColumn(layout, "dsigLT_dt_ub_per_GeV2", "ub/GeV^2", "dsigma_LT/dt", ColumnSource::dsigLT);
  if (haveEps) {
    addColumn(layout, "dsigU_dt_ub_per_GeV2", "ub/GeV^2",
              "dsigma_U/dt = dsigma_T/dt + eps dsigma_L/dt", ColumnSource::dsigU);
  }
  // dsig_dt depends on havePhi alone; its formula also uses eps.
  if (havePhi) {
    addColumn(layout, "dsig_dt_ub_per_GeV2", "ub/GeV^2",
              "dsigma/dt at (eps, phi) = dsigma_U/dt + eps cos(2 phi) dsigma_TT/dt + "
              "sqrt(2 eps (1 + eps)) cos(phi) dsigma_LT/dt",
              ColumnSource::dsigPhi);
  }
  if (beamAsymmetry) {
    addColumn(layout, "beam_asymmetry", "1",
              "linearly polarised beam asymmetry Sigma = (sigma_perp - sigma_par) / (sigma_perp + "
              "sigma_par) = -dsigma_TT/dt / dsigma_T/dt of the real photon",
              ColumnSource::beamAsymmetry);
  }
  addColumn(layout, "status", "",
            "what became of the point: ok, non-finite input, unphysical input, below threshold, "
            "outside physical region, non-finite result",
            ColumnSource::status);

  // The carried columns go first, renamed where they would clash.
  std::vector<TableColumn> carried;
  // carriedIndex keeps the column's place in the file's rows, so appendRows still finds the text
  // after renaming and after columns are inserted ahead of it.
  for (std::size_t c = 0; c < carriedNames.size(); ++c) {
    std::string name = carriedNames[c];
    for (const TableColumn& column : layout.columns) {
      if (column.name == name) {
        name.insert(0, "input_");
        break;
      }
    }
    carried.push_back(TableColumn{name, "", "carried from the points file (text as read)",
                                  ColumnSource::carried, c});
  }
  // carriedCount marks where the carried columns end. appendRows and addRunColumns rely on them
  // being the first carriedCount columns.
  layout.carriedCount = carried.size();
  layout.columns.insert(layout.columns.begin(), carried.begin(), carried.end());
  return layout;
}

namespace {

// After each cross-section column, its band's edges.
void addBandColumns(TableLayout& layout) {
  // The order here matches dsigTMin..dsigPhiMin and dsigTMax..dsigPhiMax, so adding q gives the
  // edge. For example, q = 2 (dsigTT) gives dsigTTMin and dsigTTMax.
  const ColumnSource centres[bandQuantityCount] = {ColumnSource::dsigT,  ColumnSource::dsigL,
                                                   ColumnSource::dsigTT, ColumnSource::dsigLT,
                                                   ColumnSource::dsigU,  ColumnSource::dsigPhi};
  std::vector<TableColumn> added;
  for (std::size_t c = 0; c < layout.columns.size(); ++c) {
    // This is a copy, not a reference, because the insert below can reallocate the vector.
    const TableColumn column = layout.columns[c];
    if (column.source == ColumnSource::carried) {
      continue;
    }
    for (int q = 0; q < bandQuantityCount; ++q) {
      if (column.source != centres[q]) {
        continue;
      }
      // "dsigT_dt_ub_per_GeV2" gives the stem "dsigT_dt" and the edge names
      // "dsigT_dt_min_ub_per_GeV2" and "dsigT_dt_max_ub_per_GeV2".
      const std::size_t unitAt = column.name.find("_ub_per_GeV2");
      const std::string stem = column.name.substr(0, unitAt);
      // The meaning is cut before its formula, so "dsigma_U/dt = ..." becomes "dsigma_U/dt".
      const std::string meaning = column.meaning.substr(0, column.meaning.find(" ="));
      const std::vector<TableColumn> edges = {
          {stem + "_min_ub_per_GeV2", column.unit, "least " + meaning + " of the band",
           static_cast<ColumnSource>(static_cast<int>(ColumnSource::dsigTMin) + q), 0},
          {stem + "_max_ub_per_GeV2", column.unit, "greatest " + meaning + " of the band",
           static_cast<ColumnSource>(static_cast<int>(ColumnSource::dsigTMax) + q), 0}};
      layout.columns.insert(layout.columns.begin() + static_cast<std::ptrdiff_t>(c) + 1,
                            edges.begin(), edges.end());
      added.insert(added.end(), edges.begin(), edges.end());
      // Skips the two edges just inserted; the loop's ++c then moves to the next original column.
      c += 2;
    }
  }
  // makeTableLayout checked carried names only against its own columns, so they are checked again
  // against the new edge names.
  for (std::size_t c = 0; c < layout.carriedCount; ++c) {
    for (const TableColumn& column : added) {
      if (layout.columns[c].name == column.name) {
        layout.columns[c].name.insert(0, "input_");
      }
    }
  }
}

}  // namespace

// The band columns are added first, so their edges sit after the cross sections. The cut-off
// columns then go between the carried columns and W.
void addRunColumns(TableLayout& layout, bool cutoffColumns, bool band) {
  if (band) {
    addBandColumns(layout);
  }
  if (!cutoffColumns) {
    return;
  }
  const std::vector<TableColumn> added = {
      {"Lambda_pi_GeV", "GeV", "the cut-off of the pion form factors of the row's set",
       ColumnSource::lambdaPi, 0},
      {"Lambda_rho_GeV", "GeV", "the cut-off of the rho form factors of the row's set",
       ColumnSource::lambdaRho, 0},
      {"Lambda_N_GeV", "GeV", "the cut-off of the nucleon form factors of the row's set",
       ColumnSource::lambdaN, 0},
  };
  // A carried column named like a cut-off column gets "input_", as in makeTableLayout.
  for (std::size_t c = 0; c < layout.carriedCount; ++c) {
    for (const TableColumn& column : added) {
      if (layout.columns[c].name == column.name) {
        layout.columns[c].name.insert(0, "input_");
      }
    }
  }
  layout.columns.insert(layout.columns.begin() + static_cast<std::ptrdiff_t>(layout.carriedCount),
                        added.begin(), added.end());
}

namespace {

// The cast keeps bytes of 0x80 and above, such as UTF-8, from counting as control characters where
// char is signed.
bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; }

// A control character as a backslash escape: \n, \r, \t, else \xNN.
void appendEscape(char c, std::string& out) {
  switch (c) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default: {
      constexpr char hex[] = "0123456789abcdef";
      const auto byte = static_cast<unsigned char>(c);
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 0xf];
    }
  }
}

// The text of a metadata line: a control character (a line end, any other
// C0 character, DEL) as a backslash escape and a backslash doubled, so that
// the line stays one line whatever a name holds.
std::string metadataText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (isControl(c)) {
      appendEscape(c, out);
    } else {
      if (c == '\\') {
        out += '\\';
      }
      out += c;
    }
  }
  return out;
}

}  // namespace

// There are three forms. A nonempty word of only the listed characters goes bare. A word with a
// control character goes as $'...'. Any other word, the empty one included, goes in single quotes,
// with each ' written '\'' (so it's becomes 'it'\''s').
std::string shellCommandLine(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) {
      line += ' ';
    }
    const bool plain = !word.empty() && word.find_first_not_of(
                                            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                            "0123456789_-+=.,:/@%") == std::string::npos;
    if (plain) {
      line += word;
      continue;
    }
    // Plain single quotes cannot hold escapes, so a raw line end would split the line.
    if (std::any_of(word.begin(), word.end(), isControl)) {
      // $'...' (bash, zsh, ksh and POSIX sh since 2024): the control
      // characters as escapes, and a backslash and a quote escaped.
      line += "$'";
      for (char c : word) {
        if (isControl(c)) {
          appendEscape(c, line);
        } else {
          if (c == '\\' || c == '\'') {
            line += '\\';
          }
          line += c;
        }
      }
      line += '\'';
      continue;
    }
    line += '\'';
    for (char c : word) {
      if (c == '\'') {
        line += "'\\''";
      } else {
        line += c;
      }
    }
    line += '\'';
  }
  return line;
}

// CSV: the metadata lines and the header line. JSON: the object is opened, with the metadata and
// columns one item per line, and the "rows" array is left open. appendRows then writes into that
// array and tableTail closes it, so the rows can be written as they come.
std::string tableHead(TableFormat format, const TableLayout& layout,
                      const TableMetadata& metadata) {
  const char* numbersText =
      "shortest decimal text that reads back to the same double; NaN where the library gives "
      "NaN (the cross sections, -t and theta of a point whose status is not ok)";
  if (format == TableFormat::csv) {
    std::string head;
    head += "# pion_electroproduction " + metadataText(metadata.version) + " scan\n";
    head += "# command: " + shellCommandLine(metadata.commandLine) + "\n";
    // With several sets every set is listed in grid order; otherwise the single metadata.cutoffs
    // is written.
    if (metadata.cutoffSets.size() > 1) {
      head += "# cutoffs: " + std::to_string(metadata.cutoffSets.size()) +
              " sets (Lambda_pi, Lambda_rho, Lambda_N) in GeV, the grid's outermost axis, each "
              "row's set in its columns Lambda_pi_GeV, Lambda_rho_GeV, Lambda_N_GeV:";
      for (std::size_t k = 0; k < metadata.cutoffSets.size(); ++k) {
        const Cutoffs& set = metadata.cutoffSets[k];
        head += std::string(k == 0 ? " (" : ", (") + shortestText(set.pion) + ", " +
                shortestText(set.rho) + ", " + shortestText(set.nucleon) + ")";
      }
      head += "\n";
    } else {
      head += "# cutoffs: Lambda_pi = " + shortestText(metadata.cutoffs.pion) +
              " GeV, Lambda_rho = " + shortestText(metadata.cutoffs.rho) +
              " GeV, Lambda_N = " + shortestText(metadata.cutoffs.nucleon) + " GeV\n";
    }
    head += "# points: " + std::to_string(metadata.points) + ", " +
            metadataText(metadata.pointsText) + "\n";
    head += "# angles: " + metadataText(metadata.angleText) + "\n";
    if (!metadata.bandText.empty()) {
      head += "# band: " + metadataText(metadata.bandText) + "\n";
    }
    head += std::string("# numbers: ") + numbersText + "\n";
    for (const TableColumn& column : layout.columns) {
      head += "# column " + metadataText(column.name) + ": " + column.meaning;
      if (!column.unit.empty()) {
        head += ", " + column.unit;
      }
      head += '\n';
    }
    // Header names are CSV-quoted like any text field, so a carried name with a comma stays one
    // column.
    for (std::size_t c = 0; c < layout.columns.size(); ++c) {
      if (c != 0) {
        head += ',';
      }
      head += csvQuotedName(layout.columns[c].name);
    }
    head += '\n';
    return head;
  }
  // ordered_json keeps insertion order, so the items come out as they are set below.
  OrderedJson meta;
  meta["program"] = "pion_electroproduction";
  meta["version"] = metadata.version;
  meta["command"] = metadata.commandLine;
  if (metadata.cutoffSets.size() > 1) {
    // The sets in grid order, each row's in its columns Lambda_*_GeV.
    OrderedJson sets = OrderedJson::array();
    for (const Cutoffs& set : metadata.cutoffSets) {
      sets.push_back({{"pion", set.pion}, {"rho", set.rho}, {"nucleon", set.nucleon}});
    }
    meta["cutoffs_GeV"] = sets;
  } else {
    meta["cutoffs_GeV"] = {{"pion", metadata.cutoffs.pion},
                           {"rho", metadata.cutoffs.rho},
                           {"nucleon", metadata.cutoffs.nucleon}};
  }
  meta["points"] = metadata.points;
  meta["points_from"] = metadata.pointsText;
  meta["angles"] = metadata.angleText;
  if (!metadata.bandText.empty()) {
    meta["band"] = metadata.bandText;
  }
  meta["numbers"] = std::string(numbersText) + "; NaN and infinities are written null";
  OrderedJson columns = OrderedJson::array();
  for (const TableColumn& column : layout.columns) {
    columns.push_back({{"name", column.name}, {"unit", column.unit}, {"meaning", column.meaning}});
  }
  // One line per metadata item and per column, then the rows as they come
  // (appendRows), one a line.
  const auto compact = [](const OrderedJson& value) {
    return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
  };
  std::string text = "{\n  \"metadata\": {";
  bool first = true;
  for (const auto& item : meta.items()) {
    text += first ? "\n    " : ",\n    ";
    text += compact(item.key()) + ": " + compact(item.value());
    first = false;
  }
  text += "\n  },\n  \"columns\": [";
  first = true;
  for (const OrderedJson& column : columns) {
    text += first ? "\n    " : ",\n    ";
    text += compact(column);
    first = false;
  }
  // The text ends with the array open and a line end. Each row then starts with four spaces and [.
  text += "\n  ],\n  \"rows\": [\n";
  return text;
}

// appendRows ends the last JSON row with ']' and no line end, so one is added unless no row was
// written.
std::string tableTail(TableFormat format, std::size_t rowsWritten) {
  if (format == TableFormat::csv) {
    return {};
  }
  return rowsWritten == 0 ? "  ]\n}\n" : "\n  ]\n}\n";
}

// The buffer grows to at least double, so that appends cost amortised constant time. For example,
// size 100, capacity 128 and n 50 give max(150, 256) = 256. size is not changed; the caller sets
// it after writing. The returned pointer is invalid after the next growth.
char* TextBuffer::reserveMore(std::size_t n) {
  if (capacity - size < n) {
    const std::size_t wanted = std::max(size + n, 2 * capacity);
    std::unique_ptr<char[]> grown(new char[wanted]);
    if (size != 0) {
      std::memcpy(grown.get(), data.get(), size);
    }
    data = std::move(grown);
    capacity = wanted;
  }
  return data.get() + size;
}

void appendRows(TableFormat format, const TableLayout& layout, const ChunkValues& values,
                std::size_t begin, std::size_t end, std::size_t firstRow, TextBuffer& out,
                NumberTexts& numberTexts) {
  const bool json = format == TableFormat::json;
  const std::size_t columnCount = layout.columns.size();
  std::vector<NumberCache>& caches = numberTexts.columns;  // about 12 KiB per column
  // The caches are reset when the column count changes, since they are kept per column index.
  if (caches.size() != columnCount) {
    caches.assign(columnCount, NumberCache{});
  }
  // The most a row takes without its carried text: a whole number text (it
  // is copied in full, then the end moved back), a separator per column,
  // the status in quotes, the brackets and line ends.
  constexpr std::size_t statusRoom = 40;
  // Every number is copied at full shortestTextCapacity (see below), so each column needs that
  // much room plus a separator, however short its text. statusRoom covers the status text, its
  // quotes, the brackets and ",\n".
  const std::size_t fixedRowRoom = columnCount * (shortestTextCapacity + 1) + statusRoom;
  // Room for all rows at once (pages that are not written are never touched,
  // so room that is not used costs nothing).
  out.reserveMore((end - begin) * fixedRowRoom);
  std::string carried;
  for (std::size_t r = begin; r < end; ++r) {
    std::size_t room = fixedRowRoom;
    if (layout.carriedCount != 0) {
      carried.clear();
    }
    for (std::size_t c = 0; c < layout.carriedCount; ++c) {
      // The texts are row-major, so with carriedCount 3, carriedRow 5 and carriedIndex 1 the index
      // is 5 * 3 + 1 = 16.
      const std::string& text = (*values.carriedTexts)[values.carriedRow[r] * layout.carriedCount +
                                                       layout.columns[c].carriedIndex];
      if (json) {
        appendJsonText(text, carried);
      } else {
        appendCsvText(text, carried);
      }
      // Every carried text is followed by a comma, so the first computed column below is written
      // without one.
      carried += ',';
    }
    room += carried.size();
    // Room for all rows was reserved above, so this normally does not grow. It grows only when
    // carried text runs past that.
    char* p = out.reserveMore(room);
    if (json) {
      // The index in the whole table, so ",\n" goes before every row except the table's first,
      // across calls and parts.
      if (firstRow + (r - begin) != 0) {
        *p++ = ',';
        *p++ = '\n';
      }
      p = std::copy_n("    [", 5, p);
    }
    p = std::copy(carried.begin(), carried.end(), p);
    for (std::size_t c = layout.carriedCount; c < columnCount; ++c) {
      if (c != layout.carriedCount) {
        *p++ = ',';
      }
      const TableColumn& column = layout.columns[c];
      if (column.source == ColumnSource::status) {
        const std::string_view text = statusText(values.status[r]);
        if (json) {
          *p++ = '"';
        }
        p = std::copy(text.begin(), text.end(), p);
        if (json) {
          *p++ = '"';
        }
        continue;
      }
      // values.numbers is indexed by source and the cache by column, so equal sources in two
      // columns keep separate caches.
      const NumberCacheEntry& entry =
          numberText(format, values.numbers[static_cast<int>(column.source)][r], caches[c]);
      // The whole array is copied and only `length` is kept. The extra bytes are overwritten by
      // the next write or lie past size.
      std::memcpy(p, entry.text, shortestTextCapacity);
      p += entry.length;
    }
    *p++ = json ? ']' : '\n';
    // size is updated after each row, so a growth on the next row copies what has been written.
    out.size = static_cast<std::size_t>(p - out.data.get());
  }
}

}  // namespace pep
