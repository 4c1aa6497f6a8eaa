#pragma once
// The six result files and their records.
//
// Files: opened at the start of every run in the working directory, for
// reading and writing, created when absent (permissions 0666 less the umask),
// never emptied at open. A result file never takes descriptor 0, 1 or 2, so
// that a closed standard stream cannot lead the console, an error report or
// the answers into it. Before its first record a run claims each file that
// it will write: the claim fails for a file that may only be read, a regular
// file that another run holds (an exclusive flock(2) lock, held until the
// file is closed), or a regular file that the file size limit
// (RLIMIT_FSIZE) would cut short; so a failure that can be foreseen is found
// before any file is touched.
//
// Writing: records are collected in a buffer of each file and written when
// it is full and when the file is closed, each write continued until every
// byte is in the file or the system reports an error. The first write of a
// run replaces the start of the file and the file is then cut right after
// it (regular files only: a device or a pipe has no length); later writes
// append. A file that receives no record keeps its content. A write failure
// is reported at the latest when the file is flushed at its closing; after a
// failure nothing more is written to any file.
//
// Records: items each preceded by one blank, then CR LF. Real items take 25
// characters, integer items 11 (number_text.h):
//   -t record (choices 1 and 2):  " " real " " real CR LF   (54 bytes)
//   phi record (choice 3):        " " integer " " real CR LF (40 bytes)

#include <array>
#include <cstddef>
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

// Bytes of records held for one file before they are written: a whole run
// of any choice (at most 360 records of 40 bytes) fits.
inline constexpr std::size_t resultBufferCapacity = 16384;

struct ResultFile {
  int fd = -1;               // open file descriptor (never 0, 1 or 2), -1 when not open
  bool readOnly = false;     // opened for reading only
  bool regular = false;      // a regular file (it has a length, a lock, a size limit)
  bool written = false;      // its start has been replaced in this run (and the file cut)
  std::size_t buffered = 0;  // bytes in `buffer` not yet written
  std::array<char, resultBufferCapacity> buffer;
};

struct ResultFiles {
  std::array<ResultFile, resultFileCount> files{};
  bool failed = false;  // a write failed: nothing more is written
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

// Claims the file for a run that will write `runBytes` bytes to it: fails
// with the error its first record would give for a file opened for reading
// only, with a lock error when another run holds it, and with "File too
// large" when the file size limit is below `runBytes`. The lock is held
// until the file is closed.
IoError claimResultFile(ResultFiles& files, ResultFileIndex index, std::uint64_t runBytes);

// Appends one record (at most resultBufferCapacity bytes) to the file's
// buffer, writing the buffer first when the record does not fit.
IoError writeResultRecord(ResultFiles& files, ResultFileIndex index, std::string_view record);

// Writes what the file's buffer holds; the first write of the run starts at
// the beginning of the file and cuts the file after it.
IoError flushResultFile(ResultFiles& files, ResultFileIndex index);

// The normal end: writes every buffer, in table order, then closes every
// open file (so that every lock is held until all files are written);
// reports the first failure (no file is written after it).
IoError closeResultFiles(ResultFiles& files);

// The end after a failure: closes every open file as it is, without writing
// what the buffers hold.
void abandonResultFiles(ResultFiles& files);

}  // namespace pep
