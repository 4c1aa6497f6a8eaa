#pragma once
// The step from the program to its command line: with arguments,
// `pion_electroproduction` replaces itself (execv, same process, same
// arguments) by `pion_electroproduction-cli` from its own folder, which
// parses them (cli/scan_command.h).
//
// Why a second program: the command line's libraries (CLI11) construct
// objects before main, with allocations. In a program of its own they cannot
// change anything of the console dialogue: without arguments
// `pion_electroproduction` runs exactly as it did, in every environment
// (an allocation that fails at any point of the dialogue is reported, as
// before).

namespace pep {

// The file name of the command-line program, in the folder of this one.
inline constexpr const char* commandLineProgramName = "pion_electroproduction-cli";

// Runs the command-line program with `argv` (argv[0] kept). Returns only if
// it cannot be started: then after one line on standard error, with status 2.
int startCommandLine(char** argv);

}  // namespace pep
