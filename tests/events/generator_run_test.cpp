// The record of a generator run and its codec (events/generator_run.h):
// every field through each text and back bit for bit, the texts of a
// collider run exactly, the rules at their boundaries, the options file's
// lines and its refusals.

#include "events/generator_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace pep {
namespace {

// A collider run with every field away from its default.
GeneratorRun colliderRun() {
  GeneratorRun run;
  run.cutoffs_GeV = {0.55, 0.75, 0.9};
  run.beams = colliderBeams(5.0, 41.0);
  run.Q2_GeV2 = {2.0, 10.0};
  run.W_GeV = {2.0, 4.0};
  run.minusT_GeV2 = {0.1, 1.5};
  run.phi_deg = {10.0, 350.0};
  run.minusTSlope_perGeV2 = 2.5;
  run.Q2Power = 2.0;
  run.seed = 12345678901234567890ULL;
  run.events = 1500;
  run.weighted = true;
  run.envelopeTrials = 5000;
  run.envelopeSafety = 2.0;
  run.format = EventFormat::lund;
  return run;
}

RunReading readFile(const std::string& text) {
  std::vector<OptionsFileEntry> entries;
  const std::string error = readOptionsFile(text, entries);
  EXPECT_EQ(error, "");
  OptionList options;
  for (const OptionsFileEntry& e : entries) {
    options.emplace_back(e.name, e.value);
  }
  return readRunOptions(options);
}

TEST(GeneratorRun, EveryFieldThroughEachTextAndBack) {
  const GeneratorRun run = colliderRun();
  const std::string text =
      "--cutoffs=0.55,0.75,0.9 --electron-energy=5 --proton-energy=41 --Q2=2:10 --W=2:4 "
      "--t=0.1:1.5 --phi=10:350 --t-slope=2.5 --Q2-power=2 --events=1500 --weighted=true "
      "--seed=12345678901234567890 --envelope-trials=5000 --envelope-safety=2 --format=lund";
  EXPECT_EQ(optionsText(runOptions(run)), text);
  EXPECT_EQ(optionsFileText(runOptions(run), "9.9"),
            "# pion_electroproduction generate, version 9.9\n"
            "cutoffs = \"0.55,0.75,0.9\"\nelectron-energy = \"5\"\nproton-energy = \"41\"\n"
            "Q2 = \"2:10\"\nW = \"2:4\"\nt = \"0.1:1.5\"\nphi = \"10:350\"\nt-slope = \"2.5\"\n"
            "Q2-power = \"2\"\nevents = 1500\nweighted = true\nseed = 12345678901234567890\n"
            "envelope-trials = 5000\nenvelope-safety = \"2\"\nformat = \"lund\"\n");
  const RunReading fromText = readOptionsText(text);
  ASSERT_EQ(fromText.error, "");
  EXPECT_TRUE(sameRun(fromText.run, run));
  const RunReading fromFile = readFile(optionsFileText(runOptions(run), "9.9"));
  ASSERT_EQ(fromFile.error, "");
  EXPECT_TRUE(sameRun(fromFile.run, run));
  EXPECT_EQ(fromFile.run.beams.electronEnergy_GeV, 5.0);
  EXPECT_EQ(fromFile.run.beams.protonEnergy_GeV, 41.0);

  // Each field on its own changes the record (sameRun sees every field) and
  // comes back; numbers that need all 17 digits too.
  const std::vector<void (*)(GeneratorRun&)> changes = {
      [](GeneratorRun& r) { r.cutoffs_GeV.nucleon = 0.1 + 0.2; },
      [](GeneratorRun& r) { r.beams.electronEnergy_GeV = 5.000000000000001; },
      [](GeneratorRun& r) { r.beams.protonEnergy_GeV = 275.0; },
      [](GeneratorRun& r) { r.Q2_GeV2.low = 1e-300; },
      [](GeneratorRun& r) { r.W_GeV.high = 4.4; },
      [](GeneratorRun& r) { r.minusT_GeV2.low = -0.0; },
      [](GeneratorRun& r) {
        r.phi_deg = {-180.0, 180.0};
      },
      [](GeneratorRun& r) { r.minusTSlope_perGeV2 = 0.0; },
      [](GeneratorRun& r) { r.Q2Power = -10.0; },
      [](GeneratorRun& r) { r.seed = std::numeric_limits<std::uint64_t>::max(); },
      [](GeneratorRun& r) { r.events = largestRunEvents; },
      [](GeneratorRun& r) { r.weighted = false; },
      [](GeneratorRun& r) { r.envelopeTrials = 1; },
      [](GeneratorRun& r) { r.envelopeSafety = 1.0; },
      [](GeneratorRun& r) { r.format = EventFormat::hepmc3; },
  };
  for (std::size_t k = 0; k < changes.size(); ++k) {
    SCOPED_TRACE(k);
    GeneratorRun changed = colliderRun();
    changes[k](changed);
    EXPECT_FALSE(sameRun(changed, run));
    EXPECT_FALSE(checkRun(changed).has_value());
    const RunReading back = readOptionsText(optionsText(runOptions(changed)));
    ASSERT_EQ(back.error, "");
    EXPECT_TRUE(sameRun(back.run, changed));
  }

  // A fixed target gives --beam-energy alone, and its config is the library's.
  GeneratorRun fixed = colliderRun();
  fixed.beams = fixedTargetBeams(10.6);
  const OptionList options = runOptions(fixed);
  EXPECT_EQ(options[1], (std::pair<std::string, std::string>{"beam-energy", "10.6"}));
  EXPECT_EQ(options[2].first, "Q2");
  const GeneratorConfig config = generatorConfigOf(fixed);
  EXPECT_EQ(config.beams.setup, BeamSetup::fixedTarget);
  EXPECT_EQ(config.beams.protonEnergy_GeV, protonMass_GeV);
  EXPECT_EQ(config.seed, fixed.seed);
  EXPECT_EQ(config.minusTSlope_perGeV2, 2.5);
}

TEST(GeneratorRun, RulesAtTheirBoundaries) {
  struct Case {
    OptionList options;  // beside a valid fixed-target window
    const char* error;   // empty: read
  };
  const OptionList window = {
      {"cutoffs", "0.6,0.8,0.843"}, {"beam-energy", "6"}, {"Q2", "0.5:3"}, {"W", "1.9:2.4"}};
  const Case cases[] = {
      {{{"t", "0:0.5"}}, ""},
      {{{"minus-t", "0:0.5"}}, ""},
      {{}, "--t is required"},
      {{{"t", "0:0.5"}, {"minus-t", "0:1"}}, "--t is given twice (also as --minus-t)"},
      {{{"t", "0:0.5"}, {"seed", "1"}, {"seed", "1"}}, "--seed is given twice"},
      {{{"t", "0:0.5"}, {"jobs", "2"}}, "unknown option '--jobs'"},
      {{{"t", "1:1"}}, "--t: MIN must be below MAX in '1:1'"},
      {{{"t", "-1e-300:1"}}, "--t: MIN must not be negative (GeV^2) in '-1e-300:1'"},
      {{{"t", "0:1:2"}}, "--t: expected MIN:MAX, got '0:1:2'"},
      {{{"t", "0:nan"}}, "--t: expected MIN:MAX of two numbers, got '0:nan'"},
      {{{"t", "0:0.5"}, {"seed", "18446744073709551615"}}, ""},
      {{{"t", "0:0.5"}, {"seed", "18446744073709551616"}},
       "--seed: must be a whole number from 0 to 18446744073709551615, got "
       "'18446744073709551616'"},
      {{{"t", "0:0.5"}, {"seed", "-1"}},
       "--seed: must be a whole number from 0 to 18446744073709551615, got '-1'"},
      {{{"t", "0:0.5"}, {"seed", "0x10"}},
       "--seed: must be a whole number from 0 to 18446744073709551615, got '0x10'"},
      {{{"t", "0:0.5"}, {"events", "1000000000000000"}}, ""},
      {{{"t", "0:0.5"}, {"events", "1000000000000001"}},
       "--events: must be a whole number from 1 to 1000000000000000, got '1000000000000001'"},
      {{{"t", "0:0.5"}, {"events", "0"}},
       "--events: must be a whole number from 1 to 1000000000000000, got '0'"},
      {{{"t", "0:0.5"}, {"envelope-trials", "0"}},
       "--envelope-trials: must be a whole number from 1 to 18446744073709551615, got '0'"},
      {{{"t", "0:0.5"}, {"envelope-safety", "1"}}, ""},
      {{{"t", "0:0.5"}, {"envelope-safety", "0.99999999999999989"}},
       "--envelope-safety: must be a number from 1 to 1000000 (the envelope is at least the "
       "largest weight of the pre-scan), got '0.99999999999999989'"},
      {{{"t", "0:0.5"}, {"envelope-safety", "1000000"}}, ""},
      {{{"t", "0:0.5"}, {"envelope-safety", "1000000.0000000001"}},
       "--envelope-safety: must be a number from 1 to 1000000 (the envelope is at least the "
       "largest weight of the pre-scan), got '1000000.0000000001'"},
      {{{"t", "0:0.5"}, {"envelope-safety", "nan"}},
       "--envelope-safety: must be a number from 1 to 1000000 (the envelope is at least the "
       "largest weight of the pre-scan), got 'nan'"},
      {{{"t", "0:0.5"}, {"t-slope", "0"}}, ""},
      {{{"t", "0:0.5"}, {"t-slope", "-1e-300"}},
       "--t-slope: must be a number of at least 0 (GeV^-2), got '-1e-300'"},
      {{{"t", "0:0.5"}, {"Q2-power", "-10"}}, ""},
      {{{"t", "0:0.5"}, {"Q2-power", "10.000000000000002"}},
       "--Q2-power: must be a number from -10 to 10, got '10.000000000000002'"},
      {{{"t", "0:0.5"}, {"weighted", "yes"}}, ""},
      {{{"t", "0:0.5"}, {"weighted", "maybe"}}, "--weighted: must be true or false, got 'maybe'"},
      {{{"t", "0:0.5"}, {"format", "root"}}, "--format: must be hepmc3 or lund, got 'root'"},
      {{{"t", "0:0.5"}, {"electron-energy", "5"}},
       "give --beam-energy (fixed target) or --electron-energy and --proton-energy, not both"},
      {{{"t", "0:0.5"}, {"cutoffs", "0.6,0.8,0.843"}}, "--cutoffs is given twice"},
  };
  for (const Case& c : cases) {
    OptionList options = window;
    options.insert(options.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(optionsText(options));
    const RunReading reading = readRunOptions(options);
    EXPECT_EQ(reading.error, c.error);
    EXPECT_EQ(reading.fault == RunReading::Fault::none, *c.error == '\0');
  }
  // The beams on their own.
  const auto beams = [](OptionList beamOptions) {
    OptionList options = {
        {"cutoffs", "0.6,0.8,0.843"}, {"Q2", "0.5:3"}, {"W", "1.9:2.4"}, {"t", "0:1"}};
    options.insert(options.end(), beamOptions.begin(), beamOptions.end());
    return readRunOptions(options).error;
  };
  EXPECT_EQ(beams({}),
            "give --beam-energy (fixed target) or --electron-energy and --proton-energy");
  EXPECT_EQ(beams({{"proton-energy", "41"}}),
            "--proton-energy needs --electron-energy (a collider has both beams)");
  EXPECT_EQ(beams({{"electron-energy", "5"}, {"proton-energy", "0.9"}}),
            "--proton-energy: must be an energy in GeV of at least the proton's mass "
            "(0.93827197265625 GeV), got '0.9'");
  EXPECT_EQ(beams({{"electron-energy", "5"}, {"proton-energy", "0.93827197265625"}}), "");
  EXPECT_EQ(beams({{"beam-energy", "0.0005"}}),
            "--beam-energy: must be an energy in GeV above the electron's mass (0.00051099895 "
            "GeV), got '0.0005'");
  EXPECT_EQ(readOptionsText("--seed 1").error, "expected --name=value, got '--seed'");
  EXPECT_EQ(readOptionsText("").error, "--cutoffs is required");
  // checkRun: the record's own values, each named.
  GeneratorRun run = colliderRun();
  EXPECT_FALSE(checkRun(run));
  run.Q2_GeV2 = {3.0, 3.0};
  ASSERT_TRUE(checkRun(run));
  EXPECT_EQ(checkRun(run)->field, RunField::Q2);
  EXPECT_EQ(checkRun(run)->text, "MIN must be below MAX in '3:3'");
  run = colliderRun();
  run.cutoffs_GeV.rho = std::numeric_limits<double>::infinity();
  ASSERT_TRUE(checkRun(run));
  EXPECT_EQ(checkRun(run)->text, "the cut-offs must be positive (GeV), got '0.55,inf,0.9'");
  EXPECT_STREQ(runPythonName(checkRun(run)->field), "cutoffs_GeV");
}

TEST(GeneratorRun, CutoffsReadByOneReader) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"0.6,0.8,0.843", ""},
      {"6e-1,+0.8,843e-3", ""},
      {"0.6,0.8", "expected three cut-offs in GeV, PION,RHO,NUCLEON (e.g. 0.6,0.8,0.843)"},
      {"0.6,0.8,0.843,1", "expected three cut-offs in GeV, PION,RHO,NUCLEON (e.g. 0.6,0.8,0.843)"},
      {"0.6:0.8:0.1", "expected three cut-offs in GeV, PION,RHO,NUCLEON (e.g. 0.6,0.8,0.843)"},
      {"0.6,,0.843", "empty value in '0.6,,0.843'"},
      {"0.6,nan,0.843", "malformed number 'nan' in '0.6,nan,0.843'"},
      {"0.6,1e400,0.843",
       "the number '1e400' in '0.6,1e400,0.843' overflows (its magnitude is above the largest "
       "double, 1.8e308)"},
      {"0.6,0,0.843", "the cut-offs must be positive (GeV)"},
      {"0.6,-0.8,0.843", "the cut-offs must be positive (GeV)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Cutoffs cutoffs{1.0, 1.0, 1.0};
    EXPECT_EQ(readCutoffs(c.text, cutoffs), c.error);
    if (*c.error == '\0') {
      EXPECT_EQ(cutoffs.pion, 0.6);
      EXPECT_EQ(cutoffs.rho, 0.8);
      EXPECT_EQ(cutoffs.nucleon, 0.843);
    } else {
      EXPECT_EQ(cutoffs.pion, 1.0);
    }
  }
}

TEST(GeneratorRun, OptionsFileLines) {
  std::vector<OptionsFileEntry> entries;
  const std::string text =
      "# a comment\n; another\n\n[generate]\n  seed = 7   # the seed\r\n"
      "cutoffs = '0.6,0.8,0.843' # quoted\nweighted\noutput = \"a # b.hepmc\"\n"
      "Q2 = 0.5:3\n[default]\nminus-t=0:1\n";
  ASSERT_EQ(readOptionsFile(text, entries), "");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"seed", "7"},        {"cutoffs", "0.6,0.8,0.843"},
      {"weighted", "true"}, {"output", "a # b.hepmc"},
      {"Q2", "0.5:3"},      {"minus-t", "0:1"}};
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t k = 0; k < entries.size(); ++k) {
    EXPECT_EQ(entries[k].name, expected[k].first);
    EXPECT_EQ(entries[k].value, expected[k].second);
  }
  EXPECT_EQ(entries[0].line, 5U);
  EXPECT_EQ(entries[5].line, 11U);
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"weighted = true\nweighted = false\n",
       "line 2: 'weighted' is given twice (first on line 1)"},
      {"seed = 1\nevents = 2\nseed = 1\n", "line 3: 'seed' is given twice (first on line 1)"},
      {"t = 0:1\nminus-t = 0:1\n", "line 2: 'minus-t' is given twice (first on line 1, as 't')"},
      {"output = a\noutput = b\n", "line 2: 'output' is given twice (first on line 1)"},
      {"[scan]\nseed = 1\n", "line 1: the section 'scan', not generate"},
      {"[generate\n", "line 1: malformed section '[generate'"},
      {"seed = \"1\n", "line 1: the quoted value of 'seed' has no closing quote"},
      {"seed = \"1\" 2\n", "line 1: text after the quoted value of 'seed'"},
      {"= 1\n", "line 1: expected name = value, got '= 1'"},
      {"se ed = 1\n", "line 1: expected name = value, got 'se ed = 1'"},
      {std::string("seed = 1\nevents = 2\0\n", 21), "line 2: a NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(readOptionsFile(c.text, entries), c.error);
  }
}

}  // namespace
}  // namespace pep
