#pragma once
// The scan as a pipeline of parts of points: worker threads form, evaluate
// and write parts as text into a few slots, the calling thread writes them
// out in order (the details at the top of scan_pipeline.cpp).

#include <cstddef>
#include <string>

#include "cli/output_file.h"
#include "cli/scan_preparation.h"
#include "cli/table_writer.h"
#include "pep/evaluation.h"

namespace pep {

// Evaluates and writes the whole table of `run` to `out`, adding the points
// of each status to `counts`; an error text, empty on success.
std::string executeRun(ScanRun& run, const TableLayout& layout, OutputFile& out,
                       std::size_t (&counts)[statusCount]);

}  // namespace pep
