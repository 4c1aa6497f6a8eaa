// Differential cross sections of charged-pion electroproduction,
// gamma* p -> pi+ n, in a Regge-exchange model: a console dialogue, then the
// result files in the working directory.

#include "driver/run.h"

int main() { return pep::runProgram(); }
