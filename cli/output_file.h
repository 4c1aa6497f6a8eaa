#pragma once
// Where a table goes: standard output, or a file that appears only when it
// is complete.
//
// - A target that names an open descriptor (/dev/stdout, /dev/stderr,
//   /dev/stdin, /dev/fd/N, /proc/self/fd/N), and any path whose file is the
//   one that standard output or standard error has open (the same device and
//   inode), is written through that descriptor: appended to where the
//   descriptor stands, never replaced or truncated.
// - A target that exists and is not a regular file (/dev/null, a named pipe,
//   a terminal) is opened and written directly; a folder is an error.
// - Otherwise the table is written to a new temporary file
//   ".pion_electroproduction-XXXXXX" (created exclusively, a short name
//   whatever the length of the target's) in the target's folder, renamed
//   onto the target when everything is written. On any failure, and on any
//   signal that ends the program by default (SIGHUP, SIGINT, SIGQUIT,
//   SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, ...) while it is being written, the
//   temporary file is removed and the target is left as it was. A signal
//   that was ignored when the program started stays ignored (nohup).
// - A file that is replaced keeps its permission bits and, where the process
//   may set them, its owner and group (root sets both; another user keeps
//   the group when a member of it); a new file gets 0666 less the umask.
// - A symbolic link is followed, through any chain of links, to the file it
//   names, and that file is replaced in its own folder (or created there
//   when the link dangles); the link stays as it is. A link that another
//   user owns in a world-writable sticky folder such as /tmp is refused, as
//   the system refuses to follow it. A file with other hard links is
//   replaced under the name given only: its other names keep the old file.
// - A signal removes every temporary file of the run (each output's), not
//   only the last one made.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace pep {

struct OutputFile {
  int fd = -1;
  bool ownsDescriptor = false;  // false: a descriptor the program was given (not closed)
  bool standardOutput = false;  // the target "-": errors say "standard output"
  std::string displayName;      // "standard output", or the target path as given
  std::string targetPath;       // the file renamed onto at the end; empty: none
  std::string temporaryPath;    // the temporary file; empty: none
  int watchSlot = -1;           // its place among the files a signal removes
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

// The outputs of one run, every one complete: closes them all and only then
// renames each temporary file onto its target, with the ending signals held
// until the last. A target that exists is exchanged with its new file
// (renameat2 RENAME_EXCHANGE), so that when a rename fails the targets
// renamed before it get their old files back: all are put in place or none.
// (On a file system without the exchange an existing target is renamed
// onto, and cannot be put back.) Returns an error text; every temporary
// file is then removed.
std::string commitOutputs(std::vector<OutputFile>& outs);

// What an output target names, to tell whether two targets of a run are one
// file: the descriptor it names ("-" or empty: standard output) with the
// file that descriptor has open; else, after following symbolic links as
// openOutput does, the existing file (device and inode) or, for a file not
// yet made, its folder (device and inode) and its name there.
struct OutputIdentity {
  int descriptor = -1;  // >= 0: written through this descriptor
  bool exists = false;  // device and inode are the file's (else its folder's)
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;
  std::string name;  // a file not yet made: its name in the folder
};
OutputIdentity outputIdentity(const std::string& path);

// Whether two targets are one file: the same descriptor, the same existing
// file (a character device such as /dev/null or a terminal excepted: it
// takes any number of writers), or the same name in the same folder.
bool sameOutput(const OutputIdentity& a, const OutputIdentity& b);

}  // namespace pep
