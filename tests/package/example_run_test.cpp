// The programs of examples/, built against the installed package (see
// CMakeLists.txt), run as a user runs them: each line they print is checked,
// and every number they print (17 significant digits) must read back to the
// very double of the console's record in the reference runs of tests/data.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pep/version.h"

#ifndef PION_EXAMPLES_DIR
#error "PION_EXAMPLES_DIR must name the folder of the built examples"
#endif
#ifndef PION_TEST_DATA_DIR
#error "PION_TEST_DATA_DIR must name the folder of the expected runs"
#endif

namespace pep {

namespace {

struct Run {
  std::string output;  // standard output
  int exitStatus = -1;
};

Run runExample(const std::string& path) {
  Run run;
  FILE* pipe = popen(path.c_str(), "r");
  if (pipe == nullptr) {
    return run;
  }
  std::array<char, 4096> buffer{};
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    run.output.append(buffer.data(), got);
  }
  const int status = pclose(pipe);
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// A number of a reference run's result file: `column` (1 or 2) of record
// `record` (counted from 1), as the double its text reads as.
struct Record {
  const char* run;
  const char* file;
  int record;
  int column;
};

double referenceValue(const Record& r) {
  std::ifstream in(std::string(PION_TEST_DATA_DIR) + "/reference-runs/" + r.run + "/run/" + r.file);
  std::string line;
  for (int i = 0; i < r.record; ++i) {
    std::getline(in, line);
  }
  std::istringstream items(line);
  std::string item;
  for (int c = 0; c < r.column; ++c) {
    items >> item;
  }
  EXPECT_FALSE(item.empty()) << r.run << "/" << r.file << " record " << r.record;
  return std::strtod(item.c_str(), nullptr);
}

// A line an example prints: either exactly `text`, or `text`, a number that
// must be the reference's double, then " " and `unit`.
struct ExpectedLine {
  std::string text;
  std::optional<Record> number;
  std::string unit;
};

void expectOutput(const Run& run, const std::vector<ExpectedLine>& expected) {
  EXPECT_EQ(run.exitStatus, 0);
  const std::vector<std::string> lines = linesOf(run.output);
  ASSERT_EQ(lines.size(), expected.size()) << run.output;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ExpectedLine& e = expected[i];
    SCOPED_TRACE(lines[i]);
    if (!e.number) {
      EXPECT_EQ(lines[i], e.text);
      continue;
    }
    ASSERT_EQ(lines[i].substr(0, e.text.size()), e.text);
    const char* start = lines[i].c_str() + e.text.size();
    char* end = nullptr;
    const double printed = std::strtod(start, &end);
    ASSERT_NE(end, start);
    EXPECT_EQ(std::string(end), " " + e.unit);
    const double reference = referenceValue(*e.number);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(printed), std::bit_cast<std::uint64_t>(reference))
        << "printed " << printed << ", the console's record " << reference;
  }
}

std::string example(const char* folder, const char* program) {
  return std::string(PION_EXAMPLES_DIR) + "/" + folder + "/" + program;
}

// The records of the reference runs: the separated cross sections at W = 2.22
// GeV, Q^2 = 1.60 GeV^2 (grid angle a is record a + 1), the unseparated one
// at W = 1.95 GeV, Q^2 = 0.60 GeV^2, eps = 0.70, and the phi distribution at
// -t = 0.20 GeV^2, eps = 0.50 (record phi).
constexpr const char* separated = "choice1-W2.22-Q1.60";
constexpr const char* unseparated = "choice2-W1.95-Q0.60";
constexpr const char* phiDistribution = "choice3-W2.22-Q1.60-t0.20";

const std::vector<ExpectedLine> cppExampleOutput{
    {"dsigma_T/dt(30 deg) = ", Record{separated, "dST_t.dat", 31, 2}, "ub/GeV^2"},
    {"dsigma_L/dt(30 deg) = ", Record{separated, "dSL_t.dat", 31, 2}, "ub/GeV^2"},
};

// The C and the Fortran example print the same lines.
const std::vector<ExpectedLine> cInterfaceExampleOutput{
    {std::string("version = ") + version, {}, ""},
    {"status(30 deg) = 0 (ok)", {}, ""},
    {"-t(30 deg) = ", Record{separated, "dST_t.dat", 31, 1}, "GeV^2"},
    {"dsigma_T/dt(30 deg) = ", Record{separated, "dST_t.dat", 31, 2}, "ub/GeV^2"},
    {"dsigma_L/dt(30 deg) = ", Record{separated, "dSL_t.dat", 31, 2}, "ub/GeV^2"},
    {"dsigma_TT/dt(30 deg) = ", Record{separated, "dSTT_t.dat", 31, 2}, "ub/GeV^2"},
    {"dsigma_LT/dt(30 deg) = ", Record{separated, "dSLT_t.dat", 31, 2}, "ub/GeV^2"},
    {"dsigma_U/dt(W 1.95, Q^2 0.60, eps 0.70, 30 deg) = ", Record{unseparated, "dSU_t.dat", 31, 2},
     "ub/GeV^2"},
    {"dsigma/dt(-t 0.20, eps 0.50, phi 45 deg) = ", Record{phiDistribution, "dS_t.dat", 45, 2},
     "ub/GeV^2"},
    {"status(W 1.0) = 3 (below threshold)", {}, ""},
    {"batch: 180 points, 180 ok, 2 threads", {}, ""},
    {"batch dsigma_T/dt(90 deg) = ", Record{separated, "dST_t.dat", 91, 2}, "ub/GeV^2"},
};

TEST(InstalledPackageExamples, CppExamplePrintsTheConsolesNumbers) {
  expectOutput(runExample(example("cpp", "pepExample")), cppExampleOutput);
}

TEST(InstalledPackageExamples, CppExampleOfASubprojectBuildPrintsTheConsolesNumbers) {
  expectOutput(runExample(example("subproject/example", "pepExample")), cppExampleOutput);
}

TEST(InstalledPackageExamples, CExamplePrintsTheConsolesNumbers) {
  expectOutput(runExample(example("c", "pepCExample")), cInterfaceExampleOutput);
}

TEST(InstalledPackageExamples, FortranExamplePrintsTheConsolesNumbers) {
  expectOutput(runExample(example("fortran", "pepFortranExample")), cInterfaceExampleOutput);
}

}  // namespace

}  // namespace pep
