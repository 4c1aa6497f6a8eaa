// The scan's table as CSV or JSON text.

#include "cli/table_writer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "cli/number_syntax.h"

namespace pep {

namespace {

using OrderedJson = nlohmann::ordered_json;

void addColumn(TableLayout& layout, const char* name, const char* unit, const char* meaning,
               ColumnSource source) {
  layout.columns.push_back(TableColumn{name, unit, meaning, source, 0});
}

bool needsCsvQuotes(const std::string& text) {
  return text.find_first_of(",\"\r\n") != std::string::npos ||
         (!text.empty() && (text.front() == ' ' || text.back() == ' ' || text.front() == '\t' ||
                            text.back() == '\t' || text.front() == '#'));
}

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

void appendJsonText(const std::string& text, std::string& out) {
  out += OrderedJson(text).dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

// The text of the last number written in a column, kept so that a value
// repeated from the row before (grid coordinates, -t_min, -t_max) is not
// formed again.
struct NumberCache {
  std::uint64_t bits = 0;
  bool valid = false;
  std::size_t length = 0;
  char text[shortestTextCapacity];
};

void appendNumber(TableFormat format, double value, NumberCache& cache, std::string& out) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  if (!cache.valid || cache.bits != bits) {
    if (format == TableFormat::json && !std::isfinite(value)) {
      constexpr std::string_view null = "null";
      cache.length =
          static_cast<std::size_t>(std::copy(null.begin(), null.end(), cache.text) - cache.text);
    } else {
      cache.length = static_cast<std::size_t>(writeShortest(cache.text, value) - cache.text);
    }
    cache.bits = bits;
    cache.valid = true;
  }
  out.append(cache.text, cache.length);
}

std::string csvQuotedName(const std::string& name) {
  std::string out;
  appendCsvText(name, out);
  return out;
}

}  // namespace

TableLayout makeTableLayout(bool angleIsTheta, bool haveEps, bool havePhi,
                            const std::vector<std::string>& carriedNames) {
  TableLayout layout;
  addColumn(layout, "W_GeV", "GeV", "W, the photon-proton centre-of-mass energy (as given)",
            ColumnSource::W);
  addColumn(layout, "Q2_GeV2", "GeV^2", "Q^2, the photon virtuality (as given)", ColumnSource::Q2);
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
  if (havePhi) {
    addColumn(layout, "dsig_dt_ub_per_GeV2", "ub/GeV^2",
              "dsigma/dt at (eps, phi) = dsigma_U/dt + eps cos(2 phi) dsigma_TT/dt + "
              "sqrt(2 eps (1 + eps)) cos(phi) dsigma_LT/dt",
              ColumnSource::dsigPhi);
  }
  addColumn(layout, "status", "",
            "what became of the point: ok, non-finite input, unphysical input, below threshold, "
            "outside physical region, non-finite result",
            ColumnSource::status);

  // The carried columns go first, renamed where they would clash.
  std::vector<TableColumn> carried;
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
  layout.carriedCount = carried.size();
  layout.columns.insert(layout.columns.begin(), carried.begin(), carried.end());
  return layout;
}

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

std::string tableHead(TableFormat format, const TableLayout& layout,
                      const TableMetadata& metadata) {
  const char* numbersText =
      "shortest decimal text that reads back to the same double; NaN where the library gives "
      "NaN (the cross sections, -t and theta of a point whose status is not ok)";
  if (format == TableFormat::csv) {
    std::string head;
    head += "# pion_electroproduction " + metadata.version + " scan\n";
    head += "# command: " + shellCommandLine(metadata.commandLine) + "\n";
    head += "# cutoffs: Lambda_pi = " + shortestText(metadata.cutoffs.pion) +
            " GeV, Lambda_rho = " + shortestText(metadata.cutoffs.rho) +
            " GeV, Lambda_N = " + shortestText(metadata.cutoffs.nucleon) + " GeV\n";
    head += "# points: " + std::to_string(metadata.points) + ", " + metadata.pointsText + "\n";
    head += "# angles: " + metadata.angleText + "\n";
    head += std::string("# numbers: ") + numbersText + "\n";
    for (const TableColumn& column : layout.columns) {
      head += "# column " + column.name + ": " + column.meaning;
      if (!column.unit.empty()) {
        head += ", " + column.unit;
      }
      head += '\n';
    }
    for (std::size_t c = 0; c < layout.columns.size(); ++c) {
      head += (c == 0 ? "" : ",") + csvQuotedName(layout.columns[c].name);
    }
    head += '\n';
    return head;
  }
  OrderedJson meta;
  meta["program"] = "pion_electroproduction";
  meta["version"] = metadata.version;
  meta["command"] = metadata.commandLine;
  meta["cutoffs_GeV"] = {{"pion", metadata.cutoffs.pion},
                         {"rho", metadata.cutoffs.rho},
                         {"nucleon", metadata.cutoffs.nucleon}};
  meta["points"] = metadata.points;
  meta["points_from"] = metadata.pointsText;
  meta["angles"] = metadata.angleText;
  meta["numbers"] = std::string(numbersText) + "; NaN and infinities are written null";
  OrderedJson columns = OrderedJson::array();
  for (const TableColumn& column : layout.columns) {
    columns.push_back({{"name", column.name}, {"unit", column.unit}, {"meaning", column.meaning}});
  }
  OrderedJson document;
  document["metadata"] = meta;
  document["columns"] = columns;
  document["rows"] = OrderedJson::array();
  // The rows are streamed after the head: the document is cut before the
  // empty array's closing bracket.
  std::string text = document.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
  const std::string emptyRows = "\"rows\": []\n}";
  text.resize(text.size() - emptyRows.size());
  text += "\"rows\": [\n";
  return text;
}

std::string tableTail(TableFormat format, std::size_t rowsWritten) {
  if (format == TableFormat::csv) {
    return {};
  }
  return rowsWritten == 0 ? "]\n}\n" : "\n  ]\n}\n";
}

void appendRows(TableFormat format, const TableLayout& layout, const ChunkValues& values,
                std::size_t begin, std::size_t end, std::size_t firstRow, std::string& out) {
  const std::size_t columnCount = layout.columns.size();
  std::vector<NumberCache> caches(columnCount);
  const char separator = ',';
  for (std::size_t r = begin; r < end; ++r) {
    if (format == TableFormat::json) {
      out += firstRow + (r - begin) == 0 ? "[" : ",\n[";
    }
    for (std::size_t c = 0; c < columnCount; ++c) {
      if (c != 0) {
        out += separator;
      }
      const TableColumn& column = layout.columns[c];
      switch (column.source) {
        case ColumnSource::carried: {
          const std::string& text =
              (*values.carriedTexts)[values.carriedRow[r] * layout.carriedCount +
                                     column.carriedIndex];
          if (format == TableFormat::csv) {
            appendCsvText(text, out);
          } else {
            appendJsonText(text, out);
          }
          break;
        }
        case ColumnSource::status: {
          const char* text = statusText(values.status[r]);
          if (format == TableFormat::json) {
            out += '"';
            out += text;
            out += '"';
          } else {
            out += text;
          }
          break;
        }
        default:
          appendNumber(format, values.numbers[static_cast<int>(column.source)][r], caches[c], out);
          break;
      }
    }
    out += format == TableFormat::json ? "]" : "\n";
  }
}

}  // namespace pep
