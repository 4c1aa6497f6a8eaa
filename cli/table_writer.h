#pragma once
// The scan's table: its columns with names and units, the metadata, and the
// rows as CSV or JSON text.
//
// Columns, in this order (those that do not apply are left out):
//   carried columns of a points file, as text (a name that is also the name
//   of an output column gets the prefix "input_");
//   Lambda_pi_GeV, Lambda_rho_GeV, Lambda_N_GeV   the row's cut-off set, in
//                                   a scan of several sets only
//   W_GeV, Q2_GeV2                  the point, as given
//   theta_deg                       the pion angle as given (theta scans)
//   minus_t_GeV2                    -t as given (-t scans), or formed from the
//                                   point's four-vectors (theta scans)
//   theta_rad                       the pion angle, rad
//   eps, phi_deg                    as given
//   minus_t_min_GeV2, minus_t_max_GeV2   -t at theta = 0 and theta = pi
//   dsigT_dt_ub_per_GeV2, dsigL_dt_ub_per_GeV2, dsigTT_dt_ub_per_GeV2,
//   dsigLT_dt_ub_per_GeV2           the separated cross sections
//   dsigU_dt_ub_per_GeV2            with eps
//   dsig_dt_ub_per_GeV2             with eps and phi
//   X_min_..., X_max_...            after each cross section X: its band (--band)
//   status                          pep::statusText of the point
// Every computed number is the library's double (pep::evaluateBatch) written
// as its shortest round-trip text (events/number_syntax.h); NaN (JSON: null)
// where the library gives NaN, which it does for the cross sections, -t and
// theta of every point whose status is not ok.
//
// CSV: metadata lines starting with "# " (a control character of a name in
// them, a line end, any other C0 character or DEL, written \n, \r, \t or
// \xNN and a backslash doubled; the command line in shell quoting, $'...'
// for a word with a control character), the header line, one line per row,
// LF line ends, text fields quoted when they hold a comma, a quote or a line
// end. JSON: {"metadata": {...}, "columns": [{"name", "unit", "meaning"}...],
// "rows": [[...], ...]}, one metadata item, column or row a line, each row an
// array in column order.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pep/cutoffs.h"
#include "pep/evaluation.h"

namespace pep {

// Where the value of a column comes from.
enum class ColumnSource : int {
  carried,
  W,
  Q2,
  thetaDeg,
  minusT,
  thetaRad,
  eps,
  phi,
  minusTMin,
  minusTMax,
  dsigT,
  dsigL,
  dsigTT,
  dsigLT,
  dsigU,
  dsigPhi,
  status,
  lambdaPi,
  lambdaRho,
  lambdaN,
  // The band's edges (--band): min, then max, of dsigT ... dsigPhi.
  dsigTMin,
  dsigLMin,
  dsigTTMin,
  dsigLTMin,
  dsigUMin,
  dsigPhiMin,
  dsigTMax,
  dsigLMax,
  dsigTTMax,
  dsigLTMax,
  dsigUMax,
  dsigPhiMax,
  beamAsymmetry,  // Sigma (--beam-asymmetry, --Egamma)
};
inline constexpr int columnSourceCount = 33;
inline constexpr int bandQuantityCount = 6;  // dsigT, dsigL, dsigTT, dsigLT, dsigU, dsigPhi

struct TableColumn {
  std::string name;
  std::string unit;     // "GeV", "GeV^2", "deg", "rad", "ub/GeV^2", "1"; "" for text
  std::string meaning;  // one line
  ColumnSource source;
  std::size_t carriedIndex = 0;  // for ColumnSource::carried
};

struct TableLayout {
  std::vector<TableColumn> columns;
  std::size_t carriedCount = 0;
};

// The columns of a scan in -t or theta, with or without eps and phi, and the
// carried columns of a points file (names as in the file).
// With beamAsymmetry (--beam-asymmetry, or real photons by --Egamma) the column
// beam_asymmetry before status.
TableLayout makeTableLayout(bool angleIsTheta, bool haveEps, bool havePhi,
                            const std::vector<std::string>& carriedNames,
                            bool beamAsymmetry = false);

// The columns of a run's options beyond those of makeTableLayout: the
// cut-off set of each row (cutoffColumns), put before W; a carried column
// whose name they take is renamed as there; after each cross section its
// band's edges (band).
void addRunColumns(TableLayout& layout, bool cutoffColumns, bool band = false);

// What the metadata says about the run.
struct TableMetadata {
  std::string version;                   // the program's version
  std::vector<std::string> commandLine;  // the program's name, then its arguments
  Cutoffs cutoffs;                       // GeV
  std::vector<Cutoffs> cutoffSets;       // GeV, when more than one set: the grid's outermost axis
  std::size_t points = 0;
  std::string pointsText;  // how the points were formed (grid order or points file), one line
  std::string angleText;   // the degree-radian convention, one line
  std::string bandText;    // the band's rule (--band), one line; empty without a band
};

enum class TableFormat { csv, json };

// The metadata and the header (CSV) or everything before the first row (JSON).
std::string tableHead(TableFormat format, const TableLayout& layout, const TableMetadata& metadata);

// What follows the last row (JSON: the closing brackets; CSV: nothing).
std::string tableTail(TableFormat format, std::size_t rowsWritten);

// The values of consecutive rows: one array per source (nullptr where the
// layout has no such column), each indexed by the row within the part.
struct ChunkValues {
  const double* numbers[columnSourceCount] = {};
  const Status* status = nullptr;
  const std::size_t* carriedRow = nullptr;                 // points-file row of each row
  const std::vector<std::string>* carriedTexts = nullptr;  // row-major, carriedCount per row
};

// Text that grows without being filled first (the rows are written straight
// into it).
struct TextBuffer {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;
  std::size_t capacity = 0;

  // Room for `n` more characters; returns where they go (data + size).
  char* reserveMore(std::size_t n);
  std::string_view view() const { return {data.get(), size}; }
};

// The texts of the numbers last written in each column, kept from one call
// of appendRows to the next (by one thread) so that a value that comes again
// is not formed again; only the speed depends on them.
struct NumberCache;
struct NumberTexts {
  std::vector<NumberCache> columns;
  NumberTexts();
  ~NumberTexts();
  NumberTexts(const NumberTexts&) = delete;
  NumberTexts& operator=(const NumberTexts&) = delete;
};

// Appends rows [begin, end) of the values to `out`. `firstRow` is the index
// of row `begin` in the whole table (JSON separates rows after the first).
void appendRows(TableFormat format, const TableLayout& layout, const ChunkValues& values,
                std::size_t begin, std::size_t end, std::size_t firstRow, TextBuffer& out,
                NumberTexts& numberTexts);

// The command line as one line of shell words (quoted where needed; a word
// with a control character as $'...' with escapes).
std::string shellCommandLine(const std::vector<std::string>& words);

}  // namespace pep
