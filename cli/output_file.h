#pragma once
// Where a table goes: standard output, or a file that appears only when it
// is complete.
//
// A file target is written to a new temporary file beside it (same folder,
// name ".NAME.XXXXXX", created exclusively), which is renamed onto the target
// when everything is written; on any failure, and on SIGINT, SIGTERM or
// SIGHUP while it is being written, the temporary file is removed and the
// target is left as it was. A target that exists and is not a regular file
// (/dev/null, a named pipe, a terminal) is written directly. The finished
// file has the permissions 0666 less the umask.

#include <string>
#include <string_view>

namespace pep {

struct OutputFile {
  int fd = -1;
  bool standardOutput = false;
  std::string displayName;    // "standard output", or the target path as given
  std::string targetPath;     // the file renamed onto at the end; empty: none
  std::string temporaryPath;  // the temporary file; empty: none
};

// Opens the target ("-" or empty: standard output). Returns an error text
// naming the file, empty on success.
std::string openOutput(const std::string& path, OutputFile& out);

// Writes all of `data`; returns an error text, empty on success.
std::string writeOutput(OutputFile& out, std::string_view data);

// Closes the output and, for a file target, renames the temporary file onto
// it. Returns an error text (the temporary file then is removed).
std::string commitOutput(OutputFile& out);

// Closes the output and removes the temporary file, if any.
void abandonOutput(OutputFile& out);

}  // namespace pep
