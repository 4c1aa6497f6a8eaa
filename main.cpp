// Differential cross sections of charged-pion electroproduction,
// gamma* p -> pi+ n, in a Regge-exchange model. Without arguments: a console
// dialogue, then the result files in the working directory. With arguments:
// the command line (--help, --version, scan), a program of its own
// (cli/command_line_start.h).

#include "cli/command_line_start.h"
#include "driver/run.h"

int main(int argc, char** argv) {
  if (argc <= 1) {
    return pep::runProgram();
  }
  return pep::startCommandLine(argv);
}
