// Whole runs of `pion_electroproduction scan` as a user makes them, in
// temporary directories: the tables' values bit for bit against the library
// and, at the console's own points, against the reference runs; the shipped
// table of measured points as a points file; JSON; the same bytes for any
// number of threads; the errors, each with status 2, one line naming the
// option or the file and line, and the output file untouched; how an output
// file is replaced (permissions, owner, links, open descriptors) and what a
// signal or a file-size limit leaves of it; hostile input (endless, binary
// and long points files, many threads, failed allocations).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/csv_table.h"
#include "cli/scan_run.h"
#include "pep/evaluation.h"
#include "pep/simd_target.h"
#include "support/program_run.h"

namespace pep {

#if !defined(PION_TEST_DATA_DIR) || !defined(PION_SHIPPED_DATA_DIR)
#error "PION_TEST_DATA_DIR and PION_SHIPPED_DATA_DIR must name the test data and data/"
#endif

namespace {

using namespace std::chrono_literals;

const std::string cutoffsText = "0.6,0.8,0.843";
constexpr Cutoffs cutoffs{0.6, 0.8, 0.843};

std::string dataFile(const std::string& name) {
  return std::string(PION_TEST_DATA_DIR) + "/" + name;
}
// The measured points shipped in the repository's data/ (see its README).
const std::string measuredPoints =
    std::string(PION_SHIPPED_DATA_DIR) + "/separated-cross-sections.csv";

// A CSV table as the scan writes it: '#' lines, the header, the rows.
// The same double, bit for bit; any NaN matches any NaN.
::testing::AssertionResult same(double expected, double actual) {
  if ((std::isnan(expected) && std::isnan(actual)) ||
      std::bit_cast<std::uint64_t>(expected) == std::bit_cast<std::uint64_t>(actual)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << std::hexfloat << expected << " != " << actual;
}

// The records of a console result file: its columns read with strtod.
std::vector<std::vector<double>> readRecords(const std::string& path) {
  std::vector<std::vector<double>> records;
  std::stringstream s(readFile(path));
  std::string line;
  while (std::getline(s, line)) {
    std::stringstream items(line);
    std::string item;
    std::vector<double> record;
    while (items >> item) {
      record.push_back(std::strtod(item.c_str(), nullptr));
    }
    records.push_back(record);
  }
  return records;
}

std::string referenceFile(const std::string& run, const std::string& file) {
  return dataFile("reference-runs/" + run + "/run/" + file);
}

std::vector<std::string> scanArguments(std::vector<std::string> options) {
  options.insert(options.begin(), {"scan", "--cutoffs", cutoffsText});
  return options;
}

// A scan in a fresh directory whose table is written to out.csv there.
struct ScanResult {
  ArgumentRun run;
  std::string table;
};
ScanResult scanToFile(const std::vector<std::string>& options,
                      const std::string& name = "out.csv") {
  TemporaryDirectory dir;
  std::vector<std::string> arguments = scanArguments(options);
  arguments.insert(arguments.end(), {"--output", name});
  ScanResult result{runWithArguments(dir.path, arguments), readFile(dir.file(name))};
  EXPECT_EQ(result.run.exitStatus, 0) << result.run.stderrText;
  EXPECT_EQ(result.run.stdoutText, "");
  return result;
}

std::vector<std::string> directoryEntries(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(CommandLine, VersionAndHelp) {
  TemporaryDirectory dir;
  const ArgumentRun version = runWithArguments(dir.path, {"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.stdoutText, "pion_electroproduction 1.2.0\n");
  EXPECT_EQ(version.stderrText, "");

  const ArgumentRun help = runWithArguments(dir.path, {"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_NE(help.stdoutText.find("scan"), std::string::npos) << help.stdoutText;
  EXPECT_EQ(help.stderrText, "");

  // The scan's help states the grid order and the angle convention.
  const ArgumentRun scanHelp = runWithArguments(dir.path, {"scan", "--help"});
  EXPECT_EQ(scanHelp.exitStatus, 0);
  EXPECT_NE(scanHelp.stdoutText.find("--cutoffs"), std::string::npos);
  EXPECT_NE(scanHelp.stdoutText.find("W outermost"), std::string::npos);
  EXPECT_NE(scanHelp.stdoutText.find("3.1415927410125732"), std::string::npos);
  // ... and the forms of this version: -t from tmin, mixed lists, cut-off sets, the band.
  for (const char* text : {"tmin:1:0.01", "0.1,0.2:1:0.1", "--cutoffs 0.6,0.8,0.843 0.5,0.8,0.843",
                           "--band", "--rho-range", "--nucleon-range"}) {
    EXPECT_NE(scanHelp.stdoutText.find(text), std::string::npos) << text;
  }
  EXPECT_TRUE(directoryEntries(dir.path).empty()) << "no result files for the command line";
}

// theta = 0 .. 179 degrees at the console's W and Q^2: the four separated
// cross sections and -t are the records of the console's choice 1, bit for bit.
// The batch's SIMD sets through the whole command: PEP_SIMD names each (or
// none, which is said once on standard error), and the table is the same
// bytes with every one (a grid with the forward and
// backward points, the threshold and points outside the physical region).
TEST(CommandLine, EverySimdSetWritesTheSameTable) {
  const std::vector<std::string> options{"--W",   "1.05,1.08,1.2:3.0:0.15",
                                         "--Q2",  "0.2:3.0:0.4",
                                         "--t",   "0:2.0:0.05",
                                         "--eps", "0.3",
                                         "--phi", "0:360:45"};
  std::string first;
  for (const char* set : {"scalar", "sse4", "avx2", "avx512", "unknown-set"}) {
    SCOPED_TRACE(set);
    TemporaryDirectory dir;
    std::vector<std::string> arguments = scanArguments(options);
    arguments.insert(arguments.end(), {"--output", "out.csv"});
    RunSetup setup;
    setup.environment = {std::string("PEP_SIMD=") + set};
    const ArgumentRun run = runWithArguments(dir.path, arguments, setup);
    ASSERT_EQ(run.exitStatus, 0) << run.stderrText;
    // A name of no set is said once, with the set used instead.
    const std::string said =
        std::string("PEP_SIMD=") + set +
        " names no SIMD set (scalar, sse4, avx2, avx512 or automatic): using " +
        simdTargetName(resolveSimdTarget(SimdTarget::automatic)) +
        ", the widest this processor runs\n";
    const std::size_t at = run.stderrText.find(said);
    if (std::string(set) == "unknown-set") {
      EXPECT_NE(at, std::string::npos) << run.stderrText;
      EXPECT_EQ(run.stderrText.find("PEP_SIMD", at + 1), std::string::npos) << run.stderrText;
    } else {
      EXPECT_EQ(run.stderrText.find("PEP_SIMD"), std::string::npos) << run.stderrText;
    }
    const std::string table = readFile(dir.file("out.csv"));
    if (first.empty()) {
      first = table;
      EXPECT_GT(std::count(table.begin(), table.end(), '\n'), 10000);
    } else {
      EXPECT_TRUE(table == first);
    }
  }
}

TEST(ReferenceRuns, ChoiceOneAngles) {
  const ScanResult scan = scanToFile({"--W", "2.22", "--Q2", "1.60", "--theta", "0:179:1"});
  const Table table = parseCsv(scan.table);
  ASSERT_EQ(table.rows.size(), 180u);
  const char* const files[4] = {"dST_t.dat", "dSL_t.dat", "dSTT_t.dat", "dSLT_t.dat"};
  const char* const columns[4] = {"dsigT_dt_ub_per_GeV2", "dsigL_dt_ub_per_GeV2",
                                  "dsigTT_dt_ub_per_GeV2", "dsigLT_dt_ub_per_GeV2"};
  for (int k = 0; k < 4; ++k) {
    const auto records = readRecords(referenceFile("choice1-W2.22-Q1.60", files[k]));
    ASSERT_EQ(records.size(), 180u);
    for (std::size_t i = 0; i < 180; ++i) {
      EXPECT_TRUE(same(records[i][0], table.number(i, "minus_t_GeV2"))) << files[k] << " " << i;
      EXPECT_TRUE(same(records[i][1], table.number(i, columns[k]))) << files[k] << " " << i;
    }
  }
  for (std::size_t i = 0; i < 180; ++i) {
    EXPECT_EQ(table.text(i, "theta_deg"), std::to_string(i));
    EXPECT_EQ(table.text(i, "status"), "ok");
  }
  EXPECT_EQ(scan.run.stderrText, "scan: 180 points, 180 ok\n");
}

// Choice 2 (W = 1.95, Q^2 = 0.60, eps = 0.70): dsigma_U/dt at the 180 angles.
TEST(ReferenceRuns, ChoiceTwoUnseparated) {
  const ScanResult scan =
      scanToFile({"--W", "1.95", "--Q2", "0.60", "--theta", "0:179:1", "--eps", "0.70"});
  const Table table = parseCsv(scan.table);
  const auto records = readRecords(referenceFile("choice2-W1.95-Q0.60", "dSU_t.dat"));
  ASSERT_EQ(table.rows.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_TRUE(same(records[i][0], table.number(i, "minus_t_GeV2"))) << i;
    EXPECT_TRUE(same(records[i][1], table.number(i, "dsigU_dt_ub_per_GeV2"))) << i;
  }
}

// Choice 3 (W = 2.22, Q^2 = 1.60, eps = 0.50, -t = 0.20): dsigma/dt at
// phi = 1 .. 360 degrees.
TEST(ReferenceRuns, ChoiceThreePhiDistribution) {
  const ScanResult scan = scanToFile(
      {"--W", "2.22", "--Q2", "1.60", "--t", "0.20", "--eps", "0.50", "--phi", "1:360:1"});
  const Table table = parseCsv(scan.table);
  const auto records = readRecords(referenceFile("choice3-W2.22-Q1.60-t0.20", "dS_t.dat"));
  ASSERT_EQ(records.size(), 360u);
  ASSERT_EQ(table.rows.size(), 360u);
  for (std::size_t i = 0; i < 360; ++i) {
    EXPECT_TRUE(same(records[i][0], table.number(i, "phi_deg"))) << i;
    EXPECT_TRUE(same(records[i][1], table.number(i, "dsig_dt_ub_per_GeV2"))) << i;
  }
}

// Below threshold the console writes NaN records; the scan gives each point
// its status and NaN values.
TEST(ReferenceRuns, BelowThresholdIsAStatus) {
  const ScanResult scan = scanToFile({"--W", "1.0", "--Q2", "1.0", "--theta", "0:179:1"});
  const Table table = parseCsv(scan.table);
  const auto records = readRecords(referenceFile("choice1-below-threshold", "dST_t.dat"));
  ASSERT_EQ(table.rows.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_TRUE(std::isnan(records[i][1]));
    EXPECT_EQ(table.text(i, "dsigT_dt_ub_per_GeV2"), "NaN");
    EXPECT_EQ(table.text(i, "minus_t_GeV2"), "NaN");
    EXPECT_EQ(table.text(i, "status"), "below threshold");
  }
  EXPECT_EQ(scan.run.stderrText, "scan: 180 points, 0 ok, 180 below threshold\n");
}

// A grid in -t with eps and phi, points inside and outside the physical
// region: every column is the library's value at that point, bit for bit,
// and the grid runs in the stated order.
TEST(LibraryValues, GridInMinusTWithEpsAndPhi) {
  const std::vector<double> Ws = {1.95, 2.22};
  const double q2Start = 0.5, q2Step = 0.25;  // 0.5:1.1:0.25 -> 0.5, 0.75, 1.0
  const double tStart = 0.0, tStep = 0.15;    // 0:6:0.15 -> 41 values, some outside
  const std::vector<double> epsilons = {0.3, 0.9};
  const double phiStart = 0.0, phiStep = 90.0;  // 0:360:90 -> 5 values
  const ScanResult scan = scanToFile({"--W", "1.95,2.22", "--Q2", "0.5:1.1:0.25", "--t", "0:6:0.15",
                                      "--eps", "0.3,0.9", "--phi", "0:360:90"});
  const Table table = parseCsv(scan.table);
  ASSERT_EQ(table.rows.size(), 2u * 3 * 41 * 2 * 5);
  std::size_t row = 0;
  std::size_t outside = 0;
  for (double W : Ws) {
    for (int iq = 0; iq < 3; ++iq) {
      const double Q2 = q2Start + iq * q2Step;
      for (int it = 0; it < 41; ++it) {
        const double t = tStart + it * tStep;
        const PointResult p = evaluateAtMinusT(cutoffs, W, Q2, t);
        for (double eps : epsilons) {
          for (int ip = 0; ip < 5; ++ip, ++row) {
            const double phi = phiStart + ip * phiStep;
            EXPECT_TRUE(same(W, table.number(row, "W_GeV"))) << row;
            EXPECT_TRUE(same(Q2, table.number(row, "Q2_GeV2"))) << row;
            EXPECT_TRUE(same(t, table.number(row, "minus_t_GeV2"))) << row;
            EXPECT_TRUE(same(eps, table.number(row, "eps"))) << row;
            EXPECT_TRUE(same(phi, table.number(row, "phi_deg"))) << row;
            EXPECT_TRUE(same(p.theta, table.number(row, "theta_rad"))) << row;
            EXPECT_TRUE(same(p.minusTMin, table.number(row, "minus_t_min_GeV2"))) << row;
            EXPECT_TRUE(same(p.minusTMax, table.number(row, "minus_t_max_GeV2"))) << row;
            EXPECT_TRUE(same(p.dsigT_dt, table.number(row, "dsigT_dt_ub_per_GeV2"))) << row;
            EXPECT_TRUE(same(p.dsigL_dt, table.number(row, "dsigL_dt_ub_per_GeV2"))) << row;
            EXPECT_TRUE(same(p.dsigTT_dt, table.number(row, "dsigTT_dt_ub_per_GeV2"))) << row;
            EXPECT_TRUE(same(p.dsigLT_dt, table.number(row, "dsigLT_dt_ub_per_GeV2"))) << row;
            EXPECT_TRUE(same(dsigmaU_dt(p, eps), table.number(row, "dsigU_dt_ub_per_GeV2"))) << row;
            EXPECT_TRUE(same(dsigma_dt(p, eps, phi), table.number(row, "dsig_dt_ub_per_GeV2")))
                << row;
            EXPECT_EQ(table.text(row, "status"), statusText(p.status)) << row;
            outside += p.status == Status::outsidePhysicalRegion ? 1 : 0;
          }
        }
      }
    }
  }
  ASSERT_GT(outside, 0u);
  EXPECT_EQ(scan.run.stderrText, "scan: 2460 points, " + std::to_string(2460 - outside) + " ok, " +
                                     std::to_string(outside) + " outside physical region\n");
}

// The real photon by --Q2 0 and by --Egamma: every row the library's point
// at Q^2 = 0 and W = wFromPhotonEnergy(E), bit for bit, and the points line
// says where W comes from.
TEST(LibraryValues, RealPhotonByEnergyAndByW) {
  const std::vector<double> energies = {5.0, 8.0};
  const std::vector<double> minusT = {0.02, 0.3, 1.1};
  const ScanResult byEnergy = scanToFile({"--Egamma", "5,8", "--t", "0.02,0.3,1.1"});
  const Table table = parseCsv(byEnergy.table);
  ASSERT_EQ(table.rows.size(), 6u);
  std::size_t row = 0;
  for (const double e : energies) {
    const double W = wFromPhotonEnergy(e);
    for (const double t : minusT) {
      const PointResult p = evaluateAtMinusT(cutoffs, W, 0.0, t);
      ASSERT_EQ(p.status, Status::ok);
      EXPECT_TRUE(same(W, table.number(row, "W_GeV"))) << row;
      EXPECT_TRUE(same(0.0, table.number(row, "Q2_GeV2"))) << row;
      EXPECT_TRUE(same(p.dsigT_dt, table.number(row, "dsigT_dt_ub_per_GeV2"))) << row;
      EXPECT_TRUE(same(p.dsigTT_dt, table.number(row, "dsigTT_dt_ub_per_GeV2"))) << row;
      EXPECT_EQ(table.text(row, "dsigL_dt_ub_per_GeV2"), "0") << row;
      EXPECT_EQ(table.text(row, "dsigLT_dt_ub_per_GeV2"), "0") << row;
      EXPECT_TRUE(same(beamAsymmetry(p), table.number(row, "beam_asymmetry"))) << row;
      ++row;
    }
  }
  EXPECT_NE(byEnergy.table.find("# points: 6, the outer product of W from Egamma (2 values), "
                                "Q2 (1 value), -t (3 values)"),
            std::string::npos);
  // The same values by --W and --Q2 0 (without the column of Sigma).
  const auto shortest = [](double x) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, x).ptr);
  };
  const ScanResult byW =
      scanToFile({"--W", shortest(wFromPhotonEnergy(5.0)) + "," + shortest(wFromPhotonEnergy(8.0)),
                  "--Q2", "0", "--t", "0.02,0.3,1.1"});
  const Table wTable = parseCsv(byW.table);
  ASSERT_EQ(wTable.rows.size(), table.rows.size());
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    for (const char* column : {"W_GeV", "Q2_GeV2", "theta_rad", "dsigT_dt_ub_per_GeV2",
                               "dsigTT_dt_ub_per_GeV2", "status"}) {
      EXPECT_EQ(wTable.text(r, column), table.text(r, column)) << r << " " << column;
    }
  }
  EXPECT_EQ(byW.table.find("beam_asymmetry"), std::string::npos);
  // With --beam-asymmetry the column of Sigma, as by --Egamma.
  const ScanResult byWWithSigma =
      scanToFile({"--W", shortest(wFromPhotonEnergy(5.0)) + "," + shortest(wFromPhotonEnergy(8.0)),
                  "--Q2", "0", "--t", "0.02,0.3,1.1", "--beam-asymmetry"});
  const Table sigmaTable = parseCsv(byWWithSigma.table);
  ASSERT_EQ(sigmaTable.rows.size(), table.rows.size());
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    EXPECT_EQ(sigmaTable.text(r, "beam_asymmetry"), table.text(r, "beam_asymmetry")) << r;
  }
  EXPECT_NE(byWWithSigma.table.find("# column beam_asymmetry: "), std::string::npos);
  // Polarised photons: eps the degree, phi the angle to the reaction plane.
  const ScanResult polarised =
      scanToFile({"--Egamma", "5", "--t", "0.3", "--eps", "0,0.6,1", "--phi", "0,45,90"});
  const Table pTable = parseCsv(polarised.table);
  ASSERT_EQ(pTable.rows.size(), 9u);
  const PointResult p = evaluateAtMinusT(cutoffs, wFromPhotonEnergy(5.0), 0.0, 0.3);
  for (std::size_t r = 0; r < pTable.rows.size(); ++r) {
    const double degree = pTable.number(r, "eps");
    const double psi = pTable.number(r, "phi_deg");
    EXPECT_TRUE(same(polarisedPhotonDsigma_dt(p, degree, psi, Arithmetic::checked),
                     pTable.number(r, "dsig_dt_ub_per_GeV2")))
        << r;
  }
}

// Ranges at the ends of what they can be: one value, a range whose span
// and whose last offset overflow alone, the documented rounding of a stop.
TEST(Grid, RangesAtTheirEnds) {
  struct Case {
    std::string range;                // of --t
    std::vector<std::string> values;  // the column minus_t_GeV2
  };
  const std::vector<Case> cases = {
      {"0.2:0.2:0.1", {"0.2"}},
      {"-1e308:1e308:1e308", {"-1e+308", "0", "1e+308"}},
      {"0:0.3:0.1", {"0", "0.1", "0.2", "0.30000000000000004"}},
      // A mixed list: its items' values in the order given, each range as alone.
      {"0.5,0:0.3:0.1,0.05,-0", {"0.5", "0", "0.1", "0.2", "0.30000000000000004", "0.05", "-0"}},
      {"0.2:0.2:0.1,0.2:0.2:0.1", {"0.2", "0.2"}},
  };
  for (const Case& k : cases) {
    const ScanResult scan = scanToFile({"--W", "2.22", "--Q2", "1.6", "--t", k.range});
    const Table table = parseCsv(scan.table);
    std::vector<std::string> values;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
      values.push_back(table.text(r, "minus_t_GeV2"));
    }
    EXPECT_EQ(values, k.values) << k.range;
  }
}

// A range from tmin: -t_min of the W and Q2 from the library, then on in
// steps as any range, the first point at theta = 0; the metadata says so.
TEST(Grid, MinusTFromMinusTMin) {
  const double W = 2.22, Q2 = 1.6, stop = 1.0, step = 0.1;
  const double minusTMin = evaluateAtMinusT(cutoffs, W, Q2, 0.0).minusTMin;
  const auto count =
      static_cast<std::size_t>(std::floor((stop - minusTMin) / step * (1.0 + 1e-9)) + 1);
  ASSERT_EQ(count, 10u);
  const ScanResult scan =
      scanToFile({"--W", "2.22", "--Q2", "1.6", "--t", "tmin:1:0.1,1.5", "--eps", "0.5"});
  const Table table = parseCsv(scan.table);
  ASSERT_EQ(table.rows.size(), count + 1);
  for (std::size_t i = 0; i <= count; ++i) {
    const double t = i < count ? minusTMin + static_cast<double>(i) * step : 1.5;
    const PointResult p = evaluateAtMinusT(cutoffs, W, Q2, t);
    EXPECT_TRUE(same(t, table.number(i, "minus_t_GeV2"))) << i;
    EXPECT_TRUE(same(p.theta, table.number(i, "theta_rad"))) << i;
    EXPECT_TRUE(same(p.dsigL_dt, table.number(i, "dsigL_dt_ub_per_GeV2"))) << i;
    EXPECT_TRUE(same(dsigmaU_dt(p, 0.5), table.number(i, "dsigU_dt_ub_per_GeV2"))) << i;
    EXPECT_EQ(table.text(i, "status"), "ok") << i;
  }
  EXPECT_EQ(table.number(0, "theta_rad"), 0.0);
  EXPECT_NE(std::find(table.comments.begin(), table.comments.end(),
                      "# points: 11, the outer product of W (1 value), Q2 (1 value), -t (11 "
                      "values, from -t_min = " +
                          table.text(0, "minus_t_min_GeV2") +
                          " GeV^2), eps (1 value) in this order, the last varying fastest"),
            table.comments.end())
      << scan.table.substr(0, 600);
}

// A control character in a name (here a file name with line ends and a
// column name with a carriage return, a backslash and DEL) is an escape in
// the metadata lines: no name can start a line of its own there, and the
// command line reads back in a shell as the same words.
TEST(Metadata, ControlCharactersEscaped) {
  TemporaryDirectory dir;
  const std::string points = "pts\nW_GeV,Q2_GeV2\n.csv";
  const std::string output = "nl\n2.2,x.csv";
  writeFile(dir.file(points), "a\rb\\c\x7f,W,Q2,t\nx,2.22,1.6,0.2\n");
  const ArgumentRun run =
      runWithArguments(dir.path, scanArguments({"--points", points, "-o", output}));
  ASSERT_EQ(run.exitStatus, 0) << run.stderrText;
  const std::string text = readFile(dir.file(output));
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) {
    lines.push_back(line);
  }
  const std::size_t columns = 12;  // the carried one and 11 of the scan
  ASSERT_EQ(lines.size(), 6 + columns + 2) << text;
  for (std::size_t i = 0; i < 6 + columns; ++i) {
    EXPECT_EQ(lines[i].rfind("# ", 0), 0u) << lines[i];
    EXPECT_EQ(lines[i].find('\r'), std::string::npos) << lines[i];
  }
  EXPECT_EQ(lines[1],
            "# command: pion_electroproduction scan --cutoffs 0.6,0.8,0.843 --points "
            "$'pts\\nW_GeV,Q2_GeV2\\n.csv' -o $'nl\\n2.2,x.csv'");
  EXPECT_EQ(lines[3],
            "# points: 1, the 1 rows of the points file 'pts\\nW_GeV,Q2_GeV2\\n.csv' in file order "
            "(W from its column 'W', Q2 from 'Q2', -t from 't')");
  EXPECT_EQ(lines[6], "# column a\\rb\\\\c\\x7f: carried from the points file (text as read)");
  EXPECT_EQ(lines[6 + columns].rfind("\"a\rb\\c\x7f\",W_GeV,", 0), 0u) << "the header, CSV-quoted";

  // JSON escapes them as JSON does.
  const ArgumentRun json = runWithArguments(
      dir.path, scanArguments({"--points", points, "--format", "json", "-o", "out.json"}));
  ASSERT_EQ(json.exitStatus, 0) << json.stderrText;
  const std::string jsonText = readFile(dir.file("out.json"));
  EXPECT_EQ(jsonText.find('\r'), std::string::npos);
  const nlohmann::json document = nlohmann::json::parse(jsonText);
  EXPECT_EQ(document.at("metadata").at("command")[5], points);
  EXPECT_EQ(document.at("columns")[0].at("name"), "a\rb\\c\x7f");
  EXPECT_EQ(document.at("rows")[0][0], "x");
}

// The shipped table of measured points, fed as it is: its bin-centre W and
// Q^2 and its -t are the points, every other column comes through as text.
TEST(PointsFile, ShippedMeasuredTable) {
  const ScanResult scan = scanToFile({"--points", measuredPoints});
  const Table table = parseCsv(scan.table);
  const Table input = parseCsv(readFile(measuredPoints));
  ASSERT_EQ(input.rows.size(), 30u);
  ASSERT_EQ(table.rows.size(), input.rows.size());
  for (std::size_t i = 0; i < input.rows.size(); ++i) {
    const double W = readNumber(input.text(i, "W_GeV"));
    const double Q2 = readNumber(input.text(i, "Q2_GeV2"));
    const double t = readNumber(input.text(i, "minus_t_GeV2"));
    const PointResult p = evaluateAtMinusT(cutoffs, W, Q2, t);
    EXPECT_TRUE(same(W, table.number(i, "W_GeV")));
    EXPECT_TRUE(same(Q2, table.number(i, "Q2_GeV2")));
    EXPECT_TRUE(same(t, table.number(i, "minus_t_GeV2")));
    EXPECT_TRUE(same(p.dsigT_dt, table.number(i, "dsigT_dt_ub_per_GeV2"))) << i;
    EXPECT_TRUE(same(p.dsigL_dt, table.number(i, "dsigL_dt_ub_per_GeV2"))) << i;
    EXPECT_TRUE(same(p.dsigTT_dt, table.number(i, "dsigTT_dt_ub_per_GeV2"))) << i;
    EXPECT_TRUE(same(p.dsigLT_dt, table.number(i, "dsigLT_dt_ub_per_GeV2"))) << i;
    EXPECT_EQ(table.text(i, "status"), statusText(p.status));
    // Carried through unchanged; a measured column whose name is an output
    // column's gets the prefix input_.
    EXPECT_EQ(table.text(i, "set"), input.text(i, "set"));
    EXPECT_EQ(table.text(i, "W_nominal_GeV"), input.text(i, "W_nominal_GeV"));
    EXPECT_EQ(table.text(i, "input_dsigL_dt_ub_per_GeV2"), input.text(i, "dsigL_dt_ub_per_GeV2"));
    EXPECT_EQ(table.text(i, "dsigL_dt_err2"), input.text(i, "dsigL_dt_err2"));
  }
  // The carried columns come first, in file order.
  EXPECT_EQ(table.header.front(), "set");
  EXPECT_EQ(table.header.back(), "status");

  // The nominal kinematics instead, by name, and eps for every row.
  const ScanResult nominal = scanToFile({"--points", measuredPoints, "--columns",
                                         "W=W_nominal_GeV,Q2=Q2_nominal_GeV2", "--eps", "0.2,0.8"});
  const Table n = parseCsv(nominal.table);
  ASSERT_EQ(n.rows.size(), 60u);
  for (std::size_t i = 0; i < n.rows.size(); ++i) {
    const std::size_t r = i / 2;
    const double eps = i % 2 == 0 ? 0.2 : 0.8;
    const PointResult p = evaluateAtMinusT(cutoffs, readNumber(input.text(r, "W_nominal_GeV")),
                                           readNumber(input.text(r, "Q2_nominal_GeV2")),
                                           readNumber(input.text(r, "minus_t_GeV2")));
    EXPECT_EQ(n.text(i, "input_W_GeV"), input.text(r, "W_GeV"));
    EXPECT_TRUE(same(eps, n.number(i, "eps")));
    EXPECT_TRUE(same(dsigmaU_dt(p, eps), n.number(i, "dsigU_dt_ub_per_GeV2"))) << i;
    EXPECT_EQ(n.text(i, "status"), statusText(p.status)) << i;
  }
}

// A points file in theta with eps and phi columns, quoted text, comments and
// CR LF line ends.
TEST(PointsFile, AnglesEpsAndPhiFromColumns) {
  TemporaryDirectory dir;
  writeFile(dir.file("points.csv"),
            "# made by hand\r\n"
            "label,theta_deg,phi,eps,W,Q2\r\n"
            "\"a, first\",0,10,0.5,2.22,1.60\r\n"
            "\r\n"
            "b,30,20,0.25,2.22,1.60\r\n"
            "c,180,30,0.5,2.22,1.60\r\n");
  const ArgumentRun run =
      runWithArguments(dir.path, scanArguments({"--points", "points.csv", "--output", "out.csv"}));
  ASSERT_EQ(run.exitStatus, 0) << run.stderrText;
  const std::string text = readFile(dir.file("out.csv"));
  EXPECT_NE(text.find("\n\"a, first\",2.22,1.6,0,"), std::string::npos) << text;
  const Table table = parseCsv(text);
  ASSERT_EQ(table.rows.size(), 3u);
  const double thetas[3] = {0.0, 30.0, 180.0};
  const double phis[3] = {10.0, 20.0, 30.0};
  const double epsilons[3] = {0.5, 0.25, 0.5};
  EXPECT_EQ(table.text(0, "label"), "a, first");
  for (std::size_t i = 0; i < 3; ++i) {
    const PointResult p = evaluateAtAngle(cutoffs, 2.22, 1.60, thetas[i] * 0x1.921fb6p+1 / 180.0);
    EXPECT_TRUE(same(thetas[i], table.number(i, "theta_deg")));
    EXPECT_TRUE(same(p.minusT, table.number(i, "minus_t_GeV2"))) << i;
    EXPECT_TRUE(same(dsigma_dt(p, epsilons[i], phis[i]), table.number(i, "dsig_dt_ub_per_GeV2")))
        << i;
    EXPECT_EQ(table.text(i, "status"), statusText(p.status));
  }
  // 180 degrees with the model's pi lies beyond pi.
  EXPECT_EQ(table.text(2, "status"), "outside physical region");
  EXPECT_EQ(run.stderrText, "scan: 3 points, 2 ok, 1 outside physical region\n");
}

// --eps and --phi lists with a points file: each row with each eps, then
// each phi (the last varying fastest), every value the library's.
TEST(PointsFile, EpsAndPhiListsWithEveryRow) {
  TemporaryDirectory input;
  writeFile(input.file("points.csv"), "name,W,Q2,t\nfirst,2.22,1.6,0.2\nsecond,1.95,0.6,0.1\n");
  const ScanResult scan =
      scanToFile({"--points", input.file("points.csv"), "--eps", "0.25,0.75", "--phi", "0,30,90"});
  const Table table = parseCsv(scan.table);
  ASSERT_EQ(table.rows.size(), 12u);
  const char* const names[2] = {"first", "second"};
  const double kinematics[2][3] = {{2.22, 1.6, 0.2}, {1.95, 0.6, 0.1}};
  const double epsilons[2] = {0.25, 0.75};
  const double phis[3] = {0.0, 30.0, 90.0};
  std::size_t i = 0;
  for (int r = 0; r < 2; ++r) {
    const auto [W, Q2, t] = kinematics[r];
    const PointResult p = evaluateAtMinusT(cutoffs, W, Q2, t);
    for (double eps : epsilons) {
      for (double phi : phis) {
        EXPECT_EQ(table.text(i, "name"), names[r]) << i;
        EXPECT_TRUE(same(W, table.number(i, "W_GeV"))) << i;
        EXPECT_TRUE(same(t, table.number(i, "minus_t_GeV2"))) << i;
        EXPECT_TRUE(same(eps, table.number(i, "eps"))) << i;
        EXPECT_TRUE(same(phi, table.number(i, "phi_deg"))) << i;
        EXPECT_TRUE(same(dsigmaU_dt(p, eps), table.number(i, "dsigU_dt_ub_per_GeV2"))) << i;
        EXPECT_TRUE(same(dsigma_dt(p, eps, phi), table.number(i, "dsig_dt_ub_per_GeV2"))) << i;
        ++i;
      }
    }
  }
}

// A points file from a pipe (kept in a temporary file for its second
// reading) gives the table of the same file on disk. The file spans several
// reads and parts; a row of exactly 1 MiB (its carried text) with a CR LF
// end is read, and its long text makes parts of a point each; the rows of
// the parts, which share the rows at their edges, are the file's in order.
TEST(PointsFile, APipeAndLongLines) {
  TemporaryDirectory dir;
  std::string content = "W,Q2,t,note\r\n";
  std::vector<std::string> notes;
  std::vector<double> minusT;
  for (int r = 0; r < 3000; ++r) {
    char t[16];
    std::snprintf(t, sizeof t, "%.4f", 0.1 + r * 0.0004);
    minusT.push_back(std::strtod(t, nullptr));
    const std::string start = std::string("2.22,1.6,") + t + ",";
    notes.push_back(r == 1700 ? std::string((1 << 20) - start.size(), 'x')
                              : "n" + std::to_string(r));
    content += start + notes.back() + "\r\n";
  }
  writeFile(dir.file("points.csv"), content);
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  // The pipe's writer waits (at most a minute) for the program to open it.
  std::thread writer([&] {
    int fd = -1;
    for (int i = 0; i < 6000 && fd < 0; ++i) {
      fd = ::open(dir.file("pipe").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    if (fd < 0) {
      return;
    }
    ::fcntl(fd, F_SETFL, 0);
    std::size_t done = 0;
    while (done < content.size()) {
      const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
      if (n <= 0) {
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  const std::vector<std::string> eps = {"--eps", "0.2,0.5,0.8", "--jobs", "2"};
  std::vector<std::string> fromPipe = {"--points", dir.file("pipe")};
  fromPipe.insert(fromPipe.end(), eps.begin(), eps.end());
  const ScanResult piped = scanToFile(fromPipe);
  writer.join();
  std::vector<std::string> fromFile = {"--points", dir.file("points.csv")};
  fromFile.insert(fromFile.end(), eps.begin(), eps.end());
  const ScanResult file = scanToFile(fromFile);
  // The same table after the lines that name the file.
  const auto rows = [](const std::string& t) { return t.substr(t.find("\n# angles")); };
  EXPECT_TRUE(rows(piped.table) == rows(file.table));
  const Table table = parseCsv(file.table);
  ASSERT_EQ(table.rows.size(), 9000u);
  const double epsilons[3] = {0.2, 0.5, 0.8};
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    ASSERT_EQ(table.text(i, "note"), notes[i / 3]) << i;
    ASSERT_TRUE(same(minusT[i / 3], table.number(i, "minus_t_GeV2"))) << i;
    ASSERT_TRUE(same(epsilons[i % 3], table.number(i, "eps"))) << i;
  }
}

// JSON: metadata beside the rows, the same columns and numbers as the CSV,
// NaN as null.
TEST(Json, SameTableAsCsv) {
  const std::vector<std::string> grid = {"--W", "2.22",       "--Q2",  "1.60",
                                         "--t", "0:0.5:0.05", "--eps", "0.5"};
  const ScanResult csv = scanToFile(grid);
  std::vector<std::string> jsonGrid = grid;
  jsonGrid.insert(jsonGrid.end(), {"--format", "json"});
  const ScanResult json = scanToFile(jsonGrid, "out.json");
  const Table table = parseCsv(csv.table);
  const nlohmann::json document = nlohmann::json::parse(json.table);
  const nlohmann::json& metadata = document.at("metadata");
  EXPECT_EQ(metadata.at("version"), "1.2.0");
  EXPECT_EQ(metadata.at("cutoffs_GeV").at("nucleon").get<double>(), 0.843);
  EXPECT_EQ(metadata.at("points"), 11);
  std::vector<std::string> command = {"pion_electroproduction", "scan", "--cutoffs", cutoffsText};
  command.insert(command.end(), jsonGrid.begin(), jsonGrid.end());
  command.insert(command.end(), {"--output", "out.json"});
  EXPECT_EQ(metadata.at("command").get<std::vector<std::string>>(), command);
  ASSERT_EQ(document.at("columns").size(), table.header.size());
  for (std::size_t c = 0; c < table.header.size(); ++c) {
    EXPECT_EQ(document.at("columns")[c].at("name"), table.header[c]);
  }
  EXPECT_EQ(document.at("columns")[0].at("unit"), "GeV");
  const nlohmann::json& rows = document.at("rows");
  ASSERT_EQ(rows.size(), table.rows.size());
  bool sawNull = false;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c + 1 < table.header.size(); ++c) {
      const nlohmann::json& v = rows[r][c];
      if (v.is_null()) {
        sawNull = true;
        EXPECT_EQ(table.rows[r][c], "NaN");
      } else {
        EXPECT_TRUE(same(readNumber(table.rows[r][c]), v.get<double>())) << r << " " << c;
      }
    }
    EXPECT_EQ(rows[r].back(), table.rows[r].back());
  }
  EXPECT_TRUE(sawNull) << "-t = 0 is outside the physical region";

  // The carried columns of a points file are strings.
  const ScanResult points =
      scanToFile({"--points", measuredPoints, "--format", "json"}, "points.json");
  const nlohmann::json fromFile = nlohmann::json::parse(points.table);
  ASSERT_EQ(fromFile.at("rows").size(), 30u);
  EXPECT_EQ(fromFile.at("columns")[0].at("name"), "set");
  EXPECT_EQ(fromFile.at("rows")[29][0], "W2.22");
  EXPECT_EQ(fromFile.at("rows")[29].back(), "ok");

  // More than one part (of 4096 rows): the rows of every part, one array.
  const ScanResult parts = scanToFile(
      {"--W", "2.22", "--Q2", "1.6", "--t", "0.001:5.58:0.001", "--format", "json"}, "parts.json");
  const nlohmann::json manyParts = nlohmann::json::parse(parts.table, nullptr, false);
  ASSERT_FALSE(manyParts.is_discarded()) << "not JSON";
  ASSERT_EQ(manyParts.at("rows").size(), 5580u);
  for (std::size_t r = 0; r < 5580; ++r) {
    ASSERT_TRUE(
        same(0.001 + static_cast<double>(r) * 0.001, manyParts.at("rows")[r][2].get<double>()))
        << r;
  }
}

// More points than the scan's slots hold at once (parts of 4096 points, three
// slots per thread): the same table with one thread and with two, to a file
// and to standard output; two identical runs give identical files.
TEST(Determinism, AnyNumberOfThreadsSameBytes) {
  const std::vector<std::string> grid = {"--W",     "2.0:2.2:0.01", "--Q2",
                                         "1.0,2.0", "--theta",      "0:179:0.25"};
  std::vector<std::string> one = grid;
  one.insert(one.end(), {"--jobs", "1"});
  std::vector<std::string> two = grid;
  two.insert(two.end(), {"--jobs", "2"});
  const ScanResult a = scanToFile(one);
  const ScanResult b = scanToFile(two);
  TemporaryDirectory dir;
  const ArgumentRun toStdout = runWithArguments(dir.path, scanArguments(two));
  EXPECT_EQ(toStdout.exitStatus, 0);

  const std::size_t points = 21 * 2 * 717;
  ASSERT_GT(points, 4096u * 3 * 2) << "more parts than slots";
  // The command lines differ; everything after them is the same.
  const auto body = [](const std::string& t) {
    return t.substr(t.find('\n', t.find("# command")));
  };
  EXPECT_TRUE(body(a.table) == body(b.table));
  EXPECT_TRUE(body(toStdout.stdoutText) == body(b.table));
  // A pipe read only after a while: every slot is full, and each is used
  // again only once it has been written out.
  RunSetup lateReader;
  lateReader.stdoutKind = StdoutKind::pipe;
  lateReader.whileRunning = [](RunningProgram&) { std::this_thread::sleep_for(2s); };
  const ArgumentRun late = runWithArguments(dir.path, scanArguments(two), lateReader);
  EXPECT_FALSE(late.timedOut);
  EXPECT_EQ(late.exitStatus, 0);
  EXPECT_TRUE(body(late.stdoutText) == body(b.table));
  const std::size_t header = a.table.find("\nW_GeV,");
  ASSERT_NE(header, std::string::npos);
  EXPECT_EQ(
      std::count(a.table.begin() + static_cast<std::ptrdiff_t>(header) + 1, a.table.end(), '\n'),
      static_cast<std::ptrdiff_t>(points + 1));

  const std::vector<std::string> small = {"--points", measuredPoints, "--eps",    "0.3,0.6",
                                          "--phi",    "0:350:10",     "--format", "json"};
  EXPECT_TRUE(scanToFile(small).table == scanToFile(small).table);
}

// Every point of a longer grid with two values of eps is the library's, in
// grid order (the parts, their threads and slots join without a gap, and a
// part that starts within the eps axis starts at the right point).
TEST(LibraryValues, EveryRowOfAScanOfManyParts) {
  const ScanResult scan = scanToFile({"--W", "1.5:2.5:0.02", "--Q2", "0.1:2.0:0.1", "--theta",
                                      "0:175:5", "--eps", "0.3,0.9", "--jobs", "2"});
  const Table table = parseCsv(scan.table);
  const std::size_t nW = 51, nQ2 = 20, nTheta = 36;
  const double epsilons[2] = {0.3, 0.9};
  ASSERT_EQ(table.rows.size(), nW * nQ2 * nTheta * 2);
  const std::size_t dsigL = table.column("dsigL_dt_ub_per_GeV2");
  const std::size_t dsigU = table.column("dsigU_dt_ub_per_GeV2");
  const std::size_t minusT = table.column("minus_t_GeV2");
  const std::size_t eps = table.column("eps");
  std::size_t row = 0;
  for (std::size_t i = 0; i < nW; ++i) {
    for (std::size_t j = 0; j < nQ2; ++j) {
      for (std::size_t k = 0; k < nTheta; ++k) {
        const double theta = static_cast<double>(k * 5) * 0x1.921fb6p+1 / 180.0;
        const PointResult p = evaluateAtAngle(cutoffs, 1.5 + static_cast<double>(i) * 0.02,
                                              0.1 + static_cast<double>(j) * 0.1, theta);
        for (const double e : epsilons) {
          ASSERT_TRUE(same(p.dsigL_dt, readNumber(table.rows[row][dsigL]))) << row;
          ASSERT_TRUE(same(p.minusT, readNumber(table.rows[row][minusT]))) << row;
          ASSERT_TRUE(same(e, readNumber(table.rows[row][eps]))) << row;
          ASSERT_TRUE(same(dsigmaU_dt(p, e), readNumber(table.rows[row][dsigU]))) << row;
          ++row;
        }
      }
    }
  }
}

// Several cut-off sets (--cutoffs repeated, and several sets after one):
// each set's grid in turn, every row the library's value with the set named
// in its columns; parts of the scan straddle the sets' boundaries.
TEST(LibraryValues, SeveralCutoffSetsOutermost) {
  const std::vector<Cutoffs> sets = {cutoffs, {0.5, 0.8, 0.843}, {0.6, 0.7, 0.9}};
  const ScanResult scan =
      scanToFile({"--cutoffs", "0.5,0.8,0.843", "0.6,0.7,0.9", "--W", "2.22,3", "--Q2", "1.6",
                  "--t", "0.01:15:0.01", "--eps", "0.4", "--jobs", "2"});
  const Table table = parseCsv(scan.table);
  const std::size_t nW = 2, nT = 1500;
  ASSERT_EQ(table.rows.size(), sets.size() * nW * nT);
  ASSERT_EQ(table.header.at(0), "Lambda_pi_GeV");
  const std::size_t columns[] = {
      table.column("Lambda_pi_GeV"),        table.column("Lambda_rho_GeV"),
      table.column("Lambda_N_GeV"),         table.column("W_GeV"),
      table.column("minus_t_GeV2"),         table.column("dsigT_dt_ub_per_GeV2"),
      table.column("dsigL_dt_ub_per_GeV2"), table.column("dsigU_dt_ub_per_GeV2")};
  const std::size_t status = table.column("status");
  std::size_t row = 0;
  std::size_t ok = 0;
  for (const Cutoffs& set : sets) {
    for (const double W : {2.22, 3.0}) {
      for (std::size_t k = 0; k < nT; ++k, ++row) {
        const double t = 0.01 + static_cast<double>(k) * 0.01;
        const PointResult p = evaluateAtMinusT(set, W, 1.6, t);
        const double expected[] = {set.pion, set.rho,    set.nucleon, W,
                                   t,        p.dsigT_dt, p.dsigL_dt,  dsigmaU_dt(p, 0.4)};
        for (std::size_t c = 0; c < std::size(columns); ++c) {
          ASSERT_TRUE(same(expected[c], readNumber(table.rows[row][columns[c]])))
              << row << " " << table.header[columns[c]];
        }
        ASSERT_EQ(table.rows[row][status], statusText(p.status)) << row;
        ok += p.status == Status::ok ? 1 : 0;
      }
    }
  }
  EXPECT_NE(std::find(table.comments.begin(), table.comments.end(),
                      "# cutoffs: 3 sets (Lambda_pi, Lambda_rho, Lambda_N) in GeV, the grid's "
                      "outermost axis, each row's set in its columns Lambda_pi_GeV, "
                      "Lambda_rho_GeV, Lambda_N_GeV: (0.6, 0.8, 0.843), (0.5, 0.8, 0.843), (0.6, "
                      "0.7, 0.9)"),
            table.comments.end());
  EXPECT_NE(std::find(table.comments.begin(), table.comments.end(),
                      "# points: 9000, the outer product of the cut-off sets (3 sets), W (2 "
                      "values), Q2 (1 value), -t (1500 values), eps (1 value) in this order, the "
                      "last varying fastest"),
            table.comments.end());
  EXPECT_GT(ok, 0u);
  EXPECT_LT(ok, row);
  // JSON: the sets as an array in grid order.
  const ScanResult json = scanToFile({"--cutoffs", "0.5,0.8,0.843", "--W", "2.22", "--Q2", "1.6",
                                      "--t", "0.2", "--format", "json"},
                                     "out.json");
  const nlohmann::json sets_GeV =
      nlohmann::json::parse(json.table).at("metadata").at("cutoffs_GeV");
  ASSERT_EQ(sets_GeV.size(), 2u);
  EXPECT_EQ(sets_GeV[1].at("pion").get<double>(), 0.5);
  // One set as three words is the set with commas.
  const std::vector<std::string> grid = {"--W", "2.22", "--Q2", "1.6", "--t", "0.2"};
  TemporaryDirectory dir;
  std::vector<std::string> words = {"scan", "--cutoffs", "0.6", "0.8", "0.843"};
  words.insert(words.end(), grid.begin(), grid.end());
  const ArgumentRun spaced = runWithArguments(dir.path, words);
  const ArgumentRun commas = runWithArguments(dir.path, scanArguments(grid));
  EXPECT_EQ(spaced.exitStatus, 0);
  const auto rows = [](const std::string& text) { return text.substr(text.find("\n# cutoffs")); };
  EXPECT_EQ(rows(spaced.stdoutText), rows(commas.stdoutText));
}

// The band (--band): after each cross section its least and greatest value
// over the nine sets (Lambda_pi, Lambda_rho + {-r, 0, r}, Lambda_N + {-n, 0,
// n}), NaN values passed over, NaN where the centre is not ok; here with a
// Lambda_rho - r below zero, whose sets are not ok, and with several sets.
TEST(LibraryValues, BandColumns) {
  const std::vector<Cutoffs> centres = {cutoffs, {0.6, 0.05, 0.843}};
  const double r = 0.1, n = 0.25;
  const ScanResult scan = scanToFile({"--cutoffs", "0.6,0.05,0.843", "--W", "2.22", "--Q2", "1.6",
                                      "--t", "0.05:2:0.15", "--eps", "0.3", "--phi", "30", "--band",
                                      "--rho-range", "0.1", "--nucleon-range", "0.25"});
  const Table table = parseCsv(scan.table);
  ASSERT_EQ(table.rows.size(), 2u * 14);
  const std::vector<std::string> stems = {"dsigT_dt",  "dsigL_dt", "dsigTT_dt",
                                          "dsigLT_dt", "dsigU_dt", "dsig_dt"};
  std::size_t row = 0, notOk = 0;
  for (const Cutoffs& c : centres) {
    for (int k = 0; k < 14; ++k, ++row) {
      const double t = 0.05 + k * 0.15;
      const auto values = [&](const Cutoffs& set) {
        const PointResult p = evaluateAtMinusT(set, 2.22, 1.6, t);
        return std::vector<double>{p.dsigT_dt,  p.dsigL_dt,         p.dsigTT_dt,
                                   p.dsigLT_dt, dsigmaU_dt(p, 0.3), dsigma_dt(p, 0.3, 30.0)};
      };
      std::vector<double> lo, hi;
      int set = 0;
      for (const double rho : {c.rho - r, c.rho, c.rho + r}) {
        for (const double nucleon : {c.nucleon - n, c.nucleon, c.nucleon + n}) {
          const std::vector<double> v = values({c.pion, rho, nucleon});
          if (set++ == 0) {
            lo = hi = v;
          }
          for (std::size_t q = 0; q < v.size(); ++q) {
            lo[q] = v[q] < lo[q] || std::isnan(lo[q]) ? v[q] : lo[q];
            hi[q] = v[q] > hi[q] || std::isnan(hi[q]) ? v[q] : hi[q];
          }
        }
      }
      const PointResult centre = evaluateAtMinusT(c, 2.22, 1.6, t);
      notOk += centre.status != Status::ok ? 1 : 0;
      for (std::size_t q = 0; q < stems.size(); ++q) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        EXPECT_TRUE(same(centre.status == Status::ok ? lo[q] : nan,
                         table.number(row, stems[q] + "_min_ub_per_GeV2")))
            << row << " " << stems[q];
        EXPECT_TRUE(same(centre.status == Status::ok ? hi[q] : nan,
                         table.number(row, stems[q] + "_max_ub_per_GeV2")))
            << row << " " << stems[q];
      }
    }
  }
  EXPECT_GT(notOk, 0u);
  // The columns in order: each cross section followed by its edges.
  const auto at = [&](const std::string& name) {
    return std::find(table.header.begin(), table.header.end(), name) - table.header.begin();
  };
  EXPECT_EQ(at("dsigL_dt_min_ub_per_GeV2"), at("dsigL_dt_ub_per_GeV2") + 1);
  EXPECT_EQ(at("dsigL_dt_max_ub_per_GeV2"), at("dsigL_dt_ub_per_GeV2") + 2);
  EXPECT_EQ(table.header.back(), "status");
}

// The output file appears only when complete and nothing else is left in the
// folder; a file it replaces keeps its permissions and, where the process
// may set them, its owner and group; a new file has the permissions of a new
// file.
TEST(OutputFile, ReplacedWhenComplete) {
  struct Case {
    const char* name;
    bool existing;  // out.csv holds "earlier" before the run
    mode_t mode;    // its permissions
    uid_t owner;    // and its owner and group (root when 0)
    gid_t group;
    bool asNobody;      // the scan runs as uid/gid 65534
    mode_t mode_after;  // the table's permissions, owner and group
    uid_t owner_after;
    gid_t group_after;
  };
  constexpr uid_t nobody = 65534;
  const std::vector<Case> cases = {
      {"a new file (umask 022)", false, 0, 0, 0, false, 0644, 0, 0},
      {"an earlier file", true, 0644, 0, 0, false, 0644, 0, 0},
      {"another user's private file, replaced by root", true, 0600, nobody, nobody, false, 0600,
       nobody, nobody},
      {"root's file in the user's group, replaced by the user", true, 0660, 0, nobody, true, 0660,
       nobody, nobody},
  };
  RunSetup asNobody;
  asNobody.unprivileged = true;
  const bool nobodyRuns = canRunUnprivileged() && [&] {
    TemporaryDirectory probe(true);
    return runWithArguments(probe.path, {"--version"}, asNobody).exitStatus == 0;
  }();
  for (const Case& k : cases) {
    if ((k.owner != 0 && !canRunUnprivileged()) || (k.asNobody && !nobodyRuns)) {
      continue;  // owners need root, and the program must start as uid 65534
    }
    TemporaryDirectory dir(true);
    const std::string out = dir.file("out.csv");
    if (k.existing) {
      writeFile(out, "earlier\n");
      ASSERT_EQ(::chown(out.c_str(), k.owner, k.group), 0);
      ASSERT_EQ(::chmod(out.c_str(), k.mode), 0);
    }
    RunSetup setup;
    setup.unprivileged = k.asNobody;
    const mode_t mask = ::umask(022);
    const ArgumentRun run = runWithArguments(
        dir.path, scanArguments({"--W", "2.22", "--Q2", "1.6", "--t", "0.2", "-o", "out.csv"}),
        setup);
    ::umask(mask);
    EXPECT_EQ(run.exitStatus, 0) << k.name << ": " << run.stderrText;
    EXPECT_EQ(readFile(out).rfind("# pion_electroproduction 1.2.0 scan\n", 0), 0u) << k.name;
    EXPECT_EQ(directoryEntries(dir.path), std::vector<std::string>{"out.csv"}) << k.name;
    struct stat status {};
    ASSERT_EQ(::stat(out.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, k.mode_after) << k.name;
    if (canRunUnprivileged()) {
      EXPECT_EQ(status.st_uid, k.owner_after) << k.name;
      EXPECT_EQ(status.st_gid, k.group_after) << k.name;
    }
  }
}

// A symbolic link stays and the file it names is replaced in its own folder
// (created there when the link dangles); a hard-linked file is replaced
// under the name given, its other name keeps the old file; a loop of links,
// and a link another user has put into a world-writable sticky folder, are
// refused.
TEST(OutputFile, LinksFollowed) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // (link, what it names)
    std::vector<std::string> earlier;                        // files holding "earlier"
    std::string target;                                      // the -o argument
    std::string written;                           // the file that holds the table; empty: an error
    std::vector<std::string> entries, entriesOfD;  // the folder and its subfolder d after
  };
  const std::vector<Case> cases = {
      {"a link to a file",
       {{"link.csv", "d/real.csv"}},
       {"d/real.csv"},
       "link.csv",
       "d/real.csv",
       {"d", "link.csv"},
       {"real.csv"}},
      {"a dangling link",
       {{"link.csv", "d/new.csv"}},
       {},
       "link.csv",
       "d/new.csv",
       {"d", "link.csv"},
       {"new.csv"}},
      {"a chain of links",
       {{"link.csv", "d/link2.csv"}, {"d/link2.csv", "real.csv"}},
       {"d/real.csv"},
       "link.csv",
       "d/real.csv",
       {"d", "link.csv"},
       {"link2.csv", "real.csv"}},
      {"a link named relative to its folder",
       {{"d/link.csv", "real.csv"}},
       {"d/real.csv", "real.csv"},
       "d/link.csv",
       "d/real.csv",
       {"d", "real.csv"},
       {"link.csv", "real.csv"}},
      {"a loop of links",
       {{"loop.csv", "loop2.csv"}, {"loop2.csv", "loop.csv"}},
       {},
       "loop.csv",
       "",
       {"d", "loop.csv", "loop2.csv"},
       {}},
  };
  for (const Case& k : cases) {
    TemporaryDirectory dir;
    std::filesystem::create_directory(dir.file("d"));
    for (const std::string& e : k.earlier) {
      writeFile(dir.file(e), "earlier\n");
    }
    for (const auto& [link, named] : k.links) {
      ASSERT_EQ(::symlink(named.c_str(), dir.file(link).c_str()), 0) << k.name;
    }
    const ArgumentRun run = runWithArguments(
        dir.path, scanArguments({"--W", "2.22", "--Q2", "1.6", "--t", "0.2", "-o", k.target}));
    if (k.written.empty()) {
      EXPECT_EQ(run.exitStatus, 2) << k.name;
      EXPECT_EQ(run.stderrText, "pion_electroproduction: scan: cannot write the output file '" +
                                    k.target + "': Too many levels of symbolic links\n")
          << k.name;
    } else {
      EXPECT_EQ(run.exitStatus, 0) << k.name << ": " << run.stderrText;
      EXPECT_EQ(readFile(dir.file(k.written)).rfind("# pion_electroproduction", 0), 0u) << k.name;
    }
    for (const auto& [link, named] : k.links) {
      std::error_code error;
      EXPECT_EQ(std::filesystem::read_symlink(dir.file(link), error), named) << k.name;
    }
    for (const std::string& e : k.earlier) {
      if (e != k.written) {
        EXPECT_EQ(readFile(dir.file(e)), "earlier\n") << k.name << ": " << e;
      }
    }
    EXPECT_EQ(directoryEntries(dir.path), k.entries) << k.name;
    EXPECT_EQ(directoryEntries(dir.file("d")), k.entriesOfD) << k.name;
  }

  // A hard link: out.csv is the table, other.csv still the earlier file.
  TemporaryDirectory dir;
  writeFile(dir.file("out.csv"), "earlier\n");
  ASSERT_EQ(::link(dir.file("out.csv").c_str(), dir.file("other.csv").c_str()), 0);
  const ArgumentRun hard = runWithArguments(
      dir.path, scanArguments({"--W", "2.22", "--Q2", "1.6", "--t", "0.2", "-o", "out.csv"}));
  EXPECT_EQ(hard.exitStatus, 0) << hard.stderrText;
  EXPECT_EQ(readFile(dir.file("out.csv")).rfind("# pion_electroproduction", 0), 0u);
  EXPECT_EQ(readFile(dir.file("other.csv")), "earlier\n");
  EXPECT_EQ(directoryEntries(dir.path), (std::vector<std::string>{"other.csv", "out.csv"}));

  // Another user's link in a sticky folder open to all (as /tmp), to a file
  // of root's: not followed.
  if (canRunUnprivileged()) {
    TemporaryDirectory shared;
    ::chmod(shared.path.c_str(), 01777);
    writeFile(dir.file("root.csv"), "earlier\n");
    const std::string planted = shared.file("out.csv");
    ASSERT_EQ(::symlink(dir.file("root.csv").c_str(), planted.c_str()), 0);
    ASSERT_EQ(::lchown(planted.c_str(), 65534, 65534), 0);
    const ArgumentRun run = runWithArguments(
        dir.path, scanArguments({"--W", "2.22", "--Q2", "1.6", "--t", "0.2", "-o", planted}));
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.stderrText, "pion_electroproduction: scan: cannot write the output file '" +
                                  planted + "': Permission denied\n");
    EXPECT_EQ(readFile(dir.file("root.csv")), "earlier\n");
    EXPECT_EQ(directoryEntries(shared.path), std::vector<std::string>{"out.csv"});
  }
}

// A target that names a descriptor the program was given, or the file that
// standard output or standard error has open, is written through that
// descriptor (here appending to a log), never replaced.
TEST(OutputFile, OpenDescriptorsWrittenThrough) {
  struct Case {
    std::string target;
    int descriptor;  // appends to log.txt
  };
  const std::vector<Case> cases = {
      {"/dev/stdout", 1}, {"/dev/fd/1", 1},       {"/proc/self/fd/1", 1}, {"log.txt", 1},
      {"/dev/stderr", 2}, {"/proc/self/fd/2", 2}, {"log.txt", 2},         {"/dev/fd/3", 3},
  };
  for (const Case& k : cases) {
    const std::string name = k.target + " on descriptor " + std::to_string(k.descriptor);
    TemporaryDirectory dir;
    writeFile(dir.file("log.txt"), "old log\n");
    RunSetup setup;
    setup.appendedDescriptors = {{k.descriptor, dir.file("log.txt")}};
    const ArgumentRun run = runWithArguments(
        dir.path, scanArguments({"--W", "2.22", "--Q2", "1.6", "--t", "0.2", "-o", k.target}),
        setup);
    EXPECT_EQ(run.exitStatus, 0) << name << ": " << run.stderrText;
    const std::string log = readFile(dir.file("log.txt"));
    EXPECT_EQ(log.rfind("old log\n# pion_electroproduction 1.2.0 scan\n", 0), 0u) << name << log;
    const std::string summary = "scan: 1 point, 1 ok\n";
    if (k.descriptor == 2) {
      EXPECT_EQ(log.substr(log.size() - summary.size()), summary) << name;
    } else {
      EXPECT_EQ(run.stderrText, summary) << name;
    }
    const std::string table =
        log.substr(8, log.size() - 8 - (k.descriptor == 2 ? summary.size() : 0));
    EXPECT_EQ(parseCsv(table).rows.size(), 1u) << name;
    EXPECT_EQ(directoryEntries(dir.path), std::vector<std::string>{"log.txt"}) << name;
  }
  // A descriptor that is not open for writing.
  TemporaryDirectory dir;
  const ArgumentRun closed = runWithArguments(
      dir.path, scanArguments({"--W", "2.22", "--Q2", "1.6", "--t", "0.2", "-o", "/dev/fd/7"}));
  EXPECT_EQ(closed.exitStatus, 2);
  EXPECT_EQ(closed.stderrText,
            "pion_electroproduction: scan: cannot write the output file '/dev/fd/7': Bad file "
            "descriptor\n");
}

// The longest name a file may have is an output file's name like any other
// (the temporary file beside it has a short name of its own).
TEST(OutputFile, LongestName) {
  TemporaryDirectory dir;
  const long longest = ::pathconf(dir.path.c_str(), _PC_NAME_MAX);
  ASSERT_GT(longest, 12);
  const std::string name = std::string(static_cast<std::size_t>(longest) - 4, 'n') + ".csv";
  writeFile(dir.file(name), "earlier\n");
  const ScanResult scan = scanToFile({"--W", "2.22", "--Q2", "1.6", "--t", "0.2"}, name);
  EXPECT_EQ(scan.table.rfind("# pion_electroproduction 1.2.0 scan\n", 0), 0u);
}

// Each error: status 2, one line on standard error naming the option or the
// file (and line), nothing on standard output, and the output file as it was.
TEST(Errors, OneLineStatusTwoNothingWritten) {
  struct Case {
    const char* name;               // what is wrong
    std::vector<std::string> args;  // after "scan" (out.csv is the output, if any)
    std::string points;             // content of points.csv, when the args name it
    std::string expected;           // part of the message
  };
  const std::string c = cutoffsText;
  const std::vector<std::string> grid = {"--W", "2.22", "--Q2", "1.6", "--t", "0.2"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"--cutoffs", c, "-o", "out.csv"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  auto gridWith = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = grid;
    args.insert(args.end(), extra.begin(), extra.end());
    return with(args);
  };
  const std::string header = "W_GeV,Q2_GeV2,minus_t_GeV2\n";
  const std::vector<Case> cases = {
      {"unknown option", gridWith({"--bogus"}), "", "--bogus"},
      {"stray argument", gridWith({"extra"}), "", "extra"},
      {"missing cut-offs", {"--W", "2", "--Q2", "1", "--t", "0.2"}, "", "--cutoffs is required"},
      {"two cut-offs",
       {"--cutoffs", "0.6,0.8", "--W", "2", "--Q2", "1", "--t", "0.2"},
       "",
       "--cutoffs"},
      {"negative cut-off",
       {"--cutoffs", "0.6,-0.8,0.843", "--W", "2", "--Q2", "1", "--t", "1"},
       "",
       "--cutoffs"},
      {"malformed number", with({"--W", "2.2x", "--Q2", "1.6", "--t", "0.2"}), "", "--W: "},
      {"not a finite number", with({"--W", "2.22", "--Q2", "nan", "--t", "0.2"}), "", "--Q2: "},
      {"number that underflows", with({"--W", "1e-400", "--Q2", "1.6", "--t", "0.2"}), "",
       "--W: the number '1e-400' underflows"},
      {"number that overflows", with({"--W", "2.22", "--Q2", "1.6", "--t", "0:1e400:1"}), "",
       "--t: the number '1e400' as the stop of the range '0:1e400:1' overflows"},
      {"range starting above its stop", with({"--W", "2.22", "--Q2", "1.6", "--t", "1:0:0.1"}), "",
       "--t: "},
      {"range with a zero step", with({"--W", "2.22", "--Q2", "1.6", "--theta", "0:10:0"}), "",
       "--theta: "},
      {"range with two parts", with({"--W", "2.22", "--Q2", "1.6", "--t", "0:1"}), "", "--t: "},
      {"range with two parts in a mixed list",
       with({"--W", "2.22", "--Q2", "1.6", "--t", "0.1,0:1"}), "",
       "--t: malformed range '0:1' (expected start:stop:step) in '0.1,0:1'"},
      {"several cut-off sets with a points file",
       {"--cutoffs", c, "0.5,0.8,0.843", "--points", "points.csv", "-o", "out.csv"},
       header + "2.22,1.6,0.2\n",
       "--cutoffs: several cut-off sets need a grid"},
      {"a malformed cut-off set among several",
       {"--cutoffs", c, "0.5,0.8", "--W", "2", "--Q2", "1", "--t", "0.2", "-o", "out.csv"},
       "",
       "--cutoffs: '0.5,0.8': expected three cut-offs"},
      {"a band range below zero", gridWith({"--band", "--rho-range", "-0.1"}), "",
       "--rho-range: the range must not be negative"},
      {"a band range that is not a number", gridWith({"--band", "--nucleon-range", "x"}), "",
       "--nucleon-range: malformed number 'x'"},
      {"a band range without --band", gridWith({"--rho-range", "0.1"}), "", "--rho-range"},
      {"tmin with two W values", with({"--W", "2.22,2.4", "--Q2", "1.6", "--t", "tmin:1:0.1"}), "",
       "--t: a range from tmin needs a single --W and a single --Q2 value"},
      {"tmin above the stop", with({"--W", "2.22", "--Q2", "1.6", "--t", "tmin:0.05:0.01"}), "",
       "--t: the range 'tmin:0.05:0.01' starts above its stop (-t_min = 0.0929"},
      {"tmin below threshold", with({"--W", "1", "--Q2", "1.6", "--t", "tmin:1:0.1"}), "",
       "--t: tmin: -t_min is not defined at W = 1 GeV, Q2 = 1.6 GeV^2 (below threshold)"},
      {"tmin in theta", with({"--W", "2.22", "--Q2", "1.6", "--theta", "tmin:1:0.1"}), "",
       "--theta: "},
      {"empty value in a list", gridWith({"--eps", "0.5,,0.6"}), "", "--eps: "},
      {"empty grid axis", with({"--W", "", "--Q2", "1.6", "--t", "0.2"}), "", "--W: "},
      {"no angle", with({"--W", "2.22", "--Q2", "1.6"}), "", "--t or --theta is required"},
      {"-t and theta", gridWith({"--theta", "10"}), "", "--theta"},
      {"phi without eps", gridWith({"--phi", "10"}), "", "--phi needs --eps"},
      {"unknown format", gridWith({"--format", "xml"}), "", "--format"},
      {"no threads", gridWith({"--jobs", "0"}), "", "--jobs"},
      {"a grid of 10^18 points", with({"--W", "1:2:1e-9", "--Q2", "1:2:1e-9", "--t", "0.2"}), "",
       "the grid has 1000000004000000004 points, more than 1000000000 (--max-points"},
      {"a grid above --max-points",
       with({"--W", "2.22", "--Q2", "1.6", "--t", "0.1:0.2:0.01", "--max-points", "10"}), "",
       "the grid has 11 points, more than 10 (--max-points"},
      {"a points file above --max-points", with({"--points", "points.csv", "--max-points", "2"}),
       header + "2.22,1.6,0.2\n2.22,1.6,0.3\n2.22,1.6,0.4\n",
       "the points file 'points.csv' gives more than 2 points"},
      {"no points allowed", gridWith({"--max-points", "0"}), "", "--max-points"},
      {"grid and points file", gridWith({"--points", "points.csv"}), header + "2,1,0.2\n",
       "--points"},
      {"unreadable points file", with({"--points", "missing.csv"}), "",
       "'missing.csv': No such file or directory"},
      {"points file with a header only", with({"--points", "points.csv"}), header,
       "points.csv: no points"},
      {"empty points file", with({"--points", "points.csv"}), "", "points.csv: no header"},
      {"missing column", with({"--points", "points.csv"}), "W_GeV,minus_t_GeV2\n2,0.2\n",
       "points.csv:1: no Q2 column"},
      {"malformed number in a row", with({"--points", "points.csv"}),
       header + "2.22,1.6,0.2\n2.22,1.6,0.2\n2.22,x1.6,0.2\n",
       "points.csv:4: column 'Q2_GeV2': malformed number 'x1.6'"},
      {"empty field", with({"--points", "points.csv"}), header + "2.22,,0.2\n",
       "points.csv:2: column 'Q2_GeV2': no value"},
      {"wrong field count", with({"--points", "points.csv"}), header + "2.22,1.6\n",
       "points.csv:2: 2 fields, the header (line 1) has 3"},
      {"too many fields", with({"--points", "points.csv"}), header + "2.22,1.6,0.2,9\n",
       "points.csv:2: 4 fields, the header (line 1) has 3"},
      {"a NUL byte", with({"--points", "points.csv"}),
       header + "2.22,1.6,0.2\n" + std::string("2.22,1.6\0,0.2\n", 14),
       "points.csv:3: a NUL byte (the file is not text)"},
      {"a line above 1 MiB", with({"--points", "points.csv"}),
       header + "2.22,1.6,0.2\n2.22,1.6," + std::string((1 << 20) - 8, '0') + "\n",
       "points.csv:3: the line is longer than 1048576 bytes"},
      {"unclosed quote", with({"--points", "points.csv"}), header + "\"2.22,1.6,0.2\n",
       "points.csv:2: a quoted field"},
      {"two -t columns", with({"--points", "points.csv"}), "W,Q2,t,minus_t\n2,1,0.2,0.2\n",
       "points.csv:1: both 't' and 'minus_t'"},
      {"column named by --columns missing", with({"--points", "points.csv", "--columns", "W=Wc"}),
       header + "2.22,1.6,0.2\n", "points.csv:1: no column 'Wc'"},
      {"unknown --columns key", with({"--points", "points.csv", "--columns", "X=W_GeV"}),
       header + "2.22,1.6,0.2\n", "--columns: unknown key 'X'"},
      {"eps twice", with({"--points", "points.csv", "--eps", "0.5"}),
       "W,Q2,t,eps\n2.22,1.6,0.2,0.5\n", "--eps: the points file"},
      {"photon energy below threshold", with({"--Egamma", "5,0.15", "--t", "0.2"}), "",
       "--Egamma: Egamma = 0.15 GeV is at or below the pi+ n threshold, Egamma = "
       "0.15143694094639537 GeV"},
      {"photon energy below threshold in a range", with({"--Egamma", "0.1:10:1", "--t", "0.2"}), "",
       "--Egamma: Egamma = 0.1 GeV is at or below"},
      {"negative photon energy", with({"--Egamma", "-5", "--t", "0.2"}), "",
       "--Egamma: a photon energy must be a finite number >= 0 GeV, not -5"},
      {"photon energy with W", with({"--Egamma", "5", "--W", "2", "--t", "0.2"}), "", "--Egamma"},
      {"photon energy with Q2", with({"--Egamma", "5", "--Q2", "0", "--t", "0.2"}), "", "--Egamma"},
      // At Q2 = 0 --eps is the photons' degree of linear polarisation: each
      // value, or a range's either end, outside [0, 1] refuses the run.
      {"polarisation degree above one", with({"--Egamma", "5", "--t", "0.2", "--eps", "0.5,1.5"}),
       "",
       "--eps: at Q2 = 0 eps is the degree of linear polarisation P of the photons, which must "
       "lie in [0, 1], not P = 1.5"},
      {"polarisation degree range ending above one",
       with({"--W", "2.2", "--Q2", "0", "--t", "0.2", "--eps", "0:1.2:0.6"}), "", "not P = 1.2"},
      {"polarisation degree range starting below zero",
       with({"--Egamma", "5", "--t", "0.2", "--eps", "0.5,-0.5:1:0.5"}), "", "not P = -0.5"},
      {"beam asymmetry of virtual photons",
       with({"--W", "2.2", "--Q2", "0,1.6", "--t", "0.2", "--beam-asymmetry"}), "",
       "--beam-asymmetry: the column is the real photon's: it needs --Egamma, or --Q2 0"},
      {"output folder missing",
       {"--cutoffs", c, "--W", "2", "--Q2", "1", "--t", "0.2", "-o", "no/such/folder/out.csv"},
       "",
       "cannot create the output file 'no/such/folder/out.csv'"},
  };
  for (const Case& k : cases) {
    TemporaryDirectory dir;
    writeFile(dir.file("out.csv"), "earlier\n");
    if (std::find(k.args.begin(), k.args.end(), "points.csv") != k.args.end()) {
      writeFile(dir.file("points.csv"), k.points);
    }
    std::vector<std::string> args = k.args;
    args.insert(args.begin(), "scan");
    const ArgumentRun run = runWithArguments(dir.path, args);
    EXPECT_EQ(run.exitStatus, 2) << k.name;
    EXPECT_EQ(run.stdoutText, "") << k.name;
    EXPECT_NE(run.stderrText.find(k.expected), std::string::npos)
        << k.name << ": " << run.stderrText;
    EXPECT_EQ(std::count(run.stderrText.begin(), run.stderrText.end(), '\n'), 1)
        << k.name << ": " << run.stderrText;
    EXPECT_EQ(run.stderrText.rfind("pion_electroproduction: ", 0), 0u) << k.name;
    EXPECT_EQ(readFile(dir.file("out.csv")), "earlier\n") << k.name;
    std::vector<std::string> left = directoryEntries(dir.path);
    std::erase(left, "points.csv");
    EXPECT_EQ(left, std::vector<std::string>{"out.csv"}) << k.name;
  }
}

// Write failures: a full device, a closed pipe on standard output.
TEST(Errors, WriteFailures) {
  TemporaryDirectory dir;
  const std::vector<std::string> big =
      scanArguments({"--W", "2.0:2.3:0.01", "--Q2", "1.6", "--theta", "0:179:1"});
  if (fileExists("/dev/full")) {
    std::vector<std::string> args = big;
    args.insert(args.end(), {"-o", "/dev/full"});
    const ArgumentRun full = runWithArguments(dir.path, args);
    EXPECT_EQ(full.exitStatus, 2);
    EXPECT_EQ(full.stderrText,
              "pion_electroproduction: scan: cannot write the output file '/dev/full': No space "
              "left on device\n");
  }
  RunSetup closedPipe;
  closedPipe.stdoutKind = StdoutKind::closedPipe;
  const ArgumentRun pipe = runWithArguments(dir.path, big, closedPipe);
  EXPECT_EQ(pipe.exitStatus, 2);
  EXPECT_EQ(pipe.stderrText,
            "pion_electroproduction: scan: cannot write standard output: Broken pipe\n");
  EXPECT_TRUE(directoryEntries(dir.path).empty());

  // A file-size limit (ulimit -f) on a file and on standard output: the
  // temporary file is removed, the file is as it was.
  RunSetup limited;
  limited.limits = {{RLIMIT_FSIZE, 100000}};
  writeFile(dir.file("out.csv"), "earlier\n");
  std::vector<std::string> toFile = big;
  toFile.insert(toFile.end(), {"-o", "out.csv"});
  const ArgumentRun tooLarge = runWithArguments(dir.path, toFile, limited);
  EXPECT_EQ(tooLarge.exitStatus, 2) << tooLarge.signal;
  EXPECT_EQ(tooLarge.stderrText,
            "pion_electroproduction: scan: cannot write the output file 'out.csv': File too "
            "large\n");
  EXPECT_EQ(readFile(dir.file("out.csv")), "earlier\n");
  EXPECT_EQ(directoryEntries(dir.path), std::vector<std::string>{"out.csv"});
  const ArgumentRun stdoutTooLarge = runWithArguments(dir.path, big, limited);
  EXPECT_EQ(stdoutTooLarge.exitStatus, 2) << stdoutTooLarge.signal;
  EXPECT_EQ(stdoutTooLarge.stderrText,
            "pion_electroproduction: scan: cannot write standard output: File too large\n");
}

// Permissions, as an unprivileged user: a points file that cannot be read, a
// folder and a file that cannot be written.
TEST(Errors, Permissions) {
  if (!canRunUnprivileged()) {
    GTEST_SKIP() << "switching to an unprivileged user needs root";
  }
  TemporaryDirectory dir(true);
  writeFile(dir.file("points.csv"), "W,Q2,t\n2.22,1.6,0.2\n");
  ::chmod(dir.file("points.csv").c_str(), 0600);
  RunSetup asNobody;
  asNobody.unprivileged = true;
  const ArgumentRun probe = runWithArguments(dir.path, {"--version"}, asNobody);
  if (probe.exitStatus != 0) {
    GTEST_SKIP() << "the program cannot be started as uid 65534 from its build folder";
  }
  const ArgumentRun unreadable = runWithArguments(
      dir.path, scanArguments({"--points", "points.csv", "-o", "/tmp/never-written.csv"}),
      asNobody);
  EXPECT_EQ(unreadable.exitStatus, 2);
  EXPECT_EQ(unreadable.stderrText,
            "pion_electroproduction: scan: cannot read the points file 'points.csv': Permission "
            "denied\n");

  TemporaryDirectory closed(true);
  ::chmod(closed.path.c_str(), 0555);
  const std::vector<std::string> grid = {"--W", "2.22", "--Q2", "1.6", "--t", "0.2", "-o"};
  std::vector<std::string> intoClosed = scanArguments(grid);
  intoClosed.push_back(closed.file("out.csv"));
  const ArgumentRun folder = runWithArguments(dir.path, intoClosed, asNobody);
  EXPECT_EQ(folder.exitStatus, 2);
  EXPECT_EQ(folder.stderrText, "pion_electroproduction: scan: cannot create the output file '" +
                                   closed.file("out.csv") + "': Permission denied\n");
  EXPECT_TRUE(directoryEntries(closed.path).empty());

  writeFile(dir.file("kept.csv"), "earlier\n");
  ::chmod(dir.file("kept.csv").c_str(), 0644);
  std::vector<std::string> ontoKept = scanArguments(grid);
  ontoKept.push_back("kept.csv");
  const ArgumentRun file = runWithArguments(dir.path, ontoKept, asNobody);
  EXPECT_EQ(file.exitStatus, 2);
  EXPECT_EQ(file.stderrText,
            "pion_electroproduction: scan: cannot write the output file 'kept.csv': Permission "
            "denied\n");
  EXPECT_EQ(readFile(dir.file("kept.csv")), "earlier\n");
}

// Stops the program while its temporary output file is in `folder` (beside
// out.csv), sends it `signal` and lets it go on; false when the program
// ended before a temporary file could be seen.
bool signalWhileWriting(const RunningProgram& program, const std::string& folder, int signal) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(program.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid != 0) {
      return false;
    }
    if (directoryEntries(folder).size() > 1) {
      ::kill(program.pid, SIGSTOP);
      info = siginfo_t{};
      ::waitid(P_PID, static_cast<id_t>(program.pid), &info, WSTOPPED | WEXITED | WNOWAIT);
      const bool caught = info.si_code == CLD_STOPPED && directoryEntries(folder).size() > 1;
      if (caught) {
        ::kill(program.pid, signal);
      }
      ::kill(program.pid, SIGCONT);
      return caught;
    }
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// A signal that ends the program while it writes a file removes the
// temporary file, and the file is as it was; a signal that was ignored when
// the program started (nohup) stays ignored, and the scan completes.
TEST(Signals, TemporaryFileRemovedIgnoredSignalsKept) {
  struct Case {
    int signal;
    bool ignoredAtStart;
  };
  const std::vector<Case> cases = {
      {SIGHUP, false},  {SIGINT, false},  {SIGQUIT, false}, {SIGTERM, false}, {SIGUSR1, false},
      {SIGUSR2, false}, {SIGALRM, false}, {SIGHUP, true},   {SIGINT, true},
  };
  const std::size_t points = 50 * 2 * 717;
  for (const Case& k : cases) {
    const std::string name =
        std::string(sigabbrev_np(k.signal)) + (k.ignoredAtStart ? ", ignored at the start" : "");
    TemporaryDirectory dir;
    writeFile(dir.file("out.csv"), "earlier\n");
    RunSetup setup;
    setup.limits = {{RLIMIT_CORE, 0}};
    if (k.ignoredAtStart) {
      setup.ignoredSignals = {k.signal};
    }
    bool caught = false;
    setup.whileRunning = [&](RunningProgram& program) {
      caught = signalWhileWriting(program, dir.path, k.signal);
    };
    const ArgumentRun run =
        runWithArguments(dir.path,
                         scanArguments({"--W", "2.0:2.49:0.01", "--Q2", "1,2", "--theta",
                                        "0:179:0.25", "--jobs", "1", "-o", "out.csv"}),
                         setup);
    ASSERT_TRUE(caught) << name << ": the scan ended before its temporary file was seen";
    if (k.ignoredAtStart) {
      EXPECT_EQ(run.exitStatus, 0) << name << ": " << run.signal;
      EXPECT_EQ(parseCsv(readFile(dir.file("out.csv"))).rows.size(), points) << name;
    } else {
      EXPECT_EQ(run.signal, k.signal) << name << ": " << run.exitStatus;
      EXPECT_EQ(readFile(dir.file("out.csv")), "earlier\n") << name;
    }
    EXPECT_EQ(directoryEntries(dir.path), std::vector<std::string>{"out.csv"}) << name;
  }
}

// The progress bar: on a terminal a bar that ends at 100 % on its own line
// before the summary; otherwise only the summary (the tests above).
TEST(Progress, ABarOnATerminalOnly) {
  TemporaryDirectory dir;
  RunSetup onTerminal;
  onTerminal.stderrOnTerminal = true;
  const ArgumentRun run = runWithArguments(
      dir.path, scanArguments({"--W", "2.22", "--Q2", "1.6", "--theta", "0:179:1", "-o", "t.csv"}),
      onTerminal);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.stderrText.rfind("\rscan [", 0), 0u) << run.stderrText;
  EXPECT_NE(run.stderrText.find("] 100.0%"), std::string::npos) << run.stderrText;
  // The terminal turns each line end into CR LF.
  const std::string summary = "scan: 180 points, 180 ok\r\n";
  ASSERT_GE(run.stderrText.size(), summary.size());
  EXPECT_EQ(run.stderrText.substr(run.stderrText.size() - summary.size()), summary);
  EXPECT_EQ(run.stderrText.find('\n'), run.stderrText.size() - summary.size() - 1)
      << "the bar's line ends before the summary";

  // A write that fails while the bar is shown: the bar's line ends, the
  // message has a line of its own.
  RunSetup failing = onTerminal;
  failing.stdoutKind = StdoutKind::pipe;
  failing.whileRunning = [](RunningProgram& program) {
    // The first part waits for its reader past the bar's first redraw.
    std::this_thread::sleep_for(300ms);
    while (program.terminalText.find("\rscan [") == std::string::npos &&
           program.readAvailable(1000)) {
    }
    program.closeStdout();
  };
  const ArgumentRun broken = runWithArguments(
      dir.path, scanArguments({"--W", "2.0:2.99:0.01", "--Q2", "1,2", "--theta", "0:179:1"}),
      failing);
  EXPECT_EQ(broken.exitStatus, 2);
  ASSERT_EQ(broken.stderrText.rfind("\rscan [", 0), 0u) << broken.stderrText;
  const std::string message =
      "\r\npion_electroproduction: scan: cannot write standard output: Broken pipe\r\n";
  ASSERT_GE(broken.stderrText.size(), message.size());
  EXPECT_EQ(broken.stderrText.substr(broken.stderrText.size() - message.size()), message)
      << broken.stderrText;
}

// ---------------------------------------------------------------------------
// Hostile input: endless or binary points files, long files and many
// threads in bounded memory, failed allocations.

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool addressSanitizer = true;  // reserves far more address space than any limit below
#else
constexpr bool addressSanitizer = false;
#endif

}  // namespace

TEST(HostileInput, BoundedMemory) {
  if (addressSanitizer) {
    GTEST_SKIP() << "the sanitizers reserve more memory than the limits below";
  }
  // 96 MiB of address space and one malloc arena (so that the limit is on
  // the heap, not on each thread's reserved arena); a reader that reads on
  // cannot hang the test.
  RunSetup limited;
  limited.limits = {{RLIMIT_AS, rlim_t{96} << 20}, {RLIMIT_CPU, 60}};
  limited.environment = {"MALLOC_ARENA_MAX=1"};
  {
    SCOPED_TRACE("--points /dev/zero: a NUL byte on line 1 ends the reading at once");
    TemporaryDirectory dir;
    const ArgumentRun run = runWithArguments(
        dir.path, scanArguments({"--points", "/dev/zero", "-o", "out.csv"}), limited);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.stderrText,
              "pion_electroproduction: scan: /dev/zero:1: a NUL byte (the file is not text)\n");
    EXPECT_TRUE(directoryEntries(dir.path).empty());
  }
  {
    SCOPED_TRACE("200000 rows with 160 bytes of carried text each, a 35 MB file");
    TemporaryDirectory dir;
    {
      std::FILE* f = std::fopen(dir.file("points.csv").c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs("W,Q2,t,note\n", f);
      for (int r = 0; r < 200000; ++r) {
        std::fprintf(f, "1.0,1.6,0.2,%0160d\n", r);
      }
      ASSERT_EQ(std::fclose(f), 0);
    }
    const ArgumentRun run = runWithArguments(
        dir.path, scanArguments({"--points", "points.csv", "-o", "/dev/null", "--jobs", "2"}),
        limited);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.stderrText, "scan: 200000 points, 0 ok, 200000 below threshold\n");
  }
  {
    SCOPED_TRACE("--jobs 1024 on 2000001 points: at most 64 threads and 96 slots");
    TemporaryDirectory dir;
    const ArgumentRun run =
        runWithArguments(dir.path, scanArguments({"--W", "1.0", "--Q2", "1.6", "--t", "0:2:1e-6",
                                                  "-o", "/dev/null", "--jobs", "1024"}));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.stderrText, "scan: 2000001 points, 0 ok, 2000001 below threshold\n");
    EXPECT_LT(run.peakResidentKiB, 128 << 10) << "KiB at the peak";
  }
}

#ifdef PION_FAILING_ALLOCATION_LIBRARY
// A preloaded operator new fails from its n-th call on. Once n is beyond
// the allocations made before main (CLI11's objects, which no program can
// catch), every run ends with "out of memory" and status 2, leaving the
// output file as it was, or it is the scan's own run; never an abort.
TEST(HostileInput, AFailedAllocationIsReported) {
  if (addressSanitizer) {
    GTEST_SKIP() << "the sanitizers' allocator cannot be replaced by a preloaded one";
  }
  TemporaryDirectory dir;
  // Two rows, each with 2501 eps values: two parts sharing a row, two threads.
  writeFile(dir.file("points.csv"), "W,Q2,t,name\n2.22,1.6,0.2,a\n1.95,0.6,0.1,b\n");
  const std::vector<std::string> arguments = scanArguments(
      {"--points", "points.csv", "--eps", "0:1:0.0004", "-o", "out.csv", "--jobs", "2"});
  int memoryReports = 0;
  bool reachedMain = false;
  bool reachedTheRunsOwnEnd = false;
  for (long n = 0; n < 1000000 && !reachedTheRunsOwnEnd; n += n < 64 ? 1 : n / 32) {
    writeFile(dir.file("out.csv"), "earlier\n");
    RunSetup setup;
    setup.environment = {std::string("LD_PRELOAD=") + PION_FAILING_ALLOCATION_LIBRARY,
                         "PION_TEST_FAILING_ALLOCATION=" + std::to_string(n)};
    const ArgumentRun run = runWithArguments(dir.path, arguments, setup);
    if (!reachedMain && run.signal != 0) {
      continue;  // an allocation before main
    }
    reachedMain = true;
    EXPECT_EQ(run.signal, 0) << n;
    EXPECT_EQ(run.stdoutText, "") << n;
    const std::vector<std::string> files{"out.csv", "points.csv"};
    EXPECT_EQ(directoryEntries(dir.path), files) << n;
    if (run.exitStatus == 0) {
      EXPECT_EQ(run.stderrText, "scan: 5002 points, 5002 ok\n") << n;
      EXPECT_NE(readFile(dir.file("out.csv")), "earlier\n");
      reachedTheRunsOwnEnd = true;
      continue;
    }
    EXPECT_EQ(run.exitStatus, 2) << n;
    EXPECT_TRUE(run.stderrText == "pion_electroproduction: out of memory\n" ||
                run.stderrText == "pion_electroproduction: scan: out of memory\n")
        << n << ": " << run.stderrText;
    EXPECT_EQ(readFile(dir.file("out.csv")), "earlier\n") << n;
    ++memoryReports;
  }
  EXPECT_TRUE(reachedTheRunsOwnEnd);
  EXPECT_GT(memoryReports, 0) << "the preloaded allocator failed no allocation";
}
#endif

}  // namespace pep
