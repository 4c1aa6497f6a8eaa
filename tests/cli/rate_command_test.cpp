// Whole runs of `pion_electroproduction rate` in temporary folders: a Hall C
// setting of the HMS and the SHMS as a physicist types it, its report, its
// JSON object (parsed) and its events file, each against the library's
// estimate, central kinematics and coverage on the same setting bit for
// bit; the rate against the luminosity formula written out here; and the
// bad inputs, each refused with one line naming the value and nothing
// written.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/csv_table.h"
#include "cli/scan_run.h"
#include "pep/rate.h"
#include "support/hall_c_setting.h"
#include "support/program_run.h"

namespace pep {
namespace {

// The setting's words for `rate`, with a 24 h run time and a relative tolerance of 3e-3, built
// once and shared by every test. The library runs below set relativeTolerance to the same 3e-3, so
// their bits can be compared with the command's.
const std::vector<std::string> hallC = [] {
  std::vector<std::string> words = hallCSettingWords("rate");
  words.insert(words.end(), {"--time", "24h", "--tolerance", "3e-3"});
  return words;
}();

// Appends extra after a copy of base, so hallC itself never changes. For example, with({"--json"})
// gives the hallC words followed by "--json".
std::vector<std::string> with(std::vector<std::string> extra,
                              std::vector<std::string> base = hallC) {
  base.insert(base.end(), extra.begin(), extra.end());
  return base;
}

// The same setting for the library, written out here: the presets on their
// Hall C sides, no window cuts, the command's defaults (seed 0).
GeneratorConfig hallCConfig() {
  GeneratorConfig c;
  c.cutoffs = {0.6, 0.8, 0.843};
  c.beams = fixedTargetBeams(10.6);
  c.Q2_GeV2 = noCut;
  c.W_GeV = noCut;
  c.minusT_GeV2 = noCut;
  c.minusTSlope_perGeV2 = 5.0;
  c.Q2Power = 3.0;
  c.acceptance = hallCArms();
  // The 10 cm target length is the same one the luminosity formula in the first test writes out.
  c.target.length_cm = 10.0;
  return c;
}

// Compares the 64-bit patterns rather than the values, so +0 and -0 differ and a NaN matches only
// the same NaN. The events file's numbers must be the library's exact doubles.
bool sameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Names come in the iterator's order, unsorted; the tests here only ask whether the list is empty.
std::vector<std::string> directoryEntries(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Eight exact comparisons of one quantity's summary; the trace names the quantity, so a failure
// says which distribution differs.
void expectQuantiles(const nlohmann::json& j, const Quantiles& q, const char* name) {
  SCOPED_TRACE(name);
  EXPECT_EQ(j.at("min").get<double>(), q.min);
  EXPECT_EQ(j.at("p05").get<double>(), q.p05);
  EXPECT_EQ(j.at("p25").get<double>(), q.p25);
  EXPECT_EQ(j.at("median").get<double>(), q.median);
  EXPECT_EQ(j.at("p75").get<double>(), q.p75);
  EXPECT_EQ(j.at("p95").get<double>(), q.p95);
  EXPECT_EQ(j.at("max").get<double>(), q.max);
  EXPECT_EQ(j.at("mean").get<double>(), q.mean);
}

TEST(RateCommand, HallCSettingOfTheHMSAndTheSHMS) {
  TemporaryDirectory dir;
  // The command runs with three jobs, while the library below runs with two threads. Exact
  // equality of every figure therefore also checks that the estimate does not depend on the thread
  // count.
  const ArgumentRun json =
      runWithArguments(dir.path, with({"--json", "--events", "events.csv", "--jobs", "3"}));
  ASSERT_EQ(json.exitStatus, 0) << json.stderrText;
  EXPECT_EQ(json.stderrText, "");
  const nlohmann::json j = nlohmann::json::parse(json.stdoutText);

  // The library on the same setting (any number of threads: the same bits).
  const Generator generator = prepareGenerator(hallCConfig());
  ASSERT_EQ(generator.status, GeneratorStatus::ok);
  RateOptions options;
  options.relativeTolerance = 3e-3;
  options.threads = 2;
  std::vector<Event> events;
  // Passing &events makes the library keep its accepted events, which are then compared with the
  // events file and fed to coverageOf.
  const AcceptanceRate rate = estimateRate(generator, options, &events);
  ASSERT_EQ(rate.status, RateStatus::ok);
  EXPECT_EQ(j.at("status"), "ok");
  EXPECT_EQ(j.at("sigma_nb").get<double>(), rate.sigma.sigma_nb);
  EXPECT_EQ(j.at("error_nb").get<double>(), rate.sigma.error_nb);
  // The estimate stopped only once it reached the requested precision: its error is at most 3e-3
  // of sigma.
  EXPECT_LE(rate.sigma.error_nb, 3e-3 * rate.sigma.sigma_nb);
  EXPECT_EQ(j.at("tolerance").get<double>(), 3e-3);
  EXPECT_EQ(j.at("trials").get<std::uint64_t>(), rate.totals.trials);
  EXPECT_EQ(j.at("accepted_events").get<std::uint64_t>(), rate.totals.events);
  EXPECT_EQ(j.at("accepted_share").get<double>(), rate.acceptedShare);

  // The luminosity of 50 uA on 10 cm of liquid hydrogen, written out:
  // (I / e) rho L N_A / M.
  const double luminosity = 50e-6 / 1.602176634e-19 * 0.0723 * 10.0 * 6.02214076e23 / 1.00794;
  EXPECT_NEAR(j.at("luminosity_per_cm2_per_s").get<double>(), luminosity, 1e-13 * luminosity);
  // One nb is 1e-33 cm^2, so the rate in Hz is sigma in nb times 1e-33 times the luminosity. For
  // example, 1 nb at 1.35e38 gives 1.35e5 Hz.
  const double hz = rate.sigma.sigma_nb * 1e-33 * luminosity;
  EXPECT_NEAR(j.at("rate_Hz").get<double>(), hz, 1e-12 * hz);
  EXPECT_NEAR(j.at("events_per_hour").get<double>(), 3600.0 * hz, 1e-12 * 3600.0 * hz);
  // "24h" must become exactly 86400 s, so this is an exact comparison, not a near one.
  EXPECT_EQ(j.at("time_s").get<double>(), 86400.0);
  EXPECT_NEAR(j.at("counts").get<double>(), 86400.0 * hz, 1e-12 * 86400.0 * hz);

  // The central kinematics depend only on the beams and the acceptance, not on the sampled events,
  // so they come straight from the generator's configuration.
  const CentralKinematics central =
      centralKinematics(generator.config.beams, generator.config.acceptance);
  ASSERT_TRUE(central.physical);
  const nlohmann::json& c = j.at("central");
  EXPECT_EQ(c.at("physical"), true);
  EXPECT_EQ(c.at("Q2_GeV2").get<double>(), central.Q2_GeV2);
  EXPECT_EQ(c.at("W_GeV").get<double>(), central.W_GeV);
  EXPECT_EQ(c.at("x_B").get<double>(), central.xB);
  EXPECT_EQ(c.at("epsilon").get<double>(), central.epsilon);
  EXPECT_EQ(c.at("minus_t_GeV2").get<double>(), central.minusT_GeV2);
  EXPECT_EQ(c.at("phi_deg").get<double>(), central.phi_deg);
  EXPECT_EQ(c.at("pion_momentum_GeV").get<double>(), central.pionMomentum_GeV);

  const Coverage coverage = coverageOf(events);
  const nlohmann::json& k = j.at("coverage");
  EXPECT_EQ(k.at("events").get<std::uint64_t>(), coverage.events);
  expectQuantiles(k.at("Q2_GeV2"), coverage.Q2_GeV2, "Q2");
  expectQuantiles(k.at("W_GeV"), coverage.W_GeV, "W");
  expectQuantiles(k.at("minus_t_GeV2"), coverage.minusT_GeV2, "-t");
  expectQuantiles(k.at("x_B"), coverage.xB, "x_B");
  expectQuantiles(k.at("epsilon"), coverage.epsilon, "eps");
  expectQuantiles(k.at("phi_deg"), coverage.phi_deg, "phi");
  // The run's options, as the codec writes them (no file names, no jobs).
  const nlohmann::json& o = j.at("options");
  // The options are kept as the strings typed, so the momentum is "4.6" and not a number.
  EXPECT_EQ(o.at("electron-arm"), "hms");
  EXPECT_EQ(o.at("pion-momentum"), "4.6");
  EXPECT_EQ(o.at("beam-current"), "50");
  EXPECT_EQ(o.at("time"), "24h");
  EXPECT_FALSE(o.contains("Q2"));
  EXPECT_FALSE(o.contains("events"));
  EXPECT_FALSE(o.contains("jobs"));

  // The events file: the accepted weighted events, the library's, each
  // inside both spectrometers.
  const Table table = parseCsv(readFile(dir.file("events.csv")));
  ASSERT_EQ(table.rows.size(), events.size());
  ASSERT_GT(events.size(), 1000U);
  // Only every 97th row is checked. The size check above ensures at least 11 rows are sampled,
  // from row 0 onwards.
  for (std::size_t r = 0; r < table.rows.size(); r += 97) {
    SCOPED_TRACE(r);
    // The trial column is compared as text against the event's index, so the index must be printed
    // as a whole number with no exponent.
    EXPECT_EQ(table.text(r, "trial"), std::to_string(events[r].index));
    EXPECT_TRUE(sameBits(table.number(r, "weight_nb"), events[r].trialWeight_nb));
    EXPECT_TRUE(sameBits(table.number(r, "Q2_GeV2"), events[r].Q2_GeV2));
    EXPECT_TRUE(insideAcceptance(generator.config.acceptance, events[r].electron, events[r].pion,
                                 events[r].neutron));
  }

  // The report for people: the same figures, aligned.
  const ArgumentRun text = runWithArguments(dir.path, hallC);
  ASSERT_EQ(text.exitStatus, 0) << text.stderrText;
  char expected[256];
  // The expected lines use the report's own precision (%.6g for sigma, %.3g for its error), so
  // only these printed digits of the library's figures must agree.
  std::snprintf(expected, sizeof expected,
                "\n  sigma               %.6g +- %.3g nb (ok, tolerance 0.003)\n",
                rate.sigma.sigma_nb, rate.sigma.error_nb);
  EXPECT_NE(text.stdoutText.find(expected), std::string::npos) << text.stdoutText;
  std::snprintf(expected, sizeof expected, "\n  rate                %.4g Hz\n", hz);
  EXPECT_NE(text.stdoutText.find(expected), std::string::npos) << text.stdoutText;
  std::snprintf(expected, sizeof expected, "\n  counts in 24h       %.4g\n", 86400.0 * hz);
  EXPECT_NE(text.stdoutText.find(expected), std::string::npos) << text.stdoutText;
  EXPECT_NE(text.stdoutText.find("\n  electron            HMS right at 14 deg, 5.7 GeV"),
            std::string::npos)
      << text.stdoutText;
  EXPECT_NE(text.stdoutText.find("\n  pion                SHMS left at 15.7 deg, 4.6 GeV"),
            std::string::npos)
      << text.stdoutText;
  EXPECT_NE(text.stdoutText.find("\n    Q2 GeV^2 "), std::string::npos) << text.stdoutText;
}

// The radiated cross section: the JSON's keys against the library's estimate
// with the same cut, bit for bit, for the default (internal+external with the
// 10 cm target) and each word of --radiative; the report's lines; and without
// --missing-mass-max none of the keys.
TEST(RateCommand, MissingMassCutGivesTheRadiatedCrossSectionOfTheLibrary) {
  // One --radiative choice per case: the arguments, the kind the library is given, and the word
  // the JSON must name.
  struct Case {
    std::vector<std::string> arguments;
    RateRadiation radiation;
    const char* word;
  };
  const std::vector<Case> cases = {
      {{"--missing-mass-max", "0.98"}, RateRadiation::internalAndExternal, "internal+external"},
      {{"--missing-mass-max", "0.98", "--radiative", "internal"},
       RateRadiation::internal,
       "internal"},
      {{"--missing-mass-max", "0.98", "--radiative", "internal+external"},
       RateRadiation::internalAndExternal,
       "internal+external"},
      {{"--missing-mass-max", "0.98", "--radiative", "none"}, RateRadiation::none, "none"},
  };
  // One generator is prepared and shared by every case; only the rate options change between them.
  const Generator generator = prepareGenerator(hallCConfig());
  ASSERT_EQ(generator.status, GeneratorStatus::ok);
  TemporaryDirectory dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    std::vector<std::string> extra = c.arguments;
    extra.push_back("--json");
    // The case's words come first and --json last, all after the Hall C setting.
    const ArgumentRun json = runWithArguments(dir.path, with(extra));
    ASSERT_EQ(json.exitStatus, 0) << json.stderrText;
    const nlohmann::json j = nlohmann::json::parse(json.stdoutText);
    RateOptions options;
    options.relativeTolerance = 3e-3;
    options.threads = 2;
    // The library gets the same 0.98 GeV cut and the case's radiation kind, so the radiated keys
    // can be compared bit for bit.
    options.radiated = {true, 0.98, c.radiation};
    const AcceptanceRate rate = estimateRate(generator, options, nullptr);
    ASSERT_EQ(rate.status, RateStatus::ok);
    EXPECT_EQ(j.at("radiative"), c.word);
    EXPECT_EQ(j.at("missing_mass_max_GeV").get<double>(), 0.98);
    // The missing-energy bound is (M_X^2 - M_n^2) / (2 M_n). For 0.98 GeV that is (0.9604 -
    // 0.8828) / 1.8791 ≈ 0.0413 GeV; for 1 GeV it is ≈ 0.06238 GeV, the figure the report's line
    // below prints.
    EXPECT_EQ(j.at("missing_energy_max_GeV").get<double>(),
              (0.98 * 0.98 - neutronMass_GeV * neutronMass_GeV) / (2.0 * neutronMass_GeV));
    EXPECT_EQ(j.at("sigma_born_nb").get<double>(), rate.sigma.sigma_nb);
    EXPECT_EQ(j.at("sigma_born_error_nb").get<double>(), rate.sigma.error_nb);
    // With the cut, the plain sigma key still holds the Born value, equal to sigma_born_nb.
    EXPECT_EQ(j.at("sigma_nb").get<double>(), rate.sigma.sigma_nb);
    EXPECT_EQ(j.at("sigma_rad_nb").get<double>(), rate.radiated.sigma.sigma_nb);
    EXPECT_EQ(j.at("sigma_rad_error_nb").get<double>(), rate.radiated.sigma.error_nb);
    EXPECT_EQ(j.at("radiative_ratio").get<double>(), rate.radiated.ratio);
    EXPECT_EQ(j.at("radiative_ratio_error").get<double>(), rate.radiated.ratioError);
    // Without radiation the radiated and Born figures are the same estimate, so the ratio is
    // exactly 1. With radiation, the cut here loses part of the cross section, leaving between 0.6
    // and 0.9 of it.
    if (c.radiation == RateRadiation::none) {
      EXPECT_EQ(rate.radiated.ratio, 1.0);
    } else {
      EXPECT_GT(rate.radiated.ratio, 0.6);
      EXPECT_LT(rate.radiated.ratio, 0.9);
    }
  }

  const ArgumentRun text =
      runWithArguments(dir.path, with({"--missing-mass-max", "1", "--radiative", "internal"}));
  ASSERT_EQ(text.exitStatus, 0) << text.stderrText;
  // The thread count is left at the RateOptions default here. The report is matched at its printed
  // precision, with the 1 GeV cut the text run used.
  RateOptions options;
  options.relativeTolerance = 3e-3;
  options.radiated = {true, 1.0, RateRadiation::internal};
  const AcceptanceRate rate = estimateRate(generator, options, nullptr);
  char expected[256];
  std::snprintf(expected, sizeof expected,
                "\n  missing mass cut    M_X < 1 GeV (E_m < 0.06238 GeV), radiative internal\n"
                "  sigma radiated      %.6g +- %.3g nb\n"
                "  radiative factor    %.5g +- %.2g (sigma radiated / sigma)\n",
                rate.radiated.sigma.sigma_nb, rate.radiated.sigma.error_nb, rate.radiated.ratio,
                rate.radiated.ratioError);
  EXPECT_NE(text.stdoutText.find(expected), std::string::npos) << text.stdoutText;

  // Without --missing-mass-max, none of the radiative keys may appear, not even with null values.
  const ArgumentRun born = runWithArguments(dir.path, with({"--json"}));
  ASSERT_EQ(born.exitStatus, 0) << born.stderrText;
  const nlohmann::json b = nlohmann::json::parse(born.stdoutText);
  for (const char* key : {"missing_mass_max_GeV", "missing_energy_max_GeV", "radiative",
                          "sigma_born_nb", "sigma_rad_nb", "radiative_ratio"}) {
    EXPECT_FALSE(b.contains(key)) << key;
  }
  // No run in this test passed --events, so the folder must still be empty.
  EXPECT_TRUE(directoryEntries(dir.path).empty());
}

TEST(RateCommand, BadInputsAreRefusedNamingTheValue) {
  struct Case {
    std::vector<std::string> arguments;  // beside the Hall C setting
    std::string message;                 // in the one line of standard error
  };
  // The base already names an events file, so each refused case also shows that events.csv is
  // never created.
  std::vector<std::string> base = hallCSettingWords("rate", false, false);
  base.insert(base.end(), {"--tolerance", "3e-3", "--events", "events.csv"});
  // Each message is matched as a substring. The value 0.93956500244140625 is refused because the
  // bound must lie strictly above the neutron mass, and the number given equals it.
  const std::vector<Case> cases = {
      {{"--pion-momentum", "12"}, "12 GeV is outside the SHMS's 2 to 11 GeV"},
      {{"--pion-momentum", "4.6", "--neutron-p", "100:200", "--max-trials", "32768"},
       "empty acceptance: no trial of 32768 landed inside the acceptance"},
      {{"--pion-momentum", "4.6", "--beam-current", "-50", "--target-length", "10"},
       "--beam-current: must be a beam current in uA above 0, got '-50'"},
      {{"--pion-momentum", "4.6", "--beam-current", "50", "--target-length", "-10"},
       "--target-length: must be a length in cm of at least 0, got '-10'"},
      {{"--pion-momentum", "4.6", "--luminosity", "1e38", "--time", "0h"},
       "--time: must be a time above 0 with a unit s, min, h or d (e.g. 3600s, 90min, 24h, 2d), "
       "got '0h'"},
      {{"--pion-momentum", "4.6", "--luminosity", "1e38", "--time", "24hours"},
       "--time: must be a time above 0 with a unit s, min, h or d (e.g. 3600s, 90min, 24h, 2d), "
       "got '24hours'"},
      {{"--pion-momentum", "4.6", "--electron-side", "up"},
       "--electron-side: must be left or right, got 'up'"},
      {{"--pion-momentum", "4.6", "--max-trials", "100"},
       "--max-trials: must be a whole number of at least 16384 (one block of trials), got '100'"},
      {{"--pion-momentum", "4.6", "--beam-current", "50"},
       "--beam-current needs --target-length above 0 (cm)"},
      {{}, "--pion-arm needs --pion-momentum (GeV)"},
      {{"--pion-momentum", "4.6", "--missing-mass-max", "0.93"},
       "--missing-mass-max: must be a missing mass in GeV above the neutron's 0.939565 GeV, got "
       "'0.93'"},
      {{"--pion-momentum", "4.6", "--missing-mass-max", "0.93956500244140625"},
       "got '0.93956500244140625'"},  // M_n itself, exactly
      {{"--pion-momentum", "4.6", "--missing-mass-max", "1GeV"}, "got '1GeV'"},
      {{"--pion-momentum", "4.6", "--missing-mass-max", "1", "--radiative", "external"},
       "--radiative: must be internal, internal+external or none, got 'external'"},
      {{"--pion-momentum", "4.6", "--radiative", "internal"},
       "--radiative 'internal' needs --missing-mass-max"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = base;
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    SCOPED_TRACE(c.message);
    TemporaryDirectory dir;
    const ArgumentRun run = runWithArguments(dir.path, arguments);
    // A refusal exits with status 2 and writes nothing to standard output.
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.stdoutText, "");
    // rfind with position 0 matches only at the start, so the line must begin with the command's
    // prefix.
    EXPECT_EQ(run.stderrText.rfind("pion_electroproduction: rate: ", 0), 0U) << run.stderrText;
    EXPECT_NE(run.stderrText.find(c.message), std::string::npos) << run.stderrText;
    // Exactly one newline means the refusal is one line, with no usage text after it.
    EXPECT_EQ(std::count(run.stderrText.begin(), run.stderrText.end(), '\n'), 1) << run.stderrText;
    // An empty folder shows that the events file was not created, not even partly.
    EXPECT_TRUE(directoryEntries(dir.path).empty());
  }
}

}  // namespace
}  // namespace pep
