// The record of a generator run and its codec (events/generator_run.h):
// every field through each text and back bit for bit, the texts of a
// collider run exactly, the rules at their boundaries, the options file's
// lines and its refusals.

#include "events/generator_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace pep {
namespace {

// A collider run with every field away from its default.
GeneratorRun colliderRun() {
  // Every field differs from its default, so a codec that drops a field or falls back to its
  // default fails the round trip below.
  GeneratorRun run;
  run.cutoffs_GeV = {0.55, 0.75, 0.9};
  run.beams = colliderBeams(5.0, 41.0);
  run.Q2_GeV2 = {2.0, 10.0};
  run.W_GeV = {2.0, 4.0};
  run.minusT_GeV2 = {0.1, 1.5};
  run.phi_deg = {10.0, 350.0};
  run.minusTSlope_perGeV2 = 2.5;
  run.Q2Power = 2.0;
  // This seed is above the largest int64 (9223372036854775807), so only an unsigned 64-bit reader
  // and writer keep it.
  run.seed = 12345678901234567890ULL;
  run.events = 1500;
  run.weighted = true;
  run.envelopeTrials = 5000;
  run.envelopeSafety = 2.0;
  run.format = EventFormat::lund;
  return run;
}

// The options-file text is parsed into entries, which are then turned into an OptionList in file
// order and read by the same readRunOptions as the command-line text. A file error is reported
// with EXPECT, so the reading still goes ahead.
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
  // runOptions fixes the order of the options: cut-offs first, then both beam energies for a
  // collider, then the window and the remaining settings. Numbers are written in their shortest
  // exact form, so 5.0 becomes "5".
  const std::string text =
      "--cutoffs=0.55,0.75,0.9 --electron-energy=5 --proton-energy=41 --Q2=2:10 --W=2:4 "
      "--t=0.1:1.5 --phi=10:350 --t-slope=2.5 --Q2-power=2 --events=1500 --weighted=true "
      "--seed=12345678901234567890 --envelope-trials=5000 --envelope-safety=2 --format=lund";
  EXPECT_EQ(optionsText(runOptions(run)), text);
  // The file starts with a comment line that carries the given version. Whole numbers and the
  // boolean (events, weighted, seed, envelope-trials) appear bare, and every other value is
  // quoted.
  EXPECT_EQ(optionsFileText(runOptions(run), "9.9"),
            "# pion_electroproduction generate, version 9.9\n"
            "cutoffs = \"0.55,0.75,0.9\"\nelectron-energy = \"5\"\nproton-energy = \"41\"\n"
            "Q2 = \"2:10\"\nW = \"2:4\"\nt = \"0.1:1.5\"\nphi = \"10:350\"\nt-slope = \"2.5\"\n"
            "Q2-power = \"2\"\nevents = 1500\nweighted = true\nseed = 12345678901234567890\n"
            "envelope-trials = 5000\nenvelope-safety = \"2\"\nformat = \"lund\"\n");
  // The record read back from either text, the command line or the file, must equal the original
  // in every field.
  const RunReading fromText = readOptionsText(text);
  ASSERT_EQ(fromText.error, "");
  EXPECT_TRUE(sameRun(fromText.run, run));
  const RunReading fromFile = readFile(optionsFileText(runOptions(run), "9.9"));
  ASSERT_EQ(fromFile.error, "");
  EXPECT_TRUE(sameRun(fromFile.run, run));
  // The collider's two energies come back exactly from the file path as well.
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
  // Each lambda changes one field of a fresh collider run. Values such as 0.1 + 0.2
  // (0.30000000000000004) and 5.000000000000001 need all 17 significant digits to come back equal.
  for (std::size_t k = 0; k < changes.size(); ++k) {
    SCOPED_TRACE(k);
    GeneratorRun changed = colliderRun();
    changes[k](changed);
    EXPECT_FALSE(sameRun(changed, run));
    // checkRun returns an empty optional for a valid record; every change keeps the record valid,
    // so a failed round trip points at the codec and not at the rules.
    EXPECT_FALSE(checkRun(changed).has_value());
    // This round trip goes through the command-line text only; the file path was checked once
    // above.
    const RunReading back = readOptionsText(optionsText(runOptions(changed)));
    ASSERT_EQ(back.error, "");
    EXPECT_TRUE(sameRun(back.run, changed));
  }

  // A fixed target gives --beam-energy alone, and its config is the library's.
  GeneratorRun fixed = colliderRun();
  fixed.beams = fixedTargetBeams(10.6);
  const OptionList options = runOptions(fixed);
  // For a fixed target, entry 1 is beam-energy and entry 2 is already Q2, so no electron or proton
  // energy is written.
  EXPECT_EQ(options[1], (std::pair<std::string, std::string>{"beam-energy", "10.6"}));
  EXPECT_EQ(options[2].first, "Q2");
  const GeneratorConfig config = generatorConfigOf(fixed);
  EXPECT_EQ(config.beams.setup, BeamSetup::fixedTarget);
  // A fixed target's proton energy in the library config is the proton mass, the energy of a
  // proton at rest.
  EXPECT_EQ(config.beams.protonEnergy_GeV, protonMass_GeV);
  EXPECT_EQ(config.seed, fixed.seed);
  EXPECT_EQ(config.minusTSlope_perGeV2, 2.5);
}

TEST(GeneratorRun, RulesAtTheirBoundaries) {
  struct Case {
    OptionList options;  // beside a valid fixed-target window
    const char* error;   // empty: read
  };
  // The window has no --t and no planning options; each case adds its options after it, so the
  // case that repeats --cutoffs collides with the window's own.
  const OptionList window = {
      {"cutoffs", "0.6,0.8,0.843"}, {"beam-energy", "6"}, {"Q2", "0.5:3"}, {"W", "1.9:2.4"}};
  // The cases sit on both sides of each limit: the seed at 2^64 - 1 and 2^64, events at 10^15 and
  // 10^15 + 1, 0.99999999999999989 as the largest double below 1, 1000000.0000000001 and
  // 10.000000000000002 as the next doubles above 1000000 and 10.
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
  // Fresh options are built for each case, so one case's options never reach the next.
  for (const Case& c : cases) {
    OptionList options = window;
    options.insert(options.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(optionsText(options));
    const RunReading reading = readRunOptions(options);
    EXPECT_EQ(reading.error, c.error);
    // The fault and the message must agree: the fault is none exactly when the message is empty.
    EXPECT_EQ(reading.fault == RunReading::Fault::none, *c.error == '\0');
  }
  // The beams on their own.
  const auto beams = [](OptionList beamOptions) {
    OptionList options = {
        {"cutoffs", "0.6,0.8,0.843"}, {"Q2", "0.5:3"}, {"W", "1.9:2.4"}, {"t", "0:1"}};
    options.insert(options.end(), beamOptions.begin(), beamOptions.end());
    return readRunOptions(options).error;
  };
  // With no beam option, the message is the same as the one for both kinds but without "not both".
  EXPECT_EQ(beams({}),
            "give --beam-energy (fixed target) or --electron-energy and --proton-energy");
  EXPECT_EQ(beams({{"proton-energy", "41"}}),
            "--proton-energy needs --electron-energy (a collider has both beams)");
  EXPECT_EQ(beams({{"electron-energy", "5"}, {"proton-energy", "0.9"}}),
            "--proton-energy: must be an energy in GeV of at least the proton's mass "
            "(0.93827197265625 GeV), got '0.9'");
  // The proton mass itself is accepted, so the bound "at least the proton's mass" includes
  // equality.
  EXPECT_EQ(beams({{"electron-energy", "5"}, {"proton-energy", "0.93827197265625"}}), "");
  EXPECT_EQ(beams({{"beam-energy", "0.0005"}}),
            "--beam-energy: must be an energy in GeV above the electron's mass (0.00051099895 "
            "GeV), got '0.0005'");
  // The text reader needs name and value in one token; the blank splits "--seed" from "1", and the
  // bare name is refused.
  EXPECT_EQ(readOptionsText("--seed 1").error, "expected --name=value, got '--seed'");
  // An empty text reports --cutoffs, the first option it lacks.
  EXPECT_EQ(readOptionsText("").error, "--cutoffs is required");
  // checkRun: the record's own values, each named.
  GeneratorRun run = colliderRun();
  // An empty optional converts to false, so a valid record gives false.
  EXPECT_FALSE(checkRun(run));
  run.Q2_GeV2 = {3.0, 3.0};
  ASSERT_TRUE(checkRun(run));
  EXPECT_EQ(checkRun(run)->field, RunField::Q2);
  // checkRun's text has no "--Q2: " prefix; the field is named separately in its field member.
  EXPECT_EQ(checkRun(run)->text, "MIN must be below MAX in '3:3'");
  run = colliderRun();
  run.cutoffs_GeV.rho = std::numeric_limits<double>::infinity();
  ASSERT_TRUE(checkRun(run));
  // The infinite rho cut-off appears as "inf" among the three values in the message, and
  // runPythonName gives the field's name as cutoffs_GeV.
  EXPECT_EQ(checkRun(run)->text, "the cut-offs must be positive (GeV), got '0.55,inf,0.9'");
  EXPECT_STREQ(runPythonName(checkRun(run)->field), "cutoffs_GeV");
}

// A planned fixed-target run: HMS and SHMS, a detector for the neutron, a
// rastered target, a spread beam, a current and a time.
GeneratorRun plannedRun() {
  // Starting from the collider run keeps every core field away from its default, and the beams
  // then switch to a fixed target.
  GeneratorRun run = colliderRun();
  run.beams = fixedTargetBeams(10.6);
  run.format = EventFormat::hepmc3;
  run.electronArm.arm = SpectrometerPreset::hms;
  run.electronArm.angle_deg = 14.5;
  run.electronArm.momentum_GeV = 5.7;
  run.electronArm.side = BeamSide::right;
  run.electronArm.delta = Range{-0.08, 0.08};
  run.electronArm.inPlane_mrad = Range{-25.0, 25.0};
  run.electronArm.outOfPlane_mrad = Range{-60.0, 60.0};
  run.electronArm.shape = AngularShape::ellipse;
  // The pion arm gets only a preset, an angle and a momentum: its side and ranges are left to the
  // preset, as the checks of config below show.
  run.pionArm.arm = SpectrometerPreset::shms;
  run.pionArm.angle_deg = 11.0;
  run.pionArm.momentum_GeV = 4.3;
  run.neutronArm.theta_deg = Range{0.0, 60.0};
  run.neutronArm.azimuth_deg = Range{-180.0, 180.0};
  run.neutronArm.momentumRange_GeV = Range{0.1, 3.0};
  run.targetLength_cm = 10.0;
  run.targetDensity_gPerCm3 = 0.0708;
  run.targetMolarMass_gPerMol = 1.00794;
  run.targetOffset_cm = -0.5;
  run.raster = RasterShape::square;
  run.rasterSize_mm = 2.0;
  run.beamEnergySpread = 1e-4;
  run.beamCurrent_uA = 50.0;
  // A time is a value with its unit, and the unit is kept: it is written back as "24h", not as
  // seconds.
  run.time = RunTime{24.0, TimeUnit::h};
  run.poisson = true;
  run.tolerance = 2e-3;
  run.expectedEvents = 12345.678;
  return run;
}

TEST(GeneratorRun, PlanningFieldsThroughEachTextAndBack) {
  const GeneratorRun run = plannedRun();
  // gtest evaluates a streamed message only on failure, so the optional is dereferenced only when
  // it holds a fault.
  ASSERT_FALSE(checkRun(run)) << checkRun(run)->text;
  // The planning options follow the core ones in a fixed order. The spread is written as "1e-04"
  // and the tolerance as "0.002".
  const std::string text =
      "--cutoffs=0.55,0.75,0.9 --beam-energy=10.6 --Q2=2:10 --W=2:4 --t=0.1:1.5 --phi=10:350 "
      "--t-slope=2.5 --Q2-power=2 --events=1500 --weighted=true --seed=12345678901234567890 "
      "--envelope-trials=5000 --envelope-safety=2 --format=hepmc3 --electron-arm=hms "
      "--electron-angle=14.5 --electron-momentum=5.7 --electron-side=right "
      "--electron-delta=-0.08:0.08 --electron-in-plane=-25:25 --electron-out-of-plane=-60:60 "
      "--electron-shape=ellipse --pion-arm=shms --pion-angle=11 --pion-momentum=4.3 "
      "--neutron-theta=0:60 --neutron-azimuth=-180:180 --neutron-p=0.1:3 --target-length=10 "
      "--target-density=0.0708 --target-molar-mass=1.00794 --target-offset=-0.5 --raster=square "
      "--raster-size=2 --beam-energy-spread=1e-04 --beam-current=50 --time=24h --poisson=true "
      "--tolerance=0.002 --expected-events=12345.678";
  EXPECT_EQ(optionsText(runOptions(run)), text);
  const RunReading fromText = readOptionsText(text);
  ASSERT_EQ(fromText.error, "");
  EXPECT_TRUE(sameRun(fromText.run, run));
  const std::string file = optionsFileText(runOptions(run), "9.9");
  // In the file the arm name is quoted and the boolean poisson is bare.
  EXPECT_NE(file.find("\npion-arm = \"shms\"\n"), std::string::npos) << file;
  EXPECT_NE(file.find("\npoisson = true\n"), std::string::npos) << file;
  const RunReading fromFile = readFile(file);
  ASSERT_EQ(fromFile.error, "");
  EXPECT_TRUE(sameRun(fromFile.run, run));

  // Each planning field on its own: seen by sameRun, written only when
  // given, and back bit for bit.
  const std::vector<void (*)(GeneratorRun&)> changes = {
      [](GeneratorRun& r) { r.electronArm.angle_deg = 14.1 + 0.2; },
      [](GeneratorRun& r) { r.electronArm.side = BeamSide::left; },
      [](GeneratorRun& r) { r.electronArm.delta.reset(); },
      [](GeneratorRun& r) { r.electronArm.shape = AngularShape::rectangle; },
      [](GeneratorRun& r) { r.pionArm.momentum_GeV = 4.300000000000001; },
      [](GeneratorRun& r) {
        // The pion arm had no in-plane range, so this one must now be written; it is not
        // symmetric, so both edges must come back.
        r.pionArm.inPlane_mrad = Range{-20.0, 24.0};
      },
      [](GeneratorRun& r) { r.neutronArm.azimuth_deg.reset(); },
      [](GeneratorRun& r) { r.targetOffset_cm.reset(); },
      [](GeneratorRun& r) { r.raster = RasterShape::disc; },
      [](GeneratorRun& r) { r.beamEnergySpread = 0.0; },
      [](GeneratorRun& r) {
        // The beam current is removed before a luminosity is set, since a run may not give both.
        r.beamCurrent_uA.reset();
        r.luminosity_perCm2PerS = 1.348e38;
      },
      [](GeneratorRun& r) {
        // The three time changes cover the other units, among them a fraction of a day, and each
        // must come back with its unit.
        r.time = RunTime{90.0, TimeUnit::min};
      },
      [](GeneratorRun& r) {
        r.time = RunTime{1.5e-3, TimeUnit::d};
      },
      [](GeneratorRun& r) {
        r.time = RunTime{3600.0, TimeUnit::s};
      },
      [](GeneratorRun& r) { r.poisson = false; },
      [](GeneratorRun& r) { r.tolerance.reset(); },
      [](GeneratorRun& r) { r.expectedEvents = 0.0; },
  };
  for (std::size_t k = 0; k < changes.size(); ++k) {
    SCOPED_TRACE(k);
    GeneratorRun changed = plannedRun();
    changes[k](changed);
    EXPECT_FALSE(sameRun(changed, run));
    // As above, the streamed text is built only when checkRun does find a fault.
    EXPECT_FALSE(checkRun(changed).has_value()) << checkRun(changed)->text;
    const RunReading back = readOptionsText(optionsText(runOptions(changed)));
    ASSERT_EQ(back.error, "");
    EXPECT_TRUE(sameRun(back.run, changed));
  }

  // The record's acceptance, target and luminosity for the library.
  const GeneratorConfig config = generatorConfigOf(run);
  const Spectrometer& hms = config.acceptance.electron.spectrometer;
  EXPECT_EQ(config.acceptance.electron.kind, AcceptanceKind::spectrometer);
  EXPECT_EQ(hms.preset, SpectrometerPreset::hms);
  EXPECT_EQ(hms.side, BeamSide::right);
  EXPECT_EQ(hms.centralAngle_deg, 14.5);
  EXPECT_EQ(hms.centralMomentum_GeV, 5.7);
  EXPECT_EQ(hms.delta.low, -0.08);
  EXPECT_EQ(hms.outOfPlane_mrad.high, 60.0);
  EXPECT_EQ(hms.shape, AngularShape::ellipse);
  // The SHMS preset is built directly with the record's angle and momentum, so the record's arm
  // can be compared with the preset's values for everything it left out.
  const Spectrometer shms = presetSpectrometer(SpectrometerPreset::shms, DetectedParticle::pion,
                                               BeamSide::left, 11.0, 4.3);
  const Spectrometer& pion = config.acceptance.pion.spectrometer;
  EXPECT_EQ(pion.side, BeamSide::left);  // the SHMS's side when none is given
  EXPECT_EQ(pion.polarity, shms.polarity);
  EXPECT_EQ(pion.delta.low, shms.delta.low);
  EXPECT_EQ(pion.delta.high, shms.delta.high);
  EXPECT_EQ(pion.inPlane_mrad.high, shms.inPlane_mrad.high);
  EXPECT_EQ(config.acceptance.neutron.kind, AcceptanceKind::detector);
  // The neutron detector's polar range is given in degrees and reaches the library in radians: 60
  // degrees becomes 60 pi / 180.
  EXPECT_EQ(config.acceptance.neutron.detector.polarAngle_rad.high, 60.0 * std::numbers::pi / 180);
  EXPECT_EQ(config.acceptance.neutron.detector.momentum_GeV.low, 0.1);
  EXPECT_EQ(config.target.length_cm, 10.0);
  EXPECT_EQ(config.target.zOffset_cm, -0.5);
  EXPECT_EQ(config.target.density_gPerCm3, 0.0708);
  EXPECT_EQ(config.target.raster, RasterShape::square);
  EXPECT_EQ(config.target.rasterSize_mm, 2.0);
  EXPECT_EQ(config.beamEnergySpread, 1e-4);
  // The luminosity comes from the 50 uA current and the config's target, and 24 h gives 86400 s.
  EXPECT_EQ(luminosityOf(run), luminosityOfBeam_perCm2PerS(50.0, config.target));
  EXPECT_EQ(secondsOf(*run.time), 86400.0);
  // A run without them: no acceptance, a point target, no spread, no luminosity.
  const GeneratorConfig plain = generatorConfigOf(colliderRun());
  EXPECT_EQ(plain.acceptance.electron.kind, AcceptanceKind::none);
  EXPECT_EQ(plain.acceptance.neutron.kind, AcceptanceKind::none);
  EXPECT_EQ(plain.target.length_cm, 0.0);
  EXPECT_EQ(plain.beamEnergySpread, 0.0);
  EXPECT_TRUE(std::isnan(luminosityOf(colliderRun())));
}

TEST(GeneratorRun, PlanningRules) {
  struct Case {
    OptionList options;  // beside a valid fixed-target window
    std::string error;   // empty: read
  };
  // This is the smallest complete HMS arm: a preset, an angle and a momentum.
  const OptionList hms = {
      {"electron-arm", "hms"}, {"electron-angle", "14.5"}, {"electron-momentum", "5.7"}};
  // a is taken by value, so each call returns a new list and leaves the caller's list unchanged.
  const auto plus = [](OptionList a, const OptionList& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<Case> cases = {
      {hms, ""},
      {{{"electron-arm", "bigbite"}}, "--electron-arm: must be custom, hms or shms, got 'bigbite'"},
      {plus(hms, {{"electron-side", "up"}}), "--electron-side: must be left or right, got 'up'"},
      {plus(hms, {{"electron-shape", "circle"}}),
       "--electron-shape: must be rectangle or ellipse, got 'circle'"},
      {{{"electron-arm", "hms"}, {"electron-angle", "180"}, {"electron-momentum", "5.7"}},
       "--electron-angle: must be an angle in degrees above 0 and below 180, got '180'"},
      {{{"electron-arm", "hms"}, {"electron-angle", "14.5"}, {"electron-momentum", "0"}},
       "--electron-momentum: must be a momentum in GeV above 0, got '0'"},
      {plus(hms, {{"electron-delta", "-1:0.1"}}),
       "--electron-delta: MIN must be above -1 in '-1:0.1'"},
      {plus(hms, {{"electron-in-plane", "20:-20"}}),
       "--electron-in-plane: MIN must be below MAX in '20:-20'"},
      {{{"pion-theta", "0:180"}, {"pion-azimuth", "-180:180"}, {"pion-p", "0:11"}}, ""},
      {{{"pion-theta", "-1:20"}}, "--pion-theta: must lie within 0:180 (degrees) in '-1:20'"},
      {{{"pion-azimuth", "0:360"}},
       "--pion-azimuth: must lie within -180:180 (degrees) in '0:360'"},
      {{{"neutron-p", "-0.1:1"}}, "--neutron-p: MIN must not be negative (GeV) in '-0.1:1'"},
      {plus(hms, {{"electron-theta", "10:20"}}),
       "--electron-theta: the electron has a spectrometer (--electron-arm) or a detector, not "
       "both"},
      {{{"electron-angle", "14.5"}}, "--electron-angle needs --electron-arm"},
      {{{"pion-arm", "shms"}, {"pion-momentum", "4"}}, "--pion-arm needs --pion-angle (degrees)"},
      {{{"pion-arm", "shms"}, {"pion-angle", "11"}}, "--pion-arm needs --pion-momentum (GeV)"},
      {{{"pion-arm", "custom"},
        {"pion-angle", "11"},
        {"pion-momentum", "4"},
        {"pion-delta", "-0.1:0.1"},
        {"pion-in-plane", "-20:20"}},
       "--pion-arm custom needs --pion-out-of-plane"},
      {{{"target-length", "-1"}},
       "--target-length: must be a length in cm of at least 0, got '-1'"},
      {{{"target-length", "0"}, {"target-offset", "-3"}}, ""},
      {{{"target-density", "0"}}, "--target-density: must be a density in g/cm^3 above 0, got '0'"},
      {{{"raster", "square"}}, "--raster needs --raster-size (mm)"},
      {{{"raster-size", "2"}}, "--raster-size needs --raster"},
      {{{"raster", "hexagon"}}, "--raster: must be none, square or disc, got 'hexagon'"},
      {{{"beam-energy-spread", "0.1"}}, ""},
      {{{"beam-energy-spread", "0.10000000000000002"}},
       "--beam-energy-spread: must be a relative spread sigma_E/E from 0 to 0.1, got "
       "'0.10000000000000002'"},
      {{{"beam-current", "-50"}, {"target-length", "10"}},
       "--beam-current: must be a beam current in uA above 0, got '-50'"},
      {{{"beam-current", "50"}}, "--beam-current needs --target-length above 0 (cm)"},
      {{{"beam-current", "50"}, {"target-length", "10"}, {"luminosity", "1e38"}},
       "give --luminosity or --beam-current, not both"},
      {{{"luminosity", "0"}}, "--luminosity: must be a luminosity in cm^-2 s^-1 above 0, got '0'"},
      {{{"luminosity", "1e38"}, {"time", "2d"}}, ""},
      {{{"luminosity", "1e38"}, {"time", "0h"}},
       "--time: must be a time above 0 with a unit s, min, h or d (e.g. 3600s, 90min, 24h, 2d), "
       "got '0h'"},
      {{{"luminosity", "1e38"}, {"time", "24"}},
       "--time: must be a time above 0 with a unit s, min, h or d (e.g. 3600s, 90min, 24h, 2d), "
       "got '24'"},
      {{{"luminosity", "1e38"}, {"time", "3weeks"}},
       "--time: must be a time above 0 with a unit s, min, h or d (e.g. 3600s, 90min, 24h, 2d), "
       "got '3weeks'"},
      {{{"time", "24h"}}, "--time needs --luminosity or --beam-current"},
      {{{"luminosity", "1e38"}, {"poisson", "true"}}, "--poisson needs --time"},
      {{{"tolerance", "1"}}, "--tolerance: must be a relative error above 0 and below 1, got '1'"},
      {{{"expected-events", "-1"}},
       "--expected-events: must be a number of events of at least 0, got '-1'"},
  };
  // This window is complete, --t included, so each case fails only on its own planning options.
  const OptionList window = {{"cutoffs", "0.6,0.8,0.843"},
                             {"beam-energy", "10.6"},
                             {"Q2", "0.5:3"},
                             {"W", "1.9:2.4"},
                             {"t", "0:0.5"}};
  for (const Case& c : cases) {
    const OptionList options = plus(window, c.options);
    SCOPED_TRACE(optionsText(options));
    const RunReading reading = readRunOptions(options);
    EXPECT_EQ(reading.error, c.error);
    EXPECT_EQ(reading.fault == RunReading::Fault::none, c.error.empty());
  }

  // A setting outside its preset's range: the library's words.
  const OptionList far = {{"cutoffs", "0.6,0.8,0.843"}, {"beam-energy", "10.6"},
                          {"pion-arm", "shms"},         {"pion-angle", "11"},
                          {"pion-momentum", "12"},      {"electron-arm", "hms"},
                          {"electron-angle", "14.5"},   {"electron-momentum", "5.7"}};
  // The reader still fills the record, and its error must be the library's own acceptanceFault for
  // that record and its beams, with the fault other.
  const RunReading outside = readRunOptions(far);
  GeneratorRun run = outside.run;
  EXPECT_EQ(outside.fault, RunReading::Fault::other);
  EXPECT_FALSE(outside.error.empty());
  EXPECT_EQ(outside.error, acceptanceFault(acceptanceOf(run), run.beams));
  // Two arms need no Q2, W or t: not cut, and not written.
  OptionList twoArm = far;
  // Entry 4 is pion-momentum; 4.3 brings the arm inside its preset's range.
  twoArm[4].second = "4.3";
  const RunReading arms = readRunOptions(twoArm);
  ASSERT_EQ(arms.error, "");
  // A two-arm run without Q2 has no cut: its upper edge is infinite, it is not written, and the
  // record still reads back equal.
  EXPECT_TRUE(std::isinf(arms.run.Q2_GeV2.high));
  EXPECT_EQ(optionsText(runOptions(arms.run)).find("--Q2="), std::string::npos);
  EXPECT_FALSE(checkRun(arms.run));
  EXPECT_TRUE(sameRun(readOptionsText(optionsText(runOptions(arms.run))).run, arms.run));
  // One arm still needs them.
  twoArm.erase(twoArm.begin() + 5, twoArm.end());
  EXPECT_EQ(readRunOptions(twoArm).error, "--Q2 is required");
  // checkRun names the planning field at fault.
  run = plannedRun();
  // Poisson without a time breaks a planning rule, and checkRun names poisson as the field.
  run.poisson = true;
  run.time.reset();
  ASSERT_TRUE(checkRun(run));
  EXPECT_EQ(checkRun(run)->field, RunField::poisson);
}

TEST(GeneratorRun, CutoffsReadByOneReader) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Exponents and a leading plus sign are read; anything other than exactly three comma-separated
  // values, including colons as separators, gives the count message. An empty item, NaN, an
  // overflowing number, zero and a negative value each have their own message.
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
    // The cut-offs start at 1.0, so a failed read is seen to leave them untouched.
    Cutoffs cutoffs{1.0, 1.0, 1.0};
    EXPECT_EQ(readCutoffs(c.text, cutoffs), c.error);
    if (*c.error == '\0') {
      // 6e-1 and 843e-3 read to the same doubles as 0.6 and 0.843.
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
  // The text has '#' and ';' comment lines, a blank line, the generate and default sections,
  // leading blanks, a comment after a value, a CR LF line end, single and double quotes, a bare
  // name and a name=value pair without blanks.
  const std::string text =
      "# a comment\n; another\n\n[generate]\n  seed = 7   # the seed\r\n"
      "cutoffs = '0.6,0.8,0.843' # quoted\nweighted\noutput = \"a # b.hepmc\"\n"
      "Q2 = 0.5:3\n[default]\nminus-t=0:1\n";
  ASSERT_EQ(readOptionsFile(text, entries), "");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"seed", "7"},        {"cutoffs", "0.6,0.8,0.843"},
      {"weighted", "true"}, {"output", "a # b.hepmc"},
      {"Q2", "0.5:3"},      {"minus-t", "0:1"}};
  // A bare name becomes "true", a '#' inside quotes is kept, and comment and section lines give no
  // entry.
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
  // A duplicate names the line of its first giving, and an alias (t for minus-t) is named too. The
  // last text is built with its length, 21, so the NUL byte stays in the string.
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
    // entries is reused from above; only the error text is compared in these cases.
    EXPECT_EQ(readOptionsFile(c.text, entries), c.error);
  }
}

}  // namespace
}  // namespace pep
