#pragma once
// The six result files and their records.
//
// Files: opened at the start of every run in the working directory, for
// reading and writing, created when absent (permissions 0666 less the umask),
// never emptied at open. The first record of a run replaces the start of the
// file and the file is cut right after it; later records are appended. A file
// that receives no record keeps its content. An existing file that may only
// be read is opened read-only; writing a record to it fails. Records are
// written straight to the file, one system call each, so that every failure
// surfaces at the record that caused it.
//
// Records: items each preceded by one blank, then CR LF. Real items take 25
// characters, integer items 11 (number_text.h):
//   -t record (choices 1 and 2):  " " real " " real CR LF   (54 bytes)
//   phi record (choice 3):        " " integer " " real CR LF (40 bytes)

#include <array>
#include <cstdint>
#include <string_view>

#include "driver/io_error.h"
#include "driver/number_text.h"

namespace pep {

enum class ResultFileIndex { sigmaT = 0, sigmaL, sigmaTT, sigmaLT, phiDistribution, sigmaU };

inline constexpr int resultFileCount = 6;

struct ResultFileName {
  int unit;          // unit number, used in error reports
  const char* name;  // file name in the working directory
};

// In the order of opening.
inline constexpr std::array<ResultFileName, resultFileCount> resultFileNames{{
    {20, "dST_t.dat"},
    {21, "dSL_t.dat"},
    {22, "dSTT_t.dat"},
    {23, "dSLT_t.dat"},
    {25, "dS_t.dat"},
    {26, "dSU_t.dat"},
}};

struct ResultFile {
  int fd = -1;            // open file descriptor, -1 when not open
  bool readOnly = false;  // opened for reading only
  bool written = false;   // has received its first record in this run
};

struct ResultFiles {
  std::array<ResultFile, resultFileCount> files{};
};

inline constexpr std::size_t minusTRecordSize = 1 + realItemWidth + 1 + realItemWidth + 2;
inline constexpr std::size_t phiRecordSize = 1 + integerItemWidth + 1 + realItemWidth + 2;

using MinusTRecord = std::array<char, minusTRecordSize>;
using PhiRecord = std::array<char, phiRecordSize>;

// The record " " real(minusT) " " real(value) CR LF.
MinusTRecord minusTRecord(double minusT, double value);

// The record " " integer(phi) " " real(value) CR LF.
PhiRecord phiRecord(std::int32_t phi, double value);

// Opens the six files in table order, in the directory `directoryFd`
// (AT_FDCWD: the working directory). Stops at the first failure.
IoError openResultFiles(ResultFiles& files, int directoryFd);

// Writes one record to the file; the first record of the run also cuts the
// file after it.
IoError writeResultRecord(ResultFiles& files, ResultFileIndex index, std::string_view record);

// Closes every open file; reports the first failure.
IoError closeResultFiles(ResultFiles& files);

}  // namespace pep
