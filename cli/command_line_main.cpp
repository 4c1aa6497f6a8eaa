// pion_electroproduction-cli: the command line of pion_electroproduction
// (started by it with its arguments, see cli/command_line_start.h).

#include "cli/scan_command.h"

int main(int argc, char** argv) { return pep::runCommandLine(argc, argv); }
